// PCX codec of kelPacket (format 5): the 128-byte header with its byte-run
// coding; reads 1-, 2-, 3-, 4-, 8- and 24-bit pictures (one to four planes of
// one bit, packed 2- and 4-bit pixels, 8 bits in one or three planes) and
// writes 1-, 4-, 8- and 24-bit ones.
#include "kelpacket.h"
#include "plugcommon.h"

#include <algorithm>

namespace kel
{
namespace
{

constexpr int32_t kHeaderSize = 128;
constexpr int32_t kInputSize = 8192;

const FormatRecord kRecord = {PLUG_FORMAT_PCX, 0, 1, 1, 1, 1, 1, 1, u"PCX(*.PCX)", u"*.PCX"};
const PlugWriteFormat kWriteFormats[] = {{2, 24}, {8, 8}};

// State of one open picture, for reading or for writing. Reading goes through ReadImageInfo,
// ReadFrameInfo and then ReadRows; writing goes through BeginWrite and then WriteRows; Close ends
// both.
struct PcxCodec {
    // Must stay the first member: callers hold a pointer to this table, and self casts it back to
    // the whole codec.
    PlugStruct table;
    PlugStream *stream;
    int32_t forWrite;
    ImageInfo info;
    int32_t dpiX, dpiY;
    int32_t planes;
    int32_t bitsPerPlane;
    int32_t totalBits; // reading: bits x planes; writing: the kind 1, 4, 8 or 24
    // Bytes of one plane's line, padding included; lineSize is this times planes.
    int32_t bytesPerLine;
    int32_t lineSize;
    // One uncoded line with its planes one after another: plane k starts at k * bytesPerLine.
    uint8_t *line;  // lineSize + 32
    uint8_t *input; // kInputSize
    int32_t inputFill, inputPos;
    bool inputEnded;
    // a run that passed the end of the previous line
    int32_t pendingCount;
    // Only meaningful while pendingCount is above 0.
    uint8_t pendingValue;
    // Lets ReadRows tell a file without any whole row from one that merely ends early.
    int32_t rowsRead;
    // writing
    uint8_t *coded; // 2 x lineSize (+ 2 slack per plane)
    // Set when the two palette entries are swapped in the header; WriteRows then flips every
    // pixel's bit to match.
    bool inverted;
    // Where BeginWrite put the header, which need not be 0; -1 until then, which keeps Close from
    // patching.
    int64_t headerPos;
    bool dpiSet;
};

PcxCodec *self(PlugStruct *p)
{
    return reinterpret_cast<PcxCodec *>(p);
}

int32_t GetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    return copyWriteFormats(maximum, formats, kWriteFormats, 2);
}

int32_t EnumImageProperties(PlugStruct *p, PlugPropertyCallback callback, void *user)
{
    PcxCodec *c = self(p);
    if (!callback)
        return 0;
    // The callback gets the addresses of the codec's own fields, each 4 bytes long.
    callback(PROP_XRESOLUTION, 4, &c->dpiX, user);
    callback(PROP_YRESOLUTION, 4, &c->dpiY, user);
    return 1;
}

int32_t SetImageProperty(PlugStruct *p, int32_t id, const void *value, int32_t size)
{
    PcxCodec *c = self(p);
    if (!storeResolution(id, value, size, &c->dpiX, &c->dpiY))
        return 0;
    // Tells Close to write the resolution into the header again, since that may already have gone
    // out.
    c->dpiSet = true;
    return 1;
}

// ------------------------------------------------------------------ reading

int32_t ReadImageInfo(PlugStruct *p, ImageInfo *out)
{
    // Checks the header, works out the pixel layout and palette, and allocates the line buffer.
    // ReadFrameInfo and ReadRows refuse to work until that buffer exists. Nothing is copied to out
    // unless every step succeeds.
    PcxCodec *c = self(p);
    uint8_t h[kHeaderSize];
    if (!seekTo(c->stream, 0) || !readExact(c->stream, h, kHeaderSize))
        return 0;
    // The corners are inclusive, so 0 to 639 is 640 pixels. Both are unsigned 16-bit values
    // widened before the subtraction, so a right edge left of the left one gives zero or less and
    // is refused below.
    int32_t width = int32_t(le16(h + 8)) - int32_t(le16(h + 4)) + 1;
    int32_t height = int32_t(le16(h + 10)) - int32_t(le16(h + 6)) + 1;
    if (width <= 0 || height <= 0)
        return 0;
    c->bitsPerPlane = h[3];
    c->planes = h[65];
    c->bytesPerLine = le16(h + 66);
    c->totalBits = c->bitsPerPlane * c->planes;
    // Only the layouts that the line conversion knows; anything else would
    // be turned into pixels by guesswork.
    // Besides the classic layouts, writers still make 4- and 8-colour files
    // of two or three one-bit planes and CGA's packed 2-bit pixels.
    bool known = (c->bitsPerPlane == 1 && c->planes >= 1 && c->planes <= 4) ||
                 ((c->bitsPerPlane == 2 || c->bitsPerPlane == 4) && c->planes == 1) ||
                 (c->bitsPerPlane == 8 && (c->planes == 1 || c->planes == 3));
    // A line must hold the picture's width: a smaller bytes-per-line would
    // make the conversion read past the line.
    if (!known || int64_t(c->bytesPerLine) * 8 < int64_t(width) * c->bitsPerPlane)
        return 0;
    c->lineSize = c->bytesPerLine * c->planes;

    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.width = width;
    info.height = height;
    // ReadRows unpacks anything below 8 bits to one byte per pixel, so callers see 8 or 24 bits
    // here, whatever the file holds.
    info.bits = std::max(c->totalBits, 8);
    c->dpiX = le16(h + 12);
    c->dpiY = le16(h + 14);
    if (c->totalBits <= 8) {
        info.colourType = PLUG_COLOUR_GREY;
        int32_t entries = 1 << c->totalBits;
        uint16_t paletteInfo = le16(h + 68);
        // A palette is taken from the file only if the header does not declare grey (2 or more in
        // this field) and the version is not 3, which means no palette. Otherwise 8-bit pictures
        // stay plain grey and smaller ones get a grey ramp.
        if (paletteInfo < 2 && h[1] != 3) {
            info.hasPalette = 1;
            info.paletteCount = entries;
            info.colourType = PLUG_COLOUR_INDEXED;
            if (c->totalBits == 8) {
                uint8_t map[768];
                // The 256-colour palette is the last 768 bytes of the file. Its start must not
                // fall inside the header, so a file too short for both is refused.
                if (c->stream->seek(c->stream, -768, 2) < kHeaderSize || !readExact(c->stream, map, 768))
                    return 0;
                for (int k = 0; k < 256; ++k) {
                    // The file stores red, green, blue; the record keeps the reverse order.
                    info.palette[k][0] = map[k * 3 + 2];
                    info.palette[k][1] = map[k * 3 + 1];
                    info.palette[k][2] = map[k * 3];
                }
            } else if (c->totalBits == 1) {
                // Entry 0 is already black from the memset, so bit 0 is black and bit 1 white,
                // whatever the header's palette holds.
                std::memset(info.palette[1], 255, 3);
            } else {
                // All 16 header entries are copied even when paletteCount is only 4 or 8.
                for (int k = 0; k < 16; ++k) {
                    info.palette[k][0] = h[16 + k * 3 + 2];
                    info.palette[k][1] = h[16 + k * 3 + 1];
                    info.palette[k][2] = h[16 + k * 3];
                }
            }
        } else if (c->totalBits < 8) {
            // The rows deliver bare indices, not grey levels, so a ramp is needed to spread them
            // over 0 to 255. With 2 bits the step is 64 and the entries are 0, 64, 128 and 255;
            // the last is forced to full white.
            info.hasPalette = 1;
            info.paletteCount = entries;
            for (int k = 0; k < entries; ++k) {
                uint8_t v = k == entries - 1 ? 255 : uint8_t(k * (256 / entries));
                info.palette[k][0] = info.palette[k][1] = info.palette[k][2] = v;
            }
        }
    } else {
        info.colourType = PLUG_COLOUR_INTERLEAVED;
    }
    if (!seekTo(c->stream, kHeaderSize))
        return 0;
    // A repeated call may find another line size, so the old buffer is replaced rather than
    // reused.
    PlugHeapFree(c->line);
    c->line = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(c->lineSize) + 32));
    if (!c->line)
        return 0;
    PlugCopyRecord(out, &info, sizeof info);
    return 1;
}

