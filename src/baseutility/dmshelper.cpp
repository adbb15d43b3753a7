#include "baseutility/dmshelper.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "runtime/mmemory.h"

namespace {

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// Room that an item path needs behind its container path: "/", up to ten
// digits of an index and the terminator.
constexpr int32_t kIndexRoom = 12;
constexpr int32_t kMaxIdPathBytes = kDmsPathBytes - kIndexRoom;

MediaRecord *NewRecords(int32_t n)
{
    if (n <= 0)
        return nullptr;
    auto *records = static_cast<MediaRecord *>(MMemAlloc(kHeap, sizeof(MediaRecord) * static_cast<size_t>(n)));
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
    if (records)
        *records = nullptr;
    if (count)
        *count = 0;
    if (total)
        *total = totalValue;
    return rc;
}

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

struct FixedContainer {
    const char *path;
    const char *title;
    const char *parentPath; // null: the root is the parent
    Kind kind;
    int32_t table;
    int32_t category;
    int32_t childCount; // what a group reports for itself
};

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
const ListedChild kMusicChildren[] = {{"101", -1}, {"102", -1}, {"103", -1}};
const ListedChild kVideoChildren[] = {{"201", -1}, {"202", -1}, {"203", -1}};
const ListedChild kPictureChildren[] = {{"301", -1}};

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
    return record.szTitle && record.szObjectId && record.szParentId;
}

// The parent identifier of a fixed container.
char *ParentIdOf(const FixedContainer &fixed)
{
    return fixed.parentPath ? IdOfPath(fixed.parentPath, '0') : MM_helper_CopyText("0");
}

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
    Dms_helper_ClampCount(start, n, count, total);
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

int32_t ItemsOfTable(int32_t table, int32_t category, const char *value, const char *containerPath, int32_t start,
                     MediaRecord **records, int32_t *count, int32_t *total)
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
    if (fixed.kind == Kind::Empty)
        return AnswerNothing(records, count, total, 0, 0);
    if (browseFlag == DMS_BROWSE_METADATA) {
        if (!records)
            return UPNP_E_GENERAL;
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
        return Browse_SubContainer_items(fixed.table, fixed.category, nullptr, fixed.path, start, records, count,
                                         total);
    default:
        return UPNP_E_GENERAL;
    }
}

// The fixed container of a path, Date taken included, as the dispatch
// answers it; typeCharacter goes to Date taken.
int32_t BrowseFixedPath(const FixedContainer &fixed, char typeCharacter, int32_t browseFlag, int32_t start,
                        MediaRecord **records, int32_t *count, int32_t *total)
{
    if (fixed.kind == Kind::DateTaken)
        return Dms_helper_Browse_pictures_date_taken(browseFlag, typeCharacter, fixed.path, start, records, count,
                                                     total);
    return BrowseFixed(fixed, browseFlag, start, records, count, total);
}

// ---- Item listings ---------------------------------------------------

struct ListingKind {
    int32_t table;
    int32_t nType;
    char typeCharacter;
    bool hasAlbum;
};

