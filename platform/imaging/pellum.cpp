/*
 * Holds pictures as packed DIBs, header, palette and pixels in one byte vector, and converts them
 * to and from QImage, raw BGR rows, JPEG and BMP files. PelDibReadInfo is the gate: the functions
 * that take a DIB apart call it first and use the offset, stride and signed height it works out.
 * New pictures are built as bottom-up 24-bit DIBs, while PelDibCreate and PelDibDuplicate keep the
 * layout they are given. Handles returned here belong to the caller, who ends them with
 * PelDibFree.
 */
#include "imaging/pellum.h"

#include "imaging/opaqueimage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace
{

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

uint16_t rd16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t rd32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void wr16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// DIB rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16.
size_t stride24(int width)
{
    return (size_t(width) * 3 + 3) & ~size_t(3);
}

// A 40-byte header for an uncompressed bottom-up 24-bit DIB.
void writeHeader24(uint8_t *p, int width, int height)
{
    // The zeros also stand for no compression and no palette, so the pixels follow directly after
    // these 40 bytes; PelDibFromBgr24 counts on that.
    std::memset(p, 0, kInfoHeaderSize);
    wr32(p, kInfoHeaderSize);
    wr32(p + 4, uint32_t(width));
    wr32(p + 8, uint32_t(height));
    wr16(p + 12, 1);
    wr16(p + 14, 24);
    wr32(p + 20, uint32_t(stride24(width) * size_t(height)));
}

// Returns a black picture, or null for an empty size or lack of memory. The zero fill also sets
// the row padding, which the later row copies leave alone.
HPELDIB newDib24(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto *dib = new (std::nothrow) PelDib;
    if (!dib)
        return nullptr;
    try {
        dib->bytes.assign(kInfoHeaderSize + stride24(width) * size_t(height), 0);
    } catch (const std::bad_alloc &) {
        delete dib;
        return nullptr;
    }
    writeHeader24(dib->bytes.data(), width, height);
    return dib;
}

// Pointer to the row that shows `y` lines from the top.
const uint8_t *rowFromTop(const uint8_t *pixels, const PelDibInfo &info, int y)
{
    // A positive height means the bottom row is stored first: with height 3, the top line is
    // stored row 2. With a negative height the rows are stored from the top.
    const int h = info.height < 0 ? -info.height : info.height;
    const int stored = info.height < 0 ? y : h - 1 - y;
    return pixels + size_t(stored) * info.stride;
}

// mgr must stay the first member: jpegErrorExit gets a pointer to it and casts that back to the
// whole structure.
struct JpegErr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires that this handler does not return, so it jumps back to the setjmp in
// PelDumpJpgMemory.
void jpegErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErr *>(cinfo->err)->jump, 1);
}

// Drops warnings and trace messages, which libjpeg's default handler would print to stderr.
void jpegSilent(j_common_ptr, int) {}

} // namespace

// Checks a packed DIB and works out where its parts lie. On success the whole pixel area is known
// to be inside size, so callers can address rows without further checks; on failure *info is left
// untouched.
bool PelDibReadInfo(const uint8_t *packed, size_t size, PelDibInfo *info)
{
    if (!packed || !info || size < kInfoHeaderSize)
        return false;
    PelDibInfo in;
    in.headerSize = rd32(packed);
    if (in.headerSize < kInfoHeaderSize || in.headerSize > size)
        return false;
    in.width = int32_t(rd32(packed + 4));
    in.height = int32_t(rd32(packed + 8));
    in.bitCount = rd16(packed + 14);
    in.compression = rd32(packed + 16);
    in.colorsUsed = rd32(packed + 32);
    // INT32_MIN is refused because it has no positive counterpart, and the height is negated
    // further down. The limit of 65536 per side applies to both row orders.
    if (in.width <= 0 || in.height == 0 || in.height == INT32_MIN || in.width > 1 << 16 ||
        in.height > 1 << 16 || in.height < -(1 << 16))
        return false;
    switch (in.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    if (in.compression != kBiRgb &&
        !(in.compression == kBiBitfields && (in.bitCount == 16 || in.bitCount == 32)))
        return false;
    // Zero means the full palette for depths up to 8 bits: 256 entries at 8 bits, so 1024 bytes
    // and a pixel offset of 1064 with the 40-byte header. Deeper pictures may carry a palette too,
    // which only has to be skipped.
    uint32_t colours = in.colorsUsed;
    if (colours == 0 && in.bitCount <= 8)
        colours = 1u << in.bitCount;
    if (colours > 256)
        return false;
    in.paletteBytes = size_t(colours) * 4;
    // With the short header, the three 4-byte colour masks stand between header and pixels; longer
    // headers hold them inside.
    if (in.compression == kBiBitfields && in.headerSize == kInfoHeaderSize)
        in.paletteBytes += 12;
    // Rounds the row up to whole 32-bit words: 10 pixels at 1 bit take 4 bytes, 5 pixels at 24
    // bits take 16.
    in.stride = ((size_t(in.width) * in.bitCount + 31) / 32) * 4;
    in.pixelOffset = in.headerSize + in.paletteBytes;
    const size_t rows = size_t(in.height < 0 ? -in.height : in.height);
    // The offset is tested first so that the subtraction cannot wrap, and dividing avoids a
    // product of rows and stride that might overflow.
    if (in.pixelOffset > size || (size - in.pixelOffset) / in.stride < rows)
        return false;
    *info = in;
    return true;
}

// Copies the bytes only after they pass the check, so the caller may release its buffer
// afterwards. Bytes beyond the last row are kept as well.
HPELDIB PelDibCreate(const uint8_t *packed, size_t size)
{
    PelDibInfo info;
    if (!PelDibReadInfo(packed, size, &info))
        return nullptr;
    auto *dib = new (std::nothrow) PelDib;
    if (!dib)
        return nullptr;
    try {
        dib->bytes.assign(packed, packed + size);
    } catch (const std::bad_alloc &) {
        delete dib;
        return nullptr;
    }
    return dib;
}

// Takes rows from the top down and stores them bottom-up. Only width x 3 bytes are copied from
// each row, so the source may have any padding of its own.
HPELDIB PelDibFromBgr24(const uint8_t *rows, int width, int height, size_t srcStride)
{
    if (!rows || srcStride < size_t(width) * 3)
        return nullptr;
    HPELDIB dib = newDib24(width, height);
    if (!dib)
        return nullptr;
    const size_t stride = stride24(width);
    uint8_t *pixels = dib->bytes.data() + kInfoHeaderSize;
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + size_t(height - 1 - y) * stride, rows + size_t(y) * srcStride,
                    size_t(width) * 3);
    return dib;
}