int32_t ReadFrameInfo(PlugStruct *p, FrameInfo *out)
{
    // Besides describing the frame, this rewinds the decoder: the stream returns to the first
    // coded byte, and buffered input, a pending run and the row count are dropped. It has to come
    // before ReadRows, and a second call starts again at the top row.
    PcxCodec *c = self(p);
    if (!c->line)
        return 0;
    FrameInfo frame;
    initFrame(&frame);
    frame.hasPalette = c->info.hasPalette;
    frame.paletteCount = c->info.paletteCount;
    std::memcpy(frame.palette, c->info.palette, sizeof frame.palette);
    frame.right = c->info.width;
    frame.bottom = c->info.height;
    frame.bytesPerRow = std::max(c->lineSize, c->info.width * c->info.bits / 8);
    frame.rowOrder = 1;
    c->inputFill = c->inputPos = 0;
    c->inputEnded = false;
    c->pendingCount = 0;
    c->rowsRead = 0;
    if (!c->input)
        c->input = static_cast<uint8_t *>(PlugHeapAlloc(kInputSize));
    if (!c->input || !seekTo(c->stream, kHeaderSize))
        return 0;
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

bool nextByte(PcxCodec *c, uint8_t *b)
{
    // Refills the buffer once it is used up. A read that returns nothing or a negative value
    // counts as the end, and inputEnded then stops further reads until ReadFrameInfo clears it.
    if (c->inputPos == c->inputFill) {
        if (c->inputEnded)
            return false;
        c->inputFill = std::max(c->stream->read(c->stream, c->input, kInputSize), 0);
        c->inputPos = 0;
        if (c->inputFill == 0) {
            c->inputEnded = true;
            return false;
        }
    }
    *b = c->input[c->inputPos++];
    return true;
}

// One coded line into c->line.  A run longer than the rest of the line is
// cut there and carries on in the next line; a file that ends early leaves
// the rest of the line 0.  False when the line did not come whole.
bool decodeLine(PcxCodec *c)
{
    uint8_t *line = c->line;
    int32_t n = 0;
    // The rest of a run from the previous line comes first. A run of up to 63 bytes can fill
    // several short lines, so this may complete the line with no input read.
    while (n < c->lineSize && c->pendingCount > 0) {
        line[n++] = c->pendingValue;
        --c->pendingCount;
    }
    while (n < c->lineSize) {
        uint8_t b;
        if (!nextByte(c, &b))
            break;
        // Bytes below 0xC0 stand for themselves; from 0xC0 on, the low six bits are a count and
        // the next byte is the value to repeat.
        if (b < 0xC0) {
            line[n++] = b;
            continue;
        }
        int32_t count = b & 0x3F;
        uint8_t value;
        // A count whose value byte is missing is dropped, and the rest of the line becomes 0.
        if (!nextByte(c, &value))
            break;
        // With 2 bytes left in the line, a run of 5 writes 2 and leaves 3 pending. pendingCount
        // can only be above 0 when the line is full, so the loop ends and no pending run is
        // overwritten.
        int32_t take = std::min(count, c->lineSize - n);
        std::memset(line + n, value, size_t(take));
        n += take;
        c->pendingCount = count - take;
        c->pendingValue = value;
    }
    if (n < c->lineSize)
        std::memset(line + n, 0, size_t(c->lineSize - n));
    return n == c->lineSize;
}

int32_t ReadRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    // Decodes lines strictly in file order and unpacks each into planes[0]; there is no way to
    // skip rows. The row offset is computed in 64 bits, so that stride times row cannot overflow.
    PcxCodec *c = self(p);
    if (!c->line || !c->input || !planes || !planes[0] || count <= 0)
        return 0;
    const int32_t w = c->info.width;
    const int32_t bpl = c->bytesPerLine;
    for (int32_t r = 0; r < count; ++r) {
        uint8_t *out = planes[0] + int64_t(stride) * r;
        // A file whose data ends before its first row is whole holds no
        // picture: it is refused rather than delivered as a black one. Past
        // that, what is missing stays black.
        if (!decodeLine(c) && c->rowsRead == 0)
            return 0;
        ++c->rowsRead;
        const uint8_t *line = c->line;
        if (c->bitsPerPlane == 8 && c->planes == 3) {
            // The line holds all reds, then all greens, then all blues; the output is interleaved
            // with blue first.
            for (int32_t x = 0; x < w; ++x) {
                out[x * 3] = line[2 * bpl + x];
                out[x * 3 + 1] = line[bpl + x];
                out[x * 3 + 2] = line[x];
            }
        } else if (c->bitsPerPlane == 1) {
            // Plane k gives bit k of the index, most significant pixel first.
            for (int32_t x = 0; x < w; ++x) {
                // For x = 10 this is byte 1, shift 5. If planes 0 to 3 hold 1, 0, 1, 0 there, the
                // index is 5.
                int shift = 7 - (x & 7);
                int32_t byte = x >> 3;
                uint8_t v = 0;
                for (int32_t k = 0; k < c->planes; ++k)
                    v |= uint8_t(((line[k * bpl + byte] >> shift) & 1) << k);
                out[x] = v;
            }
        } else if (c->bitsPerPlane == 2) {
            // Four pixels to a byte, leftmost in the top bits: 0x1B gives 0, 1, 2, 3.
            for (int32_t x = 0; x < w; ++x)
                out[x] = (line[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        } else if (c->bitsPerPlane == 4) {
            // The left pixel of each pair is in the high half: 0xA3 gives 10, then 3.
            for (int32_t x = 0; x < w; ++x)
                out[x] = (x & 1) ? (line[x >> 1] & 0x0F) : (line[x >> 1] >> 4);
        } else {
            // Copies only the picture's width, so padding at the end of the line is left out.
            std::memcpy(out, line, size_t(w));
        }
    }
    return count;
}

// ------------------------------------------------------------------ writing

int32_t BeginWrite(PlugStruct *p, const WriteImageInfo *in, RowRequest *request)
{
    // Chooses the file layout, writes the header straight away, allocates the line and coding
    // buffers, and tells the caller how wide its rows should be. WriteRows depends on the layout
    // and buffers set here.
    PcxCodec *c = self(p);
    if (!in || in->size < int32_t(offsetof(WriteImageInfo, planeCount)) || in->width <= 0 ||
        in->height <= 0 || in->width > 65535 || in->height > 65535)
        return 0;
    const int32_t w = in->width;
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.width = w;
    info.height = in->height;
    info.colourType = in->colourType;
    info.bits = in->bits;
    info.hasPalette = in->hasPalette;
    info.paletteCount = std::clamp(in->paletteCount, 0, 256);
    std::memcpy(info.palette, in->palette, sizeof info.palette);

    uint8_t h[kHeaderSize] = {};
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    // The header holds the last column and row, not the size; the limits checked above keep both
    // within 16 bits.
    put16(h + 8, uint32_t(w - 1));
    put16(h + 10, uint32_t(in->height - 1));
    put16(h + 12, uint32_t(c->dpiX));
    put16(h + 14, uint32_t(c->dpiY));
    put16(h + 70, 600);
    put16(h + 72, 800);
    // True colour is tested first; after that the palette size decides. 2 entries give 1 bit, 16
    // give 4 bits and any other count, such as 4, gives 8 bits.
    if (in->bits == 24) {
        c->totalBits = 24;
        h[3] = 8;
        c->planes = 3;
        // Lines are padded to an even number of bytes: a width of 5 gives 6.
        c->bytesPerLine = (w + 1) & ~1;
        put16(h + 68, 0);
    } else if (info.paletteCount == 2) {
        c->totalBits = 1;
        h[3] = 1;
        c->planes = 1;
        // Whole bytes rounded up to an even count: a width of 16 gives 2 and 17 gives 4.
        c->bytesPerLine = ((w + 15) / 8) & ~1;
        put16(h + 68, 1);
        // The black-and-white reading of a 1-bit file puts black at 0: a
        // palette with the darker colour second is written inverted.
        if (info.palette[1][0] < info.palette[0][0]) {
            // With white as entry 0 and black as entry 1, the header lists black first, and a
            // pixel of index 1 is written as bit 0.
            c->inverted = true;
            const uint8_t *order[2] = {info.palette[1], info.palette[0]};
            for (int k = 0; k < 2; ++k) {
                h[16 + k * 3] = order[k][2];
                h[16 + k * 3 + 1] = order[k][1];
                h[16 + k * 3 + 2] = order[k][0];
            }
        }
    } else if (info.paletteCount == 16) {
        c->totalBits = 4;
        h[3] = 4;
        c->planes = 1;
        // Two pixels to a byte, then rounded up to even: a width of 5 needs 3 bytes and gets 4.
        c->bytesPerLine = (((w + 1) / 2) + 1) & ~1;
        put16(h + 68, 1);
        for (int k = 0; k < 16; ++k) {
            h[16 + k * 3] = info.palette[k][2];
            h[16 + k * 3 + 1] = info.palette[k][1];
            h[16 + k * 3 + 2] = info.palette[k][0];
        }
    } else {
        c->totalBits = 8;
        h[3] = 8;
        c->planes = 1;
        c->bytesPerLine = (w + 1) & ~1;
        // 2 marks a grey picture, which ReadImageInfo then reports without a palette.
        put16(h + 68, info.hasPalette ? 1 : 2);
    }
    h[65] = uint8_t(c->planes);
    put16(h + 66, uint32_t(c->bytesPerLine));
    c->lineSize = c->bytesPerLine * c->planes;
    c->headerPos = tell(c->stream);
    writeAll(c->stream, h, kHeaderSize);
    c->line = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(c->lineSize) + 32));
    // Coding can at worst double a line, when each byte is 0xC0 or above and differs from its
    // neighbours.
    c->coded = static_cast<uint8_t *>(PlugHeapAlloc(size_t(c->lineSize) * 2 + 8));
    if (!c->line || !c->coded)
        return 0;
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->requestFieldA = request->requestFieldB = request->requestFieldC = 0;
        request->requestFieldD = request->requestFieldE = 1;
        // Input rows of 24-bit pictures are wider than one plane's line.
        request->rowBytes = std::max(c->lineSize, w * std::max(in->bits, 8) / 8);
        request->rowOrder = 1;
    }
    return 1;
}

