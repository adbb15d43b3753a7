// One GENA request head from a peer (SUBSCRIBE, renewal, UNSUBSCRIBE or
// NOTIFY): its SID, TIMEOUT, CALLBACK, NT and SEQ read the way the hosted
// service and the event receiver read them, without any network traffic
// (the subscriber has no task manager, so nothing is ever sent).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <memory>

#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/description/service.h"
#include "upnp/ssdp/upnpmessagehelper.h"

namespace
{

const char *TextOrNull(const UString *s)
{
    return s && s->c_str() ? s->c_str() : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    std::unique_ptr<UMemoryStream> in(UMemoryStream::NewCopy(data, static_cast<int32_t>(size)));
    UNetAddr local;
    local.Construct("10.77.0.1", 49152);
    UHttpRequest *parsed = nullptr;
    if (!in || UHttpRequest::CreateFromStream(in.get(), &local, &parsed) != 0 || !parsed)
        return 0;
    std::unique_ptr<UHttpRequest> request(parsed);
    const UHttpHeaders &headers = request->GetHeaders();

    uint32_t seconds = 0;
    UPnPMessageHelper::GetTimeout(*request, seconds);

    // The SID as the hosted device strips it.
    const char *sid = TextOrNull(headers.GetValue("SID"));
    if (sid && std::strlen(sid) > 5 && strncasecmp(sid, "uuid:", 5) == 0)
        sid += 5;

    std::unique_ptr<Service> service(Service::New(nullptr, "urn:x:service:Y:1", "urn:x:serviceId:Y"));
    if (!service)
        return 0;
    EventSubscriber *subscriber = EventSubscriber::New(nullptr, service.get(), "0123", 300, nullptr);
    if (!subscriber)
        return 0;
    ReadCallbackHeader(TextOrNull(headers.GetValue("CALLBACK")), 0x0A4D0001u, 0xFFFFFF00u, *subscriber);
    subscriber->SetTimeout(static_cast<int32_t>(seconds));

    std::unique_ptr<UHttpResponse> response(UHttpResponse::New(200, "OK", "HTTP/1.1"));
    if (response) {
        service->RenewSubscription(sid, static_cast<int32_t>(seconds), response.get());
        service->ProcessCancelSubscription(sid, response.get());
    }

    if (const UString *seq = headers.GetValue("SEQ")) {
        uint32_t value = 0;
        seq->ToUInt32(value, false);
    }
    // service's destructor deletes whatever subscriber is left.
    return 0;
}
