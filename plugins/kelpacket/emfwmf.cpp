#include "emfwmf.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "emfwmfplayer.h"
#include "imaging/imaging.h"
#include "plugcommon.h"

namespace
{

using kel::le16;
using kel::le32;

// The player stands in for a screen of fixed resolution.
constexpr int64_t kScreenDpi = 96;
constexpr int64_t kVirtualScreenWidth = 1024;
constexpr int64_t kVirtualScreenHeight = 768;
// Three renderings of the picture are held at once: beyond this many pixels
// a bitmap section would not be had either.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(32) << 20;
constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

const kel::FormatRecord kRecord = {PLUG_FORMAT_EMFWMF, 0, 1, 0, 0, 1, 1, 1, u"EMF WMF(*.EMF;*.WMF)",
                                   u"*.EMF;*.WMF"};

struct EmfWmfCodec {
    PlugStruct table;
    PlugStream *stream;
    ImageInfo image;
    KelHandle pictureHandle;
    uint8_t *picture; // 24-bit rows, bottom-up, each padded to 4 bytes
    KelHandle maskHandle;
    uint8_t *mask; // one byte per pixel, bottom-up, rows padded to 4; null without a mask
    int32_t nextRow;
    int32_t pictureRowBytes;
    int32_t maskRowBytes;
    int32_t bitsPerPixel;
    int32_t forWrite;
};

EmfWmfCodec *self(PlugStruct *s)
{
    return reinterpret_cast<EmfWmfCodec *>(s);
}

int32_t ReadImageInfo(PlugStruct *s, ImageInfo *info)
{
    PlugCopyRecord(info, &self(s)->image, sizeof(ImageInfo));
    return 1;
}

int32_t ReadFrameInfo(PlugStruct *s, FrameInfo *frame)
{
    EmfWmfCodec *c = self(s);
    FrameInfo f;
    kel::initFrame(&f);
    f.hasAlpha = c->mask ? 1 : 0;
    f.right = c->image.width;
    f.bottom = c->image.height;
    f.bytesPerRow = (24 * c->image.width + 7) / 8;
    f.rowOrder = 2;
    PlugCopyRecord(frame, &f, sizeof(FrameInfo));
    return 1;
}

int32_t ReadRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride)
{
    EmfWmfCodec *c = self(s);
    if (count <= 0 || !planes || !planes[0])
        return 0;
    // The host should never ask past the last row; if it does, it gets what is left.
    const int32_t rows = std::min(count, c->image.height - c->nextRow);
    const int32_t width = c->image.width;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t row = c->nextRow + i;
        const uint8_t *src = c->picture + static_cast<size_t>(c->pictureRowBytes) * row;
        uint8_t *dst = planes[0] + static_cast<ptrdiff_t>(stride) * i;
        if (!c->mask) {
            std::memcpy(dst, src, static_cast<size_t>(width) * 3);
            continue;
        }
        const uint8_t *m = c->mask + static_cast<size_t>(c->maskRowBytes) * row;
        for (int32_t x = 0; x < width; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = m[x];
        }
    }
    c->nextRow += rows;
    return rows;
}

void FreeBlock(KelHandle &handle, uint8_t *&address)
{
    if (handle) {
        kelHeapUnlock(0, handle, 0);
        kelHeapFree(nullptr, handle);
    }
    handle = nullptr;
    address = nullptr;
}

void Close(PlugStruct *s)
{
    EmfWmfCodec *c = self(s);
    FreeBlock(c->pictureHandle, c->picture);
    FreeBlock(c->maskHandle, c->mask);
    kel::deleteCodec(c);
}

bool AllocBlock(size_t bytes, KelHandle &handle, uint8_t *&address)
{
    handle = kelHeapAlloc(0, bytes, 0);
    if (!handle)
        return false;
    address = static_cast<uint8_t *>(kelHeapLock(0, handle, 0));
    if (!address) {
        kelHeapFree(nullptr, handle);
        handle = nullptr;
        return false;
    }
    return true;
}

// How much of the background a pixel hides, from its renderings on white
// and on black: 255 where they agree, 0 where they are white and black, and
// between for a semi-transparent fill. Raster operations that invert the
// background differ the most and so read as not covered.
int Coverage(QRgb white, QRgb black)
{
    const int differs =
        std::max({std::abs(qRed(white) - qRed(black)), std::abs(qGreen(white) - qGreen(black)),
                  std::abs(qBlue(white) - qBlue(black))});
    return 255 - differs;
}

