// LYR layered image format, version 3 (format 8): a header, a table of layer
// records and blocks for names, layer pixels, masks, text layers and the
// composite.  Pixels live in embedded pictures of the host's own formats
// (JPEG, or our lossless format at quality 100) behind 16-byte block heads.
#include "kelpacket.h"
#include "plugcommon.h"

#include <algorithm>

namespace kel
{
namespace
{

const FormatRecord kRecord = {PLUG_FORMAT_LYR, 1, 1, 1, 1, 1, 2, 2, u"LYR(*.LYR)", u"*.LYR"};
const PlugWriteFormat kWriteFormats[] = {{1, 16}, {1, 8}, {16, 16}, {16, 8}};

// Header and table record are each twelve 32-bit words, low byte first, and 12 * 4 gives the 48
// bytes.
constexpr int32_t kHeaderSize = 48;
constexpr int32_t kRecordSize = 48;
// The last word used is the extension's offset at byte 176, straight after the six matrix doubles,
// which fill bytes 128 to 175.
constexpr int32_t kTextRecordSize = 184;
// Four words and a 32-character face name take the first 80 bytes; the writer leaves the rest
// zero.
constexpr int32_t kExtensionSize = 784;
constexpr uint8_t kSignature[4] = {'Q', 'R', 'Y', 'L'};
// A name block longer than this reads back as no name: names are cut on a
// UTF-8 boundary so that the terminator still fits.
constexpr int32_t kMaxNameBytes = 255;
// Text blocks hold at most this many bytes; a larger length word is damage.
constexpr int32_t kMaxTextBytes = 1 << 20;
// Caps the count taken from a file before the table is allocated: 100000 records of 48 bytes are
// 4.8 MB.
constexpr int32_t kMaxLayers = 100000;

// Word indexes into the stored header, so the order is the file layout: H_COMPOSITE is word 9 and
// lies at byte 36. Inserting or moving a name shifts every field after it.
enum HeaderField {
    H_SIG,
    H_VERSION,
    H_WIDTH,
    H_HEIGHT,
    H_BITS,
    H_PPMX,
    H_PPMY,
    H_COUNT,
    H_R32,
    H_COMPOSITE,
    H_R40,
    H_R44
};
// Word indexes into a stored table record, in file order. R_NAME, R_IMAGE, R_MASK and R_TEXT hold
// block offsets counted from the header, with 0 for no block. R_BOTTOM is the distance from the
// image's lower edge to the layer's lower edge, and R_OPACITY is a percentage.
enum RecordField {
    R_SIZE,
    R_TYPE,
    R_NAME,
    R_FLAGS,
    R_LEFT,
    R_BOTTOM,
    R_OPACITY,
    R_IMAGE,
    R_MASK,
    R_TEXT,
    R_R40,
    R_R44
};

// Holds the words in the machine's own byte order. They pass through le32s and put32 one at a
// time, so the struct itself is never copied to or from the stream.
struct LyrRecord {
    int32_t f[12];
};

// State of one open image, for reading or for writing. The frame methods set up the slots, buffers
// and sizes, and the row methods then advance rowsPassed through them. The table must stay the
// first member, because callers hold a pointer to it and self() casts that pointer back to the
// codec.
struct LyrCodec {
    PlugStruct table;
    PlugStream *stream;
    int32_t forWrite;
    int32_t header[12];
    LyrRecord *records;
    int32_t recordCount;
    int32_t current;
    ImageInfo info;
    FrameInfo frame;
    int32_t dpiX, dpiY;
    int32_t quality;
    // Slot 0 holds the picture whose rows are passing. Slot 1 holds a layer's mask, or the other
    // byte half of a 16-bit image.
    KelIOImage *image[2];
    SubStream *sub[2];
    uint8_t *row;
    uint8_t *mask; // the current layer's whole mask
    uint8_t *half; // 16 bits per sample, writing: first bytes of the picture
    // Rows of the current frame already read or written. It also gives the row position in mask
    // and half, so it may only grow after those buffers have been used.
    int32_t rowsPassed;
    // Set once the composite is open. Without it the header and table at the start of the stream
    // stay the placeholder that BeginWrite put there.
    bool rewrite;
    bool syntheticMask;
    int32_t error;
    // derived
    int32_t bitsPerPixel; // header: 8, 16, 24, 48
    int32_t channels;     // 1 or 3
    int32_t sampleBytes;  // 1 or 2
    int32_t frameWidth, frameHeight;
    bool frameHasMask;
    bool inLayer;   // writing: a layer's embedded picture is open
    bool inPicture; // writing: the composite is open
    // Stream position of the header when writing. Stored offsets and the padding count from here,
    // so an image may start in the middle of a stream.
    int64_t headerPos;
};

LyrCodec *self(PlugStruct *p)
{
    return reinterpret_cast<LyrCodec *>(p);
}

// Closes the embedded picture in slot i and its sub-stream; true when a
// picture was open and closed cleanly, which for a written one means that
// it is complete.
bool closeImage(LyrCodec *c, int i)
{
    // The picture goes before its sub-stream because it does its input and output through that
    // sub-stream. An empty slot gives false, which callers that are just tidying up ignore.
    const bool ok = c->image[i] && kelIOCloseImage(c->image[i]) == 0;
    c->image[i] = nullptr;
    SubStreamFree(c->sub[i]);
    c->sub[i] = nullptr;
    return ok;
}

// Leaves half alone: that buffer is filled while the composite's rows arrive and is still needed
// after them. The pointers are cleared so that ReadRows can tell from a null row that no frame is
// ready.
void freeLayerBuffers(LyrCodec *c)
{
    PlugHeapFree(c->row);
    PlugHeapFree(c->mask);
    c->row = nullptr;
    c->mask = nullptr;
}

// ------------------------------------------------------------------ reading

// Opens the embedded picture of the block at offset into slot i: reads the
// 16-byte head and opens host format 1 for kind 2, else 2.
bool openBlock(LyrCodec *c, int64_t offset, int i, ImageInfo *info, int32_t *kind = nullptr)
{
    // Empties the slot first, so opening another block does not leak the picture that was there.
    closeImage(c, i);
    uint8_t head[16];
    if (offset <= 0 || !seekTo(c->stream, offset) || !readExact(c->stream, head, 16))
        return false;
    int32_t blockKind = le32s(head + 4);
    if (kind)
        *kind = blockKind;
    // Made while the stream stands just past the head, which is where the picture's own data
    // begins.
    c->sub[i] = SubStreamCreate(c->stream);
    if (!c->sub[i])
        return false;
    std::memset(info, 0, sizeof *info);
    info->size = sizeof *info;
    // When the picture does not open, the sub-stream stays in its slot; the next closeImage on
    // that slot frees it.
    c->image[i] =
        kelIOOpenImage(0, &c->sub[i]->ops, info, blockKind == 2 ? KEL_HOST_JPEG : KEL_HOST_LOSSLESS, nullptr);
    return c->image[i] != nullptr;
}

// The embedded pictures must have the channels the header's depth says:
// otherwise their rows would not fit the planes they are spread into.
bool channelsMatch(const LyrCodec *c, const ImageInfo &embedded)
{
    // An embedded sample is one byte, so 8 bits mean one channel and 24 mean three. This holds for
    // 16-bit images too, as each of their two pictures carries one byte of every sample.
    int32_t channels = embedded.bits / 8;
    return embedded.planeCount == 1 && channels == c->channels;
}

// Reads and checks the header, then loads the whole layer table. It must succeed before any frame
// is read: the frame methods refuse to run while bitsPerPixel is 0, and they find their blocks
// through the records loaded here.
int32_t ReadImageInfo(PlugStruct *p, ImageInfo *out)
{
    LyrCodec *c = self(p);
    uint8_t h[kHeaderSize];
    if (!seekTo(c->stream, 0) || !readExact(c->stream, h, kHeaderSize))
        return fail(c, PLUG_ERR_FAILED);
    for (int i = 0; i < 12; ++i)
        c->header[i] = le32s(h + i * 4);
    if (std::memcmp(h, kSignature, 4) != 0 || c->header[H_VERSION] != 3)
        return fail(c, PLUG_ERR_FAILED);
    const int32_t bits = c->header[H_BITS];
    const int32_t count = c->header[H_COUNT];
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 48) || count < 0 || count > kMaxLayers ||
        c->header[H_WIDTH] <= 0 || c->header[H_HEIGHT] <= 0)
        return fail(c, PLUG_ERR_FAILED);
    c->bitsPerPixel = bits;
    // The stored depth counts all channels together: 48 gives 3 channels of 2 bytes, 16 gives 1
    // channel of 2 bytes, and 24 gives 3 channels of 1 byte.
    c->channels = bits == 8 || bits == 16 ? 1 : 3;
    c->sampleBytes = bits == 16 || bits == 48 ? 2 : 1;
    // A repeated call replaces the table. The count drops to 0 here and rises again only when
    // every record has been read, so a failure part way leaves no half-filled records in reach of
    // the other methods.
    PlugHeapFree(c->records);
    c->records = nullptr;
    c->recordCount = 0;
    if (count > 0) {
        c->records = static_cast<LyrRecord *>(PlugHeapAllocZero(sizeof(LyrRecord) * size_t(count)));
        if (!c->records)
            return fail(c, PLUG_ERR_NOMEM);
        uint8_t r[kRecordSize];
        for (int32_t k = 0; k < count; ++k) {
            if (!readExact(c->stream, r, kRecordSize))
                return fail(c, PLUG_ERR_FAILED);
            for (int i = 0; i < 12; ++i)
                c->records[k].f[i] = le32s(r + i * 4);
        }
        c->recordCount = count;
    }
    c->current = 0;
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.formatId = PLUG_FORMAT_LYR;
    info.rowOrder = 1;
    info.width = c->header[H_WIDTH];
    info.height = c->header[H_HEIGHT];
    info.colourType = c->channels == 1 ? PLUG_COLOUR_GREY : PLUG_COLOUR_PLANAR_RGB;
    info.bits = c->sampleBytes * 8;
    info.planeCount = c->channels;
    // In a 16-bit image the records are the two byte halves of one picture and not layers, so none
    // are reported.
    info.layerCount = c->sampleBytes == 1 ? count : 0;
    c->dpiX = PlugDpiFromPpm(c->header[H_PPMX]);
    c->dpiY = PlugDpiFromPpm(c->header[H_PPMY]);
    PlugCopyRecord(out, &info, sizeof info);
    return 1;
}

