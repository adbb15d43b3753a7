/*
 * Copies and frees C records whose texts and blocks come from MMemAlloc. Both copy functions go
 * through copyDesc(), which returns a whole copy or null. The free functions work from the
 * innermost texts outwards and skip null pointers, which lets copyDesc() use one of them to drop a
 * half-built copy.
 */
#include "recordcopies.h"

#include "runtime/mmemory.h"

#include <cstring>
#include <initializer_list>

char *copyStackText(const char *text)
{
    if (!text)
        return nullptr;
    // One more for the terminator: "abc" takes 4 bytes, and an empty text still gets a block of 1.
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(MMemAlloc(nullptr, size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

namespace
{

void freeText(char *&text)
{
    if (text)
        MMemFree(nullptr, text);
    // The caller's pointer is cleared through the reference, so freeing the same field again does
    // nothing.
    text = nullptr;
}

// The fields that a copy must carry: a copy missing one of them is no copy.
YRGUPNP_MediaRenderDesc *copyDesc(const YRGUPNP_MediaRenderDesc *source, bool withAddress)
{
    // A record without a UDN is refused before anything is allocated.
    if (!source || !source->szUDN)
        return nullptr;
    auto *copy = static_cast<YRGUPNP_MediaRenderDesc *>(MMemAlloc(nullptr, sizeof(YRGUPNP_MediaRenderDesc)));
    if (!copy)
        return nullptr;
    // The free function reads each text pointer and the icon array, so the fields not copied have
    // to be null before the first failure can occur.
    std::memset(copy, 0, sizeof *copy);
    copy->szUDN = copyStackText(source->szUDN);
    // A missing name is copied as an empty text. Null in the copy therefore means that memory ran
    // out, which the check below relies on.
    copy->szFriendlyName = copyStackText(source->szFriendlyName ? source->szFriendlyName : "");
    if (withAddress)
        copy->szIpAddr = copyStackText(source->szIpAddr ? source->szIpAddr : "");
    if (!copy->szUDN || !copy->szFriendlyName || (withAddress && !copy->szIpAddr)) {
        // Frees whichever texts were copied, and the record with them.
        freeRenderDescCopy(copy);
        return nullptr;
    }
    return copy;
}

} // namespace

YRGUPNP_MediaRenderDesc *copyRenderDesc(const YRGUPNP_MediaRenderDesc *source)
{
    return copyDesc(source, true);
}

YRGUPNP_MediaServerDesc *copyServerDesc(const YRGUPNP_MediaServerDesc *source)
{
    // The pointers pass through unconverted, so this relies on the server and renderer records
    // being one type.
    return copyDesc(source, false);
}

// With freeRecord false the caller keeps the record itself: its texts and icons are freed, their
// pointers nulled and the count set to 0, so a later call finds nothing left to free.
void freeRenderDescCopy(YRGUPNP_MediaRenderDesc *record, bool freeRecord)
{
    if (!record)
        return;
    for (char **text :
         {&record->szUDN, &record->szFriendlyName, &record->szManufacturer, &record->szManufacturerURL,
          &record->szModelName, &record->szModelDescription, &record->szModelNumber, &record->szModelURL,
          &record->szSerialNumber, &record->szIpAddr, &record->szLocalIpAddr})
        freeText(*text);
    if (record->ppIcons) {
        // Just the low byte counts: an nIconCount of 0x102 means 2 icons.
        const unsigned count = record->nIconCount & 0xFFu;
        for (unsigned i = 0; i < count; ++i) {
            if (YRGUPNP_DeviceIcon *icon = record->ppIcons[i]) {
                freeText(icon->szMimeType);
                freeText(icon->szUrl);
                MMemFree(nullptr, icon);
            }
        }
        MMemFree(nullptr, record->ppIcons);
        record->ppIcons = nullptr;
    }
    record->nIconCount = 0;
    if (freeRecord)
        MMemFree(nullptr, record);
}

void freeServerDescCopy(YRGUPNP_MediaServerDesc *record, bool freeRecord)
{
    freeRenderDescCopy(record, freeRecord);
}

void freeProtocolInfoList(RendererProtocolInfoList *list)
{
    if (!list)
        return;
    // The array pointer is tested along with the index, so a null array with a count above 0 is
    // skipped.
    for (uintptr_t i = 0; list->ppSource && i < list->nSourceCount; ++i)
        freeText(list->ppSource[i]);
    for (uintptr_t i = 0; list->ppSink && i < list->nSinkCount; ++i)
        freeText(list->ppSink[i]);
    if (list->ppSource)
        MMemFree(nullptr, list->ppSource);
    if (list->ppSink)
        MMemFree(nullptr, list->ppSink);
    MMemFree(nullptr, list);
}

void freePresentItem(PresentItem *item)
{
    if (!item)
        return;
    // Each block is freed after everything reached through it: texts, then their resource or album
    // art, then the pointer array, then the details. Another order would read pointers from freed
    // memory.
    if (PresentItemDetails *d = item->pDetails) {
        for (char **t : {&d->szCreator, &d->szDate, &d->szAlbum, &d->szGenre, &d->szArtist})
            freeText(*t);
        for (uintptr_t i = 0; d->ppRes && i < d->nResCount; ++i) {
            if (PresentResource *r = d->ppRes[i]) {
                for (char **t :
                     {&r->szUri, &r->szImportUri, &r->szProtocolInfo, &r->szProtection, &r->szResolution})
                    freeText(*t);
                MMemFree(nullptr, r);
            }
        }
        if (d->ppRes)
            MMemFree(nullptr, d->ppRes);
        for (uintptr_t i = 0; d->ppAlbumArt && i < d->nAlbumArtCount; ++i) {
            if (PresentAlbumArt *a = d->ppAlbumArt[i]) {
                freeText(a->szUri);
                MMemFree(nullptr, a);
            }
        }
        if (d->ppAlbumArt)
            MMemFree(nullptr, d->ppAlbumArt);
        MMemFree(nullptr, d);
    }
    // Reached without details too; an item may hold these texts alone.
    for (char **t : {&item->szObjectId, &item->szParentId, &item->szRefId, &item->szTitle})
        freeText(*t);
    MMemFree(nullptr, item);
}
