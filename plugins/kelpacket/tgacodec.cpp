// Targa codec of kelPacket (format 7): the 18-byte header with image types
// 1 to 3 and their run-length forms 9 to 11.
#include "kelpacket.h"
#include "plugcommon.h"

#include <algorithm>

namespace kel
{
namespace
{

// Targa rows pass through one row buffer and are converted on the way, so no whole picture is
// kept. When reading, ReadImageInfo parses the header and colour map and leaves dataPos at the
// pixels, and ReadRows continues from there, carrying an unfinished run from row to row. When
// writing, BeginWrite settles the file's depth, WriteImageHeader must come next because it
// allocates the buffers, and WriteRows sends its rows to the stream at once. TgaCodec holds the
// state that these calls share, and failure is reported by returning 0.
constexpr int32_t kHeaderSize = 18;
constexpr int32_t kMaxWriteSide = 60000;

const FormatRecord kRecord = {PLUG_FORMAT_TGA, 0, 1, 1, 1, 1, 0, 0, u"Targa(*.TGA)", u"*.TGA"};
const PlugWriteFormat kWriteFormats[] = {{2, 24}, {8, 8}, {16, 8}};

// State of one open picture. As self() casts the host's pointer to table back to the codec, table
// must remain the first member.
struct TgaCodec {
    PlugStruct table;
    PlugStream *stream;
    int32_t forWrite;
    int64_t headerPos;
    ImageInfo info;
    int32_t depth; // 8, 16, 24 or 32 (15 handled as 16)
    int32_t pixelBytes;
    int32_t rowSize; // bytes of one row in the file
    bool rle;
    bool alpha;
    int32_t imageType;
    int64_t dataPos; // reading: where the next row's data starts
    // pending run: kind 1 repeat, 2 raw
    int32_t runKind;
    int32_t runLeft; // pixels
    uint8_t runPixel[4];
    int32_t rowsRead;   // since the data began
    uint8_t *row;       // rowSize + 32
    uint8_t *coded;     // writing: three row sizes
    int32_t inputBytes; // writing: bytes per input pixel
};

TgaCodec *self(PlugStruct *p)
{
    return reinterpret_cast<TgaCodec *>(p);
}

int32_t GetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    return copyWriteFormats(maximum, formats, kWriteFormats, 3);
}

// ------------------------------------------------------------------ reading

int32_t ReadImageInfo(PlugStruct *p, ImageInfo *out)
{
    TgaCodec *c = self(p);
    uint8_t h[kHeaderSize];
    if (!seekTo(c->stream, 0))
        return 0;
    c->headerPos = 0;
    // h[0] is the length of an optional text between header and colour map: with 26 bytes of it,
    // reading goes on at 18 + 26 = 44.
    if (!readExact(c->stream, h, kHeaderSize) || !seekTo(c->stream, kHeaderSize + h[0]))
        return 0;
    int32_t mapType = h[1];
    c->imageType = h[2];
    int32_t firstEntry = le16(h + 3), mapLength = le16(h + 5), entryBits = h[7];
    int32_t width = le16(h + 12), height = le16(h + 14);
    // 15-bit pixels also occupy two bytes. Without this step, 15 / 8 would give a pixel size of
    // one byte.
    c->depth = h[16] == 15 ? 16 : h[16];
    uint8_t descriptor = h[17];
    if (c->depth != 8 && c->depth != 16 && c->depth != 24 && c->depth != 32)
        return 0;
    c->pixelBytes = c->depth / 8;
    // The run-length types are the plain ones plus 8. Types outside 1 to 3 and 9 to 11 were turned
    // away by tgaGetPlugStruct.
    c->rle = c->imageType >= 9;

    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.width = width;
    info.height = height;
    bool grey = c->imageType == 3 || c->imageType == 11;
    // The colour map is read for a colour-mapped picture and skipped in every
    // other case, since the pixels only start after it.
    int64_t mapBytes = mapType ? (int64_t(entryBits) * mapLength + 7) / 8 : 0;
    if (c->depth == 8 && !grey) {
        // With these sizes an entry takes 2, 3 or 4 bytes, so it fits the four-byte buffer below.
        if (mapType && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
            return 0;
        info.hasPalette = 1;
        info.colourType = PLUG_COLOUR_INDEXED;
        info.bits = 8;
        int32_t entryBytes = (entryBits + 7) / 8;
        for (int32_t k = 0; k < mapLength && mapType; ++k) {
            uint8_t e[4];
            if (!readExact(c->stream, e, entryBytes))
                return 0;
            // Entries are placed by their own number, not from 0. With a first entry of 200 and
            // 100 entries, k = 55 fills slot 255 and the remaining 44 are dropped.
            int32_t slot = firstEntry + k;
            // The palette has 256 places; entries past them are read and dropped.
            if (slot > 255)
                continue;
            if (entryBytes == 2) {
                uint16_t v = le16(e);
                // Each 5-bit part is moved to the top of its byte, so 31 becomes 248. For v =
                // 0x7C00 only red is set.
                info.palette[slot][0] = uint8_t((v & 0x1F) << 3);
                info.palette[slot][1] = uint8_t(((v >> 5) & 0x1F) << 3);
                info.palette[slot][2] = uint8_t(((v >> 10) & 0x1F) << 3);
            } else {
                // The file already stores blue, green, red, which is the palette's order; a fourth
                // byte is ignored.
                info.palette[slot][0] = e[0];
                info.palette[slot][1] = e[1];
                info.palette[slot][2] = e[2];
            }
        }
        // Counts the slots from 0, including those below the first entry, which stay black: a map
        // of 16 entries starting at 16 gives 32.
        info.paletteCount = std::min(firstEntry + (mapType ? mapLength : 0), 256);
    } else {
        if (mapBytes && c->stream->seek(c->stream, mapBytes, 1) < 0)
            return 0;
        if (c->depth == 8) {
            info.colourType = PLUG_COLOUR_GREY;
            info.bits = 8;
        } else {
            info.colourType = PLUG_COLOUR_INTERLEAVED;
            info.bits = 24;
        }
    }
    c->rowSize = (width * c->depth + 7) / 8;
    // The fourth byte counts as alpha only if the descriptor declares alpha bits. Otherwise the
    // picture is reported as 24-bit and ReadRows drops that byte.
    if (c->depth == 32 && (descriptor & 0x08)) {
        info.layerCount = 1;
        info.bits = 32;
        c->alpha = true;
    }
    // Rows are delivered in file order and never turned over; the host learns from this value
    // whether the first one is the top (1) or the bottom (2).
    info.rowOrder = (descriptor & 0x20) ? 1 : 2;
    c->dataPos = tell(c->stream);
    // Reading starts afresh here, so a run left over from earlier rows must not leak into the
    // first one.
    c->runKind = c->runLeft = 0;
    c->rowsRead = 0;
    PlugHeapFree(c->row);
    c->row = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(c->rowSize) + 32));
    if (!c->row || c->dataPos < 0)
        return 0;
    PlugCopyRecord(out, &info, sizeof info);
    return 1;
}