HPELDIB PelDibFromImage(const QImage &image)
{
    if (image.isNull())
        return nullptr;
    // A DIB keeps no alpha: a picture with transparency is laid on white
    // first, as it shows on a page.
    const QImage bgr = opaqueOnWhite(image).convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull())
        return nullptr;
    return PelDibFromBgr24(bgr.constBits(), bgr.width(), bgr.height(), size_t(bgr.bytesPerLine()));
}

// The result is always top-down and opaque; the fourth byte of a 32-bit pixel is ignored. An
// unreadable DIB gives a null image.
QImage PelDibToImage(HPELDIB dib)
{
    PelDibInfo info;
    if (!dib || !PelDibReadInfo(dib->bytes.data(), dib->bytes.size(), &info))
        return {};
    const int w = info.width;
    const int h = info.height < 0 ? -info.height : info.height;
    const uint8_t *base = dib->bytes.data();
    const uint8_t *palette = base + info.headerSize;
    const uint8_t *pixels = base + info.pixelOffset;
    // Depths up to 8 bits are accepted only without colour masks, so here paletteBytes holds
    // nothing but 4-byte entries.
    const size_t paletteEntries = info.bitCount <= 8 ? info.paletteBytes / 4 : 0;
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = rowFromTop(pixels, info, y);
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Stays black when a pixel's index lies beyond a shortened palette.
            uint8_t r = 0, g = 0, b = 0;
            switch (info.bitCount) {
            case 24:
                b = src[x * 3];
                g = src[x * 3 + 1];
                r = src[x * 3 + 2];
                break;
            case 32:
                b = src[x * 4];
                g = src[x * 4 + 1];
                r = src[x * 4 + 2];
                break;
            case 16: {
                const uint16_t v = rd16(src + x * 2);
                r = uint8_t(((v >> 10) & 0x1F) << 3);
                g = uint8_t(((v >> 5) & 0x1F) << 3);
                b = uint8_t((v & 0x1F) << 3);
                break;
            }
            default: {
                size_t index = 0;
                // Packed pixels start at the high end of the byte: at 4 bits, 0x3A holds index 3
                // and then 10; at 1 bit, the leftmost pixel is bit 7.
                if (info.bitCount == 8)
                    index = src[x];
                else if (info.bitCount == 4)
                    index = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
                else
                    index = (src[x / 8] >> (7 - (x & 7))) & 1;
                if (index < paletteEntries) {
                    b = palette[index * 4];
                    g = palette[index * 4 + 1];
                    r = palette[index * 4 + 2];
                }
                break;
            }
            }
            dst[x] = qRgb(r, g, b);
        }
    }
    return out;
}

void PelDibFree(HPELDIB dib)
{
    delete dib;
}

// The copy is checked again by PelDibCreate, so a DIB that no longer reads properly gives null.
HPELDIB PelDibDuplicate(HPELDIB dib)
{
    if (!dib)
        return nullptr;
    return PelDibCreate(dib->bytes.data(), dib->bytes.size());
}

