/*
 * Translates what the server control point learns into flat records and passes them to the host
 * through a private copy of its callback table. Discovery, browse pages, single answers and events
 * follow one pattern: pick the slot, build a zeroed record, call the host, then free the record.
 * The host must therefore copy whatever it wants to keep before its callback returns. Create hands
 * out a controller only once Construct has made the table copy, which the handlers read without
 * checking it. CreateObject goes the other way, turning a host request into a media item for the
 * base class to send.
 */
#include "upnp/devices/eqo/eqoservercontroller.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"
#include "upnp/description/action.h"
#include "upnp/description/device.h"
#include "upnp/devices/eqo/eqorendercontroller.h"
#include "upnp/fileprotocolinfo.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"

namespace
{

// The host's status for an answer it cannot be given.
constexpr int32_t kUnreadable = 4;

// Accepts null, so cleanup code can release half-built records without checking each pointer.
void HeapFree(void *p)
{
    if (p)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, p);
}

// Zeroing matters to the callers: list links, counts and pointers start out as null or 0, so a
// record abandoned halfway can go straight to its free function.
template <class T> T *HeapZeroed(size_t count = 1)
{
    void *p = MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(T) * count);
    if (p)
        std::memset(p, 0, sizeof(T) * count);
    return static_cast<T *>(p);
}

// Slots are stored untyped; each is called through its own prototype.
template <class Fn> Fn Slot(YRGUPNP_HostCallback word)
{
    return reinterpret_cast<Fn>(word);
}

// Walks from the action to its service and device, and gives null as soon as one of them is
// missing. The text is borrowed from the device, so it is good only while that device lives.
const char *UdnOfAnswer(Action *action)
{
    Service *service = action ? action->GetService() : nullptr;
    DeviceData *device = service ? service->GetDevice() : nullptr;
    return device ? TextOf(device->GetUDN()) : nullptr;
}

// Deletes the entries but leaves the array itself to its owner, emptied so that no dangling
// pointers remain in it. The entries must really be MediaObject pointers, because the array stores
// them untyped.
void DeleteObjects(UPtrArray *objects)
{
    if (!objects)
        return;
    for (int32_t i = 0; i < objects->GetSize(); ++i)
        delete static_cast<MediaObject *>(objects->GetAt(i));
    objects->RemoveAll();
}

} // namespace

// ------------------------------------------------------------- lifecycle

EqoServerController *EqoServerController::Create(const ServerCallbackTable *table)
{
    auto *controller = new (std::nothrow) EqoServerController();
    if (!controller)
        return nullptr;
    if (controller->Construct(table) != 0) {
        delete controller;
        return nullptr;
    }
    return controller;
}

int32_t EqoServerController::Construct(const ServerCallbackTable *table)
{
    if (!table)
        return UPNP_E_GENERAL;
    m_pMscpPara = HeapZeroed<ServerCallbackTable>();
    if (!m_pMscpPara) {
        UPNP_LOG_DEBUG("failed to create para copy");
        return UPNP_E_GENERAL;
    }
    *m_pMscpPara = *table;
    return 0;
}

EqoServerController::~EqoServerController()
{
    // The delegate's own destructor ends what is left silently (our hooks
    // are gone by then); stopping here first gives every browse or search
    // still running its one failure callback while the table is whole.
    if (m_pMscpPara)
        Shutdown();
    HeapFree(m_pMscpPara);
    m_pMscpPara = nullptr;
}

// ------------------------------------------------------------- records

int32_t EqoServerController::copyDeviceToServerDesc(DeviceData *device, YRGUPNP_MediaServerDesc *record)
{
    return EqoRenderController::copyDeviceToRenderDesc(device, record);
}

// freeRenderDesc leaves szModelDescription alone, so it is released separately here. This is why
// callers zero the record first: an unfilled field is then null and HeapFree skips it.
void EqoServerController::freeServerDesc(YRGUPNP_MediaServerDesc *record)
{
    if (!record)
        return;
    EqoRenderController::freeRenderDesc(record);
    HeapFree(record->szModelDescription);
}

