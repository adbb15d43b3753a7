// PNG codec of kelPacket (format 6) over libpng, bound to the host stream.
// The whole picture is held in memory on both sides.  Pictures with 16 bits
// per sample are reduced to 8 bits, so every row that leaves the reader has
// the depth its ImageInfo states.
//
// libpng reports errors by longjmp: the functions that call into it hold no
// objects with destructors.
#include "kelpacket.h"
#include "plugcommon.h"

#include <png.h>

#include <algorithm>

namespace kel
{
namespace
{

// Reading decodes the complete picture in one step: ReadImageInfo creates the libpng structures
// and decodeAll fills the rows, after which ReadFrameInfo and ReadRows answer from memory. Writing
// runs the other way: BeginWrite notes the format, WriteImageHeader sends the header chunks,
// WriteRows packs the host's rows into memory, and Close compresses and writes them. Both
// directions share the PngCodec record, whose nextRow marks how far the host has got. A codec
// serves one picture in one direction, since an existing png pointer bars a second start.
const FormatRecord kRecord = {PLUG_FORMAT_PNG, 1, 1, 1, 0, 0, 0, 0, u"PNG(*.PNG)", u"*.PNG"};
const PlugWriteFormat kWriteFormats[] = {{2, 24}, {16, 8}, {8, 8}};
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
// Chunk names, each followed by a zero, as the library takes its list.
const png_byte kIgnoredChunks[] =
    "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0hIST\0sBIT\0bKGD\0sCAL\0pCAL\0oFFs";

// State of one open picture. The host holds a pointer to table and self() casts it back to the
// codec, so table has to stay the first member.
struct PngCodec {
    PlugStruct table;
    PlugStream *stream;
    int32_t forWrite;
    ImageInfo info;
    png_structp png;
    png_infop pngInfo;
    int32_t error;
    int32_t interlace;
    uint8_t *picture; // row pointers, then height rows of rowBytes (+4)
    png_bytep *rows;
    size_t rowBytes;
    int32_t nextRow;
    int32_t dpiX, dpiY;
    // When reading, the bits of a whole pixel in memory, all channels together: 1, 2, 4, 8, 16, 24
    // or 32. When writing, the bits of one sample, so 24-bit input has 8 here.
    int32_t rowDepth;
    // Set once startWriting has succeeded. WriteRows and Close take it as proof that the rows are
    // allocated.
    bool headerWritten;
};

PngCodec *self(PlugStruct *p)
{
    return reinterpret_cast<PngCodec *>(p);
}

// libpng requires that its error handler does not return. The jump lands in the setjmp of
// whichever function is calling the library, so each of them sets its own before the first call
// that can fail.
[[noreturn]] void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// With no handler given, libpng prints warnings to stderr; this empty one keeps them quiet.
void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep data, png_size_t length)
{
    auto *c = static_cast<PngCodec *>(png_get_io_ptr(png));
    // The stream helpers take a signed 32-bit length, so a larger one is refused before the cast
    // could turn it negative. png_error does not return.
    if (length > 0x7FFFFFFF || !readExact(c->stream, data, int32_t(length)))
        png_error(png, "Read Error");
}

void writeData(png_structp png, png_bytep data, png_size_t length)
{
    auto *c = static_cast<PngCodec *>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || !writeAll(c->stream, data, int32_t(length)))
        png_error(png, "Write Error");
}

// The function must exist although it does nothing: given a null flush function, libpng falls back
// to fflush and would treat the codec pointer as a FILE.
void flushData(png_structp) {}

// Makes one zeroed block holding the row pointers first, where they are aligned, and the rows
// behind them, so a single free releases both. With rowBytes 3000 and height 2000 the stride is
// 3004, and row y starts 3004 * y bytes after the pointers.
bool allocatePicture(PngCodec *c, size_t rowBytes, int32_t height)
{
    size_t stride = rowBytes + 4;
    size_t pointers = sizeof(png_bytep) * size_t(height);
    // The height is tested first because it is the divisor. Dividing the limit of 1 GiB instead of
    // multiplying keeps the test itself from overflowing.
    if (height <= 0 || stride > (size_t(1) << 30) / size_t(height))
        return false;
    c->picture = static_cast<uint8_t *>(PlugHeapAllocZero(pointers + stride * size_t(height)));
    if (!c->picture)
        return false;
    c->rows = reinterpret_cast<png_bytep *>(c->picture);
    for (int32_t y = 0; y < height; ++y)
        c->rows[y] = c->picture + pointers + stride * size_t(y);
    c->rowBytes = rowBytes;
    return true;
}

