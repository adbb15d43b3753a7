// The host's flat item record: made from items and containers, turned back
// into items, written as DIDL-Lite, and freed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/mmemory.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"

namespace
{

// Checks the host's flat PresentItem record in both directions. copyMediaObjectToRemoteItemNode
// fills a record from an item or a container, copyPresentItemToMediaItem builds a new item from a
// record, and GetMediaItemDidl writes a record as DIDL-Lite. The typical test converts a source
// object into a record from NewRecord, compares fields, and releases the record and any item that
// came back. The copy functions return 0 or a negative code, and a failed copy back leaves the
// item pointer null.
std::string Text(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// The object takes over the new resource; the caller gets the pointer only to set further fields.
MediaItemResource *AddResource(MediaObject &object, const char *uri, const char *protocolInfo)
{
    auto *res = new MediaItemResource();
    res->m_Uri.Construct(uri);
    res->m_ProtocolInfo.Construct(protocolInfo);
    object.m_Resources.Add(res);
    return res;
}

// An item with everything the record can and cannot carry.
void FillItem(MediaItem &item)
{
    item.m_strObjectID.Construct("obj");
    item.m_strParentID.Construct("par");
    item.m_strRefID.Construct("ref");
    item.m_strTitle.Construct("Title \xE6\x97\xA5");
    item.m_strCreator.Construct("Cre");
    item.m_strDate.Construct("2021-05-06");
    item.m_strSummaryAlbum.Construct("Alb");
    item.m_strSummaryGenre.Construct("Gen");
    item.m_strSummaryArtist.Construct("Art");
    item.m_strClass.Construct("object.item.audioItem.musicTrack");
    // The artist entry, the long description, the import address and the cover's profile id are
    // set so that RoundTripKeepsWhatTheRecordCarries can show that they do not come back.
    item.m_Artists.Add("Person", "");
    item.m_strLongDescription.Construct("Long");
    MediaItemResource *a = AddResource(item, "http://h:1/a.mp3", "http-get:*:audio/mpeg:*");
    a->m_ImportUri.Construct("http://h:1/import");
    a->m_Duration = 61;
    a->m_Size = 4096;
    a->m_Protection.Construct("prot");
    a->m_Resolution.Construct("10x20");
    a->m_Rotate.Construct("90");
    // Five different numbers, so that spare fields mixed up in a copy are noticed.
    a->m_Spare1 = 11;
    a->m_Spare2 = 12;
    a->m_Spare3 = 13;
    a->m_Spare4 = 14;
    a->m_Spare5 = 15;
    // The second resource sets neither duration, size, protection nor rotation, and so shows how
    // absent values travel.
    AddResource(item, "http://h:1/b.mp3", "http-get:*:audio/mpeg:*");
    auto *art = new AlbumArtUri();
    art->m_Uri.Construct("http://h:1/cover.jpg");
    art->m_ProfileID.Construct("JPEG_TN");
    item.m_AlbumArtUris.Add(art);
}

PresentItem *NewRecord()
{
    // Taken from the runtime's allocator because freePresentItem releases the record itself along
    // with its contents.
    auto *record = static_cast<PresentItem *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(PresentItem)));
    // A field the conversion forgot would then hold 0xAB bytes and fail a check, where fresh
    // memory might happen to be zero.
    std::memset(record, 0xAB, sizeof *record); // the conversion zeroes it
    return record;
}