int32_t ReadFrameInfo(PlugStruct *p, FrameInfo *out)
{
    TgaCodec *c = self(p);
    if (!c->row)
        return 0;
    FrameInfo frame;
    initFrame(&frame);
    frame.hasAlpha = c->alpha ? 1 : 0;
    // Grey pictures have no palette: only a colour map is reported as one.
    if (c->info.bits <= 8 && c->info.hasPalette) {
        frame.hasPalette = 1;
        frame.paletteCount = c->info.paletteCount;
        std::memcpy(frame.palette, c->info.palette, sizeof frame.palette);
    }
    frame.right = c->info.width;
    frame.bottom = c->info.height;
    // The rows delivered are as wide as the larger of the file's row and
    // the converted pixels (16-bit pixels come out as three bytes).
    frame.bytesPerRow = std::max(c->rowSize, c->info.width * c->info.bits / 8);
    frame.rowOrder = c->info.rowOrder;
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

// Decodes one row of run-length packets into c->row.  A packet that passes
// the row's end carries on in the next row.  Returns the bytes that came.
int32_t decodeRleRow(TgaCodec *c)
{
    const int32_t pixels = c->info.width;
    const int32_t pb = c->pixelBytes;
    uint8_t *out = c->row;
    int32_t done = 0;
    while (done < pixels) {
        if (c->runLeft == 0) {
            uint8_t packet;
            if (!readExact(c->stream, &packet, 1))
                break;
            // The low seven bits hold the length less one and the top bit the kind: 0x83 repeats
            // one pixel four times, 0x03 is followed by four separate pixels.
            c->runLeft = (packet & 0x7F) + 1;
            c->runKind = (packet & 0x80) ? 1 : 2;
            if (c->runKind == 1 && !readExact(c->stream, c->runPixel, pb)) {
                // Without this reset the next row would go on repeating a pixel that was not fully
                // read.
                c->runLeft = 0;
                break;
            }
        }
        // If a run of 10 meets a row with 4 pixels left, 4 are used and 6 stay in runLeft. The
        // next row takes them from runPixel, or for a raw run from the stream.
        int32_t take = std::min(c->runLeft, pixels - done);
        if (c->runKind == 1) {
            for (int32_t i = 0; i < take; ++i)
                std::memcpy(out + size_t(done + i) * pb, c->runPixel, size_t(pb));
        } else {
            int32_t got = c->stream->read(c->stream, out + size_t(done) * pb, take * pb);
            if (got != take * pb) {
                c->runLeft = 0;
                // Only whole pixels count: 10 bytes of 24-bit data are 3 pixels, and the odd byte
                // is overwritten when the caller blackens the rest.
                done += std::max(got, 0) / pb;
                break;
            }
        }
        c->runLeft -= take;
        done += take;
    }
    return done * pb;
}

int32_t ReadRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    TgaCodec *c = self(p);
    // The seek makes each call independent of where the stream was left by other users.
    if (!c->row || !planes || !planes[0] || count <= 0 || !seekTo(c->stream, c->dataPos))
        return 0;
    const int32_t w = c->info.width;
    for (int32_t r = 0; r < count; ++r) {
        uint8_t *out = planes[0] + int64_t(stride) * r;
        // Both ways yield the number of bytes that arrived, with a failed read counted as 0, so
        // the shortage handling below serves both.
        int32_t got = c->rle ? decodeRleRow(c) : std::max(c->stream->read(c->stream, c->row, c->rowSize), 0);
        // A file whose data ends before its first row is whole holds no
        // picture: it is refused rather than delivered as a black one. Past
        // that, what is missing is delivered black.
        if (got < c->rowSize && c->rowsRead == 0)
            return 0;
        ++c->rowsRead;
        if (got < c->rowSize)
            std::memset(c->row + got, 0, size_t(c->rowSize - got));
        const uint8_t *in = c->row;
        // In these cases the file's pixels already have the layout that is delivered, so the row
        // is copied unchanged.
        if (c->depth == 8 || c->depth == 24 || (c->depth == 32 && c->alpha)) {
            std::memcpy(out, in, size_t(c->rowSize));
        } else if (c->depth == 16) {
            for (int32_t x = 0; x < w; ++x) {
                uint32_t v = le16(in + x * 2);
                // The 5-bit parts go to the top of three bytes. For v = 0x03E0 (992), blue is the
                // low byte of 7936, which is 0, green is 992 / 4 = 248, and red is 7 masked to 0.
                // The casts cut off whatever lies above, including the 16th bit.
                out[x * 3] = uint8_t(v * 8);
                out[x * 3 + 1] = uint8_t((v / 4) & 0xF8);
                out[x * 3 + 2] = uint8_t((v / 128) & 0xF8);
            }
        } else {
            for (int32_t x = 0; x < w; ++x)
                std::memcpy(out + x * 3, in + x * 4, 3);
        }
    }
    // Saved for the next call's seek. After run-length data it may lie inside a raw packet, which
    // is correct as long as runLeft is kept with it.
    c->dataPos = tell(c->stream);
    return count;
}