// ------------------------------------------------------------------ reading

int32_t decodeAll(PngCodec *c)
{
    png_structp png = c->png;
    png_infop info = c->pngInfo;
    ImageInfo &out = c->info;
    // A libpng error anywhere below comes back here. An error code that was already recorded is
    // kept instead of being overwritten by the general one.
    if (setjmp(png_jmpbuf(png)))
        return c->error ? 0 : fail(c, PLUG_ERR_FAILED);
    png_set_read_fn(png, c, readData);
    // Texts, profiles and the other ancillary chunks that the library would
    // buffer whole are not used here: they are skipped unread, so a damaged
    // length cannot make the library allocate and clear a gigabyte for one.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Each name takes five bytes with its zero, so the size divided by five is the number of
    // names. The list must be set before png_read_info, which already reads chunks. The second
    // call, with no list, sets the default for chunks unknown to the library.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, int(sizeof kIgnoredChunks / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    png_uint_32 width, height;
    int depth, colourType, interlace;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // ImageInfo holds signed 32-bit sizes, so anything larger could not be stored.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return fail(c, PLUG_ERR_FAILED);
    png_uint_32 ppmX, ppmY;
    int unit;
    // A pHYs chunk without the metre unit gives just the pixel's aspect ratio, no resolution, and
    // leaves dpiX and dpiY as they were.
    if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER && ppmX <= 0x7FFFFFFF &&
        ppmY <= 0x7FFFFFFF) {
        c->dpiX = PlugDpiFromPpm(int32_t(ppmX));
        c->dpiY = PlugDpiFromPpm(int32_t(ppmY));
    }
    if (depth == 16)
        png_set_scale_16(png);
    bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        // Grey samples of 1, 2 or 4 bits are spread over the full range: a 2-bit value of 3
        // becomes 255. Palette indexes below are not expanded, since their value is a position and
        // not a brightness; ReadRows unpacks those.
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        out.colourType = PLUG_COLOUR_GREY;
        out.bits = 8;
        out.planeCount = 1;
        break;
    case PNG_COLOR_TYPE_RGB:
        out.colourType = PLUG_COLOUR_INTERLEAVED;
        out.bits = 24;
        out.planeCount = 1;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_colorp palette;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        // The check comes before the copy because the palette has 256 places.
        if (count > 256)
            return fail(c, PLUG_ERR_FAILED);
        for (int k = 0; k < count; ++k) {
            // The host's palette is in blue, green, red order. png_set_bgr further down swaps the
            // rows but not the palette returned here, so the swap is done by hand.
            out.palette[k][0] = palette[k].blue;
            out.palette[k][1] = palette[k].green;
            out.palette[k][2] = palette[k].red;
        }
        out.hasPalette = 1;
        out.paletteCount = count;
        out.colourType = PLUG_COLOUR_INDEXED;
        out.bits = 8;
        out.planeCount = 1;
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        out.colourType = PLUG_COLOUR_GREY;
        out.bits = 8;
        // Grey with alpha is delivered as two planes of 8 bits, which ReadRows separates from the
        // interleaved pairs in memory.
        out.planeCount = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        out.colourType = PLUG_COLOUR_INTERLEAVED;
        out.bits = 32;
        out.planeCount = 1;
        break;
    default:
        return fail(c, PLUG_ERR_FAILED);
    }
    png_set_bgr(png);
    double fileGamma = 0;
    // An sRGB chunk takes precedence over gAMA. In the other branch the two factors multiply to
    // about 1 (2.2 * 0.45455 = 1.00001), so the samples stay as they are.
    if (png_get_gAMA(png, info, &fileGamma) && !png_get_valid(png, info, PNG_INFO_sRGB))
        png_set_gamma(png, 2.2, fileGamma);
    else
        png_set_gamma(png, 2.2, 0.45455);
    // Has to be requested before png_read_update_info. png_read_image then runs all passes over
    // the same rows, which is one reason the whole picture must be in memory.
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    // Updates the info structure to the transformations chosen above. Depth, channels and row size
    // must be asked for after this call, or the rows would be sized for the file's format: 16-bit
    // RGB now reports 8 * 3 = 24 bits per pixel, not 48.
    png_read_update_info(png, info);
    c->rowDepth = png_get_bit_depth(png, info) * png_get_channels(png, info);
    if (!allocatePicture(c, png_get_rowbytes(png, info), int32_t(height)))
        return fail(c, PLUG_ERR_NOMEM);
    png_read_image(png, c->rows);
    // Reads on to the end of the file's chunks. An error here still fails the whole decode.
    png_read_end(png, nullptr);
    // The size is stored last, so after a failed decode the height is still 0 and ReadRows refuses
    // any count.
    out.width = int32_t(width);
    out.height = int32_t(height);
    return 1;
}

