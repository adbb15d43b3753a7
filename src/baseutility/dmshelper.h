// The content tree of the embedded media server and the search over it.
//
// The tree is computed afresh for every request from fixed tables and from
// the listings of the three media folders; it keeps no state and takes no
// lock. Every answer goes out through an array of MediaRecord (allocated
// with MMemAlloc on the C heap context, texts and metadata records included)
// that belongs to the caller, the count (in: requested, out: returned) and
// the total; Dms_helper_FreeObjects gives such an array back.
//
// Object identifiers are one type character ('0' container, '1' image,
// '2' audio, '3' video) and the lower-case hex of the object's path; the
// root is "0". Paths: fixed containers "1", "101" ...; items
// "<container path>/<index in the folder listing>"; category sub-containers
// "<container path>/<value>". Identifiers come from clients: they are
// decoded strictly and anything outside that form answers -10900.
#ifndef BASEUTILITY_DMSHELPER_H
#define BASEUTILITY_DMSHELPER_H

#include <cstdint>

#include "baseutility/uxml.h"
#include "platform_dependence/posix/mediamanagerhelper_posix.h"

class MediaObject;

// Browse flags of the tree.
enum : int32_t { DMS_BROWSE_DIRECT_CHILDREN = 0, DMS_BROWSE_METADATA = 1 };

// Categories of a listing below a fixed container.
enum : int32_t {
    DMS_CATEGORY_ALL = 0,
    DMS_CATEGORY_ALBUM = 1,
    DMS_CATEGORY_GENRE = 2,
    DMS_CATEGORY_ARTIST = 3,
    DMS_CATEGORY_DATE = 5,
};

// Class mask of a search.
enum : int32_t {
    DMS_CLASS_AUDIO = 1,
    DMS_CLASS_VIDEO = 2,
    DMS_CLASS_IMAGE = 4,
    DMS_CLASS_CONTAINER = 8,
    DMS_CLASS_ALL = 15,
};

// Requested count that stands for a count of 0 in the browse entries.
constexpr int32_t kDmsDefaultCount = 1024;

// Paths are formed in buffers of this size; an identifier whose path leaves
// no room for a "/" and an index in it names nothing in the tree.
constexpr int32_t kDmsPathBytes = 1024;

// ---- Entries for the ContentDirectory actions ------------------------------

// Browse of an object; a requested count of 0 means 1024. 0, -10200 or
// -10900 (no such object).
int32_t Dms_helper_BrowseMediaObject(const char *objectId, int32_t browseFlag, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total);
// The same for clients of the Windows Media Connect kind, whose well-known
// container identifiers are mapped first.
int32_t WMC_BrowseMediaObject(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                              int32_t *count, int32_t *total);
// Adjusts the class of an object built for such a client from a record of
// the browse of browsedId. 0, or -10200 for a null object.
int32_t WMC_FixObjectClass(const char *browsedId, MediaObject *object);

// Search below a container; criteria.first holds the criteria, .second the
// sort criteria (only logged). 0, -10200, or -10904 for criteria outside the
// supported grammar or a class mask of several classes but not all.
int32_t Dms_helper_SearchMediaObject(const char *containerId, const StringPair *criteria, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total);
// The Windows Media Connect variant: the container identifier alone chooses
// the listing; the criteria are only logged.
int32_t WMC_SearchMediaObject(const char *containerId, const StringPair *criteria, int32_t start,
                              MediaRecord **records, int32_t *count, int32_t *total);

// Frees the first n records of the array (texts and metadata records) and
// the array block. A null array does nothing.
void Dms_helper_FreeObjects(MediaRecord *records, int32_t n);

// ---- Inside the tree --------------------------------------------------------

// Hex text of the bytes of text ("%02x" each), a new MMemAlloc text.
// -10200 for a null text or no memory.
int32_t Dms_helper_HexEncode(const char *text, char **out);
// Bytes of a hex text, a new MMemAlloc text. -10900 for a null text, an odd
// length, a character that is no hex digit or a pair that gives the byte 0;
// -10200 for no memory.
int32_t Dms_helper_HexDecode(const char *hex, char **out);
// typeCharacter followed by the hex of path. *objectId stays null when the
// path is null; -10200 when memory runs out.
int32_t Dms_helper_MakeObjectId(const char *path, char **objectId, char typeCharacter);
// The path and the type character of an identifier. -10900 for a null
// identifier, one shorter than two characters, a hex part that does not
// decode or a path too long for the tree's path buffers.
int32_t Dms_helper_ParseObjectId(const char *objectId, char **path, char *typeCharacter);
// The text before and after the last "/" (new MMemAlloc texts). -10200 for
// a null path or no memory; a path without "/" gives a null directory.
int32_t Dms_helper_SplitPath(const char *path, char **directory, char **name);
// The window of a fixed list of n objects: total = n, count cut to what
// remains from start (0 when nothing remains or start is negative).
void Dms_helper_ClampCount(int32_t start, int32_t n, int32_t *count, int32_t *total);
// Table (media type), category and value (a new MMemAlloc text) of a path
// below a fixed container. -10900 when the path begins with no listing
// container followed by "/"; -10200 when nothing follows the "/".
int32_t ExtractTableAndCategory(const char *path, int32_t *table, int32_t *category, char **value);

int32_t Dms_helper_BrowseDispatch(const char *objectId, int32_t browseFlag, int32_t start,
                                  MediaRecord **records, int32_t *count, int32_t *total);
int32_t Dms_helper_Browse_Child_item(int32_t browseFlag, const char *objectId, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total);
// Item listings of one table; records may be null (then only the total is
// answered).
int32_t Browse_Audio_Items(int32_t category, const char *value, const char *containerPath, int32_t start,
                           MediaRecord **records, int32_t *count, int32_t *total);
int32_t Browse_video_Items(int32_t category, const char *value, const char *containerPath, int32_t start,
                           MediaRecord **records, int32_t *count, int32_t *total);
int32_t Browse_image_Items(int32_t category, const char *value, const char *containerPath, int32_t start,
                           MediaRecord **records, int32_t *count, int32_t *total);
int32_t Browse_SubContainer_items(int32_t table, int32_t category, const char *value,
                                  const char *containerPath, int32_t start, MediaRecord **records,
                                  int32_t *count, int32_t *total);
int32_t Dms_helper_Browse_pictures_date_taken(int32_t browseFlag, char typeCharacter, const char *path,
                                              int32_t start, MediaRecord **records, int32_t *count,
                                              int32_t *total);

int32_t WMC_BrowseDispatch(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                           int32_t *count, int32_t *total);
// The fixed container path of a well-known client identifier, or null.
const char *WMC_MapContainerId(const char *objectId);
int32_t WMC_FixItemClass(MediaObject *object);
int32_t WMC_FixContainerClass(const char *browsedId, MediaObject *object);

// The class mask of search criteria (0 when no term is complete). 0, or
// -10904 for criteria outside the grammar.
int32_t Dms_helper_ParseSearchCriteria(const char *criteria, int32_t *mask);
// All objects below a container, breadth first, from start on; total 0.
int32_t Dms_helper_BrowseAllDescendants(const char *containerId, int32_t start, MediaRecord **records,
                                        int32_t *count, int32_t *total);
// Appends moreCount records of more behind *records (a new array replaces
// the old block, which is freed; the caller frees the block of more).
// 0, or -10200 for no memory (nothing changed).
int32_t Dms_helper_AppendObjects(MediaRecord **records, int32_t *count, const MediaRecord *more,
                                 int32_t moreCount);

#endif