TEST(PresentItem, FromItemFillsEveryField)
{
    MediaItem item;
    FillItem(item);
    PresentItem *record = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, record), 0);
    EXPECT_STREQ(record->szObjectId, "obj");
    EXPECT_STREQ(record->szParentId, "par");
    EXPECT_STREQ(record->szRefId, "ref");
    EXPECT_STREQ(record->szTitle, "Title \xE6\x97\xA5");
    EXPECT_EQ(record->nFlags, PRESENT_ITEM_FLAG_ITEM);
    EXPECT_EQ(record->nExtraValue, -1);
    EXPECT_EQ(record->pNext, nullptr);
    const PresentItemDetails *d = record->pDetails;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->szCreator, "Cre");
    EXPECT_STREQ(d->szDate, "2021-05-06");
    EXPECT_STREQ(d->szAlbum, "Alb");
    EXPECT_STREQ(d->szGenre, "Gen");
    EXPECT_STREQ(d->szArtist, "Art");
    EXPECT_EQ(d->nKind, PRESENT_KIND_AUDIO);
    ASSERT_EQ(d->nResCount, 2u);
    const PresentResource *r = d->ppRes[0];
    EXPECT_STREQ(r->szUri, "http://h:1/a.mp3");
    EXPECT_STREQ(r->szImportUri, "http://h:1/import");
    EXPECT_STREQ(r->szProtocolInfo, "http-get:*:audio/mpeg:*");
    EXPECT_EQ(r->nDuration, 61);
    EXPECT_EQ(r->nSize, 4096u);
    EXPECT_STREQ(r->szProtection, "prot");
    EXPECT_STREQ(r->szResolution, "10x20");
    // The item holds the rotation as the text "90", the record as a number; RotationTexts covers
    // the odd cases.
    EXPECT_EQ(r->nRotation, 90);
    EXPECT_EQ(r->nSpare1, 11);
    EXPECT_EQ(r->nSpare4, 14);
    EXPECT_EQ(r->nSpare5, 15);
    // Absent values differ by field: -1 for the duration, PRESENT_SIZE_ABSENT for the size, an
    // empty text and not null for the protection, and 0 for the rotation.
    r = d->ppRes[1];
    EXPECT_EQ(r->nDuration, -1);
    EXPECT_EQ(r->nSize, PRESENT_SIZE_ABSENT);
    EXPECT_STREQ(r->szProtection, "");
    EXPECT_EQ(r->nRotation, 0);
    ASSERT_EQ(d->nAlbumArtCount, 1u);
    EXPECT_STREQ(d->ppAlbumArt[0]->szUri, "http://h:1/cover.jpg");
    freePresentItem(record);
}

TEST(PresentItem, ShapeOfItemsAndContainers)
{
    MediaItem bare;
    AddResource(bare, "u1", "p");
    AddResource(bare, "u2", "p");
    PresentItem *record = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&bare, record), 0);
    // Null and empty are kept apart for the reference id: never set gives null here, while the
    // folder below, with an empty one set, gives "".
    EXPECT_EQ(record->szRefId, nullptr); // never set
    EXPECT_STREQ(record->szTitle, "");
    ASSERT_NE(record->pDetails, nullptr);
    EXPECT_EQ(record->pDetails->nResCount, 2u);
    EXPECT_EQ(record->pDetails->nAlbumArtCount, 0u);
    EXPECT_EQ(record->pDetails->ppAlbumArt, nullptr);
    EXPECT_EQ(record->nFlags, 1u);
    freePresentItem(record);

    MediaContainer folder;
    folder.m_strObjectID.Construct("c");
    folder.m_strRefID.Construct("");
    record = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&folder, record), 0);
    EXPECT_EQ(record->nFlags, PRESENT_ITEM_FLAG_CONTAINER);
    // A container gets no details, and without details a record can't become an item: the way back
    // below ends with -10201.
    EXPECT_EQ(record->pDetails, nullptr);
    EXPECT_STREQ(record->szRefId, "");
    // The pointer starts with a junk value that is never followed, so the null check after the
    // call proves that a failure resets it.
    MediaItem *item = reinterpret_cast<MediaItem *>(1);
    EXPECT_EQ(EqoServerController::copyPresentItemToMediaItem(record, &item), -10201);
    EXPECT_EQ(item, nullptr);
    freePresentItem(record);

    EXPECT_EQ(copyMediaObjectToRemoteItemNode(nullptr, record), -10201);
    EXPECT_EQ(copyMediaObjectToRemoteItemNode(&folder, nullptr), -10201);
    EXPECT_EQ(EqoServerController::copyPresentItemToMediaItem(nullptr, &item), -10201);
    // The writer has no return code; a null text is its sign of failure.
    EXPECT_EQ(EqoServerController::GetMediaItemDidl(nullptr), nullptr);
}

