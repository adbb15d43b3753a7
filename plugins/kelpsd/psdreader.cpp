// Reading a PSD: the header, palette and resources, the layer records, then
// the rows of the composite or of one layer at a time. Every length, count
// and position taken from the file is checked before it is used.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "imaging/imaging.h"
#include "plugcommon.h"
#include "psdcodec.h"

namespace
{

// The format's own limit for version 1 documents; layers may reach past the
// canvas, but not by more than this.
constexpr int64_t kMaxSide = 30000;
constexpr int64_t kMaxLayerSide = 300000;

// True only if all the bytes arrived; a short read counts as failure. The range test comes first
// because the stream takes a 32-bit count.
bool ReadExact(PsdCodec *c, void *buffer, int64_t count)
{
    if (count < 0 || count > INT32_MAX)
        return false;
    return c->stream->read(c->stream, buffer, static_cast<int32_t>(count)) == count;
}
// The stream answers a seek with the position reached, so comparing it with the one wanted catches
// both errors and clamping.
bool SeekTo(PsdCodec *c, int64_t position)
{
    return position >= 0 && c->stream->seek(c->stream, position, 0) == position;
}
// A seek of zero bytes from the current place reports the position without moving.
int64_t Tell(PsdCodec *c)
{
    return c->stream->seek(c->stream, 0, 1);
}

uint32_t Be32(const uint8_t *p)
{
    // The first byte is widened to unsigned before the shift, since a value of 128 or more shifted
    // by 24 would not fit a signed int.
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
uint16_t Be16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

bool Read32(PsdCodec *c, uint32_t &v)
{
    uint8_t b[4];
    if (!ReadExact(c, b, 4))
        return false;
    v = Be32(b);
    return true;
}
bool Read16(PsdCodec *c, uint16_t &v)
{
    uint8_t b[2];
    if (!ReadExact(c, b, 2))
        return false;
    v = Be16(b);
    return true;
}

// Parses one record at the current position and, on success, leaves the stream exactly at its end,
// where the next record starts. PsdReadImageInfo relies on this to read the records back to back.
bool ReadLayerRecord(PsdCodec *c, PsdLayerRecord &layer)
{
    uint8_t b[18];
    if (!ReadExact(c, b, 18))
        return false;
    // Coordinates are signed, as a layer can start left of or above the canvas. Holding them in 64
    // bits keeps the subtractions below from overflowing.
    const int64_t top = static_cast<int32_t>(Be32(b));
    const int64_t left = static_cast<int32_t>(Be32(b + 4));
    const int64_t bottom = static_cast<int32_t>(Be32(b + 8));
    const int64_t right = static_cast<int32_t>(Be32(b + 12));
    const uint16_t channels = Be16(b + 16);
    // The id and length arrays have room for kPsdMaxChannels entries, so a larger count must stop
    // here, before the loop fills them.
    if (channels > kPsdMaxChannels)
        return false;
    // Equal edges pass: an empty layer is valid and gets width or height 0.
    if (right < left || bottom < top || right - left > kMaxLayerSide || bottom - top > kMaxLayerSide)
        return false;
    layer.left = static_cast<int32_t>(left);
    layer.top = static_cast<int32_t>(top);
    layer.width = static_cast<int32_t>(right - left);
    layer.height = static_cast<int32_t>(bottom - top);
    layer.channelCount = channels;
    layer.totalLength = 0;
    for (int i = 0; i < channels; ++i) {
        uint8_t e[6];
        if (!ReadExact(c, e, 6))
            return false;
        // Ids are signed: the bytes FF FF become -1, the transparency channel that
        // PsdBeginReadFrame looks for.
        layer.channelIds[i] = static_cast<int16_t>(Be16(e));
        layer.channelLengths[i] = Be32(e + 2);
        layer.totalLength += layer.channelLengths[i];
    }
    uint8_t blend[16];
    // Signature, blend mode key, opacity at byte 8, flags at byte 10, and at byte 12 the length of
    // the extra data that follows.
    if (!ReadExact(c, blend, 16) || std::memcmp(blend, "8BIM", 4) != 0)
        return false;
    layer.opacity = blend[8];
    // The flag bit means hidden, so the sense is turned round.
    layer.visible = (blend[10] & 2) ? 0 : 1;
    const int64_t extraStart = Tell(c);
    if (extraStart < 0)
        return false;
    const int64_t recordEnd = extraStart + Be32(blend + 12);

    uint32_t maskLength = 0;
    if (!Read32(c, maskLength))
        return false;
    if (maskLength != 0) {
        uint8_t m[20];
        // A mask block starts with its rectangle and is at least 20 bytes long. Whatever exceeds
        // that is skipped: a length of 36 leaves 16 bytes to pass over.
        if (maskLength < 20 || !ReadExact(c, m, 20))
            return false;
        const int32_t mTop = static_cast<int32_t>(Be32(m)), mLeft = static_cast<int32_t>(Be32(m + 4));
        const int32_t mBottom = static_cast<int32_t>(Be32(m + 8)),
                      mRight = static_cast<int32_t>(Be32(m + 12));
        layer.maskLeft = mLeft;
        layer.maskTop = mTop;
        layer.maskWidth = static_cast<int32_t>(int64_t(mRight) - mLeft);
        layer.maskHeight = static_cast<int32_t>(int64_t(mBottom) - mTop);
        if (!SeekTo(c, Tell(c) + (maskLength - 20)))
            return false;
    }
    uint32_t blendingLength = 0;
    if (!Read32(c, blendingLength) || !SeekTo(c, Tell(c) + blendingLength))
        return false;

    uint8_t nameLength = 0;
    // The length is a single byte, so at most 255 characters and the terminator go into the 260
    // bytes of name.
    if (!ReadExact(c, &nameLength, 1) || !ReadExact(c, layer.name, nameLength))
        return false;
    layer.name[nameLength] = 0;
    // The length byte and the name together fill a multiple of four: a name of 5 takes 6 bytes,
    // padded to 8, so 2 are skipped.
    const int padded = (nameLength + 1 + 3) & ~3;
    if (!SeekTo(c, Tell(c) + (padded - 1 - nameLength)))
        return false;

    // Additional blocks up to the end of the record.
    for (;;) {
        const int64_t at = Tell(c);
        // A block needs 12 bytes for its signature, key and length; with less than that left, the
        // list is over.
        if (at < 0 || at + 12 > recordEnd)
            break;
        uint8_t h[12];
        if (!ReadExact(c, h, 12) || std::memcmp(h, "8BIM", 4) != 0)
            break;
        const int64_t blockEnd = at + 12 + Be32(h + 8);
        if (std::memcmp(h + 4, "TySh", 4) == 0) {
            // Besides giving the place of the text data, a non-zero position is what marks the
            // layer as a text layer in PsdBeginReadFrame.
            layer.typeToolPosition = at + 8;
        } else if (std::memcmp(h + 4, "luni", 4) == 0) {
            // The Unicode name, a character count and big-endian UTF-16, replaces the short name
            // read above.
            uint32_t chars = 0;
            if (Read32(c, chars)) {
                char16_t text[260] = {};
                // The count is cut to 259 to leave room for the terminator, and by the loop also
                // to what the block holds: a count of 300 in a block with 20 characters reads 20.
                const uint32_t keep = std::min<uint32_t>(chars, 259);
                const int64_t avail = (blockEnd - Tell(c)) / 2;
                uint32_t got = 0;
                for (; got < keep && got < avail; ++got) {
                    uint16_t ch = 0;
                    if (!Read16(c, ch))
                        break;
                    text[got] = static_cast<char16_t>(ch);
                }
                text[got] = 0;
                kelStrToCStr(layer.name, text, sizeof layer.name);
            }
        }
        // A block that claims to pass the record's end stops the scan but does not fail the layer,
        // since the seek below returns to the known end.
        if (blockEnd > recordEnd || !SeekTo(c, blockEnd))
            break;
    }
    return SeekTo(c, recordEnd);
}

} // namespace

// A ZIP-coded layer channel is one zlib stream over all its rows, inflated a
// row at a time as the host asks, so a large layer never needs its whole
// plane in memory.
struct PsdZipPlane {
    z_stream z;
    int64_t next; // file position of the next compressed byte
    int64_t end;  // end of the channel's data
    bool finished;
    bool predicted; // each row stored as differences from the sample before
    uint8_t input[4096];
};

namespace
{

// Does nothing for a plane without a stream. inflateEnd must come before the block is freed,
// because zlib's own state hangs from it.
void FreeZip(PsdCodec *c, int plane)
{
    if (!c->zip[plane])
        return;
    inflateEnd(&c->zip[plane]->z);
    PlugHeapFree(c->zip[plane]);
    c->zip[plane] = nullptr;
}

// Readies a plane to inflate the bytes from data up to end. Nothing is read yet; ReadZipRow
// fetches input when it needs it. An earlier stream on the same plane is released first, so a
// channel id that occurs twice does not leak.
bool StartZip(PsdCodec *c, int plane, int64_t data, int64_t end, bool predicted)
{
    FreeZip(c, plane);
    // Zeroed memory matters: null allocator fields make zlib use its own, and an input count of 0
    // makes the first row fetch data.
    auto *z = static_cast<PsdZipPlane *>(PlugHeapAllocZero(sizeof(PsdZipPlane)));
    if (!z)
        return false;
    if (inflateInit(&z->z) != Z_OK) {
        PlugHeapFree(z);
        return false;
    }
    z->next = data;
    z->end = end;
    z->predicted = predicted;
    c->zip[plane] = z;
    return true;
}

// Inflates the next row of a ZIP plane into out. A stream that ends early
// leaves the rest of the layer zero, as a short run-length row does; bytes
// that are not a zlib stream, or a cut file, are a read error.
bool ReadZipRow(PsdCodec *c, int plane, uint8_t *out, int32_t rowBytes)
{
    PsdZipPlane *z = c->zip[plane];
    // The stream keeps its state between calls, so rows of a plane can only be taken in order,
    // each call continuing where the last one stopped.
    z->z.next_out = out;
    z->z.avail_out = static_cast<uInt>(rowBytes);
    while (z->z.avail_out > 0 && !z->finished) {
        if (z->z.avail_in == 0) {
            // Takes at most one buffer and never goes past the channel's end, where the next
            // channel's bytes begin.
            const int64_t left = std::min<int64_t>(z->end - z->next, sizeof z->input);
            if (left <= 0)
                break;
            // The planes share one file stream, so the position is set anew for each refill;
            // another plane may have moved it.
            if (!SeekTo(c, z->next) || !ReadExact(c, z->input, left))
                return false;
            z->next += left;
            z->z.next_in = z->input;
            z->z.avail_in = static_cast<uInt>(left);
        }
        const int result = inflate(&z->z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            z->finished = true;
        else if (result != Z_OK)
            return false;
    }
    const int32_t made = rowBytes - static_cast<int32_t>(z->z.avail_out);
    std::memset(out + made, 0, static_cast<size_t>(rowBytes - made));
    if (!z->predicted)
        return true;
    if (c->depth == 16) {
        // Samples are big-endian and the sum wraps at 16 bits: 01 00 followed by the difference 00
        // 05 becomes 01 05. The first sample is stored as it is.
        for (int32_t x = 2; x + 1 < rowBytes; x += 2) {
            const int v = ((out[x] << 8) | out[x + 1]) + ((out[x - 2] << 8) | out[x - 1]);
            out[x] = static_cast<uint8_t>(v >> 8);
            out[x + 1] = static_cast<uint8_t>(v);
        }
    } else {
        // Each byte adds the one already restored before it, modulo 256: 10, 5, 251 becomes 10,
        // 15, 10.
        for (int32_t x = 1; x < rowBytes; ++x)
            out[x] = static_cast<uint8_t>(out[x] + out[x - 1]);
    }
    return true;
}

} // namespace

// Releases what belongs to a single frame and clears the pointers, so it can be called repeatedly.
// Until another frame is prepared, the null workRow makes PsdReadRows return 0. The layer list is
// kept, since later frames need it.
void PsdFreeReadBuffers(PsdCodec *c)
{
    for (int i = 0; i < kPsdMaxChannels; ++i)
        FreeZip(c, i);
    for (int i = 0; i < kPsdMaxChannels; ++i) {
        if (c->rowLengths[i])
            PlugHeapFree(c->rowLengths[i]);
        c->rowLengths[i] = nullptr;
    }
    if (c->workRow)
        PlugHeapFree(c->workRow);
    c->workRow = nullptr;
    c->workRowBytes = 0;
}

// Walks the sections in file order: header, palette, resources, layer records. On the way it notes
// where the composite starts (imageDataStart) and where the first layer's data starts (dataEnd),
// and the frame functions work from these two.
int32_t PsdReadImageInfo(PlugStruct *s, ImageInfo *info)
{
    PsdCodec *c = PsdSelf(s);
    uint8_t h[26];
    if (!SeekTo(c, 0) || !ReadExact(c, h, 26))
        return 0;
    c->headerChannels = Be16(h + 12);
    const uint32_t height = Be32(h + 14);
    const uint32_t width = Be32(h + 18);
    c->depth = Be16(h + 22);
    const uint16_t mode = Be16(h + 24);
    // Modes 0 to 4 are the ones the two tables below have entries for, so this test also keeps the
    // index in range.
    if (mode >= 5 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    if (c->depth != 1 && c->depth != 8 && c->depth != 16)
        return 0;
    ImageInfo &im = c->image;
    im.width = static_cast<int32_t>(width);
    im.height = static_cast<int32_t>(height);
    // Samples of 1 bit are reported as 8, because PsdReadRows hands them out as one byte per
    // pixel.
    im.bits = c->depth >= 8 ? c->depth : 8;
    static constexpr int32_t kTypes[5] = {PLUG_COLOUR_INDEXED, PLUG_COLOUR_GREY, PLUG_COLOUR_INDEXED,
                                          PLUG_COLOUR_PLANAR_RGB, 4};
    static constexpr int32_t kPlanes[5] = {1, 1, 1, 3, 4};
    im.colourType = kTypes[mode];
    im.planeCount = kPlanes[mode];
    // The composite holds one channel per header channel: a mode needing more
    // planes than the file has cannot be delivered.
    if (im.planeCount > c->headerChannels || c->headerChannels > 56)
        return 0;

    uint32_t length = 0;
    if (!Read32(c, length))
        return 0;
    // Worked out before the table is read, so the seek after it lands on the next section however
    // much of the table was used.
    int64_t next = Tell(c) + length;
    if (im.colourType == PLUG_COLOUR_INDEXED && length != 0) {
        uint8_t table[768];
        // Limits the read to the buffer, and with it the palette to 256 entries.
        const uint32_t n = std::min<uint32_t>(length, 768);
        if (!ReadExact(c, table, n))
            return 0;
        const uint32_t third = n / 3;
        im.hasPalette = 1;
        im.paletteCount = static_cast<int32_t>(third);
        for (uint32_t i = 0; i < third; ++i) {
            // The file stores all reds, then all greens, then all blues, while the record wants
            // blue, green, red. With 768 bytes, entry 5 takes blue from 517, green from 261 and
            // red from 5.
            im.palette[i][0] = table[2 * third + i];
            im.palette[i][1] = table[third + i];
            im.palette[i][2] = table[i];
            im.palette[i][3] = 0;
        }
    } else if (length == 0 && c->depth == 1) {
        im.hasPalette = 1;
        im.paletteCount = 2;
        std::memset(im.palette[0], 255, 3);
        std::memset(im.palette[1], 0, 3);
    }
    if (!SeekTo(c, next))
        return 0;

    // Image resources: the palette count (1046) and the transparent index (1047).
    if (!Read32(c, length))
        return 0;
    const int64_t resourcesEnd = Tell(c) + length;
    for (;;) {
        const int64_t at = Tell(c);
        if (at < 0 || at + 8 > resourcesEnd)
            break;
        uint8_t b[7];
        if (!ReadExact(c, b, 7) || std::memcmp(b, "8BIM", 4) != 0)
            break;
        const uint16_t id = Be16(b + 4);
        // A name of 3 takes 4 bytes with its length byte; a name of 4 takes 5 and is padded to 6.
        const int nameBytes = (b[6] + 2) & ~1; // length byte and characters, even in total
        if (!SeekTo(c, at + 6 + nameBytes))
            break;
        uint32_t size = 0;
        if (!Read32(c, size))
            break;
        const int64_t dataAt = Tell(c);
        // Resource data is padded to an even length, which the stored size leaves out: 3 bytes
        // occupy 4.
        if (size & 1)
            ++size;
        if (dataAt + size > resourcesEnd)
            break;
        uint16_t value = 0;
        if ((id == 1046 || id == 1047) && size >= 2 && Read16(c, value)) {
            if (id == 1046) {
                // The count can only shrink, so it never exceeds the entries actually loaded: 16
                // against a table of 256 gives 16.
                if (im.hasPalette)
                    im.paletteCount = std::min<int32_t>(value, im.paletteCount);
            } else {
                im.reserved40 = value;
            }
        }
        if (!SeekTo(c, dataAt + size))
            break;
    }
    // A damaged resource only ends the scan; reading goes on behind the section, whose end is
    // known from its length.
    if (!SeekTo(c, resourcesEnd))
        return 0;

    // Layer and mask information.
    if (!Read32(c, length)) {
        c->error = PLUG_ERR_READ;
        return 0;
    }
    const int64_t sectionStart = Tell(c);
    // Taken from the section length alone, so the composite can be found without reading any
    // layer.
    c->imageDataStart = sectionStart + length;
    int32_t count = 0;
    if (length != 0) {
        uint32_t infoLength = 0;
        uint16_t rawCount = 0;
        if (!Read32(c, infoLength))
            return 0;
        if (infoLength != 0) {
            if (!Read16(c, rawCount))
                return 0;
            // A negative count is legal in the format: the layers are as many as its absolute
            // value, so FF FD means 3.
            count = std::abs(static_cast<int16_t>(rawCount));
        }
    }
    if (c->layers)
        PlugHeapFree(c->layers);
    c->layers = nullptr;
    if (count > 0) {
        // Zeroed, because ReadLayerRecord leaves the mask and text fields alone when a layer has
        // none.
        c->layers = static_cast<PsdLayerRecord *>(PlugHeapAllocZero(sizeof(PsdLayerRecord) * count));
        if (!c->layers) {
            c->error = PLUG_ERR_NOMEM;
            return 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!ReadLayerRecord(c, c->layers[i]))
                return 0;
        }
    }
    // Channel data follows the last record directly, layer after layer, so no table of positions
    // is needed.
    c->dataEnd = Tell(c); // the first layer's channel data
    c->layerIndex = 0;
    im.layerCount = count;
    im.rowOrder = 2;
    im.formatFlag = 0;
    im.codingKind = 0;
    PlugCopyRecord(info, &im, sizeof(ImageInfo));
    return 1;
}

// Prepares the composite picture for PsdReadRows: finds where each plane starts, describes the
// frame and allocates the work row. It needs the size and depth from PsdReadImageInfo and returns
// 0 without them.
int32_t PsdReadFrameInfo(PlugStruct *s, FrameInfo *frame)
{
    PsdCodec *c = PsdSelf(s);
    const ImageInfo &im = c->image;
    if (im.width <= 0)
        return 0;
    PsdFreeReadBuffers(c);
    // Bits are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    c->channelRowBytes = (c->depth * im.width + 7) / 8;
    uint16_t compression = 0;
    if (!SeekTo(c, c->imageDataStart) || !Read16(c, compression))
        return 0;
    // The composite is accepted either raw (0) or as PackBits (1); the ZIP codings are handled for
    // layers only.
    if (compression > 1)
        return 0;
    const int64_t afterWord = c->imageDataStart + 2;
    // The first channel past the colour planes is the composite's
    // transparency; an indexed document has none.
    const bool alpha = c->headerChannels > im.planeCount && im.colourType != PLUG_COLOUR_INDEXED;
    const int planes = im.planeCount + (alpha ? 1 : 0);
    for (int p = 0; p < kPsdMaxChannels; ++p)
        c->planePresent[p] = p < planes;
    if (compression == 1) {
        // The row length table covers every channel in the header, delivered or not, with two
        // bytes per row. Four channels of 100 rows put the first compressed row 800 bytes after
        // the coding word.
        int64_t data = afterWord + int64_t(c->headerChannels) * im.height * 2;
        for (int p = 0; p < planes; ++p) {
            c->planeCompression[p] = 1;
            c->rowLengths[p] = static_cast<uint16_t *>(PlugHeapAlloc(sizeof(uint16_t) * im.height));
            if (!c->rowLengths[p]) {
                c->error = PLUG_ERR_NOMEM;
                return 0;
            }
            if (!SeekTo(c, afterWord + int64_t(p) * im.height * 2))
                return 0;
            // Starts as zeros, so entries that a cut file does not supply count as rows of length
            // 0.
            std::vector<uint8_t> raw(static_cast<size_t>(im.height) * 2, 0);
            if (!ReadExact(c, raw.data(), static_cast<int64_t>(raw.size())))
                c->error = PLUG_ERR_READ;
            c->planePosition[p] = data;
            for (int32_t y = 0; y < im.height; ++y) {
                c->rowLengths[p][y] = Be16(&raw[2 * static_cast<size_t>(y)]);
                // The rows of all planes lie end to end, so the sum of a plane's row lengths leads
                // to the start of the next plane.
                data += c->rowLengths[p][y];
            }
        }
        c->dataEnd = data;
    } else {
        for (int p = 0; p < planes; ++p) {
            c->planeCompression[p] = 0;
            // Raw planes follow one another in full, so each start is a plain multiple of the
            // plane size.
            c->planePosition[p] = afterWord + int64_t(p) * im.height * c->channelRowBytes;
        }
        c->dataEnd = afterWord + int64_t(planes) * im.height * c->channelRowBytes;
    }
    FrameInfo &f = c->frame;
    kel::initFrame(&f);
    f.planeCount = planes;
    f.hasAlpha = alpha ? 1 : 0;
    f.right = im.width;
    f.bottom = im.height;
    f.bytesPerRow = im.width * im.bits / 8 + 32;
    f.rowOrder = 1;
    // Room for the longest compressed row (PackBits can grow a row by 1/128)
    // and, after it, one unpacked row.
    c->workRowBytes = 2 * c->channelRowBytes + 2;
    c->workRow =
        static_cast<uint8_t *>(PlugHeapAlloc(static_cast<size_t>(c->workRowBytes) + c->channelRowBytes));
    if (!c->workRow) {
        c->error = PLUG_ERR_NOMEM;
        return 0;
    }
    c->rowsDone = 0;
    PlugCopyRecord(frame, &f, sizeof(FrameInfo));
    return 1;
}

// Prepares the layer at layerIndex for PsdReadRows. The start of its data is known only as the end
// of the layer before, kept in dataEnd, and this call moves dataEnd on. Layers must therefore be
// begun in order and once each, with PsdNextFrameRead in between.
int32_t PsdBeginReadFrame(PlugStruct *s, FrameInfo *frame)
{
    PsdCodec *c = PsdSelf(s);
    const ImageInfo &im = c->image;
    if (!c->layers || c->layerIndex >= im.layerCount) {
        c->error = PLUG_ERR_NOLAYER;
        return 0;
    }
    PsdFreeReadBuffers(c);
    const PsdLayerRecord &layer = c->layers[c->layerIndex];
    FrameInfo &f = c->frame;
    std::memset(&f, 0, sizeof f);
    f.size = sizeof(FrameInfo);
    f.visible = layer.visible;
    f.opacity = layer.opacity;
    f.layerKind = layer.typeToolPosition ? 3 : 1;
    f.left = layer.left;
    f.top = layer.top;
    f.right = layer.left + layer.width;
    f.bottom = layer.top + layer.height;
    f.bytesPerRow = layer.width * im.bits / 8 + 32;
    f.rowOrder = 1;
    kelStrFromCStr(f.name, layer.name, PLUG_TEXT_CHARS);
    c->channelRowBytes = (layer.width * c->depth + 7) / 8;

    const int64_t start = c->dataEnd;
    // Moved before any channel is looked at, so the next layer's start does not depend on which
    // channels are used here.
    c->dataEnd = start + layer.totalLength;
    for (int p = 0; p < kPsdMaxChannels; ++p)
        c->planePresent[p] = false;
    int64_t at = start;
    for (int i = 0; i < layer.channelCount; ++i) {
        const int16_t id = layer.channelIds[i];
        int plane = -1;
        // Ids from 0 up to the number of colour planes are colours, and -1 becomes the plane after
        // them. Other channels, such as a layer mask at -2, get no plane and are stepped over.
        if (id >= 0 && id <= 3 && id < im.planeCount) {
            plane = id;
        } else if (id == -1 && im.colourType != PLUG_COLOUR_INDEXED) {
            plane = im.planeCount;
            f.hasAlpha = 1;
        }
        // A channel too short for its coding word stays absent, and PsdReadRows fills its plane
        // with zeros.
        if (plane >= 0 && layer.channelLengths[i] >= 2) {
            uint16_t compression = 0;
            if (!SeekTo(c, at) || !Read16(c, compression)) {
                c->error = PLUG_ERR_READ;
                return 0;
            }
            // ZIP with prediction is defined on samples of 8 or 16 bits.
            if (compression > 3 || (compression == 3 && c->depth == 1)) {
                c->error = PLUG_ERR_FAILED;
                return 0;
            }
            c->planeCompression[plane] = compression;
            c->planePosition[plane] = at + 2;
            if (compression >= 2 &&
                !StartZip(c, plane, at + 2, at + layer.channelLengths[i], compression == 3)) {
                c->error = PLUG_ERR_NOMEM;
                return 0;
            }
            if (compression == 1) {
                const size_t bytes = static_cast<size_t>(layer.height) * 2;
                // The row length table has to fit inside the channel. This is checked before
                // anything is allocated or read for it.
                if (int64_t(bytes) + 2 > layer.channelLengths[i]) {
                    c->error = PLUG_ERR_READ;
                    return 0;
                }
                std::vector<uint8_t> raw(bytes);
                // A plane named twice in one layer takes the later channel.
                if (c->rowLengths[plane])
                    PlugHeapFree(c->rowLengths[plane]);
                // An empty layer still asks for 2 bytes, so that a null result can only mean that
                // memory ran out.
                c->rowLengths[plane] = static_cast<uint16_t *>(PlugHeapAlloc(bytes ? bytes : 2));
                if (!c->rowLengths[plane]) {
                    c->error = PLUG_ERR_NOMEM;
                    return 0;
                }
                if (!ReadExact(c, raw.data(), static_cast<int64_t>(bytes))) {
                    c->error = PLUG_ERR_READ;
                    return 0;
                }
                for (int32_t y = 0; y < layer.height; ++y)
                    c->rowLengths[plane][y] = Be16(&raw[2 * static_cast<size_t>(y)]);
                // The rows start behind the coding word and the table: a channel at 1000 with 50
                // rows has its first row at 1102.
                c->planePosition[plane] = at + 2 + static_cast<int64_t>(bytes);
            }
            c->planePresent[plane] = true;
        }
        // Advances for skipped channels too, by the length in the layer record, so every channel
        // is found whatever the one before it held.
        at += layer.channelLengths[i];
    }
    // Set only now, because the loop had to see all channels to know whether there is
    // transparency. A colour plane the layer lacks is still counted.
    f.planeCount = im.planeCount + (f.hasAlpha ? 1 : 0);
    c->workRowBytes = 2 * f.bytesPerRow;
    c->workRow =
        static_cast<uint8_t *>(PlugHeapAlloc(static_cast<size_t>(c->workRowBytes) + c->channelRowBytes + 1));
    if (!c->workRow) {
        c->error = PLUG_ERR_NOMEM;
        return 0;
    }
    c->rowsDone = 0;
    PlugCopyRecord(frame, &f, sizeof(FrameInfo));
    return 1;
}

// A header h below 128 copies the next h + 1 bytes, one above 128 repeats the next byte 257 - h
// times, and 128 does nothing. So 2, 10, 20, 30, 254, 7 gives 10, 20, 30, 7, 7, 7. It stops when
// either buffer is used up and does not touch the rest of out.
int32_t PsdUnpackBits(const uint8_t *in, int32_t inBytes, uint8_t *out, int32_t outMax)
{
    int32_t i = 0, o = 0;
    while (i < inBytes && o < outMax) {
        const uint8_t h = in[i++];
        if (h < 128) {
            int32_t n = std::min<int32_t>(h + 1, outMax - o);
            // A run is cut to the room left and to the input left, so a damaged header can neither
            // overrun out nor read behind in.
            n = std::min(n, inBytes - i);
            std::memcpy(out + o, in + i, static_cast<size_t>(n));
            // Steps over the whole run even if it was cut; if the input was too short, this ends
            // the loop.
            i += h + 1;
            o += n;
        } else if (h > 128) {
            if (i >= inBytes)
                break;
            const int32_t n = std::min<int32_t>(257 - h, outMax - o);
            std::memset(out + o, in[i++], static_cast<size_t>(n));
            o += n;
        }
    }
    return o;
}

// Delivers the next rows of the frame prepared by PsdReadFrameInfo or PsdBeginReadFrame, for all
// its planes, and returns their number. It goes plane by plane through the whole batch, so each
// plane keeps its own file position between calls.
int32_t PsdReadRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride)
{
    PsdCodec *c = PsdSelf(s);
    const FrameInfo &f = c->frame;
    if (!c->workRow || count <= 0 || !planes)
        return 0;
    const int32_t width = f.right - f.left;
    const int32_t height = f.bottom - f.top;
    // Never past the frame's last row, whatever the host asks.
    count = std::min(count, height - c->rowsDone);
    if (count <= 0)
        return 0;
    const int32_t rowBytes = c->channelRowBytes;
    // The work row has two parts: compressed input in the first workRowBytes, and one unpacked row
    // after it.
    uint8_t *unpacked = c->workRow + c->workRowBytes;
    for (int p = 0; p < f.planeCount; ++p) {
        if (!planes[p])
            return 0;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t *dst = planes[p] + static_cast<ptrdiff_t>(stride) * i;
            if (!c->planePresent[p]) {
                // Output for 1-bit samples is one byte per pixel, so there the pixel count is the
                // length to clear, not the packed row size.
                std::memset(dst, 0, static_cast<size_t>(c->depth == 1 ? width : rowBytes));
                continue;
            }
            // ZIP planes come first because ReadZipRow keeps its own position and seeks by itself;
            // the other codings need the seek below.
            if (c->planeCompression[p] >= 2) {
                if (!ReadZipRow(c, p, unpacked, rowBytes)) {
                    c->error = PLUG_ERR_READ;
                    return 0;
                }
            } else if (!SeekTo(c, c->planePosition[p])) {
                c->error = PLUG_ERR_READ;
                return 0;
            } else if (c->planeCompression[p] == 1) {
                // rowsDone stays put until all planes are finished, so this index names the same
                // row in each of them.
                const int32_t length = c->rowLengths[p][c->rowsDone + i];
                // The length comes from the file, so it is held against the input part of the work
                // row before the read.
                if (length > c->workRowBytes || !ReadExact(c, c->workRow, length)) {
                    c->error = PLUG_ERR_READ;
                    return 0;
                }
                const int32_t made = PsdUnpackBits(c->workRow, length, unpacked, rowBytes);
                // A row that unpacks short is completed with zeros, or the tail of the previous
                // row would show through.
                std::memset(unpacked + made, 0, static_cast<size_t>(rowBytes - made));
                c->planePosition[p] += length;
            } else {
                if (!ReadExact(c, unpacked, rowBytes)) {
                    c->error = PLUG_ERR_READ;
                    return 0;
                }
                c->planePosition[p] += rowBytes;
            }
            if (c->depth == 1) {
                // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = (unpacked[x >> 3] >> (7 - (x & 7))) & 1;
            } else if (c->depth == 16) {
                for (int32_t x = 0; x + 1 < rowBytes; x += 2) {
                    // Samples are big-endian in the file and are handed out in the machine's own
                    // order. The copy by memcpy makes no demand on the alignment of dst.
                    const uint16_t v = static_cast<uint16_t>((unpacked[x] << 8) | unpacked[x + 1]);
                    std::memcpy(dst + x, &v, 2);
                }
            } else {
                std::memcpy(dst, unpacked, static_cast<size_t>(rowBytes));
            }
        }
    }
    c->rowsDone += count;
    return count;
}

// Drops the current layer's buffers and moves to the next one; PsdBeginReadFrame must follow
// before rows can be read. After the last layer it returns 0 with an error set, and the index
// stays past the end, so PsdBeginReadFrame refuses as well.
int32_t PsdNextFrameRead(PsdCodec *c)
{
    PsdFreeReadBuffers(c);
    ++c->layerIndex;
    if (c->layerIndex >= c->image.layerCount) {
        c->error = PLUG_ERR_FAILED;
        return 0;
    }
    // The result is not needed, as PsdBeginReadFrame seeks to each channel it uses.
    SeekTo(c, c->dataEnd);
    return 1;
}
