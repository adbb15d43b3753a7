// GIF codec of kelPacket (format 4): reads the first image of a GIF87a or
// GIF89a file and writes a single-image GIF89a file.  Pixels cross the
// interface as one 8-bit plane of palette indices.
#include "kelpacket.h"
#include "plugcommon.h"

#include <algorithm>

namespace kel
{
namespace
{

const FormatRecord kRecord = {PLUG_FORMAT_GIF, 1, 1, 1, 1, 0, 1, 1, u"Gif(*.GIF)", u"*.GIF"};
const PlugWriteFormat kWriteFormats[] = {{16, 8}, {8, 8}};

constexpr int kMaxCode = 4095;
// Both markers lie above the largest 12-bit code, 4095, so they can never be confused with a real
// code or pixel.
constexpr int kNoSuchCode = 4098;
constexpr int kFirstCode = 4097;
// Larger than the 4096 possible codes, so findSlot can count on a free slot. The probing in
// findSlot is built around this size.
constexpr int kHashSize = 5003;

// The four interlace passes: first row and step.
constexpr int kPassStart[4] = {0, 4, 2, 1};
// In a picture 10 rows high the passes take rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
// and 9.
constexpr int kPassStep[4] = {8, 8, 4, 2};

struct GifDecoder {
    int32_t screenWidth, screenHeight, colourRes, background, sortFlag;
    int32_t globalBits; // 0: no global map
    uint8_t globalMap[256][4];
    int32_t left, top, width, height, interlaced;
    int32_t localBits;
    uint8_t localMap[256][4];
    // Pixels of the image not yet claimed by decodeLine, which takes off a whole row before
    // decoding it.
    int64_t pixelsLeft;
    // maxCode1 is one past the largest code of the current width here, for example 8 at 3 bits,
    // while the encoder's field of the same name holds the largest code itself, 7.
    int32_t codeSize, clearCode, endCode, runningCode, runningBits, maxCode1, lastCode;
    uint32_t shiftDWord;
    int32_t shiftState;
    // Pixels of a decoded string wait on the stack in reverse order. What does not fit in one row
    // stays there for the next call of decodeLine.
    int32_t stackPtr;
    // Each table entry is the string of another code, prefix, plus one more pixel, suffix. A
    // prefix of kNoSuchCode marks an entry that has not been defined yet.
    uint16_t prefix[kMaxCode + 1];
    uint8_t suffix[kMaxCode + 1];
    uint8_t stack[kMaxCode + 8];
    int32_t blockCount, blockIndex;
    uint8_t block[256];
};

// Maps the pair of a string's code and its next pixel to the code of the longer string. Zero can
// mean empty because the first code ever stored is clearCode + 2, at least 6.
struct HashSlot {
    uint16_t code; // 0: empty
    uint16_t prefix;
    uint8_t suffix;
};

struct GifEncoder {
    int32_t width, height, mapBits, codeBits;
    int64_t pixelsLeft;
    // current is the code of the string matched so far and not yet output. It carries over from
    // row to row, and finishWriting sends the last one.
    int32_t clearCode, endCode, runningCode, runningBits, maxCode1, current;
    uint32_t shiftDWord;
    int32_t shiftState;
    uint8_t block[256]; // count byte and up to 255 data bytes
    HashSlot hash[kHashSize];
};

// One record serves reading and writing. The table must stay first, because self() casts the
// host's table pointer to the codec.
struct GifCodec {
    PlugStruct table;
    PlugStream *stream;
    int32_t forWrite;
    ImageInfo info;
    FrameInfo frame;
    GifDecoder *decoder;
    GifEncoder *encoder;
    // Holds the whole picture in top-down order for interlaced files. When reading, ReadFrameInfo
    // fills it and ReadRows copies from it; when writing, WriteRows fills it and finishWriting
    // compresses it.
    uint8_t *interlaceBuffer;
    int32_t rowsPassed;
    int32_t interlace;
    int32_t background;
    int32_t error;
    bool frameRead;
    bool headerWritten;
    // Once set it stays set: WriteRows refuses further rows, and finishWriting adds no end code or
    // trailer.
    bool writeFailed;
};

GifCodec *self(PlugStruct *p)
{
    return reinterpret_cast<GifCodec *>(p);
}

// Palette routine: a map of 2^bits entries (bits 1 to 8), copied from a
// given map when there is one.
bool readColourMap(PlugStream *s, int32_t bits, uint8_t (*map)[4])
{
    int32_t entries = 1 << bits;
    uint8_t rgb[256 * 3];
    if (!readExact(s, rgb, entries * 3))
        return false;
    // Entries past the file's map, and the fourth byte of each entry, stay zero. Callers copy the
    // full 256 entries whatever the map size is.
    std::memset(map, 0, 256 * 4);
    for (int32_t k = 0; k < entries; ++k) {
        // The file stores red, green, blue; the interface takes blue first. WriteImageHeader makes
        // the same swap in the other direction.
        map[k][0] = rgb[k * 3 + 2];
        map[k][1] = rgb[k * 3 + 1];
        map[k][2] = rgb[k * 3];
    }
    return true;
}

// ------------------------------------------------------------------ decoder

bool decoderOpen(GifDecoder *d, PlugStream *s)
{
    uint8_t head[13];
    // Only the three letters are compared, so the version that follows them is not checked.
    if (!readExact(s, head, 13) || std::memcmp(head, "GIF", 3) != 0)
        return false;
    d->screenWidth = le16(head + 6);
    d->screenHeight = le16(head + 8);
    // A flag byte of 0xF7, for example, gives a global map of 8 bits, that is 256 entries, with
    // colourRes 8 and sortFlag 0.
    uint8_t flags = head[10];
    d->colourRes = ((flags >> 4) & 7) + 1;
    d->sortFlag = (flags >> 3) & 1;
    d->background = head[11];
    d->globalBits = (flags & 0x80) ? (flags & 7) + 1 : 0;
    return !d->globalBits || readColourMap(s, d->globalBits, d->globalMap);
}

// Sub-block input.  An empty count is taken as 254 and a block holds what
// really came, so a file cut inside its image still gives what it holds.
bool nextByte(GifDecoder *d, PlugStream *s, uint8_t *out)
{
    if (d->blockIndex >= d->blockCount) {
        uint8_t count;
        if (!readExact(s, &count, 1))
            return false;
        int32_t want = count ? count : 254;
        int32_t got = s->read(s, d->block, want);
        if (got <= 0)
            return false;
        // The read may bring fewer bytes than asked for. Counting only those keeps bytes of an
        // earlier block from being handed out again.
        d->blockCount = got;
        d->blockIndex = 0;
    }
    *out = d->block[d->blockIndex++];
    return true;
}

// Run at the start and at every clear code. With codeSize 2 the clear code is 4 and the end code
// 5, so runningCode starts at 6 and codes are 3 bits wide. Without a lastCode, the first code
// after a reset defines no table entry.
void resetTables(GifDecoder *d)
{
    d->runningCode = d->endCode + 1;
    d->runningBits = d->codeSize + 1;
    d->maxCode1 = 1 << d->runningBits;
    d->lastCode = kNoSuchCode;
    for (int i = 0; i <= kMaxCode; ++i)
        d->prefix[i] = kNoSuchCode;
}

bool decoderSetup(GifDecoder *d, PlugStream *s)
{
    uint8_t b;
    // A start size of 11 already gives codes of 12 bits, the widest the tables can hold.
    if (!readExact(s, &b, 1) || b < 1 || b > 11)
        return false;
    d->codeSize = b;
    d->clearCode = 1 << b;
    d->endCode = d->clearCode + 1;
    d->shiftDWord = 0;
    d->shiftState = 0;
    d->stackPtr = 0;
    d->blockCount = d->blockIndex = 0;
    d->pixelsLeft = int64_t(d->width) * d->height;
    resetTables(d);
    return true;
}

bool readCode(GifDecoder *d, PlugStream *s, int32_t *code)
{
    // Codes are packed from the low bit upwards. At most 11 bits are left when another byte is
    // added, so 32 bits are ample.
    while (d->shiftState < d->runningBits) {
        uint8_t b;
        if (!nextByte(d, s, &b))
            return false;
        d->shiftDWord |= uint32_t(b) << d->shiftState;
        d->shiftState += 8;
    }
    *code = int32_t(d->shiftDWord & ((1u << d->runningBits) - 1));
    d->shiftDWord >>= d->runningBits;
    d->shiftState -= d->runningBits;
    // runningCode counts codes read, and decodeLine fills entry runningCode - 2. With codeSize 2
    // the third code after a clear takes it from 8 to 9, past maxCode1, so the next code is read
    // with 4 bits. It stops at 4097, which keeps the entry index at 4095 once the table is full.
    if (d->runningCode < kMaxCode + 2 && ++d->runningCode > d->maxCode1 && d->runningBits < 12) {
        d->maxCode1 <<= 1;
        ++d->runningBits;
    }
    return true;
}

// The first pixel of the string that code stands for.
int32_t prefixChar(const GifDecoder *d, int32_t code)
{
    // Follows the prefix links down to a plain pixel. The counter ends the walk even if damaged
    // data made the links run in a circle.
    for (int i = 0; code > d->clearCode && i <= kMaxCode; ++i) {
        if (code > kMaxCode)
            return kNoSuchCode;
        code = d->prefix[code];
    }
    return code;
}

void skipRest(GifDecoder *d, PlugStream *s)
{
    // Drops what is left of the loaded block, then steps over the remaining sub-blocks up to the
    // one with count 0, which ends the image data.
    d->blockIndex = d->blockCount;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        uint8_t count;
        if (!readExact(s, &count, 1) || count == 0 || s->seek(s, count, 1) < 0)
            return;
    }
}

bool decodeLine(GifDecoder *d, PlugStream *s, uint8_t *line, int32_t len)
{
    // Taken off before decoding, so a value of 0 below means that this is the last row. Rows asked
    // for beyond the image are refused here.
    d->pixelsLeft -= len;
    if (d->pixelsLeft < 0)
        return false;
    // Pixels left over from a string that crossed the row's end come first.
    int32_t i = 0;
    while (d->stackPtr > 0 && i < len)
        line[i++] = d->stack[--d->stackPtr];
    while (i < len) {
        int32_t code;
        if (!readCode(d, s, &code))
            return false;
        if (code == d->endCode) {
            // Only as the image's very last pixel.
            if (i != len - 1 || d->pixelsLeft != 0)
                return false;
            line[i++] = 0;
            continue;
        }
        if (code == d->clearCode) {
            resetTables(d);
            continue;
        }
        if (code < d->clearCode) {
            line[i++] = uint8_t(code);
        } else {
            int32_t current;
            if (d->prefix[code] == kNoSuchCode) {
                // The one code not yet in the table: the previous string
                // followed by its own first pixel.
                if (code != d->runningCode - 2 || d->lastCode == kNoSuchCode)
                    return false;
                // Pixels 1, 1, 1 at codeSize 2 arrive as codes 4, 1, 6. When 6 is read,
                // runningCode is 8 and entry 6 is still empty, so the string is that of lastCode,
                // 1, plus its first pixel, again 1. That extra pixel is last in the string and
                // therefore goes on the stack first.
                current = d->lastCode;
                int32_t first = prefixChar(d, d->lastCode);
                d->suffix[d->runningCode - 2] = uint8_t(first);
                d->stack[d->stackPtr++] = uint8_t(first);
            } else {
                current = code;
            }
            int32_t j = 0;
            // Walks from the string's last pixel to its first, pushing suffixes; popping them then
            // gives reading order. The limits on j and stackPtr stop damaged links from looping or
            // overrunning the stack.
            while (j++ <= kMaxCode && current > d->clearCode && current <= kMaxCode) {
                if (d->stackPtr >= kMaxCode)
                    return false;
                d->stack[d->stackPtr++] = d->suffix[current];
                current = d->prefix[current];
            }
            if (j >= kMaxCode || current > kMaxCode)
                return false;
            d->stack[d->stackPtr++] = uint8_t(current);
            while (d->stackPtr > 0 && i < len)
                line[i++] = d->stack[--d->stackPtr];
        }
        // Each code after the first also defines an entry: the previous string plus the first
        // pixel of the present one. The empty check keeps entry 4095 from being overwritten when
        // the table is full and no clear code has come.
        if (d->lastCode != kNoSuchCode && d->runningCode - 2 <= kMaxCode &&
            d->prefix[d->runningCode - 2] == kNoSuchCode) {
            d->prefix[d->runningCode - 2] = uint16_t(d->lastCode);
            int32_t first = code == d->runningCode - 2 ? prefixChar(d, d->lastCode) : prefixChar(d, code);
            d->suffix[d->runningCode - 2] = uint8_t(first);
        }
        d->lastCode = code;
    }
    // Moves the stream past the image data as soon as the last row is complete.
    if (d->pixelsLeft == 0)
        skipRest(d, s);
    return true;
}

// ------------------------------------------------------------------ encoder

bool flushBlock(GifEncoder *e, PlugStream *s)
{
    if (e->block[0] == 0)
        return true;
    // block[0] is the sub-block's count byte, so count and data go out in one write. An empty
    // block is never written from here, because a count of 0 would end the image data.
    bool ok = writeAll(s, e->block, e->block[0] + 1);
    e->block[0] = 0;
    return ok;
}

bool putByte(GifEncoder *e, PlugStream *s, uint8_t b)
{
    e->block[++e->block[0]] = b;
    // Flushing at 255 keeps the count from wrapping, since it is itself a single byte.
    return e->block[0] < 255 || flushBlock(e, s);
}

bool outputCode(GifEncoder *e, PlugStream *s, int32_t code)
{
    // The new code goes above the bits still waiting, lowest bit first. Codes 4, 1 and 6 at 3 bits
    // give 4 + 8 + 384 = 396, so byte 0x8C leaves and one bit, 1, remains.
    e->shiftDWord |= uint32_t(code) << e->shiftState;
    e->shiftState += e->runningBits;
    while (e->shiftState >= 8) {
        if (!putByte(e, s, uint8_t(e->shiftDWord)))
            return false;
        e->shiftDWord >>= 8;
        e->shiftState -= 8;
    }
    // The width changes after the code is out, in step with readCode. At codeBits 2, runningCode
    // is 8 when the third code after the clear is written; that one still has 3 bits and the next
    // has 4. At 12 bits the limit becomes 4096, which runningCode never passes, so 13 bits cannot
    // occur.
    if (e->maxCode1 < e->runningCode) {
        ++e->runningBits;
        e->maxCode1 = e->runningBits >= 12 ? 4096 : (1 << e->runningBits) - 1;
    }
    return true;
}

bool flushCodes(GifEncoder *e, PlugStream *s)
{
    // Sends the remaining bits, with zeros filling up the last byte. The clamp to 0 ends the loop
    // when fewer than 8 bits were left.
    while (e->shiftState > 0) {
        if (!putByte(e, s, uint8_t(e->shiftDWord)))
            return false;
        e->shiftDWord >>= 8;
        e->shiftState = std::max(e->shiftState - 8, 0);
    }
    return flushBlock(e, s);
}

void clearHash(GifEncoder *e)
{
    std::memset(e->hash, 0, sizeof e->hash);
}

bool encoderSetup(GifEncoder *e, PlugStream *s)
{
    // GIF allows no start size below 2, so a two-colour picture has a map of 1 bit but is coded
    // with 2.
    e->codeBits = std::max(e->mapBits, 2);
    uint8_t b = uint8_t(e->codeBits);
    if (!writeAll(s, &b, 1))
        return false;
    e->clearCode = 1 << e->codeBits;
    e->endCode = e->clearCode + 1;
    e->runningCode = e->clearCode + 2;
    e->runningBits = e->codeBits + 1;
    e->maxCode1 = (1 << e->runningBits) - 1;
    e->current = kFirstCode;
    e->shiftDWord = 0;
    e->shiftState = 0;
    e->block[0] = 0;
    e->pixelsLeft = int64_t(e->width) * e->height;
    clearHash(e);
    // The data begins with a clear code, at the initial width set above. The state has to be
    // complete before this call, because outputCode uses it.
    return outputCode(e, s, e->clearCode);
}

// Finds (prefix, c) or the empty slot where it goes.
int32_t findSlot(const GifEncoder *e, int32_t prefix, uint8_t c)
{
    // The largest start value is 4095 + 16 * 255 = 8175, so subtracting the table size once is
    // enough to bring it into range.
    int32_t i = prefix + 16 * c;
    if (i > kHashSize - 1)
        i -= kHashSize;
    for (int guard = 0; guard <= kHashSize; ++guard) {
        const HashSlot &slot = e->hash[i];
        if (slot.code == 0 || (slot.prefix == prefix && slot.suffix == c))
            return i;
        // The effect is to double i modulo 5003: slot 3000 leads to 997 and slot 1000 to 2000.
        // Slot 0 would stay where it is when doubled, so it moves on to 5002.
        i -= i == 0 ? 1 : kHashSize - i;
        if (i < 0)
            i += kHashSize;
    }
    // Unreachable while the table holds fewer codes than slots (the steps
    // above visit every slot); kept so a fault cannot loop forever.
    for (i = 0; i < kHashSize; ++i)
        if (e->hash[i].code == 0)
            return i;
    return 0;
}

bool compressLine(GifEncoder *e, PlugStream *s, uint8_t *line, int32_t len)
{
    // Pixels are cut to codeBits, since a larger value would be taken for a clear, end or string
    // code. With 4 bits, 0x13 becomes 3. The cut value is written back into the row passed in.
    const uint8_t mask = uint8_t((1 << e->codeBits) - 1);
    int32_t i = 0;
    // The very first pixel of the image only starts a string. Later rows go on with the string
    // left open by the row before.
    if (e->current == kFirstCode && len > 0) {
        line[0] &= mask;
        e->current = line[i++];
    }
    while (i < len) {
        uint8_t c = line[i++] &= mask;
        int32_t slot = findSlot(e, e->current, c);
        // The longer string is already known, so nothing is output and matching continues from its
        // code.
        if (e->hash[slot].code != 0) {
            e->current = e->hash[slot].code;
            continue;
        }
        if (!outputCode(e, s, e->current))
            return false;
        // All codes up to 4095 are in use, so the table starts again. The clear code must go out
        // before runningBits is reset, because the decoder still reads it at the old width. The
        // pair at hand is not stored, as the decoder defines no entry for the first code after a
        // clear either.
        if (e->runningCode > kMaxCode) {
            clearHash(e);
            e->runningCode = e->clearCode + 2;
            if (!outputCode(e, s, e->clearCode))
                return false;
            e->runningBits = e->codeBits + 1;
            e->maxCode1 = (1 << e->runningBits) - 1;
        } else {
            e->hash[slot] = {uint16_t(e->runningCode), uint16_t(e->current), c};
            ++e->runningCode;
        }
        // The pixel that broke the match was not part of the code sent, so it starts the next
        // string.
        e->current = c;
    }
    return true;
}

bool compressRows(GifCodec *c, int32_t count, uint8_t *const *rows)
{
    GifEncoder *e = c->encoder;
    for (int32_t r = 0; r < count; ++r) {
        e->pixelsLeft -= e->width;
        // Refuses rows beyond the size announced to encoderSetup.
        if (e->pixelsLeft < 0 || !compressLine(e, c->stream, rows[r], e->width))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------- codec

int32_t ReadImageInfo(PlugStruct *p, ImageInfo *out)
{
    GifCodec *c = self(p);
    // The decoder is kept between calls, so asking again parses the header anew without a second
    // allocation.
    if (!c->decoder)
        c->decoder = static_cast<GifDecoder *>(PlugHeapAllocZero(sizeof(GifDecoder)));
    if (!c->decoder)
        return fail(c, PLUG_ERR_NOMEM);
    GifDecoder *d = c->decoder;
    if (!seekTo(c->stream, 0) || !decoderOpen(d, c->stream))
        return fail(c, PLUG_ERR_FAILED);
    // Steps over extension blocks until the comma that opens an image descriptor. The stream is
    // left right behind the comma, where ReadFrameInfo goes on, so nothing may move it in between.
    // A file that ends before any image fails here.
    for (;;) {
        uint8_t type;
        if (!readExact(c->stream, &type, 1))
            return fail(c, PLUG_ERR_FAILED);
        if (type == ',')
            break;
        if (type != '!')
            return fail(c, PLUG_ERR_FAILED);
        uint8_t code;
        if (!readExact(c->stream, &code, 1))
            return fail(c, PLUG_ERR_FAILED);
        // An extension's data is a chain of counted sub-blocks, closed by a count of 0.
        for (;;) {
            uint8_t len;
            if (!readExact(c->stream, &len, 1))
                return fail(c, PLUG_ERR_FAILED);
            if (len == 0)
                break;
            if (c->stream->seek(c->stream, len, 1) < 0)
                return fail(c, PLUG_ERR_FAILED);
        }
    }
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.formatId = PLUG_FORMAT_GIF;
    info.rowOrder = 1;
    info.formatFlag = 1;
    info.colourType = PLUG_COLOUR_INDEXED;
    info.bits = 8;
    info.planeCount = 1;
    // This is the size of the logical screen; the image's own size is known only after
    // ReadFrameInfo.
    info.width = d->screenWidth;
    info.height = d->screenHeight;
    info.codingKind = 6;
    if (d->globalBits) {
        info.hasPalette = 1;
        info.paletteCount = 1 << d->globalBits;
        std::memcpy(info.palette, d->globalMap, sizeof info.palette);
    }
    PlugCopyRecord(out, &info, sizeof info);
    return 1;
}

int32_t ReadFrameInfo(PlugStruct *p, FrameInfo *out)
{
    GifCodec *c = self(p);
    GifDecoder *d = c->decoder;
    // Needs a successful ReadImageInfo first and works once, because only the first image is read.
    if (!d || c->frameRead)
        return fail(c, PLUG_ERR_READ);
    uint8_t desc[9];
    if (!readExact(c->stream, desc, 9))
        return fail(c, PLUG_ERR_READ);
    d->left = le16(desc);
    d->top = le16(desc + 2);
    // The image is limited to the screen size that ReadImageInfo reported, and decoding then works
    // with these limited values.
    d->width = std::min<int32_t>(le16(desc + 4), d->screenWidth);
    d->height = std::min<int32_t>(le16(desc + 6), d->screenHeight);
    if (d->left > d->width)
        d->left = 0;
    if (d->top > d->height)
        d->top = 0;
    uint8_t flags = desc[8];
    d->interlaced = (flags >> 6) & 1;
    d->localBits = (flags & 0x80) ? (flags & 7) + 1 : 0;
    // The order follows the file: descriptor, optional local map, then the code size byte that
    // decoderSetup reads, then the compressed data.
    if (d->localBits && !readColourMap(c->stream, d->localBits, d->localMap))
        return fail(c, PLUG_ERR_READ);
    if (!decoderSetup(d, c->stream))
        return fail(c, PLUG_ERR_READ);
    c->frameRead = true;

    FrameInfo &frame = c->frame;
    initFrame(&frame);
    // Without a local map the frame gets no palette of its own here, and the one from
    // ReadImageInfo is what describes the colours.
    if (d->localBits) {
        frame.hasPalette = 1;
        frame.paletteCount = 1 << d->localBits;
        std::memcpy(frame.palette, d->localMap, sizeof frame.palette);
    }
    frame.left = d->left;
    frame.top = d->top;
    frame.right = d->left + d->width;
    frame.bottom = d->top + d->height;
    frame.bytesPerRow = d->width + 32;
    frame.rowOrder = 1;

    // Interlaced rows arrive in pass order while ReadRows delivers them from the top, so the whole
    // picture is decoded now and each row is put at its final place.
    if (d->interlaced) {
        // The extra byte keeps the request above zero for an image without pixels.
        c->interlaceBuffer = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(d->width) * d->height + 1));
        if (!c->interlaceBuffer)
            return fail(c, PLUG_ERR_NOMEM);
        for (int pass = 0; pass < 4; ++pass) {
            bool ok = true;
            for (int32_t y = kPassStart[pass]; y < d->height && ok; y += kPassStep[pass])
                ok = decodeLine(d, c->stream, c->interlaceBuffer + size_t(y) * d->width, d->width);
            // A decoding error is not reported: the passes stop, and pixels that were not reached
            // keep index 0 from the zeroed buffer.
            if (!ok)
                break;
        }
    }
    c->rowsPassed = 0;
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

int32_t ReadRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    GifCodec *c = self(p);
    GifDecoder *d = c->decoder;
    if (!d || !c->frameRead || !planes || !planes[0] || count <= 0)
        return fail(c, PLUG_ERR_READ);
    // Here the rows are already decoded and only need copying. Without the buffer they are decoded
    // directly into the caller's memory, where decodeLine itself checks for rows past the end.
    if (c->interlaceBuffer) {
        if (c->rowsPassed + count > d->height)
            return fail(c, PLUG_ERR_READ);
        for (int32_t r = 0; r < count; ++r)
            std::memcpy(planes[0] + int64_t(stride) * r,
                        c->interlaceBuffer + size_t(c->rowsPassed + r) * d->width, size_t(d->width));
        c->rowsPassed += count;
        return count;
    }
    for (int32_t r = 0; r < count; ++r)
        if (!decodeLine(d, c->stream, planes[0] + int64_t(stride) * r, d->width))
            return fail(c, PLUG_ERR_READ);
    c->rowsPassed += count;
    return count;
}

int32_t BeginWrite(PlugStruct *p, const WriteImageInfo *in, RowRequest *request)
{
    GifCodec *c = self(p);
    // The file stores width and height in 16 bits each, hence the limit of 65535.
    if (!in || in->size < int32_t(offsetof(WriteImageInfo, planeCount)) || in->width <= 0 ||
        in->height <= 0 || in->width > 65535 || in->height > 65535)
        return fail(c, PLUG_ERR_FAILED);
    if (!seekTo(c->stream, 0))
        return fail(c, PLUG_ERR_WRITE);
    c->encoder = static_cast<GifEncoder *>(PlugHeapAllocZero(sizeof(GifEncoder)));
    if (!c->encoder)
        return fail(c, PLUG_ERR_NOMEM);
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.colourType = in->colourType;
    info.bits = in->bits;
    info.planeCount = in->planeCount;
    info.width = in->width;
    info.height = in->height;
    info.layerCount = in->layerCount;
    info.hasPalette = in->hasPalette;
    info.paletteCount = in->paletteCount;
    std::memcpy(info.palette, in->palette, sizeof info.palette);
    // The options pointer is looked at only when the caller's record is large enough to contain
    // it, and option1 only when the options record reaches that far.
    const WriteOptions *options = in->size >= int32_t(sizeof(WriteImageInfo)) ? in->options : nullptr;
    c->interlace = options && options->size >= 8 && options->option1 != 0;
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->requestFieldA = request->requestFieldB = request->requestFieldC = 0;
        request->requestFieldD = request->requestFieldE = 1;
        request->rowBytes = in->width;
        request->rowOrder = 1;
    }
    return 1;
}