TEST(PresentItem, KindFromClass)
{
    // The kind is found by a part of the class name, without regard to case, and audio wins if
    // both audio and video occur: "object.item.videoItem.audioItem" becomes audio. The way back
    // knows only the general class of each kind, so "musicTrack" and "photo" are lost. Without a
    // kind it fails with -10208.
    struct Row {
        const char *objectClass;
        uintptr_t kind;
        int backRc;
        const char *backClass;
    } rows[] = {
        {"object.item.audioItem.musicTrack", PRESENT_KIND_AUDIO, 0, "object.item.audioItem"},
        {"OBJECT.ITEM.VIDEOITEM", PRESENT_KIND_VIDEO, 0, "object.item.videoItem"},
        {"object.item.imageItem.photo", PRESENT_KIND_IMAGE, 0, "object.item.imageItem"},
        {"object.item.videoItem.audioItem", PRESENT_KIND_AUDIO, 0, "object.item.audioItem"},
        {"object.item.textItem", PRESENT_KIND_NONE, -10208, nullptr},
        {"object.item", PRESENT_KIND_NONE, -10208, nullptr},
        {"", PRESENT_KIND_NONE, -10208, nullptr},
    };
    for (const Row &row : rows) {
        MediaItem item;
        item.m_strClass.Construct(row.objectClass);
        PresentItem *record = NewRecord();
        ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, record), 0);
        EXPECT_EQ(record->pDetails->nKind, row.kind) << row.objectClass;
        MediaItem *back = nullptr;
        EXPECT_EQ(EqoServerController::copyPresentItemToMediaItem(record, &back), row.backRc)
            << row.objectClass;
        if (row.backRc == 0) {
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(Text(back->m_strClass), row.backClass);
        } else {
            EXPECT_EQ(back, nullptr);
        }
        // In the rows that fail, back is null, and deleting null does nothing.
        delete back;
        freePresentItem(record);
    }
    // A kind the host made up keeps the item but gives it no class.
    MediaItem item;
    item.m_strClass.Construct("object.item.imageItem");
    PresentItem *record = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, record), 0);
    // 9 is none of the known kinds, yet it is not PRESENT_KIND_NONE either. Only the latter makes
    // the conversion fail.
    record->pDetails->nKind = 9;
    MediaItem *back = nullptr;
    ASSERT_EQ(EqoServerController::copyPresentItemToMediaItem(record, &back), 0);
    EXPECT_EQ(Text(back->m_strClass), "");
    delete back;
    freePresentItem(record);
}

TEST(PresentItem, RoundTripKeepsWhatTheRecordCarries)
{
    MediaItem item;
    FillItem(item);
    PresentItem *record = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, record), 0);
    MediaItem *back = nullptr;
    ASSERT_EQ(EqoServerController::copyPresentItemToMediaItem(record, &back), 0);
    ASSERT_NE(back, nullptr);
    // Kept.
    EXPECT_EQ(Text(back->m_strObjectID), "obj");
    EXPECT_EQ(Text(back->m_strParentID), "par");
    EXPECT_EQ(Text(back->m_strTitle), "Title \xE6\x97\xA5");
    EXPECT_EQ(Text(back->m_strCreator), "Cre");
    EXPECT_EQ(Text(back->m_strDate), "2021-05-06");
    EXPECT_EQ(Text(back->m_strSummaryAlbum), "Alb");
    EXPECT_EQ(Text(back->m_strSummaryGenre), "Gen");
    EXPECT_EQ(Text(back->m_strSummaryArtist), "Art");
    ASSERT_EQ(back->m_Resources.GetSize(), 2);
    // r points into back and is used again further down, so back must live until the last check.
    const MediaItemResource *r = back->GetResource(0);
    EXPECT_EQ(Text(r->m_Uri), "http://h:1/a.mp3");
    EXPECT_EQ(Text(r->m_ProtocolInfo), "http-get:*:audio/mpeg:*");
    EXPECT_EQ(r->m_Duration, 61);
    EXPECT_EQ(r->m_Size, 4096u);
    EXPECT_EQ(Text(r->m_Protection), "prot");
    EXPECT_EQ(Text(r->m_Resolution), "10x20");
    EXPECT_EQ(Text(r->m_Rotate), "90");
    EXPECT_EQ(r->m_Spare1, 11);
    EXPECT_EQ(r->m_Spare2, 12);
    EXPECT_EQ(r->m_Spare3, 13);
    EXPECT_EQ(r->m_Spare4, 14);
    EXPECT_EQ(r->m_Spare5, 15);
    // An empty rotation travels as 0 and comes back as "0".
    EXPECT_EQ(Text(back->GetResource(1)->m_Rotate), "0");
    // The record and the item each have their own constant for an absent size; the conversion has
    // to map one to the other.
    EXPECT_EQ(back->GetResource(1)->m_Size, kDidlSizeAbsent);
    ASSERT_EQ(back->m_AlbumArtUris.GetSize(), 1);
    EXPECT_EQ(Text(back->GetAlbumArt(0)->m_Uri), "http://h:1/cover.jpg");
    // Lost.
    EXPECT_EQ(Text(back->m_strRefID), "");
    // The import address, like the reference id above, does reach the record, as
    // FromItemFillsEveryField shows, but it is not carried back into the item.
    EXPECT_EQ(Text(r->m_ImportUri), "");
    EXPECT_EQ(Text(back->GetAlbumArt(0)->m_ProfileID), "");
    EXPECT_EQ(back->m_Artists.GetCount(), 0);
    EXPECT_EQ(Text(back->m_strLongDescription), "");
    EXPECT_EQ(Text(back->m_strClass), "object.item.audioItem");
    delete back;
    freePresentItem(record);
}