// Byte-run coding of one plane (n bytes) into out; returns the coded length.
int32_t encodePlane(const uint8_t *in, int32_t n, uint8_t *out)
{
    // Takes the longest run at each position, up to the 63 that six bits can count. 100 equal
    // bytes become 0xFF and the value (63 times), then 0xE5 and the value (37 times).
    int32_t o = 0;
    for (int32_t i = 0; i < n;) {
        uint8_t v = in[i];
        int32_t run = 1;
        while (i + run < n && in[i + run] == v && run < 63)
            ++run;
        if (run > 1) {
            out[o++] = uint8_t(0xC0 + run);
            out[o++] = v;
        } else if (v < 0xC0) {
            out[o++] = v;
        } else {
            // A single byte of 0xC0 or above would be read as a count, so it goes out as a run of
            // one.
            out[o++] = 0xC1;
            out[o++] = v;
        }
        i += run;
    }
    return o;
}

int32_t WriteRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    PcxCodec *c = self(p);
    if (!c->line || !c->coded || !planes || !planes[0] || count <= 0)
        return 0;
    const int32_t w = c->info.width;
    const int32_t bpl = c->bytesPerLine;
    for (int32_t r = 0; r < count; ++r) {
        const uint8_t *in = planes[0] + int64_t(stride) * r;
        uint8_t *line = c->line;
        // The 1- and 4-bit branches only OR bits in, and padding bytes are never set, so leftovers
        // of the previous row would otherwise show up in this one.
        std::memset(line, 0, size_t(c->lineSize));
        if (c->totalBits == 24) {
            for (int32_t x = 0; x < w; ++x) {
                // Splits blue-first pixels into a red, a green and a blue plane, the reverse of
                // what ReadRows does.
                line[x] = in[x * 3 + 2];
                line[bpl + x] = in[x * 3 + 1];
                line[2 * bpl + x] = in[x * 3];
            }
        } else if (c->totalBits == 4) {
            for (int32_t x = 0; x < w; ++x)
                line[x >> 1] |= uint8_t((in[x] & 0x0F) << ((x & 1) ? 0 : 4));
        } else if (c->totalBits == 1) {
            for (int32_t x = 0; x < w; ++x) {
                // Only the lowest bit of the index counts; an inverted palette flips it to match
                // the swapped header entries.
                int bit = (in[x] & 1) ^ (c->inverted ? 1 : 0);
                line[x >> 3] |= uint8_t(bit << (7 - (x & 7)));
            }
        } else {
            std::memcpy(line, in, size_t(w));
        }
        int32_t n = 0;
        // Each plane is coded on its own, so no run crosses from one plane into the next.
        for (int32_t plane = 0; plane < c->planes; ++plane)
            n += encodePlane(line + plane * bpl, bpl, c->coded + n);
        writeAll(c->stream, c->coded, n);
    }
    return count;
}

