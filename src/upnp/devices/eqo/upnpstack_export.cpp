/*
 * Implements the table of C-style slots through which a host drives a UPnP stack.
 * YRGUPNP_CreateUpnpComponent allocates and zeroes one component block and fills its table; the
 * init slot must come next, because it stores the callbacks, ports and own address that the enable
 * slots read. Those slots create controllers, servers and the uploader and keep them in untyped
 * pointers of the block, where the request slots look them up before forwarding a call and mapping
 * its answer to a status. Both controllers share one reference-counted control point, and the
 * global stack lock serialises shared state with the timer thread.
 */
#include "upnp/devices/eqo/upnpstack_export.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "netif/ifmonitor.h"
#include "netif/workingipaddrmanager.h"
#include "platform_dependence/posix/mos.h"
#include "runtime/componentcontext.h"
#include "runtime/mmemory.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/devices/eqo/eqorendercontroller.h"
#include "upnp/devices/eqo/eqoserver.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/devices/eqo/presentitemconversion.h"
#include "upnp/didl.h"
#include "upnp/fileprotocolinfo.h"
#include "upnp/httpmediaserver.h"
#include "upnp/mediaitem.h"
#include "upnp/serverdelegate.h"
#include "upload/uploaderbase.h"
#include "upnp/devices/eqo/eqouploadcontroller.h"

namespace
{

// The standard SSDP port, used both by the control point and by the local media server.
constexpr uint16_t kSsdpPort = 1900;
constexpr uint16_t kDefaultBasePort = 8564;
// Log levels from this one upwards leave the component without a logger.
constexpr int32_t kSilentLogLevel = 6;
constexpr int32_t kDebuggerPrinter = 5;

#define SLOT_TRACER() UPNP_FUNC_TRACER()

// Reads the component without a null check, so callers must have checked c; several of the similar
// helpers below accept null.
CtrlPoint *CtrlPointOf(UpnpComponent *c)
{
    return static_cast<CtrlPoint *>(c->pCtrlPoint);
}
// Null for a null component as well as for a renderer side that is switched off, so a slot can
// cover both cases with one test.
EqoRenderController *RendererOf(UpnpComponent *c)
{
    return c ? static_cast<EqoRenderController *>(c->pRenderController) : nullptr;
}
EqoServerController *ServerControllerOf(UpnpComponent *c)
{
    return c ? static_cast<EqoServerController *>(c->pServerController) : nullptr;
}

// The subscribe slots of the renderer and the media-server side answer alike.
template <class Controller>
int32_t SubscribeThrough(Controller *controller, const char *udn, YRGUPNP_UpdateId *updateId)
{
    // Without a place for the id nothing is attempted, since the host could not receive the
    // result.
    if (!updateId)
        return UPNP_STATUS_SUBSCRIBE_FAILED;
    *updateId = 0;
    // The id is already 0 at this point, so a subscription refused here leaves the host a defined
    // value rather than a stale one.
    if (!controller || !udn)
        return UPNP_STATUS_SUBSCRIBE_FAILED;
    // The controller writes the id itself. Its answer -2 is kept apart as "already subscribed";
    // other non-zero answers become the general subscription failure.
    int32_t answer = controller->Subscribe(udn, updateId);
    if (answer == 0)
        return UPNP_STATUS_OK;
    return answer == -2 ? UPNP_STATUS_ALREADY_SUBSCRIBED : UPNP_STATUS_SUBSCRIBE_FAILED;
}

HttpMediaServer *FileServerOf(UpnpComponent *c)
{
    return c ? static_cast<HttpMediaServer *>(c->pFileServer) : nullptr;
}
// Like CtrlPointOf, needs a component that is not null.
YRGUPNPIfMonitor *MonitorOf(UpnpComponent *c)
{
    return static_cast<YRGUPNPIfMonitor *>(c->pIfMonitor);
}

// Tells loopback and the wildcard address apart from the rest: other devices on the network could
// not reach this host under either. The match is on the exact text.
bool Ignored(const char *text)
{
    return std::strcmp(text, "127.0.0.1") == 0 || std::strcmp(text, "0.0.0.0") == 0;
}

// Copies a text into a zero-filled block of at least room bytes. An 8-character address needs 9
// bytes, so with room 16 the block has 16, and with the default 0 it has 9. The text must not be
// null; null comes back when memory runs out. The caller owns the copy and gives it back with
// HeapFree.
char *HeapCopy(const char *text, size_t room = 0)
{
    size_t n = std::strlen(text);
    size_t size = n + 1 > room ? n + 1 : room;
    auto *copy = static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, size));
    if (copy) {
        // Only n characters are copied afterwards, so this fill also supplies the terminating
        // zero.
        std::memset(copy, 0, size);
        std::memcpy(copy, text, n);
    }
    return copy;
}

// Fits only blocks taken from the default memory context, such as those of HeapCopy; null is
// accepted and ignored.
void HeapFree(void *p)
{
    if (p)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, p);
}

// The renderer and the server list reach the host as the same chain: a
// device record followed by the chain word, each from the process heap.
// Built under the stack lock and the delegate's, so no device goes away
// meanwhile; a record that cannot be made ends the chain there.
YRGUPNP_MediaRenderDesc *ChainOf(UseKernelObject *delegate, const UPtrArray &list,
                                 int32_t (*copy)(DeviceData *, YRGUPNP_MediaRenderDesc *))
{
    // tail points at the link to fill next: first head, then the pNext of the newest record.
    // Appending therefore needs no special case for the first record and keeps the order of the
    // list.
    YRGUPNP_MediaServerNode *head = nullptr;
    YRGUPNP_MediaServerNode **tail = &head;
    // The global lock is taken before the delegate's. Code that needs both should keep this order,
    // or two threads could wait for each other.
    DlanAutoMutex global(&g_pStackLock);
    DlanAutoMutex guard(&delegate);
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        auto *record = static_cast<YRGUPNP_MediaServerNode *>(
            MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(YRGUPNP_MediaServerNode)));
        if (!record)
            break;
        // The zero fill makes pNext null, which is what ends the chain if no further record
        // follows.
        std::memset(record, 0, sizeof *record);
        // The record is linked only after its copy has succeeded, so the host cannot meet a
        // half-filled one. With three devices and a failure on the third, the chain holds the
        // first two.
        if (copy(static_cast<DeviceData *>(list.GetAt(i)), &record->desc) != 0) {
            HeapFree(record);
            break;
        }
        *tail = record;
        tail = &record->pNext;
    }
    // Null stands for an empty list and also for a first record that could not be made.
    return head ? &head->desc : nullptr;
}

// desc is the node's first member, so the record the host holds is the node
// itself.
void FreeChain(YRGUPNP_MediaRenderDesc *first, void (*release)(YRGUPNP_MediaRenderDesc *))
{
    auto *node = reinterpret_cast<YRGUPNP_MediaServerNode *>(first);
    while (node) {
        // The link has to be read before the node is freed, as it lies inside the freed memory.
        YRGUPNP_MediaServerNode *following = node->pNext;
        // The description's own contents are released while the node still exists; the node's
        // block goes back afterwards.
        release(&node->desc);
        HeapFree(node);
        node = following;
    }
}

// The memory pool that the context names, or the C heap.
MemoryContext PoolOf(ComponentContext *context)
{
    // The default stays in place when there is no context or the property cannot be read; the
    // separate variable keeps a failed read from touching the result. Creation and destruction of
    // the component both ask here with the same context, so the block returns to the pool it came
    // from.
    MemoryContext pool = M_DEFAULT_MEMORY_CONTEXT;
    MemoryContext read = M_DEFAULT_MEMORY_CONTEXT;
    if (context && ORX_GetPropertyCopy(context, ORX_PROP_MEMORY_CONTEXT, &read, sizeof read) == 0)
        pool = read;
    return pool;
}

