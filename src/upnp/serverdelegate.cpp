/*
 * Runs a UPnP media server device: it sets up services, icons and shared paths, refuses peers
 * outside the served subnets, and turns Browse and Search actions into DIDL-Lite text. OnAction
 * picks a handler by name; with a master and a holder present, Browse and Search first need a
 * verdict from TryMasterBrowseRequest, then go through ReadPaging, a tree query and AnswerRecords.
 * An undecided request is parked as a task in the pending list until AnswerBrowseRequest stores
 * the verdict and wakes its connection, whose repeated request finds it there. The lock covers
 * that list and must be free before a connection is woken.
 */
#include "upnp/serverdelegate.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "baseutility/dmshelper.h"
#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "netif/localsubnet.h"
#include "netif/workingipaddrmanager.h"
#include "runtime/mmemory.h"
#include "upnp/description/action.h"
#include "upnp/device/builtinicons.h"
#include "upnp/description/devicedataicon.h"
#include "upnp/didl.h"
#include "upnp/fileprotocolinfo.h"
#include "upnp/httpmediaserver.h"
#include "upnp/masterbrowserequesttask.h"
#include "upnp/device/mediaserverscpd.h"
#include "upnp/protocolinfo.h"
#include "upnp/description/service.h"
#include "upnp/sharefilemanager.h"
#include "upnp/peer/peerpolicy.h"

namespace
{

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// What an item takes from its metadata record, whatever its type.
struct ItemFacts {
    // The text pointers here and below are borrowed from the metadata record, so the facts must
    // not outlive it.
    const char *path = nullptr;
    int64_t size = kMediaSizeUnknown;
    // -1 stands for no duration; MakeResource then leaves the resource's own default in place.
    int32_t duration = -1;
    const char *mime = nullptr;
    const char *album = nullptr;
    const char *artist = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rotation = 0;
    // Set for video and images, so that the zero width and height of an audio item are never
    // formatted.
    bool hasResolution = false;
    bool isImage = false;
};

// The type alone decides which struct the untyped pointer is read as, so it must match what the
// metadata really is. Null metadata or another type yields the defaults, with a null path that
// BuildMediaObject rejects once a file server is present.
ItemFacts FactsOf(int32_t type, const void *metadata)
{
    ItemFacts f;
    if (!metadata)
        return f;
    switch (type) {
    case MEDIA_TYPE_VIDEO: {
        auto *v = static_cast<const VideoMetaData *>(metadata);
        f.path = v->szFilePath;
        f.size = v->nSize;
        f.duration = v->nDuration;
        f.mime = v->szMimeType;
        f.album = v->szAlbum;
        f.artist = v->szArtist;
        f.width = v->nWidth;
        f.height = v->nHeight;
        f.hasResolution = true;
        break;
    }
    case MEDIA_TYPE_AUDIO: {
        auto *a = static_cast<const AudioMetaData *>(metadata);
        f.path = a->szFilePath;
        f.size = a->nSize;
        f.duration = a->nDuration;
        f.mime = a->szMimeType;
        f.album = a->szAlbum;
        f.artist = a->szArtist;
        break;
    }
    case MEDIA_TYPE_IMAGE: {
        auto *i = static_cast<const ImageMetaData *>(metadata);
        f.path = i->szFilePath;
        f.size = i->nSize;
        f.mime = i->szMimeType;
        f.width = i->nWidth;
        f.height = i->nHeight;
        f.rotation = i->nRotation;
        f.hasResolution = true;
        f.isImage = true;
        break;
    }
    default:
        break;
    }
    return f;
}

// Null for a type with no class of its own; the caller then leaves the item's class unset.
const char *ClassOf(int32_t type)
{
    switch (type) {
    case MEDIA_TYPE_VIDEO:
        return "object.item.videoItem";
    case MEDIA_TYPE_AUDIO:
        return "object.item.audioItem";
    case MEDIA_TYPE_IMAGE:
        return "object.item.imageItem";
    default:
        return nullptr;
    }
}

// Builds the resource for one item and hands its ownership to the caller, or returns null. Missing
// protocol info or a missing URL is fatal, whereas a missing thumbnail is not. Album art goes to
// the item itself, which is why the item is passed in before the resource has been added to it.
MediaItemResource *MakeResource(int32_t type, const ItemFacts &facts, const UString &resolution,
                                HttpMediaServer *fileServer, const char *host, MediaItem *item)
{
    auto *resource = new (std::nothrow) MediaItemResource();
    if (!resource)
        return nullptr;
    // The MIME type from the metadata is tried first and the file path only when that gives
    // nothing. Either way the text is ours to free through the memory manager.
    char *protocolInfo = GetProtocolInfoFromMime(facts.mime, 1);
    if (!protocolInfo)
        protocolInfo = GetProtInfo(facts.path, 1);
    if (!protocolInfo) {
        delete resource;
        return nullptr;
    }
    resource->m_ProtocolInfo.Construct(protocolInfo);
    MMemFree(kHeap, protocolInfo);
    // An empty text after the copy counts as failure too, so no resource goes out without protocol
    // info.
    if (resource->m_ProtocolInfo.GetSize() == 0) {
        delete resource;
        return nullptr;
    }
    // A size the stack does not know is left out rather than sent as 0.
    resource->m_Size = facts.size >= 0 ? static_cast<uint64_t>(facts.size) : kDidlSizeAbsent;
    // The rotation is written as plain decimal text, 90 becoming "90". Other types leave the field
    // untouched.
    if (facts.isImage) {
        resource->m_Rotate.Construct("");
        resource->m_Rotate.AppendInt64(facts.rotation);
    }
    // Division by 1000 drops the remainder, and a remainder of 300 or more adds one: 61299 gives
    // 61, 61300 gives 62.
    if (facts.duration != -1)
        resource->m_Duration = facts.duration / 1000 + (facts.duration % 1000 >= 300 ? 1 : 0);
    UString path;
    path.Construct(facts.path);
    // With an arrival address the URL is made on that address, so the client gets one it can
    // reach. A null or empty host falls back to the file server's own choice.
    const int32_t made = host && *host ? fileServer->UrlOn(host, path, resource->m_Uri, 1)
                                       : fileServer->LocalPathToUrl(path, resource->m_Uri, 1);
    if (made != 0 || resource->m_Uri.GetSize() == 0) {
        UPNP_LOG_ERROR("general error");
        delete resource;
        return nullptr;
    }
    // The thumbnail is looked up by the finished URL, so this has to follow the URL step. Any
    // failure here just leaves the item without art.
    char *thumbnail = nullptr;
    if (MM_helper_GetThumbnailUrl(type, resource->m_Uri.c_str(), &thumbnail, nullptr, nullptr) == 0 &&
        thumbnail) {
        auto *art = new (std::nothrow) AlbumArtUri();
        if (art) {
            art->m_Uri.Construct(thumbnail);
            // The item owns the art once it is added; after a failed add it is still ours to
            // delete.
            if (item->m_AlbumArtUris.Add(art) != 0)
                delete art;
        }
        MMemFree(kHeap, thumbnail);
    }
    // Empty for audio and for pictures or videos whose size is 0x0; the resolution is then left
    // out.
    if (resolution.GetSize() > 0)
        resource->m_Resolution.Assign(resolution);
    return resource;
}

} // namespace