int32_t WriteImageHeader(PlugStruct *p)
{
    GifCodec *c = self(p);
    GifEncoder *e = c->encoder;
    if (!e || c->headerWritten)
        return fail(c, PLUG_ERR_FAILED);
    ImageInfo &info = c->info;
    int32_t bits = 0;
    // Finds the smallest map that holds the palette: 5 colours need 3 bits, so 8 entries are
    // written.
    if (info.hasPalette)
        while (bits <= 8 && (1 << bits) < info.paletteCount)
            ++bits;
    // Without a palette, or with a count below 2 or above 256, a ramp of 256 greys is used and the
    // indices act as grey levels.
    if (!info.hasPalette || bits == 0 || bits > 8) {
        for (int k = 0; k < 256; ++k)
            info.palette[k][0] = info.palette[k][1] = info.palette[k][2] = uint8_t(k);
        bits = 8;
    }
    e->mapBits = bits;
    e->width = info.width;
    e->height = info.height;
    uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a'};
    put16(head + 6, uint32_t(info.width));
    put16(head + 8, uint32_t(info.height));
    // The flags say that a global map follows and give its size twice, as colour resolution and as
    // map size. For 3 bits the byte is 0xA2.
    head[10] = uint8_t(0x80 | (bits - 1) << 4 | (bits - 1));
    uint8_t map[256 * 3];
    int32_t entries = 1 << bits;
    for (int32_t k = 0; k < entries; ++k) {
        map[k * 3] = info.palette[k][2];
        map[k * 3 + 1] = info.palette[k][1];
        map[k * 3 + 2] = info.palette[k][0];
    }
    // Position and local map flag stay zero: the image starts at the screen's corner, fills it and
    // uses the global map.
    uint8_t desc[10] = {','};
    put16(desc + 5, uint32_t(info.width));
    put16(desc + 7, uint32_t(info.height));
    desc[9] = c->interlace ? 0x40 : 0;
    if (!writeAll(c->stream, head, 13) || !writeAll(c->stream, map, entries * 3) ||
        !writeAll(c->stream, desc, 10) || !encoderSetup(e, c->stream))
        return fail(c, PLUG_ERR_WRITE);
    // The file needs rows in pass order but the host sends them from the top, so they are
    // collected here and compressed only at Close.
    if (c->interlace) {
        c->interlaceBuffer = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(info.width) * info.height));
        if (!c->interlaceBuffer)
            return fail(c, PLUG_ERR_NOMEM);
    }
    // Set last, so that Close finishes only a file whose header was completed.
    c->headerWritten = true;
    c->rowsPassed = 0;
    return 1;
}

