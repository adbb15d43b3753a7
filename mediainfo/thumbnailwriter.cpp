/*
 * Turns a picture held by the graph context into JPEG or BMP bytes in a thumbnail record. The
 * picture is copied into a DIB of its own, scaled to fit the wanted box if its size differs,
 * brought to 24 bits after scaling, encoded, and copied into a malloc'ed buffer. The context is
 * only read. DIBs are held by an owning pointer throughout, so an early return releases them.
 */
#include "thumbnailwriter.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "videograph.h"

namespace
{

struct DibDeleter {
    void operator()(PelDib *d) const { PelDibFree(d); }
};
using DibPtr = std::unique_ptr<PelDib, DibDeleter>;

// Writes the little-endian order of DIB header fields whatever the host's byte order.
void wr32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

// A 1920 x 1080 picture in a 160 x 160 box compares 172800 with 307200, so the width binds and the
// result is 160 x 90.
void fitBox(int32_t naturalW, int32_t naturalH, int32_t w, int32_t h, int32_t *outW, int32_t *outH)
{
    // 64-bit products, since two 32-bit sizes multiplied can exceed 32 bits.
    int64_t bw, bh;
    if (int64_t(naturalH) * w < int64_t(naturalW) * h) {
        bw = w;
        bh = naturalW > 0 ? int64_t(naturalH) * w / naturalW : 1;
    } else {
        bw = naturalH > 0 ? int64_t(naturalW) * h / naturalH : 1;
        bh = h;
    }
    *outW = int32_t(bw < 1 ? 1 : bw);
    *outH = int32_t(bh < 1 ? 1 : bh);
}

// The result is a new DIB that the caller must release with PelDibFree, even when it is a plain
// copy.
HPELDIB convertDibTo24(HPELDIB dib)
{
    PelDibInfo info;
    if (!dib || !PelDibReadInfo(dib->bytes.data(), dib->bytes.size(), &info))
        return nullptr;
    if (info.compression != 0 ||
        (info.bitCount != 1 && info.bitCount != 4 && info.bitCount != 8 && info.bitCount != 16))
        return PelDibDuplicate(dib);
    const int w = info.width;
    // A negative height marks top-down rows. Only the loop count drops the sign; the copied header
    // keeps it, so the picture stays the right way up.
    const int rows = info.height < 0 ? -info.height : info.height;
    // DIB rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const size_t dstStride = (size_t(w) * 3 + 3) & ~size_t(3);
    auto out = DibPtr(new (std::nothrow) PelDib);
    if (!out)
        return nullptr;
    try {
        out->bytes.assign(40 + dstStride * size_t(rows), 0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // The same header with the depth, image size and colour count changed.
    uint8_t *hdr = out->bytes.data();
    std::memcpy(hdr, dib->bytes.data(), 40);
    wr32(hdr, 40);
    hdr[14] = 24;
    hdr[15] = 0;
    wr32(hdr + 20, uint32_t(dstStride * size_t(rows)));
    // A 24-bit DIB has no palette here, so both colour counts are cleared and the pixels start
    // right after the 40 header bytes.
    wr32(hdr + 32, 0);
    wr32(hdr + 36, 0);

    const uint8_t *palette = dib->bytes.data() + info.headerSize;
    const size_t entries = info.bitCount <= 8 ? info.paletteBytes / 4 : 0;
    const uint8_t *src = dib->bytes.data() + info.pixelOffset;
    uint8_t *dst = hdr + 40;
    // Rows keep their stored order; each side steps over its own row padding.
    for (int y = 0; y < rows; ++y) {
        const uint8_t *s = src + size_t(y) * info.stride;
        uint8_t *d = dst + size_t(y) * dstStride;
        for (int x = 0; x < w; ++x) {
            uint8_t b = 0, g = 0, r = 0;
            if (info.bitCount == 16) {
                // Two little-endian bytes hold five bits each of red, green and blue. The shift
                // puts them at the top of a byte, so 0x7C00 gives red 248 with green and blue 0.
                const unsigned v = unsigned(s[x * 2]) | (unsigned(s[x * 2 + 1]) << 8);
                r = uint8_t(((v >> 10) & 0x1F) << 3);
                g = uint8_t(((v >> 5) & 0x1F) << 3);
                b = uint8_t((v & 0x1F) << 3);
            } else {
                // Packed pixels run from the high bits down: at 4 bits, pixel 0 is the upper half
                // of the byte; at 1 bit, it is bit 7.
                size_t index;
                if (info.bitCount == 8)
                    index = s[x];
                else if (info.bitCount == 4)
                    index = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
                else
                    index = (s[x / 8] >> (7 - (x & 7))) & 1;
                // An index beyond the palette leaves the pixel black instead of reading into the
                // pixel data.
                if (index < entries) {
                    b = palette[index * 4];
                    g = palette[index * 4 + 1];
                    r = palette[index * 4 + 2];
                }
            }
            d[x * 3] = b;
            d[x * 3 + 1] = g;
            d[x * 3 + 2] = r;
        }
    }
    return out.release();
}

MIResult storeThumbnail(const std::vector<uint8_t> &bytes, MIThumbnail *t)
{
    // The record stores the size as int32_t, so larger results are refused, as are empty ones. On
    // failure `data` and `size` keep their previous values.
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return MI_E_FAIL;
    auto *data = static_cast<uint8_t *>(std::malloc(bytes.size()));
    if (!data)
        return MI_E_FAIL;
    std::memcpy(data, bytes.data(), bytes.size());
    // `data` is an output: whatever the caller left there is not ours to free.
    t->data = data;
    t->size = int32_t(bytes.size());
    return MI_OK;
}

// Format, width and height in the record are inputs that may be rewritten, even when a later step
// fails.
MIResult encodeVideoFrame(const MIGraphContext &ctx, MIThumbnail *t)
{
    if (!ctx.dib && ctx.frame.empty())
        return MI_E_FAIL;
    if (t->format == MI_FORMAT_DEFAULT)
        t->format = MI_FORMAT_BMP;
    if (t->format != MI_FORMAT_JPEG && t->format != MI_FORMAT_BMP)
        return MI_E_FAIL;

    DibPtr dib;
    // A DIB in the context takes precedence over the raw frame.
    const bool fromFrame = ctx.dib == nullptr;
    if (!fromFrame)
        dib.reset(PelDibDuplicate(ctx.dib));
    else
        dib.reset(
            PelDibFromBgr24(ctx.frame.data(), ctx.frameWidth, ctx.frameHeight, size_t(ctx.frameWidth) * 3));
    int naturalW = 0, naturalH = 0;
    if (!dib || PelDibGetSize(dib.get(), &naturalW, &naturalH) != 0)
        return MI_E_FAIL;
    // If either side is missing, both are replaced by the natural size, which also skips the
    // scaling.
    if (t->width <= 0 || t->height <= 0) {
        t->width = naturalW;
        t->height = naturalH;
    }
    if (t->width != naturalW || t->height != naturalH) {
        int32_t bw, bh;
        fitBox(naturalW, naturalH, t->width, t->height, &bw, &bh);
        DibPtr scaled(PelDibResampleHQ(dib.get(), bw, bh));
        if (!scaled)
            return MI_E_FAIL;
        // Depth is converted only after scaling; a picture already at the wanted size goes to the
        // encoder in its own depth.
        DibPtr deep(convertDibTo24(scaled.get()));
        if (!deep)
            return MI_E_FAIL;
        dib = std::move(deep);
    }
    // For a raw frame the record reports the size really encoded, such as 160 x 90 for a 160 x 160
    // request. With a context DIB it keeps the requested box.
    if (fromFrame) {
        int w = 0, h = 0;
        PelDibGetSize(dib.get(), &w, &h);
        t->width = w;
        t->height = h;
    }
    std::vector<uint8_t> bytes;
    const int rc = t->format == MI_FORMAT_JPEG ? PelDumpJpgMemory(dib.get(), 100, 0, &bytes)
                                               : PelDumpBmpMemory(dib.get(), 0, &bytes);
    if (rc != 0)
        return MI_E_FAIL;
    return storeThumbnail(bytes, t);
}
