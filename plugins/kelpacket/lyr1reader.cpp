// Reader of the older layered format, "Lyr Version 1.0" (format 8, read
// only, layer by layer): each layer is a bottom-up device-independent bitmap
// with an optional run-length coded 8-bit mask.
#include "kelpacket.h"
#include "plugcommon.h"

#include <algorithm>

namespace kel
{
namespace
{

// Recognises a layered file by its head and banner, then serves its layers through a table of
// functions. lyr1GetPlugStruct does the check and fills the table. ReadImageInfo must run first,
// because BeginReadFrame finds each layer through the head block it loads. ReadRows then delivers
// the open layer in batches, and NextFrame moves on to the next. Colour rows and mask codes lie at
// different places in one stream, so the codec remembers a position for each and seeks before
// reading.
const FormatRecord kRecord = {PLUG_FORMAT_LYR, 0, 1, 0, 0, 0, 0, 0, u"Lyr Version 1.0(*.LYR)", u"*.LYR"};

constexpr int32_t kBlockSize = 10008;
// This limit keeps layer indexing inside the head block: entries end at 8 + 32 * 16 = 520, where
// the image width starts, and records end at 536 + 32 * 296 = 10008.
constexpr int32_t kMaxLayers = 32;
constexpr int32_t kLayerRecordSize = 296;
constexpr int32_t kRecordsAt = 536;
constexpr char kBanner[] = "Lumenforger Layer Version 1.0";
constexpr int32_t kMaxSide = 1 << 16;

struct Lyr1Codec {
    // Must stay the first member, because self() casts the table's address straight back to the
    // codec.
    PlugStruct table;
    PlugStream *stream;
    ImageInfo info;
    FrameInfo frame;
    uint8_t *block; // the 10008-byte head: entries and layer records
    int32_t layerCount;
    int32_t current;
    int64_t rowPos;  // next bitmap row
    int64_t codePos; // next mask code
    int32_t rowSize;
    int32_t layerBits;
    int32_t layerWidth, layerHeight;
    int32_t rowsPassed;
    bool hasMask;
    int32_t maskRowSize;
    int32_t runLeft; // > 0 repeat run, < 0 literal run
    uint8_t runValue;
    uint8_t *row;
    int32_t error;
};

Lyr1Codec *self(PlugStruct *p)
{
    return reinterpret_cast<Lyr1Codec *>(p);
}

// May be called again: the buffer is reused, the head is read afresh and the current layer goes
// back to the first.
int32_t ReadImageInfo(PlugStruct *p, ImageInfo *out)
{
    Lyr1Codec *c = self(p);
    if (!c->block)
        c->block = static_cast<uint8_t *>(PlugHeapAlloc(kBlockSize));
    if (!c->block || !seekTo(c->stream, 0) || !readExact(c->stream, c->block, kBlockSize))
        return fail(c, PLUG_ERR_FAILED);
    int32_t bits = le16(c->block + 524);
    c->layerCount = le32s(c->block + 528);
    // A count of zero passes here, but BeginReadFrame then fails at once, since layer 0 is already
    // past the end.
    if ((bits != 8 && bits != 24) || c->layerCount < 0 || c->layerCount > kMaxLayers)
        return fail(c, PLUG_ERR_FAILED);
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.formatId = PLUG_FORMAT_LYR;
    info.layerCount = c->layerCount;
    info.rowOrder = 1;
    info.colourType = PLUG_COLOUR_PLANAR_RGB;
    info.bits = 8;
    // Depth is given per plane, so a 24-bit file is reported as three planes of 8 bits.
    info.planeCount = bits == 24 ? 3 : 1;
    info.width = le16(c->block + 520);
    info.height = le16(c->block + 522);
    info.codingKind = 1;
    c->current = 0;
    PlugCopyRecord(out, &info, sizeof info);
    return 1;
}

// Always fails; a layer's details come from BeginReadFrame instead.
int32_t ReadFrameInfo(PlugStruct *p, FrameInfo *)
{
    return fail(self(p), PLUG_ERR_FAILED);
}

bool skip(Lyr1Codec *c, int64_t n)
{
    return c->stream->seek(c->stream, n, 1) >= 0;
}

bool readByte(Lyr1Codec *c, uint8_t *b)
{
    return readExact(c->stream, b, 1);
}

// Walks the mask's head up to its first code; checks its size.
bool openMask(Lyr1Codec *c, int64_t offset)
{
    uint8_t head[18];
    if (!seekTo(c->stream, offset) || !skip(c, 6) || !readExact(c->stream, head, 18))
        return false;
    // The mask must match the bitmap's size, since its row length is derived from the layer width
    // and a different width would shift every row.
    if (le32s(head + 4) != c->layerWidth || le32s(head + 8) != c->layerHeight)
        return false;
    uint8_t n;
    // Two length-prefixed stretches are passed over, the second with two more bytes behind it. The
    // sum is computed as int, so a length of 255 gives 257 and does not wrap.
    if (!readByte(c, &n) || !skip(c, n) || !readByte(c, &n) || !skip(c, n + 2))
        return false;
    // Four small records follow, each with its data length in the second byte.
    for (int i = 0; i < 4; ++i) {
        uint8_t pair[2];
        if (!readExact(c->stream, pair, 2) || !skip(c, pair[1]))
            return false;
    }
    c->codePos = tell(c->stream);
    // Mask rows are coded with padding to a multiple of 4, so a width of 5 takes 8 bytes.
    c->maskRowSize = (c->layerWidth + 3) & ~3;
    return c->codePos >= 0;
}

int32_t BeginReadFrame(PlugStruct *p, FrameInfo *out)
{
    Lyr1Codec *c = self(p);
    // Needs the block from ReadImageInfo, and refuses once NextFrame has gone past the last layer.
    if (!c->block || c->current < 0 || c->current >= c->layerCount)
        return fail(c, PLUG_ERR_FAILED);
    PlugHeapFree(c->row);
    c->row = nullptr;
    const uint8_t *entry = c->block + 8 + c->current * 16;
    const uint8_t *rec = c->block + kRecordsAt + c->current * kLayerRecordSize;
    uint8_t bih[40];
    if (!seekTo(c->stream, le32(entry)) || !readExact(c->stream, bih, 40))
        return fail(c, PLUG_ERR_FAILED);
    c->layerWidth = le32s(bih + 4);
    c->layerHeight = le32s(bih + 8);
    c->layerBits = le16(bih + 14);
    // The bitmap's own size and depth decide how much is read per row: a
    // damaged header must not make rows larger than the planes they fill.
    if ((c->layerBits != 8 && c->layerBits != 24) || c->layerWidth <= 0 || c->layerHeight <= 0 ||
        c->layerWidth > kMaxSide || c->layerHeight > kMaxSide ||
        (c->layerBits == 24) != (c->info.planeCount == 3))
        return fail(c, PLUG_ERR_FAILED);
    // An 8-bit bitmap has a palette of 256 four-byte entries before its pixels. It is skipped, and
    // ReadRows hands out the raw pixel bytes.
    if (c->layerBits == 8 && !skip(c, 1024))
        return fail(c, PLUG_ERR_FAILED);
    // Has to be taken before openMask moves the stream away from the pixels.
    c->rowPos = tell(c->stream);
    // Bitmap rows are padded to 4 bytes: at 24 bits and width 5, (120 + 31) / 32 * 4 gives 16
    // bytes, of which 15 are pixels.
    c->rowSize = (c->layerBits * c->layerWidth + 31) / 32 * 4;
    FrameInfo &frame = c->frame;
    initFrame(&frame);
    // A mask offset of zero means the layer has no mask.
    c->hasMask = le32(entry + 8) != 0;
    frame.planeCount = (c->layerBits == 24 ? 3 : 1) + (c->hasMask ? 1 : 0);
    frame.hasAlpha = c->hasMask ? 1 : 0;
    frame.visible = le32s(rec + 276) ? 1 : 0;
    // Turns a percentage into 0..255 with rounding: 50 gives (12750 + 50) / 100 = 128. The 64-bit
    // product cannot overflow, and the clamp catches percentages out of range.
    frame.opacity =
        int32_t(std::clamp((int64_t(le32s(rec + 288)) * 255 + 50) / 100, int64_t(0), int64_t(255)));
    frame.bytesPerRow = std::max(c->layerWidth + 32, c->rowSize);
    frame.rowOrder = 2;
    frame.left = le32s(rec + 8);
    // The record counts from the image's bottom edge, the frame from its top: with image height
    // 100, offset 10 and layer height 30, top is 60 and bottom 90.
    frame.top = c->info.height - le32s(rec + 12) - c->layerHeight;
    frame.right = frame.left + c->layerWidth;
    frame.bottom = frame.top + c->layerHeight;
    char name[257];
    std::memcpy(name, rec + 16, 256);
    // The 256 name bytes may fill their field without a terminator, so one is added.
    name[256] = 0;
    kelStrFromCStr(frame.name, name, PLUG_TEXT_CHARS);
    c->row = static_cast<uint8_t *>(PlugHeapAlloc(size_t(c->rowSize) + 32));
    if (!c->row)
        return fail(c, PLUG_ERR_NOMEM);
    if (c->hasMask && !openMask(c, le32(entry + 8)))
        return fail(c, PLUG_ERR_FAILED);
    // Drops any run left pending by the previous layer.
    c->runLeft = 0;
    c->rowsPassed = 0;
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

// One mask row of length len.  Runs may pass the row's end; what does not
// fit stays pending for the next row.  A file that ends early leaves the
// rest of the row opaque.
void decodeMaskRow(Lyr1Codec *c, uint8_t *out, int32_t len)
{
    int32_t i = 0;
    while (i < len) {
        if (c->runLeft > 0) {
            // With 8-byte rows, a repeat code of 10 fills this row and leaves 2 bytes for the
            // next.
            int32_t take = std::min(c->runLeft, len - i);
            std::memset(out + i, c->runValue, size_t(take));
            i += take;
            c->runLeft -= take;
            continue;
        }
        if (c->runLeft < 0) {
            int32_t take = std::min(-c->runLeft, len - i);
            int32_t got = std::max(c->stream->read(c->stream, out + i, take), 0);
            i += got;
            // The count is negative for literals, so adding the bytes read brings it up towards
            // zero.
            c->runLeft += got;
            if (got < take) {
                c->runLeft = 0;
                break;
            }
            continue;
        }
        uint8_t pair[2];
        if (!readExact(c->stream, pair, 2))
            break;
        if (pair[0] >= 1) {
            c->runLeft = pair[0];
            c->runValue = pair[1];
        } else {
            // A first byte of 0 announces that many literal bytes. A pair of zeros leaves no run,
            // and the loop simply reads the next code.
            c->runLeft = -int32_t(pair[1]);
        }
    }
    if (i < len)
        std::memset(out + i, 255, size_t(len - i));
}

int32_t ReadRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    Lyr1Codec *c = self(p);
    // Rows come in file order, and a request for more than the layer has left is refused whole.
    // The 64-bit sum keeps a huge count from wrapping past the check.
    if (!c->row || !planes || !planes[0] || count <= 0 || c->rowsPassed + int64_t(count) > c->layerHeight)
        return fail(c, PLUG_ERR_FAILED);
    const int32_t colourPlanes = c->layerBits == 24 ? 3 : 1;
    for (int32_t k = 0; k < colourPlanes + (c->hasMask ? 1 : 0); ++k)
        if (!planes[k])
            return fail(c, PLUG_ERR_FAILED);
    // The stream may stand in the mask codes, left there by openMask or the previous call.
    if (!seekTo(c->stream, c->rowPos))
        return fail(c, PLUG_ERR_FAILED);
    const int32_t w = c->layerWidth;
    for (int32_t r = 0; r < count; ++r) {
        const int64_t at = int64_t(stride) * r;
        if (!readExact(c->stream, c->row, c->rowSize))
            return fail(c, PLUG_ERR_FAILED);
        if (c->layerBits == 24) {
            for (int32_t x = 0; x < w; ++x) {
                // Pixels are stored blue, green, red, while the planes run red, green, blue.
                planes[2][at + x] = c->row[x * 3];
                planes[1][at + x] = c->row[x * 3 + 1];
                planes[0][at + x] = c->row[x * 3 + 2];
            }
        } else {
            // The padded row is read whole, but only the width reaches the
            // caller's plane.
            std::memcpy(planes[0] + at, c->row, size_t(w));
        }
    }
    c->rowPos = tell(c->stream);
    if (c->hasMask) {
        if (!seekTo(c->stream, c->codePos))
            return fail(c, PLUG_ERR_FAILED);
        // Decoding goes through a padded buffer because the caller's plane may have no room for
        // the padding; only the width is copied on.
        uint8_t *rowBuffer = static_cast<uint8_t *>(PlugHeapAlloc(size_t(c->maskRowSize)));
        if (!rowBuffer)
            return fail(c, PLUG_ERR_NOMEM);
        for (int32_t r = 0; r < count; ++r) {
            decodeMaskRow(c, rowBuffer, c->maskRowSize);
            std::memcpy(planes[colourPlanes] + int64_t(stride) * r, rowBuffer, size_t(w));
        }
        PlugHeapFree(rowBuffer);
        // Together with the pending run, this lets the next call resume in the middle of a run.
        c->codePos = tell(c->stream);
    }
    c->rowsPassed += count;
    return count;
}

int32_t NextFrame(PlugStruct *p)
{
    Lyr1Codec *c = self(p);
    PlugHeapFree(c->row);
    c->row = nullptr;
    ++c->current;
    if (c->current < c->layerCount)
        return 1;
    // Moving past the last layer also ends here, so a failure is the normal end of the walk over
    // the layers.
    return fail(c, PLUG_ERR_FAILED);
}

int32_t GetWriteFormats(int32_t, PlugWriteFormat *)
{
    return 0;
}

void Close(PlugStruct *p)
{
    Lyr1Codec *c = self(p);
    PlugHeapFree(c->row);
    PlugHeapFree(c->block);
    deleteCodec(c);
}

} // namespace

int32_t lyr1GetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

PlugStruct *lyr1GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (!stream || forWrite || (formatId != 0 && formatId != PLUG_FORMAT_LYR))
        return nullptr;
    // The extra 30 bytes hold the banner that follows the head: 29 characters and a terminator.
    auto *block = static_cast<uint8_t *>(PlugHeapAlloc(kBlockSize + 30));
    if (!block)
        return nullptr;
    bool ok = seekTo(stream, 0) && readExact(stream, block, kBlockSize);
    if (ok) {
        int32_t bits = le16(block + 524), count = le32s(block + 528);
        ok = (bits == 8 || bits == 24) && count >= 0 && count <= kMaxLayers &&
             readExact(stream, block + kBlockSize, 30);
        if (ok) {
            // Forces an end to the text so that strcmp stays inside the block whatever the file
            // holds.
            block[kBlockSize + 29] = 0;
            ok = std::strcmp(reinterpret_cast<const char *>(block + kBlockSize), kBanner) == 0;
        }
    }
    // Used for the check only; ReadImageInfo loads its own copy.
    PlugHeapFree(block);
    if (!ok)
        return nullptr;
    Lyr1Codec *c = newCodec<Lyr1Codec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    PlugStruct &t = c->table;
    t.ReadImageInfo = ReadImageInfo;
    t.EnumImageProperties = fixedAnswer<0>;
    t.EnumFrameProperties = fixedAnswer<0>;
    t.ReadFrameInfo = ReadFrameInfo;
    t.BeginReadFrame = BeginReadFrame;
    t.ReadRows = ReadRows;
    t.NextFrame = NextFrame;
    t.Close = Close;
    t.GetLastError = lastError<Lyr1Codec>;
    t.GetWriteFormats = GetWriteFormats;
    return &c->table;
}

} // namespace kel
