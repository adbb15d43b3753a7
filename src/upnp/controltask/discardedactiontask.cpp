/*
 * Reports the control object's discarded actions in one run and returns -10211.
 */
#include "upnp/controltask/discardedactiontask.h"

#include "upnp/controltask/ctrlpointcontrol.h"

DiscardedActionTask::~DiscardedActionTask() { Stop(); }

int32_t DiscardedActionTask::DoRun()
{
    if (control)
        control->ReportDiscardedActions();
    return -10211;
}