void Close(PlugStruct *p)
{
    PcxCodec *c = self(p);
    // The line buffer exists in a writing codec only once BeginWrite has got as far as allocating
    // it, so a codec closed before that adds nothing to the stream.
    if (c->forWrite && c->line) {
        if (c->totalBits == 8) {
            uint8_t map[769];
            // This marker byte precedes the 768 palette bytes, which have to be the last thing in
            // the file. Entries beyond the given palette become a grey ramp.
            map[0] = 0x0C;
            for (int k = 0; k < 256; ++k) {
                bool have = c->info.hasPalette && k < c->info.paletteCount;
                map[1 + k * 3] = have ? c->info.palette[k][2] : uint8_t(k);
                map[2 + k * 3] = have ? c->info.palette[k][1] : uint8_t(k);
                map[3 + k * 3] = have ? c->info.palette[k][0] : uint8_t(k);
            }
            writeAll(c->stream, map, sizeof map);
        }
        // A resolution set after the header went out is patched in, so that
        // it is not lost.
        if (c->dpiSet && c->headerPos >= 0) {
            int64_t end = tell(c->stream);
            uint8_t dpi[4];
            put16(dpi, uint32_t(c->dpiX));
            put16(dpi + 2, uint32_t(c->dpiY));
            // The two resolution values sit 12 bytes into the header. Afterwards the stream goes
            // back to its end, so that the caller finds it behind the whole picture.
            if (seekTo(c->stream, c->headerPos + 12)) {
                writeAll(c->stream, dpi, 4);
                seekTo(c->stream, end);
            }
        }
    }
    PlugHeapFree(c->line);
    PlugHeapFree(c->input);
    PlugHeapFree(c->coded);
    // Comes last, since the buffers are reached through c; the caller's table pointer is part of
    // the codec and must not be used afterwards.
    deleteCodec(c);
}

} // namespace

