// Fetches one service description (SCPD) and reports its body, with the
// service type it was fetched for, to the control point.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTGETSCPDTASK2_H
#define UPNP_CONTROLPOINT_CTRLPOINTGETSCPDTASK2_H

#include "baseutility/ustring.h"
#include "upnp/controlpoint/ctrlpointfetchtask.h"

class CtrlPointGetSCPDTask2 : public CtrlPointFetchTask
{
public:
    static CtrlPointGetSCPDTask2 *New(const UUrl &scpdUrl, CtrlPoint *controlPoint, DeviceData *keeper,
                                      const char *serviceText);
    ~CtrlPointGetSCPDTask2() override;
    const UString &GetServiceText() const { return serviceText; }

protected:
    int32_t Complete(int32_t result, UHttpRequest *request, UMemoryStream *body) override;

private:
    CtrlPointGetSCPDTask2(CtrlPoint *controlPoint, DeviceData *keeper);

    UString serviceText;
};

#endif