// Renders the picture on white for the colours and on black to find the
// pixels that the metafile covers, and how much.
bool Render(EmfWmfCodec *c, const EmfWmfPicture &picture)
{
    const int32_t w = c->image.width;
    const int32_t h = c->image.height;
    QImage onWhite(w, h, QImage::Format_RGB32);
    QImage onBlack(w, h, QImage::Format_RGB32);
    if (onWhite.isNull() || onBlack.isNull())
        return false;
    onWhite.fill(Qt::white);
    onBlack.fill(Qt::black);
    EmfWmfPlayer::Play(picture, onWhite);
    EmfWmfPlayer::Play(picture, onBlack);

    c->pictureRowBytes = ((w * 24 + 31) / 32) * 4;
    c->maskRowBytes = (w + 3) & ~3;
    if (!AllocBlock(static_cast<size_t>(c->pictureRowBytes) * h, c->pictureHandle, c->picture))
        return false;
    bool covered = true;
    for (int32_t y = 0; y < h && covered; ++y) {
        covered =
            std::memcmp(onWhite.constScanLine(y), onBlack.constScanLine(y), static_cast<size_t>(w) * 4) == 0;
    }
    if (!covered && !AllocBlock(static_cast<size_t>(c->maskRowBytes) * h, c->maskHandle, c->mask))
        return false;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t row = h - 1 - y; // bottom-up
        const auto *white = reinterpret_cast<const QRgb *>(onWhite.constScanLine(y));
        const auto *black = reinterpret_cast<const QRgb *>(onBlack.constScanLine(y));
        uint8_t *out = c->picture + static_cast<size_t>(c->pictureRowBytes) * row;
        std::memset(out + 3 * w, 0, static_cast<size_t>(c->pictureRowBytes - 3 * w));
        uint8_t *m = c->mask ? c->mask + static_cast<size_t>(c->maskRowBytes) * row : nullptr;
        if (m)
            std::memset(m, 0, static_cast<size_t>(c->maskRowBytes));
        for (int32_t x = 0; x < w; ++x) {
            const int alpha = Coverage(white[x], black[x]);
            // A pixel drawn over at alpha a is a * colour on black and that
            // plus (1 - a) * 255 on white: the colour comes back from black.
            auto channel = [&](int onWhite, int onBlack) {
                if (alpha == 0 || alpha == 255)
                    return static_cast<uint8_t>(onWhite);
                return static_cast<uint8_t>(std::min(255, (onBlack * 255 + alpha / 2) / alpha));
            };
            out[3 * x] = channel(qBlue(white[x]), qBlue(black[x]));
            out[3 * x + 1] = channel(qGreen(white[x]), qGreen(black[x]));
            out[3 * x + 2] = channel(qRed(white[x]), qRed(black[x]));
            if (m)
                m[x] = static_cast<uint8_t>(alpha);
        }
    }
    c->bitsPerPixel = c->mask ? 32 : 24;
    return true;
}