// Converts the objects in order into a linked list of records, leaving the objects untouched. On
// failure the records made so far stay linked from first and are counted in count, so the caller
// must free the chain whatever the return value. A null array is a valid empty chain.
int32_t EqoServerController::BuildPresentItemChain(UPtrArray *objects, PresentItem **first, uint32_t *count)
{
    if (count)
        *count = 0;
    if (!first)
        return UPNP_E_MISSING_ARGUMENT;
    *first = nullptr;
    if (!objects)
        return 0;
    // tail holds the address of the link to fill next: first itself, then the pNext of the newest
    // record. The first record thus needs no special case, and a record is linked only after its
    // conversion has succeeded.
    PresentItem **tail = first;
    uint32_t made = 0;
    int32_t rc = 0;
    for (int32_t i = 0; i < objects->GetSize(); ++i) {
        auto *record = HeapZeroed<PresentItem>();
        if (!record) {
            rc = UPNP_E_NO_MEMORY;
            break;
        }
        if (copyMediaObjectToRemoteItemNode(static_cast<MediaObject *>(objects->GetAt(i)), record) != 0) {
            freePresentItem(record);
            rc = UPNP_E_NO_MEMORY;
            break;
        }
        *tail = record;
        tail = &record->pNext;
        ++made;
    }
    if (count)
        *count = made;
    return rc;
}

// Copes with a partly built list: ppSource may be null, and only the first nSourceCount entries
// are touched.
void EqoServerController::freeProtocolInfoList(ServerProtocolInfoList *list)
{
    if (!list)
        return;
    for (uintptr_t i = 0; list->ppSource && i < list->nSourceCount; ++i)
        HeapFree(list->ppSource[i]);
    HeapFree(list->ppSource);
    HeapFree(list);
}

// ------------------------------------------------------------- servers

int32_t EqoServerController::OnServerAdded(DeviceData *device)
{
    auto slot = Slot<YRGUPNP_ServerDeviceCallback>(m_pMscpPara->OnServerAdded);
    YRGUPNP_MediaServerDesc record;
    std::memset(&record, 0, sizeof(record));
    // A failed copy leaves nothing allocated, so the record is freed only on the success path. The
    // host is not called in that case.
    if (slot && copyDeviceToServerDesc(device, &record) == 0) {
        slot(&record, m_pMscpPara->pUserData);
        freeServerDesc(&record);
    }
    return 0;
}

int32_t EqoServerController::OnServerRemoved(DeviceData *device)
{
    auto slot = Slot<YRGUPNP_ServerDeviceCallback>(m_pMscpPara->OnServerRemoved);
    YRGUPNP_MediaServerDesc record;
    std::memset(&record, 0, sizeof(record));
    if (slot && copyDeviceToServerDesc(device, &record) == 0) {
        slot(&record, m_pMscpPara->pUserData);
        freeServerDesc(&record);
    }
    return 0;
}

int32_t EqoServerController::OnServerSubscribed(DeviceData *device, int32_t cmsOk, int32_t cdsOk,
                                                uint32_t updateId)
{
    auto slot = Slot<YRGUPNP_ServerSubscribedCallback>(m_pMscpPara->OnServerSubscribed);
    if (!slot)
        return UPNP_E_NO_MEMORY;
    YRGUPNP_MediaServerDesc record;
    std::memset(&record, 0, sizeof(record));
    if (copyDeviceToServerDesc(device, &record) == 0) {
        slot(&record, cmsOk, cdsOk, updateId, m_pMscpPara->pUserData);
        freeServerDesc(&record);
    }
    return 0;
}

// ------------------------------------------------------------- browse and search

int32_t EqoServerController::OnSyncBrowseDirectory(BrowseContext *context, DeviceData *device,
                                                   uint32_t requestId, uint32_t startIndex,
                                                   UPtrArray *objects, void *userData)
{
    return DeliverPage(context, device, requestId, startIndex, objects, userData);
}

int32_t EqoServerController::OnSyncSearch(BrowseContext *context, DeviceData *device, uint32_t requestId,
                                          uint32_t startIndex, UPtrArray *objects, void *userData)
{
    return DeliverPage(context, device, requestId, startIndex, objects, userData);
}