int32_t ReadImageInfo(PlugStruct *p, ImageInfo *out)
{
    PngCodec *c = self(p);
    // The seek is needed because pngGetPlugStruct has already consumed the first four bytes, and
    // libpng wants to see the signature from its start.
    if (c->png || !seekTo(c->stream, 0))
        return fail(c, PLUG_ERR_FAILED);
    c->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, c, onError, onWarning);
    if (!c->png)
        return fail(c, PLUG_ERR_FAILED);
    c->pngInfo = png_create_info_struct(c->png);
    if (!c->pngInfo)
        return fail(c, PLUG_ERR_FAILED);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A mutated chunk almost never keeps its CRC: taking it anyway lets the
    // fuzzer reach the decoding behind the chunk instead of the CRC check.
    png_set_crc_action(c->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    if (!decodeAll(c))
        return 0;
    info.formatId = PLUG_FORMAT_PNG;
    info.rowOrder = 1;
    info.formatFlag = 1;
    info.codingKind = 5;
    c->nextRow = 0;
    PlugCopyRecord(out, &info, sizeof info);
    return 1;
}

int32_t ReadFrameInfo(PlugStruct *p, FrameInfo *out)
{
    PngCodec *c = self(p);
    if (!c->rows || c->forWrite)
        return fail(c, PLUG_ERR_FAILED);
    FrameInfo frame;
    initFrame(&frame);
    frame.planeCount = c->info.planeCount;
    // Alpha arrives either as the fourth byte of a 32-bit pixel or as the second plane of a grey
    // picture.
    frame.hasAlpha = c->info.bits == 32 || c->info.planeCount == 2;
    frame.hasPalette = c->info.hasPalette;
    frame.paletteCount = c->info.paletteCount;
    std::memcpy(frame.palette, c->info.palette, sizeof frame.palette);
    frame.right = c->info.width;
    frame.bottom = c->info.height;
    frame.bytesPerRow = c->info.width * c->info.bits / 8;
    frame.rowOrder = 1;
    PlugCopyRecord(out, &frame, sizeof frame);
    return 1;
}

// Copies the next count rows out of memory and moves nextRow on. A request that would pass the
// last row is refused as a whole, not shortened; the sum is formed in 64 bits so that a huge count
// cannot wrap.
int32_t ReadRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    PngCodec *c = self(p);
    if (!c->rows || c->forWrite || !planes || !planes[0] || count <= 0 ||
        c->nextRow + int64_t(count) > c->info.height)
        return fail(c, PLUG_ERR_FAILED);
    if (c->info.planeCount == 2 && !planes[1])
        return fail(c, PLUG_ERR_FAILED);
    const int32_t w = c->info.width;
    for (int32_t r = 0; r < count; ++r) {
        const uint8_t *in = c->rows[c->nextRow + r];
        uint8_t *out = planes[0] + int64_t(stride) * r;
        // Packed indexes are widened to one byte per pixel, the leftmost pixel being in the
        // highest bits. At depth 1, pixel 10 is in byte 1, shifted by 7 - 2 = 5; at depth 2, pixel
        // 5 is in byte 1, shifted by 6 - 2 = 4.
        switch (c->rowDepth) {
        case 1:
            for (int32_t x = 0; x < w; ++x)
                out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 2:
            for (int32_t x = 0; x < w; ++x)
                out[x] = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            break;
        case 4:
            for (int32_t x = 0; x < w; ++x)
                out[x] = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4);
            break;
        default:
            if (c->info.planeCount == 2) {
                uint8_t *alpha = planes[1] + int64_t(stride) * r;
                for (int32_t x = 0; x < w; ++x) {
                    out[x] = in[x * 2];
                    alpha[x] = in[x * 2 + 1];
                }
            } else {
                std::memcpy(out, in, size_t(w) * size_t(c->info.bits / 8));
            }
        }
    }
    c->nextRow += count;
    return count;
}

// ------------------------------------------------------------------ writing