// Turns one record into a new object that the caller must delete, or null on failure. Type 0 makes
// a container, a positive type an item and a negative type nothing. The record is only read, and
// its strings are copied into the object's own.
MediaObject *ServerDelegate::BuildMediaObject(const MediaRecord *record, HttpMediaServer *fileServer,
                                              const char *host)
{
    if (!record)
        return nullptr;
    if (record->nType == 0) {
        auto *container = new (std::nothrow) MediaContainer();
        if (!container)
            return nullptr;
        // Null texts from the record become empty ones, here and for items, so title and ids
        // always have a value.
        container->m_strTitle.Construct(record->szTitle ? record->szTitle : "");
        container->m_strObjectID.Construct(record->szObjectId ? record->szObjectId : "");
        container->m_strParentID.Construct(record->szParentId ? record->szParentId : "");
        container->m_ChildCount = record->nChildCount;
        container->m_strClass.Construct("object.container");
        return container;
    }
    if (record->nType < 0)
        return nullptr;
    auto *item = new (std::nothrow) MediaItem();
    if (!item)
        return nullptr;
    item->m_strTitle.Construct(record->szTitle ? record->szTitle : "");
    item->m_strObjectID.Construct(record->szObjectId ? record->szObjectId : "");
    item->m_strParentID.Construct(record->szParentId ? record->szParentId : "");
    // Unlike title and ids, a missing date stays unset instead of becoming an empty text.
    if (record->szDate)
        item->m_strDate.Construct(record->szDate);

    ItemFacts facts = FactsOf(record->nType, record->pMetadata);
    if (const char *itemClass = ClassOf(record->nType))
        item->m_strClass.Construct(itemClass);
    if (record->nType == MEDIA_TYPE_VIDEO || record->nType == MEDIA_TYPE_AUDIO) {
        // An empty artist is skipped, while an empty album is still copied; only a null album is
        // left out.
        if (facts.artist && facts.artist[0])
            item->m_Artists.Add(facts.artist, "");
        if (facts.album) {
            item->m_strAlbum.Construct(facts.album);
            item->m_strSummaryAlbum.Construct(facts.album);
        }
    }
    UString resolution;
    if (facts.hasResolution) {
        // Two 32-bit numbers take at most 11 characters each, so with the "x" and the end mark 24
        // bytes are enough.
        char text[32];
        // Width 1920 and height 1080 give "1920x1080". Only "0x0" is taken as unknown; with one
        // side at zero the text is kept.
        std::snprintf(text, sizeof text, "%dx%d", facts.width, facts.height);
        if (std::string(text) != "0x0")
            resolution.Construct(text);
    }
    // Without a file server no URL can be made, so the item goes back with its descriptive fields
    // alone. This comes before the path check, which means a missing path matters only when files
    // are served.
    if (!fileServer)
        return item;
    if (!facts.path) {
        delete item;
        return nullptr;
    }
    MediaItemResource *resource = MakeResource(record->nType, facts, resolution, fileServer, host, item);
    // After a failed add the item does not own the resource, so both are deleted here. When
    // MakeResource itself failed, deleting the null pointer does nothing.
    if (!resource || item->m_Resources.Add(resource) != 0) {
        delete resource;
        delete item;
        return nullptr;
    }
    return item;
}

// Describes one local file as a complete DIDL-Lite document in a new string, which the caller must
// delete. Null comes back when the metadata cannot be read, the type lies outside the range from
// video to image, or a building step fails.
UString *ServerDelegate::GetDidl(const UString &path, HttpMediaServer *fileServer)
{
    void *metadata = nullptr;
    int32_t type = 0;
    if (!path.c_str() || MM_helper_GetMetaData(path.c_str(), &metadata, &type) != 0) {
        UPNP_LOG_ERROR("general error");
        return nullptr;
    }
    UString *result = nullptr;
    MediaObject *object = nullptr;
    if (type >= MEDIA_TYPE_VIDEO && type <= MEDIA_TYPE_IMAGE) {
        // Zeroed first, so the object and parent ids stay null and come out as empty texts.
        MediaRecord record{};
        record.nType = type;
        // Every metadata record starts with nIndex and szTitle.
        record.szTitle = static_cast<VideoMetaData *>(metadata)->szTitle;
        // The record only borrows the metadata, which therefore must stay allocated until the
        // object has been built and written.
        record.pMetadata = metadata;
        result = UString::New(kDidlLiteHeader);
        object = result ? BuildMediaObject(&record, fileServer) : nullptr;
        UString text;
        // The steps are chained so that the first failure skips the rest. A half-written document
        // is deleted rather than returned.
        if (!object || Didl::ObjectToDidl(object, "*", text) != 0 || result->AppendString(text) != 0 ||
            result->Append("</DIDL-Lite>") != 0) {
            UPNP_LOG_ERROR("general error");
            delete result;
            result = nullptr;
        }
    }
    delete object;
    // Reached on every path once the metadata was fetched, including unsupported types and failed
    // builds.
    MM_helper_FreeMetaData(metadata, type);
    return result;
}

