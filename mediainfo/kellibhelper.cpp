#include "kellibhelper.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include "coverart.h"
#include "imaging/boundedimagereader.h"
#include "imaging/exifscan.h"
#include "imaging/pellum.h"
#include "textconv.h"
#include "thumbnailwriter.h"

namespace
{

constexpr int32_t kCoverNatural = 160;
constexpr int32_t kMaxImageSide = 30000;
constexpr int32_t kLoadLimit = 10000;

struct DibDeleter {
    void operator()(PelDib *d) const { PelDibFree(d); }
};

void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void putEntry(std::vector<uint8_t> &v, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    put16(v, tag);
    put16(v, type);
    put32(v, count);
    put32(v, value);
}

std::string localDateText()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%4d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Rotation in degrees clockwise for the orientations that the engine turned
// (3, 6 and 8); the mirrored ones are left as stored. The orientation is the
// engine's reading of the EXIF block (SHORT or LONG, as writers store it),
// not Qt's, which takes SHORT alone and leaves a photo turned by some tools
// on its side.
int clockwiseDegrees(QIODevice *device)
{
    const QByteArray head = device->peek(qint64(KEL_EXIF_HEAD_BYTES));
    switch (kelScanJpegExif(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()))
                .orientation) {
    case 6:
        return 90;
    case 3:
        return 180;
    case 8:
        return 270;
    default:
        return 0;
    }
}

} // namespace

