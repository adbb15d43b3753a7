#include "upnp/controlpoint/discardedactiontask.h"

#include "upnp/controlpoint/ctrlpointcontrol.h"

DiscardedActionTask::~DiscardedActionTask() { Stop(); }

int32_t DiscardedActionTask::DoRun()
{
    if (control)
        control->ReportDiscardedActions();
    return -10211;
}
