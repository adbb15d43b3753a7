/*
 * Finds the user's video, music and picture files and describes them in metadata records. The
 * folder comes from the user's XDG settings or a default under the home folder; ListFolder reads
 * it, and an enumeration keeps the names so that records are made one at a time as they are asked
 * for. Records and their texts come from one heap and go back through the Free functions here,
 * while an enumeration is closed with MM_helper_CloseMediaEnum. Two further functions add a
 * media-class mark to the end of a URL and take it off again.
 */
#include "platform_dependence/posix/mediamanagerhelper_posix.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"

namespace
{

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// Listing buffer of one entry: a full path up to the system's limit.
constexpr size_t kListingPathBytes = 4096;

// Length of each "?class=..." mark, 1 + 5 + 1 + 5; a mark of another length would break both
// thumbnail functions.
constexpr int32_t kMarkLength = 12;

// Zero filling makes the text pointers null, so a half-filled record can be released. No
// constructor runs, so Record must be a plain struct.
template <typename Record> Record *AllocRecord()
{
    auto *record = static_cast<Record *>(MMemAlloc(kHeap, sizeof(Record)));
    if (record)
        std::memset(static_cast<void *>(record), 0, sizeof(Record));
    return record;
}

// The file name: what follows the last "/" that has at least one byte after
// it; the whole path when there is none. Backslashes are part of names on
// this system and are left as they are.
const char *NameOf(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        // "/a/b.mp3" gives "b.mp3"; "/a/b/" gives "b/", because its last slash has nothing after
        // it.
        if (*p == '/' && p[1] != 0)
            name = p + 1;
    }
    return name;
}

// stat follows links, so a link to a file gives the size of the file. A missing path or a
// directory gives the unknown size instead of failing the record.
int64_t SizeOf(const char *path)
{
    struct stat info {
    };
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return kMediaSizeUnknown;
    return static_cast<int64_t>(info.st_size);
}

// Title, path and size; the other fields stay zero or unknown.
template <typename Record> Record *AllocMedia(const char *path)
{
    if (!path)
        return nullptr;
    auto *record = AllocRecord<Record>();
    if (!record)
        return nullptr;
    // The converted text is a temporary copy. If it could not be made, MM_helper_CopyText passes
    // the null on and the check below catches it.
    char *title = ConvertCodePage(NameOf(path), 936, 65001);
    record->szTitle = MM_helper_CopyText(title);
    FreeConvertedString(title);
    record->szFilePath = MM_helper_CopyText(path);
    if (!record->szTitle || !record->szFilePath) {
        MM_helper_FreeText(record->szTitle);
        MM_helper_FreeText(record->szFilePath);
        MMemFree(kHeap, record);
        return nullptr;
    }
    record->nSize = SizeOf(path);
    return record;
}

void *AllocByType(int32_t type, const char *path)
{
    switch (type) {
    case MEDIA_TYPE_VIDEO:
        return AllocVideo(path);
    case MEDIA_TYPE_AUDIO:
        return AllocAudio(path);
    case MEDIA_TYPE_IMAGE:
        return AllocImage(path);
    default:
        return nullptr;
    }
}

void SetIndex(void *record, int32_t type, int32_t index)
{
    // nIndex is the first field of every metadata record.
    (void)type;
    if (record)
        static_cast<VideoMetaData *>(record)->nIndex = index;
}

// A non-empty HOME wins over the password database; with neither the result is empty.
std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The value of one key of the user's XDG folder settings, "$HOME" expanded;
// empty when the settings do not name it.
std::string UserDirSetting(const char *key)
{
    std::string config;
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome == '/')
        config = configHome;
    else
        config = HomeFolder() + "/.config";
    FILE *file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (!file)
        return std::string();
    std::string value;
    char line[4096];
    // The key up to and including the opening quote. A line starting with "#" does not match, as
    // the comparison begins at the first non-blank character.
    std::string wanted = std::string(key) + "=\"";
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text.compare(start, wanted.size(), wanted) != 0)
            continue;
        size_t from = start + wanted.size();
        size_t to = text.find('"', from);
        if (to == std::string::npos)
            continue;
        std::string raw = text.substr(from, to - from);
        // "$HOME/Music" with home "/home/u" becomes "/home/u/Music". Other values must be absolute
        // paths.
        if (raw.compare(0, 5, "$HOME") == 0)
            raw = HomeFolder() + raw.substr(5);
        else if (raw.empty() || raw[0] != '/')
            continue;
        // No break here: if the key is set twice, the later line wins.
        value = raw;
    }
    std::fclose(file);
    return value;
}

} // namespace