int32_t startFrame(LyrCodec *c, int i, FrameInfo *embedded)
{
    std::memset(embedded, 0, sizeof *embedded);
    embedded->size = sizeof *embedded;
    return kelIOStartReadImage(c->image[i], embedded);
}

// Prepares the flattened image for ReadRows. With 8-bit samples it takes the composite if there is
// one of the right depth, and otherwise the last record's picture. With 16-bit samples it opens
// records 0 and 1 side by side in slots 0 and 1.
int32_t ReadFrameInfo(PlugStruct *p, FrameInfo *out)
{
    LyrCodec *c = self(p);
    if (!c->bitsPerPixel || c->forWrite)
        return fail(c, PLUG_ERR_FAILED);
    closeImage(c, 0);
    closeImage(c, 1);
    freeLayerBuffers(c);
    const bool wide = c->sampleBytes == 2;
    ImageInfo embedded;
    bool opened = false;
    if (!wide && c->header[H_COMPOSITE] > 0) {
        opened = openBlock(c, c->header[H_COMPOSITE], 0, &embedded);
        // A composite whose depth differs from the header's is not used.
        if (opened && embedded.bits != c->bitsPerPixel) {
            closeImage(c, 0);
            opened = false;
        }
    }
    if (!opened) {
        // With an empty table the index becomes -1 and the call fails. A 16-bit image starts from
        // record 0 and needs a second record for the other half.
        int32_t source = wide ? 0 : c->recordCount - 1;
        if (source < 0 || (wide && c->recordCount < 2))
            return fail(c, PLUG_ERR_FAILED);
        if (!openBlock(c, c->records[source].f[R_IMAGE], 0, &embedded))
            return fail(c, PLUG_ERR_FAILED);
    }
    FrameInfo start;
    if (!channelsMatch(c, embedded) || startFrame(c, 0, &start) != 0)
        return fail(c, PLUG_ERR_FAILED);
    const int32_t width = start.right - start.left, height = start.bottom - start.top;
    if (wide) {
        // ReadRows takes one row from each picture in step, so both halves must agree in size,
        // channels and row order.
        ImageInfo second;
        FrameInfo start2;
        if (!openBlock(c, c->records[1].f[R_IMAGE], 1, &second) || !channelsMatch(c, second) ||
            startFrame(c, 1, &start2) != 0 || second.width != embedded.width ||
            second.height != embedded.height || start2.rowOrder != start.rowOrder)
            return fail(c, PLUG_ERR_FAILED);
        c->current = 1;
    }
    FrameInfo &frame = c->frame;
    initFrame(&frame);
    frame.planeCount = c->channels;
    frame.hasPalette = start.hasPalette;
    frame.paletteCount = start.paletteCount;
    std::memcpy(frame.palette, start.palette, sizeof frame.palette);
    frame.left = start.left;
    frame.top = start.top;
    frame.right = start.right;
    frame.bottom = start.bottom;
    frame.rowOrder = start.rowOrder;
    int32_t embeddedRow = width * c->channels;
    // Takes the larger of a caller's plane row and the interleaved embedded row. For 48 bits and a
    // width of 100 these are 232 and 300 bytes, so 300 is reported.
    frame.bytesPerRow = std::max(width * c->sampleBytes + 32, embeddedRow);
    c->frameWidth = width;
    c->frameHeight = height;
    // Tells ReadRows to expect colour planes only, even if the frame before this one was a layer
    // with a mask.
    c->frameHasMask = false;
    c->rowsPassed = 0;
    c->row = static_cast<uint8_t *>(PlugHeapAlloc(size_t(embeddedRow) + 32));
    if (!c->row)
        return fail(c, PLUG_ERR_NOMEM);
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

// Any failure leaves an empty name and is not an error, so a layer with a damaged name block still
// opens.
void readName(LyrCodec *c, int64_t offset, char16_t *name)
{
    name[0] = 0;
    uint8_t head[8];
    if (offset <= 0 || !seekTo(c->stream, offset) || !readExact(c->stream, head, 8))
        return;
    int32_t length = le32s(head);
    // The stored length includes the terminator. The limit also keeps the read inside the buffer
    // below, which has one byte more for the zero added after it.
    if (length <= 0 || length > kMaxNameBytes)
        return;
    char bytes[kMaxNameBytes + 1];
    if (!readExact(c->stream, bytes, length))
        return;
    bytes[length] = 0;
    // Encoding 0 is the system code page, which is UTF-8 here: both read alike.
    kelStrFromCStr(name, bytes, PLUG_TEXT_CHARS);
}

// Opens the layer that current points at. Its colour rows are decoded later, row by row in
// ReadRows, but its mask is decoded here as a whole. Images with 16-bit samples are refused, since
// their records are not layers.
int32_t BeginReadFrame(PlugStruct *p, FrameInfo *out)
{
    LyrCodec *c = self(p);
    if (!c->bitsPerPixel || c->forWrite || c->sampleBytes != 1 || c->current < 0 ||
        c->current >= c->recordCount)
        return fail(c, PLUG_ERR_FAILED);
    closeImage(c, 0);
    closeImage(c, 1);
    freeLayerBuffers(c);
    const LyrRecord &rec = c->records[c->current];
    ImageInfo embedded;
    FrameInfo start;
    if (!openBlock(c, rec.f[R_IMAGE], 0, &embedded) || !channelsMatch(c, embedded) ||
        startFrame(c, 0, &start) != 0)
        return fail(c, PLUG_ERR_FAILED);
    // The record stores a position but no size; the embedded picture supplies it.
    const int32_t width = embedded.width, height = embedded.height;
    FrameInfo &frame = c->frame;
    initFrame(&frame);
    frame.layerKind = rec.f[R_TEXT] ? 3 : 1;
    frame.planeCount = c->channels;
    frame.visible = (rec.f[R_FLAGS] >> 1) & 1;
    // Turns a percentage into 0 to 255 with rounding: 50 gives (12750 + 50) / 100 = 128. The sum
    // is done in 64 bits and clamped afterwards, so an absurd stored value cannot overflow.
    frame.opacity = std::clamp((int64_t(rec.f[R_OPACITY]) * 255 + 50) / 100, int64_t(0), int64_t(255));
    frame.rowOrder = start.rowOrder;
    frame.left = rec.f[R_LEFT];
    frame.right = rec.f[R_LEFT] + width;
    // The file measures up from the image's lower edge, the frame down from its top. With an image
    // height of 600, a stored 100 and a layer height of 200, bottom becomes 500 and top 300.
    frame.bottom = c->header[H_HEIGHT] - rec.f[R_BOTTOM];
    frame.top = frame.bottom - height;
    readName(c, rec.f[R_NAME], frame.name);
    int32_t maskRow = 0;
    c->frameHasMask = false;
    if (rec.f[R_MASK]) {
        ImageInfo maskInfo;
        FrameInfo maskStart;
        // The mask must be a single 8-bit plane of exactly the layer's size, because ReadRows
        // steps through the buffer by the layer's width.
        if (!openBlock(c, rec.f[R_MASK], 1, &maskInfo) || maskInfo.bits != 8 || maskInfo.planeCount != 1 ||
            startFrame(c, 1, &maskStart) != 0 || maskInfo.width != width || maskInfo.height != height)
            return fail(c, PLUG_ERR_FAILED);
        maskRow = maskInfo.width;
        c->mask = static_cast<uint8_t *>(PlugHeapAlloc(size_t(maskRow) * size_t(height) + 4));
        if (!c->mask)
            return fail(c, PLUG_ERR_NOMEM);
        uint8_t *plane[1];
        int32_t stride;
        // Stores the mask in the order in which the colour rows will come. Mask pictures are
        // bottom-up, so they fit a bottom-up layer (order 2) directly; for the other order the
        // buffer is filled from its last row back to its first.
        if (frame.rowOrder == 2) {
            plane[0] = c->mask;
            stride = maskRow;
        } else {
            plane[0] = c->mask + size_t(maskRow) * size_t(height - 1);
            stride = -maskRow;
        }
        int32_t got = kelIOReadRows(c->image[1], height, plane, stride);
        closeImage(c, 1);
        if (got != height)
            return fail(c, PLUG_ERR_NOMEM);
        // The mask is one more plane behind the colour planes, so ReadRows finds it at index
        // channels: 1 for grey, 3 for colour.
        frame.planeCount += 1;
        frame.hasAlpha = 1;
        c->frameHasMask = true;
    }
    int32_t embeddedRow = width * c->channels;
    frame.bytesPerRow = std::max({embeddedRow, width, maskRow});
    c->row = static_cast<uint8_t *>(PlugHeapAlloc(size_t(frame.bytesPerRow) + 32));
    if (!c->row)
        return fail(c, PLUG_ERR_NOMEM);
    c->frameWidth = width;
    c->frameHeight = height;
    c->rowsPassed = 0;
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

// Reads a single row, so the stride of 0 is never applied.
bool readOne(LyrCodec *c, int i, uint8_t *dst)
{
    uint8_t *plane[1] = {dst};
    return kelIOReadRows(c->image[i], 1, plane, 0) == 1;
}

// Hands out the next count rows of the frame set up by ReadFrameInfo or BeginReadFrame. Rows come
// strictly in sequence, and a request past the end of the frame fails as a whole before anything
// is read. Interleaved pixels are spread so that their first byte goes to plane 2 and their third
// to plane 0.
int32_t ReadRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    LyrCodec *c = self(p);
    if (!c->image[0] || !c->row || !planes || count <= 0 || c->rowsPassed + int64_t(count) > c->frameHeight)
        return fail(c, PLUG_ERR_FAILED);
    const int32_t planeCount = c->channels + (c->frameHasMask ? 1 : 0);
    for (int32_t k = 0; k < planeCount; ++k)
        if (!planes[k])
            return fail(c, PLUG_ERR_FAILED);
    const int32_t w = c->frameWidth;
    // A grey 8-bit picture already has the layout of the caller's plane, so it is decoded straight
    // into it without passing through row.
    if (c->bitsPerPixel == 8) {
        if (kelIOReadRows(c->image[0], count, planes, stride) != count)
            return fail(c, PLUG_ERR_FAILED);
    } else {
        for (int32_t r = 0; r < count; ++r) {
            // Signed and 64 bits wide, so a negative stride walks backwards and tall planes do not
            // overflow.
            const int64_t at = int64_t(stride) * r;
            if (c->sampleBytes == 1) {
                if (!readOne(c, 0, c->row))
                    return fail(c, PLUG_ERR_FAILED);
                for (int32_t x = 0; x < w; ++x) {
                    planes[2][at + x] = c->row[x * 3];
                    planes[1][at + x] = c->row[x * 3 + 1];
                    planes[0][at + x] = c->row[x * 3 + 2];
                }
                continue;
            }
            // Record 1's picture holds the first byte of every sample, record
            // 0's the second.
            for (int half = 0; half < 2; ++half) {
                // Slot 1 comes first and fills the even bytes, then slot 0 fills the odd ones:
                // sample 5 gets byte 10 from record 1 and byte 11 from record 0.
                if (!readOne(c, half == 0 ? 1 : 0, c->row))
                    return fail(c, PLUG_ERR_FAILED);
                const int32_t byte = half;
                if (c->channels == 1) {
                    for (int32_t x = 0; x < w; ++x)
                        planes[0][at + x * 2 + byte] = c->row[x];
                } else {
                    for (int32_t x = 0; x < w; ++x) {
                        planes[2][at + x * 2 + byte] = c->row[x * 3];
                        planes[1][at + x * 2 + byte] = c->row[x * 3 + 1];
                        planes[0][at + x * 2 + byte] = c->row[x * 3 + 2];
                    }
                }
            }
        }
    }
    // Uses rowsPassed before it is advanced below, so these mask rows belong to the colour rows
    // just delivered.
    if (c->frameHasMask) {
        uint8_t *maskPlane = planes[c->channels];
        for (int32_t r = 0; r < count; ++r)
            std::memcpy(maskPlane + int64_t(stride) * r, c->mask + size_t(c->rowsPassed + r) * size_t(w),
                        size_t(w));
    }
    c->rowsPassed += count;
    return count;
}

int32_t EnumImageProperties(PlugStruct *p, PlugPropertyCallback callback, void *user)
{
    LyrCodec *c = self(p);
    if (!callback)
        return 0;
    callback(PROP_XRESOLUTION, 4, &c->dpiX, user);
    return callback(PROP_YRESOLUTION, 4, &c->dpiY, user);
}

// Reads a length-prefixed text into a new heap block of 16-bit characters. The length word counts
// characters for wide text and bytes otherwise, and it is handed back unchanged through
// lengthWord.
bool readBlockText(LyrCodec *c, int64_t offset, bool wide, KelHandle *handle, int32_t *lengthWord)
{
    uint8_t head[8];
    if (offset <= 0 || !seekTo(c->stream, offset) || !readExact(c->stream, head, 8))
        return false;
    int32_t length = le32s(head);
    int32_t bytes = wide ? length * 2 : length;
    if (length <= 0 || bytes > kMaxTextBytes)
        return false;
    auto *raw = static_cast<uint8_t *>(PlugHeapAlloc(size_t(bytes) + 2));
    if (!raw)
        return false;
    bool ok = readExact(c->stream, raw, bytes);
    // Two zero bytes close the text in either width, even when the block carries no terminator of
    // its own.
    raw[bytes] = raw[bytes + 1] = 0;
    KelHandle h = nullptr;
    if (ok) {
        size_t chars = wide ? size_t(length) + 1 : size_t(bytes) + 1;
        h = kelHeapAlloc(0, chars * sizeof(char16_t), 0);
        if (h) {
            auto *text = static_cast<char16_t *>(kelHeapLock(0, h, 0));
            if (wide) {
                for (int32_t i = 0; i < length; ++i)
                    text[i] = char16_t(le16(raw + i * 2));
                text[length] = 0;
            } else {
                kelStrFromCStr(text, reinterpret_cast<const char *>(raw), chars);
            }
            kelHeapUnlock(0, h, 1);
        }
    }
    PlugHeapFree(raw);
    if (!h)
        return false;
    // An earlier text is given up only once the new one is complete. If the wide text cannot be
    // read, the narrow one read before it stays in place.
    if (*handle)
        kelHeapFree(nullptr, *handle);
    *handle = h;
    *lengthWord = length;
    return true;
}

// Puts the value together from two 32-bit words, low word first, and copies the bits, which avoids
// reading a double through a byte pointer that may be unaligned.
double getDouble(const uint8_t *p)
{
    uint64_t bits = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void putDouble(uint8_t *p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(p, uint32_t(bits));
    put32(p + 4, uint32_t(bits >> 32));
}

// Byte positions of the six box values in the text record. They are not in ascending order: value
// 2 is at 96 and value 4 at 88. Reader and writer share this table, so both sides change together.
constexpr int kTextBoxOffsets[6] = {80, 84, 96, 100, 88, 92};

// Reads the fixed text record, then the narrow text, then the extension, whose wide text and face
// name replace the narrow ones. A wrong block kind or a short record fails; a missing text or
// extension does not.
bool readTextLayer(LyrCodec *c, int64_t offset, TextLayerInfo *t)
{
    uint8_t head[16];
    uint8_t rec[kTextRecordSize];
    if (!seekTo(c->stream, offset) || !readExact(c->stream, head, 16) || le32s(head + 4) != 3 ||
        !readExact(c->stream, rec, kTextRecordSize))
        return false;
    // The text handle must start out null, because readBlockText frees whatever handle it finds
    // there.
    std::memset(t, 0, sizeof *t);
    PlugLogFont &font = t->font;
    font.height = le32s(rec + 12);
    font.width = le32s(rec + 16);
    font.escapement = le32s(rec + 20);
    font.orientation = le32s(rec + 24);
    font.weight = le32s(rec + 28);
    // Copies eight neighbouring bytes starting at italic, so those members of PlugLogFont must
    // stay adjacent and in this order. The writer does the same.
    std::memcpy(&font.italic, rec + 32, 8);
    // One byte more than is stored, so a face name that fills all 32 bytes still ends.
    char face[33];
    std::memcpy(face, rec + 40, 32);
    face[32] = 0;
    kelStrFromCStr(font.faceName, face, 32);
    t->fillColour = le32s(rec + 72);
    t->fontSize = le32s(rec + 8);
    int32_t flags = le32s(rec + 76);
    // The low four bits are the justification and bit 9 is textFlag: 0x202 gives justification 2
    // and textFlag 1.
    t->justification = flags & 0xF;
    t->textFlag = (flags >> 9) & 1;
    t->textValueA = le32s(rec + 116);
    t->textValueB = le32s(rec + 104);
    for (int i = 0; i < 6; ++i)
        t->textBox[i] = le32s(rec + kTextBoxOffsets[i]);
    for (int i = 0; i < 6; ++i)
        t->textMatrix[i] = getDouble(rec + 128 + i * 8);
    if (le32s(rec + 4) > 0)
        readBlockText(c, le32s(rec + 4), false, &t->text, &t->textLength);
    int32_t extension = le32s(rec + 176);
    uint8_t ext[kExtensionSize];
    if (extension > 0 && seekTo(c->stream, extension) && readExact(c->stream, ext, kExtensionSize)) {
        t->textValueC = le32s(ext);
        t->textValueD = le32s(ext + 4);
        // The wide face name is stored high byte first, unlike the other fields: bytes 0x00 0x41
        // make the letter A. If its first character is zero, the narrow name read above stays.
        if (ext[16] || ext[17]) {
            for (int i = 0; i < 32; ++i)
                font.faceName[i] = char16_t(ext[16 + i * 2] << 8 | ext[17 + i * 2]);
            font.faceName[31] = 0;
        }
        if (le32s(ext + 8) > 0)
            readBlockText(c, le32s(ext + 8), true, &t->text, &t->textLength);
    }
    return true;
}

int32_t EnumFrameProperties(PlugStruct *p, PlugPropertyCallback callback, void *user)
{
    LyrCodec *c = self(p);
    if (!callback || c->current < 0 || c->current >= c->recordCount)
        return 0;
    const LyrRecord &rec = c->records[c->current];
    // Bits 0 and 2 are passed on here as properties; bit 1, the visibility, travels in the
    // FrameInfo instead.
    int32_t flag0 = rec.f[R_FLAGS] & 1, flag2 = (rec.f[R_FLAGS] >> 2) & 1;
    callback(PROP_LAYER_FLAG0, 4, &flag0, user);
    callback(PROP_LAYER_FLAG2, 4, &flag2, user);
    if (!rec.f[R_TEXT])
        return 0;
    TextLayerInfo text;
    if (!readTextLayer(c, rec.f[R_TEXT], &text))
        return 0;
    // The text handle passes to the receiver.
    return callback(PROP_TEXT_LAYER, sizeof text, &text, user);
}

// Moves to the next layer when reading. Returns 1 while there is one and sets the error after the
// last; a 16-bit image reports no layers, so there it always fails.
int32_t NextFrame(PlugStruct *p)
{
    LyrCodec *c = self(p);
    if (c->forWrite) {
        // handled by the writer below
        return 0;
    }
    closeImage(c, 0);
    closeImage(c, 1);
    freeLayerBuffers(c);
    ++c->current;
    if (c->current < c->info.layerCount)
        return 1;
    return fail(c, PLUG_ERR_FAILED);
}

// ------------------------------------------------------------------ writing

bool writeHead(LyrCodec *c, int32_t kind)
{
    // The second word tells the reader what follows: 1 for a lossless picture, 2 for a JPEG, 3 for
    // a text layer. The last eight bytes stay zero.
    uint8_t head[16] = {};
    put32(head, 16);
    put32(head + 4, uint32_t(kind));
    return writeAll(c->stream, head, 16);
}

// Pads with zeros to a multiple of four counted from the header: at offset 50 it adds 2 bytes. The
// outer remainder turns the 4 that an aligned offset would give into 0.
bool padTo4(LyrCodec *c)
{
    int64_t at = tell(c->stream);
    if (at < 0)
        return false;
    static const uint8_t zeros[4] = {};
    int32_t pad = int32_t((4 - (at - c->headerPos) % 4) % 4);
    return writeAll(c->stream, zeros, pad);
}

// Offset of the next block as the file stores it. It has to be taken after any padding and before
// the block's first byte is written.
int64_t blockPos(LyrCodec *c)
{
    return tell(c->stream) - c->headerPos;
}

// Creates an embedded picture in slot i right after the stream's position.
bool createPicture(LyrCodec *c, int i, int32_t hostFormat, int32_t width, int32_t height, int32_t channels)
{
    c->sub[i] = SubStreamCreate(c->stream);
    if (!c->sub[i])
        return false;
    // The two host formats read the options differently: option1 is the pixel depth for the
    // lossless format and the quality for JPEG.
    WriteOptions options;
    options.size = sizeof options;
    if (hostFormat == KEL_HOST_LOSSLESS) {
        options.option1 = channels * 8;
        options.option2 = 1;
    } else {
        options.option1 = c->quality;
        options.option2 = 0;
    }
    WriteImageInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.formatId = hostFormat;
    // Embedded pictures have a single plane with interleaved colour, while callers deliver
    // separate planes; WriteRows does the conversion.
    info.colourType = channels == 1 ? PLUG_COLOUR_GREY : PLUG_COLOUR_INTERLEAVED;
    info.bits = channels * 8;
    info.planeCount = 1;
    info.width = width;
    info.height = height;
    info.options = &options;
    // A failure leaves the slot as far as it got, so each caller closes it again.
    c->image[i] = kelIOCreateImage(0, &c->sub[i]->ops, &info, nullptr, 0);
    return c->image[i] && kelIOStartWriteImage(c->image[i]) == 0;
}

int32_t pictureFormat(const LyrCodec *c)
{
    return c->quality == 100 ? KEL_HOST_LOSSLESS : KEL_HOST_JPEG;
}

// Has to agree with pictureFormat, since openBlock picks the host format from this number alone.
int32_t blockKind(const LyrCodec *c)
{
    return c->quality == 100 ? 1 : 2;
}

// Writes the head of a pixel block and opens its embedded picture in slot i
// right after it.  0, or the error of the step that failed; a picture that
// could not be made leaves the slot closed.
int32_t openPixelBlock(LyrCodec *c, int i, int32_t width, int32_t height)
{
    if (!writeHead(c, blockKind(c)))
        return PLUG_ERR_WRITE;
    if (!createPicture(c, i, pictureFormat(c), width, height, c->channels)) {
        closeImage(c, i);
        return PLUG_ERR_FAILED;
    }
    return 0;
}

// Checks the request, sets the defaults, and reserves room for the header and table at the current
// position. The blocks written later follow that room, and the true header and records replace the
// placeholder when the codec is closed.
int32_t BeginWrite(PlugStruct *p, const WriteImageInfo *in, RowRequest *request)
{
    LyrCodec *c = self(p);
    if (!in || in->size < int32_t(offsetof(WriteImageInfo, options)) || (in->bits != 8 && in->bits != 16))
        return fail(c, PLUG_ERR_FAILED);
    if ((in->planeCount != 1 && in->planeCount != 3) || in->width <= 0 || in->height <= 0 ||
        in->layerCount < 0 || in->layerCount > kMaxLayers)
        return fail(c, PLUG_ERR_FAILED);
    // A caller's struct may end just before its options member, which is therefore read only if
    // the stated size covers it.
    const WriteOptions *options = in->size >= int32_t(sizeof(WriteImageInfo)) ? in->options : nullptr;
    // Without options the quality is 90. A quality of 100 is a switch as well: it selects the
    // lossless format and bottom-up rows for the whole image.
    c->quality = options && options->size >= 8 ? std::clamp(options->option1, 1, 100) : 90;
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.colourType = in->colourType;
    info.bits = in->bits;
    info.planeCount = in->planeCount;
    info.width = in->width;
    info.height = in->height;
    info.hasPalette = in->hasPalette;
    info.layerCount = in->bits == 16 ? 0 : in->layerCount;
    c->channels = in->planeCount;
    c->sampleBytes = in->bits / 8;
    c->bitsPerPixel = in->planeCount * in->bits;
    c->dpiX = c->dpiY = 200;
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->requestFieldA = request->requestFieldB = 0;
        request->requestFieldC = in->bits == 8 ? 1 : 0;
        request->requestFieldD = request->requestFieldE = 1;
        request->rowBytes = in->bits / 8 * in->width + 32;
        request->rowOrder = c->quality == 100 ? 2 : 1;
    }
    // A 16-bit image always takes two records, one per byte half, whatever layer count was passed
    // in.
    c->recordCount = in->bits == 16 ? 2 : in->layerCount;
    std::memset(c->header, 0, sizeof c->header);
    std::memcpy(&c->header[H_SIG], kSignature, 4);
    c->header[H_VERSION] = 3;
    c->header[H_WIDTH] = in->width;
    c->header[H_HEIGHT] = in->height;
    c->header[H_BITS] = c->bitsPerPixel;
    c->header[H_COUNT] = c->recordCount;
    c->headerPos = tell(c->stream);
    if (c->headerPos < 0)
        return fail(c, PLUG_ERR_WRITE);
    size_t tableBytes = size_t(kRecordSize) * size_t(c->recordCount);
    // At least one record is allocated, so an image without layers still has a table pointer.
    // Close and WriteImageHeader take a null pointer to mean that writing never began.
    c->records =
        static_cast<LyrRecord *>(PlugHeapAllocZero(sizeof(LyrRecord) * size_t(std::max(c->recordCount, 1))));
    // With 3 layers this is 48 + 144 = 192 bytes, so the first block starts at offset 192.
    auto *placeholder = static_cast<uint8_t *>(PlugHeapAllocZero(kHeaderSize + tableBytes));
    if (!c->records || !placeholder) {
        PlugHeapFree(placeholder);
        return fail(c, PLUG_ERR_NOMEM);
    }
    for (int i = 0; i < 12; ++i)
        put32(placeholder + i * 4, uint32_t(c->header[i]));
    // The signature is kept in the header as raw bytes. Copying it over the word written by the
    // loop keeps its letters in order on a machine of either byte order.
    std::memcpy(placeholder, kSignature, 4);
    bool ok = writeAll(c->stream, placeholder, int32_t(kHeaderSize + tableBytes));
    PlugHeapFree(placeholder);
    if (!ok)
        return fail(c, PLUG_ERR_WRITE);
    c->current = 0;
    return 1;
}

// The stored values reach the header in WriteImageHeader, so a resolution set after that call has
// no effect on the file.
int32_t SetImageProperty(PlugStruct *p, int32_t id, const void *value, int32_t size)
{
    LyrCodec *c = self(p);
    return storeResolution(id, value, size, &c->dpiX, &c->dpiY) ? 1 : 0;
}

// Keeps a copy of the next layer's rectangle, name and opacity for BeginWriteFrame. The row order
// asked for here is the one that finishLayer later assumes for the mask.
int32_t SetFrameInfo(PlugStruct *p, const FrameInfo *frame, RowRequest *request)
{
    LyrCodec *c = self(p);
    if (!c->forWrite || c->sampleBytes != 1 || !frame || frame->size < int32_t(sizeof(FrameInfo)))
        return fail(c, PLUG_ERR_FAILED);
    c->frame = *frame;
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->rowBytes = frame->right - frame->left + 32;
        request->rowOrder = c->quality == 100 ? 2 : 1;
    }
    return 1;
}

