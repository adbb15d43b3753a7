#include "metadatareaders.h"

#include "id3pictureframes.h"
#include "imaging/exifscan.h"
#include "imaging/kelobject.h"
#include "mediainfolib.h"
#include "mifields.h"
#include "photoheader.h"
#include "regularfile.h"

#include <QFileInfo>
#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace
{

// The first stream of the kind's parameter by name, as text.
QString fieldOf(const MediaInfoFile &info, int kind, const char *name)
{
    const std::u32string text = info.fieldByName(kind, 0, name);
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// The library opens files by name. It is handed a name that leads to a
// descriptor held here for a regular file, so that what it opens cannot block
// or lead through a link of the user's, whatever the path names by then.
class OpenedMedia
{
public:
    OpenedMedia(const QString &path, MediaInfoFile::Depth depth) : m_file(path)
    {
        if (m_file.isOpen())
            m_info = MediaInfoFile::open(m_file.handOverName(), depth);
    }
    bool isOpen() const { return m_info != nullptr; }
    // The first stream of the kind's parameter by name, as text.
    QString field(int kind, const char *name) const { return fieldOf(*m_info, kind, name); }

private:
    RegularFile m_file; // outlives the library's own open of it
    std::unique_ptr<MediaInfoFile> m_info;
};

std::unique_ptr<OpenedMedia> openMedia(const QString &path,
                                       MediaInfoFile::Depth depth = MediaInfoFile::Depth::Streams)
{
    if (path.isEmpty())
        return nullptr;
    auto media = std::make_unique<OpenedMedia>(path, depth);
    if (!media->isOpen())
        return nullptr;
    return media;
}

// A duration in milliseconds as the library writes it: digits, and in some
// containers a fraction after them ("900.000000"), which reads as the number
// it is.
bool millisecondsToSeconds(const QString &text, int &seconds)
{
    bool ok = false;
    const double ms = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < 0 || ms / 1000 > std::numeric_limits<int>::max()) {
        seconds = 0;
        return false;
    }
    seconds = static_cast<int>(ms / 1000);
    return true;
}

bool readDuration(const QString &path, int kind, int &seconds)
{
    const auto file = openMedia(path);
    if (!file)
        return false;
    return millisecondsToSeconds(file->field(kind, "Duration"), seconds);
}

// The displayed size of the first video stream.
bool videoSizeOf(const OpenedMedia &file, int &width, int &height)
{
    bool ratioOk = false;
    bool heightOk = false;
    const double ratio = file.field(MI_KIND_VIDEO, "DisplayAspectRatio").toDouble(&ratioOk);
    const int h = file.field(MI_KIND_VIDEO, "Height").toInt(&heightOk);
    const double w = double(h) * ratio;
    height = h;
    // The ratio is printed to three decimals ("1.333"), so the product is a
    // hair off the true width: nearest, or a 4:3 picture loses a pixel.
    width = ratioOk && std::isfinite(w) && std::fabs(w) < double(std::numeric_limits<int>::max())
                ? static_cast<int>(std::lround(w))
                : 0;
    // A phone's portrait video is stored on its side with a rotation that
    // players apply: the displayed size is the stored one exchanged.
    bool rotationOk = false;
    const double rotation = file.field(MI_KIND_VIDEO, "Rotation").toDouble(&rotationOk);
    if (rotationOk && std::isfinite(rotation) && std::fabs(rotation) < 1e6) {
        const double quarters = rotation / 90.0;
        const double nearest = std::round(quarters);
        if (std::fabs(quarters - nearest) * 90.0 <= 1.0 && std::fmod(std::fabs(nearest), 2.0) == 1.0)
            std::swap(width, height);
    }
    return ratioOk && heightOk && width != 0 && height != 0;
}

// The media player's duration of a file: the whole file's play time.
bool readPlayerDuration(const QString &path, int kind, int &seconds)
{
    bool fromPlayer = false;
    seconds = 0;
    if (const auto file = openMedia(path)) {
        int value = 0;
        fromPlayer = millisecondsToSeconds(file->field(MI_KIND_GENERAL, "Duration"), value);
        seconds = value;
    }
    if (seconds == 0)
        readDuration(path, kind, seconds);
    return fromPlayer;
}

} // namespace

bool readVideoSize(const QString &path, int &width, int &height)
{
    const auto file = openMedia(path);
    return file && videoSizeOf(*file, width, height);
}