int32_t WriteRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    GifCodec *c = self(p);
    GifEncoder *e = c->encoder;
    if (!e || !c->headerWritten || c->writeFailed || !planes || !planes[0] || count <= 0)
        return fail(c, PLUG_ERR_WRITE);
    // The sum is taken in 64 bits so that a huge count cannot wrap around and pass the test.
    if (c->rowsPassed + int64_t(count) > e->height) {
        return fail(c, PLUG_ERR_WRITE);
    }
    for (int32_t r = 0; r < count; ++r) {
        uint8_t *row = planes[0] + int64_t(stride) * r;
        if (c->interlaceBuffer) {
            std::memcpy(c->interlaceBuffer + size_t(c->rowsPassed + r) * e->width, row, size_t(e->width));
        } else if (!compressRows(c, 1, &row)) {
            c->writeFailed = true;
            return fail(c, PLUG_ERR_WRITE);
        }
    }
    c->rowsPassed += count;
    return count;
}

// Completes the file when the host closes the codec; until then an interlaced picture has no
// compressed rows at all. Rows that the host never sent come out as index 0 in that case, because
// the buffer was zeroed.
void finishWriting(GifCodec *c)
{
    GifEncoder *e = c->encoder;
    if (c->interlaceBuffer) {
        for (int pass = 0; pass < 4 && !c->writeFailed; ++pass)
            for (int32_t y = kPassStart[pass]; y < e->height && !c->writeFailed; y += kPassStep[pass]) {
                uint8_t *row = c->interlaceBuffer + size_t(y) * e->width;
                c->writeFailed = !compressRows(c, 1, &row);
            }
    }
    if (c->writeFailed)
        return;
    // The last string is still pending, unless no pixel was compressed. It has to go out before
    // the end code, and the end code before flushCodes pads the last byte.
    if (e->current != kFirstCode)
        outputCode(e, c->stream, e->current);
    outputCode(e, c->stream, e->endCode);
    flushCodes(e, c->stream);
    // The zero count closes the chain of sub-blocks and the semicolon ends the GIF file.
    const uint8_t tail[2] = {0, ';'};
    writeAll(c->stream, tail, 2);
}