// Writes the head, an empty record, the narrow text, the wide text and the extension, then goes
// back to fill in the record, whose offsets are known only by then. BeginWriteFrame leaves R_TEXT
// as it is and takes the layer type from it, so text written before that call is kept.
bool writeTextLayer(LyrCodec *c, const TextLayerInfo &t)
{
    LyrRecord &layer = c->records[c->current];
    int64_t headPos = tell(c->stream);
    if (headPos < 0 || !writeHead(c, 3))
        return false;
    int64_t recordPos = tell(c->stream);
    uint8_t rec[kTextRecordSize] = {};
    if (!writeAll(c->stream, rec, kTextRecordSize))
        return false;
    put32(rec, kTextRecordSize);
    put32(rec + 8, uint32_t(int32_t(t.fontSize)));
    const PlugLogFont &font = t.font;
    put32(rec + 12, uint32_t(font.height));
    put32(rec + 16, uint32_t(font.width));
    put32(rec + 20, uint32_t(font.escapement));
    put32(rec + 24, uint32_t(font.orientation));
    put32(rec + 28, uint32_t(font.weight));
    std::memcpy(rec + 32, &font.italic, 8);
    char16_t face[33];
    std::memcpy(face, font.faceName, sizeof font.faceName);
    face[32] = 0;
    kelStrToCStr(reinterpret_cast<char *>(rec + 40), face, 32);
    put32(rec + 72, uint32_t(t.fillColour));
    put32(rec + 76, uint32_t((t.justification & 0xF) | (t.textFlag & 1) << 9));
    for (int i = 0; i < 6; ++i)
        put32(rec + kTextBoxOffsets[i], uint32_t(t.textBox[i]));
    put32(rec + 104, uint32_t(t.textValueB));
    put32(rec + 116, uint32_t(t.textValueA));
    for (int i = 0; i < 6; ++i)
        putDouble(rec + 128 + i * 8, t.textMatrix[i]);

    uint8_t ext[kExtensionSize] = {};
    put32(ext, uint32_t(t.textValueC));
    put32(ext + 4, uint32_t(t.textValueD));
    for (int i = 0; i < 32 && font.faceName[i]; ++i) {
        ext[16 + i * 2] = uint8_t(font.faceName[i] >> 8);
        ext[17 + i * 2] = uint8_t(font.faceName[i]);
    }
    // The text comes from the caller's heap block, never read past its size.
    const char16_t *text = nullptr;
    size_t chars = 0;
    if (t.text) {
        text = static_cast<const char16_t *>(kelHeapLock(0, t.text, 0));
        size_t limit = kelHeapSize(t.text) / sizeof(char16_t);
        while (chars < limit && text[chars])
            ++chars;
        // At most 262144 characters are kept. Even at three UTF-8 bytes each that is 786432 bytes,
        // so both forms of the text stay below the limit that readBlockText applies.
        if (chars > size_t(kMaxTextBytes) / 4)
            chars = size_t(kMaxTextBytes) / 4;
    }
    bool ok = true;
    if (text && chars > 0) {
        auto *copy = static_cast<char16_t *>(PlugHeapAlloc((chars + 1) * sizeof(char16_t)));
        auto *narrow = static_cast<char *>(PlugHeapAlloc(chars * 3 + 1));
        // One buffer serves both blocks: three bytes per character for the narrow text are also
        // enough for the two bytes of the wide one.
        auto *block = static_cast<uint8_t *>(PlugHeapAlloc(8 + (chars + 1) * 3 + 8));
        ok = copy && narrow && block;
        if (ok) {
            std::memcpy(copy, text, chars * sizeof(char16_t));
            copy[chars] = 0;
            kelStrToCStr(narrow, copy, chars * 3 + 1);
            // Both length words include the terminator: three plain letters are stored as 4 in the
            // narrow block and 4 in the wide one.
            int32_t narrowLen = int32_t(std::strlen(narrow)) + 1;
            put32(rec + 4, uint32_t(blockPos(c)));
            put32(block, uint32_t(narrowLen));
            put32(block + 4, 0);
            std::memcpy(block + 8, narrow, size_t(narrowLen));
            ok = writeAll(c->stream, block, 8 + narrowLen);
            if (ok) {
                put32(ext + 8, uint32_t(blockPos(c)));
                put32(block, uint32_t(chars + 1));
                put32(block + 4, 0);
                for (size_t i = 0; i <= chars; ++i)
                    put16(block + 8 + i * 2, copy[i]);
                ok = writeAll(c->stream, block, int32_t(8 + (chars + 1) * 2));
            }
        }
        PlugHeapFree(copy);
        PlugHeapFree(narrow);
        PlugHeapFree(block);
    }
    if (t.text)
        kelHeapUnlock(0, t.text, 0);
    if (!ok)
        return false;
    put32(rec + 176, uint32_t(blockPos(c)));
    if (!writeAll(c->stream, ext, kExtensionSize))
        return false;
    // The end is remembered so that, after the record is filled in, the next block is appended
    // there and does not overwrite the texts.
    int64_t end = tell(c->stream);
    if (!seekTo(c->stream, recordPos) || !writeAll(c->stream, rec, kTextRecordSize) ||
        !seekTo(c->stream, end))
        return false;
    layer.f[R_TYPE] = 2;
    layer.f[R_TEXT] = int32_t(headPos - c->headerPos);
    return true;
}