// Serves browse and search alike, both through the host's OnSyncBrowseDirectory slot, with the
// userData given for this request and not the table's pUserData. It takes over the objects: each
// path out deletes them and empties the array, even when the host has no slot.
int32_t EqoServerController::DeliverPage(BrowseContext *context, DeviceData *device, uint32_t requestId,
                                         uint32_t startIndex, UPtrArray *objects, void *userData)
{
    auto slot = Slot<YRGUPNP_ServerBrowseCallback>(m_pMscpPara->OnSyncBrowseDirectory);
    if (!slot) {
        DeleteObjects(objects);
        return 0;
    }
    auto *result = HeapZeroed<ServerBrowseResult>();
    if (!result) {
        UPNP_LOG_ERROR("no memory");
        DeleteObjects(objects);
        return UPNP_E_NO_MEMORY;
    }
    // Both texts are borrowed from the device and the context, which must therefore outlive the
    // slot calls below. An id of size 0 is passed as null.
    const char *udn = device ? TextOf(device->GetUDN()) : nullptr;
    const char *objectId =
        context && context->m_strBrowseID.GetSize() > 0 ? TextOf(context->m_strBrowseID) : nullptr;
    // A missing context counts as a failure, so the success branch may use context unchecked. If
    // the context carries an error, that code goes to the host and a list that came with it is not
    // converted.
    int32_t failure = !context ? UPNP_E_GENERAL : context->m_nResult;
    // The failure report of the delegate comes without a list.
    if (failure == 0 && !objects)
        failure = UPNP_E_GENERAL;

    int32_t rc = 0;
    if (failure == 0) {
        PresentItem *chain = nullptr;
        uint32_t count = 0;
        if (BuildPresentItemChain(objects, &chain, &count) == 0) {
            result->nRequestId = requestId;
            result->pItems = chain;
            result->nTotalMatches = context->m_nTotalMatches;
            result->nStartIndex = startIndex;
            // Answers that arrived together come as one page: the count
            // says how many records pItems holds, not one answer's share.
            result->nNumberReturned = count;
            slot(result, udn, objectId, userData);
        } else {
            // A page that cannot be converted ends the request; the host
            // hears that once instead of waiting for pages that never come.
            failure = UPNP_E_NO_MEMORY;
        }
        // Runs after failed conversions too, because BuildPresentItemChain leaves its partial
        // chain with the caller.
        freePresentItemChain(chain);
    }
    if (failure != 0) {
        UPNP_LOG_ERROR("failed to CompleteBrowseT");
        // The failure report carries just the code and the request id; the page fields are zero
        // and pItems is null. The host sees the specific code, while the caller of this method
        // gets UPNP_E_NO_MEMORY for every kind of failure.
        std::memset(result, 0, sizeof(*result));
        result->nResult = failure;
        result->nRequestId = requestId;
        slot(result, udn, objectId, userData);
        rc = UPNP_E_NO_MEMORY;
    }
    HeapFree(result);
    DeleteObjects(objects);
    return rc;
}

// ------------------------------------------------------------- single requests

int32_t EqoServerController::OnCreateObject(int32_t result, MediaObject *object, uint32_t handle,
                                            int32_t cookie)
{
    // Reports the outcome once, with the new object as a chain of at most one record. The return
    // value speaks only of the conversion: a server error in result with no object attached still
    // returns 0.
    auto slot = Slot<YRGUPNP_ServerCreateObjectCallback>(m_pMscpPara->OnCreateObject);
    if (!slot)
        return 0;
    UPtrArray list;
    PresentItem *chain = nullptr;
    int32_t rc = 0;
    if (object) {
        // The array exists only because the chain builder takes one. The object stays the
        // caller's; RemoveAll below takes it out of the array without deleting it.
        if (list.Add(object) != 0 || BuildPresentItemChain(&list, &chain, nullptr) != 0)
            rc = UPNP_E_NO_MEMORY;
    }
    // An object the host cannot be given is not reported as created.
    if (rc != 0 && result == 0) {
        freePresentItemChain(chain);
        chain = nullptr;
        result = rc;
    }
    slot(result, chain, cookie, handle);
    freePresentItemChain(chain);
    list.RemoveAll();
    return rc;
}

int32_t EqoServerController::OnDestroyObject(int32_t result, uint32_t handle, int32_t cookie)
{
    auto slot = Slot<YRGUPNP_ServerDestroyObjectCallback>(m_pMscpPara->OnDestroyObject);
    // The slot takes the cookie before the handle, the reverse of this method's own parameters.
    // Both are 32-bit integers, so the compiler would not catch a swap.
    if (slot)
        slot(result, cookie, handle);
    return 0;
}

