/*
 * Runs a hosted UPnP device on the network. Start sets up the services, opens the HTTP listener,
 * registers the SCPD documents and then launches the announce and SSDP listen tasks, which one
 * taskManager holds. HTTP requests enter through ProcessHttpRequest, which checks the Host header
 * and branches by method to descriptions and files, SOAP control or eventing. Searches enter
 * through ProcessSsdpPacket and get a delayed task; AnswerDeviceSearch composes the answers and
 * sends them through announceSender. The task pointers kept beside the manager are cleared once it
 * has deleted the tasks.
 */
#include "upnp/device/deviceinst.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/ufilestream.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "platform_dependence/posix/mfile.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/description/action.h"
#include "upnp/description/devicedataicon.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/httpclienttask/httpclienttask.h"
#include "upnp/description/service.h"
#include "upnp/soap/soapreader.h"
#include "upnp/device/ssdpdeviceannouncetask.h"
#include "upnp/device/ssdpdevicesearchresponsetask.h"
#include "upnp/ssdp/ssdplistentask.h"
#include "upnp/ssdp/ssdpsender.h"
#include "upnp/ssdp/upnpmessagehelper.h"
#include "upnp/peer/peerpolicy.h"
#include "upnp/ssdp/ssdpdatagram.h"
#include "netif/workingipaddrmanager.h"

namespace
{

constexpr char kHttpServer[] = "Nerith Http Server 1.0";
constexpr char kWmcModelName[] = "Windows Media Connect";

// Returns null for an absent header, which callers need to tell apart from an empty one: the
// eventing code decides between a new subscription and a renewal by presence alone. The text
// belongs to the message, so it must not outlive it.
const char *HeaderText(const UHttpMessage &message, const char *name)
{
    const UString *value = message.GetHeaders().GetValue(name);
    return value ? TextOf(*value) : nullptr;
}

// The request target as the routing compares it: path and query, no fragment.
std::string RequestTarget(const UHttpRequest &request)
{
    UString target;
    // A target that cannot be built comes back as an empty string, not as an error, so the service
    // lookup still runs with it.
    if (request.GetUrl().ToRequestString(target, 0) != 0)
        return std::string();
    return TextOf(target);
}

// Replaces the element's first text or adds one when it has none, so no second text ends up beside
// the old one. A null element is ignored, which lets callers pass the result of FindChild straight
// in.
void SetFirstText(UXmlElementNode *element, const char *text)
{
    if (!element)
        return;
    if (UString *existing = element->GetTextAt(0))
        existing->Construct(text);
    else
        element->AppendText(text);
}

// For lists that own their services. The array stores plain pointers, so emptying it alone would
// not run the Service destructors; the list can be filled again afterwards.
void DeleteServices(UPtrArray &list)
{
    for (int32_t i = 0; i < list.GetSize(); ++i)
        delete static_cast<Service *>(list.GetAt(i));
    list.RemoveAll();
}

// Holds a new subscription's initial NOTIFY until the SUBSCRIBE answer has
// gone out. The service starts that NOTIFY while the SUBSCRIBE is still being
// handled; a peer that receives it before the answer does not know the SID
// yet and drops it, then sees a gap in SEQ at the next event and subscribes
// again, whose initial event can be lost the same way.
class InitialEventHold : public UTask
{
public:
    static constexpr uint32_t kHoldMs = 250;

    InitialEventHold(UTaskManager *owner, UTask *notify)
        : owner(owner), notify(notify), since(MGetTickCount())
    {
    }
    ~InitialEventHold() override { Stop(); }

    int32_t DoRun() override
    {
        // Called repeatedly by the manager; returning 0 before the hold time is over leaves the
        // task waiting for its next turn.
        if (MGetTickCount() - since < kHoldMs)
            return 0;
        // The NOTIFY task belongs to the manager until the manager deletes
        // it; it is started again only while the manager still holds it.
        if (owner->Contains(notify))
            notify->StartTimer();
        // The hold has done its work once, whether or not the NOTIFY task still existed, so it
        // always finishes here.
        Cancel();
        DetachManager();
        return UPNP_E_TASK_FINISHED;
    }

private:
    UTaskManager *owner;
    UTask *notify;
    uint32_t since;
};

// The service a control or event request names. The services listed only for
// media-receiver consoles are controlled and evented like the listed ones:
// those consoles call them at the URLs their description gives.
int32_t FindServiceForRequest(const DeviceInst &device, const char *path, bool control, Service **service)
{
    // The device's regular services are asked first and the console-only list serves as fallback.
    // A lookup that reports success without delivering a service counts as a miss. The control
    // flag picks which of the two URLs is compared, so a control URL does not match an event
    // request by way of this choice.
    if ((control ? device.FindServiceByControlURI(path, service)
                 : device.FindServiceByEventSubURI(path, service)) == 0 &&
        *service)
        return 0;
    return device.FindServiceInList(device.GetWmcServices(), path, control, service);
}

// Call this directly after a successful ProcessNewSubscription: it takes the last entry of the
// subscriber list to be the new one. It is best effort; whenever the hold cannot be set up, the
// NOTIFY keeps running or is started again and simply goes out without the delay.
void HoldInitialEvent(UTaskManager &manager, Service &service)
{
    const UPtrArray &subscribers = service.GetSubscribers();
    if (subscribers.GetSize() == 0)
        return;
    auto *subscriber = static_cast<EventSubscriber *>(subscribers.GetAt(subscribers.GetSize() - 1));
    HttpClientTask *notify = subscriber->GetNotifyTask();
    // The manager may already have finished and deleted the task, so the pointer is looked up
    // before it is dereferenced.
    if (!notify || !manager.Contains(notify))
        return;
    // Allocated before the NOTIFY is stopped: if memory runs out here, nothing has been paused
    // that would need restarting.
    auto *hold = new (std::nothrow) InitialEventHold(&manager, notify);
    if (!hold)
        return;
    notify->Stop();
    // If the manager does not take the hold, nobody would wake the stopped NOTIFY later, so it is
    // restarted on the spot.
    if (manager.Visit(hold, nullptr, 50) != 0) {
        delete hold;
        notify->StartTimer();
    }
}

} // namespace

