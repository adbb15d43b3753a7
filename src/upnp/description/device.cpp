/*
 * Keeps a device's description as a tree of devices, services and icons, and converts it from and
 * to XML. Reading goes from SetDescription, which checks the document, to SetDescriptionFromXML,
 * which fills one device and then calls itself through EnumerateEmBeddedDevice for those nested in
 * it. Writing walks the same tree the same way. Service lookups join each service's URL to the URL
 * base of its device, so the base set in Construct, or a URLBase text read later, decides what
 * they match. Each device owns the objects in its lists and frees them in its destructor.
 */
#include "upnp/description/device.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/description/devicedataicon.h"
#include "upnp/description/service.h"
#include "upnp/ssdp/upnpmessagehelper.h"

namespace
{

// Written as the default namespace of the root and demanded of the root when reading, so a change
// here affects both directions.
const char kDeviceNamespace[] = "urn:schemas-upnp-org:device-1-0";

// The `item` elements of e's `list` child; none when there is no list.
void ListItems(const UXmlElementNode *e, const char *list, const char *item, UPtrArray &items)
{
    // The array receives nodes that still belong to the XML tree. Callers must not delete them,
    // nor use them after the root is deleted.
    if (UXmlElementNode *listElement = UXmlHelper::GetChildNode(e, list, ""))
        UXmlHelper::GetChildElements(listElement, items, item, "");
}

// A new empty element appended to parent; null (and nothing appended) when
// it cannot be made.
UXmlElementNode *AppendElement(UXmlElementNode *parent, const char *name)
{
    UXmlElementNode *child = UXmlElementNode::NewNs(nullptr, name);
    if (child && parent->AppendChild(child) != 0) {
        delete child;
        return nullptr;
    }
    return child;
}

} // namespace

// Construction has two steps because errors are reported by return code: the constructor only sets
// defaults, and Construct does what can fail. A device that fails halfway is deleted here, so the
// caller gets either a complete one or null.
DeviceData *DeviceData::New(const UUrl *url, const char *udnText, int64_t leaseMs, const char *type,
                            const char *name)
{
    auto *d = new (std::nothrow) DeviceData();
    if (d && d->Construct(url, udnText, leaseMs, type, name) != 0) {
        delete d;
        return nullptr;
    }
    return d;
}