// Ignores both numbers and returns a plain copy, with null read as "". Release it with
// FreeConvertedString.
char *ConvertCodePage(const char *text, int32_t, int32_t)
{
    return MM_helper_CopyText(text ? text : "");
}

void FreeConvertedString(char *text)
{
    MMemFree(kHeap, text);
}

VideoMetaData *AllocVideo(const char *path)
{
    VideoMetaData *record = AllocMedia<VideoMetaData>(path);
    if (record)
        record->nDuration = -1;
    return record;
}

AudioMetaData *AllocAudio(const char *path)
{
    AudioMetaData *record = AllocMedia<AudioMetaData>(path);
    if (record)
        record->nDuration = -1;
    return record;
}

ImageMetaData *AllocImage(const char *path)
{
    CFuncTracer tracer(__FUNCTION__, __LINE__, __FILE__);
    return AllocMedia<ImageMetaData>(path);
}

// Takes the pointer by reference and nulls it, so a second call does nothing. Each text field
// needs its own line here: a field added to the struct and not freed here would leak.
void FreeVideo(VideoMetaData *&record)
{
    if (!record)
        return;
    MM_helper_FreeText(record->szTitle);
    MM_helper_FreeText(record->szFilePath);
    MM_helper_FreeText(record->szMimeType);
    MM_helper_FreeText(record->szDate);
    MM_helper_FreeText(record->szAlbum);
    MM_helper_FreeText(record->szArtist);
    MM_helper_FreeText(record->szGenre);
    MMemFree(kHeap, record);
    record = nullptr;
}

void FreeAudio(AudioMetaData *&record)
{
    if (!record)
        return;
    MM_helper_FreeText(record->szTitle);
    MM_helper_FreeText(record->szFilePath);
    MM_helper_FreeText(record->szMimeType);
    MM_helper_FreeText(record->szAlbum);
    MM_helper_FreeText(record->szArtist);
    MM_helper_FreeText(record->szDate);
    MM_helper_FreeText(record->szGenre);
    MMemFree(kHeap, record);
    record = nullptr;
}

void FreeImage(ImageMetaData *&record)
{
    if (!record)
        return;
    MM_helper_FreeText(record->szTitle);
    MM_helper_FreeText(record->szFilePath);
    MM_helper_FreeText(record->szMimeType);
    MM_helper_FreeText(record->szDate);
    MMemFree(kHeap, record);
    record = nullptr;
}

void FreeCategory(CategoryMetaData *&record)
{
    if (!record)
        return;
    MM_helper_FreeText(record->szName);
    MMemFree(kHeap, record);
    record = nullptr;
}

// The character picks the record type: '0' category, '1' image, '2' audio, '3' video. It must
// match what record really points to, as the casts rely on it. Another character leaves record
// untouched.
void FreeObjectRecord(char typeCharacter, void *&record)
{
    switch (typeCharacter) {
    case '0': {
        // A typed copy is needed because FreeCategory takes a reference to a typed pointer;
        // writing it back nulls the caller's pointer.
        auto *r = static_cast<CategoryMetaData *>(record);
        FreeCategory(r);
        record = r;
        break;
    }
    case '1': {
        auto *r = static_cast<ImageMetaData *>(record);
        FreeImage(r);
        record = r;
        break;
    }
    case '2': {
        auto *r = static_cast<AudioMetaData *>(record);
        FreeAudio(r);
        record = r;
        break;
    }
    case '3': {
        auto *r = static_cast<VideoMetaData *>(record);
        FreeVideo(r);
        record = r;
        break;
    }
    default:
        break;
    }
}

// Takes the pointer by value, unlike the functions above, so the caller's own pointer keeps its
// old value and must not be used again.
void MM_helper_FreeMetaData(void *metadata, int32_t type)
{
    switch (type) {
    case MEDIA_TYPE_VIDEO: {
        auto *r = static_cast<VideoMetaData *>(metadata);
        FreeVideo(r);
        break;
    }
    case MEDIA_TYPE_AUDIO: {
        auto *r = static_cast<AudioMetaData *>(metadata);
        FreeAudio(r);
        break;
    }
    case MEDIA_TYPE_IMAGE: {
        auto *r = static_cast<ImageMetaData *>(metadata);
        FreeImage(r);
        break;
    }
    default:
        break;
    }
}