// ------------------------------------------------------------------ icon

Icon *Icon::New(int32_t width, int32_t height, int32_t depth, const char *path)
{
    auto *icon = new (std::nothrow) Icon();
    if (icon && icon->Construct(width, height, depth, path) != 0) {
        delete icon;
        return nullptr;
    }
    return icon;
}

int32_t Icon::Construct(int32_t w, int32_t h, int32_t d, const char *file)
{
    UPNP_LOG_INFO("Icon::Construct in");
    UPNP_LOG_DEBUG("%s", file ? file : "");
    // The path is the only part that can fail and is set first, so a failed Construct leaves the
    // dimensions as they were.
    if (path.Construct(file) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    width = w;
    height = h;
    depth = d;
    return 0;
}

// ------------------------------------------------------------------ handlers

DeviceInst::HttpRequestHandler *DeviceInst::HttpRequestHandler::New(const char *text, const char *type)
{
    auto *handler = new (std::nothrow) HttpRequestHandler();
    if (handler && handler->Construct(text, type) != 0) {
        delete handler;
        return nullptr;
    }
    return handler;
}

int32_t DeviceInst::HttpRequestHandler::Construct(const char *text, const char *type)
{
    // Null and empty text both give an empty document without a write. Image handlers are made
    // this way, since their bytes come from a file and only the content type matters.
    size_t n = text ? std::strlen(text) : 0;
    if (contentType.Construct(type) != 0 ||
        (n > 0 && document.WriteBytes(text, static_cast<int32_t>(n)) != 0)) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t DeviceInst::HttpRequestHandler::ServeDocument(UHttpRequest *, UHttpRequestContext *,
                                                      UHttpResponse *response)
{
    uint64_t size = 0;
    // Answers from memory with the text stored at construction, so each request for the path gets
    // the same document until the handler is replaced.
    if (!response || document.GetSize(&size) != 0)
        return UPNP_E_GENERAL;
    HttpHelper::SetContentType(*response, TextOf(contentType));
    return HttpHelper::SetBody(*response, document.GetBuffer().GetData(), static_cast<int32_t>(size)) == 0
               ? 0
               : UPNP_E_GENERAL;
}

int32_t DeviceInst::HttpRequestHandler::ServeFile(UHttpRequest *, UHttpRequestContext *,
                                                  UHttpResponse *response, const char *path)
{
    // The path doubles as the encoded file name: PublishIcon encodes the icon's file path into the
    // URL path, and decoding it here gives the file to open. Pass only a path that matched a
    // registered entry, as ProcessHttpRequest does, because whatever it decodes to is opened.
    if (!response || !path || !*path)
        return UPNP_E_GENERAL;
    UString encoded, file;
    if (encoded.Construct(path) != 0 || fileMapper.Decode(encoded, file) != 0 || file.GetSize() == 0)
        return UPNP_E_GENERAL;
    HttpHelper::SetContentType(*response, TextOf(contentType));
    UFileStream *stream = UFileStream::Open(TextOf(file), MFILE_MODE_READ);
    uint64_t size = 0;
    if (!stream || stream->GetSize(&size) != 0) {
        delete stream;
        return UPNP_E_GENERAL;
    }
    // An empty file gets an explicit length of 0 and no entity, so the stream is no longer needed
    // and is deleted here.
    if (size == 0) {
        delete stream;
        HttpHelper::SetContentLength(*response, 0);
        return 0;
    }
    // The file is streamed by the server in its own steps, so an icon of
    // any size is served whole and never held in memory.
    HttpHelper::SetContentLength(*response, size);
    return HttpHelper::SetEntity(*response, stream, size) == 0 ? 0 : UPNP_E_GENERAL;
}

// ------------------------------------------------------------------ life

DeviceInst::DeviceInst(const char *descriptionPath, const char *udnText, const char *type, const char *name,
                       uint16_t port, int32_t reserved)
    : httpPort(port), reservedWord(reserved)
{
    UPNP_LOG_INFO("DeviceInst::DeviceInst in ");
    // Only the path of the description URL is known at this point; Start fills in host and port
    // once the listener has its port. A path that does not parse leaves the device without its
    // Construct call.
    UUrl url;
    if (url.Construct(nullptr, 0, descriptionPath, nullptr, nullptr) == 0)
        Construct(&url, udnText, kLeaseMs, type, name);
}

DeviceInst::~DeviceInst()
{
    // The tasks call back into this device (the announce task's last byebye
    // among them): they go while it is whole.
    WorkingIpAddrManager::Instance().RemoveListener(this);
    taskManager.DeleteAll();
    // Cleared only after DeleteAll, because a byebye sent while the tasks are being deleted still
    // goes through announceSender.
    announceSender = nullptr;
    announceTask = nullptr;
    listenTask = nullptr;
    for (int32_t i = 0; i < requestHandlers.GetSize(); ++i)
        delete static_cast<HttpHandlerEntry *>(requestHandlers.GetAt(i));
    requestHandlers.RemoveAll();
    for (int32_t i = 0; i < iconFiles.GetSize(); ++i)
        delete static_cast<Icon *>(iconFiles.GetAt(i));
    iconFiles.RemoveAll();
    DeleteServices(wmcServices);
}

int32_t DeviceInst::AddIcon(const char *path, int32_t width, int32_t height, int32_t depth)
{
    Icon *icon = Icon::New(width, height, depth, path);
    // On success iconFiles owns the icon. Only the destructor empties that list, so icons added
    // once survive a Stop and a later Start.
    if (!icon || iconFiles.Add(icon) != 0) {
        delete icon;
        UPNP_LOG_ERROR("nomemory to create dms' icon");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Address must be non-null. The steps build on each other: services before their SCPD documents,
// the listener before the URL that carries its port, and all of that before the first announcement
// tells peers to fetch something. A failure after the listener is up returns with it still held by
// taskManager; Stop or the destructor removes it.
int32_t DeviceInst::Start(const char *address, uint16_t port, int32_t reserved, uint16_t ssdpPort)
{
    if (!address || localAddress.Construct(address) != 0)
        return UPNP_E_GENERAL;
    httpPort = port;
    reservedWord = reserved;
    int32_t rc = SetupServices(this);
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to setupservices");
        return rc;
    }
    auto *http = new (std::nothrow) HttpEventListenerTask(static_cast<MHttpEventListener *>(this), port);
    if (!http)
        return UPNP_E_GENERAL;
    // A device whose port cannot be bound would announce a description
    // nobody can fetch; the caller hears of it instead.
    if (taskManager.Visit(http, nullptr, 50) != 0) {
        UPNP_LOG_ERROR("failed to start http server of the device");
        return UPNP_E_GENERAL;
    }
    // The port the listener reports replaces the requested one, so the announced LOCATION carries
    // the port that is really served.
    httpPort = static_cast<uint16_t>(http->GetPort());
    descriptionUrl.SetHost(address);
    descriptionUrl.SetPort(httpPort);

    rc = SetupDevice();
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to setupdevice");
        return rc;
    }
    for (int32_t i = 0; i < services.GetSize(); ++i)
        SetupServiceSCPDHandler(static_cast<Service *>(services.GetAt(i)));
    // Services of embedded devices are reached through this device's listener too, so their SCPD
    // documents go into the same handler table.
    for (int32_t d = 0; d < embeddedDevices.GetSize(); ++d) {
        const UPtrArray &inner = static_cast<DeviceData *>(embeddedDevices.GetAt(d))->GetServices();
        for (int32_t i = 0; i < inner.GetSize(); ++i)
            SetupServiceSCPDHandler(static_cast<Service *>(inner.GetAt(i)));
    }

    // Announces a second before half the lease is over, so one lost announcement does not let the
    // device expire at its peers. A lease of 1800000 ms gives 899000. Below 4000 ms the formula
    // would drop under a second or turn negative, hence the floor of 1000; the signed type keeps
    // that comparison meaningful.
    int64_t half = lease / 2 - 1000;
    auto interval = static_cast<uint32_t>(half < 1000 ? 1000 : half);
    auto *announce = new (std::nothrow) SsdpDeviceAnnounceTask(this, interval, ssdpPort);
    if (!announce) {
        UPNP_LOG_DEBUG("no memory to create annocetask");
        return UPNP_E_GENERAL;
    }
    // Set before the task runs: its first run already sends through it.
    announceSender = announce;
    announceTask = announce;
    taskManager.Visit(announce, nullptr, 50);

    auto *listen = new (std::nothrow) SsdpListenTask(ssdpPort);
    if (!listen) {
        UPNP_LOG_DEBUG("no memory to create ssdplistentask");
        return UPNP_E_GENERAL;
    }
    listen->AddListener(this);
    listenTask = listen;
    taskManager.Visit(listen, nullptr, 50);
    // Searches are heard on every network the device announces on.
    for (const std::string &local : SsdpDatagram::MulticastAddresses(address))
        listen->AddMultcaseMembership(local.c_str());
    // Registered last, when listenTask and announceTask exist for the address callbacks to use.
    WorkingIpAddrManager::Instance().AddListener(this);
    return 0;
}

int32_t DeviceInst::Stop()
{
    // Same order as in the destructor: address callbacks off, tasks deleted, then the pointers
    // cleared. The handlers go last because the HTTP listener looks paths up in them. Icons and
    // the console-only services are kept.
    WorkingIpAddrManager::Instance().RemoveListener(this);
    taskManager.DeleteAll();
    announceSender = nullptr;
    announceTask = nullptr;
    listenTask = nullptr;
    for (int32_t i = 0; i < requestHandlers.GetSize(); ++i)
        delete static_cast<HttpHandlerEntry *>(requestHandlers.GetAt(i));
    requestHandlers.RemoveAll();
    return 0;
}

int32_t DeviceInst::SetupDevice()
{
    UPNP_LOG_INFO("DeviceInst::SetupDevice in");
    SetupIcons();
    return 0;
}

int32_t DeviceInst::AddRequestHandler(HttpRequestHandler *handler, const char *path)
{
    auto *entry = new (std::nothrow) HttpHandlerEntry();
    // Takes over the handler and also deletes it when the entry cannot be built. A null handler is
    // refused here, which lets PublishIcon pass the result of New unchecked.
    if (!entry || !handler || entry->path.Construct(path) != 0) {
        delete entry;
        delete handler;
        return UPNP_E_GENERAL;
    }
    entry->handler = handler;
    if (requestHandlers.Add(entry) != 0) {
        delete entry;
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t DeviceInst::PublishIcon(const Icon &icon, const char *mimeType)
{
    SampleCodec codec;
    UString urlPath;
    // The encoded path serves twice: as the URL in the device description and as the key of the
    // GET handler. Both must be the same text, or the listed icon would not be found.
    if (codec.Encode(icon.GetPath(), urlPath) != 0)
        return UPNP_E_GENERAL;
    DeviceDataIcon *entry =
        DeviceDataIcon::New(mimeType, icon.GetWidth(), icon.GetHeight(), icon.GetDepth(), TextOf(urlPath));
    if (!entry || icons.Add(entry) != 0) {
        delete entry;
        return UPNP_E_GENERAL;
    }
    return AddRequestHandler(HttpRequestHandler::New("", mimeType), TextOf(urlPath));
}

int32_t DeviceInst::SetupServiceSCPDHandler(Service *service)
{
    if (!service)
        return UPNP_E_GENERAL;
    UString path;
    // An SCPD URL that starts with a slash is used as it is; otherwise the path of the URL base
    // goes in front. A base path of /dev/ and scpd.xml give /dev/scpd.xml.
    if (service->GetSCPDURL().StartsWithAt("/", false, 0) != 1) {
        UUrl base;
        if (GetURLBase(base) != 0)
            return UPNP_E_GENERAL;
        path.Assign(base.GetPath());
    }
    path.AppendString(service->GetSCPDURL());
    // The path passes through UUrl because GET requests are matched against the path of a parsed
    // URL; the key has to be in the same form.
    UUrl url;
    if (url.SetPathPlus(TextOf(path)) != 0)
        return UPNP_E_GENERAL;
    UString scpd;
    // The SCPD is rendered once, here. Actions or variables changed afterwards do not show in the
    // served document.
    if (service->GetSCPDXML(scpd) != 0) {
        UPNP_LOG_DEBUG("failed to assign service scpd");
        return UPNP_E_GENERAL;
    }
    HttpRequestHandler *handler = HttpRequestHandler::New(TextOf(scpd), "text/xml");
    if (!handler) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return AddRequestHandler(handler, TextOf(url.GetPath()));
}

// ------------------------------------------------------------------ SSDP

int32_t DeviceInst::ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer)
{
    return ProcessSsdpSearchRequest(request, peer);
}

int32_t DeviceInst::OnIfIpAdded(const char *address)
{
    if (!address)
        return UPNP_E_MISSING_ARGUMENT;
    // Contains is asked first because the pointer may outlast its task. The new network is joined
    // before the announce task is told, so searches that the announcement provokes can already be
    // heard.
    if (listenTask && taskManager.Contains(listenTask))
        listenTask->AddMultcaseMembership(address);
    if (announceTask && taskManager.Contains(announceTask))
        announceTask->FollowAddressChange(nullptr);
    return 0;
}

int32_t DeviceInst::OnIfIpRemoved(const char *address)
{
    if (!address)
        return UPNP_E_MISSING_ARGUMENT;
    // The reverse of the order for an added address: the announce task learns of the loss first,
    // and only then is the multicast membership dropped. Here it gets the lost address, where an
    // addition passes null.
    if (announceTask && taskManager.Contains(announceTask))
        announceTask->FollowAddressChange(address);
    if (listenTask && taskManager.Contains(listenTask))
        listenTask->DropMultcaseMembership(address);
    return 0;
}

int32_t DeviceInst::SendNotify(UHttpRequest *request, int32_t byebye, const char *localAddress)
{
    return SendDeviceNotify(this, request, byebye, localAddress);
}

// Sends the whole set for one device and then recurses into its embedded devices. A root device
// with two services sends five messages: root device, device type, two service types and the bare
// UDN. The same request object is reused throughout, so the headers are set again for every
// device, whose lease and description URL may differ.
int32_t DeviceInst::SendDeviceNotify(DeviceData *device, UHttpRequest *request, int32_t byebye,
                                     const char *localAddress)
{
    if (!announceSender || !device || !request)
        return UPNP_E_GENERAL;
    UHttpHeaders &h = request->GetHeaders();
    if (byebye == 0) {
        h.SetHeader("NTS", "ssdp:alive", 1);
        // The lease is kept in milliseconds while max-age counts seconds: 1800000 becomes
        // max-age=1800.
        std::string age = "max-age=" + std::to_string(device->GetLease() / 1000);
        h.SetHeader("CACHE-CONTROL", age.c_str(), 1);
        h.SetHeader("Server", kHttpServer, 0);
    } else {
        h.SetHeader("NTS", "ssdp:byebye", 1);
    }
    UString location;
    device->GetDescriptionUrl(location, localAddress);
    h.SetHeader("LOCATION", TextOf(location), 1);

    // The unique name is the UDN with the announced type behind a double colon, such as
    // uuid:X::upnp:rootdevice. The last message carries the UDN alone in both places.
    const std::string u = std::string("uuid:") + TextOf(device->GetUDN());
    // An empty parent UDN marks the root; embedded devices skip this message.
    if (device->GetParentUDN().GetSize() == 0)
        announceSender->SendSsdp(request, (u + "::upnp:rootdevice").c_str(), "upnp:rootdevice", 1,
                                 localAddress);
    const char *type = TextOf(device->GetDeviceType());
    announceSender->SendSsdp(request, (u + "::" + type).c_str(), type, 1, localAddress);
    const UPtrArray &list = device->GetServices();
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const char *serviceType = TextOf(static_cast<Service *>(list.GetAt(i))->GetServiceType());
        announceSender->SendSsdp(request, (u + "::" + serviceType).c_str(), serviceType, 1, localAddress);
    }
    announceSender->SendSsdp(request, u.c_str(), u.c_str(), 1, localAddress);
    const UPtrArray &inner = device->GetEmbeddedDevices();
    for (int32_t i = 0; i < inner.GetSize(); ++i)
        SendDeviceNotify(static_cast<DeviceData *>(inner.GetAt(i)), request, byebye, localAddress);
    return 0;
}

int32_t DeviceInst::ProcessSsdpSearchRequest(UHttpRequest *request, UHttpRequestContext *peer)
{
    if (!request || !peer)
        return UPNP_E_GENERAL;
    // Other SSDP traffic, such as the NOTIFY messages of other devices, arrives at the same
    // listener and is turned away here. A search must have the method M-SEARCH, the target * and
    // HTTP/1.1.
    if (request->GetMethod().StartsWithAt("M-SEARCH", false, 0) != 1 ||
        std::strcmp(TextOf(request->GetUrl().GetPath()), "*") != 0 ||
        request->GetVersion().StartsWithAt("HTTP/1.1", false, 0) != 1)
        return UPNP_E_GENERAL;
    const UString *st = request->GetHeaders().GetValue("ST");
    const UString *man = request->GetHeaders().GetValue("MAN");
    if (!st || !man) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    if (man->StartsWithAt("\"ssdp:discover\"", true, 0) != 1)
        return UPNP_E_GENERAL;
    const UString *mxText = request->GetHeaders().GetValue("MX");
    if (!mxText) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // A missing MX refuses the search, but one that cannot be read as a number counts as 0 and is
    // still answered.
    uint32_t mx = 0;
    if (mxText->ToUInt32(mx, true) != 0)
        mx = 0;
    const char *source = TextOf(peer->GetRemoteAddr().GetIp());
    // The answer is sent to the source address of the datagram, so that address has to lie in the
    // subnet the search came in on.
    if (!IsSearchSourceInArrivalSubnet(source, TextOf(peer->GetLocalAddr().GetIp()))) {
        UPNP_LOG_DEBUG("search from %s outside the subnet it arrived on, not answered", source);
        return UPNP_E_GENERAL;
    }
    // Each accepted search occupies a task until its delay is over; the cap bounds how many wait
    // at once. The surplus search is dropped and reported as handled.
    if (GetPendingSearchAnswers() >= kMaxPendingSearchAnswers) {
        UPNP_LOG_DEBUG("too many searches waiting for their answer, %s not answered", source);
        return 0;
    }
    // The answer is not sent from here but after a delay drawn from MX and a random number, so
    // that devices hearing the same search do not all answer together. The task also gets the
    // arrival address, alongside the searcher's address and port.
    auto *task = new (std::nothrow)
        SsdpDeviceSearchResponseTask(this, TextOf(*st), source, peer->GetRemoteAddr().GetPort(),
                                     SearchAnswerDelayMs(mx, MRand()), TextOf(peer->GetLocalAddr().GetIp()));
    if (!task)
        return 0;
    // A task the manager did not accept still belongs to this function.
    if (taskManager.Visit(task, nullptr, 50) != 0)
        delete task;
    return 0;
}

int32_t DeviceInst::AnswerSearch(const char *address, int32_t port, UHttpResponse *response, const char *st)
{
    return AnswerDeviceSearch(this, address, port, response, st);
}

int32_t DeviceInst::SendSearchAnswer(const char *address, int32_t port, UHttpResponse *response,
                                     const char *usn, const char *st)
{
    // Relies on the caller for announceSender being set; AnswerDeviceSearch checks it before its
    // first answer.
    return announceSender->SendSsdp(address, static_cast<uint16_t>(port), response, usn, st, 0);
}

int32_t DeviceInst::AnswerDeviceSearch(DeviceData *device, const char *address, int32_t port,
                                       UHttpResponse *response, const char *st)
{
    if (!announceSender || !device || !st)
        return UPNP_E_GENERAL;
    // ssdp:all matches every test below, so a root device with two services sends five answers,
    // while a specific target gets one for each entry whose text is exactly equal. Embedded
    // devices are searched the same way through the recursion, and a target that matches nothing
    // produces no answer and still returns 0.
    const bool all = std::strcmp(st, "ssdp:all") == 0;
    const std::string u = std::string("uuid:") + TextOf(device->GetUDN());
    if ((all || std::strcmp(st, "upnp:rootdevice") == 0) && device->GetParentUDN().GetSize() == 0)
        SendSearchAnswer(address, port, response, (u + "::upnp:rootdevice").c_str(), "upnp:rootdevice");
    if (all || st == u)
        SendSearchAnswer(address, port, response, u.c_str(), u.c_str());
    const char *type = TextOf(device->GetDeviceType());
    if (all || std::strcmp(st, type) == 0)
        SendSearchAnswer(address, port, response, (u + "::" + type).c_str(), type);
    const UPtrArray &list = device->GetServices();
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const char *serviceType = TextOf(static_cast<Service *>(list.GetAt(i))->GetServiceType());
        if (all || std::strcmp(st, serviceType) == 0)
            SendSearchAnswer(address, port, response, (u + "::" + serviceType).c_str(), serviceType);
    }
    const UPtrArray &inner = device->GetEmbeddedDevices();
    for (int32_t i = 0; i < inner.GetSize(); ++i)
        AnswerDeviceSearch(static_cast<DeviceData *>(inner.GetAt(i)), address, port, response, st);
    return 0;
}

// ------------------------------------------------------------------ HTTP

int32_t DeviceInst::IsXboxClient(const UHttpRequest *request)
{
    // A null request or a missing User-Agent counts as another client and gets the regular
    // description.
    const char *agent = request ? HeaderText(*request, "User-Agent") : nullptr;
    if (!agent)
        return 0;
    UString lower;
    // Lowercasing first makes the search independent of spelling: both Xbox and XBOX in the header
    // are found.
    if (lower.Construct(agent) != 0 || lower.ToLowercase() != 0)
        return 0;
    return lower.Find("xbox", 0, false) >= 0 ? 1 : 0;
}

bool DeviceInst::IsOwnHost(const UHttpRequest &request, const UHttpRequestContext *context) const
{
    // Host may name either the address given to Start or the one this connection arrived on, so a
    // device with several networks is reachable on each. The array only borrows its entries, a
    // member and a local string, and is emptied before they go out of scope.
    UPtrArray own;
    UString arrival;
    if (localAddress.GetSize() > 0)
        own.Add(const_cast<UString *>(&localAddress));
    if (context && context->GetLocalAddr().GetIp().GetSize() > 0) {
        arrival.Assign(context->GetLocalAddr().GetIp());
        own.Add(&arrival);
    }
    bool ok = IsOwnHostHeader(HeaderText(request, "Host"), own);
    own.RemoveAll();
    return ok;
}

int32_t DeviceInst::ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context,
                                       UHttpResponse **response, Bundle *resumeList)
{
    if (!response)
        return UPNP_E_GENERAL;
    // Whatever response the caller passes in is deleted, so it must be null or a heap object the
    // caller gives up. The new one starts as 200 and the branches below change the status only
    // when something goes wrong.
    delete *response;
    *response = UHttpResponse::New(200, "OK", "HTTP/1.1");
    if (!*response)
        return UPNP_E_GENERAL;
    UHttpResponse *r = *response;
    r->GetHeaders().SetHeader("Server", kHttpServer, 1);
    if (!request)
        return UPNP_E_GENERAL;
    // Checked before routing, so control and event requests are subject to it as much as plain
    // GETs. The refusal is a complete answer, hence the return of 0.
    if (!IsOwnHost(*request, context)) {
        UPNP_LOG_DEBUG("request for a host that is not ours, refused");
        r->SetStatus(400, "Bad Request", "HTTP/1.0");
        return 0;
    }

    UString method;
    // The branches compare against uppercase names, so the method is folded into a copy and the
    // request keeps its own spelling.
    request->GetMethod().ToUppercase(method);
    const char *m = TextOf(method);
    if (std::strcmp(m, "POST") == 0)
        return ProcessHttpPostRequest(request, context, r, resumeList);
    if (std::strcmp(m, "SUBSCRIBE") == 0 || std::strcmp(m, "UNSUBSCRIBE") == 0)
        return ProcessHttpSubscriberRequest(request, context, r, resumeList);
    if (std::strcmp(m, "GET") == 0) {
        const char *path = TextOf(request->GetUrl().GetPath());
        bool matched = false;
        int32_t rc = 0;
        // The description has its own comparison ahead of the table because it is generated for
        // each request and depends on the client.
        if (std::strcmp(path, TextOf(descriptionUrl.GetPath())) == 0) {
            matched = true;
            rc = ProcessGetDescription(request, context, r, nullptr);
        }
        // The first entry with an equal path wins; a path registered a second time would never be
        // reached.
        for (int32_t i = 0; !matched && i < requestHandlers.GetSize(); ++i) {
            auto *entry = static_cast<HttpHandlerEntry *>(requestHandlers.GetAt(i));
            if (std::strcmp(TextOf(entry->path), path) != 0)
                continue;
            matched = true;
            const char *type = TextOf(entry->handler->GetContentType());
            // The registered content type decides where the body comes from: these three image
            // types are read from the file the path encodes, everything else from the document
            // held in memory. A handler registered as an image therefore needs a path that decodes
            // to a file.
            if (std::strcmp(type, "image/png") == 0 || std::strcmp(type, "image/jpg") == 0 ||
                std::strcmp(type, "image/jpeg") == 0)
                rc = entry->handler->ServeFile(request, context, r, TextOf(entry->path));
            else
                rc = entry->handler->ServeDocument(request, context, r);
        }
        if (matched && rc != 0) {
            // A document or file we have but cannot produce: an empty 200
            // would read as a valid, empty answer.
            r->SetEntity(nullptr);
            r->GetHeaders().SetHeader("Content-Length", "0", 1);
            r->SetStatus(500, "Internal Server Error", "HTTP/1.0");
        }
        if (matched)
            return 0;
    }
    // Reached by the remaining methods and also by a GET whose path nothing here serves.
    r->SetStatus(405, "Method Not Allowed", "HTTP/1.0");
    return 0;
}