std::vector<uint8_t> KellibHelper::exifSegment(int32_t width, int32_t height, const std::string &dateTime)
{
    // Little-endian TIFF: IFD0 with DateTime and the Exif pointer, then the Exif
    // IFD with the pixel dimensions, then the date text.
    std::vector<uint8_t> tiff;
    tiff.reserve(128);
    put16(tiff, 0x4949); // "II"
    put16(tiff, 42);
    put32(tiff, 8);
    const uint32_t ifd0 = 8, ifd0Size = 2 + 2 * 12 + 4;
    const uint32_t exifIfd = ifd0 + ifd0Size, exifSize = 2 + 2 * 12 + 4;
    const uint32_t dateAt = exifIfd + exifSize;
    std::string date = dateTime.substr(0, 19);
    date.resize(19, ' ');
    put16(tiff, 2);
    putEntry(tiff, 0x0132, 2, 20, dateAt);
    putEntry(tiff, 0x8769, 4, 1, exifIfd);
    put32(tiff, 0);
    put16(tiff, 2);
    putEntry(tiff, 0xA002, 4, 1, uint32_t(width));
    putEntry(tiff, 0xA003, 4, 1, uint32_t(height));
    put32(tiff, 0);
    for (char c : date)
        tiff.push_back(uint8_t(c));
    tiff.push_back(0);

    static const uint8_t kHead[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> seg;
    seg.reserve(sizeof kHead + tiff.size());
    for (uint8_t b : kHead)
        seg.push_back(b);
    for (uint8_t b : tiff)
        seg.push_back(b);
    const size_t len = seg.size() - 2;
    seg[2] = uint8_t(len >> 8);
    seg[3] = uint8_t(len);
    return seg;
}

bool KellibHelper::insertSegment(std::vector<uint8_t> *jpeg, const std::vector<uint8_t> &segment)
{
    if (!jpeg || jpeg->size() < 4 || (*jpeg)[0] != 0xFF || (*jpeg)[1] != 0xD8)
        return false;
    size_t at = 2;
    // After a JFIF APP0, so that readers which expect it first still find it.
    if (jpeg->size() >= 6 && (*jpeg)[2] == 0xFF && (*jpeg)[3] == 0xE0) {
        const size_t len = (size_t((*jpeg)[4]) << 8) | (*jpeg)[5];
        if (4 + len > jpeg->size())
            return false;
        at = 4 + len;
    }
    jpeg->insert(jpeg->begin() + long(at), segment.begin(), segment.end());
    return true;
}

MIResult KellibHelper::imageThumbnail(const std::string &path, const std::vector<uint8_t> *bytes,
                                      int32_t naturalW, int32_t naturalH, MIThumbnail *t)
{
    // 2. Load (the header first: size and orientation). Only as the raster
    // format that the first bytes name, as the bounded reader below decodes
    // it: a reader that picks its decoder by content reads an SVG cover, and
    // with it the files that the picture names.
    QByteArray data;
    QBuffer buffer;
    QFile file;
    QIODevice *device = &buffer;
    if (bytes) {
        data =
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
    } else {
        file.setFileName(QString::fromUtf8(path.c_str()));
        file.open(QIODevice::ReadOnly);
        device = &file;
    }
    const QByteArray format = BoundedImageReader::rasterFormat(device->peek(8));
    if (format.isEmpty())
        return MI_E_FAIL;
    const int degrees = clockwiseDegrees(device);
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return MI_E_FAIL;
    const bool quarter = degrees == 90 || degrees == 270;
    // A picture that is turned a quarter shows its natural size exchanged; the
    // box is fitted to what will be shown, or a natural-size request would
    // shrink the upright picture to fit the stored one.
    if (quarter)
        std::swap(naturalW, naturalH);

    // 1. The box.
    if (t->width <= 0 || t->height <= 0) {
        t->width = naturalW;
        t->height = naturalH;
    } else if (t->width != naturalW || t->height != naturalH) {
        int32_t bw, bh;
        fitBox(naturalW, naturalH, t->width, t->height, &bw, &bh);
        t->width = bw;
        t->height = bh;
    }
    // The engine loaded at most 10000 pixels a side.
    QSize loaded = stored;
    if (loaded.width() > kLoadLimit || loaded.height() > kLoadLimit)
        loaded = loaded.scaled(kLoadLimit, kLoadLimit, Qt::KeepAspectRatio);

    // 3 and 4. Upright size, then the one fit. When the natural size is the
    // picture's own (a photo), the box was fitted to this very picture and is
    // the size: fitting the picture into it again would lose a pixel to the
    // rounding whenever the ratio does not divide evenly. A picture of another
    // size than the natural one (a cover in its 160 x 160 box) is fitted into
    // the box once.
    const int wp = quarter ? loaded.height() : loaded.width();
    const int hp = quarter ? loaded.width() : loaded.height();
    const QSize uprightStored = quarter ? stored.transposed() : stored;
    const int64_t w = t->width, h = t->height;
    QSize upright(wp, hp);
    if (uprightStored == QSize(naturalW, naturalH)) {
        upright = QSize(t->width, t->height);
    } else if (!(w == wp && h == hp)) {
        int64_t sw, sh;
        if (int64_t(wp) * h > int64_t(hp) * w) {
            sw = w;
            sh = int64_t(hp) * w / wp;
        } else {
            sw = int64_t(wp) * h / hp;
            sh = h;
        }
        upright = QSize(int(sw < 1 ? 1 : sw), int(sh < 1 ? 1 : sh));
    }
    // The pixels come from the bounded reader, reduced at decode to no less
    // than the final size (JPEG through its reduced-scale decode): Qt's reader
    // bounds only the picture it returns, not the decoder's working memory,
    // and a progressive JPEG of a few hundred bytes can declare a picture
    // whose coefficients take gigabytes.
    const QSize decodeSize = quarter ? upright.transposed() : upright;
    const int divisor = std::max(1, std::min(stored.width() / std::max(decodeSize.width(), 1),
                                             stored.height() / std::max(decodeSize.height(), 1)));
    const std::unique_ptr<BoundedImageReader> bounded =
        bytes ? std::make_unique<BoundedImageReader>(data)
              : std::make_unique<BoundedImageReader>(QString::fromUtf8(path.c_str()));
    QImage image = bounded->read(divisor);
    if (image.isNull())
        return MI_E_FAIL;
    if (image.size() != decodeSize)
        image = image.scaled(decodeSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (degrees != 0)
        image = image.transformed(QTransform().rotate(degrees));
    if (image.size() != upright)
        image = image.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The record says the size of the picture it carries.
    t->width = image.width();
    t->height = image.height();

    // 5 and 6. Save in memory.
    std::unique_ptr<PelDib, DibDeleter> dib(PelDibFromImage(image));
    if (!dib)
        return MI_E_FAIL;
    std::vector<uint8_t> out;
    if (t->format == MI_FORMAT_BMP) {
        if (PelDumpBmpMemory(dib.get(), 0, &out) != 0)
            return MI_E_FAIL;
    } else {
        if (PelDumpJpgMemory(dib.get(), 100, 0, &out) != 0)
            return MI_E_FAIL;
        if (!insertSegment(&out, exifSegment(image.width(), image.height(), localDateText())))
            return MI_E_FAIL;
    }
    return storeThumbnail(out, t);
}

MIResult KellibHelper::coverThumbnail(const MIFieldSource &fields, MIThumbnail *t)
{
    if (!textContains(fields.field(MI_KIND_GENERAL, 0, 264), "Yes"))
        return MI_S_FALSE;
    if (t->format == MI_FORMAT_DEFAULT)
        t->format = MI_FORMAT_JPEG;
    // The picture stays in memory: no file in a shared folder to race for.
    const std::vector<uint8_t> picture = decodeCoverBase64(fields.field(MI_KIND_GENERAL, 0, 268));
    if (picture.empty())
        return MI_E_FAIL;
    return imageThumbnail(std::string(), &picture, kCoverNatural, kCoverNatural, t) == MI_OK ? MI_OK
                                                                                             : MI_E_FAIL;
}

MIResult KellibHelper::stillThumbnail(const std::string &path, int32_t naturalW, int32_t naturalH,
                                      MIThumbnail *t)
{
    if (naturalW > kMaxImageSide || naturalH > kMaxImageSide)
        return MI_S_FALSE;
    if (t->format == MI_FORMAT_DEFAULT)
        t->format = MI_FORMAT_JPEG;
    return imageThumbnail(path, nullptr, naturalW, naturalH, t) == MI_OK ? MI_OK : MI_E_FAIL;
}
