// Fetches one device description and reports its body to the control point.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTGETDESCRIPTIONTASK2_H
#define UPNP_CONTROLPOINT_CTRLPOINTGETDESCRIPTIONTASK2_H

#include "baseutility/uhttpmessage.h"
#include "upnp/controlpoint/ctrlpointfetchtask.h"

// Made only through New, which returns null when the context, the URL copy or the buffer cannot be
// had, so a caller never holds a task without a URL.
class CtrlPointGetDescriptionTask2 : public CtrlPointFetchTask
{
public:
    static CtrlPointGetDescriptionTask2 *New(const UUrl &descriptionUrl, CtrlPoint *controlPoint,
                                             DeviceData *keeper);
    ~CtrlPointGetDescriptionTask2() override;

protected:
    int32_t Complete(int32_t result, UHttpRequest *request, UMemoryStream *body) override;
    bool LogsRequest() const override { return true; }

private:
    CtrlPointGetDescriptionTask2(CtrlPoint *controlPoint, DeviceData *keeper);
    int32_t Construct(const UUrl &descriptionUrl);

    // Owned by the task and lent to the control point for each report, which must not delete it.
    UHttpRequestContext *requestContext = nullptr;
};

#endif
