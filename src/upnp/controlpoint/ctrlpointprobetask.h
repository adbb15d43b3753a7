// Asks a listed device's description URL whether its host still answers,
// when the same UDN has been described at another address: the device may
// have moved there, or the other host may be a twin. The answer goes to the
// control point, which lets the listed entry go only when nothing answers.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTPROBETASK_H
#define UPNP_CONTROLPOINT_CTRLPOINTPROBETASK_H

#include "upnp/controlpoint/ctrlpointfetchtask.h"

class CtrlPointProbeTask : public CtrlPointFetchTask
{
public:
    // A device that moved should be followed within seconds; a live host
    // answers its description well within this.
    static constexpr uint32_t kProbeLimitMs = 4000;

    static CtrlPointProbeTask *New(const UUrl &descriptionUrl, CtrlPoint *controlPoint, DeviceData *keeper);
    ~CtrlPointProbeTask() override;

protected:
    int32_t Complete(int32_t result, UHttpRequest *request, UMemoryStream *body) override;

private:
    CtrlPointProbeTask(CtrlPoint *controlPoint, DeviceData *keeper);
};

#endif