// Shared by the three answers that consist of a single text. The text is passed on only when
// result is 0; otherwise the host gets null along with the error code. It is not copied, so it is
// valid only during the callback.
int32_t EqoServerController::DeliverText(YRGUPNP_HostCallback word, int32_t result, Action *action,
                                         const char *text, int32_t cookie)
{
    auto slot = Slot<YRGUPNP_ServerTextCallback>(word);
    if (slot)
        slot(result, result == 0 ? text : nullptr, cookie, UdnOfAnswer(action));
    return 0;
}

int32_t EqoServerController::OnGetSortCapabilities(int32_t result, Action *action, const char *text,
                                                   uint32_t /*handle*/, int32_t cookie)
{
    return DeliverText(m_pMscpPara->OnGetSortCapabilities, result, action, text, cookie);
}

int32_t EqoServerController::OnGetSearchCapabilities(int32_t result, Action *action, const char *text,
                                                     uint32_t /*handle*/, int32_t cookie)
{
    return DeliverText(m_pMscpPara->OnGetSearchCapabilities, result, action, text, cookie);
}

int32_t EqoServerController::OnXGetDLNAUploadProfiles(int32_t result, Action *action, const char *text,
                                                      uint32_t /*handle*/, int32_t cookie)
{
    return DeliverText(m_pMscpPara->OnXGetDLNAUploadProfiles, result, action, text, cookie);
}

// Ignores the text parameter and reads the Source argument of the action instead, cutting it at
// the commas into one string per entry. The host is called exactly once if it has a slot: with
// status 0 and the list, or with kUnreadable and null, whatever the original error code was.
int32_t EqoServerController::OnServerGetProtocolInfo(int32_t result, Action *action, const char * /*text*/,
                                                     uint32_t /*handle*/, int32_t cookie)
{
    auto slot = Slot<YRGUPNP_ServerProtocolInfoCallback>(m_pMscpPara->OnServerGetProtocolInfo);
    if (!slot)
        return UPNP_E_NO_MEMORY;
    const char *udn = UdnOfAnswer(action);
    ServerProtocolInfoList *list = nullptr;
    UString source;
    UPtrArray pieces;
    // The order of the tests matters: the action is used only after a zero result and a null
    // check, and the split runs only on a Source that was really fetched.
    bool ok = result == 0 && action && action->GetArgumentValue("Source", source) == 0 &&
              SplitString(TextOf(source), ',', pieces) == 0;
    if (ok) {
        list = HeapZeroed<ServerProtocolInfoList>();
        ok = list != nullptr;
    }
    // With no pieces, ppSource stays null and nSourceCount 0, which still goes to the host as a
    // success.
    if (ok && pieces.GetSize() > 0) {
        list->ppSource = HeapZeroed<char *>(static_cast<size_t>(pieces.GetSize()));
        ok = list->ppSource != nullptr;
        for (int32_t i = 0; ok && i < pieces.GetSize(); ++i) {
            const UString *piece = static_cast<UString *>(pieces.GetAt(i));
            const size_t n = static_cast<size_t>(piece->GetSize());
            auto *copy = static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, n + 1));
            if (!copy) {
                ok = false;
                break;
            }
            std::memcpy(copy, TextOf(piece), n);
            copy[n] = '\0';
            // The count rises only once a copy is stored. If the third of five allocations fails,
            // nSourceCount is 2 and freeProtocolInfoList releases exactly those two strings.
            list->ppSource[list->nSourceCount++] = copy;
        }
    }
    // The pieces are separate heap strings, so they are deleted on success and failure alike; the
    // list holds its own copies.
    for (int32_t i = 0; i < pieces.GetSize(); ++i)
        delete static_cast<UString *>(pieces.GetAt(i));
    pieces.RemoveAll();
    if (!ok) {
        freeProtocolInfoList(list);
        slot(kUnreadable, nullptr, cookie, udn);
        return UPNP_E_NO_MEMORY;
    }
    slot(0, list, cookie, udn);
    freeProtocolInfoList(list);
    return 0;
}

// ------------------------------------------------------------- events

