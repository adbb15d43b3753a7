/*
 * Builds a fetch task with a short time limit whose result code alone goes to the control point;
 * the response and body are ignored.
 */
#include "upnp/controlpoint/ctrlpointprobetask.h"

#include <new>

#include "baseutility/upnpresult.h"
#include "upnp/controlpoint/controlpoint.h"

CtrlPointProbeTask *CtrlPointProbeTask::New(const UUrl &descriptionUrl, CtrlPoint *cp, DeviceData *keeper)
{
    auto *t = new (std::nothrow) CtrlPointProbeTask(cp, keeper);
    if (t && t->ConstructFetch(descriptionUrl) != 0) {
        // A half-constructed task is deleted here, so the caller gets either a ready task or null.
        delete t;
        return nullptr;
    }
    if (t)
        t->SetTimeLimit(kProbeLimitMs);
    return t;
}

CtrlPointProbeTask::CtrlPointProbeTask(CtrlPoint *cp, DeviceData *keeper) : CtrlPointFetchTask(cp, keeper) {}

CtrlPointProbeTask::~CtrlPointProbeTask()
{
    Stop();
}

int32_t CtrlPointProbeTask::Complete(int32_t result, UHttpRequest *, UMemoryStream *)
{
    return controlPoint ? controlPoint->ProcessProbeResponse(result, keeper) : UPNP_E_GENERAL;
}