void readVideoFacts(const QString &path, int &width, int &height, int &seconds)
{
    // One parse of the file where the two readers would make two (or three):
    // the same fields of the same file, all of them in the container's
    // headers.
    seconds = 0;
    const auto file = openMedia(path, MediaInfoFile::Depth::Headers);
    if (!file)
        return;
    videoSizeOf(*file, width, height);
    millisecondsToSeconds(file->field(MI_KIND_GENERAL, "Duration"), seconds);
    if (seconds == 0)
        millisecondsToSeconds(file->field(MI_KIND_VIDEO, "Duration"), seconds);
}

void readMusicFacts(const QString &path, int &seconds)
{
    // The library's parser of the suffix, which it would try first by name.
    if (QFileInfo(path).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0) {
        readPlayerMusicDuration(path, seconds);
        return;
    }
    const RegularFile file(path);
    const auto read = [&file](int64_t offset, uint8_t *buffer, size_t most) {
        return file.read(offset, buffer, most);
    };
    const Id3PictureFrames pictures = Id3PictureFrames::find(read, file.size());
    const auto hidden = [&](int64_t offset, uint8_t *buffer, size_t most) {
        const size_t got = file.read(offset, buffer, most);
        pictures.hide(offset, buffer, got);
        return got;
    };
    const auto info = file.isOpen() ? MediaInfoFile::openStream(file.size(), hidden, "Mpega") : nullptr;
    if (!info) {
        // Not MPEG audio after all (a WAV under an MP3 name): the library
        // tries its other parsers by name.
        readPlayerMusicDuration(path, seconds);
        return;
    }
    // The player reader's fall-back to the stream's play time.
    seconds = 0;
    millisecondsToSeconds(fieldOf(*info, MI_KIND_GENERAL, "Duration"), seconds);
    if (seconds == 0)
        millisecondsToSeconds(fieldOf(*info, MI_KIND_AUDIO, "Duration"), seconds);
}

bool readImageSize(const QString &path, int &width, int &height)
{
    const auto file = openMedia(path);
    if (!file)
        return false;
    bool widthOk = false;
    bool heightOk = false;
    width = file->field(MI_KIND_IMAGE, "Width").toInt(&widthOk);
    height = file->field(MI_KIND_IMAGE, "Height").toInt(&heightOk);
    return widthOk && heightOk && width != 0 && height != 0;
}

bool readVideoDuration(const QString &path, int &seconds)
{
    return readDuration(path, MI_KIND_VIDEO, seconds);
}

bool readAudioDuration(const QString &path, int &seconds)
{
    return readDuration(path, MI_KIND_AUDIO, seconds);
}

bool readPlayerVideoDuration(const QString &path, int &seconds)
{
    return readPlayerDuration(path, MI_KIND_VIDEO, seconds);
}

bool readPlayerMusicDuration(const QString &path, int &seconds)
{
    return readPlayerDuration(path, MI_KIND_AUDIO, seconds);
}

void readMusicTitleAlbum(const QString &path, QString &title, QString &album)
{
    const auto file = openMedia(path);
    if (!file)
        return;
    const QString fileTitle = file->field(MI_KIND_GENERAL, "Title");
    if (!fileTitle.isEmpty())
        title = fileTitle;
    const QString fileAlbum = file->field(MI_KIND_GENERAL, "Album");
    album = fileAlbum.isEmpty() ? QStringLiteral("Unknown album") : fileAlbum;
}

bool readPlayerImageSize(const QString &path, int &width, int &height)
{
    const auto file = openMedia(path);
    if (!file)
        return false;
    width = file->field(MI_KIND_IMAGE, "Width").toInt();
    height = file->field(MI_KIND_IMAGE, "Height").toInt();
    return true;
}

int readPhotoOrientation(const QString &path)
{
    ImagePropertyRecord record;
    return readImageProperties(path, record) == 1 ? record.orientation : 0;
}