int32_t GetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    return copyWriteFormats(maximum, formats, kWriteFormats, 2);
}

void Close(PlugStruct *p)
{
    GifCodec *c = self(p);
    // Must come before the buffers are released, since it still reads the encoder and the
    // interlace buffer.
    if (c->forWrite && c->encoder && c->headerWritten)
        finishWriting(c);
    PlugHeapFree(c->interlaceBuffer);
    PlugHeapFree(c->decoder);
    PlugHeapFree(c->encoder);
    deleteCodec(c);
}

} // namespace

int32_t gifGetPlugInfo(PlugInfo *record)
{
    // The GIF pair alone answers a null record with 0.
    return record ? copyPlugInfo(record, kRecord) : 0;
}

PlugStruct *gifGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (!stream || (formatId != 0 && formatId != PLUG_FORMAT_GIF))
        return nullptr;
    // The signature matters only for reading. Moving the stream here does no harm, as
    // ReadImageInfo and BeginWrite both go back to the start.
    if (!forWrite) {
        uint8_t sig[6];
        if (!seekTo(stream, 0) || !readExact(stream, sig, 6) || std::memcmp(sig, "GIF", 3) != 0)
            return nullptr;
    }
    GifCodec *c = newCodec<GifCodec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    c->forWrite = forWrite ? 1 : 0;
    PlugStruct &t = c->table;
    t.ReadImageInfo = ReadImageInfo;
    t.EnumImageProperties = fixedAnswer<1>;
    t.ReadFrameInfo = ReadFrameInfo;
    t.ReadRows = ReadRows;
    t.BeginWrite = BeginWrite;
    t.SetImageProperty = fixedAnswer<0>;
    t.WriteImageHeader = WriteImageHeader;
    t.WriteRows = WriteRows;
    t.Close = Close;
    t.GetLastError = lastError<GifCodec>;
    t.GetWriteFormats = GetWriteFormats;
    return &c->table;
}

} // namespace kel
