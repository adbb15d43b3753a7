// Stands in for the outside picture library that resamples packed DIBs and
// writes them as JPEG or BMP. Packed DIB here means what the Windows clipboard
// carries: a 40-byte header, the palette, then bottom-up rows padded to four
// bytes. Output goes to memory: nothing of ours writes a picture to a shared
// temporary folder, where another user could read or replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>

// One packed DIB in its own heap block (the "movable global memory" of the
// original library); every Pel call that returns one hands over ownership.
struct PelDib {
    std::vector<uint8_t> bytes;
};
using HPELDIB = PelDib *;

// Header facts of a packed DIB, read byte by byte (little-endian).
struct PelDibInfo {
    int32_t width = 0;
    int32_t height = 0; // as stored: positive means bottom-up
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    size_t headerSize = 0;   // the header's own size field
    size_t paletteBytes = 0; // palette (or bit masks) between header and pixels
    size_t stride = 0;       // bytes per row, padded to four
    size_t pixelOffset = 0;  // from the start of the packed DIB
};

// Reads and checks the header of a packed DIB of `size` bytes: a size that does
// not cover the header, palette and every row is refused (returns false).
bool PelDibReadInfo(const uint8_t *packed, size_t size, PelDibInfo *info);

// A copy of `size` bytes as a new DIB, or null when they do not form one.
HPELDIB PelDibCreate(const uint8_t *packed, size_t size);
// A new bottom-up 24-bit DIB of `width` x `height` from top-down BGR rows of
// `srcStride` bytes.
HPELDIB PelDibFromBgr24(const uint8_t *rows, int width, int height, size_t srcStride);
// A new bottom-up 24-bit DIB of the picture, blended onto white where it is
// transparent.
HPELDIB PelDibFromImage(const QImage &image);
QImage PelDibToImage(HPELDIB dib);

void PelDibFree(HPELDIB dib);
HPELDIB PelDibDuplicate(HPELDIB dib);
// 0 on success.
int PelDibGetSize(HPELDIB dib, int *width, int *height);
// A new 24-bit DIB resampled with a smooth filter to width x height, or null.
HPELDIB PelDibResampleHQ(HPELDIB dib, int width, int height);

// Encodes the DIB as a complete JPEG file (quality 1..100) into `out`; 0 on success.
int PelDumpJpgMemory(HPELDIB dib, int quality, int flags, std::vector<uint8_t> *out);
// Encodes the DIB as a complete BMP file into `out`; 0 on success.
int PelDumpBmpMemory(HPELDIB dib, int flags, std::vector<uint8_t> *out);
