#include "photoheader.h"

#include <cstring>
#include <limits>

namespace
{

uint16_t big16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t big32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t little16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t little32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool answer(int64_t w, int64_t h, int &width, int &height)
{
    constexpr int64_t most = std::numeric_limits<int>::max();
    if (w <= 0 || h <= 0 || w > most || h > most)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

// The segments up to the first frame header, each right after the one before.
// Only the frame headers of the Huffman-coded forms count (baseline, extended,
// progressive, lossless). Other forms, image data before any frame header,
// fill bytes or markers without a length among the segments (the library
// finds no size behind those), or a walk that leaves the marker structure go
// to the library.
bool jpegSize(const uint8_t *data, size_t size, int &width, int &height)
{
    size_t at = 2;
    while (at + 2 <= size) {
        if (data[at] != 0xFF)
            return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return false;
        // A second picture start, the end, image data, or the start of a
        // hierarchical picture (frames of several sizes).
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0xDE)
            return false;
        if (at + 4 > size)
            return false;
        const size_t length = big16(data + at + 2);
        if (length < 2)
            return false;
        if (marker >= 0xC0 && marker <= 0xC3) {
            // Precision, then the number of lines and of samples per line.
            if (length < 8 || at + 9 > size)
                return false;
            return answer(big16(data + at + 7), big16(data + at + 5), width, height);
        }
        if (marker >= 0xC5 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC)
            return false;
        at += 2 + length;
    }
    return false;
}

bool pngSize(const uint8_t *data, size_t size, int &width, int &height)
{
    // The image header is the first chunk: length 13, then its type.
    if (size < 24 || big32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    return answer(big32(data + 16), big32(data + 20), width, height);
}

bool gifSize(const uint8_t *data, size_t size, int64_t fileSize, int &width, int &height)
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return false;
    // The library answers only once the global colour table is there as well.
    const uint8_t flags = data[10];
    const int64_t table = (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0;
    if (fileSize < 13 + table)
        return false;
    return answer(little16(data + 6), little16(data + 8), width, height);
}

bool bmpSize(const uint8_t *data, size_t size, int64_t fileSize, int &width, int &height)
{
    // The size is the information header's. The file header's size field is
    // advisory: writers get it wrong by a byte or two, or leave it 0, and
    // ImageMagick and Qt read such a bitmap by its information header (the
    // library reads none). Only a file too short for the pixels its header
    // declares has no size.
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t header = little32(data + 14);
    if (fileSize < 14 + int64_t(header))
        return false;
    int64_t w, h;
    uint32_t bits, compression, coded = 0;
    if (header == 12) { // the old core header: 16-bit sides, never coded
        w = little16(data + 18);
        h = little16(data + 20);
        bits = little16(data + 24);
        compression = 0;
    } else if (header == 40 || header == 124) {
        if (size < 38)
            return false;
        // A negative height is a picture stored top row first.
        w = int32_t(little32(data + 18));
        h = int32_t(little32(data + 22));
        bits = little16(data + 28);
        compression = little32(data + 30);
        coded = little32(data + 34);
    } else {
        return false;
    }
    const int64_t rows = h < 0 ? -h : h;
    const int64_t pixels = little32(data + 10);
    if (w <= 0 || rows <= 0 || pixels < 14 + int64_t(header) || pixels > fileSize)
        return false;
    constexpr uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;
    if (compression == kRgb || compression == kBitfields || compression == kAlphaBitfields) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return false;
        const int64_t stride = (w * bits + 31) / 32 * 4;
        if ((fileSize - pixels) / stride < rows)
            return false;
    } else if (coded != 0 ? fileSize - pixels < int64_t(coded) : fileSize == pixels) {
        // Run-length or embedded coding: its length is the header's image
        // size, when the header gives one.
        return false;
    }
    return answer(w, rows, width, height);
}

} // namespace

bool photoHeaderSize(const uint8_t *head, size_t size, int64_t fileSize, int &width, int &height)
{
    if (!head || size < 3)
        return false;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return jpegSize(head, size, width, height);
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return pngSize(head, size, width, height);
    if (head[0] == 'G')
        return gifSize(head, size, fileSize, width, height);
    if (head[0] == 'B')
        return bmpSize(head, size, fileSize, width, height);
    return false;
}
