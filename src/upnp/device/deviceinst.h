// DeviceInst: a UPnP device that this system hosts. It announces itself and
// answers searches through its SSDP tasks, and runs an HTTP server of its own
// on which it serves its description, the SCPD documents of its services and
// registered files (icons), and takes SOAP control and GENA subscription
// requests. A deriving class supplies the services, the actions and the
// icons; everything else a hosted device does is here.
//
// Everything but Start and Stop runs on the timer thread under the global
// stack lock; the owner calls Start, Stop and the destructor holding that
// lock too. A deriving class calls Stop in its own destructor, so that no
// task calls into it once it is gone.
//
// A started device speaks on every network of the PC: it joins the SSDP
// group through each working address (netif/) and announces once per
// network of each card (upnp/device/notifysetaddresses.h), follows the
// addresses that come and go, and names in every LOCATION the address of the
// network the message goes to or the search came from.
#ifndef UPNP_DEVICE_DEVICEINST_H
#define UPNP_DEVICE_DEVICEINST_H

#include <atomic>
#include <cstdint>

#include "baseutility/bundle.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"
#include "upnp/description/device.h"
#include "upnp/httpserver/httpeventlistenertask.h"
#include "upnp/ssdp/mssdppacketlistener.h"
#include "upnp/fileserver/stringcodec.h"
#include "netif/mnetiflistener.h"

class Action;
class Service;
class SsdpDeviceAnnounceTask;
class SsdpListenTask;
class SsdpSender;
class UHttpRequest;
class UHttpRequestContext;
class UHttpResponse;
class UInputStream;
class UOutputStream;
class UXmlElementNode;

// An icon file registered by the deriving device before it starts.
class Icon : public virtual CUPnpBase
{
public:
    static Icon *New(int32_t width, int32_t height, int32_t depth, const char *path);
    Icon() = default;
    int32_t Construct(int32_t width, int32_t height, int32_t depth, const char *path);

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetDepth() const { return depth; }
    const UString &GetPath() const { return path; }

private:
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    UString path;
};