int PelDibGetSize(HPELDIB dib, int *width, int *height)
{
    PelDibInfo info;
    if (!dib || !PelDibReadInfo(dib->bytes.data(), dib->bytes.size(), &info))
        return -1;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height < 0 ? -info.height : info.height;
    return 0;
}

// Stretches to exactly the given size without keeping proportions. The source stays as it is, and
// the result is a new 24-bit DIB.
HPELDIB PelDibResampleHQ(HPELDIB dib, int width, int height)
{
    if (!dib || width <= 0 || height <= 0)
        return nullptr;
    PelDibInfo info;
    if (!PelDibReadInfo(dib->bytes.data(), dib->bytes.size(), &info))
        return nullptr;
    if (info.bitCount == 24 && info.compression == kBiRgb) {
        // Scale straight from the DIB's own rows: a bottom-up DIB is an image
        // upside down, and scaling commutes with the flip, so only the small
        // result is turned. Saves a full-size copy of a video frame.
        const int h = info.height < 0 ? -info.height : info.height;
        // The image only borrows the DIB's bytes, so the DIB must live until PelDibFromImage has
        // made its copy. Passing the stride makes Qt skip the row padding.
        const QImage view(dib->bytes.data() + info.pixelOffset, info.width, h, qsizetype(info.stride),
                          QImage::Format_BGR888);
        QImage scaled = view.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            return nullptr;
        // PelDibFromImage expects the top line first; a DIB with negative height already has it
        // there.
        if (info.height > 0)
            scaled = scaled.mirrored(false, true);
        return PelDibFromImage(scaled);
    }
    const QImage source = PelDibToImage(dib);
    if (source.isNull())
        return nullptr;
    const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return PelDibFromImage(scaled);
}

int PelDumpJpgMemory(HPELDIB dib, int quality, int /*flags*/, std::vector<uint8_t> *out)
{
    PelDibInfo info;
    if (!dib || !out || !PelDibReadInfo(dib->bytes.data(), dib->bytes.size(), &info))
        return -1;
    // Other depths go through a 24-bit copy so the encoder sees one layout.
    PelDib converted;
    const PelDib *source = dib;
    if (info.bitCount != 24 || info.compression != kBiRgb) {
        HPELDIB c = PelDibFromImage(PelDibToImage(dib));
        if (!c)
            return -1;
        converted.bytes.swap(c->bytes);
        PelDibFree(c);
        source = &converted;
        // info must be read again, as the copy has its own pixel offset and stride and is always
        // bottom-up.
        if (!PelDibReadInfo(source->bytes.data(), source->bytes.size(), &info))
            return -1;
    }
    const int w = info.width;
    const int h = info.height < 0 ? -info.height : info.height;
    const uint8_t *pixels = source->bytes.data() + info.pixelOffset;

    jpeg_compress_struct cinfo;
    JpegErr err;
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilent;
    // Set before jpeg_create_compress, since every libjpeg call from there on may fail and land
    // here. Do not add objects with destructors between this point and the end of the compression:
    // longjmp would skip them.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    // This colour space of libjpeg-turbo matches the DIB's byte order, so rows go in without
    // swapping. It must be set before jpeg_set_defaults, which picks the file's colour space from
    // it.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JPEG wants the top line first, whichever way the DIB is stored. libjpeg reads only width
        // x 3 bytes of the row, not its padding.
        JSAMPROW row = const_cast<JSAMPROW>(rowFromTop(pixels, info, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    int rc = 0;
    try {
        out->assign(mem, mem + memSize);
    } catch (const std::bad_alloc &) {
        rc = -1;
    }
    // jpeg_mem_dest allocated this buffer with malloc, and the caller has its own copy in out.
    std::free(mem);
    return rc;
}

// Puts a 14-byte file header before the DIB as it stands, keeping depth, palette and row order.
int PelDumpBmpMemory(HPELDIB dib, int /*flags*/, std::vector<uint8_t> *out)
{
    PelDibInfo info;
    if (!dib || !out || !PelDibReadInfo(dib->bytes.data(), dib->bytes.size(), &info))
        return -1;
    const size_t rows = size_t(info.height < 0 ? -info.height : info.height);
    // Leaves out anything stored behind the last row. A 2 x 2 picture at 24 bits has 40 + 2 x 8 =
    // 56 bytes, which makes a 70-byte file.
    const size_t dibBytes = info.pixelOffset + rows * info.stride;
    try {
        out->assign(kFileHeaderSize + dibBytes, 0);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    uint8_t *p = out->data();
    p[0] = 'B';
    p[1] = 'M';
    wr32(p + 2, uint32_t(out->size()));
    // Counted from the start of the file: 54 for a plain 24-bit picture without a palette.
    wr32(p + 10, uint32_t(kFileHeaderSize + info.pixelOffset));
    std::memcpy(p + kFileHeaderSize, dib->bytes.data(), dibBytes);
    return 0;
}