// ------------------------------------------------------------------ writing

int32_t BeginWrite(PlugStruct *p, const WriteImageInfo *in, RowRequest *request)
{
    TgaCodec *c = self(p);
    if (!in || in->size < int32_t(offsetof(WriteImageInfo, planeCount)))
        return 0;
    const WriteOptions *options = in->size >= int32_t(sizeof(WriteImageInfo)) ? in->options : nullptr;
    // The first option chooses the file depth for 24-bit input: 16 and 32 are taken, any other
    // value means 24. Each option is read only if the record's size covers it.
    int32_t depthOption = options && options->size >= 8 ? options->option1 : 0;
    c->rle = options && options->size >= 12 && options->option2 != 0;
    // The header has 16 bits for each side, and the limit of 60000 keeps both within that.
    if (in->width <= 0 || in->height <= 0 || in->width > kMaxWriteSide || in->height > kMaxWriteSide)
        return 0;
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.width = in->width;
    info.height = in->height;
    info.colourType = in->colourType;
    info.bits = in->bits;
    if (in->bits == 24) {
        c->depth = depthOption == 16 || depthOption == 32 ? depthOption : 24;
        c->alpha = c->depth == 32;
        c->inputBytes = 3;
    } else {
        c->depth = 8;
        c->inputBytes = 1;
        if (in->bits <= 8 && in->hasPalette) {
            info.hasPalette = 1;
            // The limit of 256 also bounds the map buffer in WriteImageHeader.
            info.paletteCount = std::clamp(in->paletteCount, 0, 256);
            std::memcpy(info.palette, in->palette, sizeof info.palette);
        }
    }
    c->pixelBytes = c->depth / 8;
    c->rowSize = (in->width * c->depth + 7) / 8;
    // Formed in 64 bits, as the product can pass 32. At 60000 pixels and 32 bits a row has 240000
    // bytes, so 17895 rows are accepted and 17896 are not.
    if (int64_t(c->rowSize) * in->height > int64_t(65535) * 65536)
        return 0;
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->requestFieldA = request->requestFieldB = request->requestFieldC = 0;
        request->requestFieldD = 1;
        request->rowOrder = 2;
        // The host's rows hold the input pixels, which may be wider than the
        // file's (24-bit input written at 16 bits).
        request->rowBytes = std::max(c->rowSize, in->width * c->inputBytes);
    }
    return 1;
}

