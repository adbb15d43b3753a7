// The stack's media source on Linux: metadata records of local media files,
// the listing of the three media folders (the user's XDG pictures, videos
// and music folders) for the embedded media server, and the class marks of
// thumbnail URLs.
//
// A metadata record knows the title (the file name), the path and the file
// size; every other fact stays unknown: sizes are -1 and durations -1 when
// unknown, numbers 0 and texts null otherwise. Records and their texts come
// from MMemAlloc on the C heap context and go back through the free
// operations below.
#ifndef PLATFORM_DEPENDENCE_POSIX_MEDIAMANAGERHELPER_POSIX_H
#define PLATFORM_DEPENDENCE_POSIX_MEDIAMANAGERHELPER_POSIX_H

#include <cstdint>
#include <string>
#include <vector>

#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"

// Media types of local files.
enum : int32_t { MEDIA_TYPE_VIDEO = 1, MEDIA_TYPE_AUDIO = 2, MEDIA_TYPE_IMAGE = 3 };

// nSize of a record whose size is not known; such a size is left out of
// what the stack describes, never sent as 0.
constexpr int64_t kMediaSizeUnknown = -1;

struct VideoMetaData {
    int32_t nIndex;
    char *szTitle;
    char *szFilePath;
    int32_t nDuration; // ms, -1 unknown
    int64_t nSize;     // bytes, kMediaSizeUnknown when unknown
    char *szMimeType;
    int32_t nWidth;
    int32_t nHeight;
    char *szDate;
    char *szAlbum;
    char *szArtist;
    char *szGenre;
};

struct AudioMetaData {
    int32_t nIndex;
    char *szTitle;
    char *szFilePath;
    int32_t nDuration;
    int64_t nSize;
    char *szMimeType;
    char *szAlbum;
    char *szArtist;
    char *szDate;
    char *szGenre;
};

struct ImageMetaData {
    int32_t nIndex;
    char *szTitle;
    char *szFilePath;
    int64_t nSize;
    char *szMimeType;
    int32_t nWidth;
    int32_t nHeight;
    char *szDate;
    int32_t nRotation;
};

struct CategoryMetaData {
    int32_t nIndex;
    char *szName;
};

// One object of the content tree.
struct MediaRecord {
    int32_t nType; // 0 container, 1 video, 2 audio, 3 image
    char *szTitle;
    char *szObjectId;
    char *szParentId;
    char *szDate;
    char *szAlbum;
    int32_t nChildCount;
    void *pMetadata;
};

// The listing of one folder. It keeps the names of the listed files only: a
// record is made when MM_helper_GetNextMedia hands it out, so a page of a
// large folder costs one pass over the directory and the records of the
// page, not a record of every file.
struct MediaEnum {
    std::string folder;         // with its trailing "/"
    std::string names;          // the names, each followed by a zero byte
    std::vector<size_t> starts; // where each name begins, in listing order
    int64_t cursor = 0;
    int32_t type = 0;
};

// 0 with a new record and its media type; -10200 for a path of no media
// class or when memory runs out (outputs untouched). The path is not changed.
// A text copy on the records' heap: whatever a record frees must come from
// there, whether the listing or the server's content tree made it.
char *MM_helper_CopyText(const char *text);
void MM_helper_FreeText(char *&text);

int32_t MM_helper_GetMetaData(const char *path, void **metadata, int32_t *type);
void MM_helper_FreeMetaData(void *metadata, int32_t type);

// A new record of the type for the path (title, path, size), or null.
VideoMetaData *AllocVideo(const char *path);
AudioMetaData *AllocAudio(const char *path);
ImageMetaData *AllocImage(const char *path);
void FreeVideo(VideoMetaData *&record);
void FreeAudio(AudioMetaData *&record);
void FreeImage(ImageMetaData *&record);
void FreeCategory(CategoryMetaData *&record);
// '0' category, '1' image, '2' audio, '3' video; others nothing.
void FreeObjectRecord(char typeCharacter, void *&record);

// The listing of a media folder (category 0 only). Closing frees what the
// enumeration still holds; records handed out belong to the caller, the
// others were never made.
MediaEnum *MM_helper_OpenMediaEnum(int32_t type, int32_t category, const char *value, int64_t start,
                                   int64_t *total);
int32_t MM_helper_GetNextMedia(MediaEnum *mediaEnum, void **metadata);
int32_t MM_helper_CloseMediaEnum(MediaEnum *mediaEnum, int32_t freeAll, int64_t start, int64_t count);
int32_t MM_helper_GetMediaByIndex(int32_t type, int32_t index, void **metadata);

// The URL with the type's class mark, a new MMemAlloc text; 3 for a type
// other than 1 to 3. width/height (may be null) get 60.
int32_t MM_helper_GetThumbnailUrl(int32_t type, const char *url, char **thumbnailUrl, int32_t *width,
                                  int32_t *height);
// The class of the URL's mark (1, 2, 3), the mark removed; -1 without one.
int32_t MM_helper_GetThumbnail_Class_Ex(UString &url);

// File names are UTF-8 here: the conversion copies the text. The result is
// freed with FreeConvertedString.
char *ConvertCodePage(const char *text, int32_t fromCodePage, int32_t toCodePage);
void FreeConvertedString(char *text);

// The media folder of a type, with a trailing "/": the user's XDG videos (1),
// music (2) or pictures (3) folder. 0, or -10200 for another type or when
// the folder is disabled.
int32_t MM_helper_GetMediaFolder(int32_t type, UString &folder);

#endif