bool ReadAll(PlugStream *stream, std::vector<uint8_t> &bytes)
{
    const int64_t size = stream->seek(stream, 0, 2);
    if (size <= 10 || size > kMaxFileBytes)
        return false;
    if (stream->seek(stream, 0, 0) != 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const int32_t want = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
        const int32_t got = stream->read(stream, bytes.data() + done, want);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return done > 10;
}

bool SizeFits(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// First window origin and extent that a Windows metafile sets, if any.
bool WindowOfWmf(const std::vector<uint8_t> &d, EmfWmfPicture &p)
{
    bool haveExt = false;
    size_t pos = 18;
    while (pos + 6 <= d.size()) {
        const uint64_t bytes = 2ull * le32(&d[pos]);
        const uint16_t function = le16(&d[pos + 4]);
        if (bytes < 6 || pos + bytes > d.size() || function == 0)
            break;
        if (function == 0x020B && bytes >= 10) { // META_SETWINDOWORG: y, x
            p.windowTop = static_cast<int16_t>(le16(&d[pos + 6]));
            p.windowLeft = static_cast<int16_t>(le16(&d[pos + 8]));
        } else if (function == 0x020C && bytes >= 10 && !haveExt) { // META_SETWINDOWEXT: y, x
            p.windowHeight = static_cast<int16_t>(le16(&d[pos + 6]));
            p.windowWidth = static_cast<int16_t>(le16(&d[pos + 8]));
            haveExt = true;
        }
        pos += bytes;
    }
    return haveExt;
}

} // namespace

bool EmfWmfLoad(std::vector<uint8_t> bytes, EmfWmfPicture &picture, int32_t &width, int32_t &height)
{
    picture = EmfWmfPicture{};
    if (bytes.size() <= 10)
        return false;

    // An enhanced metafile: EMR_HEADER first, with the " EMF" signature.
    if (bytes.size() >= 88 && le32(&bytes[0]) == 1 && le32(&bytes[40]) == 0x464D4520) {
        const uint8_t *h = bytes.data();
        picture.enhanced = true;
        picture.frameLeft = static_cast<int32_t>(le32(h + 24));
        picture.frameTop = static_cast<int32_t>(le32(h + 28));
        picture.frameRight = static_cast<int32_t>(le32(h + 32));
        picture.frameBottom = static_cast<int32_t>(le32(h + 36));
        picture.deviceWidthPx = static_cast<int32_t>(le32(h + 72));
        picture.deviceHeightPx = static_cast<int32_t>(le32(h + 76));
        picture.deviceWidthMm = static_cast<int32_t>(le32(h + 80));
        picture.deviceHeightMm = static_cast<int32_t>(le32(h + 84));
        // The frame (0.01 mm) in pixels of a 96 DPI screen, moved to start at 0, 0.
        const int64_t left = int64_t(picture.frameLeft) * kScreenDpi / 2540;
        const int64_t top = int64_t(picture.frameTop) * kScreenDpi / 2540;
        const int64_t right = int64_t(picture.frameRight) * kScreenDpi / 2540;
        const int64_t bottom = int64_t(picture.frameBottom) * kScreenDpi / 2540;
        if (!SizeFits(right - left, bottom - top))
            return false;
        width = static_cast<int32_t>(right - left);
        height = static_cast<int32_t>(bottom - top);
        picture.data = std::move(bytes);
        return true;
    }

    // A Windows metafile, with or without the 22-byte placeable header.
    size_t start = 0;
    if (le32(&bytes[0]) == 0x9AC6CDD7u) {
        if (bytes.size() < 22)
            return false;
        picture.placeable = true;
        start = 22;
    }
    if (bytes.size() < start + 18)
        return false;
    const uint8_t *mh = bytes.data() + start;
    const uint16_t type = le16(mh);
    const uint16_t headerWords = le16(mh + 2);
    const uint64_t metafileBytes = 2ull * le32(mh + 6);
    // The header must be the 9-word one and the stated size must lie inside
    // the stream: a damaged size would otherwise read past the data.
    if ((type != 1 && type != 2) || headerWords != 9 || metafileBytes < 18 ||
        start + metafileBytes > bytes.size())
        return false;
    picture.objectCount = le16(mh + 10);
    picture.data.assign(bytes.begin() + static_cast<ptrdiff_t>(start),
                        bytes.begin() + static_cast<ptrdiff_t>(start + metafileBytes));

    int64_t w = 0, h = 0;
    const uint16_t unitsPerInch = picture.placeable ? le16(&bytes[14]) : 0;
    if (picture.placeable && unitsPerInch != 0) {
        const int16_t left = static_cast<int16_t>(le16(&bytes[6]));
        const int16_t top = static_cast<int16_t>(le16(&bytes[8]));
        const int16_t right = static_cast<int16_t>(le16(&bytes[10]));
        const int16_t bottom = static_cast<int16_t>(le16(&bytes[12]));
        w = static_cast<int64_t>((int64_t(right - left) * 254 / unitsPerInch) / 2.642);
        h = static_cast<int64_t>((int64_t(bottom - top) * 254 / unitsPerInch) / 2.642);
        picture.windowLeft = left;
        picture.windowTop = top;
        picture.windowWidth = right - left;
        picture.windowHeight = bottom - top;
        picture.unitsPerInch = unitsPerInch;
        WindowOfWmf(picture.data, picture); // a window set by the metafile wins over the box
    } else if (WindowOfWmf(picture.data, picture)) {
        // Without a usable placeable header the window is the picture, one
        // logical unit a pixel.
        w = std::abs(picture.windowWidth);
        h = std::abs(picture.windowHeight);
    } else {
        // Neither: the picture fills the reference screen.
        w = kVirtualScreenWidth;
        h = kVirtualScreenHeight;
        picture.windowWidth = static_cast<int32_t>(w);
        picture.windowHeight = static_cast<int32_t>(h);
    }
    if (!SizeFits(w, h))
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

int32_t kel::emfwmfGetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

PlugStruct *kel::emfwmfGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (formatId != PLUG_FORMAT_ANY && formatId != PLUG_FORMAT_EMFWMF)
        return nullptr;
    if (forWrite || !stream || !stream->getPath)
        return nullptr;
    // The metafile is read through the stream; the path is only asked for, as
    // a metafile reader needs a file behind its stream.
    char16_t path[PLUG_TEXT_CHARS] = {};
    if (!stream->getPath(stream, path))
        return nullptr;

    std::vector<uint8_t> bytes;
    if (!ReadAll(stream, bytes))
        return nullptr;
    EmfWmfPicture picture;
    int32_t width = 0, height = 0;
    if (!EmfWmfLoad(std::move(bytes), picture, width, height))
        return nullptr;

    auto *c = kel::newCodec<EmfWmfCodec>();
    if (!c)
        return nullptr;
    c->table.ReadImageInfo = ReadImageInfo;
    c->table.ReadFrameInfo = ReadFrameInfo;
    c->table.BeginReadFrame = ReadFrameInfo;
    c->table.ReadRows = ReadRows;
    c->table.Close = Close;
    c->table.GetLastError = kel::fixedAnswer<PLUG_ERR_FAILED>;
    c->stream = stream;
    c->forWrite = 0;
    c->image.size = sizeof(ImageInfo);
    c->image.width = width;
    c->image.height = height;
    if (!Render(c, picture)) {
        Close(&c->table);
        return nullptr;
    }
    c->image.layerCount = 1;
    c->image.colourType = PLUG_COLOUR_INTERLEAVED;
    c->image.bits = c->bitsPerPixel;
    c->image.planeCount = 1;
    return &c->table;
}
