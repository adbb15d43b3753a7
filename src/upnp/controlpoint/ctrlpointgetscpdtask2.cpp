/*
 * Fetches a service description through the shared GET task and reports it with the service text
 * given to New, so the control point can tell which service the body is for.
 */
#include "upnp/controlpoint/ctrlpointgetscpdtask2.h"

#include <new>

#include "baseutility/upnpresult.h"
#include "upnp/controlpoint/controlpoint.h"

CtrlPointGetSCPDTask2 *CtrlPointGetSCPDTask2::New(const UUrl &scpdUrl, CtrlPoint *cp, DeviceData *keeper,
                                                  const char *text)
{
    auto *t = new (std::nothrow) CtrlPointGetSCPDTask2(cp, keeper);
    if (t && t->ConstructFetch(scpdUrl) != 0) {
        delete t;
        return nullptr;
    }
    // A null text is allowed and leaves serviceText unset.
    if (t && text && t->serviceText.Construct(text) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

CtrlPointGetSCPDTask2::CtrlPointGetSCPDTask2(CtrlPoint *cp, DeviceData *keeper)
    : CtrlPointFetchTask(cp, keeper)
{
}

CtrlPointGetSCPDTask2::~CtrlPointGetSCPDTask2()
{
    Stop();
}

int32_t CtrlPointGetSCPDTask2::Complete(int32_t result, UHttpRequest *request, UMemoryStream *body)
{
    if (!controlPoint)
        return UPNP_E_GENERAL;
    // An unset text may give a null c_str(), so the control point gets "" instead.
    return controlPoint->ProcessGetSCPDResponse(result, request, body, keeper,
                                                serviceText.c_str() ? serviceText.c_str() : "");
}