int32_t pcxGetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

PlugStruct *pcxGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (!stream || (formatId != 0 && formatId != PLUG_FORMAT_PCX))
        return nullptr;
    // Reading needs a full header that starts with the PCX mark; the layout is not judged until
    // ReadImageInfo. For writing, the stream is left untouched here.
    if (!forWrite) {
        uint8_t h[kHeaderSize];
        if (!seekTo(stream, 0) || !readExact(stream, h, kHeaderSize) || h[0] != 0x0A)
            return nullptr;
    }
    PcxCodec *c = newCodec<PcxCodec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    c->forWrite = forWrite ? 1 : 0;
    c->headerPos = -1;
    PlugStruct &t = c->table;
    t.ReadImageInfo = ReadImageInfo;
    t.EnumImageProperties = EnumImageProperties;
    t.ReadFrameInfo = ReadFrameInfo;
    t.BeginReadFrame = fixedAnswer<1>;
    t.ReadRows = ReadRows;
    t.BeginWrite = BeginWrite;
    t.SetFrameInfo = fixedAnswer<1>;
    t.SetImageProperty = SetImageProperty;
    t.SetFrameProperty = fixedAnswer<1>;
    t.WriteImageHeader = fixedAnswer<1>;
    t.WriteRows = WriteRows;
    t.Close = Close;
    t.GetLastError = fixedAnswer<PLUG_ERR_FAILED>;
    t.GetWriteFormats = GetWriteFormats;
    // The caller gets only the table inside the codec and gives the whole codec back through
    // Close.
    return &c->table;
}

} // namespace kel