constexpr ListingKind kAudioListing = {MEDIA_TYPE_AUDIO, MEDIA_TYPE_AUDIO, '2', true};
constexpr ListingKind kVideoListing = {MEDIA_TYPE_VIDEO, MEDIA_TYPE_VIDEO, '3', true};
constexpr ListingKind kImageListing = {MEDIA_TYPE_IMAGE, MEDIA_TYPE_IMAGE, '1', false};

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
    record.nType = kind.nType;
    record.pMetadata = metadata;
    record.nChildCount = 0;
    MetaFacts facts = FactsOf(kind.table, metadata);
    record.szTitle = MM_helper_CopyText(facts.title ? facts.title : "");
    UPNP_LOG_DEBUG("%s", record.szTitle ? record.szTitle : "");
    char path[kDmsPathBytes];
    int written = std::snprintf(path, sizeof path, "%s/%d", containerPath, facts.index);
    if (written < 0 || written >= static_cast<int>(sizeof path))
        return false;
    record.szObjectId = IdOfPath(path, kind.typeCharacter);
    record.szParentId = MM_helper_CopyText(parentId);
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
    if (remaining < *count)
        *count = static_cast<int32_t>(remaining);
    int32_t handedOut = 0;
    if (records) {
        if (*count < 0)
            *count = 0;
        else if (*count == 0)
            *count = static_cast<int32_t>(remaining);
        MediaRecord *array = NewRecords(*count);
        char *parentId = IdOfPath(containerPath, '0');
        bool ok = parentId && (*count == 0 || array);
        int32_t built = 0;
        for (int32_t i = 0; ok && i < *count; ++i) {
            void *metadata = nullptr;
            if (MM_helper_GetNextMedia(mediaEnum, &metadata) != 0) {
                ok = false;
                break;
            }
            ++handedOut;
            built = i + 1;
            ok = FillItem(array[i], kind, metadata, containerPath, parentId);
        }
        MM_helper_FreeText(parentId);
        if (!ok) {
            Dms_helper_FreeObjects(array, built);
            MM_helper_CloseMediaEnum(mediaEnum, 0, start, handedOut);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        *records = array;
    }
    MM_helper_CloseMediaEnum(mediaEnum, records ? 0 : 1, start, handedOut);
    return 0;
}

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

// ---- Windows Media Connect ------------------------------------------

struct WmcMapping {
    const char *clientId;
    const char *path; // null: no target
};

const WmcMapping kWmcMappings[] = {
    {"1", "1"},    {"4", "101"},  {"5", "104"},  {"6", "103"},  {"7", "102"},  {"F", "105"},
    {"14", "1"},   {"2", "2"},    {"8", "201"},  {"9", "204"},  {"A", "202"},  {"E", "203"},
    {"10", "205"}, {"15", "2"},   {"3", "3"},    {"B", "301"},  {"C", "302"},  {"D", "303"},
    {"D2", nullptr}, {"11", nullptr}, {"16", "3"}, {"12", nullptr}, {"13", nullptr}, {"17", nullptr},
};

// ---- Search criteria ------------------------------------------------

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Length of token when text at pos begins with it, ignoring case; else 0.
size_t Match(const char *text, size_t pos, size_t length, const char *token)
{
    size_t n = std::strlen(token);
    if (length - pos < n || ::strncasecmp(text + pos, token, n) != 0)
        return 0;
    return n;
}

}  // namespace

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
    if (length % 2 != 0)
        return UPNP_E_BAD_OBJECT_ID;
    auto *text = static_cast<char *>(MMemAlloc(kHeap, length / 2 + 1));
    if (!text)
        return UPNP_E_GENERAL;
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

int32_t Dms_helper_MakeObjectId(const char *path, char **objectId, char typeCharacter)
{
    if (!objectId)
        return UPNP_E_GENERAL;
    *objectId = nullptr;
    if (!path)
        return 0;
    size_t length = std::strlen(path);
    auto *id = static_cast<char *>(MMemAlloc(kHeap, length * 2 + 2));
    if (!id)
        return UPNP_E_GENERAL;
    char *hex = nullptr;
    if (Dms_helper_HexEncode(path, &hex) != 0) {
        MMemFree(kHeap, id);
        return UPNP_E_GENERAL;
    }
    id[0] = typeCharacter;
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
    if (length < 2)
        return UPNP_E_BAD_OBJECT_ID;
    if ((length - 1) / 2 > static_cast<size_t>(kMaxIdPathBytes))
        return UPNP_E_BAD_OBJECT_ID;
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
    int64_t remaining = static_cast<int64_t>(n) - start;
    if (start < 0 || remaining < 1)
        *count = 0;
    else if (remaining < *count)
        *count = static_cast<int32_t>(remaining);
}

