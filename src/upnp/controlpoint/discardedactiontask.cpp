/*
 * Hands the reporting to the control object in a single run; with a null control it just finishes.
 */
#include "upnp/controlpoint/discardedactiontask.h"

#include "baseutility/upnpresult.h"
#include "upnp/controlpoint/ctrlpointcontrol.h"

DiscardedActionTask::~DiscardedActionTask()
{
    Stop();
}

int32_t DiscardedActionTask::DoRun()
{
    if (control)
        control->ReportDiscardedActions();
    return UPNP_E_TASK_FINISHED;
}