int32_t DeviceInst::ProcessGetDescription(UHttpRequest *request, UHttpRequestContext *,
                                          UHttpResponse *response, Bundle *)
{
    if (!response)
        return UPNP_E_GENERAL;
    UString document;
    // Consoles get a description with an adapted name and model and the additional services; the
    // text is built anew for each request, so later changes to the device show at once.
    int32_t rc = IsXboxClient(request) == 1 ? GetDescription_WMC(document) : GetDescription(document);
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    UString body;
    // The declaration is put in front here because the description text consists of the root
    // element alone.
    if (body.Construct(soap::kXmlDeclaration) != 0 || body.AppendString(document) != 0 ||
        HttpHelper::SetBodyString(*response, body) != 0)
        return UPNP_E_GENERAL;
    HttpHelper::SetContentType(*response, "text/xml");
    // The language is stated only to clients that asked about one.
    if (request && request->GetHeaders().Find("Accept-Language"))
        HttpHelper::SetContentLanguage(*response, "en");
    return 0;
}

int32_t DeviceInst::GetDescription_WMC(UXmlElementNode *parent, UXmlElementNode **deviceElement) const
{
    UXmlElementNode *e = nullptr;
    // Starts from the regular device element, which is then altered in place. It hangs under
    // parent, so the changes affect this one document and not the device's own data.
    if (DeviceData::GetDescription(parent, &e) != 0 || !e) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    if (deviceElement)
        *deviceElement = e;
    // Those clients look for the name and model of the media player's own
    // server; the name keeps its host part after the colon.
    std::string name = TextOf(friendlyName);
    // A friendly name of Den becomes Den:Windows Media Connect, while Den:pc1 already has a colon
    // and stays as it is.
    if (name.find(':') == std::string::npos)
        name += ":Windows Media Connect";
    SetFirstText(e->FindChild("friendlyName", nullptr, 0), name.c_str());
    SetFirstText(e->FindChild("modelName", nullptr, 0), kWmcModelName);
    // The additional services are appended to the existing serviceList; a description without that
    // element makes the call fail, even if there is nothing to append.
    UXmlElementNode *serviceList = e->FindChild("serviceList", nullptr, 0);
    for (int32_t i = 0; serviceList && i < wmcServices.GetSize(); ++i) {
        if (static_cast<const Service *>(wmcServices.GetAt(i))->GetDescription(serviceList, nullptr) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
    }
    return serviceList ? 0 : UPNP_E_GENERAL;
}

int32_t DeviceInst::GetDescription_WMC(UString &text) const
{
    UXmlElementNode *root = UXmlElementNode::NewNs(nullptr, "root");
    if (!root)
        return UPNP_E_GENERAL;
    int32_t rc = root->SetNamespace("", "urn:schemas-upnp-org:device-1-0") == 0 &&
                         root->SetNamespace("dlna", "urn:schemas-dlna-org:device-1-0") == 0
                     ? 0
                     : UPNP_E_GENERAL;
    // rc is carried through the whole function so that root is deleted at a single exit. Once an
    // earlier step has failed, spec stays null and the first branch merely confirms the error;
    // deleting null does nothing.
    UXmlElementNode *spec = rc == 0 ? UXmlElementNode::NewNs(nullptr, "specVersion") : nullptr;
    if (!spec || root->AppendChild(spec) != 0) {
        delete spec;
        rc = UPNP_E_GENERAL;
    } else if (UXmlHelper::AddTextElement(spec, "major", "1", nullptr) != 0 ||
               UXmlHelper::AddTextElement(spec, "minor", "0", nullptr) != 0) {
        rc = UPNP_E_GENERAL;
    }
    if (rc == 0 && GetDescription_WMC(root, nullptr) != 0) {
        UPNP_LOG_DEBUG("failed to get desc for device");
        rc = UPNP_E_GENERAL;
    }
    if (rc == 0 && UXmlHelper::Serialize(root, text) != 0)
        rc = UPNP_E_GENERAL;
    if (rc != 0)
        UPNP_LOG_DEBUG("general error");
    delete root;
    return rc;
}

int32_t DeviceInst::ProcessHttpPostRequest(UHttpRequest *request, UHttpRequestContext *context,
                                           UHttpResponse *response, Bundle *resumeList)
{
    if (!request || !response)
        return UPNP_E_GENERAL;
    Service *service = nullptr;
    UString actionName;
    UXmlElementNode *root = nullptr;
    // Points into the tree held by root, so root may only be deleted after the arguments have been
    // read.
    const UXmlElementNode *actionElement = nullptr;
    const char *soapAction = HeaderText(*request, "SOAPAction");
    // The checks run in a fixed order, each only while bad is false: service by URL, then the
    // SOAPAction header, then the body. The later ones dereference service and use actionName, so
    // they must not move ahead.
    bool bad = FindServiceForRequest(*this, RequestTarget(*request).c_str(), true, &service) != 0 || !service;
    if (!bad && (!soapAction || SoapReader::ParseSoapActionHeader(soapAction, actionName) != 0)) {
        UPNP_LOG_DEBUG("bad request");
        bad = true;
    }
    const char *pin = HeaderText(*request, "Access-Pincode");
    if (!bad && (HttpHelper::GetBodyXml(*request, &root) != 0 ||
                 SoapReader::CheckRequestEnvelope(root, TextOf(actionName), service->GetServiceType(),
                                                  &actionElement) != 0))
        bad = true;

    Action *action = nullptr;
    UMemoryStream out;
    bool fault = false;
    Action *found = bad ? nullptr : service->FindAction(TextOf(actionName));
    // An unknown action is a well-formed request and gets a SOAP fault with error 401 in a 500
    // answer, unlike the plain 400 for a request that cannot be understood.
    if (!bad && !found) {
        Action::FormatSoapFault(401, "Invalid Action", &out);
        fault = true;
    } else if (!bad) {
        // The request works on a copy, so its arguments and error code do not stay behind in the
        // action the service keeps for later calls. The copy is deleted on each way out.
        action = Action::NewCopy(*found, 0);
        if (!action) {
            UPNP_LOG_DEBUG("failed to create action");
            bad = true;
        } else if (SoapReader::FillActionFromRequest(*action, actionElement) != 0) {
            // 402 is set on the action; it is answered without running.
            action->FormatSoapResponse(&out);
            fault = true;
        } else {
            action->VerifyArguments(1);
            action->SetRequest(request);
            if (pin)
                action->SetAccessPincode(pin);
            int32_t rc = OnAction(action, context, resumeList);
            // A deferred action has no answer yet, so the code goes up to the caller and the
            // response gets no body here. The action copy and the request tree are deleted at
            // once; whatever is needed to resume must be kept without pointers to them.
            if (rc == UPNP_E_DEFERRED) {
                UPNP_LOG_ERROR("U_BROWSE_REQUEST_WAIT_VALIDATE");
                delete root;
                delete action;
                return UPNP_E_DEFERRED;
            }
            if (rc != 0) {
                // A handler that fails without naming an error gets 501; one it has set itself is
                // left alone.
                if (action->GetErrorCode() == 0)
                    action->SetError(501, "Action Failed");
                fault = true;
            }
            action->FormatSoapResponse(&out);
        }
    }
    // Nothing was run for a bad request. Either pointer may still be null, which delete accepts.
    if (bad) {
        UPNP_LOG_ERROR("failed");
        response->SetStatus(400, "Bad Request", "HTTP/1.0");
        UPNP_LOG_ERROR("here bad_request");
        delete root;
        delete action;
        return 0;
    }
    // A SOAP fault travels with HTTP status 500, but its body is still sent below so the control
    // point can read the error code.
    if (fault) {
        response->SetStatus(500, "Internal Server Error", "HTTP/1.0");
        UPNP_LOG_ERROR("here error");
    }
    response->GetHeaders().SetHeader("Content-Type", "text/xml; charset=\"utf-8\"", 1);
    // UPnP control answers carry this header with an empty value.
    response->GetHeaders().SetHeader("Ext", "", 1);
    uint64_t remaining = 0;
    out.GetRemaining(&remaining);
    HttpHelper::SetBody(*response, out.GetBuffer().GetData(), static_cast<int32_t>(remaining));
    delete root;
    delete action;
    return 0;
}

int32_t DeviceInst::ProcessHttpSubscriberRequest(UHttpRequest *request, UHttpRequestContext *context,
                                                 UHttpResponse *response, Bundle *)
{
    if (!request || !response)
        return UPNP_E_GENERAL;
    const char *method = TextOf(request->GetMethod());
    const char *nt = HeaderText(*request, "NT");
    const char *callback = HeaderText(*request, "CALLBACK");
    UString sid;
    const char *sidHeader = HeaderText(*request, "SID");
    bool hasSid = sidHeader != nullptr;
    if (hasSid) {
        sid.Construct(sidHeader);
        // The prefix of five characters is removed, so uuid:abc is passed on as abc. A bare uuid:
        // has nothing behind it and is left whole, as is an identifier without the prefix.
        if (sid.StartsWithAt("uuid:", true, 0) == 1 && sid.GetSize() > 5) {
            UString rest;
            rest.Construct(sidHeader + 5);
            sid.Assign(rest);
        }
    }
    Service *service = nullptr;
    bool found =
        FindServiceForRequest(*this, RequestTarget(*request).c_str(), false, &service) == 0 && service;
    // Without a usable TIMEOUT header the subscription is asked for 300 seconds. The function is
    // evaluated only in the two branches that need a duration.
    auto duration = [&]() {
        uint32_t seconds = 0;
        if (UPnPMessageHelper::GetTimeout(*request, seconds) != 0)
            return static_cast<int32_t>(300);
        // "Second-infinite" reads as the largest value, which is -1 here.
        return static_cast<int32_t>(seconds);
    };
    // A SUBSCRIBE without SID is a new subscription and needs both an NT of upnp:event and a
    // CALLBACK; missing either gives 412.
    if (found && std::strcmp(method, "SUBSCRIBE") == 0 && !hasSid) {
        UString type;
        if (!nt || type.Construct(nt) != 0 || type.StartsWithAt("upnp:event", false, 0) != 1 || !callback) {
            response->SetStatus(412, "Precondition failed", "HTTP/1.0");
            UPNP_LOG_ERROR("412 Precondition failed");
            return UPNP_E_GENERAL;
        }
        const char *local = context ? TextOf(context->GetLocalAddr().GetIp()) : "";
        // Only a subscription that was accepted has an initial NOTIFY to hold back. The service
        // has filled the response in either case, so 0 is returned for a refusal too.
        if (service->ProcessNewSubscription(&taskManager, callback, duration(), response, local) == 0)
            HoldInitialEvent(taskManager, *service);
        return 0;
    }
    // A SUBSCRIBE that gets here has a SID, so it is a renewal and may carry neither NT nor
    // CALLBACK. With either of them the request contradicts itself and falls through to 400.
    if (found && std::strcmp(method, "SUBSCRIBE") == 0 && !nt && !callback) {
        service->RenewSubscription(TextOf(sid), duration(), response);
        return 0;
    }
    // A missing SID is passed on as null so the service can answer for it; a SID combined with NT
    // or CALLBACK is refused below with 400.
    if (found && std::strcmp(method, "UNSUBSCRIBE") == 0 && !(sid.GetSize() > 0 && (nt || callback))) {
        service->ProcessCancelSubscription(hasSid ? TextOf(sid) : nullptr, response);
        return 0;
    }
    response->SetStatus(400, "Bad Request", "HTTP/1.0");
    return UPNP_E_GENERAL;
}

// ------------------------------------------------------------------ streams

int32_t CopyStreamRange(UInputStream *input, UOutputStream *output, uint64_t offset, uint64_t length)
{
    // Seeks even for offset 0, so the copy does not depend on where the stream stood before. A
    // length of 0 means to the end of the input.
    if (!input || !output || input->Seek64(offset) != 0)
        return UPNP_E_GENERAL;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[4096]);
    if (!buffer)
        return UPNP_E_NO_MEMORY;
    uint64_t copied = 0;
    for (;;) {
        int32_t chunk = 4096;
        // The last piece is cut to what is left: a length of 5000 is read as 4096 and then 904.
        // The subtraction cannot wrap, because the loop ends as soon as copied reaches length.
        if (length > 0 && length - copied < 4096)
            chunk = static_cast<int32_t>(length - copied);
        int32_t got = 0;
        // A read that brings nothing ends the copy as well: a stream that
        // kept answering so would otherwise hold the caller forever.
        if (input->Read(buffer.get(), chunk, &got) != 0 || got <= 0)
            break;
        if (output->WriteBytes(buffer.get(), got) != 0)
            break;
        // Counts the bytes actually read, which may be fewer than asked for; the next round then
        // requests the rest.
        copied += static_cast<uint64_t>(got);
        if (length > 0 && copied >= length)
            break;
    }
    // Also reached when the input ends before length bytes were copied, so 0 does not promise a
    // full range.
    return 0;
}
