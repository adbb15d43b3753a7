#include "upnp/serverdelegate.h"

#include <cstdio>
#include <new>

#include "baseutility/logprinter.h"
#include "runtime/mmemory.h"
#include "upnp/didl.h"
#include "upnp/fileprotocolinfo.h"
#include "upnp/httpmediaserver.h"
#include "upnp/protocolinfo.h"

namespace {

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// What an item takes from its metadata record, whatever its type.
struct ItemFacts {
    const char *path = nullptr;
    int64_t size = kMediaSizeUnknown;
    int32_t duration = -1;
    const char *mime = nullptr;
    const char *album = nullptr;
    const char *artist = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rotation = 0;
    bool hasResolution = false;
    bool isImage = false;
};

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

MediaItemResource *MakeResource(int32_t type, const ItemFacts &facts, const UString &resolution,
                                HttpMediaServer *fileServer, MediaItem *item)
{
    auto *resource = new (std::nothrow) MediaItemResource();
    if (!resource)
        return nullptr;
    char *protocolInfo = GetProtocolInfoFromMime(facts.mime, 1);
    if (!protocolInfo)
        protocolInfo = GetProtInfo(facts.path, 1);
    if (!protocolInfo) {
        delete resource;
        return nullptr;
    }
    resource->m_ProtocolInfo.Construct(protocolInfo);
    MMemFree(kHeap, protocolInfo);
    if (resource->m_ProtocolInfo.GetSize() == 0) {
        delete resource;
        return nullptr;
    }
    // A size the stack does not know is left out rather than sent as 0.
    resource->m_Size = facts.size >= 0 ? static_cast<uint64_t>(facts.size) : kDidlSizeAbsent;
    if (facts.isImage) {
        resource->m_Rotate.Construct("");
        resource->m_Rotate.AppendInt64(facts.rotation);
    }
    if (facts.duration != -1)
        resource->m_Duration = facts.duration / 1000 + (facts.duration % 1000 >= 300 ? 1 : 0);
    UString path;
    path.Construct(facts.path);
    if (fileServer->LocalPathToUrl(path, resource->m_Uri, 1) != 0 || resource->m_Uri.GetSize() == 0) {
        UPNP_LOG_ERROR("general error");
        delete resource;
        return nullptr;
    }
    char *thumbnail = nullptr;
    if (MM_helper_GetThumbnailUrl(type, resource->m_Uri.c_str(), &thumbnail, nullptr, nullptr) == 0 && thumbnail) {
        auto *art = new (std::nothrow) AlbumArtUri();
        if (art) {
            art->m_Uri.Construct(thumbnail);
            if (item->m_AlbumArtUris.Add(art) != 0)
                delete art;
        }
        MMemFree(kHeap, thumbnail);
    }
    if (resolution.GetSize() > 0)
        resource->m_Resolution.Assign(resolution);
    return resource;
}

}  // namespace

MediaObject *ServerDelegate::BuildMediaObject(const MediaRecord *record, HttpMediaServer *fileServer)
{
    if (!record)
        return nullptr;
    if (record->nType == 0) {
        auto *container = new (std::nothrow) MediaContainer();
        if (!container)
            return nullptr;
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
    if (record->szDate)
        item->m_strDate.Construct(record->szDate);

    ItemFacts facts = FactsOf(record->nType, record->pMetadata);
    if (const char *itemClass = ClassOf(record->nType))
        item->m_strClass.Construct(itemClass);
    if (record->nType == MEDIA_TYPE_VIDEO || record->nType == MEDIA_TYPE_AUDIO) {
        if (facts.artist && facts.artist[0])
            item->m_Artists.Add(facts.artist, "");
        if (facts.album) {
            item->m_strAlbum.Construct(facts.album);
            item->m_strSummaryAlbum.Construct(facts.album);
        }
    }
    UString resolution;
    if (facts.hasResolution) {
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", facts.width, facts.height);
        if (std::string(text) != "0x0")
            resolution.Construct(text);
    }
    if (!fileServer)
        return item;
    if (!facts.path) {
        delete item;
        return nullptr;
    }
    MediaItemResource *resource = MakeResource(record->nType, facts, resolution, fileServer, item);
    if (!resource || item->m_Resources.Add(resource) != 0) {
        delete resource;
        delete item;
        return nullptr;
    }
    return item;
}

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
        MediaRecord record{};
        record.nType = type;
        // Every metadata record starts with nIndex and szTitle.
        record.szTitle = static_cast<VideoMetaData *>(metadata)->szTitle;
        record.pMetadata = metadata;
        result = UString::New(kDidlLiteHeader);
        object = result ? BuildMediaObject(&record, fileServer) : nullptr;
        UString text;
        if (!object || Didl::ObjectToDidl(object, "*", text) != 0 || result->AppendString(text) != 0 ||
            result->Append("</DIDL-Lite>") != 0) {
            UPNP_LOG_ERROR("general error");
            delete result;
            result = nullptr;
        }
    }
    delete object;
    MM_helper_FreeMetaData(metadata, type);
    return result;
}
