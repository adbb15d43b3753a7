/*
 * Converts media objects of the stack into flat host records and back, and frees those records.
 * Outward, copyMediaObjectToRemoteItemNode fills the caller's record and, unless the object is a
 * container, attaches a details block with arrays of resources and album art. Backward,
 * copyPresentItemToMediaItem builds a new item from such a record, and GetMediaItemDidl carries on
 * from there to DIDL-Lite text. Record structures start zeroed, so a failure midway can pass the
 * half-built structure to the ordinary release functions. Record memory comes from the C heap,
 * while media items use new and delete; the two must not be mixed.
 */
#include "upnp/devices/eqo/presentitemconversion.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "runtime/mmemory.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"

namespace
{

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// The zeroing turns unset pointers into null and counts into 0, which the release functions depend
// on when a structure was only partly filled.
void *ZeroedBlock(size_t size)
{
    void *block = MMemAlloc(kHeap, size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

// A heap copy of the text; "" for an empty or unset one.
char *CopyText(const UString &text)
{
    size_t length = static_cast<size_t>(text.GetSize());
    auto *copy = static_cast<char *>(MMemAlloc(kHeap, length + 1));
    if (!copy)
        return nullptr;
    // An unset text can have a null c_str(), which memcpy must not receive even for length 0. The
    // result is then a one-byte empty string, so a null return means only that memory ran out.
    if (length > 0)
        std::memcpy(copy, text.c_str(), length);
    copy[length] = 0;
    return copy;
}

char *CopyBytes(const char *text, size_t length)
{
    auto *copy = static_cast<char *>(MMemAlloc(kHeap, length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// The rotation text as the record carries it: its signed value cut to 32
// bits, 0 when there is none.
intptr_t RotationOf(const UString &rotate)
{
    if (rotate.GetSize() == 0)
        return 0;
    int64_t value = 0;
    if (StrToInt64(rotate.c_str(), value, true, nullptr) != 0)
        return 0;
    // Keeps the low 32 bits and reads them as signed. A parsed 4294967206 becomes -90, and so does
    // a parsed -90, which passes through the same unsigned value on its way.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

void FreeResource(PresentResource *res)
{
    if (!res)
        return;
    for (char *text :
         {res->szUri, res->szImportUri, res->szProtocolInfo, res->szProtection, res->szResolution})
        MMemFree(kHeap, text);
    MMemFree(kHeap, res);
}

void FreeAlbumArt(PresentAlbumArt *art)
{
    if (!art)
        return;
    MMemFree(kHeap, art->szUri);
    MMemFree(kHeap, art);
}

// Frees everything the record points to and zeroes it; the record's own
// block stays.
void ReleaseContents(PresentItem *record)
{
    for (char *text : {record->szObjectId, record->szParentId, record->szRefId, record->szTitle})
        MMemFree(kHeap, text);
    freePresentItemDetails(record->pDetails);
    // This clears pNext as well, so whoever walks a chain has to read the link before releasing
    // the record.
    std::memset(record, 0, sizeof *record);
}

PresentResource *MakeResource(const MediaItemResource &from)
{
    auto *res = static_cast<PresentResource *>(ZeroedBlock(sizeof(PresentResource)));
    if (!res)
        return nullptr;
    res->szUri = CopyText(from.m_Uri);
    res->szImportUri = CopyText(from.m_ImportUri);
    res->szProtocolInfo = CopyText(from.m_ProtocolInfo);
    res->szProtection = CopyText(from.m_Protection);
    res->szResolution = CopyText(from.m_Resolution);
    // The five copies are checked together after all were tried; FreeResource then releases
    // whichever of them succeeded.
    if (!res->szUri || !res->szImportUri || !res->szProtocolInfo || !res->szProtection ||
        !res->szResolution) {
        FreeResource(res);
        return nullptr;
    }
    res->nDuration = from.m_Duration;
    res->nSize = from.m_Size;
    res->nSpare1 = from.m_Spare1;
    res->nSpare2 = from.m_Spare2;
    res->nSpare3 = from.m_Spare3;
    res->nSpare4 = from.m_Spare4;
    res->nSpare5 = from.m_Spare5;
    res->nRotation = RotationOf(from.m_Rotate);
    return res;
}

// Builds the block in stages under one ok flag: texts, resources, album art. The first failure
// skips the later stages and ends in the single cleanup at the bottom, which frees everything made
// so far.
PresentItemDetails *MakeDetails(const MediaObject &object)
{
    auto *details = static_cast<PresentItemDetails *>(ZeroedBlock(PRESENT_ITEM_DETAILS_BLOCK_SIZE));
    if (!details)
        return nullptr;
    details->szCreator = CopyText(object.m_strCreator);
    details->szDate = CopyText(object.m_strDate);
    details->szAlbum = CopyText(object.m_strSummaryAlbum);
    details->szGenre = CopyText(object.m_strSummaryGenre);
    details->szArtist = CopyText(object.m_strSummaryArtist);
    bool ok =
        details->szCreator && details->szDate && details->szAlbum && details->szGenre && details->szArtist;
    details->nKind = PresentKindFromClass(object.m_strClass);

    size_t resCount = static_cast<size_t>(object.m_Resources.GetSize());
    if (ok && resCount > 0) {
        details->ppRes = static_cast<PresentResource **>(ZeroedBlock(resCount * sizeof(PresentResource *)));
        ok = details->ppRes != nullptr;
        // The count is set once the array exists and before its slots are filled. If the third of
        // three resources fails, the release walks all three slots, frees the first two and skips
        // the null one. Setting the count after the loop would leak the first two.
        if (ok)
            details->nResCount = resCount;
        for (size_t i = 0; ok && i < resCount; ++i) {
            details->ppRes[i] = MakeResource(*object.GetResource(static_cast<int>(i)));
            ok = details->ppRes[i] != nullptr;
        }
    }
    size_t artCount = static_cast<size_t>(object.m_AlbumArtUris.GetSize());
    if (ok && artCount > 0) {
        details->ppAlbumArt =
            static_cast<PresentAlbumArt **>(ZeroedBlock(artCount * sizeof(PresentAlbumArt *)));
        ok = details->ppAlbumArt != nullptr;
        if (ok)
            details->nAlbumArtCount = artCount;
        for (size_t i = 0; ok && i < artCount; ++i) {
            auto *art = static_cast<PresentAlbumArt *>(ZeroedBlock(sizeof(PresentAlbumArt)));
            // The entry goes into its slot before its text is copied, so that a failed copy leaves
            // it reachable for freePresentItemDetails.
            details->ppAlbumArt[i] = art;
            ok = art && (art->szUri = CopyText(object.GetAlbumArt(static_cast<int>(i))->m_Uri)) != nullptr;
        }
    }
    if (!ok) {
        freePresentItemDetails(details);
        return nullptr;
    }
    return details;
}

int SetText(UString &field, const char *text)
{
    return text ? field.Construct(text) : 0;
}

} // namespace

// Searches for a substring, so derived classes count too: in "object.item.audioItem.musicTrack"
// the text "audioItem" is found at index 12, giving PRESENT_KIND_AUDIO. The first match wins, in
// the order audio, video, image.
uintptr_t PresentKindFromClass(const UString &objectClass)
{
    if (objectClass.GetSize() == 0)
        return PRESENT_KIND_NONE;
    if (objectClass.Find("audioItem", 0, true) >= 0)
        return PRESENT_KIND_AUDIO;
    if (objectClass.Find("videoItem", 0, true) >= 0)
        return PRESENT_KIND_VIDEO;
    if (objectClass.Find("imageItem", 0, true) >= 0)
        return PRESENT_KIND_IMAGE;
    return PRESENT_KIND_NONE;
}

// Only the base class comes back. An object of class "object.item.audioItem.musicTrack" sent out
// as PRESENT_KIND_AUDIO returns as plain "object.item.audioItem".
const char *PresentKindToClass(uintptr_t kind)
{
    switch (kind) {
    case PRESENT_KIND_AUDIO:
        return "object.item.audioItem";
    case PRESENT_KIND_VIDEO:
        return "object.item.videoItem";
    case PRESENT_KIND_IMAGE:
        return "object.item.imageItem";
    default:
        return nullptr;
    }
}

int copyMediaObjectToRemoteItemNode(MediaObject *object, PresentItem *record)
{
    if (!object || !record)
        return UPNP_E_MISSING_ARGUMENT;
    // Old contents are overwritten, not freed, and pNext is lost too; a caller reusing a record
    // must release it first and link it into a chain only afterwards.
    std::memset(record, 0, sizeof *record);
    record->szObjectId = CopyText(object->m_strObjectID);
    record->szParentId = CopyText(object->m_strParentID);
    record->szTitle = CopyText(object->m_strTitle);
    bool ok = record->szObjectId && record->szParentId && record->szTitle;
    // An unset reference id stays null in the record, unlike the other texts, which become "". The
    // host can thus tell an item without a reference from one whose reference is empty.
    if (ok && object->m_strRefID.c_str()) {
        record->szRefId = CopyText(object->m_strRefID);
        ok = record->szRefId != nullptr;
    }
    bool container = object->AsContainer() != nullptr;
    record->nFlags = container ? PRESENT_ITEM_FLAG_CONTAINER : PRESENT_ITEM_FLAG_ITEM;
    if (object->GetExtraFlag())
        record->nFlags |= PRESENT_ITEM_FLAG_EXTRA;
    record->nExtraValue = object->GetExtraValue();
    // Containers keep pDetails null, and copyPresentItemToMediaItem refuses such records, so only
    // items can make the way back.
    if (ok && !container) {
        record->pDetails = MakeDetails(*object);
        ok = record->pDetails != nullptr;
    }
    if (!ok) {
        // Frees the contents only, since the record's own block belongs to the caller.
        ReleaseContents(record);
        return UPNP_E_NO_MEMORY;
    }
    return 0;
}

void freePresentItemDetails(PresentItemDetails *details)
{
    if (!details)
        return;
    for (char *text :
         {details->szCreator, details->szDate, details->szAlbum, details->szGenre, details->szArtist})
        MMemFree(kHeap, text);
    if (details->ppRes) {
        // Slots may be null after an interrupted build; FreeResource passes over them, as
        // FreeAlbumArt does below.
        for (uintptr_t i = 0; i < details->nResCount; ++i)
            FreeResource(details->ppRes[i]);
        MMemFree(kHeap, details->ppRes);
    }
    if (details->ppAlbumArt) {
        for (uintptr_t i = 0; i < details->nAlbumArtCount; ++i)
            FreeAlbumArt(details->ppAlbumArt[i]);
        MMemFree(kHeap, details->ppAlbumArt);
    }
    MMemFree(kHeap, details);
}

void freePresentItem(PresentItem *record)
{
    if (!record)
        return;
    ReleaseContents(record);
    MMemFree(kHeap, record);
}

void freePresentItemChain(PresentItem *chain)
{
    while (chain) {
        // The link has to be saved first, because freeing the record destroys it.
        PresentItem *next = chain->pNext;
        freePresentItem(chain);
        chain = next;
    }
}

// The output is cleared early and set only at the very end, so after a failure past the argument
// check the caller finds null there and has nothing to delete. Null texts in the record count as
// success and leave the item's field as constructed.
int EqoServerController::copyPresentItemToMediaItem(const PresentItem *record, MediaItem **out)
{
    if (!record || !out)
        return UPNP_E_MISSING_ARGUMENT;
    *out = nullptr;
    const PresentItemDetails *details = record->pDetails;
    if (!details) {
        UPNP_LOG_ERROR("no detail infomation");
        return UPNP_E_MISSING_ARGUMENT;
    }
    auto *item = new (std::nothrow) MediaItem();
    if (!item)
        return UPNP_E_NO_MEMORY;
    bool ok = SetText(item->m_strObjectID, record->szObjectId) == 0 &&
              SetText(item->m_strParentID, record->szParentId) == 0 &&
              SetText(item->m_strTitle, record->szTitle) == 0 &&
              SetText(item->m_strCreator, details->szCreator) == 0 &&
              SetText(item->m_strDate, details->szDate) == 0 &&
              SetText(item->m_strSummaryAlbum, details->szAlbum) == 0 &&
              SetText(item->m_strSummaryGenre, details->szGenre) == 0 &&
              SetText(item->m_strSummaryArtist, details->szArtist) == 0;

    for (uintptr_t i = 0; ok && details->ppRes && i < details->nResCount; ++i) {
        const PresentResource *from = details->ppRes[i];
        if (!from)
            continue;
        auto *res = new (std::nothrow) MediaItemResource();
        ok = res != nullptr;
        if (!ok)
            break;
        res->m_Spare1 = static_cast<int32_t>(from->nSpare1);
        res->m_Spare2 = static_cast<int32_t>(from->nSpare2);
        res->m_Spare3 = static_cast<int32_t>(from->nSpare3);
        res->m_Spare4 = static_cast<int32_t>(from->nSpare4);
        res->m_Spare5 = static_cast<int32_t>(from->nSpare5);
        res->m_Duration = static_cast<int32_t>(from->nDuration);
        res->m_Size = from->nSize;
        UPNP_LOG_DEBUG("szResolution is %s", from->szResolution ? from->szResolution : "");
        ok = SetText(res->m_Protection, from->szProtection) == 0 &&
             SetText(res->m_ProtocolInfo, from->szProtocolInfo) == 0 &&
             SetText(res->m_Resolution, from->szResolution) == 0 && SetText(res->m_Uri, from->szUri) == 0;
        UPNP_LOG_DEBUG("pItemRes->m_Resolution is %s",
                       res->m_Resolution.c_str() ? res->m_Resolution.c_str() : "");
        // A rotation written back as an unsigned number would turn -90 into
        // 4294967206; it is written signed. -1 means "none".
        int32_t rotation = static_cast<int32_t>(from->nRotation);
        if (ok && rotation != -1)
            ok = res->m_Rotate.Construct(std::to_string(rotation).c_str()) == 0;
        // Until Add succeeds the resource belongs to this function and must be deleted here;
        // afterwards the item's list holds it, and deleting it here would leave a dangling pointer
        // in the list.
        if (!ok || item->m_Resources.Add(res) != 0) {
            delete res;
            ok = false;
        }
    }
    for (uintptr_t i = 0; ok && details->ppAlbumArt && i < details->nAlbumArtCount; ++i) {
        const PresentAlbumArt *from = details->ppAlbumArt[i];
        if (!from)
            continue;
        auto *art = new (std::nothrow) AlbumArtUri();
        // The chain covers allocation, text and insertion at once. Deleting a null pointer does
        // nothing, so the single delete below serves all three failures.
        ok = art && art->m_Uri.Construct(from->szUri) == 0 && item->m_AlbumArtUris.Add(art) == 0;
        if (!ok)
            delete art;
    }
    if (!ok) {
        delete item;
        return UPNP_E_NO_MEMORY;
    }
    // A record of this kind has no class text to give the item, so it is refused, with the same
    // code as a lack of memory.
    if (details->nKind == PRESENT_KIND_NONE) {
        delete item;
        return UPNP_E_NO_MEMORY;
    }
    // For a kind outside the known ones the lookup answers null, and the item is returned with the
    // class its constructor left.
    if (const char *objectClass = PresentKindToClass(details->nKind)) {
        if (item->m_strClass.Construct(objectClass) != 0) {
            delete item;
            return UPNP_E_NO_MEMORY;
        }
    }
    *out = item;
    return 0;
}

char *EqoServerController::GetMediaItemDidl(const PresentItem *record)
{
    if (!record)
        return nullptr;
    MediaItem *item = nullptr;
    char *didl = nullptr;
    if (copyPresentItemToMediaItem(record, &item) == 0) {
        UString text;
        // The parts must be added in this order to form one document, and the first failure stops
        // the chain, so no partial text is returned.
        if (text.Append(kDidlLiteHeader) == 0 && Didl::ObjectToDidl(item, "*", text) == 0 &&
            text.Append(kDidlLiteTrailer) == 0)
            didl = CopyBytes(text.c_str(), static_cast<size_t>(text.GetSize()));
    }
    // The item was needed only for the text. After a failed conversion it is still null and the
    // delete has no effect.
    delete item;
    if (!didl)
        UPNP_LOG_DEBUG("general error");
    return didl;
}