// A text and its zero into the host's buffer; false when it does not fit
// (a cut URL or path would name something else).
bool CopyOut(const UString &text, char *buffer, uint64_t size)
{
    // GetSize leaves out the terminating zero, so a text of 30 characters needs 31 bytes: a size
    // of 31 is accepted, 30 is refused. On refusal the buffer is left untouched.
    uint64_t need = static_cast<uint64_t>(text.GetSize()) + 1;
    if (need > size)
        return false;
    std::memcpy(buffer, TextOf(text), need);
    return true;
}

// A new heap copy of a text for the host, with its length.
int32_t HandOver(const UString &text, char **out, uint64_t *length)
{
    // The host becomes the owner of this block. Both outputs are written only after the allocation
    // has succeeded, and the length does not count the terminating zero.
    char *copy =
        static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, static_cast<size_t>(text.GetSize()) + 1));
    if (!copy)
        return UPNP_STATUS_NOT_CREATED;
    std::memcpy(copy, TextOf(text), static_cast<size_t>(text.GetSize()) + 1);
    *out = copy;
    *length = static_cast<uint64_t>(text.GetSize());
    return UPNP_STATUS_OK;
}

// --- stack ---------------------------------------------------------------

int32_t StartMonitor(UpnpComponent *c)
{
    // A monitor from an earlier start is used again: switching monitoring off only cancels the
    // polling, and the object stays until the stack is destroyed.
    if (!c->pIfMonitor)
        c->pIfMonitor = new (std::nothrow) YRGUPNPIfMonitor();
    if (!c->pIfMonitor)
        return 1;
    return MonitorOf(c)->StartPoll() == 0 ? 0 : 1;
}

// Takes over the host's parameters and must run before any enable slot, because those hand the
// address of the callback members stored here to the objects they create. It switches on no
// controller or server itself; only the address monitor and the logger may start here.
int32_t DOZUZA_InitStack(UpnpComponent *c, const StackInitParams *params)
{
    SLOT_TRACER();
    if (!c || !params)
        return UPNP_STATUS_BAD_ARGUMENT;
    c->nNextListenerId = 0;
    c->renderCallbacks = params->renderCallbacks;
    c->serverCallbacks = params->serverCallbacks;
    c->dmsCallbacks = params->dmsCallbacks;
    c->uploadCallbacks = params->uploadCallbacks;
    c->fileServerCallbacks = params->fileServerCallbacks;
    // A second initialisation of the same block would leak what the first
    // made; it releases it instead.
    delete static_cast<AutoInitMyLoger *>(c->pLogger);
    c->pLogger = nullptr;
    HeapFree(c->szOwnIp);
    c->szOwnIp = nullptr;
    uint16_t base = static_cast<uint16_t>(params->nBasePort);
    if (base == 0)
        base = kDefaultBasePort;
    // The two ports follow the base port: with the default 8564 they are 8565 and 8566. nDmsPort
    // is the one that DOZUZA_EnableDMS starts the local media server on.
    c->nDmsPort = static_cast<uint16_t>(base + 1);
    c->nSparePort = static_cast<uint16_t>(base + 2);

    // An address given by the host is taken as it stands; only without one are the local
    // interfaces searched.
    if (params->szIpAddr) {
        c->szOwnIp = HeapCopy(params->szIpAddr);
    } else {
        MLocalIpAddr *list = nullptr;
        int32_t count = 0;
        if (MGetLocalIpAddrs(&list, &count) != 0)
            return UPNP_STATUS_FAILED;
        // One byte longer than the field, so the text is terminated even if the address fills the
        // field completely. sizeof does not evaluate its operand, so list[0] is not read here.
        char text[sizeof list[0].text + 1];
        for (int32_t i = 0; i < count; ++i) {
            std::memcpy(text, list[i].text, sizeof list[i].text);
            text[sizeof list[i].text] = 0;
            if (Ignored(text))
                continue;
            // The first usable address wins. Sixteen bytes hold the longest dotted IPv4 text, 15
            // characters and its zero.
            c->szOwnIp = HeapCopy(text, 16);
            break;
        }
        // If the loop found no usable address, szOwnIp stays null and initialisation goes on.
        // DOZUZA_EnableDMS then fails, and DOZUZA_EnableFileServer needs an address from the host.
        MFreeLocalIpAddrs(list);
    }
    // Without a new tag an earlier one stays in place, unlike the own address, which is discarded
    // on each initialisation.
    if (params->szServerTag) {
        HeapFree(c->szServerTag);
        c->szServerTag = HeapCopy(params->szServerTag);
    }
    // Reduced to 0 or 1. While it is set, the slots that add or remove working addresses refuse
    // the host's changes.
    c->bAutoMonitorNetIf = params->bAutoMonitorNetIf ? 1 : 0;
    if (c->bAutoMonitorNetIf) {
        // The list of working addresses has no lock of its own, so it is filled under the global
        // one, and before polling starts.
        DlanAutoMutex global(&g_pStackLock);
        AddPresentWorkingAddresses();
        StartMonitor(c);
    }
    if (params->nLogLevel < kSilentLogLevel)
        c->pLogger =
            new (std::nothrow) AutoInitMyLoger(kDebuggerPrinter, static_cast<int32_t>(params->nLogLevel));
    UPNP_LOG_INFO("test LOG_LOG_INFO");
    UPNP_LOG_WARNING("test LOG_LOG_WARNING");
    UPNP_LOG_DEBUG("test LOG_LOG_DEBUG");
    UPNP_LOG_ERROR("test LOG_LOG_ERROR");
    UPNP_LOG_FATAL("test LOG_LOG_FATAL");
    UPNP_LOG_SSDP("test LOG_LOG_SSDP_EX");
    return UPNP_STATUS_OK;
}

// Shuts the controller down before deleting it. Clearing the pointer makes a second call harmless
// and makes the renderer slots see the side as switched off.
void DropRenderController(UpnpComponent *c)
{
    if (auto *r = RendererOf(c)) {
        r->Shutdown();
        delete r;
        c->pRenderController = nullptr;
    }
}

void DropServerController(UpnpComponent *c)
{
    if (auto *s = ServerControllerOf(c)) {
        // Its tasks still running report their one failure through the
        // host's table here, before the controller goes.
        s->Shutdown();
        delete s;
        c->pServerController = nullptr;
    }
}

// Stops and releases the control point once no controller holds it.
void ReleaseIdleCtrlPoint(UpnpComponent *c)
{
    CtrlPoint *cp = CtrlPointOf(c);
    // The component's own reference counts as one, so a count of 1 means that nobody else uses the
    // control point. Clearing the pointer lets AcquireCtrlPoint make and start a new one when a
    // side is switched on again.
    if (cp && cp->GetRefCount() == 1) {
        cp->Stop();
        cp->Release();
        c->pCtrlPoint = nullptr;
    }
}

void DropMediaServer(UpnpComponent *c);

// The local media server builds its resources' URLs with the file server and
// keeps share rules in it, so it goes first.
void DropFileServer(UpnpComponent *c)
{
    DropMediaServer(c);
    if (auto *f = FileServerOf(c)) {
        // Serving ends before the object is deleted, and the pointer is cleared so that the URL
        // slots answer with a failure from then on.
        f->Stop();
        delete f;
        c->pFileServer = nullptr;
    }
}