// Returns 1 even when nothing could be stored; a failed text layer shows up in the codec's error
// instead. Unknown properties are passed over.
int32_t SetFrameProperty(PlugStruct *p, int32_t id, const void *value, int32_t size)
{
    LyrCodec *c = self(p);
    if (!c->forWrite || !c->records || c->current < 0 || c->current >= c->recordCount || !value)
        return 1;
    if (id == PROP_TEXT_LAYER && size >= int32_t(sizeof(TextLayerInfo))) {
        TextLayerInfo t;
        std::memcpy(&t, value, sizeof t);
        if (!writeTextLayer(c, t))
            c->error = PLUG_ERR_WRITE;
    } else if (id == PROP_LAYER_FLAG2 && size >= 4) {
        int32_t v;
        std::memcpy(&v, value, 4);
        LyrRecord &rec = c->records[c->current];
        // Replaces bit 2 alone. BeginWriteFrame keeps that bit and sets visibility anew, so either
        // call may come first.
        rec.f[R_FLAGS] = (rec.f[R_FLAGS] & ~4) | (v & 1) << 2;
    }
    return 1;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
size_t cutUtf8(const char *s, size_t max)
{
    size_t n = std::strlen(s);
    if (n <= max)
        return n;
    n = max;
    // Steps back while the first byte to be dropped is a continuation byte. With a limit of 254
    // and a three-byte character starting at 253, the cut moves to 253 and the whole character
    // goes.
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Fills the current record from the frame given to SetFrameInfo, writes the name block and opens
// the layer's picture for WriteRows. It refuses to run while another layer or the composite is
// open, since both would write to the same stream.
int32_t BeginWriteFrame(PlugStruct *p)
{
    LyrCodec *c = self(p);
    if (!c->forWrite || c->sampleBytes != 1 || !c->records || c->current < 0 ||
        c->current >= c->recordCount || c->inLayer || c->inPicture)
        return fail(c, PLUG_ERR_FAILED);
    const FrameInfo &frame = c->frame;
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0 || width > (1 << 16) || height > (1 << 16))
        return fail(c, PLUG_ERR_FAILED);
    LyrRecord &rec = c->records[c->current];
    rec.f[R_SIZE] = kRecordSize;
    rec.f[R_FLAGS] = (rec.f[R_FLAGS] & 4) | (frame.visible ? 2 : 0);
    rec.f[R_LEFT] = frame.left;
    // The reverse of the reader's conversion: with an image height of 600, a bottom of 500 is
    // stored as 100.
    rec.f[R_BOTTOM] = c->info.height - frame.bottom;
    // Turns 0 to 255 into a percentage: 255 gives 100, and 128 gives (12800 + 127) / 255 = 50,
    // which the reader turns back into 128.
    rec.f[R_OPACITY] = (std::clamp(frame.opacity, 0, 255) * 100 + 127) / 255;
    rec.f[R_MASK] = 0;
    rec.f[R_NAME] = 0;
    rec.f[R_R40] = rec.f[R_R44] = 0;
    rec.f[R_TYPE] = rec.f[R_TEXT] ? 2 : 0;

    // Name block, UTF-8, cut so that the reader's limit still takes it.
    char16_t name[PLUG_TEXT_CHARS + 1];
    kelStrCopy(name, frame.name, PLUG_TEXT_CHARS);
    char utf8[PLUG_TEXT_CHARS * 3 + 1];
    kelStrToCStr(utf8, name, sizeof utf8);
    // One byte less than the limit, because the stored length counts the terminator as well: 254 +
    // 1 = 255.
    size_t nameBytes = cutUtf8(utf8, kMaxNameBytes - 1);
    uint8_t block[8 + kMaxNameBytes];
    put32(block, uint32_t(nameBytes + 1));
    put32(block + 4, 1);
    std::memcpy(block + 8, utf8, nameBytes);
    block[8 + nameBytes] = 0;
    rec.f[R_NAME] = int32_t(blockPos(c));
    if (!writeAll(c->stream, block, int32_t(8 + nameBytes + 1)) || !padTo4(c))
        return fail(c, PLUG_ERR_WRITE);
    rec.f[R_IMAGE] = int32_t(blockPos(c));
    if (const int32_t error = openPixelBlock(c, 0, width, height))
        return fail(c, error);
    freeLayerBuffers(c);
    c->row = static_cast<uint8_t *>(PlugHeapAlloc(size_t(width) * size_t(c->channels) + 32));
    c->mask = static_cast<uint8_t *>(PlugHeapAlloc(size_t(height) * size_t(width) + 4));
    if (!c->row || !c->mask)
        return fail(c, PLUG_ERR_NOMEM);
    // A frame without alpha gets a fully opaque mask, so finishLayer can write a mask block in
    // either case.
    c->syntheticMask = !frame.hasAlpha;
    c->frameHasMask = true;
    c->frameWidth = width;
    c->frameHeight = height;
    c->rowsPassed = 0;
    c->inLayer = true;
    return 1;
}

// Takes the next rows of the open layer or of the composite, whichever BeginWriteFrame or
// WriteImageHeader set up. Failures return 0 without setting the codec's error. Planes are
// expected in the order ReadRows delivers them, with the mask behind the colours.
int32_t WriteRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    LyrCodec *c = self(p);
    if ((!c->inLayer && !c->inPicture) || !c->image[0] || !planes || count <= 0 ||
        c->rowsPassed + int64_t(count) > c->frameHeight)
        return 0;
    for (int32_t k = 0; k < c->channels; ++k)
        if (!planes[k])
            return 0;
    // The mask plane is required only when the caller announced alpha for this layer.
    if (c->inLayer && !c->syntheticMask && !planes[c->channels])
        return 0;
    const int32_t w = c->frameWidth;
    if (c->channels == 1 && c->sampleBytes == 1) {
        if (kelIOWriteRows(c->image[0], count, planes, stride) != count)
            return 0;
    } else {
        for (int32_t r = 0; r < count; ++r) {
            const int64_t at = int64_t(stride) * r;
            uint8_t *row = c->row;
            const int32_t sb = c->sampleBytes;
            // 16 bits per sample: the second byte of each sample goes to the
            // embedded picture now, the first to the half-image buffer.
            const int32_t second = sb == 2 ? 1 : 0;
            if (c->channels == 1) {
                for (int32_t x = 0; x < w; ++x)
                    row[x] = planes[0][at + x * sb + second];
            } else {
                for (int32_t x = 0; x < w; ++x) {
                    row[x * 3] = planes[2][at + x * sb + second];
                    row[x * 3 + 1] = planes[1][at + x * sb + second];
                    row[x * 3 + 2] = planes[0][at + x * sb + second];
                }
            }
            uint8_t *one[1] = {row};
            if (kelIOWriteRows(c->image[0], 1, one, 0) != 1)
                return 0;
            if (sb == 2) {
                // The half image is packed without row padding and uses the same interleaved
                // channel order as row, so it can later be written as one picture.
                uint8_t *half = c->half + size_t(c->rowsPassed + r) * size_t(w) * size_t(c->channels);
                if (c->channels == 1) {
                    for (int32_t x = 0; x < w; ++x)
                        half[x] = planes[0][at + x * 2];
                } else {
                    for (int32_t x = 0; x < w; ++x) {
                        half[x * 3] = planes[2][at + x * 2];
                        half[x * 3 + 1] = planes[1][at + x * 2];
                        half[x * 3 + 2] = planes[0][at + x * 2];
                    }
                }
            }
        }
    }
    // The mask is collected in memory because the layer's colour picture is still being written to
    // the stream; its own block can only follow once that picture is closed.
    if (c->inLayer) {
        for (int32_t r = 0; r < count; ++r) {
            uint8_t *dst = c->mask + size_t(c->rowsPassed + r) * size_t(w);
            if (c->syntheticMask)
                std::memset(dst, 255, size_t(w));
            else
                std::memcpy(dst, planes[c->channels] + int64_t(stride) * r, size_t(w));
        }
    }
    c->rowsPassed += count;
    return count;
}