// ------------------------------------------------------------------ device

namespace
{

// One of the built-in icons, served from the library's own bytes. The
// device routes image types to ServeFile, so both ways give the bytes.
class BuiltinIconHandler : public DeviceInst::HttpRequestHandler
{
public:
    // Keeps a reference and not a copy, so the icon must outlive the handler. SetupIcons passes
    // entries of kBuiltinIcons.
    explicit BuiltinIconHandler(const BuiltinIcon &icon) : icon(icon) {}

    int32_t ServeDocument(UHttpRequest *, UHttpRequestContext *, UHttpResponse *response) override
    {
        if (!response)
            return UPNP_E_GENERAL;
        HttpHelper::SetContentType(*response, icon.mimeType);
        return HttpHelper::SetBody(*response, icon.bytes, static_cast<int32_t>(icon.size)) == 0
                   ? 0
                   : UPNP_E_GENERAL;
    }
    int32_t ServeFile(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse *response,
                      const char *) override
    {
        return ServeDocument(request, context, response);
    }

private:
    const BuiltinIcon &icon;
};

// One service to create: its type and id, the name its URLs are built from, its description text,
// and the message logged when creation fails.
struct ServiceSpec {
    const char *type;
    const char *id;
    const char *urlName;
    const char *scpd;
    const char *failure;
};

// The order matters. SetStartValues knows the first two by their index, and SetupServices puts
// those two on the device while the third goes to wmcServices. A new entry or a swap means
// changing both functions.
const ServiceSpec kServices[] = {
    {mediaserver::kContentDirectoryType, mediaserver::kContentDirectoryId, "ContentDirectory",
     mediaserver::kContentDirectoryScpd, "failed to create contentdirectory service"},
    {mediaserver::kConnectionManagerType, mediaserver::kConnectionManagerId, "ConnectionManager",
     mediaserver::kConnectionManagerScpd, "failed to create ConnectionManager service"},
    {mediaserver::kRegistrarType, mediaserver::kRegistrarId, "X_MS_MediaReceiverRegistrar",
     mediaserver::kRegistrarScpd, "failed to create X_MS_MediaReceiverRegistrar service"},
};

// Seeds the state variables that the Get... actions later copy into their answers. The results are
// joined with OR, so every call runs even after a failure; the mixed bits mean nothing as a code,
// hence the single general error at the end. Index 2, the registrar, has no start values.
int32_t SetStartValues(Service *service, int32_t index)
{
    int32_t rc = 0;
    if (index == 0) {
        rc |= service->SetStateVariableValue("ContainerUpdateIDs", "0");
        rc |= service->SetStateVariableValue("SystemUpdateID", "0");
        rc |= service->SetStateVariableValue("SortCapabilities", "");
        rc |= service->SetStateVariableValue("SearchCapabilities", "upnp:class,@refId");
        rc |= service->SetStateVariableModeration("ContainerUpdateIDs", 2000);
        rc |= service->SetStateVariableModeration("SystemUpdateID", 2000);
    } else if (index == 1) {
        UString source;
        GetSourceProtocolInfo(source);
        // An empty list leaves the variable unset without failing the setup, whereas
        // OnGetProtocolInfo treats an empty list as an error.
        if (source.GetSize() > 0)
            rc |= service->SetStateVariableValue("SourceProtocolInfo", TextOf(source));
        rc |= service->SetStateVariableValue("SinkProtocolInfo", "");
        rc |= service->SetStateVariableValue("CurrentConnectionIDs", "0");
    }
    return rc == 0 ? 0 : UPNP_E_GENERAL;
}

// Matches the start of the name only, so longer names match as well. In OnAction no tested name is
// the beginning of a later one; a new action whose name extends an existing one has to be tested
// before it.
bool NameBegins(const UString &name, const char *prefix)
{
    return name.StartsWithAt(prefix, true, 0) == 1;
}

} // namespace

ServerDelegate::ServerDelegate(const char *friendlyName, const char *udn, uint16_t port, int32_t flag)
    : DeviceInst(kDescriptionPath, udn, kDeviceType, friendlyName, port, flag)
{
}

ServerDelegate::~ServerDelegate()
{
    // Stopping here works while this class's members still exist. It also runs after an earlier
    // explicit Stop, so each step of Stop must bear being repeated. The qualified name fixes the
    // call to this class, as virtual dispatch in a destructor would anyway.
    ServerDelegate::Stop();
}

int32_t ServerDelegate::Stop()
{
    // The HTTP server goes first: its waiting connections release their
    // tasks as they go, and only then are the tasks deleted.
    DeviceInst::Stop();
    browseTasks.DeleteAll();
    {
        // AnswerBrowseRequest walks this list under the same lock. Once the list is empty, a late
        // answer finds no task and returns without waking a connection.
        DlanAutoMutex guard(&lock);
        pending.RemoveAll();
    }
    // Needs the file server to be still set; without it the rules are only forgotten, not
    // withdrawn.
    RemoveShareRules();
    return 0;
}

