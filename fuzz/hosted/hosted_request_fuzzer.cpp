// One request from a peer to the hosted device: routed as its HTTP server
// routes it (description, SCPD, SOAP control, subscriptions) and read as an
// SSDP search. The device is not started, so nothing is sent: the address
// it reads requests as arriving on is carried by no interface here, which
// refuses every callback and search answer before any traffic.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../../tests/upnp/hostedtestdevice.h"
#include "baseutility/httphelper.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"

namespace
{

hostedtest::TestDevice &Device()
{
    static hostedtest::TestDevice *device = [] {
        auto *d = new hostedtest::TestDevice();
        d->Prepare("10.77.0.1", 8564);
        return d;
    }();
    return *device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::unique_ptr<UMemoryStream> in(UMemoryStream::NewCopy(data, static_cast<int32_t>(size)));
    UNetAddr local, remote;
    local.Construct("10.77.0.1", 8564);
    remote.Construct("10.77.0.2", 50000);
    UHttpRequest *parsed = nullptr;
    if (!in || UHttpRequest::CreateFromStream(in.get(), &local, &parsed) != 0 || !parsed)
        return 0;
    std::unique_ptr<UHttpRequest> request(parsed);
    uint64_t position = 0;
    in->GetReadPosition(&position);
    if (position < size) {
        UMemoryStream *body = UMemoryStream::NewCopy(data + position, static_cast<int32_t>(size - position));
        if (body)
            HttpHelper::SetEntity(*request, body, size - position);
    }
    UHttpRequestContext context;
    context.SetLocalAddr(local);
    context.SetRemoteAddr(remote);

    hostedtest::TestDevice &device = Device();
    // A deferred action is never resumed here.
    device.released = true;
    Bundle resume;
    UHttpResponse *response = nullptr;
    device.ProcessHttpRequest(request.get(), &context, &response, &resume);
    if (response) {
        UMemoryStream out;
        response->Write(&out);
    }
    delete response;
    device.ProcessSsdpPacket(request.get(), &context);
    return 0;
}
