// Writing a PSD: uncompressed, with the palette of an indexed image and, for
// 8-bit RGB or grey, layers whose records take a fixed 858 bytes each so that
// they can be written in place once the layer's description is known.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/imaging.h"
#include "plugcommon.h"
#include "psdcodec.h"

namespace
{

// Lays the file out front to back and fills it in by seeking, because layer records and lengths
// stand before the data they describe. PsdBeginWrite writes the header and leaves room for the
// records. Each layer then takes PsdSetFrameInfo, PsdBeginWriteFrame and PsdWriteRows in that
// order, and PsdNextFrameWrite moves on. PsdWriteImageHeader patches the lengths and prepares the
// merged image, whose rows also go through PsdWriteRows. The steps share layerSection, where the
// layer block starts, dataEnd, the end of what is laid out, and planePosition, where each plane's
// next row goes.
constexpr int kLayerRecordBytes = 858;

// The stream takes a 32-bit count, so a larger or negative one is refused, without setting an
// error. Zero succeeds without a call, and a short write counts as a failure.
bool WriteAll(PsdCodec *c, const void *data, int64_t count)
{
    if (count < 0 || count > INT32_MAX)
        return false;
    if (count == 0)
        return true;
    if (c->stream->write(c->stream, data, static_cast<int32_t>(count)) != count) {
        c->error = PLUG_ERR_WRITE;
        return false;
    }
    return true;
}
bool SeekTo(PsdCodec *c, int64_t position)
{
    return c->stream->seek(c->stream, position, 0) == position;
}
int64_t Tell(PsdCodec *c)
{
    return c->stream->seek(c->stream, 0, 1);
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutText(std::vector<uint8_t> &out, const char *text)
{
    out.insert(out.end(), text, text + std::strlen(text));
}

// Writes count zero bytes: room that WriteRows fills later.
bool Reserve(PsdCodec *c, int64_t count)
{
    static const uint8_t zeros[65536] = {};
    while (count > 0) {
        // 150000 bytes go out as 65536, 65536 and 18928. A count of 0 or less writes nothing and
        // succeeds.
        const int64_t n = std::min<int64_t>(count, sizeof zeros);
        if (!WriteAll(c, zeros, n))
            return false;
        count -= n;
    }
    return true;
}

bool WritesLayers(const PsdCodec *c)
{
    return c->image.bits == 8 &&
           (c->image.colourType == PLUG_COLOUR_PLANAR_RGB || c->image.colourType == PLUG_COLOUR_GREY);
}

} // namespace

int32_t PsdGetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    static constexpr PlugWriteFormat kFormats[] = {{1, 16}, {1, 8}, {16, 16}, {16, 8}, {8, 8}};
    return kel::copyWriteFormats(maximum, formats, kFormats, sizeof kFormats / sizeof kFormats[0]);
}

