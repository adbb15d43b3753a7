// How the answers of the actions an uploader invokes through the media-server
// control point come back to it: the control point hands every such answer to
// OnActionResponse, which picks the slot by the action's name.
#ifndef UPNP_ACTIONRESPONSELISTENER_H
#define UPNP_ACTIONRESPONSELISTENER_H

#include <cstdint>

class Action;

class CActionResponseListener
{
public:
    virtual ~CActionResponseListener() = default;

    // The two trailing values travel with the answer; no uploader reads them.
    virtual int32_t OnListenCreateObject(int32_t /*result*/, Action * /*action*/, uint32_t /*value*/,
                                         uint32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnListenGetProtocolInfo(int32_t /*result*/, Action * /*action*/, uint32_t /*value*/,
                                            uint32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnListenXGetDLNAUploadProfiles(int32_t /*result*/, Action * /*action*/,
                                                   uint32_t /*value*/, uint32_t /*cookie*/)
    {
        return 0;
    }

    // Routes by the action's name (a prefix, case ignored): CreateObject,
    // GetProtocolInfo, X_GetDLNAUploadProfiles, in this order; -10200 for any
    // other action or none. Virtual so that a test can listen to the raw
    // answers.
    virtual int32_t OnActionResponse(int32_t result, Action *action, int32_t cookie, uint32_t value);

    // A listener that swallows every answer: what a request is pointed at
    // once its uploader has gone before the answer came.
    static CActionResponseListener *Sink();
};

#endif