// Closes the layer's picture and writes its mask block.
bool finishLayer(LyrCodec *c)
{
    // No open layer counts as success, so callers need not check before finishing one.
    if (!c->inLayer)
        return true;
    // Cleared before the work starts, so that a layer that fails here is not finished a second
    // time on closing.
    c->inLayer = false;
    // The picture has to be closed first, as closing completes its data; only then is the stream's
    // position the end of the block.
    if (!closeImage(c, 0) || !padTo4(c))
        return false;
    LyrRecord &rec = c->records[c->current];
    rec.f[R_MASK] = int32_t(blockPos(c));
    if (!writeHead(c, 1) || !createPicture(c, 1, KEL_HOST_LOSSLESS, c->frameWidth, c->frameHeight, 1)) {
        closeImage(c, 1);
        return false;
    }
    // Rows that never came stay as the buffer holds them: opaque is the
    // sound default for a layer that was cut short.
    for (int32_t r = c->rowsPassed; r < c->frameHeight; ++r)
        std::memset(c->mask + size_t(r) * size_t(c->frameWidth), 255, size_t(c->frameWidth));
    // The lossless picture stores rows bottom-up: at quality 100 the rows
    // already came bottom-up, otherwise they came top-down.
    uint8_t *plane[1];
    int32_t stride;
    if (c->quality == 100) {
        plane[0] = c->mask;
        stride = c->frameWidth;
    } else {
        plane[0] = c->mask + size_t(c->frameHeight - 1) * size_t(c->frameWidth);
        stride = -c->frameWidth;
    }
    bool ok = kelIOWriteRows(c->image[1], c->frameHeight, plane, stride) == c->frameHeight;
    // closeImage stands first in the expression, so the slot is closed even when the rows failed.
    ok = closeImage(c, 1) && ok;
    freeLayerBuffers(c);
    return ok;
}