// The media class is worked out from the path and decides the record type. Outputs are written on
// success alone; the caller releases the record with MM_helper_FreeMetaData and the same type.
int32_t MM_helper_GetMetaData(const char *path, void **metadata, int32_t *type)
{
    CFuncTracer tracer(__FUNCTION__, __LINE__, __FILE__);
    if (!path || !metadata || !type)
        return UPNP_E_GENERAL;
    UMediaTypeInfo info(path);
    int32_t mediaClass = info.GetMediaClass();
    void *record = AllocByType(mediaClass, path);
    if (!record)
        return UPNP_E_GENERAL;
    *metadata = record;
    *type = mediaClass;
    return 0;
}

// The folder comes back with a trailing "/", so that callers can append a file name directly.
int32_t MM_helper_GetMediaFolder(int32_t type, UString &folder)
{
    const char *key = nullptr;
    const char *fallback = nullptr;
    switch (type) {
    case MEDIA_TYPE_VIDEO:
        key = "XDG_VIDEOS_DIR";
        fallback = "/Videos";
        break;
    case MEDIA_TYPE_AUDIO:
        key = "XDG_MUSIC_DIR";
        fallback = "/Music";
        break;
    case MEDIA_TYPE_IMAGE:
        key = "XDG_PICTURES_DIR";
        fallback = "/Pictures";
        break;
    default:
        return UPNP_E_GENERAL;
    }
    std::string home = HomeFolder();
    std::string path = UserDirSetting(key);
    if (path.empty())
        path = home.empty() ? std::string() : home + fallback;
    // Trimmed before the comparison with home: a setting of "$HOME/" becomes "/home/u/" and then
    // "/home/u", and so counts as switched off. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A folder set to the home folder itself is how the user switches it off.
    if (path.empty() || path == home)
        return UPNP_E_GENERAL;
    path.push_back('/');
    return folder.Construct(path.c_str()) == 0 ? 0 : UPNP_E_GENERAL;
}

