// One SSDP datagram, read the way the control point reads it: as a request
// (NOTIFY, M-SEARCH) through the listen path and as a search answer, with the
// header helpers and the peer check applied to what it carries.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "netif/localsubnet.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/controlpoint/devicepeercheck.h"
#include "upnp/ssdp/upnpmessagehelper.h"

namespace
{

// Serves requests and responses alike, as both are a UHttpMessage. The uuid that ParseUsn fills
// goes on to the vendor check, and the peer check runs only when LOCATION parses as a URL.
void Headers(const UHttpMessage &m)
{
    uint32_t seconds = 0;
    UPnPMessageHelper::ParseMaxAge(TextOf(m.GetHeaders().GetValue("CACHE-CONTROL")), seconds);
    UPnPMessageHelper::GetTimeout(m, seconds);
    UString uuid;
    CtrlPoint::ParseUsn(TextOf(m.GetHeaders().GetValue("USN")), TextOf(m.GetHeaders().GetValue("NT")), uuid);
    CtrlPoint::HasVendorPrefix(TextOf(&uuid));
    std::unique_ptr<UUrl> location(UUrl::NewFromString(TextOf(m.GetHeaders().GetValue("LOCATION")), 1, 80));
    if (location) {
        const LocalSubnet subnet = {0x0A4D0001u, 0xFFFFFF00u};
        DevicePeerCheck::IsAcceptableAnnouncement("10.77.0.2", *location, &subnet, 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    // Made once and kept for the whole process, so what one input leaves in it can still be there
    // for the next.
    static CtrlPoint *controlPoint = new CtrlPoint();
    UHttpRequestContext peer;
    UNetAddr remote, local;
    remote.Construct("10.77.0.2", 1900);
    local.Construct("0.0.0.0", 1900);
    peer.SetRemoteAddr(remote);
    peer.SetLocalAddr(local);

    std::unique_ptr<UMemoryStream> in(UMemoryStream::NewCopy(data, static_cast<int32_t>(size)));
    UHttpRequest *request = nullptr;
    if (in && UHttpRequest::CreateFromStream(in.get(), &local, &request) == 0 && request) {
        Headers(*request);
        // The stack lock is held around the control point's call and released at the end of this
        // block, before the request is deleted.
        DlanAutoMutex guard(&g_pStackLock);
        controlPoint->ProcessSsdpPacket(request, &peer);
    }
    delete request;

    // A fresh copy, because the request reader has already moved through the first one.
    in.reset(UMemoryStream::NewCopy(data, static_cast<int32_t>(size)));
    UHttpResponse *response = nullptr;
    if (in && UHttpResponse::CreateFromStream(in.get(), &response) == 0 && response) {
        Headers(*response);
        DlanAutoMutex guard(&g_pStackLock);
        controlPoint->ProcessSsdpSearchResponse(0, &peer, response);
    }
    delete response;
    return 0;
}
