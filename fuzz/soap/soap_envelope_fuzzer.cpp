// One SOAP envelope from a peer, read both ways: as the answer to an action
// of the control point (response or fault) and as a request to a hosted
// service; the SOAPAction reader gets the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "baseutility/umemorystream.h"
#include "baseutility/uxml.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/description/service.h"
#include "upnp/soap/soapreader.h"

namespace
{

// Builds an action whose arguments all have the same direction. The result is null when
// Action::New gives none, so callers must test it. The service is only lent: the caller keeps
// ownership.
std::unique_ptr<Action> NewAction(Service *service, const char *name, const char *const *args, int count,
                                  const char *direction)
{
    std::unique_ptr<Action> action(Action::New(name, service, 1));
    for (int i = 0; action && i < count; ++i)
        action->AddArgument(Argument::New(args[i], direction, nullptr, 0));
    return action;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The limit also keeps the cast of size to int32_t below in range.
    if (size > 256 * 1024)
        return 0;
    static const char *const kOut[] = {"Source", "Sink", "CurrentVolume", "Result"};
    static const char *const kIn[] = {"ObjectID", "BrowseFlag", "Filter", "StartingIndex"};
    // Declared before the actions that are built on it, so it is destroyed after them.
    std::unique_ptr<Service> service(Service::New(nullptr, "urn:schemas-upnp-org:service:ConnectionManager:1",
                                                  "urn:upnp-org:serviceId:CM"));
    if (!service)
        return 0;

    std::unique_ptr<Action> answer = NewAction(service.get(), "GetProtocolInfo", kOut, 4, "out");
    std::unique_ptr<UMemoryStream> body(UMemoryStream::NewCopy(data, static_cast<int32_t>(size)));
    if (answer && body) {
        // The result is not looked at: the action is written back even after a refused response,
        // so one that was only partly filled goes through the writer too.
        int32_t result = 0;
        SoapReader::ReadActionResponse(*answer, body.get(), result);
        std::unique_ptr<UMemoryStream> out(UMemoryStream::New(0));
        if (out)
            answer->FormatSoapResponse(out.get());
    }

    // The copy adds the terminating zero that the text readers need. They see the input only up to
    // its first zero byte, while the stream above was given all of it.
    const std::string text(reinterpret_cast<const char *>(data), size);
    UString actionName;
    SoapReader::ParseSoapActionHeader(text.c_str(), actionName);

    UXmlParser parser(0);
    UXmlElementNode *root = nullptr;
    if (parser.Parse(text.c_str(), &root) == 0 && root) {
        // Owns the tree until the end of this block, beyond the last use of element, which the
        // envelope check fills in.
        std::unique_ptr<UXmlElementNode> tree(root);
        std::unique_ptr<Action> request = NewAction(service.get(), "Browse", kIn, 4, "in");
        const UXmlElementNode *element = nullptr;
        if (request &&
            SoapReader::CheckRequestEnvelope(root, "Browse", service->GetServiceType(), &element) == 0) {
            SoapReader::FillActionFromRequest(*request, element);
            // Starts null because FormatSoapRequest hands out the stream itself; if it hands out
            // none, the delete does nothing.
            UMemoryStream *again = nullptr;
            request->FormatSoapRequest(&again);
            delete again;
        }
    }
    return 0;
}