int readPhotoFacts(const QString &path, int &width, int &height)
{
    // The imaging layer's reading of the orientation, on the same bytes: the
    // first 64 KiB, and the first 256 KiB of a JPEG whose EXIF block is not in
    // those; only a JPEG has an orientation for it, and only a path that fits
    // its path buffer opens.
    constexpr size_t kFirstRead = 64 * 1024;
    constexpr size_t kHeadBytes = 256 * 1024;
    const RegularFile file(path);
    if (!file.isOpen())
        return 0;
    // Left unfilled: only what is read is looked at, and a photo is read
    // often enough that clearing the bytes cost as much as the scans.
    const auto head = std::make_unique_for_overwrite<uint8_t[]>(kHeadBytes);
    size_t held = kFirstRead;
    size_t got = file.read(0, head.get(), held);
    int orientation = 0;
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        KelExifFacts exif = kelScanJpegExif(head.get(), got);
        if (!exif.hasExif && got == kFirstRead) {
            held = kHeadBytes;
            got += file.read(int64_t(got), head.get() + got, held - got);
            exif = kelScanJpegExif(head.get(), got);
        }
        orientation = exif.hasExif ? exif.orientation : 0;
    }
    if (path.size() >= qsizetype(KEL_PATH_CHARS))
        orientation = 0;
    // Without the library no size was ever read (the record keeps what it
    // had); the header does not change that.
    if (!mediaInfoLibraryAvailable())
        return orientation;
    // A camera's EXIF block, with its maker notes and preview, may take most
    // of the first read: the frame header behind it is in the longer one.
    bool answered = photoHeaderSize(head.get(), got, file.size(), width, height);
    if (!answered && got == held && got < kHeadBytes) {
        held = kHeadBytes;
        got += file.read(int64_t(got), head.get() + got, held - got);
        answered = photoHeaderSize(head.get(), got, file.size(), width, height);
    }
    if (!answered)
        readImageSize(path, width, height);
    return orientation;
}

void *openImageFile(const QString &path, uint32_t mode)
{
    // The request's path buffer holds 260 units with the terminator.
    if (path.isEmpty() || path.size() >= qsizetype(KEL_PATH_CHARS))
        return nullptr;
    // The imaging layer opens by name too, and reads what it answers while it
    // opens: the descriptor's name is all it needs to see.
    const RegularFile file(path);
    if (!file.isOpen())
        return nullptr;
    const QString name = QString::fromStdString(file.descriptorName());
    void *image = Kel0CreateObj(KEL_OBJ_PICTURE_PROPERTIES);
    if (!image)
        return nullptr;
    char16_t pathBuffer[KEL_PATH_CHARS] = {};
    std::memcpy(pathBuffer, name.utf16(), size_t(name.size()) * sizeof(char16_t));
    KelOpenRequest request = {};
    request.words[0] = sizeof request;
    request.words[2] = mode;
    request.words[5] = 3;
    if (Kel0Inter(image, KEL_CMD_PICTURE, KEL_PICTURE_OPEN, &request, pathBuffer) != 0) {
        Kel0Release(image);
        return nullptr;
    }
    return image;
}

void closeImageFile(void *image)
{
    Kel0Release(image);
}

int getImageFormatCode(void *image)
{
    return Kel0Inter(image, KEL_CMD_PICTURE, KEL_PICTURE_FORMAT, nullptr, nullptr);
}

void getImageProperty(void *image, uint32_t id, void *buffer, uint32_t size)
{
    KelPropertyRequest request{id, buffer, size};
    Kel0Inter(image, KEL_CMD_PICTURE, KEL_PICTURE_PROPERTY, nullptr, &request);
}

int storeImageProperty(uint32_t id, uint32_t size, const void *buffer, ImagePropertyRecord &record)
{
    // The imaging layer reports neither temporary files nor heap blocks, so
    // only the orientation has a field; other properties are ignored.
    if (id == KEL_PROP_ORIENTATION && size >= sizeof(uint16_t))
        std::memcpy(&record.orientation, buffer, sizeof record.orientation);
    return 1;
}

namespace
{

int readImageMetadata(void *image, ImagePropertyRecord &record)
{
    const int format = getImageFormatCode(image);
    if (format == 1 || format == 3) {
        uint32_t hasMetadata = 0;
        getImageProperty(image, KEL_PROP_HAS_METADATA, &hasMetadata, sizeof hasMetadata);
        if (hasMetadata == 0)
            return 0;
    } else if (format != 15 && format != 51) {
        return 0;
    }
    static const uint32_t wanted[] = {KEL_PROP_ORIENTATION};
    for (uint32_t id : wanted) {
        alignas(8) uint8_t buffer[520] = {};
        getImageProperty(image, id, buffer, 260);
        uint64_t head = 0;
        std::memcpy(&head, buffer, sizeof head);
        if (head != 0)
            storeImageProperty(id, 260, buffer, record);
    }
    return 1;
}

} // namespace

int readImageProperties(const QString &path, ImagePropertyRecord &record)
{
    void *image = openImageFile(path, 0xFFFFFF);
    if (!image)
        return 0;
    const int result = readImageMetadata(image, record);
    closeImageFile(image);
    return result;
}
