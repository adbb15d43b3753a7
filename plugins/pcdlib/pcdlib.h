// Photo CD access library: the small library of ours that kelPcd loads from
// its own folder. It reads the uncompressed base resolutions of an image pack
// (Base/16, Base/4 and Base) and converts them into a packed bottom-up DIB,
// turned upright as the pack's attributes say (portraits are stored on their
// side).
// The higher resolutions of a pack are Huffman coded; this library reports
// them as not available (PCD_E_NORES), so a caller that steps down from the
// largest index ends at the largest picture it can deliver.
#pragma once

#include <cstdint>

#define PCDLIB_API __attribute__((visibility("default")))

extern "C" {

// Results are 16-bit, 0 for success.
enum : uint16_t {
    PCD_OK = 0,
    PCD_E_BADARG = 1,
    PCD_E_NOTPCD = 2,
    PCD_E_READ = 3,
    PCD_E_NOMEM = 4,
    PCD_E_NORES = 3001, // the picture does not exist at this resolution
};

// Formats for PCDsetFormat.
enum : int32_t {
    PCD_FORMAT_GREY8 = 10, // 8-bit luminance
    PCD_FORMAT_RGB24 = 11, // 24-bit blue, green, red
};

// Resolution indices for PCDsetResolution: 0 Base/16 (192 x 128),
// 1 Base/4 (384 x 256), 2 Base (768 x 512); 3 to 6 are the compressed
// resolutions, which this library does not decode.
enum : int32_t { PCD_RES_BASE16 = 0, PCD_RES_BASE4 = 1, PCD_RES_BASE = 2, PCD_RES_MAX = 6 };

typedef struct PCDRef *PCDreference;

// Opens the image pack behind fd (a descriptor open for reading; the library
// reads with pread and never closes it). 0 and *ref set when it is a Photo CD
// image pack.
PCDLIB_API uint16_t PCDrefOpen(int fd, PCDreference *ref);
PCDLIB_API uint16_t PCDsetFormat(PCDreference ref, int32_t format);
PCDLIB_API uint16_t PCDsetResolution(PCDreference ref, int32_t resolution);
// Decodes the picture into a new packed DIB: a 40-byte bitmap information
// header, a colour table of 1024 bytes, then the rows bottom-up, each padded
// to a multiple of 4 bytes. *bitmap is a block from malloc that the caller
// releases with free(). The second argument is reserved and must be 0.
PCDLIB_API uint16_t PCDloadImage(PCDreference ref, int32_t reserved, void **bitmap);
PCDLIB_API uint16_t PCDrefClose(PCDreference ref);

} // extern "C"