int32_t BeginWrite(PlugStruct *p, const WriteImageInfo *in, RowRequest *request)
{
    PngCodec *c = self(p);
    if (!in || in->size < int32_t(offsetof(WriteImageInfo, planeCount)) ||
        (in->bits != 8 && in->bits != 24) || in->width <= 0 || in->height <= 0)
        return fail(c, PLUG_ERR_FAILED);
    // Older, shorter records are accepted: the options pointer is read only from a record of full
    // size, and option1 only if the options record is large enough to contain it.
    const WriteOptions *options = in->size >= int32_t(sizeof(WriteImageInfo)) ? in->options : nullptr;
    c->interlace = options && options->size >= 8 && options->option1 != 0;
    ImageInfo &info = c->info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.colourType = in->colourType;
    info.bits = in->bits;
    info.planeCount = in->planeCount;
    info.width = in->width;
    info.height = in->height;
    // A palette needs 1 to 256 entries to be written as one.
    info.hasPalette = in->bits == 8 && in->hasPalette && in->paletteCount >= 1 && in->paletteCount <= 256;
    info.paletteCount = info.hasPalette ? in->paletteCount : 0;
    std::memcpy(info.palette, in->palette, sizeof info.palette);
    c->rowDepth = 8;
    // Picks the smallest depth used here that holds every index: 1 bit for one or two entries, 4
    // bits for 3 to 16, otherwise 8. Grey pictures stay at 8.
    if (info.hasPalette)
        c->rowDepth = info.paletteCount > 16 ? 8 : info.paletteCount < 3 ? 1 : 4;
    // The default resolution. SetImageProperty has to come after this call, which would overwrite
    // it, and before WriteImageHeader, which writes the value out.
    c->dpiX = c->dpiY = 200;
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->requestFieldA = request->requestFieldB = request->requestFieldC = 0;
        request->requestFieldD = request->requestFieldE = 1;
        request->rowBytes = in->bits / 8 * in->width + 32;
        request->rowOrder = 1;
    }
    return 1;
}

int32_t startWriting(PngCodec *c)
{
    png_structp png = c->png;
    png_infop info = c->pngInfo;
    const ImageInfo &in = c->info;
    if (setjmp(png_jmpbuf(png)))
        return fail(c, PLUG_ERR_FAILED);
    png_set_write_fn(png, c, writeData, flushData);
    int colourType = in.bits == 24   ? PNG_COLOR_TYPE_RGB
                     : in.hasPalette ? PNG_COLOR_TYPE_PALETTE
                                     : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, png_uint_32(in.width), png_uint_32(in.height), c->rowDepth, colourType,
                 c->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int32_t k = 0; k < in.paletteCount; ++k) {
            palette[k].red = in.palette[k][2];
            palette[k].green = in.palette[k][1];
            palette[k].blue = in.palette[k][0];
        }
        png_set_PLTE(png, info, palette, in.paletteCount);
    }
    png_set_pHYs(png, info, png_uint_32(PlugPpmFromDpi(c->dpiX)), png_uint_32(PlugPpmFromDpi(c->dpiY)),
                 PNG_RESOLUTION_METER);
    // Affects the pixel rows alone; the palette entries were reordered one by one above.
    png_set_bgr(png);
    png_write_info(png, info);
    // Packed rows are rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes at 1 bit
    // and (40 + 7) / 8 = 5 at 4 bits.
    size_t rowBytes = in.bits == 24 ? size_t(in.width) * 3 : (size_t(in.width) * size_t(c->rowDepth) + 7) / 8;
    if (!allocatePicture(c, rowBytes, in.height))
        return fail(c, PLUG_ERR_NOMEM);
    return 1;
}

int32_t WriteImageHeader(PlugStruct *p)
{
    PngCodec *c = self(p);
    // A width of 0 means that BeginWrite has not filled in the format yet.
    if (!c->forWrite || c->png || c->info.width <= 0)
        return fail(c, PLUG_ERR_FAILED);
    c->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, c, onError, onWarning);
    if (!c->png)
        return fail(c, PLUG_ERR_FAILED);
    c->pngInfo = png_create_info_struct(c->png);
    if (!c->pngInfo)
        return fail(c, PLUG_ERR_FAILED);
    if (!startWriting(c))
        return 0;
    c->headerWritten = true;
    c->nextRow = 0;
    return 1;
}