int32_t PsdBeginWrite(PlugStruct *s, const WriteImageInfo *info, RowRequest *request)
{
    PsdCodec *c = PsdSelf(s);
    if (c->reading || !info || info->width <= 0 || info->height <= 0 || info->width > 30000 ||
        info->height > 30000)
        return 0;
    int channels, mode, depth = info->bits, planes;
    switch (info->colourType) {
    case PLUG_COLOUR_PLANAR_RGB:
        channels = 3;
        mode = 3;
        planes = 3;
        break;
    case PLUG_COLOUR_GREY:
        channels = 1;
        mode = 1;
        planes = 1;
        break;
    case PLUG_COLOUR_INDEXED:
        channels = 1;
        mode = 2;
        planes = 1;
        // An indexed image is stored with 8 bits per sample whatever info->bits says, so the depth
        // test below lets it through.
        depth = 8;
        break;
    default:
        return 0; // not one of the formats that GetWriteFormats offers
    }
    if (depth != 8 && depth != 16)
        return 0;
    ImageInfo &im = c->image;
    im.planeCount = planes;
    im.colourType = info->colourType;
    im.bits = depth;
    im.hasPalette = info->hasPalette;
    im.paletteCount = std::clamp(info->paletteCount, 0, 256);
    // The palette is copied whole, and all 256 entries are written below (3 * 256 = 768 bytes);
    // paletteCount is stored apart, in the resource section.
    std::memcpy(im.palette, info->palette, sizeof im.palette);
    im.width = info->width;
    im.height = info->height;
    im.layerCount = info->layerCount;
    c->depth = depth;
    c->headerChannels = channels;

    std::vector<uint8_t> out;
    PutText(out, "8BPS");
    Put16(out, 1);
    out.insert(out.end(), 6, 0);
    Put16(out, static_cast<uint32_t>(channels));
    Put32(out, static_cast<uint32_t>(im.height));
    Put32(out, static_cast<uint32_t>(im.width));
    Put16(out, static_cast<uint32_t>(depth));
    Put16(out, static_cast<uint32_t>(mode));
    if (im.hasPalette) {
        Put32(out, 768);
        for (int ch = 2; ch >= 0; --ch) { // all red, then green, then blue
            for (int i = 0; i < 256; ++i)
                out.push_back(im.palette[i][ch]);
        }
    } else {
        Put32(out, 0);
    }
    if (!c->stream || !SeekTo(c, 0) || !WriteAll(c, out.data(), static_cast<int64_t>(out.size()))) {
        c->error = PLUG_ERR_WRITE;
        return 0;
    }
    out.clear();
    if (im.hasPalette) {
        // Signature 4, id 2, empty name 2, size 4 and the count itself 2 make 14 bytes.
        Put32(out, 14);
        PutText(out, "8BIM");
        Put16(out, 1046);
        Put16(out, 0); // empty name
        Put32(out, 2);
        Put16(out, static_cast<uint32_t>(im.paletteCount));
    } else {
        Put32(out, 0);
    }
    if (!WriteAll(c, out.data(), static_cast<int64_t>(out.size())))
        return 0;

    if (im.layerCount > 0 && im.layerCount <= 32767 && WritesLayers(c)) {
        // Two 4-byte lengths and the 2-byte count stand here, so the records start 10 bytes
        // further on. The lengths stay 0 until PsdWriteImageHeader knows where the layers end.
        // Three layers reserve 3 * 858 = 2574 bytes, and the first layer's pixels follow those.
        c->layerSection = Tell(c);
        out.clear();
        Put32(out, 0);
        Put32(out, 0);
        Put16(out, static_cast<uint32_t>(im.layerCount));
        if (!WriteAll(c, out.data(), static_cast<int64_t>(out.size())))
            return 0;
        if (!Reserve(c, int64_t(kLayerRecordBytes) * im.layerCount))
            return 0;
    } else {
        // With the count at 0, PsdBeginWriteFrame refuses layers and PsdWriteImageHeader skips the
        // patching; the four zero bytes are an empty layer section.
        im.layerCount = 0;
        out.clear();
        Put32(out, 0);
        if (!WriteAll(c, out.data(), 4))
            return 0;
    }
    c->dataEnd = Tell(c);
    c->layerIndex = 0;

    RowRequest r{};
    r.size = sizeof(RowRequest);
    r.requestFieldC = im.layerCount > 0 ? 1 : 0;
    r.requestFieldD = 1;
    r.rowOrder = 1;
    r.requestFieldE = 2;
    r.rowBytes = im.width * im.bits / 8;
    // At most 32 bytes are copied, however large RowRequest is.
    if (request)
        std::memcpy(request, &r, std::min<size_t>(sizeof r, 32));
    return 1;
}

int32_t PsdSetFrameInfo(PlugStruct *s, const FrameInfo *frame, RowRequest *request)
{
    PsdCodec *c = PsdSelf(s);
    if (!frame)
        return 0;
    // The caller's record may be shorter than ours: copy what both know.
    std::memset(&c->frame, 0, sizeof c->frame);
    std::memcpy(&c->frame, frame,
                std::min<size_t>(sizeof(FrameInfo), frame->size > 0 ? static_cast<size_t>(frame->size) : 0));
    // The copy may have brought in the caller's shorter size, and a name without an end; both are
    // put right before the frame is used.
    c->frame.size = sizeof(FrameInfo);
    c->frame.name[PLUG_TEXT_CHARS - 1] = 0;
    if (request) {
        request->rowOrder = 1;
        request->rowBytes = (frame->right - frame->left) * c->image.bits / 8;
    }
    return 1;
}