class DeviceInst : public DeviceData,
                   public MSsdpPacketListener,
                   public MHttpEventListener,
                   public MNetIfListener
{
public:
    static constexpr int64_t kLeaseMs = 1800000;
    // Each M-SEARCH answered waits out its delay as a task; a flood of
    // searches from the subnet must not make one task each. Past this many
    // waiting answers, searches are dropped.
    static constexpr int32_t kMaxPendingSearchAnswers = 64;

    // Serves one GET path: a document held in memory, or a local file whose
    // path the URL path carries in the file server's path code.
    class HttpRequestHandler
    {
    public:
        static HttpRequestHandler *New(const char *document, const char *contentType);
        HttpRequestHandler() = default;
        virtual ~HttpRequestHandler() = default;
        HttpRequestHandler(const HttpRequestHandler &) = delete;
        HttpRequestHandler &operator=(const HttpRequestHandler &) = delete;
        int32_t Construct(const char *document, const char *contentType);

        virtual int32_t ServeDocument(UHttpRequest *request, UHttpRequestContext *context,
                                      UHttpResponse *response);
        // The whole file as the body, streamed from the file, whatever its
        // size; an empty file gives an empty body.
        virtual int32_t ServeFile(UHttpRequest *request, UHttpRequestContext *context,
                                  UHttpResponse *response, const char *path);

        const UString &GetContentType() const { return contentType; }

    private:
        UString contentType;
        UMemoryStream document;
        SampleCodec fileMapper;
    };

    // One registered GET path; deleting the entry deletes its handler.
    struct HttpHandlerEntry {
        HttpHandlerEntry() = default;
        ~HttpHandlerEntry() { delete handler; }
        HttpHandlerEntry(const HttpHandlerEntry &) = delete;
        HttpHandlerEntry &operator=(const HttpHandlerEntry &) = delete;
        HttpRequestHandler *handler = nullptr;
        UString path;
    };

    // reserved: kept, without meaning in this system.
    DeviceInst(const char *descriptionPath, const char *udn, const char *deviceType, const char *friendlyName,
               uint16_t httpPort, int32_t reserved);
    ~DeviceInst() override;
    DeviceInst(const DeviceInst &) = delete;
    DeviceInst &operator=(const DeviceInst &) = delete;

    int32_t AddIcon(const char *path, int32_t width, int32_t height, int32_t depth);

    // --- SSDP ---
    // localAddress: the address the set goes out through, which LOCATION
    // names; null for the description URL as it is.
    virtual int32_t SendNotify(UHttpRequest *request, int32_t byebye, const char *localAddress = nullptr);
    virtual int32_t SendDeviceNotify(DeviceData *device, UHttpRequest *request, int32_t byebye,
                                     const char *localAddress = nullptr);
    virtual int32_t ProcessSsdpSearchRequest(UHttpRequest *request, UHttpRequestContext *peer);
    virtual int32_t AnswerSearch(const char *address, int32_t port, UHttpResponse *response, const char *st);
    virtual int32_t AnswerDeviceSearch(DeviceData *device, const char *address, int32_t port,
                                       UHttpResponse *response, const char *st);

    // --- life ---
    virtual int32_t Start(const char *localAddress, uint16_t httpPort, int32_t reserved, uint16_t ssdpPort);
    virtual int32_t Stop();

    // --- supplied by the deriving device ---
    virtual int32_t SetupServices(DeviceData *device) = 0;
    // 0 with the output arguments set; a failure (with Action::SetError or
    // without); or -10903 to answer later through the resume list.
    virtual int32_t OnAction(Action *action, UHttpRequestContext *peer, Bundle *resumeList) = 0;
    virtual int32_t SetupIcons() = 0;

    virtual int32_t SetupDevice();
    virtual int32_t SetupServiceSCPDHandler(Service *service);

    // --- HTTP ---
    virtual int32_t ProcessGetDescription(UHttpRequest *request, UHttpRequestContext *context,
                                          UHttpResponse *response, Bundle *resumeList);
    virtual int32_t ProcessHttpPostRequest(UHttpRequest *request, UHttpRequestContext *context,
                                           UHttpResponse *response, Bundle *resumeList);
    virtual int32_t ProcessHttpSubscriberRequest(UHttpRequest *request, UHttpRequestContext *context,
                                                 UHttpResponse *response, Bundle *resumeList);
    virtual int32_t GetDescription_WMC(UXmlElementNode *parent, UXmlElementNode **deviceElement) const;
    virtual int32_t GetDescription_WMC(UString &text) const;

    int32_t ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer) override;
    // A working address that comes while the device runs: the group is
    // joined there, and an alive set goes out through it when it is the
    // first of its network on its card (notifysetaddresses.h); one that
    // goes: the group is left
    // there, and its network gets a byebye set through it (sent only while
    // the address is still on the card) or, when another address of the
    // network remains, an alive set through that one.
    int32_t OnIfIpAdded(const char *address) override;
    int32_t OnIfIpRemoved(const char *address) override;
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                               Bundle *resumeList) override;

    static int32_t IsXboxClient(const UHttpRequest *request);

    // Whether the request's Host header names the address the device was
    // started on or the one the request arrived on (with or without a port).
    // A request without Host passes (HTTP/1.0). Anything else may come from
    // a page in a browser whose host name was rebound to us, and is refused.
    bool IsOwnHost(const UHttpRequest &request, const UHttpRequestContext *context) const;

    uint16_t GetHttpPort() const { return httpPort; }
    const UString &GetLocalAddress() const { return localAddress; }
    SsdpSender *GetAnnounceSender() const { return announceSender; }
    const UPtrArray &GetRequestHandlers() const { return requestHandlers; }
    const UPtrArray &GetIconFiles() const { return iconFiles; }
    const UPtrArray &GetWmcServices() const { return wmcServices; }
    UTaskManager &GetTaskManager() { return taskManager; }
    // Kept by the answer tasks themselves, from their start to their end.
    void CountSearchAnswer(int32_t delta) { pendingSearchAnswers += delta; }
    int32_t GetPendingSearchAnswers() const { return pendingSearchAnswers.load(); }

protected:
    // Registers a GET path; the entry takes the handler (also on failure).
    int32_t AddRequestHandler(HttpRequestHandler *handler, const char *path);
    // Publishes an icon file: an iconList entry whose URL is the file's path
    // in the path code, and a GET handler of the content type for it.
    int32_t PublishIcon(const Icon &icon, const char *mimeType);
    // Lets a test stand in for the announce task.
    void SetAnnounceSender(SsdpSender *sender) { announceSender = sender; }
    UPtrArray wmcServices;

private:
    int32_t SendSearchAnswer(const char *address, int32_t port, UHttpResponse *response, const char *usn,
                             const char *st);

    UPtrArray requestHandlers;
    // Before the task manager: the tasks it deletes last count down here.
    std::atomic<int32_t> pendingSearchAnswers{0};
    UTaskManager taskManager;
    uint16_t httpPort;
    SsdpSender *announceSender = nullptr;
    // Owned by the task manager; used only while it still holds them.
    SsdpDeviceAnnounceTask *announceTask = nullptr;
    SsdpListenTask *listenTask = nullptr;
    UPtrArray iconFiles;
    UString localAddress;
    int32_t reservedWord;
};

// Copies `length` bytes (0: everything left) of the input from `offset` to
// the output in reads of at most 4096 bytes. 0 also when a read or write
// ends the copy early; -10200 when the offset cannot be reached, -10208
// without memory.
int32_t CopyStreamRange(UInputStream *input, UOutputStream *output, uint64_t offset, uint64_t length);

#endif
