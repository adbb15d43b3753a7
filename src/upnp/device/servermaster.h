// The approval of remote browses: the embedded media server asks its master
// whether a client may browse or search, and the master answers at once or
// leaves the verdict at 0 to decide later.
#ifndef UPNP_DEVICE_SERVERMASTER_H
#define UPNP_DEVICE_SERVERMASTER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/ustring.h"

// Verdicts of an approval. Any other value is answered as an unknown error.
enum : int32_t { BROWSE_VERDICT_NONE = 0, BROWSE_VERDICT_ALLOW = 1, BROWSE_VERDICT_DENY = 2 };

// What a waiting request gives the master to decide on.
class BrowseRequest : public virtual CUPnpBase
{
public:
    static constexpr int32_t kTimeoutMs = 10000;

    UString remoteAddress;
    // The ObjectID of a Browse, the ContainerID of a Search.
    UString objectId;
    // Nothing fills it; the host record carries a null word in its place.
    UString reserved;
    // The identity of the waiting request, as the host gives it back.
    uint32_t handle = 0;
    int32_t timeoutMs = kTimeoutMs;
    // The request's Access-Pincode header, empty without one.
    UString pincode;
};

class BrowseRequestResp : public virtual CUPnpBase
{
public:
    int32_t verdict = BROWSE_VERDICT_NONE;
};

class ServerMaster
{
public:
    virtual ~ServerMaster() = default;
    // 0, or -10200 when the request could not be handed on; the caller reads
    // only the response's verdict.
    virtual int32_t OnBrowseRequest(const BrowseRequest &request, BrowseRequestResp &response) = 0;
};

#endif