int32_t PsdBeginWriteFrame(PlugStruct *s)
{
    PsdCodec *c = PsdSelf(s);
    const FrameInfo &f = c->frame;
    if (c->reading || c->layerIndex >= c->image.layerCount)
        return 0;
    // Widened before the subtraction, so extreme coordinates cannot overflow 32 bits ahead of the
    // range test.
    const int64_t width = int64_t(f.right) - f.left;
    const int64_t height = int64_t(f.bottom) - f.top;
    const int32_t planes = f.planeCount;
    // The fixed record has room for the colour planes and one transparency plane.
    if (width < 0 || height < 0 || width > 300000 || height > 300000 || planes < 1 ||
        planes > c->image.planeCount + 1)
        return 0;
    const int64_t rowBytes = width * c->image.bits / 8;

    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(f.top));
    Put32(out, static_cast<uint32_t>(f.left));
    Put32(out, static_cast<uint32_t>(f.bottom));
    Put32(out, static_cast<uint32_t>(f.right));
    Put16(out, static_cast<uint32_t>(planes));
    for (int32_t i = 0; i < planes; ++i) {
        // Transparency is the last plane and has the id -1, stored as FFFF: four planes with alpha
        // get 0, 1, 2 and -1.
        const int id = (f.hasAlpha && i == planes - 1) ? -1 : i;
        Put16(out, static_cast<uint16_t>(id));
        // A channel's length includes its 2-byte compression word: 100 by 50 pixels at 8 bits give
        // 5002.
        Put32(out, static_cast<uint32_t>(2 + rowBytes * height));
    }
    PutText(out, "8BIMnorm");
    out.push_back(static_cast<uint8_t>(std::clamp(f.opacity, 0, 255)));
    out.push_back(0);                 // clipping
    out.push_back(f.visible ? 0 : 2); // flags: bit 1 hides the layer
    out.push_back(0);
    // The record up to and including this length field takes 34 + 6 * planes bytes, and the extra
    // data is the rest of the 858. With 4 planes that is 58 and 800.
    const int32_t extra = 824 - 6 * planes;
    Put32(out, static_cast<uint32_t>(extra));
    Put32(out, 0); // no mask data
    Put32(out, 0); // no blending ranges

    // The 8-bit name: at most 255 bytes, cut on a character boundary.
    char name[260] = "noname";
    kelStrToCStr(name, f.name, 256);
    const size_t nameBytes = std::strlen(name);
    // The length byte and the name together are rounded up to a multiple of 4: a name of 6 bytes
    // takes 8, one of 3 takes 4.
    const size_t padded = (nameBytes + 1 + 3) & ~size_t(3);
    out.push_back(static_cast<uint8_t>(nameBytes));
    out.insert(out.end(), name, name + nameBytes);
    out.insert(out.end(), padded - 1 - nameBytes, 0);

    // This block takes all that is left of the extra data, so the record ends at exactly 858
    // bytes. The 21 is two 4-byte lengths, the 12-byte block head and the name's length byte. With
    // 4 planes and a 6-byte name, 800 - 21 - 7 = 772, which has room for 384 units after their
    // count.
    const int32_t luniLength = extra - 21 - static_cast<int32_t>(padded - 1);
    const size_t chars = std::min<size_t>(kelStrLen(f.name), static_cast<size_t>((luniLength - 4) / 2));
    PutText(out, "8BIMluni");
    Put32(out, static_cast<uint32_t>(luniLength));
    Put32(out, static_cast<uint32_t>(chars));
    for (size_t i = 0; i < chars; ++i)
        Put16(out, f.name[i]);
    out.resize(kLayerRecordBytes, 0);

    // Each layer has a fixed slot, so writing its record moves neither the other records nor pixel
    // data.
    if (!SeekTo(c, c->layerSection + 10 + int64_t(c->layerIndex) * kLayerRecordBytes) ||
        !WriteAll(c, out.data(), kLayerRecordBytes)) {
        c->error = PLUG_ERR_WRITE;
        return 0;
    }
    if (!SeekTo(c, c->dataEnd)) {
        c->error = PLUG_ERR_WRITE;
        return 0;
    }
    static const uint8_t raw[2] = {0, 0};
    int64_t at = c->dataEnd;
    for (int32_t p = 0; p < planes; ++p) {
        if (!WriteAll(c, raw, 2))
            return 0;
        // Rows start after the compression word. Each plane's space is reserved whole, because
        // PsdWriteRows gets the same rows of all planes together and has to reach every plane in
        // turn.
        c->planePosition[p] = at + 2;
        if (!Reserve(c, rowBytes * height))
            return 0;
        at += 2 + rowBytes * height;
    }
    c->dataEnd = at;
    c->channelRowBytes = static_cast<int32_t>(rowBytes);
    c->rowsDone = 0;
    return 1;
}