// Ends the last layer and opens the picture for the flattened image, whose rows then come through
// WriteRows. With 8-bit samples it becomes the composite named in the header. With 16-bit samples
// it becomes record 0 and holds the second byte of each sample.
int32_t WriteImageHeader(PlugStruct *p)
{
    LyrCodec *c = self(p);
    if (!c->forWrite || !c->records || c->inPicture)
        return fail(c, PLUG_ERR_FAILED);
    if (!finishLayer(c))
        return fail(c, PLUG_ERR_FAILED);
    c->header[H_PPMX] = PlugPpmFromDpi(c->dpiX);
    c->header[H_PPMY] = PlugPpmFromDpi(c->dpiY);
    if (!padTo4(c))
        return fail(c, PLUG_ERR_WRITE);
    const int32_t w = c->info.width, h = c->info.height;
    int32_t at = int32_t(blockPos(c));
    if (c->sampleBytes == 1) {
        c->header[H_COMPOSITE] = at;
    } else {
        LyrRecord &rec = c->records[0];
        rec.f[R_SIZE] = kRecordSize;
        rec.f[R_FLAGS] = 2;
        rec.f[R_OPACITY] = 100;
        rec.f[R_IMAGE] = at;
    }
    if (const int32_t error = openPixelBlock(c, 0, w, h))
        return fail(c, error);
    freeLayerBuffers(c);
    c->row = static_cast<uint8_t *>(PlugHeapAlloc(size_t(w) * size_t(c->bitsPerPixel) / 8 + 32));
    if (!c->row)
        return fail(c, PLUG_ERR_NOMEM);
    if (c->sampleBytes == 2) {
        // Holds the first byte of every sample until the other half's picture is closed: 1000 by
        // 800 pixels in three channels take 2.4 million bytes. It starts zeroed, so rows that
        // never arrive have a defined value.
        c->half = static_cast<uint8_t *>(PlugHeapAllocZero(size_t(w) * size_t(h) * size_t(c->channels)));
        if (!c->half)
            return fail(c, PLUG_ERR_NOMEM);
    }
    c->frameWidth = w;
    c->frameHeight = h;
    c->frameHasMask = false;
    c->syntheticMask = false;
    c->rowsPassed = 0;
    c->inPicture = true;
    c->rewrite = true;
    return 1;
}