int32_t ExtractTableAndCategory(const char *path, int32_t *table, int32_t *category, char **value)
{
    static const struct {
        const char *prefix;
        int32_t table;
        int32_t category;
    } kPrefixes[] = {
        {"102", MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALBUM}, {"103", MEDIA_TYPE_AUDIO, DMS_CATEGORY_ARTIST},
        {"104", MEDIA_TYPE_AUDIO, DMS_CATEGORY_GENRE}, {"202", MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALBUM},
        {"203", MEDIA_TYPE_VIDEO, DMS_CATEGORY_ARTIST}, {"204", MEDIA_TYPE_VIDEO, DMS_CATEGORY_GENRE},
        {"302", MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE},   {"301", MEDIA_TYPE_IMAGE, DMS_CATEGORY_ALL},
        {"101", MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALL},    {"201", MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALL},
    };
    if (!path || !table || !category || !value)
        return UPNP_E_BAD_OBJECT_ID;
    *value = nullptr;
    for (const auto &p : kPrefixes) {
        // The prefix must be a whole step of the path: "1010/3" is no
        // object of All Music.
        if (std::strncmp(path, p.prefix, 3) != 0 || (path[3] != 0 && path[3] != '/'))
            continue;
        if (std::strlen(path) <= 4)
            return UPNP_E_GENERAL;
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
    if (*count == 0)
        *count = kDmsDefaultCount;
    return Dms_helper_BrowseDispatch(objectId, browseFlag, start, records, count, total);
}

namespace {

int32_t Dispatch(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records, int32_t *count,
                 int32_t *total)
{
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
    const FixedContainer *fixed = FindFixed(path);
    if (fixed)
        rc = BrowseFixedPath(*fixed, typeCharacter, browseFlag, start, records, count, total);
    else if (std::strncmp(path, "302/", 4) == 0)
        rc = Dms_helper_Browse_pictures_date_taken(browseFlag, typeCharacter, path, start, records, count, total);
    else
        rc = Dms_helper_Browse_Child_item(browseFlag, objectId, start, records, count, total);
    MM_helper_FreeText(path);
    return rc;
}

}  // namespace

// A failed answer hands out nothing and counts nothing.
int32_t Dms_helper_BrowseDispatch(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                                  int32_t *count, int32_t *total)
{
    if (!count || !total)
        return UPNP_E_GENERAL;
    int32_t rc = Dispatch(objectId, browseFlag, start, records, count, total);
    if (rc != 0)
        AnswerNothing(records, count, total, 0, rc);
    return rc;
}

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

int32_t Browse_SubContainer_items(int32_t table, int32_t category, const char *value, const char *containerPath,
                                  int32_t start, MediaRecord **records, int32_t *count, int32_t *total)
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
            built = i + 1;
            auto *category = static_cast<CategoryMetaData *>(metadata);
            MediaRecord &r = array[i];
            r.nType = 0;
            r.nChildCount = -1;
            r.pMetadata = category;
            r.szTitle = MM_helper_CopyText(category->szName ? category->szName : "");
            UPNP_LOG_DEBUG("%s", r.szTitle ? r.szTitle : "");
            char path[kDmsPathBytes];
            int written = std::snprintf(path, sizeof path, "%s/%s", containerPath, r.szTitle ? r.szTitle : "");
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
    rc = ExtractTableAndCategory(path, &table, &category, &value);
    if (rc != 0) {
        MM_helper_FreeText(path);
        return rc;
    }

    if (browseFlag == DMS_BROWSE_DIRECT_CHILDREN) {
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
            if (ItemsOfTable(table, category, value, path, 0, nullptr, &listed, &childCount) != 0)
                childCount = 0;
            if (ContainerMetadata(path, name, childCount, records, count, total, directory) != 0)
                AnswerNothing(records, count, total, 0, 0);
        } else if (int32_t mediaType = ListingByTypeCharacter(typeCharacter); mediaType != 0) {
            // Only the type character and the index choose the file.
            int32_t index = IndexOfName(name);
            void *metadata = nullptr;
            if (index >= 0 && MM_helper_GetMediaByIndex(mediaType, index, &metadata) == 0) {
                MediaRecord *array = NewRecords(1);
                bool ok = array != nullptr;
                if (ok) {
                    MediaRecord &r = array[0];
                    r.nType = mediaType;
                    r.pMetadata = metadata;
                    r.nChildCount = 0;
                    MetaFacts facts = FactsOf(mediaType, metadata);
                    r.szTitle = MM_helper_CopyText(facts.title ? facts.title : "");
                    r.szObjectId = IdOfPath(path, typeCharacter);
                    r.szParentId = IdOfPath(directory, '0');
                    ok = r.szTitle && r.szObjectId && r.szParentId;
                    if (!ok)
                        Dms_helper_FreeObjects(array, 1);
                } else {
                    MM_helper_FreeMetaData(metadata, mediaType);
                }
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

int32_t Dms_helper_Browse_pictures_date_taken(int32_t browseFlag, char typeCharacter, const char *path,
                                              int32_t start, MediaRecord **records, int32_t *count,
                                              int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!count || !total || !path)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    if (browseFlag != DMS_BROWSE_DIRECT_CHILDREN && (browseFlag != DMS_BROWSE_METADATA || !records))
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    const char *value = std::strlen(path) > 4 ? path + 4 : nullptr;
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
        if (Browse_image_Items(DMS_CATEGORY_DATE, value, path, 0, nullptr, &listed, &childCount) != 0)
            childCount = 0;
        int32_t rc = ContainerMetadata(path, name, childCount, records, count, total, directory);
        MM_helper_FreeText(directory);
        MM_helper_FreeText(name);
        return rc == 0 ? 0 : AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    }

    if (browseFlag == DMS_BROWSE_DIRECT_CHILDREN)
        return Browse_SubContainer_items(MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE, value, path, start, records, count,
                                         total);
    if (typeCharacter == '0') {
        int32_t listed = 0;
        int32_t childCount = 0;
        if (Browse_SubContainer_items(MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE, value, path, 0, nullptr, &listed,
                                      &childCount) != 0)
            childCount = 0;
        int32_t rc = 0;
        if (!value) {
            rc = ContainerMetadata("302", "Date taken", childCount, records, count, total, "3");
        } else {
            char *directory = nullptr;
            char *name = nullptr;
            if (!SplitBoth(path, &directory, &name))
                return AnswerNothing(records, count, total, 0, 0);
            rc = ContainerMetadata(path, name, childCount, records, count, total, directory);
            MM_helper_FreeText(directory);
            MM_helper_FreeText(name);
        }
        return rc == 0 ? 0 : AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    }
    if (typeCharacter == '1') {
        // An image below a date container is found by its index like any
        // image item.
        char *id = IdOfPath(path, '1');
        if (!id)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        int32_t rc = Dms_helper_Browse_Child_item(DMS_BROWSE_METADATA, id, start, records, count, total);
        MM_helper_FreeText(id);
        if (rc == UPNP_E_GENERAL)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        if (rc != 0)
            return AnswerNothing(records, count, total, 0, 0);
        return 0;
    }
    return AnswerNothing(records, count, total, 0, 0);
}

// ---- Windows Media Connect ---------------------------------------------

const char *WMC_MapContainerId(const char *objectId)
{
    if (!objectId)
        return nullptr;
    for (const WmcMapping &m : kWmcMappings) {
        if (std::strcmp(m.clientId, objectId) == 0)
            return m.path;
    }
    return nullptr;
}

int32_t WMC_BrowseMediaObject(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                              int32_t *count, int32_t *total)
{
    UPNP_LOG_DEBUG("WMC_BrowseMediaObject enter, szObjId=%s", objectId ? objectId : "");
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (*count == 0)
        *count = kDmsDefaultCount;
    return WMC_BrowseDispatch(objectId, browseFlag, start, records, count, total);
}

int32_t WMC_BrowseDispatch(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                           int32_t *count, int32_t *total)
{
    const char *target = WMC_MapContainerId(objectId);
    if (!target)
        return Dms_helper_BrowseDispatch(objectId, browseFlag, start, records, count, total);
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    // "C" answers as the container Date taken itself.
    int32_t rc = BrowseFixedPath(*FindFixed(target), '0', browseFlag, start, records, count, total);
    if (rc != 0)
        AnswerNothing(records, count, total, 0, rc);
    return rc;
}

// ---- Search ------------------------------------------------------------

int32_t Dms_helper_ParseSearchCriteria(const char *criteria, int32_t *mask)
{
    if (!mask)
        return UPNP_E_GENERAL;
    *mask = 0;
    if (!criteria)
        return 0;
    enum Expect { kProperty, kClassOperator, kReferenceOperator, kValue, kBoolean, kLogical };
    enum Combine { kFirst, kAnd, kOr };
    const size_t length = std::strlen(criteria);
    Expect expect = kProperty;
    Combine combine = kFirst;
    bool logicalSeen = false;
    bool reference = false;
    bool negated = false;
    int32_t running = 0;
    bool haveTerm = false;

    auto complete = [&](int32_t term) {
        if (!haveTerm || combine == kFirst)
            running = term;
        else if (combine == kAnd)
            running &= term;
        else
            running |= term;
        haveTerm = true;
        expect = kLogical;
    };

    size_t pos = 0;
    while (pos < length) {
        char c = criteria[pos];
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        if (c == '(' || c == ')') {
            if (pos != 0 && pos != length - 1)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            ++pos;
            continue;
        }
        size_t n = 0;
        switch (expect) {
        case kProperty:
            if ((n = Match(criteria, pos, length, "upnp:class")) != 0) {
                reference = false;
                expect = kClassOperator;
            } else if ((n = Match(criteria, pos, length, "@refId")) != 0) {
                reference = true;
                expect = kReferenceOperator;
            } else {
                return UPNP_E_BAD_SEARCH_CRITERIA;
            }
            break;
        case kClassOperator: {
            static const struct {
                const char *token;
                bool negated;
            } kOperators[] = {
                {"!=", true}, {"=", false}, {"contains", false}, {"doesNotContain", true}, {"derivedfrom", false},
            };
            for (const auto &op : kOperators) {
                if ((n = Match(criteria, pos, length, op.token)) != 0) {
                    negated = op.negated;
                    expect = kValue;
                    break;
                }
            }
            if (n == 0) {
                if ((n = Match(criteria, pos, length, "exists")) == 0)
                    return UPNP_E_BAD_SEARCH_CRITERIA;
                expect = kBoolean;
            }
            break;
        }
        case kReferenceOperator:
            if ((n = Match(criteria, pos, length, "exists")) == 0)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            expect = kBoolean;
            break;
        case kValue: {
            if (c != '"')
                return UPNP_E_BAD_SEARCH_CRITERIA;
            const char *close = std::strchr(criteria + pos + 1, '"');
            // An unterminated value is malformed criteria like any other.
            if (!close || close == criteria + pos + 1)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            const size_t textLength = static_cast<size_t>(close - (criteria + pos + 1));
            static const struct {
                const char *prefix;
                int32_t bit;
            } kClasses[] = {
                {"object.item.audioItem", DMS_CLASS_AUDIO},
                {"object.item.videoItem", DMS_CLASS_VIDEO},
                {"object.item.imageItem", DMS_CLASS_IMAGE},
                {"object.container", DMS_CLASS_CONTAINER},
            };
            int32_t bit = 0;
            for (const auto &k : kClasses) {
                if (Match(criteria, pos + 1, pos + 1 + textLength, k.prefix) != 0) {
                    bit = k.bit;
                    break;
                }
            }
            if (bit == 0)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            complete(negated ? (DMS_CLASS_ALL & ~bit) : bit);
            n = textLength + 2;
            break;
        }
        case kBoolean: {
            bool isTrue = false;
            if ((n = Match(criteria, pos, length, "true")) != 0)
                isTrue = true;
            else if ((n = Match(criteria, pos, length, "false")) == 0)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            // No object of this tree is a reference.
            bool all = reference ? !isTrue : isTrue;
            complete(all ? DMS_CLASS_ALL : 0);
            break;
        }
        case kLogical:
            if ((n = Match(criteria, pos, length, "and")) != 0)
                combine = kAnd;
            else if ((n = Match(criteria, pos, length, "or")) != 0)
                combine = kOr;
            else
                return UPNP_E_BAD_SEARCH_CRITERIA;
            if (logicalSeen)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            logicalSeen = true;
            expect = kProperty;
            break;
        }
        pos += n;
    }
    *mask = running;
    return 0;
}

int32_t Dms_helper_AppendObjects(MediaRecord **records, int32_t *count, const MediaRecord *more, int32_t moreCount)
{
    if (!records || !count)
        return UPNP_E_GENERAL;
    if (moreCount <= 0)
        return 0;
    if (*count > INT32_MAX - moreCount)
        return UPNP_E_GENERAL;
    MediaRecord *array = NewRecords(*count + moreCount);
    if (!array)
        return UPNP_E_GENERAL;
    if (*count > 0)
        std::memcpy(static_cast<void *>(array), *records, sizeof(MediaRecord) * static_cast<size_t>(*count));
    std::memcpy(static_cast<void *>(array + *count), more, sizeof(MediaRecord) * static_cast<size_t>(moreCount));
    MMemFree(kHeap, *records);
    *records = array;
    *count += moreCount;
    return 0;
}

int32_t Dms_helper_BrowseAllDescendants(const char *containerId, int32_t start, MediaRecord **records,
                                        int32_t *count, int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!records || !count || !total)
        return UPNP_E_GENERAL;
    *records = nullptr;
    // A negative start stands for an unsigned index beyond any collection.
    if (start < 0)
        return AnswerNothing(records, count, total, 0, 0);
    int64_t wanted64 = static_cast<int64_t>(start) + (*count > 0 ? *count : kDmsDefaultCount);
    int32_t wanted = Clamp32(wanted64);

    MediaRecord *collection = nullptr;
    int32_t size = wanted;
    int32_t ignored = 0;
    if (Dms_helper_BrowseDispatch(containerId, DMS_BROWSE_DIRECT_CHILDREN, 0, &collection, &size, &ignored) != 0)
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    if (!collection)
        size = 0;
    wanted -= size;

    // Containers appended later are walked later: breadth first.
    for (int32_t i = 0; wanted > 0 && i < size; ++i) {
        if (collection[i].nType != 0)
            continue;
        MediaRecord *children = nullptr;
        int32_t n = wanted;
        if (Dms_helper_BrowseDispatch(collection[i].szObjectId, DMS_BROWSE_DIRECT_CHILDREN, 0, &children, &n,
                                      &ignored) != 0)
            continue;
        if (!children || n <= 0) {
            Dms_helper_FreeObjects(children, 0);
            continue;
        }
        if (Dms_helper_AppendObjects(&collection, &size, children, n) != 0) {
            Dms_helper_FreeObjects(children, n);
            Dms_helper_FreeObjects(collection, size);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        MMemFree(kHeap, children);
        wanted -= n;
    }

    if (start == 0) {
        *records = collection;
        *count = collection ? size : 0;
    } else if (start >= size) {
        Dms_helper_FreeObjects(collection, size);
        *count = 0;
    } else {
        MediaRecord *window = NewRecords(size - start);
        if (!window) {
            Dms_helper_FreeObjects(collection, size);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        std::memcpy(static_cast<void *>(window), collection + start,
                    sizeof(MediaRecord) * static_cast<size_t>(size - start));
        Dms_helper_FreeObjects(collection, start);
        *records = window;
        *count = size - start;
    }
    *total = 0;
    return 0;
}

int32_t Dms_helper_SearchMediaObject(const char *containerId, const StringPair *criteria, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total)
{
    if (!records || !count || !total)
        return UPNP_E_GENERAL;
    *records = nullptr;
    const char *search = criteria ? criteria->first.c_str() : nullptr;
    const char *sort = criteria ? criteria->second.c_str() : nullptr;
    UPNP_LOG_DEBUG("search criteria: %s", search ? search : "");
    UPNP_LOG_DEBUG("sort criteria: %s", sort ? sort : "");

    int32_t mask = 0;
    int32_t rc = Dms_helper_ParseSearchCriteria(search, &mask);
    if (rc != 0)
        return AnswerNothing(records, count, total, 0, rc);
    if (mask == 0)
        return AnswerNothing(records, count, total, 0, 0);
    if (mask != DMS_CLASS_AUDIO && mask != DMS_CLASS_VIDEO && mask != DMS_CLASS_IMAGE &&
        mask != DMS_CLASS_CONTAINER && mask != DMS_CLASS_ALL)
        return AnswerNothing(records, count, total, 0, UPNP_E_BAD_SEARCH_CRITERIA);

    if (!containerId)
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    if (std::strcmp(containerId, "0") != 0) {
        char *path = nullptr;
        char typeCharacter = 0;
        if (Dms_helper_ParseObjectId(containerId, &path, &typeCharacter) != 0)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        static const char *const kSearchable[] = {"1", "101", "2", "201", "3", "301"};
        bool searchable = false;
        for (const char *s : kSearchable)
            searchable = searchable || std::strcmp(s, path) == 0;
        MM_helper_FreeText(path);
        if (!searchable)
            return AnswerNothing(records, count, total, 0, 0);
    }

    switch (mask) {
    case DMS_CLASS_AUDIO:
        return Browse_Audio_Items(DMS_CATEGORY_ALL, nullptr, "101", start, records, count, total);
    case DMS_CLASS_VIDEO:
        return Browse_video_Items(DMS_CATEGORY_ALL, nullptr, "201", start, records, count, total);
    case DMS_CLASS_IMAGE:
        return Browse_image_Items(DMS_CATEGORY_ALL, nullptr, "301", start, records, count, total);
    case DMS_CLASS_CONTAINER:
        if (*count == 0)
            *count = kDmsDefaultCount;
        return BrowseRoot(DMS_BROWSE_DIRECT_CHILDREN, start, records, count, total);
    default:
        return Dms_helper_BrowseAllDescendants(containerId, start, records, count, total);
    }
}

int32_t WMC_SearchMediaObject(const char *containerId, const StringPair *criteria, int32_t start,
                              MediaRecord **records, int32_t *count, int32_t *total)
{
    const char *search = criteria ? criteria->first.c_str() : nullptr;
    UPNP_LOG_DEBUG("WMC_SearchMediaObject enter, szObjId=%s, searchPara=%s", containerId ? containerId : "",
                   search ? search : "");
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    if (containerId && std::strcmp(containerId, "16") == 0)
        return Browse_image_Items(DMS_CATEGORY_ALL, nullptr, "301", start, records, count, total);
    if (containerId && std::strcmp(containerId, "15") == 0)
        return Browse_video_Items(DMS_CATEGORY_ALL, nullptr, "201", start, records, count, total);
    if (containerId && std::strcmp(containerId, "14") == 0)
        return Browse_Audio_Items(DMS_CATEGORY_ALL, nullptr, "101", start, records, count, total);
    return WMC_BrowseMediaObject(containerId, DMS_BROWSE_DIRECT_CHILDREN, start, records, count, total);
}