// Creates the services in table order and stops at the first failure. Services already handed over
// stay where they are, and only the one in progress is deleted.
int32_t ServerDelegate::SetupServices(DeviceData *device)
{
    if (!device)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof kServices / sizeof kServices[0]); ++i) {
        const ServiceSpec &spec = kServices[i];
        Service *service = Service::New(device, spec.type, spec.id);
        if (!service) {
            UPNP_LOG_ERROR("%s", spec.failure);
            return UPNP_E_GENERAL;
        }
        std::unique_ptr<UMemoryStream> scpd(
            UMemoryStream::NewCopy(spec.scpd, static_cast<int32_t>(std::strlen(spec.scpd))));
        // Each step runs only if the one before succeeded, and handing the service over comes
        // last. A nonzero result therefore means nobody else has taken the service, and it can be
        // deleted below.
        int32_t rc = !scpd ? UPNP_E_GENERAL : service->SetSCPDXML(scpd.get());
        if (rc == 0)
            rc = service->InitURLs(spec.urlName, TextOf(device->GetUDN()));
        if (rc == 0)
            rc = SetStartValues(service, i);
        // Indexes 0 and 1 become services of the device. Index 2, the registrar, is kept apart in
        // wmcServices, and SetupDevice installs its description handler.
        if (rc == 0)
            rc = i < 2 ? device->AddService(service) : wmcServices.Add(service);
        if (rc != 0) {
            UPNP_LOG_ERROR("general error");
            delete service;
            return rc;
        }
    }
    return 0;
}