void DropUploadController(UpnpComponent *c);

// Takes everything down in order of dependence: the monitor first, then the uploader before the
// server controller it was given, both controllers before the control point they share, and the
// file server together with the media server built on it. The component's memory is freed at the
// end, so the host must not use c or its function table afterwards.
int32_t DOZUZA_DestroyStack(UpnpComponent *c)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_BAD_ARGUMENT;
    {
        // Held over the whole teardown. Several of the drop functions called below take the same
        // lock again on this thread, so it has to be a recursive one.
        DlanAutoMutex global(&g_pStackLock);
        HeapFree(c->szServerTag);
        c->szServerTag = nullptr;
        if (auto *m = MonitorOf(c)) {
            m->CancelPoll();
            delete m;
            c->pIfMonitor = nullptr;
        }
        HeapFree(c->szOwnIp);
        c->szOwnIp = nullptr;
        DropUploadController(c);
        DropRenderController(c);
        DropServerController(c);
        // Stopped whatever its reference count, unlike in ReleaseIdleCtrlPoint, because both
        // controllers have already been dropped.
        if (CtrlPoint *cp = CtrlPointOf(c)) {
            cp->Stop();
            cp->Release();
            c->pCtrlPoint = nullptr;
        }
        DropFileServer(c);
        // The manager is reached through a single instance and not through the component, so this
        // empties the list for other users in the process too.
        WorkingIpAddrManager::Instance().ClearListeners();
        WorkingIpAddrManager::Instance().Clear();
        // Goes last in the locked part, so the logger is still there while the other objects shut
        // down.
        delete static_cast<AutoInitMyLoger *>(c->pLogger);
        c->pLogger = nullptr;
    }
    // Runs after the lock is released. The context pointer is read out of the block before the
    // block is freed, and the context itself must still be valid, since the pool is looked up in
    // it again.
    MMemFree(PoolOf(c->pContext), c);
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_StackGetTypeID(UpnpComponent *, uint32_t *type)
{
    SLOT_TRACER();
    if (!type)
        return UPNP_STATUS_BAD_ARGUMENT;
    *type = UPNP_COMPONENT_TYPE_ID;
    return UPNP_STATUS_OK;
}

// Each output is optional, so the host may ask for just one of the numbers. The component is not
// used.
int32_t DOZUZA_StackGetVersionInfo(UpnpComponent *, uint32_t *major, uint32_t *minor, uint32_t *build)
{
    SLOT_TRACER();
    if (major)
        *major = UPNPSTACK_VERSION_MAJOR;
    if (minor)
        *minor = UPNPSTACK_VERSION_MINOR;
    if (build)
        *build = UPNPSTACK_VERSION_BUILD;
    return UPNP_STATUS_OK;
}

// --- media-server control point ------------------------------------------

int32_t DOZUZA_MscpGetMediaServers(UpnpComponent *c, YRGUPNP_MediaServerDesc **first)
{
    // The chain belongs to the host, which returns it through DOZUZA_MscpFreeMediaServers. That
    // slot refuses without a server controller, so the chain should be returned before the side is
    // switched off.
    SLOT_TRACER();
    EqoServerController *s = ServerControllerOf(c);
    if (!s)
        return UPNP_STATUS_NOT_CREATED;
    if (!first)
        return UPNP_STATUS_BAD_ARGUMENT;
    *first = ChainOf(s, *s->GetServerList(), EqoServerController::copyDeviceToServerDesc);
    return UPNP_STATUS_OK;
}

// The controller is required although the release function is static and does not use it. A null
// chain is accepted and frees nothing.
int32_t DOZUZA_MscpFreeMediaServers(UpnpComponent *c, YRGUPNP_MediaServerDesc *first)
{
    SLOT_TRACER();
    if (!ServerControllerOf(c))
        return UPNP_STATUS_FAILED;
    FreeChain(first, EqoServerController::freeServerDesc);
    return UPNP_STATUS_OK;
}

// Media-server requests: without the controller 1; otherwise 0 when the
// operation answered 0, else 1.
#define SERVER_OR_FAIL(c)                                                                                    \
    EqoServerController *s = ServerControllerOf(c);                                                          \
    if (!s)                                                                                                  \
    return UPNP_STATUS_FAILED

int32_t Verdict(int32_t answer)
{
    return answer == 0 ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

// On success requestId names the request, and it is the value to pass to
// DOZUZA_MscpCancelBrowseorSearch.
int32_t DOZUZA_MscpBrowseDirectory(UpnpComponent *c, const char *udn, const char *objectId,
                                   const char *filter, uint32_t startingIndex, uint32_t requestedCount,
                                   const char *sortCriteria, const char *accessPincode, int32_t metadata,
                                   void *userData, uint32_t *requestId)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    // The slot takes the filter before the index; the delegate after the count.
    return Verdict(s->SyncBrowseDirectory(udn, objectId, startingIndex, requestedCount, filter, sortCriteria,
                                          accessPincode, userData, requestId, metadata, nullptr));
}

int32_t DOZUZA_MscpSearch(UpnpComponent *c, const char *udn, const char *containerId,
                          const char *searchCriteria, const char *filter, uint32_t startingIndex,
                          uint32_t requestedCount, const char *sortCriteria, const char *accessPincode,
                          void *userData, uint32_t *requestId)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    // The order changes here too: criteria and filter move behind the index and the count. The
    // metadata choice that a browse takes from the host is fixed at 0 for a search.
    return Verdict(s->SyncSearch(udn, containerId, startingIndex, requestedCount, searchCriteria, filter,
                                 sortCriteria, accessPincode, userData, requestId, 0, nullptr));
}

int32_t DOZUZA_MscpCancelBrowseorSearch(UpnpComponent *c, uint32_t requestId)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->CancelBrowseOrSearch(requestId));
}

int32_t DOZUZA_MscpCreateObject(UpnpComponent *c, const char *udn, const char *containerId, const char *title,
                                const char *localPath, int32_t cookie, uint32_t *handle)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->CreateObject(udn, containerId, title, localPath, cookie, handle));
}

int32_t DOZUZA_MscpDestroyObject(UpnpComponent *c, const char *udn, const char *objectId, int32_t cookie,
                                 uint32_t *handle)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->DestroyObject(udn, objectId, cookie, handle));
}

int32_t DOZUZA_MscpGetSortCapabilities(UpnpComponent *c, const char *udn, int32_t cookie, uint32_t *handle)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->GetSortCapabilities(udn, cookie, handle));
}

int32_t DOZUZA_MscpGetSearchCapabilities(UpnpComponent *c, const char *udn, int32_t cookie, uint32_t *handle)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->GetSearchCapabilities(udn, cookie, handle));
}

int32_t DOZUZA_MscpXGetDLNAUploadProfiles(UpnpComponent *c, const char *udn, int32_t cookie, uint32_t *handle)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->XGetDLNAUploadProfiles(udn, cookie, handle, nullptr));
}

int32_t DOZUZA_MscpGetProtocolInfo(UpnpComponent *c, const char *udn, int32_t cookie, uint32_t *handle)
{
    SLOT_TRACER();
    SERVER_OR_FAIL(c);
    return Verdict(s->GetProtocolInfo(udn, cookie, handle, nullptr));
}

int32_t DOZUZA_MscpSubscribe(UpnpComponent *c, const char *udn, YRGUPNP_UpdateId *updateId)
{
    SLOT_TRACER();
    return SubscribeThrough(ServerControllerOf(c), udn, updateId);
}

