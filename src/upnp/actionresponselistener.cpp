/*
 * Sends an action's answer to the handler that matches the start of the action's name, and offers
 * one shared listener that ignores answers.
 */
#include "upnp/actionresponselistener.h"

#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "upnp/description/action.h"

int32_t CActionResponseListener::OnActionResponse(int32_t result, Action *action, int32_t cookie,
                                                  uint32_t value)
{
    if (!action)
        return UPNP_E_GENERAL;
    const UString &name = action->GetName();
    const uint32_t c = static_cast<uint32_t>(cookie);
    // The handlers take value before cookie, the reverse of this method's own order.
    if (name.StartsWithAt("CreateObject", true, 0) == 1)
        return OnListenCreateObject(result, action, value, c);
    if (name.StartsWithAt("GetProtocolInfo", true, 0) == 1)
        return OnListenGetProtocolInfo(result, action, value, c);
    if (name.StartsWithAt("X_GetDLNAUploadProfiles", true, 0) == 1)
        return OnListenXGetDLNAUploadProfiles(result, action, value, c);
    return UPNP_E_GENERAL;
}

CActionResponseListener *CActionResponseListener::Sink()
{
    // Built on the first call and shared by all callers, so nobody may delete it.
    static CActionResponseListener sink;
    return &sink;
}