// Writes the header and, for indexed pictures, the colour map, in the order the format demands,
// then allocates the buffers that WriteRows needs. BeginWrite must have set the size.
int32_t WriteImageHeader(PlugStruct *p)
{
    TgaCodec *c = self(p);
    const ImageInfo &info = c->info;
    if (info.width <= 0)
        return 0;
    uint8_t h[kHeaderSize] = {};
    bool mapped = c->depth == 8 && info.hasPalette;
    put16(h + 10, uint32_t(info.height - 1));
    put16(h + 12, uint32_t(info.width));
    put16(h + 14, uint32_t(info.height));
    h[16] = uint8_t(c->depth);
    // Declares 8 alpha bits for 32-bit output. The bit for top-down order stays clear, which
    // matches the bottom-up rows that BeginWrite asks the host for.
    h[17] = c->alpha ? 8 : 0;
    if (c->depth > 8) {
        h[2] = c->rle ? 10 : 2;
    } else if (mapped) {
        h[1] = 1;
        put16(h + 5, uint32_t(info.paletteCount));
        h[7] = 24;
        h[2] = c->rle ? 9 : 1;
    } else {
        h[2] = c->rle ? 11 : 3;
    }
    writeAll(c->stream, h, kHeaderSize);
    if (mapped) {
        uint8_t map[256 * 3];
        for (int32_t k = 0; k < info.paletteCount; ++k)
            std::memcpy(map + k * 3, info.palette[k], 3);
        writeAll(c->stream, map, info.paletteCount * 3);
    }
    c->row = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(c->rowSize) + 32));
    if (c->rle)
        c->coded = static_cast<uint8_t *>(PlugHeapAlloc(size_t(c->rowSize) * 3));
    return c->row && (!c->rle || c->coded) ? 1 : 0;
}

