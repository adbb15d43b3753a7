#include "baseutility/mimetable.h"

#include <cstring>

namespace
{

struct MimeRow {
    const char *extension;
    const char *mime;
};

// Searched in order; the first equal row wins. Some rows look odd ("xml" as
// text/html, "avi" as video/mpeg, "mov" as video/mp4); they are what the
// stack has always told renderers, and the DLNA profile table is keyed on
// these answers.
const MimeRow kMimeTable[] = {
    {"xml", "text/html"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"gif", "image/gif"},
    {"thm", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"mpo", "image/jpeg"},
    {"jp2", "image/jp2"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"tiff", "image/tiff"},
    {"css", "text/css"},
    {"js", "application/javascript"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wma", "audio/x-ms-wma"},
    {"wav", "audio/x-wav"},
    {"pcm", "audio/l16"},
    {"adts", "audio/vnd.dlna.adts"},
    {"avi", "video/mpeg"},
    {"divx", "video/avi"},
    {"xvid", "video/avi"},
    {"mov", "video/mp4"},
    {"mp4", "video/mp4"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"wmv", "video/x-ms-wmv"},
    {"asf", "video/x-ms-asf"},
    {"3gp", "video/mp4"},
    {"3g2", "video/mp4"},
    {"ts", "video/vnd.dlna.mpeg-tts"},
    {"m2ts", "video/vnd.dlna.mpeg-tts"},
    {"tts", "video/vnd.dlna.mpeg-tts"},
    {"m4v", "video/x-m4v"},
};

const char kUnknownMime[] = "application/unknown";

// No extension in the table is longer than this.
constexpr size_t kLongestExtension = 4;

} // namespace

const char *MimeTypeOfPath(const char *path)
{
    if (!path)
        return kUnknownMime;
    const char *dot = std::strrchr(path, '.');
    if (!dot || dot == path)
        return kUnknownMime;
    const char *extension = dot + 1;
    size_t length = std::strlen(extension);
    if (length == 0 || length > kLongestExtension)
        return kUnknownMime;
    char lower[kLongestExtension + 1];
    for (size_t i = 0; i < length; ++i) {
        char c = extension[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[length] = 0;
    for (const MimeRow &row : kMimeTable) {
        if (std::strcmp(row.extension, lower) == 0)
            return row.mime;
    }
    return kUnknownMime;
}