int32_t PsdWriteRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride)
{
    PsdCodec *c = PsdSelf(s);
    const FrameInfo &f = c->frame;
    if (c->reading || count <= 0 || !planes)
        return 0;
    // Rows past the frame's end would overwrite the next plane.
    if (count > (f.bottom - f.top) - c->rowsDone)
        return 0;
    for (int32_t p = 0; p < f.planeCount; ++p) {
        if (!planes[p] || !SeekTo(c, c->planePosition[p])) {
            c->error = PLUG_ERR_WRITE;
            return 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            // The stride leads to the next row in memory, while only channelRowBytes are written,
            // so padding between rows stays out of the file.
            uint8_t *row = planes[p] + static_cast<ptrdiff_t>(stride) * i;
            // Samples are turned to big-endian in the caller's own buffer, so it may no longer
            // hold host-order samples afterwards.
            if (c->image.bits == 16) {
                for (int32_t x = 0; x + 1 < c->channelRowBytes; x += 2) {
                    uint16_t v;
                    std::memcpy(&v, row + x, 2);
                    row[x] = static_cast<uint8_t>(v >> 8);
                    row[x + 1] = static_cast<uint8_t>(v);
                }
            }
            if (!WriteAll(c, row, c->channelRowBytes))
                return 0;
        }
        c->planePosition[p] += int64_t(count) * c->channelRowBytes;
    }
    c->rowsDone += count;
    return count;
}

// Returns 1 while another layer is to be written and 0 once the layers are done.
int32_t PsdNextFrameWrite(PsdCodec *c)
{
    ++c->layerIndex;
    if (c->layerIndex >= c->image.layerCount)
        return 0;
    SeekTo(c, c->dataEnd);
    return 1;
}

int32_t PsdWriteImageHeader(PlugStruct *s)
{
    PsdCodec *c = PsdSelf(s);
    ImageInfo &im = c->image;
    if (c->reading || im.width <= 0)
        return 0;
    if (im.layerCount > 0) {
        // Layer information is padded to an even length, as readers expect.
        if ((c->dataEnd - c->layerSection) & 1) {
            static const uint8_t zero = 0;
            if (!SeekTo(c, c->dataEnd) || !WriteAll(c, &zero, 1))
                return 0;
            ++c->dataEnd;
        }
        std::vector<uint8_t> out;
        // A length does not count itself: the outer one leaves out its own 4 bytes, the inner one
        // leaves out both. With the section at 100 and the data ending at 3000 they are 2896 and
        // 2892. Both need dataEnd as the last layer left it, so this must run after the layers and
        // only once, since the merged image moves dataEnd below.
        Put32(out, static_cast<uint32_t>(c->dataEnd - c->layerSection - 4));
        Put32(out, static_cast<uint32_t>(c->dataEnd - c->layerSection - 8));
        if (!SeekTo(c, c->layerSection) || !WriteAll(c, out.data(), 8))
            return 0;
    }
    // The merged image has one compression word for all its planes, while in a layer each channel
    // has its own.
    static const uint8_t raw[2] = {0, 0};
    if (!SeekTo(c, c->dataEnd) || !WriteAll(c, raw, 2))
        return 0;
    const int64_t rowBytes = int64_t(im.width) * im.bits / 8;
    const int64_t planeBytes = rowBytes * im.height;
    // For 640 by 480 in 8-bit RGB a plane takes 307200 bytes, so the planes start 2, 307202 and
    // 614402 bytes after dataEnd.
    for (int32_t p = 0; p < im.planeCount; ++p)
        c->planePosition[p] = c->dataEnd + 2 + p * planeBytes;
    if (!Reserve(c, planeBytes * im.planeCount))
        return 0;
    c->dataEnd += 2 + planeBytes * im.planeCount;

    // PsdWriteRows takes its plane count and row limit from the frame, so the merged image is
    // described as a frame that covers the whole canvas.
    FrameInfo &f = c->frame;
    f.left = 0;
    f.top = 0;
    f.right = im.width;
    f.bottom = im.height;
    f.hasAlpha = 0;
    f.planeCount = im.planeCount;
    c->channelRowBytes = static_cast<int32_t>(rowBytes);
    c->rowsDone = 0;
    return 1;
}