// Finishes the open layer before advancing, because finishLayer writes to the record that current
// still points at. Stepping past the last record sets the error, though that last layer has been
// written by then.
int32_t nextFrameWriting(LyrCodec *c)
{
    if (!finishLayer(c))
        return fail(c, PLUG_ERR_FAILED);
    ++c->current;
    if (c->current < c->recordCount)
        return 1;
    return fail(c, PLUG_ERR_FAILED);
}

int32_t NextFrameAny(PlugStruct *p)
{
    LyrCodec *c = self(p);
    return c->forWrite ? nextFrameWriting(c) : NextFrame(p);
}

// Completes the file in stream order: an open layer, the composite, the second picture of a 16-bit
// image, and last the header and table, since the offsets they hold are known only then.
void finishWriting(LyrCodec *c)
{
    if (c->inLayer)
        finishLayer(c);
    if (c->inPicture) {
        c->inPicture = false;
        // The composite's picture is open for as long as inPicture is set.
        if (!closeImage(c, 0))
            c->error = PLUG_ERR_WRITE;
        // The other half can start only now that the first picture has been closed and its end is
        // known. It goes to record 1, where the reader looks for the first bytes.
        if (c->sampleBytes == 2 && c->half && padTo4(c)) {
            LyrRecord &rec = c->records[1];
            rec.f[R_SIZE] = kRecordSize;
            rec.f[R_FLAGS] = 2;
            rec.f[R_OPACITY] = 100;
            rec.f[R_IMAGE] = int32_t(blockPos(c));
            const int32_t w = c->info.width, h = c->info.height;
            if (openPixelBlock(c, 1, w, h) == 0) {
                uint8_t *plane[1] = {c->half};
                kelIOWriteRows(c->image[1], h, plane, w * c->channels);
            }
            closeImage(c, 1);
        }
    }
    // Goes back over the placeholder. Header and table have the same size as in BeginWrite, so the
    // first block is not touched.
    if (c->rewrite && seekTo(c->stream, c->headerPos)) {
        uint8_t h[kHeaderSize];
        for (int i = 0; i < 12; ++i)
            put32(h + i * 4, uint32_t(c->header[i]));
        std::memcpy(h, kSignature, 4);
        bool ok = writeAll(c->stream, h, kHeaderSize);
        for (int32_t k = 0; ok && k < c->recordCount; ++k) {
            uint8_t r[kRecordSize];
            for (int i = 0; i < 12; ++i)
                put32(r + i * 4, uint32_t(c->records[k].f[i]));
            ok = writeAll(c->stream, r, kRecordSize);
        }
    }
}