int32_t EqoServerController::OnLastChange(Service *service, UPtrArray *variables)
{
    auto slot = Slot<YRGUPNP_EventCallback>(m_pMscpPara->OnLastChange);
    if (!slot)
        return 0;
    if (!service || !variables || variables->GetSize() == 0)
        return UPNP_E_NO_MEMORY;
    DeviceData *device = service->GetDevice();
    auto *record = HeapZeroed<UpnpEventRecord>();
    // The array is sized for the full variable count, an upper bound, because null entries are
    // skipped further down.
    if (record)
        record->ppPairs = HeapZeroed<UpnpEventPair *>(static_cast<size_t>(variables->GetSize()));
    if (!record || !record->ppPairs) {
        UPNP_LOG_DEBUG("general error");
        EqoRenderController::freeEventRecord(record);
        return UPNP_E_NO_MEMORY;
    }
    // These texts, like the names and values below, are pointed to and not copied. The service,
    // its device and the variables must stay unchanged until the slot returns.
    record->szUdn = device ? TextOf(device->GetUDN()) : "";
    record->szServiceType = TextOf(service->GetServiceType());
    for (int32_t i = 0; i < variables->GetSize(); ++i) {
        auto *variable = static_cast<StateVariable *>(variables->GetAt(i));
        if (!variable)
            continue;
        auto *pair = HeapZeroed<UpnpEventPair>();
        if (!pair) {
            UPNP_LOG_DEBUG("general error");
            EqoRenderController::freeEventRecord(record);
            return UPNP_E_NO_MEMORY;
        }
        pair->szName = TextOf(variable->GetName());
        pair->szValue = TextOf(variable->GetValue());
        // nCount serves as the write position, so the pairs stay contiguous: of three variables
        // with the second one null, entries 0 and 1 are filled and nCount is 2.
        record->ppPairs[record->nCount++] = pair;
    }
    slot(record, device ? UpdateIdOf(device) : 0, m_pMscpPara->pUserData);
    EqoRenderController::freeEventRecord(record);
    return 0;
}

// ------------------------------------------------------------- create object

int32_t EqoServerController::CreateObject(const char *udn, const char *containerId, const char *title,
                                          const char *localPath, int32_t cookie, uint32_t *handle)
{
    if (!udn || !containerId || !title || !localPath)
        return UPNP_E_GENERAL;
    auto *item = new (std::nothrow) MediaItem();
    if (!item)
        return UPNP_E_GENERAL;
    const char *mime = MediaItem::GetMimeType(localPath);
    if (!mime)
        mime = "";
    const char *objectClass = "object.item";
    // Only the first five characters count, so audio/mpeg gives object.item.audioItem. Other
    // types, such as application/ogg or an unknown one, keep the general object.item.
    if (std::strncmp(mime, "audio", 5) == 0)
        objectClass = "object.item.audioItem";
    else if (std::strncmp(mime, "video", 5) == 0)
        objectClass = "object.item.videoItem";
    else if (std::strncmp(mime, "image", 5) == 0)
        objectClass = "object.item.imageItem";
    item->m_Restricted = 0;
    bool ok = item->m_strClass.Construct(objectClass) == 0 && item->m_strTitle.Construct(title) == 0 &&
              item->m_strObjectID.Construct("") == 0 && item->m_strParentID.Construct(containerId) == 0;
    if (ok) {
        auto *resource = new (std::nothrow) MediaItemResource();
        char *protocolInfo = GetProtInfo(localPath, 0);
        // Add has to stay last in this chain. Until it succeeds the resource belongs to this
        // method, so a failure at any step means the item does not hold it and the delete below
        // cannot free it twice.
        ok = resource && protocolInfo && resource->m_Uri.Construct("") == 0 &&
             resource->m_ProtocolInfo.Construct(protocolInfo) == 0 && item->m_Resources.Add(resource) == 0;
        HeapFree(protocolInfo);
        if (!ok)
            delete resource;
    }
    int32_t rc = UPNP_E_GENERAL;
    if (ok)
        rc = ServerControllerDelegate::CreateObject(udn, containerId, item, cookie, handle, nullptr);
    // The item remains this method's property even after a successful request, so the base class
    // must be finished with it by the time its CreateObject returns.
    delete item;
    return rc;
}
