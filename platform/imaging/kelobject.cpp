/*
 * Opens a picture file through one command entry, keeps what its leading bytes say and answers
 * later questions from memory. Kel0CreateObj makes the object, Kel0Inter passes a call on to
 * openPicture or answerProperty or returns the stored format, and Kel0Release frees it.
 * openPicture fills in the format and the EXIF facts and sets the open flag last; until then
 * property requests fail and the format reads as unknown. The file is closed again before a
 * successful open returns.
 */
#include "kelobject.h"

#include "exifscan.h"
#include "imaging.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// The EXIF segment sits right after the start of the picture; segments before
// it are small. The first read holds it in nearly every file; a file whose
// segments reach further gets one longer read, which holds it in every file a
// camera writes.
constexpr size_t kFirstRead = 64 * 1024;
constexpr size_t kHeadBytes = KEL_EXIF_HEAD_BYTES;

struct PictureProperties {
    uint32_t type = KEL_OBJ_PICTURE_PROPERTIES;
    bool open = false;
    int32_t format = KEL_FORMAT_UNKNOWN;
    KelExifFacts exif;
};

// GIF8 covers both GIF87a and GIF89a. The size test comes first in each check, so a file shorter
// than a signature is not compared against bytes that were never read.
int32_t formatOf(const uint8_t *head, size_t size)
{
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return KEL_FORMAT_JPEG;
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return KEL_FORMAT_PNG;
    if (size >= 4 && std::memcmp(head, "GIF8", 4) == 0)
        return KEL_FORMAT_GIF;
    if (size >= 2 && head[0] == 'B' && head[1] == 'M')
        return KEL_FORMAT_BMP;
    return KEL_FORMAT_UNKNOWN;
}

int32_t openPicture(PictureProperties *object, const KelOpenRequest *request, const char16_t *path)
{
    // An object opens one file in its life: a second open is refused, while a failed one can be
    // tried again.
    if (!request || request->words[0] != sizeof(KelOpenRequest) || !path || object->open)
        return -1;
    size_t length = 0;
    while (length < KEL_PATH_CHARS && path[length])
        ++length;
    // No terminator within 260 units means the path is too long, so 259 units is the longest
    // accepted.
    if (length == 0 || length == KEL_PATH_CHARS)
        return -1;
    char *utf8 = Kel0UTF8FromUTF16(path);
    if (!utf8)
        return -1;
    std::FILE *file = std::fopen(utf8, "rb");
    Kel0UTFRelease(utf8);
    if (!file)
        return -1;
    std::vector<uint8_t> head(kFirstRead);
    size_t got = std::fread(head.data(), 1, head.size(), file);
    object->format = formatOf(head.data(), got);
    if (object->format == KEL_FORMAT_JPEG) {
        object->exif = kelScanJpegExif(head.data(), got);
        // A full first read means the file may go on; a shorter one already reached its end.
        // resize keeps the bytes in hand and the second read appends behind them.
        if (!object->exif.hasExif && got == kFirstRead) {
            head.resize(kHeadBytes);
            got += std::fread(head.data() + got, 1, kHeadBytes - got, file);
            object->exif = kelScanJpegExif(head.data(), got);
        }
    }
    std::fclose(file);
    object->open = true;
    return 0;
}

int32_t answerProperty(const PictureProperties *object, KelPropertyRequest *request)
{
    if (!object->open || !request || !request->buffer)
        return -1;
    switch (request->id) {
    case KEL_PROP_HAS_METADATA: {
        if (request->size < sizeof(uint32_t))
            return -1;
        const uint32_t value = object->exif.hasExif ? 1 : 0;
        // Copied bytewise, as the caller's buffer need not be aligned for the value.
        std::memcpy(request->buffer, &value, sizeof value);
        return 0;
    }
    case KEL_PROP_ORIENTATION: {
        if (request->size < sizeof(uint16_t))
            return -1;
        const uint16_t value = uint16_t(object->exif.orientation);
        std::memcpy(request->buffer, &value, sizeof value);
        return 0;
    }
    default:
        return -1;
    }
}

} // namespace

void *Kel0CreateObj(uint32_t type)
{
    if (type != KEL_OBJ_PICTURE_PROPERTIES)
        return nullptr;
    return new (std::nothrow) PictureProperties;
}

int32_t Kel0Inter(void *object, int32_t command, int32_t subCommand, void *parameter, void *data)
{
    // Nothing checks the pointer's type, so it must come from Kel0CreateObj.
    auto *picture = static_cast<PictureProperties *>(object);
    if (!picture || command != KEL_CMD_PICTURE)
        return -1;
    switch (subCommand) {
    case KEL_PICTURE_OPEN:
        return openPicture(picture, static_cast<const KelOpenRequest *>(parameter),
                           static_cast<const char16_t *>(data));
    case KEL_PICTURE_PROPERTY:
        return answerProperty(picture, static_cast<KelPropertyRequest *>(data));
    case KEL_PICTURE_FORMAT:
        return picture->open ? picture->format : KEL_FORMAT_UNKNOWN;
    default:
        return -1;
    }
}

void Kel0Release(void *object)
{
    delete static_cast<PictureProperties *>(object);
}
