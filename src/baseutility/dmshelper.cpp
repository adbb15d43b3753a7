// The content helper's records, object ids and browse; search and the
// console's mapping live in dmshelpersearch.cpp and dmshelperconsole.cpp.
#include "baseutility/dmshelper.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "runtime/mmemory.h"

#include "baseutility/dmshelperinternal.h"

namespace dmshelper_internal
{

// Room that an item path needs behind its container path: "/", up to ten
// digits of an index and the terminator.
constexpr int32_t kIndexRoom = 12;
// Longest path that Dms_helper_ParseObjectId accepts. A container path of this length still takes
// "/", an index and the terminator within the kDmsPathBytes buffer of FillItem.
constexpr int32_t kMaxIdPathBytes = kDmsPathBytes - kIndexRoom;

// The records are zeroed so that a half-filled one can be freed: its unset pointers are null. Null
// comes back for n below 1 as well as when memory runs out, so a caller that allows an empty list
// has to tell the two apart.
MediaRecord *NewRecords(int32_t n)
{
    if (n <= 0)
        return nullptr;
    auto *records =
        static_cast<MediaRecord *>(MMemAlloc(kHeap, sizeof(MediaRecord) * static_cast<size_t>(n)));
    if (records)
        std::memset(static_cast<void *>(records), 0, sizeof(MediaRecord) * static_cast<size_t>(n));
    return records;
}

void FreeRecordContents(MediaRecord &record)
{
    MM_helper_FreeText(record.szTitle);
    MM_helper_FreeText(record.szObjectId);
    MM_helper_FreeText(record.szParentId);
    MM_helper_FreeText(record.szDate);
    MM_helper_FreeText(record.szAlbum);
    if (record.pMetadata) {
        // nType chooses how the metadata is freed: 0 is a container with category data, anything
        // else is passed on as the media type. Whoever sets pMetadata must therefore set the
        // matching nType too.
        if (record.nType == 0) {
            auto *category = static_cast<CategoryMetaData *>(record.pMetadata);
            FreeCategory(category);
        } else {
            MM_helper_FreeMetaData(record.pMetadata, record.nType);
        }
        record.pMetadata = nullptr;
    }
}

// Hands out nothing: no array, count 0, the given total.
int32_t AnswerNothing(MediaRecord **records, int32_t *count, int32_t *total, int32_t totalValue, int32_t rc)
{
    // Each output may be null here, and rc is handed back unchanged, so a caller can clear its
    // outputs and return in one statement. With rc 0 the answer is a success that holds no object.
    if (records)
        *records = nullptr;
    if (count)
        *count = 0;
    if (total)
        *total = totalValue;
    return rc;
}

// Gives null for a null path and when memory runs out, because Dms_helper_MakeObjectId clears its
// output first. The caller owns the text.
char *IdOfPath(const char *path, char typeCharacter)
{
    char *id = nullptr;
    Dms_helper_MakeObjectId(path, &id, typeCharacter);
    return id;
}

// ---- Metadata records by media type ------------------------------------

struct MetaFacts {
    int32_t index = 0;
    const char *title = nullptr;
    const char *date = nullptr;
    const char *album = nullptr;
};

// The texts point into the metadata record and are not copied, so they must be used while that
// record lives. Null metadata or an unknown type gives index 0 and null texts.
MetaFacts FactsOf(int32_t type, const void *metadata)
{
    MetaFacts f;
    if (!metadata)
        return f;
    switch (type) {
    case MEDIA_TYPE_VIDEO: {
        auto *v = static_cast<const VideoMetaData *>(metadata);
        f = {v->nIndex, v->szTitle, v->szDate, v->szAlbum};
        break;
    }
    case MEDIA_TYPE_AUDIO: {
        auto *a = static_cast<const AudioMetaData *>(metadata);
        f = {a->nIndex, a->szTitle, a->szDate, a->szAlbum};
        break;
    }
    case MEDIA_TYPE_IMAGE: {
        auto *i = static_cast<const ImageMetaData *>(metadata);
        // Images have no album, so FillItem leaves szAlbum null for them.
        f = {i->nIndex, i->szTitle, i->szDate, nullptr};
        break;
    }
    default:
        break;
    }
    return f;
}

// ---- Fixed containers ---------------------------------------------------

enum class Kind { Group, Items, Categories, Empty, DateTaken };

// One built-in container. The kind decides how it is browsed: table and category are read for
// Items and Categories, childCount for Group, and an Empty entry needs neither a title nor a
// parent.
struct FixedContainer {
    const char *path;
    const char *title;
    const char *parentPath; // null: the root is the parent
    Kind kind;
    int32_t table;
    int32_t category;
    int32_t childCount; // what a group reports for itself
};

// Each path in the child lists below must have an entry here, since ListFixedChildren uses what
// FindFixed returns without a check. The Empty entries make their paths answer a success without
// records; without them the paths would reach Dms_helper_Browse_Child_item and fail there.
const FixedContainer kFixed[] = {
    {"1", "Music", nullptr, Kind::Group, 0, 0, 3},
    {"2", "Videos", nullptr, Kind::Group, 0, 0, 3},
    {"3", "Pictures", nullptr, Kind::Group, 0, 0, 1},
    {"101", "All Music", "1", Kind::Items, MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALL, 0},
    {"102", "Albums", "1", Kind::Categories, MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALBUM, 0},
    {"103", "Artists", "1", Kind::Categories, MEDIA_TYPE_AUDIO, DMS_CATEGORY_ARTIST, 0},
    {"104", "Genres", "1", Kind::Categories, MEDIA_TYPE_AUDIO, DMS_CATEGORY_GENRE, 0},
    {"105", nullptr, nullptr, Kind::Empty, 0, 0, 0},
    {"201", "All Videos", "2", Kind::Items, MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALL, 0},
    {"202", "Albums", "2", Kind::Categories, MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALBUM, 0},
    {"203", "Artists", "2", Kind::Categories, MEDIA_TYPE_VIDEO, DMS_CATEGORY_ARTIST, 0},
    {"204", nullptr, nullptr, Kind::Empty, 0, 0, 0},
    {"205", nullptr, nullptr, Kind::Empty, 0, 0, 0},
    {"301", "All Pictures", "3", Kind::Items, MEDIA_TYPE_IMAGE, DMS_CATEGORY_ALL, 0},
    {"302", "Date taken", "3", Kind::DateTaken, MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE, 0},
    {"303", nullptr, nullptr, Kind::Empty, 0, 0, 0},
};

// The listed children of the root and of the three groups, with the child
// counts that a parent's listing reports for them.
struct ListedChild {
    const char *path;
    int32_t listedCount;
};
const ListedChild kRootChildren[] = {{"1", 3}, {"2", 3}, {"3", 2}};
// These lists decide what a group shows, not what can be browsed: "104" and "302" are in kFixed
// but in no list, and still answer when asked for by identifier.
const ListedChild kMusicChildren[] = {{"101", -1}, {"102", -1}, {"103", -1}};
const ListedChild kVideoChildren[] = {{"201", -1}, {"202", -1}, {"203", -1}};
const ListedChild kPictureChildren[] = {{"301", -1}};

// Compares the whole path, so "101" is found but "101/3" is not; that difference is what sends
// items on to the child browse.
const FixedContainer *FindFixed(const char *path)
{
    for (const FixedContainer &fixed : kFixed) {
        if (std::strcmp(fixed.path, path) == 0)
            return &fixed;
    }
    return nullptr;
}

// Fills a container record; the identifier and parent identifier are taken
// over (freed by the record from now on). False when memory ran out.
bool FillContainer(MediaRecord &record, const char *title, char *objectId, char *parentId, int32_t childCount)
{
    record.nType = 0;
    record.szTitle = MM_helper_CopyText(title);
    record.szObjectId = objectId;
    record.szParentId = parentId;
    record.nChildCount = childCount;
    // The check comes after all pointers are in the record, so on failure the caller frees the
    // record and nothing else. It also catches a null from IdOfPath or MM_helper_CopyText, which
    // is why callers pass those results on unchecked.
    return record.szTitle && record.szObjectId && record.szParentId;
}

// The parent identifier of a fixed container.
char *ParentIdOf(const FixedContainer &fixed)
{
    // The root's identifier is the plain text "0", not a coded path, so it cannot come from
    // IdOfPath.
    return fixed.parentPath ? IdOfPath(fixed.parentPath, '0') : MM_helper_CopyText("0");
}

// Any path other than "1" and "2" gets the picture list, so this is meant for the paths of groups.
// The counts must be kept equal to the lengths of the arrays.
void ListedChildren(const char *path, const ListedChild **children, int32_t *n)
{
    if (std::strcmp(path, "1") == 0) {
        *children = kMusicChildren;
        *n = 3;
    } else if (std::strcmp(path, "2") == 0) {
        *children = kVideoChildren;
        *n = 3;
    } else {
        *children = kPictureChildren;
        *n = 1;
    }
}

// One record per child of a fixed list, from start on, within the count.
int32_t ListFixedChildren(const ListedChild *children, int32_t n, const char *parentId, int32_t start,
                          MediaRecord **records, int32_t *count, int32_t *total)
{
    if (!records)
        return UPNP_E_GENERAL;
    // For a list of 3, start 1 and count 10 become count 2 with total 3, which keeps start + i
    // inside the array below.
    Dms_helper_ClampCount(start, n, count, total);
    // A start past the end is a success without records, and total still tells the length of the
    // list.
    if (*count < 1) {
        *count = 0;
        *records = nullptr;
        return 0;
    }
    MediaRecord *array = NewRecords(*count);
    if (!array)
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    for (int32_t i = 0; i < *count; ++i) {
        const FixedContainer *child = FindFixed(children[start + i].path);
        if (!FillContainer(array[i], child->title, IdOfPath(child->path, '0'), MM_helper_CopyText(parentId),
                           children[start + i].listedCount)) {
            // i + 1 takes in the record that just failed, which may already own some of its texts.
            Dms_helper_FreeObjects(array, i + 1);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
    }
    *records = array;
    return 0;
}

int32_t BrowseRoot(int32_t browseFlag, int32_t start, MediaRecord **records, int32_t *count, int32_t *total)
{
    if (browseFlag == DMS_BROWSE_METADATA) {
        if (!records)
            return UPNP_E_GENERAL;
        MediaRecord *array = NewRecords(1);
        if (!array)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        // The root has no parent container, and "-1" is the parent identifier that UPnP content
        // directories give for it. The 3 has to agree with the length of kRootChildren.
        if (!FillContainer(array[0], "root", MM_helper_CopyText("0"), MM_helper_CopyText("-1"), 3)) {
            Dms_helper_FreeObjects(array, 1);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        *records = array;
        *count = 1;
        *total = 1;
        return 0;
    }
    if (browseFlag == DMS_BROWSE_DIRECT_CHILDREN)
        return ListFixedChildren(kRootChildren, 3, "0", start, records, count, total);
    return UPNP_E_GENERAL;
}

// The total of a listing asked without an out array; 0 when it fails.
int32_t ListingTotal(const FixedContainer &fixed)
{
    // A null record array makes the listing functions work out the total without building records;
    // the count they return is not used here.
    int32_t count = 0;
    int32_t total = 0;
    int32_t rc = UPNP_E_GENERAL;
    if (fixed.kind == Kind::Items) {
        switch (fixed.table) {
        case MEDIA_TYPE_AUDIO:
            rc = Browse_Audio_Items(fixed.category, nullptr, fixed.path, 0, nullptr, &count, &total);
            break;
        case MEDIA_TYPE_VIDEO:
            rc = Browse_video_Items(fixed.category, nullptr, fixed.path, 0, nullptr, &count, &total);
            break;
        default:
            rc = Browse_image_Items(fixed.category, nullptr, fixed.path, 0, nullptr, &count, &total);
            break;
        }
    } else if (fixed.kind == Kind::Categories) {
        rc = Browse_SubContainer_items(fixed.table, fixed.category, nullptr, fixed.path, 0, nullptr, &count,
                                       &total);
    }
    return rc == 0 ? total : 0;
}

// Sends a listing to the function for its media type. Records may be null, which asks for the
// total alone; a table that is none of the three fails.
int32_t ItemsOfTable(int32_t table, int32_t category, const char *value, const char *containerPath,
                     int32_t start, MediaRecord **records, int32_t *count, int32_t *total)
{
    switch (table) {
    case MEDIA_TYPE_AUDIO:
        return Browse_Audio_Items(category, value, containerPath, start, records, count, total);
    case MEDIA_TYPE_VIDEO:
        return Browse_video_Items(category, value, containerPath, start, records, count, total);
    case MEDIA_TYPE_IMAGE:
        return Browse_image_Items(category, value, containerPath, start, records, count, total);
    default:
        return UPNP_E_GENERAL;
    }
}

// Every fixed container but the root and Date taken.
int32_t BrowseFixed(const FixedContainer &fixed, int32_t browseFlag, int32_t start, MediaRecord **records,
                    int32_t *count, int32_t *total)
{
    // Comes before the flags are looked at, so an empty container answers success for any browse
    // flag.
    if (fixed.kind == Kind::Empty)
        return AnswerNothing(records, count, total, 0, 0);
    if (browseFlag == DMS_BROWSE_METADATA) {
        if (!records)
            return UPNP_E_GENERAL;
        // A group's count is a constant from the table, while for Items and Categories a listing
        // is opened just to count.
        int32_t childCount = fixed.kind == Kind::Group ? fixed.childCount : ListingTotal(fixed);
        MediaRecord *array = NewRecords(1);
        if (!array)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        if (!FillContainer(array[0], fixed.title, IdOfPath(fixed.path, '0'), ParentIdOf(fixed), childCount)) {
            Dms_helper_FreeObjects(array, 1);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        *records = array;
        *count = 1;
        *total = 1;
        return 0;
    }
    if (browseFlag != DMS_BROWSE_DIRECT_CHILDREN)
        return UPNP_E_GENERAL;
    switch (fixed.kind) {
    case Kind::Group: {
        const ListedChild *children = nullptr;
        int32_t n = 0;
        ListedChildren(fixed.path, &children, &n);
        // The children's records get copies of this identifier, so it is freed here whether the
        // listing worked or not.
        char *parentId = IdOfPath(fixed.path, '0');
        if (!parentId)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        int32_t rc = ListFixedChildren(children, n, parentId, start, records, count, total);
        MM_helper_FreeText(parentId);
        return rc;
    }
    case Kind::Items:
        return ItemsOfTable(fixed.table, fixed.category, nullptr, fixed.path, start, records, count, total);
    case Kind::Categories:
        return Browse_SubContainer_items(fixed.table, fixed.category, nullptr, fixed.path, start, records,
                                         count, total);
    // Date taken would fail here; BrowseFixedPath has to take it out first.
    default:
        return UPNP_E_GENERAL;
    }
}

// The fixed container of a path, Date taken included, as the dispatch
// answers it; typeCharacter goes to Date taken.
int32_t BrowseFixedPath(const FixedContainer &fixed, char typeCharacter, int32_t browseFlag, int32_t start,
                        MediaRecord **records, int32_t *count, int32_t *total)
{
    // Date taken needs the type character because its function also answers for single images,
    // while the other fixed containers are told by their path alone.
    if (fixed.kind == Kind::DateTaken)
        return Dms_helper_Browse_pictures_date_taken(browseFlag, typeCharacter, fixed.path, start, records,
                                                     count, total);
    return BrowseFixed(fixed, browseFlag, start, records, count, total);
}

// ---- Item listings ---------------------------------------------------

struct ListingKind {
    // What sets one media type's listing apart: the table to enumerate, the type and identifier
    // character given to its records, and whether an album is copied.
    int32_t table;
    int32_t nType;
    char typeCharacter;
    bool hasAlbum;
};

// The characters must agree with ListingByTypeCharacter, which turns them back into a media type
// when an item is browsed by its identifier.
constexpr ListingKind kAudioListing = {MEDIA_TYPE_AUDIO, MEDIA_TYPE_AUDIO, '2', true};
constexpr ListingKind kVideoListing = {MEDIA_TYPE_VIDEO, MEDIA_TYPE_VIDEO, '3', true};
constexpr ListingKind kImageListing = {MEDIA_TYPE_IMAGE, MEDIA_TYPE_IMAGE, '1', false};

// Totals come from the enumeration as 64 bits but are handed out as 32. A larger total is held at
// INT32_MAX, where a plain cast could turn it negative.
int32_t Clamp32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Fills an item record from a metadata record that it takes over.
bool FillItem(MediaRecord &record, const ListingKind &kind, void *metadata, const char *containerPath,
              const char *parentId)
{
    // Type and metadata go in first, so that whichever step fails below, freeing the record frees
    // the metadata with it.
    record.nType = kind.nType;
    record.pMetadata = metadata;
    record.nChildCount = 0;
    MetaFacts facts = FactsOf(kind.table, metadata);
    record.szTitle = MM_helper_CopyText(facts.title ? facts.title : "");
    UPNP_LOG_DEBUG("%s", record.szTitle ? record.szTitle : "");
    char path[kDmsPathBytes];
    // The item's path is its container's path and its media index: "102/Blue" and index 7 give
    // "102/Blue/7". IndexOfName reads that last step back later.
    int written = std::snprintf(path, sizeof path, "%s/%d", containerPath, facts.index);
    // A path that does not fit fails the item, because a cut one would carry the wrong index and
    // so name another file.
    if (written < 0 || written >= static_cast<int>(sizeof path))
        return false;
    record.szObjectId = IdOfPath(path, kind.typeCharacter);
    record.szParentId = MM_helper_CopyText(parentId);
    // Date and album are optional. A missing one leaves the field null, and only a copy that fails
    // makes the item fail.
    if (facts.date) {
        record.szDate = MM_helper_CopyText(facts.date);
        if (!record.szDate)
            return false;
        if (kind.hasAlbum)
            UPNP_LOG_DEBUG("DATE: %s\n", facts.date);
        else
            UPNP_LOG_DEBUG("pMetadata DATE: %s\n", facts.date);
    }
    if (kind.hasAlbum && facts.album) {
        record.szAlbum = MM_helper_CopyText(facts.album);
        if (!record.szAlbum)
            return false;
        UPNP_LOG_DEBUG("szAlbum: %s\n", facts.album);
    }
    return record.szTitle && record.szObjectId && record.szParentId;
}

// One pass over the folder; records are made only for the window handed
// out, as they are taken from the enumeration.
int32_t BrowseItems(const ListingKind &kind, int32_t category, const char *value, const char *containerPath,
                    int32_t start, MediaRecord **records, int32_t *count, int32_t *total)
{
    // Lists the items of one category as a window that begins at start. With records null it sets
    // count and total and builds nothing. On success the caller owns the array and frees it with
    // Dms_helper_FreeObjects; on failure the outputs are cleared.
    if (!count || !total || !containerPath)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    int64_t all = 0;
    // A negative start stands for an unsigned index beyond any folder.
    MediaEnum *mediaEnum =
        start < 0 ? nullptr : MM_helper_OpenMediaEnum(kind.table, category, value, start, &all);
    if (!mediaEnum) {
        if (kind.table == MEDIA_TYPE_AUDIO)
            UPNP_LOG_ERROR("faile open en");
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    }
    *total = Clamp32(all);
    int64_t remaining = all - start;
    // With 50 items in all, start 40 and count 20, 10 remain and count becomes 10. A start beyond
    // the end makes remaining negative, which is set to 0 below when records are wanted.
    if (remaining < *count)
        *count = static_cast<int32_t>(remaining);
    int32_t handedOut = 0;
    if (records) {
        // A count of 0 asks for all that remains from start on, and stays 0 when nothing remains.
        // A negative one gives an empty listing.
        if (*count < 0)
            *count = 0;
        else if (*count == 0)
            *count = static_cast<int32_t>(remaining);
        MediaRecord *array = NewRecords(*count);
        char *parentId = IdOfPath(containerPath, '0');
        // NewRecords gives null for an empty window too, so a null array is a failure only when
        // there are records to fill.
        bool ok = parentId && (*count == 0 || array);
        int32_t built = 0;
        for (int32_t i = 0; ok && i < *count; ++i) {
            void *metadata = nullptr;
            if (MM_helper_GetNextMedia(mediaEnum, &metadata) != 0) {
                ok = false;
                break;
            }
            ++handedOut;
            // Counted before FillItem runs, because FillItem takes over the metadata even when it
            // fails; the cleanup below must then include this record.
            built = i + 1;
            ok = FillItem(array[i], kind, metadata, containerPath, parentId);
        }
        MM_helper_FreeText(parentId);
        if (!ok) {
            Dms_helper_FreeObjects(array, built);
            // The enumeration is closed on both ways out, with the number of records really taken
            // from it, which on failure can be less than count.
            MM_helper_CloseMediaEnum(mediaEnum, 0, start, handedOut);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        *records = array;
    }
    MM_helper_CloseMediaEnum(mediaEnum, records ? 0 : 1, start, handedOut);
    return 0;
}

// Turns an item identifier's first character into its media type. The container character '0'
// gives 0, just as an unknown one does.
int32_t ListingByTypeCharacter(char typeCharacter)
{
    switch (typeCharacter) {
    case '1':
        return MEDIA_TYPE_IMAGE;
    case '2':
        return MEDIA_TYPE_AUDIO;
    case '3':
        return MEDIA_TYPE_VIDEO;
    default:
        return 0;
    }
}

// The index of an item path's last step: all decimal digits, within 32
// bits. -1 for anything else, which names no file.
int32_t IndexOfName(const char *name)
{
    if (!name || !*name)
        return -1;
    int64_t value = 0;
    for (const char *p = name; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // "2147483647" is accepted, while "2147483648" gives -1 at its last digit. Leading zeros
        // are allowed: "007" is 7.
        if (value > INT32_MAX)
            return -1;
    }
    return static_cast<int32_t>(value);
}

// Splits a path that must have both a directory and a name.
bool SplitBoth(const char *path, char **directory, char **name)
{
    *directory = nullptr;
    *name = nullptr;
    if (Dms_helper_SplitPath(path, directory, name) != 0)
        return false;
    // "102" has no slash and so no directory, "/x" has an empty directory and "x/" an empty name;
    // all three are refused. The pieces are freed here, so a caller has nothing to use after
    // false.
    if (!*directory || !**directory || !*name || !**name) {
        MM_helper_FreeText(*directory);
        MM_helper_FreeText(*name);
        return false;
    }
    return true;
}

// A BrowseMetadata record of a container below a listing.
int32_t ContainerMetadata(const char *path, const char *title, int32_t childCount, MediaRecord **records,
                          int32_t *count, int32_t *total, const char *parentPath)
{
    // Hands out one container record, with both identifiers coded as containers. The outputs are
    // written only on success, so after a failure the caller has to clear them itself.
    MediaRecord *array = NewRecords(1);
    if (!array)
        return UPNP_E_GENERAL;
    if (!FillContainer(array[0], title, IdOfPath(path, '0'), IdOfPath(parentPath, '0'), childCount)) {
        Dms_helper_FreeObjects(array, 1);
        return UPNP_E_GENERAL;
    }
    *records = array;
    *count = 1;
    *total = 1;
    return 0;
}

} // namespace dmshelper_internal

using namespace dmshelper_internal;

// ---- Identifier coding -------------------------------------------------

int32_t Dms_helper_HexEncode(const char *text, char **out)
{
    if (!text || !out)
        return UPNP_E_GENERAL;
    static const char kDigits[] = "0123456789abcdef";
    size_t length = std::strlen(text);
    auto *hex = static_cast<char *>(MMemAlloc(kHeap, length * 2 + 1));
    if (!hex)
        return UPNP_E_GENERAL;
    for (size_t i = 0; i < length; ++i) {
        // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from turning into negative
        // table indexes.
        auto byte = static_cast<unsigned char>(text[i]);
        hex[2 * i] = kDigits[byte >> 4];
        hex[2 * i + 1] = kDigits[byte & 0x0f];
    }
    hex[length * 2] = 0;
    *out = hex;
    return 0;
}

int32_t Dms_helper_HexDecode(const char *hex, char **out)
{
    if (!hex || !out)
        return UPNP_E_BAD_OBJECT_ID;
    size_t length = std::strlen(hex);
    // Two digits make one byte, so an odd length cannot come from Dms_helper_HexEncode.
    if (length % 2 != 0)
        return UPNP_E_BAD_OBJECT_ID;
    auto *text = static_cast<char *>(MMemAlloc(kHeap, length / 2 + 1));
    if (!text)
        return UPNP_E_GENERAL;
    // "3130" becomes "10": 3 * 16 + 1 is 49, the character '1', and 3 * 16 + 0 is 48, the
    // character '0'.
    for (size_t i = 0; i < length / 2; ++i) {
        int high = HexDigitValue(hex[2 * i]);
        int low = HexDigitValue(hex[2 * i + 1]);
        // Identifiers are ours: only hex digits, and a path never holds a
        // zero byte (it would cut the path short behind the check).
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            MMemFree(kHeap, text);
            return UPNP_E_BAD_OBJECT_ID;
        }
        text[i] = static_cast<char>(high * 16 + low);
    }
    text[length / 2] = 0;
    *out = text;
    return 0;
}

// An identifier is the type character and then the path in hex, so "101" as a container becomes
// "0313031". A null path is no error: it returns 0 and leaves a null identifier.
int32_t Dms_helper_MakeObjectId(const char *path, char **objectId, char typeCharacter)
{
    if (!objectId)
        return UPNP_E_GENERAL;
    *objectId = nullptr;
    if (!path)
        return 0;
    size_t length = std::strlen(path);
    // Two digits per byte, plus the type character and the terminator.
    auto *id = static_cast<char *>(MMemAlloc(kHeap, length * 2 + 2));
    if (!id)
        return UPNP_E_GENERAL;
    char *hex = nullptr;
    if (Dms_helper_HexEncode(path, &hex) != 0) {
        MMemFree(kHeap, id);
        return UPNP_E_GENERAL;
    }
    id[0] = typeCharacter;
    // The extra byte copied is the terminator of the hex text.
    std::memcpy(id + 1, hex, length * 2 + 1);
    MMemFree(kHeap, hex);
    *objectId = id;
    return 0;
}

int32_t Dms_helper_ParseObjectId(const char *objectId, char **path, char *typeCharacter)
{
    if (!objectId || !path || !typeCharacter)
        return UPNP_E_BAD_OBJECT_ID;
    size_t length = std::strlen(objectId);
    // An identifier needs a type character and something behind it. The root's "0" is therefore
    // refused here, and Dispatch has to answer it before parsing.
    if (length < 2)
        return UPNP_E_BAD_OBJECT_ID;
    // The decoded path has (length - 1) / 2 bytes, so its size can be checked before any memory is
    // taken for it.
    if ((length - 1) / 2 > static_cast<size_t>(kMaxIdPathBytes))
        return UPNP_E_BAD_OBJECT_ID;
    // On success the caller owns the path. On failure neither output has been written, so callers
    // return at once without freeing.
    int32_t rc = Dms_helper_HexDecode(objectId + 1, path);
    if (rc != 0)
        return rc;
    *typeCharacter = objectId[0];
    return 0;
}

int32_t Dms_helper_SplitPath(const char *path, char **directory, char **name)
{
    if (!path || !directory || !name)
        return UPNP_E_GENERAL;
    *directory = nullptr;
    *name = nullptr;
    // Cuts at the last slash: "302/2024/05/17" gives "302/2024/05" and "17". Without a slash the
    // whole path is the name and the directory stays null, which is still a success.
    const char *slash = std::strrchr(path, '/');
    if (!slash) {
        *name = MM_helper_CopyText(path);
        return *name ? 0 : UPNP_E_GENERAL;
    }
    auto dirLength = static_cast<size_t>(slash - path);
    auto *dir = static_cast<char *>(MMemAlloc(kHeap, dirLength + 1));
    char *base = MM_helper_CopyText(slash + 1);
    if (!dir || !base) {
        MMemFree(kHeap, dir);
        MMemFree(kHeap, base);
        return UPNP_E_GENERAL;
    }
    std::memcpy(dir, path, dirLength);
    dir[dirLength] = 0;
    *directory = dir;
    *name = base;
    return 0;
}

void Dms_helper_ClampCount(int32_t start, int32_t n, int32_t *count, int32_t *total)
{
    *total = n;
    // Worked out in 64 bits because a negative start is subtracted before it is refused; in 32
    // bits, 3 minus INT32_MIN would overflow.
    int64_t remaining = static_cast<int64_t>(n) - start;
    // A negative count is left as it is when items remain, so callers test for less than 1 and not
    // for 0.
    if (start < 0 || remaining < 1)
        *count = 0;
    else if (remaining < *count)
        *count = static_cast<int32_t>(remaining);
}

int32_t ExtractTableAndCategory(const char *path, int32_t *table, int32_t *category, char **value)
{
    // Each prefix has exactly three characters. The comparison below and the offset path + 4,
    // which skips the prefix and its slash, both rely on that.
    static const struct {
        const char *prefix;
        int32_t table;
        int32_t category;
    } kPrefixes[] = {
        {"102", MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALBUM},  {"103", MEDIA_TYPE_AUDIO, DMS_CATEGORY_ARTIST},
        {"104", MEDIA_TYPE_AUDIO, DMS_CATEGORY_GENRE},  {"202", MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALBUM},
        {"203", MEDIA_TYPE_VIDEO, DMS_CATEGORY_ARTIST}, {"204", MEDIA_TYPE_VIDEO, DMS_CATEGORY_GENRE},
        {"302", MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE},   {"301", MEDIA_TYPE_IMAGE, DMS_CATEGORY_ALL},
        {"101", MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALL},    {"201", MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALL},
    };
    // Finds the table and category from a path's first step and copies the rest as the value,
    // which the caller frees. Table and category are set only on success.
    if (!path || !table || !category || !value)
        return UPNP_E_BAD_OBJECT_ID;
    *value = nullptr;
    for (const auto &p : kPrefixes) {
        // The prefix must be a whole step of the path: "1010/3" is no
        // object of All Music.
        if (std::strncmp(path, p.prefix, 3) != 0 || (path[3] != 0 && path[3] != '/'))
            continue;
        // "102" and "102/" name no object below the container. A bare "102" from Dispatch does not
        // get this far, since FindFixed matches it first.
        if (std::strlen(path) <= 4)
            return UPNP_E_GENERAL;
        // The value is all that follows the first slash: "102/Blue" gives "Blue", but the item
        // "102/Blue/7" gives "Blue/7". It is a usable category value for a container path, not for
        // an item path.
        char *copy = MM_helper_CopyText(path + 4);
        if (!copy)
            return UPNP_E_GENERAL;
        if (p.category != DMS_CATEGORY_ALL)
            UPNP_LOG_DEBUG("category %d value %s", p.category, copy);
        *table = p.table;
        *category = p.category;
        *value = copy;
        return 0;
    }
    return UPNP_E_BAD_OBJECT_ID;
}

// Frees the contents of the first n records and then the array. While an array is being built, n
// may be smaller than its size, because the records behind n are still zeroed and own nothing.
void Dms_helper_FreeObjects(MediaRecord *records, int32_t n)
{
    if (!records)
        return;
    for (int32_t i = 0; i < n; ++i)
        FreeRecordContents(records[i]);
    MMemFree(kHeap, records);
}

// ---- Browse ------------------------------------------------------------

int32_t Dms_helper_BrowseMediaObject(const char *objectId, int32_t browseFlag, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!count || !total)
        return UPNP_E_GENERAL;
    // The default goes in before the dispatch, so a caller's 0 here does not have the "all that
    // remains" meaning it has in BrowseItems.
    if (*count == 0)
        *count = kDmsDefaultCount;
    return Dms_helper_BrowseDispatch(objectId, browseFlag, start, records, count, total);
}

namespace
{

int32_t Dispatch(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                 int32_t *count, int32_t *total)
{
    // Cleared before the identifier is looked at, so the early returns below leave no old pointer
    // behind.
    if (records)
        *records = nullptr;
    if (!objectId)
        return UPNP_E_BAD_OBJECT_ID;
    if (std::strcmp(objectId, "0") == 0)
        return BrowseRoot(browseFlag, start, records, count, total);
    char *path = nullptr;
    char typeCharacter = 0;
    int32_t rc = Dms_helper_ParseObjectId(objectId, &path, &typeCharacter);
    if (rc != 0)
        return rc;
    // The order of the tests matters: "302" is a fixed container, "302/2024/05" goes to the date
    // browse, and what is left, such as "101/3", goes to the child browse. Tested last, "302"
    // would reach the child browse and fail there.
    const FixedContainer *fixed = FindFixed(path);
    if (fixed)
        rc = BrowseFixedPath(*fixed, typeCharacter, browseFlag, start, records, count, total);
    else if (std::strncmp(path, "302/", 4) == 0)
        rc = Dms_helper_Browse_pictures_date_taken(browseFlag, typeCharacter, path, start, records, count,
                                                   total);
    else
        rc = Dms_helper_Browse_Child_item(browseFlag, objectId, start, records, count, total);
    // The browse functions read the path while they run, so it is freed after they return.
    MM_helper_FreeText(path);
    return rc;
}

} // namespace

// A failed answer hands out nothing and counts nothing.
int32_t Dms_helper_BrowseDispatch(const char *objectId, int32_t browseFlag, int32_t start,
                                  MediaRecord **records, int32_t *count, int32_t *total)
{
    // Must come before the dispatch, because functions below it, such as BrowseRoot and
    // Dms_helper_ClampCount, write through both pointers without a check.
    if (!count || !total)
        return UPNP_E_GENERAL;
    int32_t rc = Dispatch(objectId, browseFlag, start, records, count, total);
    if (rc != 0)
        AnswerNothing(records, count, total, 0, rc);
    return rc;
}

// This and the two item listings after it differ only in their ListingKind, so a change in
// BrowseItems reaches all three media types.
int32_t Browse_Audio_Items(int32_t category, const char *value, const char *containerPath, int32_t start,
                           MediaRecord **records, int32_t *count, int32_t *total)
{
    return BrowseItems(kAudioListing, category, value, containerPath, start, records, count, total);
}

int32_t Browse_video_Items(int32_t category, const char *value, const char *containerPath, int32_t start,
                           MediaRecord **records, int32_t *count, int32_t *total)
{
    return BrowseItems(kVideoListing, category, value, containerPath, start, records, count, total);
}

int32_t Browse_image_Items(int32_t category, const char *value, const char *containerPath, int32_t start,
                           MediaRecord **records, int32_t *count, int32_t *total)
{
    return BrowseItems(kImageListing, category, value, containerPath, start, records, count, total);
}

// Lists the categories of a table, such as albums, as container records. A category's identifier
// is built from its name: "Blue" below "102" becomes the path "102/Blue", and a later browse gets
// "Blue" back through ExtractTableAndCategory. The metadata stays attached to the record and is
// freed with it.
int32_t Browse_SubContainer_items(int32_t table, int32_t category, const char *value,
                                  const char *containerPath, int32_t start, MediaRecord **records,
                                  int32_t *count, int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!count || !total || !containerPath)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    int64_t all = 0;
    MediaEnum *mediaEnum = start < 0 ? nullptr : MM_helper_OpenMediaEnum(table, category, value, start, &all);
    if (!mediaEnum)
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    *total = Clamp32(all);
    int64_t remaining = all - start;
    if (remaining < *count)
        *count = static_cast<int32_t>(remaining);
    int32_t handedOut = 0;
    // Unlike in BrowseItems, a count of 0 does not ask for everything; it gives a success without
    // records.
    if (records && *count >= 1) {
        MediaRecord *array = NewRecords(*count);
        char *parentId = IdOfPath(containerPath, '0');
        bool ok = array && parentId;
        int32_t built = 0;
        for (int32_t i = 0; ok && i < *count; ++i) {
            void *metadata = nullptr;
            if (MM_helper_GetNextMedia(mediaEnum, &metadata) != 0) {
                ok = false;
                break;
            }
            ++handedOut;
            // Counted before the fields are filled, so the cleanup also frees a record that fails
            // half way, including its category metadata.
            built = i + 1;
            auto *category = static_cast<CategoryMetaData *>(metadata);
            MediaRecord &r = array[i];
            // Type 0 makes FreeRecordContents treat pMetadata as category data, which is what the
            // enumeration gave.
            r.nType = 0;
            // The items of a category are not counted in a listing; a metadata browse of the
            // category itself does that.
            r.nChildCount = -1;
            r.pMetadata = category;
            r.szTitle = MM_helper_CopyText(category->szName ? category->szName : "");
            UPNP_LOG_DEBUG("%s", r.szTitle ? r.szTitle : "");
            char path[kDmsPathBytes];
            int written =
                std::snprintf(path, sizeof path, "%s/%s", containerPath, r.szTitle ? r.szTitle : "");
            // A path that does not fit must fail before the identifier is made, or the cut name
            // would lead to another category or to none.
            ok = r.szTitle && written >= 0 && written < static_cast<int>(sizeof path);
            if (ok) {
                r.szObjectId = IdOfPath(path, '0');
                r.szParentId = MM_helper_CopyText(parentId);
                ok = r.szObjectId && r.szParentId;
            }
        }
        MM_helper_FreeText(parentId);
        if (!ok) {
            Dms_helper_FreeObjects(array, built);
            MM_helper_CloseMediaEnum(mediaEnum, 0, start, handedOut);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        *records = array;
    } else if (records) {
        *count = 0;
    }
    MM_helper_CloseMediaEnum(mediaEnum, records ? 0 : 1, start, handedOut);
    return 0;
}

// Answers for paths below the fixed containers. Direct children are listed by the path's table,
// category and value. Metadata depends on the type character: '0' describes a category, while '1'
// to '3' look a single file up by its index.
int32_t Dms_helper_Browse_Child_item(int32_t browseFlag, const char *objectId, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    char *path = nullptr;
    char typeCharacter = 0;
    int32_t rc = Dms_helper_ParseObjectId(objectId, &path, &typeCharacter);
    if (rc != 0)
        return rc;
    int32_t table = 0;
    int32_t category = 0;
    char *value = nullptr;
    // Both the listing and the category count need the table, category and value; a path without a
    // known prefix ends here with the error.
    rc = ExtractTableAndCategory(path, &table, &category, &value);
    if (rc != 0) {
        MM_helper_FreeText(path);
        return rc;
    }

    if (browseFlag == DMS_BROWSE_DIRECT_CHILDREN) {
        // "102/Blue" lists the audio items of album "Blue", and the same path is passed on as
        // their container, so their identifiers begin with it.
        rc = ItemsOfTable(table, category, value, path, start, records, count, total);
        MM_helper_FreeText(value);
        MM_helper_FreeText(path);
        return rc;
    }

    // From here on every way out that finds nothing answers "no object".
    rc = AnswerNothing(records, count, total, 0, 0);
    char *directory = nullptr;
    char *name = nullptr;
    if (browseFlag == DMS_BROWSE_METADATA && records && SplitBoth(path, &directory, &name)) {
        if (typeCharacter == '0') {
            int32_t childCount = 0;
            int32_t listed = 0;
            // Null records ask for the total alone, which lands in childCount. A count that fails
            // is reported as 0 and does not spoil the answer.
            if (ItemsOfTable(table, category, value, path, 0, nullptr, &listed, &childCount) != 0)
                childCount = 0;
            // A failure here still ends in rc 0 without an object, in line with the other ways out
            // below.
            if (ContainerMetadata(path, name, childCount, records, count, total, directory) != 0)
                AnswerNothing(records, count, total, 0, 0);
        } else if (int32_t mediaType = ListingByTypeCharacter(typeCharacter); mediaType != 0) {
            // Only the type character and the index choose the file.
            int32_t index = IndexOfName(name);
            // From a successful lookup on, this function owns the metadata: it goes into the
            // record, or is freed directly when there is no array to hold it.
            void *metadata = nullptr;
            if (index >= 0 && MM_helper_GetMediaByIndex(mediaType, index, &metadata) == 0) {
                MediaRecord *array = NewRecords(1);
                bool ok = array != nullptr;
                if (ok) {
                    MediaRecord &r = array[0];
                    // Type and metadata are set before the texts, so that Dms_helper_FreeObjects
                    // releases both when a copy fails.
                    r.nType = mediaType;
                    r.pMetadata = metadata;
                    r.nChildCount = 0;
                    MetaFacts facts = FactsOf(mediaType, metadata);
                    r.szTitle = MM_helper_CopyText(facts.title ? facts.title : "");
                    r.szObjectId = IdOfPath(path, typeCharacter);
                    // The parent is a container whatever the item is: "102/Blue/7" with '2' gets
                    // the identifier of "102/Blue" with '0'.
                    r.szParentId = IdOfPath(directory, '0');
                    ok = r.szTitle && r.szObjectId && r.szParentId;
                    if (!ok)
                        Dms_helper_FreeObjects(array, 1);
                } else {
                    MM_helper_FreeMetaData(metadata, mediaType);
                }
                // The outputs change only for a complete record; otherwise the empty answer set
                // earlier stands.
                if (ok) {
                    *records = array;
                    *count = 1;
                    *total = 1;
                }
            }
        }
    }
    MM_helper_FreeText(directory);
    MM_helper_FreeText(name);
    MM_helper_FreeText(value);
    MM_helper_FreeText(path);
    return rc;
}

// Answers "302" and the paths below it. A value as long as a full date is a day, whose children
// are images; for any other value the children are date containers. In a metadata browse of
// anything but a day, the type character tells a date container from a single image.
int32_t Dms_helper_Browse_pictures_date_taken(int32_t browseFlag, char typeCharacter, const char *path,
                                              int32_t start, MediaRecord **records, int32_t *count,
                                              int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!count || !total || !path)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    // After this test, a flag that is not direct children means metadata with a place for the
    // record, which the code below relies on when it writes through records.
    if (browseFlag != DMS_BROWSE_DIRECT_CHILDREN && (browseFlag != DMS_BROWSE_METADATA || !records))
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    // "302" has no value, "302/2024" has the value "2024".
    const char *value = std::strlen(path) > 4 ? path + 4 : nullptr;
    // Only the length counts: "2024/05/17" has ten characters and is a day, "2024/05" has seven
    // and is not, and an image path such as "2024/05/17/4" has twelve.
    const bool day = value && std::strlen(value) == std::strlen("yyyy/mm/dd");

    if (day) {
        if (browseFlag == DMS_BROWSE_DIRECT_CHILDREN)
            return Browse_image_Items(DMS_CATEGORY_DATE, value, path, start, records, count, total);
        char *directory = nullptr;
        char *name = nullptr;
        if (!SplitBoth(path, &directory, &name))
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        int32_t listed = 0;
        int32_t childCount = 0;
        // Opens the day's listing without records, just for its total; if that fails, the day is
        // still described, with 0 children.
        if (Browse_image_Items(DMS_CATEGORY_DATE, value, path, 0, nullptr, &listed, &childCount) != 0)
            childCount = 0;
        int32_t rc = ContainerMetadata(path, name, childCount, records, count, total, directory);
        MM_helper_FreeText(directory);
        MM_helper_FreeText(name);
        return rc == 0 ? 0 : AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    }

    // For "302" itself the value is null; below it, the value is the part of the date chosen so
    // far.
    if (browseFlag == DMS_BROWSE_DIRECT_CHILDREN)
        return Browse_SubContainer_items(MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE, value, path, start, records,
                                         count, total);
    if (typeCharacter == '0') {
        int32_t listed = 0;
        int32_t childCount = 0;
        if (Browse_SubContainer_items(MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE, value, path, 0, nullptr, &listed,
                                      &childCount) != 0)
            childCount = 0;
        int32_t rc = 0;
        // "302" has no slash to split at, so its title and its parent "3" are written out here and
        // have to agree with the entry in kFixed.
        if (!value) {
            rc = ContainerMetadata("302", "Date taken", childCount, records, count, total, "3");
        } else {
            char *directory = nullptr;
            char *name = nullptr;
            if (!SplitBoth(path, &directory, &name))
                return AnswerNothing(records, count, total, 0, 0);
            // For "302/2024/05" the title is "05" and the parent is "302/2024".
            rc = ContainerMetadata(path, name, childCount, records, count, total, directory);
            MM_helper_FreeText(directory);
            MM_helper_FreeText(name);
        }
        return rc == 0 ? 0 : AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    }
    // The day test above has already returned for ten-character values, so an image gets here
    // because the index makes its value longer than a date.
    if (typeCharacter == '1') {
        // An image below a date container is found by its index like any
        // image item.
        char *id = IdOfPath(path, '1');
        if (!id)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        // The child browse takes an identifier and not a path, which is why the path is coded
        // again. The '1' makes it look in the image table, where the path's last step is the
        // index.
        int32_t rc = Dms_helper_Browse_Child_item(DMS_BROWSE_METADATA, id, start, records, count, total);
        MM_helper_FreeText(id);
        // A general failure stays an error, while any other failure, such as a refused identifier,
        // is answered as a success without an object.
        if (rc == UPNP_E_GENERAL)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        if (rc != 0)
            return AnswerNothing(records, count, total, 0, 0);
        return 0;
    }
    // Type characters other than '0' and '1' name nothing below Date taken, so they too give a
    // success without an object.
    return AnswerNothing(records, count, total, 0, 0);
}
