// A device description or SCPD from a peer: read into the model, checked
// for foreign hosts, and written back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "baseutility/umemorystream.h"
#include "upnp/controlpoint/devicepeercheck.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"

// Tries the same bytes first as a device description and then as a service's SCPD, whether or not
// the first reading worked. In each half the lookups and the writing back run only after the
// setter has answered 0, so they work on a model that was accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    std::unique_ptr<UMemoryStream> in(UMemoryStream::NewCopy(data, static_cast<int32_t>(size)));
    if (!in)
        return 0;
    std::unique_ptr<UUrl> url(UUrl::NewFromString("http://10.77.0.2:49494/upnp/description.xml", 1, 80));
    std::unique_ptr<DeviceData> device(DeviceData::New(url.get(), "u", 1800000, "", ""));
    if (device && device->SetDescription(in.get()) == 0) {
        // The host matches the one in the URL the device was created with, so the description is
        // checked against its own origin.
        DevicePeerCheck::DescriptionNamesOnlyHost(*device, "10.77.0.2");
        UString text;
        device->GetDescription(text);
        Service *service = nullptr;
        device->FindServiceByControlURI("/upnp/control/rendertransport1", &service);
    }
    std::unique_ptr<Service> service(Service::New(nullptr, "t", "i"));
    if (service && service->SetSCPDXML(in.get()) == 0) {
        UString text;
        service->GetSCPDXML(text);
        service->FindAction("Play");
    }
    return 0;
}