// The lists hold untyped pointers, so each entry is cast back to its real type before it is
// deleted; RemoveAll then drops the stale pointers. Deleting an embedded device runs this
// destructor again for its own lists, which frees the whole tree from the root.
DeviceData::~DeviceData()
{
    for (int32_t i = icons.GetSize() - 1; i >= 0; --i)
        delete static_cast<DeviceDataIcon *>(icons.GetAt(i));
    icons.RemoveAll();
    for (int32_t i = services.GetSize() - 1; i >= 0; --i)
        delete static_cast<Service *>(services.GetAt(i));
    services.RemoveAll();
    for (int32_t i = embeddedDevices.GetSize() - 1; i >= 0; --i)
        delete static_cast<DeviceData *>(embeddedDevices.GetAt(i));
    embeddedDevices.RemoveAll();
    for (int32_t i = localAddresses.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(localAddresses.GetAt(i));
    localAddresses.RemoveAll();
}

int32_t DeviceData::Construct(const UUrl *url, const char *udnText, int64_t leaseMs, const char *type,
                              const char *name)
{
    if (udn.Construct(udnText) != 0 || friendlyName.Construct(name) != 0 || deviceType.Construct(type) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // MakeUuid returns no status, so the length is the check: a UUID in text form has 32 hex
    // digits and 4 hyphens, 36 characters. Any other length fails the construction.
    if (udn.GetSize() == 0) {
        // A made-up UDN names the device on the network for its whole life;
        // it comes from the same cryptographic source as every other UUID.
        UPnPMessageHelper::MakeUuid(udn);
        if (udn.GetSize() != 36)
            return UPNP_E_GENERAL;
    }
    // Without a URL the path is still "/", because SetURLBase below fails on a path that has no
    // slash.
    int32_t rc = url ? descriptionUrl.Construct(*url) : descriptionUrl.Construct("", 0, "/", "", "");
    if (rc != 0)
        return UPNP_E_GENERAL;
    SetLease(leaseMs);
    // Must come after descriptionUrl is filled, since the base path is cut from it.
    return SetURLBase(descriptionUrl);
}

// With a local address, the host is replaced in a copy, so the same description can be offered
// under several addresses while descriptionUrl stays as it was. A null or empty address gives the
// stored URL.
int32_t DeviceData::GetDescriptionUrl(UString &text, const char *localAddress) const
{
    if (!localAddress || !*localAddress)
        return descriptionUrl.ToString(text, 1);
    UUrl copy;
    if (copy.Construct(descriptionUrl) != 0 || copy.SetHost(localAddress) != 0)
        return UPNP_E_GENERAL;
    return copy.ToString(text, 1);
}

// A URLBase text from the description wins and is parsed as a complete URL. Otherwise the base is
// put together from the host and port of the description URL and the directory kept in
// urlBasePath. FindServiceInList relies on this for each service it compares.
int32_t DeviceData::GetURLBase(UUrl &url) const
{
    int32_t rc;
    if (urlBaseText.GetSize() > 0)
        rc = url.Construct(TextOf(urlBaseText), 0, 0);
    else
        rc = url.Construct(TextOf(descriptionUrl.GetHost()), descriptionUrl.GetPort(), TextOf(urlBasePath),
                           "", "");
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Keeps the path up to and including its last slash, so that relative service URLs can simply be
// appended. For "/dev/desc.xml" the last slash is at index 4 and the path is resized to 5, leaving
// "/dev/". A path that already ends in a slash is kept whole; one without any slash is an error
// and leaves urlBasePath unchanged.
int32_t DeviceData::SetURLBase(const UUrl &url)
{
    UString path;
    if (path.Assign(url.GetPath()) != 0)
        return UPNP_E_GENERAL;
    if (path.EndsWith("/", false) != 1) {
        int32_t slash = path.ReverseFindChar('/', 0, false);
        if (slash < 0) {
            UPNP_LOG_DEBUG("failed to construct urlbasepath");
            return UPNP_E_GENERAL;
        }
        path.resize(slash + 1);
    }
    return urlBasePath.Assign(path) == 0 ? 0 : UPNP_E_GENERAL;
}

// Duration and start are set together, so each call restarts the period. Embedded devices get the
// same duration recursively and do not expire on a schedule of their own.
int32_t DeviceData::SetLease(int64_t ms)
{
    lease = ms;
    leaseStart = MGetTime() * 1000;
    for (int32_t i = 0; i < embeddedDevices.GetSize(); ++i)
        static_cast<DeviceData *>(embeddedDevices.GetAt(i))->SetLease(ms);
    return 0;
}

// Adding an address that is already listed succeeds without a second entry, so callers may report
// the same one repeatedly. The comparison is exact. The list owns the strings, and the destructor
// frees them.
int32_t DeviceData::SetLocalIPAddr(const char *address)
{
    if (!address)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < localAddresses.GetSize(); ++i) {
        if (std::strcmp(TextOf(*static_cast<UString *>(localAddresses.GetAt(i))), address) == 0)
            return 0;
    }
    UPNP_LOG_DEBUG("SetLocalIPAddr: %s", address);
    UString *copy = UString::New(address);
    if (!copy || localAddresses.Add(copy) != 0) {
        delete copy;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Gives the address that was added first; with none recorded it fails and leaves text alone.
int32_t DeviceData::GetLocalIPAddr(UString &text) const
{
    if (localAddresses.GetSize() == 0)
        return UPNP_E_GENERAL;
    return text.Assign(*static_cast<UString *>(localAddresses.GetAt(0))) == 0 ? 0 : UPNP_E_GENERAL;
}

// On success this device owns the added one; on failure the caller still does and must delete it,
// as EnumerateEmBeddedDevice does. The parent UDN is taken from udn at this moment, so udn has to
// be final before children are added.
int32_t DeviceData::AddDevice(DeviceData *device)
{
    if (!device || device->parentUdn.Assign(udn) != 0)
        return UPNP_E_GENERAL;
    device->embedded = 1;
    return embeddedDevices.Add(device) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t DeviceData::AddService(Service *service)
{
    // The event URL is not among the required fields, so a service without one is accepted. The
    // separate error code lets ReadServices tell an incomplete service from a list that could not
    // grow. As in AddDevice, ownership passes only on success.
    if (!service || service->GetServiceType().GetSize() == 0 || service->GetServiceId().GetSize() == 0 ||
        service->GetSCPDURL().GetSize() == 0 || service->GetControlURL().GetSize() == 0)
        return UPNP_E_MISSING_ARGUMENT;
    return services.Add(service) == 0 ? 0 : UPNP_E_GENERAL;
}

// Matches by prefix, so a caller can leave the version off:
// "urn:schemas-upnp-org:service:ContentDirectory:" finds both ":1" and ":2". The first match in
// list order wins. Services of embedded devices are not searched, unlike in the lookups by URI.
int32_t DeviceData::FindServiceByType(const char *typePrefix, Service **service) const
{
    if (!typePrefix || !service)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < services.GetSize(); ++i) {
        auto *s = static_cast<Service *>(services.GetAt(i));
        if (s->GetServiceType().StartsWithAt(typePrefix, true, 0) == 1) {
            *service = s;
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

int32_t DeviceData::FindServiceByControlURI(const char *path, Service **service) const
{
    return FindServiceByUri(path, true, service);
}

int32_t DeviceData::FindServiceByEventSubURI(const char *path, Service **service) const
{
    return FindServiceByUri(path, false, service);
}

// Searches this device's own services first and then each embedded device, depth first, so an
// outer device wins when two services share a path. An error in the own list does not end the
// search. The output pointer is written only on a match.
int32_t DeviceData::FindServiceByUri(const char *path, bool control, Service **service) const
{
    if (!service)
        return UPNP_E_GENERAL;
    int32_t rc = FindServiceInList(services, path, control, service);
    if (rc == 0)
        return 0;
    for (int32_t i = 0; i < embeddedDevices.GetSize(); ++i) {
        if (static_cast<DeviceData *>(embeddedDevices.GetAt(i))->FindServiceByUri(path, control, service) ==
            0)
            return 0;
    }
    return UPNP_E_GENERAL;
}

int32_t DeviceData::FindServiceInList(const UPtrArray &list, const char *path, bool control,
                                      Service **service) const
{
    if (!service)
        return UPNP_E_GENERAL;
    // Both sides are lowercased before the comparison, so the path is converted once here and each
    // candidate in the loop.
    UString wanted;
    if (wanted.Construct(path) != 0) {
        UPNP_LOG_DEBUG("failed to construct strUri");
        return UPNP_E_GENERAL;
    }
    if (wanted.ToLowercase() != 0) {
        UPNP_LOG_DEBUG("faile to lowercase strUri");
        return UPNP_E_GENERAL;
    }
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        auto *s = static_cast<Service *>(list.GetAt(i));
        UUrl base;
        // The base comes from the device the service belongs to, which need not be this one; this
        // device's base serves only for services without a device. A base that cannot be built
        // ends the search with that error.
        int32_t rc = s->GetDevice() ? s->GetDevice()->GetURLBase(base) : GetURLBase(base);
        if (rc != 0) {
            UPNP_LOG_DEBUG("general error");
            return rc;
        }
        const UString &uri = control ? s->GetControlURL() : s->GetEventSubURL();
        UString full;
        // A URL that starts with "/" stands alone; another is put behind the base path. With base
        // path "/dev/", "ctl" becomes "/dev/ctl", while "/ctl" stays "/ctl".
        if (uri.StartsWithAt("/", false, 0) != 1)
            full.Assign(base.GetPath());
        if (uri.GetSize() > 0)
            full.AppendString(uri);
        full.ToLowercase();
        if (std::strcmp(TextOf(full), TextOf(wanted)) == 0) {
            *service = s;
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

// Depth first through all levels below this device; the device itself is not tested. The UDN must
// be given without "uuid:", as it is stored, and in the same case. The result still belongs to the
// tree and must not be deleted.
DeviceData *DeviceData::FindEmbeddedDevice(const char *wanted) const
{
    if (!wanted)
        return nullptr;
    for (int32_t i = 0; i < embeddedDevices.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(embeddedDevices.GetAt(i));
        if (std::strcmp(TextOf(d->udn), wanted) == 0)
            return d;
        if (DeviceData *inner = d->FindEmbeddedDevice(wanted))
            return inner;
    }
    return nullptr;
}

// ------------------------------------------------------------------ writing

int32_t DeviceData::GetDescription(UXmlElementNode *parent, UXmlElementNode **deviceElement) const
{
    // The element joins the parent's tree before it is filled, so the failure paths below delete
    // nothing: a partly filled element stays in the tree and goes with it. The caller must
    // therefore drop the whole document when this returns an error.
    UXmlElementNode *e = parent ? AppendElement(parent, "device") : nullptr;
    if (!e) {
        UPNP_LOG_DEBUG("failed to new device node");
        return UPNP_E_GENERAL;
    }
    if (deviceElement)
        *deviceElement = e;
    // The prefix is put back because udn is stored without it; SetDescriptionFromXML cuts the same
    // five characters off again.
    std::string udnText = std::string("uuid:") + TextOf(udn);
    // The order of this table is the order of the elements in the output. Fields without text are
    // written too, as empty elements.
    const std::pair<const char *, const UString *> fields[] = {
        {"deviceType", &deviceType},
        {"friendlyName", &friendlyName},
        {"manufacturer", &manufacturer},
        {"manufacturerURL", &manufacturerUrl},
        {"modelDescription", &modelDescription},
        {"modelName", &modelName},
        {"modelURL", &modelUrl},
        {"modelNumber", &modelNumber},
        {"serialNumber", &serialNumber},
    };
    bool ok = UXmlHelper::AddTextElement(e, "dlna:X_DLNADOC", "DMS-1.50", nullptr) == 0;
    // Once ok is false, the short circuit skips each further call, so the first failure stops the
    // writing and is reported at the end.
    for (const auto &f : fields)
        ok = ok && UXmlHelper::AddTextElement(e, f.first, TextOf(*f.second), nullptr) == 0;
    ok = ok && UXmlHelper::AddTextElement(e, "UDN", udnText.c_str(), nullptr) == 0;
    if (ok && presentationUrl.GetSize() > 0)
        ok = UXmlHelper::AddTextElement(e, "presentationURL", TextOf(presentationUrl), nullptr) == 0;
    if (ok && icons.GetSize() > 0) {
        UXmlElementNode *list = AppendElement(e, "iconList");
        ok = list != nullptr;
        for (int32_t i = 0; ok && i < icons.GetSize(); ++i) {
            auto *icon = static_cast<const DeviceDataIcon *>(icons.GetAt(i));
            UXmlElementNode *ie = AppendElement(list, "icon");
            ok = ie &&
                 UXmlHelper::AddTextElement(ie, "mimetype", TextOf(icon->GetMimeType()), nullptr) == 0 &&
                 UXmlHelper::AddTextElement(ie, "width", std::to_string(icon->GetWidth()).c_str(), nullptr) ==
                     0 &&
                 UXmlHelper::AddTextElement(ie, "height", std::to_string(icon->GetHeight()).c_str(),
                                            nullptr) == 0 &&
                 UXmlHelper::AddTextElement(ie, "depth", std::to_string(icon->GetDepth()).c_str(), nullptr) ==
                     0 &&
                 UXmlHelper::AddTextElement(ie, "url", TextOf(icon->GetUrl()), nullptr) == 0;
        }
    }
    // Written even when there are no services, while the icon and device lists appear only when
    // they have entries. If an earlier step failed, the null pointer keeps ok false.
    UXmlElementNode *serviceList = ok ? AppendElement(e, "serviceList") : nullptr;
    ok = serviceList != nullptr;
    for (int32_t i = 0; ok && i < services.GetSize(); ++i)
        ok = static_cast<const Service *>(services.GetAt(i))->GetDescription(serviceList, nullptr) == 0;
    if (ok && embeddedDevices.GetSize() > 0) {
        UXmlElementNode *deviceList = AppendElement(e, "deviceList");
        ok = deviceList != nullptr;
        // Each embedded device writes itself with this same method, so nesting in the output
        // follows the tree to any depth.
        for (int32_t i = 0; ok && i < embeddedDevices.GetSize(); ++i)
            ok = static_cast<const DeviceData *>(embeddedDevices.GetAt(i))
                     ->GetDescription(deviceList, nullptr) == 0;
    }
    if (!ok) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t DeviceData::GetDescription(UString &text) const
{
    UXmlElementNode *root = UXmlElementNode::NewNs(nullptr, "root");
    if (!root)
        return UPNP_E_GENERAL;
    // The "dlna" prefix has to be declared on the root because the device elements below use it in
    // dlna:X_DLNADOC.
    int32_t rc = root->SetNamespace("", kDeviceNamespace) == 0 &&
                         root->SetNamespace("dlna", "urn:schemas-dlna-org:device-1-0") == 0
                     ? 0
                     : UPNP_E_GENERAL;
    UXmlElementNode *spec = rc == 0 ? AppendElement(root, "specVersion") : nullptr;
    if (!spec)
        rc = UPNP_E_GENERAL;
    if (rc == 0 && (UXmlHelper::AddTextElement(spec, "major", "1", nullptr) != 0 ||
                    UXmlHelper::AddTextElement(spec, "minor", "0", nullptr) != 0))
        rc = UPNP_E_GENERAL;
    if (rc == 0 && GetDescription(root, nullptr) != 0) {
        UPNP_LOG_DEBUG("failed to get desc for device");
        rc = UPNP_E_GENERAL;
    }
    // Each step runs only while rc is 0, and all paths meet here, so the tree is deleted once
    // whether or not the text was produced.
    if (rc == 0)
        rc = UXmlHelper::Serialize(root, text);
    delete root;
    return rc;
}

// ------------------------------------------------------------------ reading

int32_t DeviceData::SetDescription(UMemoryStream *stream, const char *announcedUdn)
{
    if (!stream)
        return UPNP_E_GENERAL;
    // The stream may have been read before; parsing must start at its first byte.
    stream->SeekRead(0);
    UXmlParser parser(0);
    UXmlElementNode *root = nullptr;
    int32_t rc = parser.ParseStream(stream, &root);
    // A failed parse may still have left a tree, so root is deleted in either case. A parse that
    // reports success without a root is turned into an error.
    if (rc != 0 || !root) {
        UPNP_LOG_DEBUG("Parese Description error");
        delete root;
        return rc != 0 ? rc : UPNP_E_GENERAL;
    }
    const UString *ns = root->GetNamespaceUri();
    if (std::strcmp(TextOf(root->GetLocalName()), "root") != 0 || !ns ||
        std::strcmp(TextOf(*ns), kDeviceNamespace) != 0) {
        UPNP_LOG_DEBUG("root namespace is invalid");
        delete root;
        return UPNP_E_GENERAL;
    }
    // Optional. When present, the text takes precedence over the description URL in GetURLBase.
    if (UXmlHelper::GetChildNode(root, "URLBase", ""))
        UXmlHelper::GetChildNodeText(root, "URLBase", urlBaseText, "");
    UXmlElementNode *device = UXmlHelper::GetChildNode(root, "device", "");
    if (!device) {
        UPNP_LOG_DEBUG("failed to get child node");
        delete root;
        return UPNP_E_GENERAL;
    }
    // Taking another device's UDN over would list that device a second time
    // under the announced location and never report either.
    if (announcedUdn) {
        UString described;
        UXmlHelper::GetChildNodeText(device, "UDN", described, "");
        // Skips the five characters of "uuid:", so "uuid:4D69" matches the announced "4d69". A
        // text of five characters or fewer holds no UDN and is refused as well.
        if (described.GetSize() <= 5 || strcasecmp(described.c_str() + 5, announcedUdn) != 0) {
            UPNP_LOG_DEBUG("description of another device than announced: %s", TextOf(described));
            delete root;
            return UPNP_E_GENERAL;
        }
    }
    UPNP_LOG_DEBUG("successfully DeviceData::SetDescription for device");
    rc = SetDescriptionFromXML(device);
    delete root;
    return rc;
}

// Only the device type and the UDN are mandatory; the results of the other text fields are
// ignored, so their absence does not fail the device. Icons and services can fail it. The UDN is
// stored before embedded devices are read, because AddDevice hands it to them as their parent UDN.
int32_t DeviceData::SetDescriptionFromXML(const UXmlElementNode *e)
{
    if (UXmlHelper::GetChildNodeText(e, "deviceType", deviceType, "") != 0) {
        UPNP_LOG_DEBUG("failed to get devicetype");
        return UPNP_E_GENERAL;
    }
    UString udnText;
    if (UXmlHelper::GetChildNodeText(e, "UDN", udnText, "") != 0) {
        UPNP_LOG_DEBUG("failed to get uuid");
        return UPNP_E_GENERAL;
    }
    // The "uuid:" prefix is dropped unseen; a shorter text leaves no UDN.
    if (udnText.GetSize() > 5 ? udn.Construct(udnText.c_str() + 5) != 0 : udn.Construct("") != 0)
        return UPNP_E_GENERAL;
    UXmlHelper::GetChildNodeText(e, "friendlyName", friendlyName, "");
    UXmlHelper::GetChildNodeText(e, "manufacturer", manufacturer, "");
    UXmlHelper::GetChildNodeText(e, "manufacturerURL", manufacturerUrl, "");
    UXmlHelper::GetChildNodeText(e, "modelDescription", modelDescription, "");
    UXmlHelper::GetChildNodeText(e, "modelName", modelName, "");
    UXmlHelper::GetChildNodeText(e, "modelNumber", modelNumber, "");
    UXmlHelper::GetChildNodeText(e, "serialNumber", serialNumber, "");
    if (UXmlElementNode *cap = e->FindChild("X_DLNACAP", "*", 0)) {
        if (const UString *text = cap->GetTextAt(0))
            dlnaCapabilities.Assign(*text);
    }
    int32_t rc = ReadIcons(e);
    if (rc == 0)
        rc = ReadServices(e);
    if (rc != 0) {
        UPNP_LOG_ERROR("failed to SetDescriptionFromXML for device");
        return rc;
    }
    // The result is not passed on: a faulty embedded device ends the reading of that list, but
    // this device and the embedded ones already added remain usable.
    EnumerateEmBeddedDevice(e);
    return 0;
}

// An icon that lacks one of the five children, or whose sizes are not numbers, fails the whole
// device. An icon object that cannot be made or stored is merely left out. A device without an
// icon list succeeds with none.
int32_t DeviceData::ReadIcons(const UXmlElementNode *e)
{
    UPtrArray items;
    ListItems(e, "iconList", "icon", items);
    for (int32_t i = 0; i < items.GetSize(); ++i) {
        auto *icon = static_cast<const UXmlElementNode *>(items.GetAt(i));
        UString mime, url, w, h, d;
        uint32_t width = 0, height = 0, depth = 0;
        // The order matters: the three conversions come last, so they run only when the texts they
        // need have been read.
        if (UXmlHelper::GetChildNodeText(icon, "mimetype", mime, "") != 0 ||
            UXmlHelper::GetChildNodeText(icon, "url", url, "") != 0 ||
            UXmlHelper::GetChildNodeText(icon, "width", w, "") != 0 ||
            UXmlHelper::GetChildNodeText(icon, "height", h, "") != 0 ||
            UXmlHelper::GetChildNodeText(icon, "depth", d, "") != 0 || w.ToUInt32(width, true) != 0 ||
            h.ToUInt32(height, true) != 0 || d.ToUInt32(depth, true) != 0)
            return UPNP_E_GENERAL;
        DeviceDataIcon *made =
            DeviceDataIcon::New(TextOf(mime), static_cast<int32_t>(width), static_cast<int32_t>(height),
                                static_cast<int32_t>(depth), TextOf(url));
        if (made && icons.Add(made) != 0)
            delete made;
    }
    return 0;
}

int32_t DeviceData::ReadServices(const UXmlElementNode *e)
{
    UPtrArray items;
    ListItems(e, "serviceList", "service", items);
    for (int32_t i = 0; i < items.GetSize(); ++i) {
        auto *se = static_cast<const UXmlElementNode *>(items.GetAt(i));
        // The service is tied to this device from the start, which later lets FindServiceInList
        // resolve its URLs against this device's base.
        Service *s = Service::New(this, nullptr, nullptr);
        if (!s) {
            UPNP_LOG_DEBUG("failed to create service");
            return UPNP_E_GENERAL;
        }
        UString type, id, scpd, control, event;
        // Results are ignored here because AddService checks the required fields: a missing
        // controlURL, for example, leaves control empty and comes back as UPNP_E_MISSING_ARGUMENT.
        UXmlHelper::GetChildNodeText(se, "serviceType", type, "");
        UXmlHelper::GetChildNodeText(se, "serviceId", id, "");
        UXmlHelper::GetChildNodeText(se, "SCPDURL", scpd, "");
        UXmlHelper::GetChildNodeText(se, "controlURL", control, "");
        UXmlHelper::GetChildNodeText(se, "eventSubURL", event, "");
        if (s->Construct(this, TextOf(type), TextOf(id)) != 0 ||
            s->SetURLs(TextOf(scpd), TextOf(control), TextOf(event)) != 0) {
            delete s;
            return UPNP_E_GENERAL;
        }
        int32_t rc = AddService(s);
        // Only the rejected service is deleted; those added before it belong to the device and are
        // freed with it.
        if (rc != 0) {
            delete s;
            UPNP_LOG_DEBUG("general error");
            return rc == UPNP_E_MISSING_ARGUMENT ? UPNP_E_MISSING_ARGUMENT : UPNP_E_GENERAL;
        }
    }
    return 0;
}

int32_t DeviceData::EnumerateEmBeddedDevice(const UXmlElementNode *e)
{
    UPtrArray items;
    ListItems(e, "deviceList", "device", items);
    for (int32_t i = 0; i < items.GetSize(); ++i) {
        auto *de = static_cast<const UXmlElementNode *>(items.GetAt(i));
        // The child gets the parent's description URL, so its base path is cut from the same
        // address. Type and name are empty placeholders, and together with the UDN they are
        // replaced from the XML in the next step.
        DeviceData *d = DeviceData::New(&descriptionUrl, nullptr, static_cast<int32_t>(lease), "", "");
        if (!d) {
            UPNP_LOG_DEBUG("failed to create devicedata");
            return UPNP_E_GENERAL;
        }
        // Reads the child's own embedded devices too, so a whole branch is complete before it is
        // attached. If it fails, deleting the child frees everything read below it.
        if (d->SetDescriptionFromXML(de) != 0) {
            UPNP_LOG_ERROR("failed to Setdevicedescription from xml");
            delete d;
            return UPNP_E_GENERAL;
        }
        if (AddDevice(d) != 0) {
            delete d;
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}