namespace
{

// Lists the type's folder: calls visit(name) for each regular file (links
// to one included) until it answers false; folder gets the folder with its
// trailing "/". -10200 when the type has no folder. A folder that cannot be
// opened lists nothing.
//
// The kind of an entry comes from the directory itself where the file
// system tells it, so that listing a folder of many files costs no call per
// file; only links and entries of unknown kind are looked up.
template <typename Visit> int32_t ListFolder(int32_t type, std::string &folder, Visit visit)
{
    UString configured;
    if (MM_helper_GetMediaFolder(type, configured) != 0)
        return UPNP_E_GENERAL;
    folder = configured.c_str();
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    while (struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Paths that do not fit the listing buffer were never listed.
        if (folder.size() + std::strlen(name) + 1 > kListingPathBytes)
            continue;
        bool file = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {
            };
            // stat resolves the link, so dangling links and links to directories are left out.
            file = ::stat((folder + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
        }
        if (file && !visit(name))
            break;
    }
    ::closedir(dir);
    return 0;
}

} // namespace

// Takes a snapshot of the names, in directory order. total receives the count of all files, not of
// those left after start. With start 0, a type whose folder is switched off gives an empty
// enumeration and no error.
MediaEnum *MM_helper_OpenMediaEnum(int32_t type, int32_t category, const char *, int64_t start,
                                   int64_t *total)
{
    if (category != 0)
        return nullptr;
    if (type < MEDIA_TYPE_VIDEO || type > MEDIA_TYPE_IMAGE)
        return nullptr;
    auto *mediaEnum = new (std::nothrow) MediaEnum();
    if (!mediaEnum)
        return nullptr;
    mediaEnum->type = type;
    try {
        ListFolder(type, mediaEnum->folder, [&](const char *name) {
            // The names lie in one string, each with its terminator. Files "a.mp3" and "bc.mp3"
            // give the starts 0 and 6.
            mediaEnum->starts.push_back(mediaEnum->names.size());
            mediaEnum->names.append(name, std::strlen(name) + 1);
            return true;
        });
    } catch (const std::bad_alloc &) {
        delete mediaEnum;
        return nullptr;
    }
    // start may equal this count: such an enumeration is valid and has nothing to hand out.
    const auto size = static_cast<int64_t>(mediaEnum->starts.size());
    // Indexes travel as 32-bit values.
    if (start > size || start < 0 || size > INT32_MAX) {
        delete mediaEnum;
        return nullptr;
    }
    if (total)
        *total = size;
    mediaEnum->cursor = start;
    return mediaEnum;
}

// Gives the caller a record to release. The end of the list and a failed allocation return the
// same code.
int32_t MM_helper_GetNextMedia(MediaEnum *mediaEnum, void **metadata)
{
    if (!mediaEnum || !metadata)
        return UPNP_E_GENERAL;
    // Advanced before the record is made, so after a failure the next call goes on to the
    // following file.
    int64_t index = mediaEnum->cursor++;
    if (index < 0 || index >= static_cast<int64_t>(mediaEnum->starts.size()))
        return UPNP_E_GENERAL;
    std::string path;
    try {
        path = mediaEnum->folder + (mediaEnum->names.c_str() + mediaEnum->starts[static_cast<size_t>(index)]);
    } catch (const std::bad_alloc &) {
        return UPNP_E_GENERAL;
    }
    void *record = AllocByType(mediaEnum->type, path.c_str());
    if (!record)
        return UPNP_E_GENERAL;
    SetIndex(record, mediaEnum->type, static_cast<int32_t>(index));
    *metadata = record;
    return 0;
}

int32_t MM_helper_CloseMediaEnum(MediaEnum *mediaEnum, int32_t, int64_t, int64_t)
{
    if (!mediaEnum)
        return UPNP_E_GENERAL;
    // Records are made as they are handed out: whatever was not handed out
    // never existed, so there is nothing to free but the listing.
    delete mediaEnum;
    return 0;
}

// Reads the folder afresh at each call and counts files in directory order. For index 2 the first
// two visits just count, and the third builds the record and stops. An index past the end or below
// 0 finds nothing and fails.
int32_t MM_helper_GetMediaByIndex(int32_t type, int32_t index, void **metadata)
{
    if (!metadata)
        return UPNP_E_GENERAL;
    void *found = nullptr;
    int32_t position = 0;
    std::string folder;
    int32_t rc = ListFolder(type, folder, [&](const char *name) {
        if (position++ != index)
            return true;
        found = AllocByType(type, (folder + name).c_str());
        return false;
    });
    if (rc != 0 || !found)
        return UPNP_E_GENERAL;
    *metadata = found;
    return 0;
}

// Appends the mark of the media class: "/a.jpg" as image becomes "/a.jpg?class=image". Width and
// height are set to 60 before any check, thus also on failure. An unknown type returns 3 before
// the other pointers are checked. The caller releases the new text with MM_helper_FreeText.
int32_t MM_helper_GetThumbnailUrl(int32_t type, const char *url, char **thumbnailUrl, int32_t *width,
                                  int32_t *height)
{
    if (width)
        *width = 60;
    if (height)
        *height = 60;
    const char *mark = nullptr;
    switch (type) {
    case MEDIA_TYPE_VIDEO:
        mark = "?class=video";
        break;
    case MEDIA_TYPE_IMAGE:
        mark = "?class=image";
        break;
    case MEDIA_TYPE_AUDIO:
        mark = "?class=audio";
        break;
    default:
        return 3;
    }
    if (!url || !thumbnailUrl)
        return UPNP_E_GENERAL;
    size_t length = std::strlen(url);
    auto *out = static_cast<char *>(MMemAlloc(kHeap, length + kMarkLength + 1));
    if (!out)
        return UPNP_E_GENERAL;
    std::memcpy(out, url, length);
    std::memcpy(out + length, mark, kMarkLength + 1);
    *thumbnailUrl = out;
    return 0;
}

// Undoes MM_helper_GetThumbnailUrl: "/a.jpg?class=image" has 18 characters, the last 12 match, and
// url is cut to the first 6. Without a mark url stays as it is and the result is -1.
int32_t MM_helper_GetThumbnail_Class_Ex(UString &url)
{
    if (url.GetSize() == 0)
        return -1;
    UPNP_LOG_DEBUG("%s", TextOf(url));
    static const struct {
        const char *mark;
        int32_t mediaClass;
    } kMarks[] = {
        {"?class=video", MEDIA_TYPE_VIDEO},
        {"?class=image", MEDIA_TYPE_IMAGE},
        {"?class=audio", MEDIA_TYPE_AUDIO},
    };
    int32_t found = -1;
    int32_t length = url.GetSize();
    for (const auto &m : kMarks) {
        // The length test comes first, as memcmp would otherwise start before the text. A URL made
        // of the mark alone does not match.
        if (length > kMarkLength &&
            std::memcmp(url.c_str() + length - kMarkLength, m.mark, kMarkLength) == 0) {
            found = m.mediaClass;
            url.resize(length - kMarkLength);
            break;
        }
    }
    UPNP_LOG_DEBUG("after remove thumbnail mark, url is %s", TextOf(url));
    return found;
}

// Null in, null out; null also when memory runs out. Release the copy with MM_helper_FreeText.
char *MM_helper_CopyText(const char *text)
{
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MMemAlloc(kHeap, length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void MM_helper_FreeText(char *&text)
{
    MMemFree(kHeap, text);
    text = nullptr;
}
