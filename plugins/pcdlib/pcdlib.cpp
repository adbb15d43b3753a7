#include "pcdlib.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// Where an image pack keeps its uncompressed base images: 2048-byte sectors,
// each image in rows of YCC 4:2:0 (two luma rows, then one row of each
// chroma component at half width).
struct BaseImage {
    int64_t offset;
    int width;
    int height;
};
constexpr BaseImage kBaseImages[3] = {
    {4 * 2048, 192, 128},  // Base/16
    {23 * 2048, 384, 256}, // Base/4
    {96 * 2048, 768, 512}, // Base
};
constexpr int64_t kSignatureOffset = 2048;
constexpr char kSignature[] = "PCD_IPI";
// The image pack attributes: the low two bits say how far the stored picture
// must be turned, counter-clockwise, to stand as it was taken (0, 90, 180 or
// 270 degrees). Portrait pictures are stored on their side.
constexpr int64_t kAttributesOffset = 0x0E02;
constexpr int kDibHeaderBytes = 40;
constexpr int kColourTableBytes = 1024;

bool readAt(int fd, int64_t offset, void *buffer, size_t count)
{
    auto *out = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

void put16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

unsigned char clampByte(double v)
{
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<unsigned char>(v + 0.5);
}

} // namespace

struct PCDRef {
    int fd = -1;
    int quarterTurns = 0; // counter-clockwise
    int32_t format = PCD_FORMAT_RGB24;
    int32_t resolution = PCD_RES_BASE;
};

extern "C" {

uint16_t PCDrefOpen(int fd, PCDreference *ref)
{
    if (fd < 0 || !ref)
        return PCD_E_BADARG;
    *ref = nullptr;
    char signature[sizeof(kSignature) - 1];
    if (!readAt(fd, kSignatureOffset, signature, sizeof signature) ||
        std::memcmp(signature, kSignature, sizeof signature) != 0)
        return PCD_E_NOTPCD;
    unsigned char attributes = 0;
    if (!readAt(fd, kAttributesOffset, &attributes, 1))
        return PCD_E_NOTPCD;
    auto *r = new (std::nothrow) PCDRef;
    if (!r)
        return PCD_E_NOMEM;
    r->fd = fd;
    r->quarterTurns = attributes & 3;
    *ref = r;
    return PCD_OK;
}

uint16_t PCDsetFormat(PCDreference ref, int32_t format)
{
    if (!ref || (format != PCD_FORMAT_GREY8 && format != PCD_FORMAT_RGB24))
        return PCD_E_BADARG;
    ref->format = format;
    return PCD_OK;
}

uint16_t PCDsetResolution(PCDreference ref, int32_t resolution)
{
    if (!ref || resolution < 0 || resolution > PCD_RES_MAX)
        return PCD_E_BADARG;
    ref->resolution = resolution;
    return PCD_OK;
}

uint16_t PCDloadImage(PCDreference ref, int32_t reserved, void **bitmap)
{
    if (!ref || reserved != 0 || !bitmap)
        return PCD_E_BADARG;
    *bitmap = nullptr;
    if (ref->resolution > PCD_RES_BASE)
        return PCD_E_NORES;
    const BaseImage &base = kBaseImages[ref->resolution];
    const int w = base.width;
    const int h = base.height;

    // A pack cut short before this resolution's rows holds no picture at this
    // size; the caller then steps down to a smaller one.
    std::vector<unsigned char> ycc(static_cast<size_t>(w) * 3 / 2 * h);
    if (!readAt(ref->fd, base.offset, ycc.data(), ycc.size()))
        return PCD_E_NORES;

    const bool grey = ref->format == PCD_FORMAT_GREY8;
    const int bits = grey ? 8 : 24;
    const int bytesPerPixel = bits / 8;
    // The picture as it stands, stored pixel (x, y) for each of its pixels.
    const bool sideways = ref->quarterTurns & 1;
    const int outW = sideways ? h : w;
    const int outH = sideways ? w : h;
    auto storedX = [&](int x, int y) {
        return ref->quarterTurns == 1   ? w - 1 - y
               : ref->quarterTurns == 2 ? w - 1 - x
               : ref->quarterTurns == 3 ? y
                                        : x;
    };
    auto storedY = [&](int x, int y) {
        return ref->quarterTurns == 1   ? x
               : ref->quarterTurns == 2 ? h - 1 - y
               : ref->quarterTurns == 3 ? h - 1 - x
                                        : y;
    };
    const int rowBytes = ((outW * bits + 31) / 32) * 4;
    const size_t total = kDibHeaderBytes + kColourTableBytes + static_cast<size_t>(rowBytes) * outH;
    auto *dib = static_cast<unsigned char *>(std::calloc(1, total));
    if (!dib)
        return PCD_E_NOMEM;

    put32(dib, kDibHeaderBytes);
    put32(dib + 4, static_cast<uint32_t>(outW));
    put32(dib + 8, static_cast<uint32_t>(outH));
    put16(dib + 12, 1);
    put16(dib + 14, static_cast<uint32_t>(bits));
    put32(dib + 20, static_cast<uint32_t>(rowBytes) * outH);
    // Pixels per metre stay 0: a Photo CD base image has no physical size.
    if (grey) {
        put32(dib + 32, 256);
        for (int i = 0; i < 256; ++i) {
            unsigned char *e = dib + kDibHeaderBytes + 4 * i;
            e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        }
    }
    std::vector<unsigned char> stored(static_cast<size_t>(w) * h * bytesPerPixel);

    // Each pair of rows is stored as Y, Y, C1, C2.
    const size_t pairBytes = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        const unsigned char *pair = ycc.data() + pairBytes * (y / 2);
        const unsigned char *luma = pair + static_cast<size_t>(w) * (y & 1);
        const unsigned char *c1 = pair + 2 * static_cast<size_t>(w);
        const unsigned char *c2 = c1 + w / 2;
        unsigned char *out = stored.data() + static_cast<size_t>(w) * bytesPerPixel * y;
        for (int x = 0; x < w; ++x) {
            // Photo YCC: luma as stored is the display value; the chroma pair is
            // centred on 156 and 137. The factors are the standard ones with the
            // luma scale of 1.3584 taken out, so that white stays white.
            const double l = luma[x];
            if (grey) {
                out[x] = clampByte(l);
                continue;
            }
            const double cb = 1.632639 * (c1[x / 2] - 156.0);
            const double cr = 1.340762 * (c2[x / 2] - 137.0);
            out[3 * x + 0] = clampByte(l + cb);
            out[3 * x + 1] = clampByte(l - 0.194 * cb - 0.509 * cr);
            out[3 * x + 2] = clampByte(l + cr);
        }
    }

    // Turned upright, into the DIB's bottom-up rows.
    unsigned char *pixels = dib + kDibHeaderBytes + kColourTableBytes;
    for (int y = 0; y < outH; ++y) {
        unsigned char *out = pixels + static_cast<size_t>(rowBytes) * (outH - 1 - y);
        for (int x = 0; x < outW; ++x) {
            const size_t from = (static_cast<size_t>(storedY(x, y)) * w + storedX(x, y)) * bytesPerPixel;
            std::memcpy(out + static_cast<size_t>(x) * bytesPerPixel, &stored[from], bytesPerPixel);
        }
    }
    *bitmap = dib;
    return PCD_OK;
}

uint16_t PCDrefClose(PCDreference ref)
{
    if (!ref)
        return PCD_E_BADARG;
    delete ref;
    return PCD_OK;
}

} // extern "C"