TEST(PresentItem, RotationTexts)
{
    // The number at the start of the text counts: leading blanks are skipped, " 270deg" gives 270,
    // and a text without a number gives 0. Only 32 bits are kept: 4294967386 is 2^32 + 90 and
    // becomes 90. -1 stands for no rotation, so that row gets no text back, while other negative
    // values such as -90 return unchanged.
    struct Row {
        const char *text;
        intptr_t rotation;
        const char *back;
    } rows[] = {
        {"90", 90, "90"},    {"", 0, "0"},        {"abc", 0, "0"},          {" 270deg", 270, "270"},
        {"-90", -90, "-90"}, {"-1", -1, nullptr}, {"4294967386", 90, "90"},
    };
    for (const Row &row : rows) {
        MediaItem item;
        item.m_strClass.Construct("object.item.imageItem");
        AddResource(item, "u", "p")->m_Rotate.Construct(row.text);
        PresentItem *record = NewRecord();
        ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, record), 0);
        EXPECT_EQ(record->pDetails->ppRes[0]->nRotation, row.rotation) << row.text;
        MediaItem *back = nullptr;
        ASSERT_EQ(EqoServerController::copyPresentItemToMediaItem(record, &back), 0);
        // A null in the back column means that no text is expected; Text turns a null string into
        // "", so the two compare equal.
        EXPECT_EQ(Text(back->GetResource(0)->m_Rotate), row.back ? row.back : "") << row.text;
        delete back;
        freePresentItem(record);
    }
}

TEST(PresentItem, HostRecordWithGaps)
{
    // A record as the host might build it: null texts, a null resource slot.
    PresentResource res{};
    res.szUri = const_cast<char *>("http://h:1/x.png");
    res.szProtocolInfo = const_cast<char *>("http-get:*:image/png:*");
    res.nDuration = -1;
    res.nSize = 10;
    res.nRotation = -1;
    // The null slot is counted in nResCount but skipped on conversion: two slots give one
    // resource.
    PresentResource *slots[] = {nullptr, &res};
    PresentItemDetails details{};
    details.nKind = PRESENT_KIND_IMAGE;
    details.nResCount = 2;
    details.ppRes = slots;
    PresentItem record{};
    record.szObjectId = const_cast<char *>("1");
    record.szTitle = const_cast<char *>("Pic & <Co>");
    record.pDetails = &details;
    MediaItem *item = nullptr;
    ASSERT_EQ(EqoServerController::copyPresentItemToMediaItem(&record, &item), 0);
    ASSERT_EQ(item->m_Resources.GetSize(), 1);
    EXPECT_EQ(Text(item->GetResource(0)->m_Rotate), "");
    // A null text stays null in the item, whereas the DIDL-Lite below writes it as parentID="".
    EXPECT_EQ(item->m_strParentID.c_str(), nullptr);
    delete item;

    char *didl = EqoServerController::GetMediaItemDidl(&record);
    ASSERT_NE(didl, nullptr);
    // The whole text is compared, so order and gaps count too: the duration of -1 and the rotation
    // of -1 leave no attribute, the size of 10 does, and the title's & and angle brackets are
    // escaped.
    EXPECT_EQ(std::string(didl),
              std::string(kDidlLiteHeader) +
                  "<item id=\"1\" parentID=\"\" restricted=\"1\"><dc:title>Pic &amp; &lt;Co&gt;"
                  "</dc:title><res size=\"10\" protocolInfo=\"http-get:*:image/png:*\">"
                  "http://h:1/x.png</res><upnp:class>object.item.imageItem</upnp:class></item>" +
                  kDidlLiteTrailer);
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, didl);

    // Without a kind the item has no class to write, so the same record that just worked now gives
    // no text.
    details.nKind = PRESENT_KIND_NONE;
    EXPECT_EQ(EqoServerController::GetMediaItemDidl(&record), nullptr);
}

TEST(PresentItem, ChainIsFreedWhole)
{
    MediaItem item;
    FillItem(item);
    MediaContainer folder;
    // Item, folder, item: the chain mixes records with and without details, and the folder in the
    // middle must not end the walk.
    PresentItem *head = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, head), 0);
    // Each record is linked only after the one before it was converted, because the conversion
    // sets pNext to null and would cut a link made earlier.
    head->pNext = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&folder, head->pNext), 0);
    head->pNext->pNext = NewRecord();
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(&item, head->pNext->pNext), 0);
    // Leak and double-free checks of the sanitizer build judge this.
    freePresentItemChain(head);
    // All three free functions must accept null and do nothing.
    freePresentItemChain(nullptr);
    freePresentItem(nullptr);
    freePresentItemDetails(nullptr);
}

} // namespace