int32_t GetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    // The last argument must match the number of entries in kWriteFormats.
    return copyWriteFormats(maximum, formats, kWriteFormats, 4);
}

// Writing is completed before anything is released, as it still needs the half image, the mask and
// the records. Without a table nothing was begun, and the codec is just freed.
void Close(PlugStruct *p)
{
    LyrCodec *c = self(p);
    if (c->forWrite && c->records)
        finishWriting(c);
    closeImage(c, 0);
    closeImage(c, 1);
    freeLayerBuffers(c);
    PlugHeapFree(c->half);
    PlugHeapFree(c->records);
    deleteCodec(c);
}

} // namespace

int32_t lyrGetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

// Creates the codec for a stream, or returns null when the format id is another one. For reading,
// the signature and version are checked before anything is allocated; for writing, the stream is
// not touched until BeginWrite.
PlugStruct *lyrGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (!stream || (formatId != 0 && formatId != PLUG_FORMAT_LYR))
        return nullptr;
    if (!forWrite) {
        uint8_t h[kHeaderSize];
        if (!seekTo(stream, 0) || !readExact(stream, h, kHeaderSize) || std::memcmp(h, kSignature, 4) != 0 ||
            le32s(h + 4) != 3)
            return nullptr;
    }
    LyrCodec *c = newCodec<LyrCodec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    c->forWrite = forWrite ? 1 : 0;
    PlugStruct &t = c->table;
    t.ReadImageInfo = ReadImageInfo;
    t.EnumImageProperties = EnumImageProperties;
    t.EnumFrameProperties = EnumFrameProperties;
    t.ReadFrameInfo = ReadFrameInfo;
    t.BeginReadFrame = BeginReadFrame;
    t.ReadRows = ReadRows;
    t.BeginWrite = BeginWrite;
    t.SetFrameInfo = SetFrameInfo;
    t.SetImageProperty = SetImageProperty;
    t.SetFrameProperty = SetFrameProperty;
    t.WriteImageHeader = WriteImageHeader;
    t.BeginWriteFrame = BeginWriteFrame;
    t.WriteRows = WriteRows;
    // One entry serves both directions, since advancing while writing must first finish the open
    // layer.
    t.NextFrame = NextFrameAny;
    t.Close = Close;
    t.GetLastError = lastError<LyrCodec>;
    t.GetWriteFormats = GetWriteFormats;
    return &c->table;
}

} // namespace kel