// Run-length packets of one row: runs of two or more equal pixels become
// repeat packets, the rest literal packets, 128 pixels at most each.
int32_t encodeRow(const uint8_t *row, int32_t pixels, int32_t pb, uint8_t *out)
{
    int32_t o = 0;
    int32_t i = 0;
    while (i < pixels) {
        int32_t run = 1;
        while (i + run < pixels && run < 128 &&
               std::memcmp(row + size_t(i) * pb, row + size_t(i + run) * pb, size_t(pb)) == 0)
            ++run;
        if (run >= 2) {
            out[o++] = uint8_t(0x80 + run - 1);
            std::memcpy(out + o, row + size_t(i) * pb, size_t(pb));
            o += pb;
            i += run;
            continue;
        }
        int32_t start = i;
        int32_t n = 0;
        while (i < pixels && n < 128) {
            // Stops before a pixel that equals its successor, since that starts a repeat packet.
            // This cannot happen on the first turn, where the run search has just found no equal
            // neighbour, so n is at least 1 and the outer loop advances.
            if (i + 1 < pixels &&
                std::memcmp(row + size_t(i) * pb, row + size_t(i + 1) * pb, size_t(pb)) == 0)
                break;
            ++i;
            ++n;
        }
        out[o++] = uint8_t(n - 1);
        std::memcpy(out + o, row + size_t(start) * pb, size_t(n) * pb);
        o += n * pb;
    }
    return o;
}

int32_t WriteRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    TgaCodec *c = self(p);
    // The row buffer exists only after WriteImageHeader, so rows sent too early are refused.
    if (!c->row || !planes || !planes[0] || count <= 0)
        return 0;
    const int32_t w = c->info.width;
    for (int32_t r = 0; r < count; ++r) {
        const uint8_t *in = planes[0] + int64_t(stride) * r;
        uint8_t *row = c->row;
        if (c->depth == 16) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *px = in + x * 3;
                // Packs red, green and blue into 5 bits each, leaving the top bit 0: white gives
                // 31 * 1024 + 31 * 32 + 31 = 32767.
                put16(row + x * 2, uint32_t((px[2] / 8) * 1024 + (px[1] / 8) * 32 + px[0] / 8));
            }
        } else if (c->depth == 32) {
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(row + x * 4, in + x * 3, 3);
                // The input has no alpha, so each pixel is written as fully opaque.
                row[x * 4 + 3] = 255;
            }
        } else {
            std::memcpy(row, in, size_t(c->rowSize));
        }
        if (c->rle) {
            int32_t n = encodeRow(row, w, c->pixelBytes, c->coded);
            writeAll(c->stream, c->coded, n);
        } else {
            writeAll(c->stream, row, c->rowSize);
        }
    }
    return count;
}

// Rows went to the stream as they arrived, so there is nothing left to write here.
void Close(PlugStruct *p)
{
    TgaCodec *c = self(p);
    PlugHeapFree(c->row);
    PlugHeapFree(c->coded);
    deleteCodec(c);
}

} // namespace

int32_t tgaGetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

PlugStruct *tgaGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (!stream || (formatId != 0 && formatId != PLUG_FORMAT_TGA))
        return nullptr;
    if (!forWrite) {
        uint8_t h[kHeaderSize];
        if (!seekTo(stream, 0))
            return nullptr;
        int64_t at = tell(stream);
        if (!readExact(stream, h, kHeaderSize))
            return nullptr;
        int type = h[2], depth = h[16];
        // Targa has no signature at its start, so the stream is judged by whether the header's
        // values are plausible: a known type, a handled depth, a map that starts within the 256
        // palette places, and an identification field that can be passed over.
        bool typeOk = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
        bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
        if (!typeOk || !depthOk || le16(h + 3) >= 256 || !seekTo(stream, at + kHeaderSize + h[0]))
            return nullptr;
    }
    TgaCodec *c = newCodec<TgaCodec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    c->forWrite = forWrite ? 1 : 0;
    PlugStruct &t = c->table;
    t.ReadImageInfo = ReadImageInfo;
    t.EnumImageProperties = fixedAnswer<1>;
    t.ReadFrameInfo = ReadFrameInfo;
    // Both entries lead to the same function, which changes no reading position, so calling one
    // after the other is harmless.
    t.BeginReadFrame = ReadFrameInfo;
    t.ReadRows = ReadRows;
    t.BeginWrite = BeginWrite;
    t.SetFrameInfo = fixedAnswer<1>;
    t.SetImageProperty = fixedAnswer<1>;
    t.SetFrameProperty = fixedAnswer<1>;
    t.WriteImageHeader = WriteImageHeader;
    t.WriteRows = WriteRows;
    t.Close = Close;
    // The codec records no error codes, so this answer is the same for every failure.
    t.GetLastError = fixedAnswer<PLUG_ERR_FAILED>;
    t.GetWriteFormats = GetWriteFormats;
    return &c->table;
}

} // namespace kel
