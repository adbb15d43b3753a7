/*
 * Fetches a device description through the shared GET task and passes the outcome to the control
 * point together with a request context of its own.
 */
#include "upnp/controlpoint/ctrlpointgetdescriptiontask2.h"

#include <new>

#include "baseutility/upnpresult.h"
#include "upnp/controlpoint/controlpoint.h"

CtrlPointGetDescriptionTask2 *CtrlPointGetDescriptionTask2::New(const UUrl &descriptionUrl, CtrlPoint *cp,
                                                                DeviceData *keeper)
{
    auto *t = new (std::nothrow) CtrlPointGetDescriptionTask2(cp, keeper);
    if (t && t->Construct(descriptionUrl) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

CtrlPointGetDescriptionTask2::CtrlPointGetDescriptionTask2(CtrlPoint *cp, DeviceData *keeper)
    : CtrlPointFetchTask(cp, keeper)
{
}

// Stops here as well as in the base: Complete uses requestContext, and once this destructor is
// through, the base has only a pure virtual Complete.
CtrlPointGetDescriptionTask2::~CtrlPointGetDescriptionTask2()
{
    Stop();
    delete requestContext;
}

int32_t CtrlPointGetDescriptionTask2::Construct(const UUrl &descriptionUrl)
{
    // Made before ConstructFetch, which adds the task to its keeper.
    requestContext = new (std::nothrow) UHttpRequestContext();
    if (!requestContext)
        return UPNP_E_GENERAL;
    return ConstructFetch(descriptionUrl);
}

int32_t CtrlPointGetDescriptionTask2::Complete(int32_t result, UHttpRequest *, UMemoryStream *body)
{
    return controlPoint ? controlPoint->ProcessGetDescriptionResponse(result, requestContext, body, keeper)
                        : UPNP_E_GENERAL;
}