int32_t DOZUZA_MscpUnsubscribe(UpnpComponent *c, const char *udn)
{
    SLOT_TRACER();
    EqoServerController *s = ServerControllerOf(c);
    // A missing controller or udn gives the subscription failure rather than the general one,
    // which is why this slot does not use SERVER_OR_FAIL.
    if (!s || !udn)
        return UPNP_STATUS_SUBSCRIBE_FAILED;
    return s->Unsubscribe(udn) == 0 ? UPNP_STATUS_OK : UPNP_STATUS_SUBSCRIBE_FAILED;
}

// --- local media server -----------------------------------------------------

EqoServer *MediaServerOf(UpnpComponent *c)
{
    return c ? static_cast<EqoServer *>(c->pMediaServer) : nullptr;
}

// Stops and deletes the local media server: its waiting browses end, and
// the share rules it added go before the file server that holds them.
void DropMediaServer(UpnpComponent *c)
{
    if (EqoServer *m = MediaServerOf(c)) {
        // The lock may already be held by this thread, for example when DOZUZA_DestroyStack
        // arrives here through DropFileServer.
        DlanAutoMutex global(&g_pStackLock);
        m->Stop();
        delete m;
        c->pMediaServer = nullptr;
    }
}

// Switches the local media server on or off. Switching on needs the file server and an own
// address, so initialisation and DOZUZA_EnableFileServer come first. If a server already runs, the
// slot answers OK and the new settings are not looked at; to change them, switch it off and on
// again.
int32_t DOZUZA_EnableDMS(UpnpComponent *c, int32_t enable, const DmsSettings *settings)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_FAILED;
    int32_t result = UPNP_STATUS_OK;
    if (enable) {
        if (c->pMediaServer)
            return UPNP_STATUS_OK;
        // The media server puts its share rules into the file server, so it cannot be started
        // without one.
        if (!c->pFileServer)
            return UPNP_STATUS_WRONG_STATE;
        if (!c->szOwnIp)
            return UPNP_STATUS_FAILED;
        EqoServer *server = EqoServer::Create(&c->dmsCallbacks, settings, 0, 1);
        if (!server)
            return UPNP_STATUS_NOT_CREATED;
        // Stored before the start, so that DropMediaServer at the end finds the object and removes
        // it if the start fails.
        c->pMediaServer = server;
        {
            // The device's tasks run on the timer thread from Start on.
            DlanAutoMutex global(&g_pStackLock);
            // The order matters: the rules need the file server to be set, and both must be in
            // place before Start lets requests arrive.
            server->SetFileServer(FileServerOf(c));
            server->AddShareRules();
            if (server->Start(c->szOwnIp, c->nDmsPort, 1, kSsdpPort) == 0)
                return UPNP_STATUS_OK;
        }
        UPNP_LOG_ERROR("failed to start the local media server");
        result = UPNP_STATUS_FAILED;
    }
    // Reached by switching off and by a failed start. With no server held it does nothing, so
    // switching off twice is fine.
    DropMediaServer(c);
    return result;
}

int32_t DOZUZA_ValidateBrowseReq(UpnpComponent *c, uint32_t handle, int32_t verdict)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_BAD_ARGUMENT;
    EqoServer *server = MediaServerOf(c);
    if (!server)
        return UPNP_STATUS_WRONG_STATE;
    // The saved request is answered on this thread; under the stack lock it
    // runs as every other request of the server does, after the timer
    // thread's tasks and never beside them.
    DlanAutoMutex global(&g_pStackLock);
    // The outcome for the handle is not passed on: OK only says that a media server was there to
    // take the verdict.
    server->AnswerBrowseRequest(handle, verdict);
    return UPNP_STATUS_OK;
}

// --- uploads -------------------------------------------------------------------
// The registry has no lock of its own; every slot holds the global stack lock
// around its work, so no run of an uploader or of its transfer is under way
// meanwhile.

EqoUploadController *UploaderOf(UpnpComponent *c)
{
    return c ? static_cast<EqoUploadController *>(c->pUploadController) : nullptr;
}