// Built-in icons come first and a failure there costs just that icon. The host's own icons need
// the file server: without it the method fails, though the built-in ones are already in place. A
// host icon of unknown type is skipped, but one that cannot be published ends the setup.
int32_t ServerDelegate::SetupIcons()
{
    for (const BuiltinIcon &builtin : kBuiltinIcons) {
        DeviceDataIcon *icon =
            DeviceDataIcon::New(builtin.mimeType, builtin.width, builtin.height, builtin.depth, builtin.path);
        // Skipping here also skips the handler below, so a path is not served for an icon that is
        // not listed.
        if (!icon || icons.Add(icon) != 0) {
            delete icon;
            continue;
        }
        AddRequestHandler(new (std::nothrow) BuiltinIconHandler(builtin), builtin.path);
    }
    if (!fileServer) {
        UPNP_LOG_ERROR("null file server");
        return UPNP_E_GENERAL;
    }
    const UPtrArray &files = GetIconFiles();
    for (int32_t i = 0; i < files.GetSize(); ++i) {
        auto *file = static_cast<Icon *>(files.GetAt(i));
        const char *mime = MediaItem::GetMimeType(TextOf(file->GetPath()));
        if (!mime || !*mime) {
            UPNP_LOG_ERROR("failed to get dms icon's url");
            continue;
        }
        // Served by the device on its own port, from the path the host gave.
        if (PublishIcon(*file, mime) != 0) {
            UPNP_LOG_ERROR("create handler fail");
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}

int32_t ServerDelegate::SetupDevice()
{
    DeviceInst::SetupDevice();
    // The registrar was kept out of the device's services, so its description handler has to be
    // installed separately.
    for (int32_t i = 0; i < wmcServices.GetSize(); ++i)
        SetupServiceSCPDHandler(static_cast<Service *>(wmcServices.GetAt(i)));
    return 0;
}

// Opens the host's icon files and the media folders for serving. A path that cannot be shared is
// passed over and the result is still 0; only a missing file server is an error. Each accepted
// rule is remembered so that RemoveShareRules can withdraw it.
int32_t ServerDelegate::AddShareRules()
{
    if (!fileServer)
        return UPNP_E_GENERAL;
    ShareFileManager &share = fileServer->GetShareFileManager();
    auto add = [&](const UString &path) {
        if (path.GetSize() == 0)
            return;
        PathRule *rule = PathRule::New(path);
        // A rule the manager did not take is still ours to delete, and a failed creation passes
        // through here as null.
        if (!rule || share.AddRule(rule) != 0) {
            delete rule;
            return;
        }
        // A rule that cannot be remembered could never be withdrawn later, so it is taken back at
        // once. By now the manager has it, which is why it goes through RemoveRule and not delete.
        if (shareRules.Add(rule) != 0) {
            share.RemoveRule(rule);
            return;
        }
        UPNP_LOG_DEBUG("shared %s", TextOf(path));
    };
    const UPtrArray &files = GetIconFiles();
    for (int32_t i = 0; i < files.GetSize(); ++i)
        add(static_cast<Icon *>(files.GetAt(i))->GetPath());
    for (int32_t type : {MEDIA_TYPE_VIDEO, MEDIA_TYPE_AUDIO, MEDIA_TYPE_IMAGE}) {
        UString folder;
        // A media folder that cannot be found is left out and the other types are still shared.
        if (MM_helper_GetMediaFolder(type, folder) == 0)
            add(folder);
    }
    return 0;
}

void ServerDelegate::RemoveShareRules()
{
    if (fileServer) {
        for (int32_t i = 0; i < shareRules.GetSize(); ++i)
            fileServer->GetShareFileManager().RemoveRule(static_cast<Rule *>(shareRules.GetAt(i)));
    }
    // Emptied even without a file server, so a second call finds no rules to withdraw twice.
    shareRules.RemoveAll();
}

// ------------------------------------------------------------------ peers

bool ServerDelegate::IsServedPeer(const char *peerAddress) const
{
    return IsPeerInServedSubnets(peerAddress, TextOf(GetLocalAddress()));
}

// The subnet check stands before the base class's handling, so it covers all that comes through
// here: descriptions, icons and actions alike. A refusal is a finished answer and returns 0 with a
// 403 response in place.
int32_t ServerDelegate::ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context,
                                           UHttpResponse **response, Bundle *resumeList)
{
    if (!response)
        return UPNP_E_GENERAL;
    const char *peer = context ? TextOf(context->GetRemoteAddr().GetIp()) : nullptr;
    if (!IsServedPeer(peer)) {
        UPNP_LOG_DEBUG("request from %s outside the served subnets, refused", peer ? peer : "");
        // The response handed in is replaced, so the old one is deleted first. The caller gets the
        // new one through the same pointer.
        delete *response;
        *response = UHttpResponse::New(403, "Forbidden", "HTTP/1.1");
        return *response ? 0 : UPNP_E_GENERAL;
    }
    return DeviceInst::ProcessHttpRequest(request, context, response, resumeList);
}

// ------------------------------------------------------------------ actions

namespace
{

// Our address that a request came in on: a client on the PC's second
// network reaches the files on that one only.
const char *ArrivalOf(UHttpRequestContext *peer)
{
    // Without a connection the result is null, and MakeResource then lets the file server choose
    // the address.
    return peer ? TextOf(peer->GetLocalAddr().GetIp()) : nullptr;
}

} // namespace

// A result of 0 means the answer arguments are set. Browse and Search may also return
// UPNP_E_DEFERRED, meaning that no answer exists yet and the request will be processed again when
// its connection is woken.
int32_t ServerDelegate::OnAction(Action *action, UHttpRequestContext *peer, Bundle *holder)
{
    if (!action)
        return UPNP_E_GENERAL;
    const UString &name = action->GetName();
    if (NameBegins(name, "Browse"))
        return OnBrowse(action, peer, holder);
    if (NameBegins(name, "Search"))
        return OnSearch(action, peer, holder);
    if (NameBegins(name, "GetSystemUpdateID"))
        return OnGetSystemUpdateID(action, peer);
    if (NameBegins(name, "GetSortCapabilities"))
        return OnGetSortCapabilities(action, peer);
    if (NameBegins(name, "GetSearchCapabilities"))
        return OnGetSearchCapabilities(action, peer);
    if (NameBegins(name, "GetCurrentConnectionIDs"))
        return OnGetCurrentConnectionIDs(action, peer);
    if (NameBegins(name, "GetProtocolInfo"))
        return OnGetProtocolInfo(action, peer);
    if (NameBegins(name, "GetCurrentConnectionInfo"))
        return OnGetCurrentConnectionInfo(action, peer);
    // The registrar's clients stop at a refusal; every device they ask about
    // is let through, and the approval of browses stays with the host.
    if (NameBegins(name, "IsValidated") || NameBegins(name, "IsAuthorized")) {
        if (action->SetArgumentValue("Result", "1") != 0) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
        UPNP_LOG_INFO("Receive Action X_MS_MediaReceiverRegistrar:%s()",
                      NameBegins(name, "IsValidated") ? "IsValidated" : "IsAuthorized");
        return 0;
    }
    action->SetError(401, "No Such Action.");
    return UPNP_E_GENERAL;
}

int32_t ServerDelegate::OnGetCurrentConnectionIDs(Action *action, UHttpRequestContext *)
{
    // The one connection this server knows is number 0, the same id OnGetCurrentConnectionInfo
    // accepts.
    if (action->SetArgumentValue("ConnectionIDs", "0") != 0) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t ServerDelegate::OnGetProtocolInfo(Action *action, UHttpRequestContext *)
{
    UString source;
    if (GetSourceProtocolInfo(source) != 0 || source.GetSize() == 0 ||
        action->SetArgumentValue("Source", TextOf(source)) != 0) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t ServerDelegate::OnGetCurrentConnectionInfo(Action *action, UHttpRequestContext *)
{
    // Any id other than 0 is unknown here and gets error 706.
    if (action->VerifyArgumentValue("ConnectionID", "0") != 0) {
        action->SetError(706, "No Such Connection.");
        return UPNP_E_GENERAL;
    }
    // A fixed answer. The -1 entries say that no rendering control, transport or peer connection
    // belongs to this connection; "Output" marks the server as the sending side.
    const char *const values[][2] = {
        {"RcsID", "-1"},
        {"AVTransportID", "-1"},
        {"ProtocolInfo", ""},
        {"PeerConnectionManager", ""},
        {"PeerConnectionID", "-1"},
        {"Direction", "Output"},
        {"Status", "Unknown"},
    };
    for (const auto &v : values) {
        if (action->SetArgumentValue(v[0], v[1]) != 0) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}

// The answer is read from the service's state variables, whose first values come from
// SetStartValues. The search capabilities and the system update id below work the same way.
int32_t ServerDelegate::OnGetSortCapabilities(Action *action, UHttpRequestContext *)
{
    return action->SetOutArgumentsFromStateVariables() == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t ServerDelegate::OnGetSearchCapabilities(Action *action, UHttpRequestContext *)
{
    return action->SetOutArgumentsFromStateVariables() == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t ServerDelegate::OnGetSystemUpdateID(Action *action, UHttpRequestContext *)
{
    // This number comes from the state variable, while AnswerRecords reports the updateId member.
    // Code that changes one has to change the other if clients are to see the same value.
    return action->SetOutArgumentsFromStateVariables() == 0 ? 0 : UPNP_E_GENERAL;
}

// Sets kind to 0 for the object itself and 1 for its children. On failure kind is left as it was.
// This is a different numbering from the kind in TryMasterBrowseRequest, where 0 is Browse and 1
// is Search.
int32_t ServerDelegate::GetBrowseFlag(const char *text, int32_t &kind)
{
    UString flag;
    if (!text || flag.Construct(text) != 0)
        return UPNP_E_GENERAL;
    if (flag.StartsWithAt("BrowseMetadata", true, 0) == 1) {
        kind = 0;
        return 0;
    }
    if (flag.StartsWithAt("BrowseDirectChildren", true, 0) == 1) {
        kind = 1;
        return 0;
    }
    return UPNP_E_GENERAL;
}

// Missing arguments are refused before the host is asked. The value of the flag is checked only in
// ValidateBrowse, after the verdict.
int32_t ServerDelegate::OnBrowse(Action *action, UHttpRequestContext *peer, Bundle *holder)
{
    UString objectId, flag;
    if (action->GetArgumentValue("ObjectID", objectId) != 0 ||
        action->GetArgumentValue("BrowseFlag", flag) != 0) {
        UPNP_LOG_ERROR("on browse --- invalid args");
        action->SetError(402, "Invalid BrowseFlag arg.");
        return UPNP_E_GENERAL;
    }
    // Approval needs both a host to ask and a connection that can hold the waiting task. If either
    // is missing, the request is allowed without asking.
    if (master && holder)
        return TryMasterBrowseRequest(0, objectId, action, peer, holder);
    return ValidateBrowse(action, peer, BROWSE_VERDICT_ALLOW);
}

// The entry for the action, which settles approval only. The overload with criteria and sort order
// does the actual query, called from ValidateSearch.
int32_t ServerDelegate::OnSearch(Action *action, UHttpRequestContext *peer, Bundle *holder)
{
    UString containerId;
    if (action->GetArgumentValue("ContainerID", containerId) != 0) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    if (master && holder)
        return TryMasterBrowseRequest(1, containerId, action, peer, holder);
    return ValidateSearch(action, peer, BROWSE_VERDICT_ALLOW);
}

namespace
{

// The verdict step shared by both validations; 0 to go on.
int32_t CheckVerdict(Action *action, int32_t verdict)
{
    // Only ALLOW lets a request continue. An undecided verdict would end in error 549, so
    // TryMasterBrowseRequest must defer such requests and not pass them on.
    if (verdict == BROWSE_VERDICT_DENY) {
        action->SetError(801, "Server denied");
        return UPNP_E_GENERAL;
    }
    if (verdict != BROWSE_VERDICT_ALLOW) {
        action->SetError(549, "Server unknow error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

} // namespace

// Runs a browse whose verdict is known, either at once or when a woken request is repeated. The
// arguments are read again because only the action itself is carried over. The verdict is checked
// before the flag, so a denied client gets 801 even with a bad flag.
int32_t ServerDelegate::ValidateBrowse(Action *action, UHttpRequestContext *peer, int32_t verdict)
{
    UString objectId, flag;
    if (action->GetArgumentValue("ObjectID", objectId) != 0 ||
        action->GetArgumentValue("BrowseFlag", flag) != 0) {
        action->SetError(402, "Invalid args.");
        return UPNP_E_GENERAL;
    }
    if (CheckVerdict(action, verdict) != 0)
        return UPNP_E_GENERAL;
    int32_t kind = 0;
    if (GetBrowseFlag(TextOf(flag), kind) != 0) {
        UPNP_LOG_ERROR("on browse --- browsseflag value not allowed");
        action->SetError(402, "Invalid BrowseFlag arg.");
        return UPNP_E_GENERAL;
    }
    int32_t rc =
        kind == 0 ? OnBrowseMetadata(action, objectId, peer) : OnBrowseDirectChildren(action, objectId, peer);
    // Fills in a general code only when no step has set its own, so a 701 or 402 from further down
    // reaches the client.
    if (rc != 0 && action->GetErrorCode() == 0)
        action->SetError(800, "Internal error");
    return rc;
}

int32_t ServerDelegate::ValidateSearch(Action *action, UHttpRequestContext *peer, int32_t verdict)
{
    UString criteria, containerId;
    if (action->GetArgumentValue("SearchCriteria", criteria) != 0 ||
        action->GetArgumentValue("ContainerID", containerId) != 0) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    if (CheckVerdict(action, verdict) != 0)
        return UPNP_E_GENERAL;
    int32_t rc = 0;
    // Without criteria there is nothing to match, so the search becomes a plain listing of the
    // container's direct children.
    if (criteria.GetSize() == 0) {
        rc = OnBrowseDirectChildren(action, containerId, peer);
    } else {
        UString sort;
        if (action->GetArgumentValue("SortCriteria", sort) != 0)
            return UPNP_E_GENERAL;
        rc = OnSearch(action, containerId, criteria, sort, peer);
    }
    if (rc != 0 && action->GetErrorCode() == 0)
        action->SetError(800, "Internal error");
    return rc;
}

// Reads the filter and the paging numbers for all three queries. An empty filter becomes "*",
// meaning all properties. A missing argument returns its code without setting an action error,
// which the validating caller then supplies; malformed numbers or a negative count set 402. A
// count of 0 is accepted and passed on.
int32_t ServerDelegate::ReadPaging(Action *action, const char *logPrefix, UString &filter, uint32_t &start,
                                   int32_t &count)
{
    UString startText, countText;
    int32_t rc = action->GetArgumentValue("Filter", filter);
    if (rc == 0)
        rc = action->GetArgumentValue("StartingIndex", startText);
    if (rc == 0)
        rc = action->GetArgumentValue("RequestedCount", countText);
    if (rc != 0)
        return rc;
    UPNP_LOG_DEBUG("%sfilter = %s, startindex = %s, reqcount = %s", logPrefix, TextOf(filter),
                   TextOf(startText), TextOf(countText));
    if (filter.GetSize() == 0)
        filter.Construct("*");
    // Numbers from the network are read strictly: a sign, digits, nothing
    // else, and within the width.
    if (startText.ToUInt32(start, false) != 0 || countText.ToInteger(count, false) != 0 || count < 0) {
        action->SetError(402, "Invalid args");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Writes the records as one DIDL-Lite document and sets the four output arguments. The number of
// records written and the count reported are separate, since a metadata browse writes at most one.
// With none to write, records may be null and the document has just its header and end tag.
int32_t ServerDelegate::AnswerRecords(Action *action, const UString &filter, const char *browsedId,
                                      bool forWmc, MediaRecord *records, int32_t written, int32_t count,
                                      int32_t total, const char *host)
{
    UString result;
    if (result.Construct(kDidlLiteHeader) != 0)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < written; ++i) {
        MediaObject *object = BuildMediaObject(&records[i], fileServer, host);
        // One record that cannot be built fails the whole answer; skipping it would leave
        // NumberReturned higher than the number of entries in the text.
        if (!object) {
            UPNP_LOG_ERROR("failed");
            return UPNP_E_GENERAL;
        }
        // The class depends on the container being browsed and has to be corrected before the
        // object is turned into text.
        if (forWmc)
            WMC_FixObjectClass(browsedId, object);
        UString text;
        int32_t rc = Didl::ObjectToDidl(object, TextOf(filter), text);
        // Deleted before the result is looked at, so the success and failure paths both free it.
        delete object;
        if (rc != 0 || result.AppendString(text) != 0)
            return UPNP_E_GENERAL;
    }
    if (result.Append("</DIDL-Lite>") != 0)
        return UPNP_E_GENERAL;
    UString number, matches, update;
    if (number.Construct("") != 0 || number.AppendInt64(count) != 0 || matches.Construct("") != 0 ||
        matches.AppendInt64(total) != 0 || update.Construct("") != 0 || update.AppendUInt64(updateId) != 0)
        return UPNP_E_GENERAL;
    if (action->SetArgumentValue("Result", TextOf(result)) != 0 ||
        action->SetArgumentValue("NumberReturned", TextOf(number)) != 0 ||
        action->SetArgumentValue("TotalMatches", TextOf(matches)) != 0 ||
        action->SetArgumentValue("UpdateID", TextOf(update)) != 0) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Answers for the object itself. A bad object id is the one tree failure reported to the client,
// as 701; any other is answered as a success with no entries.
int32_t ServerDelegate::OnBrowseMetadata(Action *action, const UString &objectId, UHttpRequestContext *peer)
{
    UString filter;
    uint32_t start = 0;
    int32_t count = 0;
    int32_t rc = ReadPaging(action, "", filter, start, count);
    if (rc != 0)
        return rc;
    MediaRecord *records = nullptr;
    int32_t total = 0;
    // Count goes in as the number requested and comes back as the number of records, which is also
    // what the free call needs.
    rc = Dms_helper_BrowseMediaObject(TextOf(objectId), DMS_BROWSE_METADATA, static_cast<int32_t>(start),
                                      &records, &count, &total);
    if (rc == UPNP_E_BAD_OBJECT_ID) {
        Dms_helper_FreeObjects(records, records ? count : 0);
        action->SetError(701, "No such object");
        return UPNP_E_GENERAL;
    }
    if (rc != 0) {
        // Freed and then cleared, so that the answer below sees an empty set and the last free
        // does not release the same records twice.
        Dms_helper_FreeObjects(records, records ? count : 0);
        records = nullptr;
        count = 0;
        total = 0;
    }
    // Only the object itself is written, whatever the tree handed back.
    rc = AnswerRecords(action, filter, TextOf(objectId), false, records, count > 0 ? 1 : 0, count, total,
                       ArrivalOf(peer));
    Dms_helper_FreeObjects(records, records ? count : 0);
    return rc;
}

// Lists a container. The count left by the query serves both as records written and as
// NumberReturned: if it comes back as 5 with a total of 25, five entries are written and the
// answer says 5 of 25.
int32_t ServerDelegate::OnBrowseDirectChildren(Action *action, const UString &objectId,
                                               UHttpRequestContext *peer)
{
    UString filter;
    uint32_t start = 0;
    int32_t count = 0;
    int32_t rc = ReadPaging(action, "", filter, start, count);
    if (rc != 0)
        return rc;
    // This one flag picks the tree and also tells AnswerRecords to correct the classes, so both
    // must use the same value.
    const bool wmc = IsXboxClient(action->GetRequest()) == 1;
    MediaRecord *records = nullptr;
    int32_t total = 0;
    rc = wmc ? WMC_BrowseMediaObject(TextOf(objectId), DMS_BROWSE_DIRECT_CHILDREN,
                                     static_cast<int32_t>(start), &records, &count, &total)
             : Dms_helper_BrowseMediaObject(TextOf(objectId), DMS_BROWSE_DIRECT_CHILDREN,
                                            static_cast<int32_t>(start), &records, &count, &total);
    // A failed query and an empty container look the same to the client: a successful answer with
    // no entries and both numbers 0. Clearing the pointer also keeps the final free from repeating
    // this one.
    if (rc != 0 || total == 0) {
        UPNP_LOG_DEBUG("failed");
        Dms_helper_FreeObjects(records, records ? count : 0);
        records = nullptr;
        count = 0;
        total = 0;
    }
    UPNP_LOG_DEBUG("reqcount = %d, totalmatch = %d", count, total);
    rc = AnswerRecords(action, filter, TextOf(objectId), wmc, records, count, count, total, ArrivalOf(peer));
    Dms_helper_FreeObjects(records, records ? count : 0);
    return rc;
}

int32_t ServerDelegate::OnSearch(Action *action, const UString &containerId, const UString &criteria,
                                 const UString &sortCriteria, UHttpRequestContext *peer)
{
    UString filter;
    uint32_t start = 0;
    int32_t count = 0;
    int32_t rc = ReadPaging(action, "===OnSearch===", filter, start, count);
    if (rc != 0)
        return rc;
    // Carries criteria and sort order to the query as one object, which is released on every
    // return below.
    std::unique_ptr<StringPair> pair(StringPair::New(TextOf(criteria), TextOf(sortCriteria)));
    if (!pair) {
        UPNP_LOG_ERROR("failed");
        return UPNP_E_GENERAL;
    }
    const bool wmc = IsXboxClient(action->GetRequest()) == 1;
    MediaRecord *records = nullptr;
    int32_t total = 0;
    rc = wmc ? WMC_SearchMediaObject(TextOf(containerId), pair.get(), static_cast<int32_t>(start), &records,
                                     &count, &total)
             : Dms_helper_SearchMediaObject(TextOf(containerId), pair.get(), static_cast<int32_t>(start),
                                            &records, &count, &total);
    // Bad criteria are the one query failure passed back. No error code is set here, so
    // ValidateSearch supplies it. Other failures become an empty, successful answer below.
    if (rc == UPNP_E_BAD_SEARCH_CRITERIA) {
        Dms_helper_FreeObjects(records, records ? count : 0);
        return UPNP_E_BAD_SEARCH_CRITERIA;
    }
    if (rc != 0 || total == 0) {
        UPNP_LOG_DEBUG("not matched items");
        Dms_helper_FreeObjects(records, records ? count : 0);
        records = nullptr;
        count = 0;
        total = 0;
    }
    rc = AnswerRecords(action, filter, TextOf(containerId), wmc, records, count, count, total,
                       ArrivalOf(peer));
    Dms_helper_FreeObjects(records, records ? count : 0);
    return rc;
}

// ------------------------------------------------------------------ approval

int32_t ServerDelegate::Validate(int32_t kind, Action *action, UHttpRequestContext *peer, int32_t verdict)
{
    // Kind 0 is Browse and 1 is Search, as OnBrowse and OnSearch pass them.
    return kind == 0 ? ValidateBrowse(action, peer, verdict) : ValidateSearch(action, peer, verdict);
}

// Settles whether a request may go on, asking the host at most once while a task for this
// connection is pending. The lock is held from the search of the list until the new task is
// complete, the host's callback included. If the host answers from another thread in the meantime,
// AnswerBrowseRequest has to wait for the lock and then finds the task, so the answer is not lost.
int32_t ServerDelegate::TryMasterBrowseRequest(int32_t kind, const UString &objectId, Action *action,
                                               UHttpRequestContext *peer, Bundle *holder)
{
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < pending.GetSize(); ++i) {
        auto *task = static_cast<MasterBrowseRequestTask *>(pending.GetAt(i));
        if (task->owner != holder)
            continue;
        // Still undecided: the request is parked again under the existing task, and the host is
        // not asked a second time.
        if (task->verdict == BROWSE_VERDICT_NONE) {
            task->parked = 1;
            return UPNP_E_DEFERRED;
        }
        // A decision given for this connection holds for its later requests.
        return Validate(kind, action, peer, task->verdict);
    }

    const char *address = peer ? TextOf(peer->GetRemoteAddr().GetIp()) : "";
    BrowseRequest request;
    // When the counter wraps to 0 it moves on to 1, so 0 is never given out as a handle.
    if (++nextHandle == 0)
        ++nextHandle;
    request.handle = nextHandle;
    request.timeoutMs = BrowseRequest::kTimeoutMs;
    request.remoteAddress.Construct(address);
    request.objectId.Assign(objectId);
    request.pincode.Assign(action->GetAccessPincode());
    // The host is given an empty text in place of a null pincode.
    if (request.pincode.c_str() == nullptr)
        request.pincode.Construct("");
    UPNP_LOG_DEBUG("remote browser address ip:%s", address);

    BrowseRequestResp response;
    master->OnBrowseRequest(request, response);
    // An immediate decision, yes or no, is used for this request only. No task is kept, so the
    // next request on the connection asks the host again.
    if (response.verdict != BROWSE_VERDICT_NONE)
        return Validate(kind, action, peer, response.verdict);

    // The task is given the pending list and tells through listed whether it got in. An unlisted
    // task could not be found by its handle, so the request is denied instead.
    auto *task = new (std::nothrow) MasterBrowseRequestTask(this, address, &pending);
    if (!task || !task->listed) {
        delete task;
        UPNP_LOG_ERROR("general error");
        return Validate(kind, action, peer, BROWSE_VERDICT_DENY);
    }
    // Filled in while the lock is still held, so an answer cannot meet a task without its handle
    // or owner.
    task->handle = request.handle;
    task->owner = holder;
    task->timeoutMs = request.timeoutMs;
    // Marks a request that is waiting to be woken; AnswerBrowseRequest wakes the connection only
    // while this is set.
    task->parked = 1;
    if (holder->Add(task) != 0) {
        // Without its place in the connection the task could never be let
        // go; the request is denied rather than left hanging.
        delete task;
        return Validate(kind, action, peer, BROWSE_VERDICT_DENY);
    }
    if (browseTasks.Visit(task, nullptr, 50) != 0)
        UPNP_LOG_ERROR("failed to start the approval task; the request waits for the host alone");
    return UPNP_E_DEFERRED;
}

// Takes the host's later decision for a handle from OnBrowseRequest. An undecided verdict changes
// nothing, and an unknown handle is ignored; both return 0, so the caller cannot tell from the
// result whether a request was waiting.
int32_t ServerDelegate::AnswerBrowseRequest(uint32_t handle, int32_t verdict)
{
    if (verdict == BROWSE_VERDICT_NONE) {
        UPNP_LOG_DEBUG("no decision for request %u, it keeps waiting", handle);
        return 0;
    }
    // Both are picked up under the lock and used after it is released.
    Bundle *wake = nullptr;
    MasterBrowseRequestTask *keep = nullptr;
    {
        DlanAutoMutex guard(&lock);
        for (int32_t i = 0; i < pending.GetSize(); ++i) {
            auto *task = static_cast<MasterBrowseRequestTask *>(pending.GetAt(i));
            if (task->handle != handle)
                continue;
            // Stored on the task and not passed along: the woken request comes back through
            // TryMasterBrowseRequest, finds the task by its owner and reads the verdict there.
            task->verdict = verdict;
            if (task->parked) {
                // Cleared before waking, so a second answer for the same handle can change the
                // verdict but does not wake the connection again.
                task->parked = 0;
                wake = task->owner;
                keep = task;
            }
            break;
        }
    }
    // Waking processes the saved request, which takes the HTTP server's lock
    // and then ours: never while ours is held.
    if (wake) {
        wake->SetAutoRelease(1);
        // The task itself is kept out of the release, since it carries the verdict for the
        // repeated request and for later ones on this connection.
        wake->ReleaseExcept(keep);
    }
    return 0;
}