// Stores rows in memory in the form libpng expects; the stream is not touched until Close. Input
// has one byte per pixel for grey and indexed pictures and three for colour.
int32_t WriteRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    PngCodec *c = self(p);
    if (!c->headerWritten || !planes || !planes[0] || count <= 0 ||
        c->nextRow + int64_t(count) > c->info.height)
        return fail(c, PLUG_ERR_FAILED);
    const int32_t w = c->info.width;
    for (int32_t r = 0; r < count; ++r) {
        const uint8_t *in = planes[0] + int64_t(stride) * r;
        uint8_t *out = c->rows[c->nextRow + r];
        if (c->rowDepth == 1) {
            // The pixels are ORed in, so the row must start at zero; this also leaves the unused
            // bits of the last byte zero.
            std::memset(out, 0, c->rowBytes);
            for (int32_t x = 0; x < w; ++x)
                out[x >> 3] |= uint8_t((in[x] & 1) << (7 - (x & 7)));
        } else if (c->rowDepth == 4) {
            std::memset(out, 0, c->rowBytes);
            for (int32_t x = 0; x < w; ++x)
                out[x >> 1] |= uint8_t((in[x] & 0x0F) << ((x & 1) ? 0 : 4));
        } else {
            std::memcpy(out, in, size_t(w) * size_t(c->info.bits / 8));
        }
    }
    c->nextRow += count;
    return 1;
}

void finishWriting(PngCodec *c)
{
    png_structp png = c->png;
    // A new setjmp is needed because the one in startWriting belongs to a call that has returned.
    if (setjmp(png_jmpbuf(png))) {
        c->error = PLUG_ERR_FAILED;
        return;
    }
    // Writes all passes when interlacing is on, going over the rows several times, which is why
    // WriteRows cannot send them as they come.
    png_write_image(png, c->rows);
    png_text text;
    std::memset(&text, 0, sizeof text);
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<png_charp>("Company");
    text.text = const_cast<png_charp>("Nerith");
    text.text_length = 6;
    // Set after the header chunks have gone out, so png_write_end places the text behind the image
    // data.
    png_set_text(png, c->pngInfo, &text, 1);
    png_write_end(png, c->pngInfo);
}

int32_t EnumImageProperties(PlugStruct *p, PlugPropertyCallback callback, void *user)
{
    PngCodec *c = self(p);
    if (!callback)
        return 0;
    // The callback gets pointers into the codec itself, so they are valid no longer than the codec
    // is.
    callback(PROP_XRESOLUTION, 4, &c->dpiX, user);
    callback(PROP_YRESOLUTION, 4, &c->dpiY, user);
    return 1;
}

int32_t SetImageProperty(PlugStruct *p, int32_t id, const void *value, int32_t size)
{
    PngCodec *c = self(p);
    return storeResolution(id, value, size, &c->dpiX, &c->dpiY) ? 1 : 0;
}

int32_t GetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    // The 3 is the length of kWriteFormats and has to change along with the table.
    return copyWriteFormats(maximum, formats, kWriteFormats, 3);
}

void Close(PlugStruct *p)
{
    PngCodec *c = self(p);
    if (c->forWrite) {
        // Rows that never came are written as zero rather than left out, so
        // the file stays a valid PNG of the size its header states.
        if (c->headerWritten)
            finishWriting(c);
        // png is null if WriteImageHeader was not reached, and pngInfo is null if its creation
        // failed. The rows are freed afterwards, because finishWriting still reads them.
        if (c->png)
            png_destroy_write_struct(&c->png, c->pngInfo ? &c->pngInfo : nullptr);
    } else if (c->png) {
        png_destroy_read_struct(&c->png, c->pngInfo ? &c->pngInfo : nullptr, nullptr);
    }
    PlugHeapFree(c->picture);
    deleteCodec(c);
}

} // namespace

int32_t pngGetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

PlugStruct *pngGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    // Format 0 is accepted as well as the PNG number. For reading, the signature then decides, and
    // a null result tells the host that this codec does not take the stream.
    if (!stream || (formatId != 0 && formatId != PLUG_FORMAT_PNG))
        return nullptr;
    if (!forWrite) {
        static const uint8_t kSignature[4] = {0x89, 0x50, 0x4E, 0x47};
        uint8_t sig[4];
        if (!seekTo(stream, 0) || !readExact(stream, sig, 4) || std::memcmp(sig, kSignature, 4) != 0)
            return nullptr;
    }
    PngCodec *c = newCodec<PngCodec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    c->forWrite = forWrite ? 1 : 0;
    PlugStruct &t = c->table;
    t.ReadImageInfo = ReadImageInfo;
    t.EnumImageProperties = EnumImageProperties;
    t.ReadFrameInfo = ReadFrameInfo;
    t.ReadRows = ReadRows;
    t.BeginWrite = BeginWrite;
    t.SetImageProperty = SetImageProperty;
    t.WriteImageHeader = WriteImageHeader;
    t.WriteRows = WriteRows;
    t.Close = Close;
    t.GetLastError = lastError<PngCodec>;
    t.GetWriteFormats = GetWriteFormats;
    return &c->table;
}

} // namespace kel