// Takes a new uploader from the registry, gives it the host's user data and starts it. The id
// written to uploaderId is the one that the cancel and progress slots expect.
int32_t DOZUZA_UploadFile(UpnpComponent *c, const char *serverUdn, const char *parentId, const char *title,
                          const char *localPath, void *userData, uint32_t *uploaderId)
{
    SLOT_TRACER();
    EqoUploadController *u = UploaderOf(c);
    if (!u)
        return UPNP_STATUS_NO_UPLOADER;
    DlanAutoMutex global(&g_pStackLock);
    CUploaderBase *uploader = u->GetUploader(UPLOADER_TYPE_NORMAL);
    if (!uploader)
        return UPNP_STATUS_FAILED;
    // Set before the upload starts, so the uploader carries the host's value from its first step
    // on.
    uploader->m_nUserData = reinterpret_cast<uintptr_t>(userData);
    // The slot takes the title before the path, the uploader after it.
    const int32_t answer = uploader->UploadFile(serverUdn, parentId, localPath, title);
    // The id is handed out even when the start failed, so the host has to look at the status as
    // well. It may pass null if it does not want the id.
    if (uploaderId)
        *uploaderId = uploader->m_nId;
    return answer == 0 ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

int32_t DOZUZA_UploadCancel(UpnpComponent *c, uint32_t uploaderId)
{
    SLOT_TRACER();
    EqoUploadController *u = UploaderOf(c);
    if (!u)
        return UPNP_STATUS_NO_UPLOADER;
    DlanAutoMutex global(&g_pStackLock);
    // An id that the registry does not accept gives the general failure, while a missing upload
    // controller has its own status above.
    return u->RemoveUploader(uploaderId) == 0 ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

int32_t DOZUZA_GetUploadProgress(UpnpComponent *c, uint32_t uploaderId, uint64_t *total, uint64_t *sent)
{
    SLOT_TRACER();
    EqoUploadController *u = UploaderOf(c);
    if (!u)
        return UPNP_STATUS_NO_UPLOADER;
    DlanAutoMutex global(&g_pStackLock);
    const int32_t rc = u->GetUploadProgress(uploaderId, total, sent);
    // A known upload that has not begun its transfer is in the wrong state
    // for a progress, which is not the same as an id that names nothing.
    if (rc == UPNP_E_CONTINUE)
        return UPNP_STATUS_WRONG_STATE;
    return rc == 0 ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

// Deleting the controller cancels and deletes its uploads first: they would
// otherwise report to a listener that is gone.
void DropUploadController(UpnpComponent *c)
{
    if (EqoUploadController *u = UploaderOf(c)) {
        DlanAutoMutex global(&g_pStackLock);
        delete u;
        c->pUploadController = nullptr;
    }
}

// Switches uploading on or off. A repeated switch-on keeps the existing controller with its
// uploads.
int32_t DOZUZA_EnableUploader(UpnpComponent *c, int32_t enable)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_FAILED;
    if (!enable) {
        DropUploadController(c);
        return UPNP_STATUS_OK;
    }
    if (c->pUploadController)
        return UPNP_STATUS_OK;
    DlanAutoMutex global(&g_pStackLock);
    // The server controller is picked up once, as it is at this moment, and is null while that
    // side is off. DOZUZA_EnableMSCP therefore belongs before this slot, and the uploader should
    // be switched off before that controller goes, as DOZUZA_DestroyStack does.
    auto *u = new (std::nothrow) EqoUploadController(&c->uploadCallbacks, ServerControllerOf(c));
    if (!u)
        return UPNP_STATUS_NOT_CREATED;
    c->pUploadController = u;
    return UPNP_STATUS_OK;
}

// Returns an answer and not a status code: 0 means that uploads are not supported, and it is also
// given when the uploader is switched off.
int32_t DOZUZA_IsSupportUploader(UpnpComponent *c, const char *serverUdn)
{
    SLOT_TRACER();
    EqoUploadController *u = UploaderOf(c);
    if (!u)
        return 0;
    // The server's record is read after the delegate's lock is left; the
    // global lock keeps the timer thread from deleting it meanwhile.
    DlanAutoMutex global(&g_pStackLock);
    return u->IsSupportUploader(serverUdn);
}

// --- texts of items and files ----------------------------------------------

int32_t DOZUZA_GetRemoteMediaDidlData(UpnpComponent *c, const PresentItem *item, char **text,
                                      uint64_t *length)
{
    SLOT_TRACER();
    if (!c || !item || !text || !length)
        return UPNP_STATUS_BAD_ARGUMENT;
    // A static member, so this works without the media-server side being switched on. The text
    // goes to the host, which owns it from then on.
    char *didl = EqoServerController::GetMediaItemDidl(item);
    if (!didl)
        return UPNP_STATUS_FAILED;
    *text = didl;
    *length = std::strlen(didl);
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_GetFileProtocolInfo(UpnpComponent *c, const char *path, char **text, uint64_t *length)
{
    SLOT_TRACER();
    if (!c || !path || !text || !length)
        return UPNP_STATUS_BAD_ARGUMENT;
    char *info = GetProtInfo(path, 1);
    // On failure both outputs are cleared here, so the host cannot mistake old values for a
    // result. The two slots for DIDL text leave them as they were.
    if (!info) {
        *text = nullptr;
        *length = 0;
        return UPNP_STATUS_FAILED;
    }
    *text = info;
    *length = std::strlen(info);
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_GetLocalMediaDidlData(UpnpComponent *c, const char *path, char **text, uint64_t *length)
{
    SLOT_TRACER();
    if (!c || !path || !text || !length)
        return UPNP_STATUS_BAD_ARGUMENT;
    UString localPath;
    if (localPath.Construct(path) != 0)
        return UPNP_STATUS_FAILED;
    UString *didl = nullptr;
    {
        // The file server's share list changes here; its requests read it on
        // the timer thread.
        DlanAutoMutex global(&g_pStackLock);
        // The file server is not a condition of this slot: the pointer passed is null when none is
        // running.
        didl = ServerDelegate::GetDidl(localPath, FileServerOf(c));
    }
    if (!didl)
        return UPNP_STATUS_FAILED;
    // The host gets a plain heap block instead of the UString, which is deleted here whether or
    // not the copy succeeded.
    int32_t result = HandOver(*didl, text, length);
    delete didl;
    // Running out of memory in HandOver is reported as the general failure, the same as the other
    // errors past the argument check.
    return result == UPNP_STATUS_OK ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

// Parses a DIDL text into a MediaItem and flattens that into a PresentItem record for the host.
// The MediaItem is only a step between and is deleted on each path; the record belongs to the host
// on success, and *out is written only then.
int32_t DOZUZA_Pomar5906ExtractMediaItem(UpnpComponent *, const char *didl, PresentItem **out)
{
    SLOT_TRACER();
    if (!didl || !out)
        return UPNP_STATUS_BAD_ARGUMENT;
    MediaItem *item = nullptr;
    if (ExtractMediaObj::ExtractMediaItem(didl, &item) != 0 || !item) {
        UPNP_LOG_ERROR("DOZUZA_Pomar5906ExtractMediaItem failed");
        // Covers a parse that failed after it had made an item; deleting null does nothing.
        delete item;
        return UPNP_STATUS_NOT_CREATED;
    }
    auto *record = static_cast<PresentItem *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(PresentItem)));
    // Preset to the failure, which then holds both for a record that could not be allocated and
    // for a copy that did not succeed.
    int32_t result = UPNP_STATUS_NOT_CREATED;
    if (record) {
        // Fields that the copy does not set reach the host as zero.
        std::memset(record, 0, sizeof *record);
        if (copyMediaObjectToRemoteItemNode(item, record) == 0) {
            *out = record;
            result = UPNP_STATUS_OK;
        } else {
            UPNP_LOG_ERROR("copyMediaObjectToRemoteItemNode failed");
            HeapFree(record);
        }
    }
    delete item;
    return result;
}

// --- switches --------------------------------------------------------------

// The control point that both controllers share: made and started by
// whichever switch comes first. 0, 4 without memory, or the start code.
int32_t AcquireCtrlPoint(UpnpComponent *c)
{
    if (c->pCtrlPoint)
        return UPNP_STATUS_OK;
    auto *cp = new (std::nothrow) CtrlPoint();
    if (!cp)
        return UPNP_STATUS_NOT_CREATED;
    // Stored before the start. If the start fails, SwitchController goes on to
    // ReleaseIdleCtrlPoint, which finds the control point here and releases it.
    c->pCtrlPoint = cp;
    return cp->Start(kSsdpPort);
}

// Switches one control-point side on or off. Both sides share the control
// point; the last side switched off stops it.
template <class Controller, class Table>
int32_t SwitchController(UpnpComponent *c, int32_t enable, void *&held, const Table *callbacks,
                         void (*drop)(UpnpComponent *))
{
    // held is a reference to the component's own pointer field, so an assignment here is what
    // makes the controller visible to the slots and to the drop function.
    int32_t result = UPNP_STATUS_OK;
    if (enable) {
        result = AcquireCtrlPoint(c);
        if (result == UPNP_STATUS_OK) {
            // The side is already on: its controller and listener id stay, and the callbacks are
            // not read again.
            if (held)
                return result;
            Controller *controller = Controller::Create(callbacks);
            if (!controller) {
                result = UPNP_STATUS_NOT_CREATED;
            } else {
                // Recorded before it is joined to the control point, so that a failed join is
                // cleaned up by drop below.
                held = controller;
                // One counter serves both sides, so their controllers get different ids. After
                // initialisation, switching on the renderer side gives 0 and the server side 1;
                // switching the renderer side off and on again gives 2.
                controller->SetListenerId(static_cast<int32_t>(c->nNextListenerId++));
                if (controller->SetCtrlPoint(CtrlPointOf(c)) == 0)
                    return UPNP_STATUS_OK;
                result = UPNP_STATUS_FAILED;
            }
        }
    }
    // Switching off and each failure end here. With both sides on, dropping one leaves the control
    // point running for the other; dropping the second leaves only the component's reference, and
    // the control point is stopped.
    drop(c);
    ReleaseIdleCtrlPoint(c);
    return result;
}

int32_t DOZUZA_EnableMRCP(UpnpComponent *c, int32_t enable)
{
    SLOT_TRACER();
    // Has to come before the call, which binds a reference to one of the component's fields.
    if (!c)
        return UPNP_STATUS_FAILED;
    return SwitchController<EqoRenderController>(c, enable, c->pRenderController, &c->renderCallbacks,
                                                 DropRenderController);
}

int32_t DOZUZA_EnableMSCP(UpnpComponent *c, int32_t enable)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_FAILED;
    return SwitchController<EqoServerController>(c, enable, c->pServerController, &c->serverCallbacks,
                                                 DropServerController);
}

// Starts the file server, adds an address to a running one, or stops it.
int32_t DOZUZA_EnableFileServer(UpnpComponent *c, const char *address, int32_t enable)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_FAILED;
    // A null or empty address means the own address from initialisation, which may itself be null
    // if none was found.
    const char *use = address && *address ? address : c->szOwnIp;
    int32_t result = UPNP_STATUS_OK;
    if (enable) {
        if (!use)
            return UPNP_STATUS_FAILED;
        if (HttpMediaServer *running = FileServerOf(c)) {
            // A renderer in another subnet fetches from our address in that
            // subnet: the running server serves it too and names it in the
            // URLs made from now on, while the addresses it served before
            // stay served for what was handed out there.
            DlanAutoMutex global(&g_pStackLock);
            return running->ServeAddress(use) == 0 ? UPNP_STATUS_OK : UPNP_STATUS_NOT_CREATED;
        }
        HttpMediaServer *server =
            HttpMediaServer::Create(use, &c->fileServerCallbacks, HttpMediaServer::kDefaultPort);
        if (!server)
            return UPNP_STATUS_NOT_CREATED;
        // Stored before the start, so that DropFileServer below can remove a server that did not
        // start.
        c->pFileServer = server;
        if (server->Start() == 0)
            return UPNP_STATUS_OK;
        result = UPNP_STATUS_FAILED;
    }
    // This takes the local media server down as well. Switching the file server on again does not
    // bring it back; that needs another DOZUZA_EnableDMS.
    DropFileServer(c);
    return result;
}

// --- renderer list and subscriptions ------------------------------------

int32_t DOZUZA_MrcpGetMediaRenders(UpnpComponent *c, YRGUPNP_MediaRenderDesc **first)
{
    // The host owns this chain and returns it through DOZUZA_MrcpFreeMediaRenders while the
    // renderer side is still on.
    SLOT_TRACER();
    EqoRenderController *r = RendererOf(c);
    if (!r)
        return UPNP_STATUS_NOT_CREATED;
    if (!first)
        return UPNP_STATUS_BAD_ARGUMENT;
    *first = ChainOf(r, r->GetRenderList(), EqoRenderController::copyDeviceToRenderDesc);
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_MrcpFreeMediaRenders(UpnpComponent *c, YRGUPNP_MediaRenderDesc *first)
{
    SLOT_TRACER();
    if (!RendererOf(c))
        return UPNP_STATUS_FAILED;
    FreeChain(first, EqoRenderController::freeRenderDesc);
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_MrcpSubscribe(UpnpComponent *c, const char *udn, YRGUPNP_UpdateId *updateId)
{
    SLOT_TRACER();
    return SubscribeThrough(RendererOf(c), udn, updateId);
}

int32_t DOZUZA_MrcpUnsubscribe(UpnpComponent *c, const char *udn)
{
    SLOT_TRACER();
    EqoRenderController *r = RendererOf(c);
    if (!r || !udn)
        return UPNP_STATUS_SUBSCRIBE_FAILED;
    return r->UnSubscribe(udn) == 0 ? UPNP_STATUS_OK : UPNP_STATUS_SUBSCRIBE_FAILED;
}

// --- renderer requests -------------------------------------------------------
// Without the controller 1; otherwise the controller's answer unchanged.

#define RENDERER_OR_FAIL(c)                                                                                  \
    EqoRenderController *r = RendererOf(c);                                                                  \
    if (!r)                                                                                                  \
    return UPNP_STATUS_FAILED

// Like the request slots that follow, this one adds only the check for a controller. The host's
// arguments go on as they came, without the stack lock being taken here.
int32_t DOZUZA_MrcpGetTransportInfo(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetTransportInfo(udn, id, k, h);
}

int32_t DOZUZA_MrcpGetTransportSettings(UpnpComponent *c, const char *udn, uint32_t id, int32_t k,
                                        uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetTransportSettings(udn, id, k, h);
}

int32_t DOZUZA_MrcpGetCurrentTransportActions(UpnpComponent *c, const char *udn, uint32_t id, int32_t k,
                                              uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetCurrentTransportActions(udn, id, k, h);
}

int32_t DOZUZA_MrcpSetAVTransportURI(UpnpComponent *c, const char *udn, uint32_t id, const char *uri,
                                     const char *metaData, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->SetAVTransportURI(udn, id, uri, metaData, k, h);
}

int32_t DOZUZA_MrcpSetAVTransportURI_PresentItem(UpnpComponent *c, const char *udn, uint32_t id,
                                                 const char *uri, const PresentItem *record, int32_t k,
                                                 uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    MediaItem *item = nullptr;
    // The host's record is first turned into a MediaItem. An answer of 0 without an item still
    // counts as a failure, because the item is needed below.
    if (EqoServerController::copyPresentItemToMediaItem(record, &item) != 0 || !item)
        return UPNP_STATUS_FAILED;
    int32_t result = r->SetAVTransportURIWithItem(udn, id, uri, item, k, h);
    // The item lives only for the length of the call above, so the controller must have finished
    // with it when it returns.
    delete item;
    return result;
}

int32_t DOZUZA_MrcpPlay(UpnpComponent *c, const char *udn, uint32_t id, const char *speed, int32_t k,
                        uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->Play(udn, id, speed, k, h);
}

int32_t DOZUZA_MrcpPause(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->Pause(udn, id, k, h);
}

int32_t DOZUZA_MrcpStop(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->Stop(udn, id, k, h);
}

int32_t DOZUZA_MrcpSeek(UpnpComponent *c, const char *udn, uint32_t id, const char *unit, const char *target,
                        int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->Seek(udn, id, unit, target, k, h);
}

int32_t DOZUZA_MrcpNext(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->Next(udn, id, k, h);
}

int32_t DOZUZA_MrcpPrevious(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->Previous(udn, id, k, h);
}

int32_t DOZUZA_MrcpSetVolume(UpnpComponent *c, const char *udn, uint32_t id, const char *channel,
                             uint32_t volume, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->SetVolume(udn, id, channel, volume, k, h);
}

int32_t DOZUZA_MrcpGetVolume(UpnpComponent *c, const char *udn, uint32_t id, const char *channel, int32_t k,
                             uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetVolume(udn, id, channel, k, h);
}

int32_t DOZUZA_MrcpSetMute(UpnpComponent *c, const char *udn, uint32_t id, const char *channel, int32_t mute,
                           int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->SetMute(udn, id, channel, mute, k, h);
}

int32_t DOZUZA_MrcpGetMute(UpnpComponent *c, const char *udn, uint32_t id, const char *channel, int32_t k,
                           uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetMute(udn, id, channel, k, h);
}

int32_t DOZUZA_MrcpGetMediaInfo(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetMediaInfo(udn, id, k, h);
}

int32_t DOZUZA_MrcpGetPositionInfo(UpnpComponent *c, const char *udn, uint32_t id, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetPositionInfo(udn, id, k, h);
}

// Takes no instance id, because the UPnP action of this name belongs to the connection manager,
// whose request has none.
int32_t DOZUZA_MrcpGetProtocolInfo(UpnpComponent *c, const char *udn, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->GetProtocolInfo(udn, k, h);
}

int32_t DOZUZA_MrcpXVroCommand(UpnpComponent *c, const char *udn, const char *command, int32_t k, uint32_t *h)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->XVroCommand(udn, command, k, h);
}

// Names no device: the value is given to the controller itself and not sent through a udn.
int32_t DOZUZA_MrcpSetDmcUuid(UpnpComponent *c, const char *uuid)
{
    SLOT_TRACER();
    RENDERER_OR_FAIL(c);
    return r->SetDmcUuid(uuid);
}

// --- file-server URLs ------------------------------------------------------

int32_t DOZUZA_MSLocalPath2Url(UpnpComponent *c, const char *path, char *buffer, uint64_t size)
{
    SLOT_TRACER();
    HttpMediaServer *server = FileServerOf(c);
    if (!server || !path || !buffer)
        return UPNP_STATUS_FAILED;
    UString localPath, url;
    if (localPath.Construct(path) != 0)
        return UPNP_STATUS_FAILED;
    int32_t result;
    {
        // The lock covers only the lookup in the file server; building the path and copying the
        // result use local objects and need none.
        DlanAutoMutex global(&g_pStackLock);
        result = server->LocalPathToUrl(localPath, url, 1);
    }
    // The server's own code reaches the host here, while DOZUZA_MSLocalPath2UrlEx turns it into
    // the general failure.
    if (result != 0)
        return result;
    return CopyOut(url, buffer, size) ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

// As DOZUZA_MSLocalPath2Url, with a text added to the URL. The unnamed number is ignored: extra is
// read up to its terminating zero.
int32_t DOZUZA_MSLocalPath2UrlEx(UpnpComponent *c, const char *path, const char *extra, uint64_t,
                                 char *buffer, uint64_t size)
{
    SLOT_TRACER();
    HttpMediaServer *server = FileServerOf(c);
    if (!server || !path || !buffer)
        return UPNP_STATUS_FAILED;
    UString localPath, url;
    if (localPath.Construct(path) != 0)
        return UPNP_STATUS_FAILED;
    int32_t result;
    {
        DlanAutoMutex global(&g_pStackLock);
        result = server->LocalPathToUrl(localPath, url, 1);
    }
    // extra is appended as it stands, without a separator or escaping, and null leaves the URL
    // alone. The buffer must hold both: a URL of 40 characters with an extra of 5 needs 46 bytes.
    if (result != 0 || (extra && url.Append(extra) != 0))
        return UPNP_STATUS_FAILED;
    return CopyOut(url, buffer, size) ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

// The way back from a URL to a file path, with the same locking and the same rule for a buffer
// that is too small.
int32_t DOZUZA_MSUrl2LocalPath(UpnpComponent *c, const char *urlText, char *buffer, uint64_t size)
{
    SLOT_TRACER();
    HttpMediaServer *server = FileServerOf(c);
    if (!server || !urlText || !buffer)
        return UPNP_STATUS_FAILED;
    UString url, localPath;
    if (url.Construct(urlText) != 0)
        return UPNP_STATUS_FAILED;
    int32_t result;
    {
        DlanAutoMutex global(&g_pStackLock);
        result = server->UrlToLocalPath(url, localPath);
    }
    if (result != 0)
        return result;
    return CopyOut(localPath, buffer, size) ? UPNP_STATUS_OK : UPNP_STATUS_FAILED;
}

int32_t DOZUZA_MSGetFetchCount(UpnpComponent *c, const char *path, uint32_t *count)
{
    SLOT_TRACER();
    HttpMediaServer *server = FileServerOf(c);
    if (!server || !path || !count)
        return UPNP_STATUS_FAILED;
    UString localPath;
    if (localPath.Construct(path) != 0)
        return UPNP_STATUS_FAILED;
    // Stays held until the slot returns, so the count is read while no request on the timer thread
    // changes it.
    DlanAutoMutex global(&g_pStackLock);
    *count = server->GetFetchCount(localPath);
    return UPNP_STATUS_OK;
}

// --- working addresses -------------------------------------------------------
// The list has no lock of its own; the slots serialise against the monitor
// and the control point on the timer thread with the global stack lock.

int32_t DOZUZA_AddWorkingIpAddr(UpnpComponent *c, const char *address)
{
    SLOT_TRACER();
    if (!c || !address)
        return UPNP_STATUS_BAD_ARGUMENT;
    // While monitoring is on, the list is looked after by the monitor. The host must switch
    // monitoring off before it changes the list by hand.
    if (c->bAutoMonitorNetIf)
        return UPNP_STATUS_WRONG_STATE;
    DlanAutoMutex global(&g_pStackLock);
    WorkingIpAddrManager::Instance().Add(address);
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_RemoveWorkingIpAddr(UpnpComponent *c, const char *address)
{
    SLOT_TRACER();
    if (!c || !address)
        return UPNP_STATUS_BAD_ARGUMENT;
    if (c->bAutoMonitorNetIf)
        return UPNP_STATUS_WRONG_STATE;
    DlanAutoMutex global(&g_pStackLock);
    // The result is not examined, so removing an address that is not in the list answers OK too.
    WorkingIpAddrManager::Instance().Remove(address);
    return UPNP_STATUS_OK;
}

// Each node and its text are separate heap blocks, so both are freed, after the link to the next
// node has been saved.
void FreeAddrChain(YRGUPNP_IpAddrNode *node)
{
    while (node) {
        YRGUPNP_IpAddrNode *next = node->pNext;
        HeapFree(node->szIpAddr);
        HeapFree(node);
        node = next;
    }
}

// Copies the working addresses into a chain for the host. Unlike ChainOf it is all or nothing: one
// failed allocation frees what was built and leaves *first untouched. An empty list gives null
// with OK.
int32_t DOZUZA_GetWorkingIpAddrs(UpnpComponent *, YRGUPNP_IpAddrNode **first)
{
    SLOT_TRACER();
    if (!first)
        return UPNP_STATUS_BAD_ARGUMENT;
    YRGUPNP_IpAddrNode *head = nullptr;
    YRGUPNP_IpAddrNode **tail = &head;
    DlanAutoMutex global(&g_pStackLock);
    const UPtrArray &list = WorkingIpAddrManager::Instance().GetIpAddrList();
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        auto *node = static_cast<YRGUPNP_IpAddrNode *>(
            MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(YRGUPNP_IpAddrNode)));
        // The text is copied because the list's own strings may change or vanish once the lock is
        // released.
        char *text = node ? HeapCopy(TextOf(static_cast<UString *>(list.GetAt(i)))) : nullptr;
        if (!node || !text) {
            // This node is not linked yet, so FreeAddrChain would miss it. It is null if its own
            // allocation was the one that failed.
            HeapFree(node);
            FreeAddrChain(head);
            return UPNP_STATUS_FAILED;
        }
        node->szIpAddr = text;
        // The node's memory is not zeroed, so the end mark must be set by hand; both the host's
        // walk and FreeAddrChain rely on it.
        node->pNext = nullptr;
        *tail = node;
        tail = &node->pNext;
    }
    *first = head;
    return UPNP_STATUS_OK;
}

int32_t DOZUZA_EnableAutoMonitorNetIf(UpnpComponent *c, int32_t enable)
{
    SLOT_TRACER();
    if (!c)
        return UPNP_STATUS_BAD_ARGUMENT;
    // Compared as yes or no, so 1 and 5 are the same request. Asking for the present state changes
    // nothing.
    if ((enable != 0) == (c->bAutoMonitorNetIf != 0))
        return UPNP_STATUS_OK;
    DlanAutoMutex global(&g_pStackLock);
    if (enable) {
        // If the present addresses cannot be entered, monitoring stays off and the flag keeps its
        // old value.
        if (AddPresentWorkingAddresses() != 0)
            return UPNP_STATUS_FAILED;
        StartMonitor(c);
        c->bAutoMonitorNetIf = 1;
    } else {
        // Only the polling ends. The addresses entered so far stay in the list, and with the flag
        // cleared the host may edit them.
        if (auto *m = MonitorOf(c))
            m->CancelPoll();
        c->bAutoMonitorNetIf = 0;
    }
    return UPNP_STATUS_OK;
}

// Connects each slot by name. The table lies in a zeroed block, so a slot added to UpnpFuncTable
// but not entered here would be a null pointer to the host.
void FillTable(UpnpFuncTable &t)
{
    t.DOZUZA_InitStack = DOZUZA_InitStack;
    t.DOZUZA_DestroyStack = DOZUZA_DestroyStack;
    t.DOZUZA_StackGetTypeID = DOZUZA_StackGetTypeID;
    t.DOZUZA_StackGetVersionInfo = DOZUZA_StackGetVersionInfo;
    t.DOZUZA_MscpGetMediaServers = DOZUZA_MscpGetMediaServers;
    t.DOZUZA_MscpFreeMediaServers = DOZUZA_MscpFreeMediaServers;
    t.DOZUZA_MscpBrowseDirectory = DOZUZA_MscpBrowseDirectory;
    t.DOZUZA_MscpSearch = DOZUZA_MscpSearch;
    t.DOZUZA_MscpCancelBrowseorSearch = DOZUZA_MscpCancelBrowseorSearch;
    t.DOZUZA_MscpCreateObject = DOZUZA_MscpCreateObject;
    t.DOZUZA_MscpDestroyObject = DOZUZA_MscpDestroyObject;
    t.DOZUZA_MscpGetSortCapabilities = DOZUZA_MscpGetSortCapabilities;
    t.DOZUZA_MscpGetSearchCapabilities = DOZUZA_MscpGetSearchCapabilities;
    t.DOZUZA_MscpXGetDLNAUploadProfiles = DOZUZA_MscpXGetDLNAUploadProfiles;
    t.DOZUZA_MscpGetProtocolInfo = DOZUZA_MscpGetProtocolInfo;
    t.DOZUZA_MscpSubscribe = DOZUZA_MscpSubscribe;
    t.DOZUZA_MscpUnsubscribe = DOZUZA_MscpUnsubscribe;
    t.DOZUZA_MrcpSubscribe = DOZUZA_MrcpSubscribe;
    t.DOZUZA_MrcpUnsubscribe = DOZUZA_MrcpUnsubscribe;
    t.DOZUZA_MrcpGetMediaRenders = DOZUZA_MrcpGetMediaRenders;
    t.DOZUZA_MrcpFreeMediaRenders = DOZUZA_MrcpFreeMediaRenders;
    t.DOZUZA_MrcpGetTransportInfo = DOZUZA_MrcpGetTransportInfo;
    t.DOZUZA_MrcpGetTransportSettings = DOZUZA_MrcpGetTransportSettings;
    t.DOZUZA_MrcpGetCurrentTransportActions = DOZUZA_MrcpGetCurrentTransportActions;
    t.DOZUZA_MrcpSetAVTransportURI = DOZUZA_MrcpSetAVTransportURI;
    t.DOZUZA_MrcpSetAVTransportURI_PresentItem = DOZUZA_MrcpSetAVTransportURI_PresentItem;
    t.DOZUZA_MrcpPlay = DOZUZA_MrcpPlay;
    t.DOZUZA_MrcpPause = DOZUZA_MrcpPause;
    t.DOZUZA_MrcpStop = DOZUZA_MrcpStop;
    t.DOZUZA_MrcpSeek = DOZUZA_MrcpSeek;
    t.DOZUZA_MrcpNext = DOZUZA_MrcpNext;
    t.DOZUZA_MrcpPrevious = DOZUZA_MrcpPrevious;
    t.DOZUZA_MrcpSetVolume = DOZUZA_MrcpSetVolume;
    t.DOZUZA_MrcpGetVolume = DOZUZA_MrcpGetVolume;
    t.DOZUZA_MrcpSetMute = DOZUZA_MrcpSetMute;
    t.DOZUZA_MrcpGetMute = DOZUZA_MrcpGetMute;
    t.DOZUZA_MrcpGetMediaInfo = DOZUZA_MrcpGetMediaInfo;
    t.DOZUZA_MrcpGetPositionInfo = DOZUZA_MrcpGetPositionInfo;
    t.DOZUZA_MrcpGetProtocolInfo = DOZUZA_MrcpGetProtocolInfo;
    t.DOZUZA_MrcpXVroCommand = DOZUZA_MrcpXVroCommand;
    t.DOZUZA_MrcpSetDmcUuid = DOZUZA_MrcpSetDmcUuid;
    t.DOZUZA_MSLocalPath2Url = DOZUZA_MSLocalPath2Url;
    t.DOZUZA_MSLocalPath2UrlEx = DOZUZA_MSLocalPath2UrlEx;
    t.DOZUZA_MSUrl2LocalPath = DOZUZA_MSUrl2LocalPath;
    t.DOZUZA_EnableDMS = DOZUZA_EnableDMS;
    t.DOZUZA_EnableFileServer = DOZUZA_EnableFileServer;
    t.DOZUZA_EnableMRCP = DOZUZA_EnableMRCP;
    t.DOZUZA_EnableMSCP = DOZUZA_EnableMSCP;
    t.DOZUZA_ValidateBrowseReq = DOZUZA_ValidateBrowseReq;
    t.DOZUZA_GetLocalMediaDidlData = DOZUZA_GetLocalMediaDidlData;
    t.DOZUZA_GetRemoteMediaDidlData = DOZUZA_GetRemoteMediaDidlData;
    t.DOZUZA_GetFileProtocolInfo = DOZUZA_GetFileProtocolInfo;
    t.DOZUZA_UploadFile = DOZUZA_UploadFile;
    t.DOZUZA_UploadCancel = DOZUZA_UploadCancel;
    t.DOZUZA_GetUploadProgress = DOZUZA_GetUploadProgress;
    t.DOZUZA_EnableUploader = DOZUZA_EnableUploader;
    t.DOZUZA_IsSupportUploader = DOZUZA_IsSupportUploader;
    t.DOZUZA_AddWorkingIpAddr = DOZUZA_AddWorkingIpAddr;
    t.DOZUZA_RemoveWorkingIpAddr = DOZUZA_RemoveWorkingIpAddr;
    t.DOZUZA_GetWorkingIpAddrs = DOZUZA_GetWorkingIpAddrs;
    t.DOZUZA_EnableAutoMonitorNetIf = DOZUZA_EnableAutoMonitorNetIf;
    t.DOZUZA_Pomar5906ExtractMediaItem = DOZUZA_Pomar5906ExtractMediaItem;
    t.DOZUZA_MSGetFetchCount = DOZUZA_MSGetFetchCount;
}

} // namespace

// Makes the component and is the one function here exported by name; the rest is reached through
// the table. Nothing runs yet, and the host must still call the init slot. The block is given back
// by the destroy slot.
extern "C" UPNPSTACK_EXPORT uint32_t YRGUPNP_CreateUpnpComponent(ComponentContext *context, void **component)
{
    UPNP_FUNC_TRACER();
    // Answering 0 here would tell the host it has a component it never got.
    if (!context || !component)
        return UPNP_STATUS_BAD_ARGUMENT;
    MemoryContext pool = PoolOf(context);
    auto *block = static_cast<UpnpComponent *>(MMemAlloc(pool, sizeof(UpnpComponent)));
    if (!block)
        return UPNP_STATUS_NOT_CREATED;
    // Null pointers mean "switched off" to the slots, so a fresh component answers requests with a
    // failure instead of reading random memory.
    std::memset(block, 0, sizeof *block);
    // The table is part of the block and the pointer refers into it, so the component must not be
    // copied or moved to another place.
    block->pFuncTable = &block->funcTable;
    FillTable(block->funcTable);
    // Kept for DOZUZA_DestroyStack, which finds the right memory pool through it.
    block->pContext = context;
    *component = block;
    return 0;
}
