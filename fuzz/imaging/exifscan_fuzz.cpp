// The bytes as the head of a JPEG file, and as a bare TIFF structure.
#include "exifscan.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const KelExifFacts jpeg = kelScanJpegExif(data, size);
    const KelExifFacts tiff = kelScanTiffExif(data, size);
    if (jpeg.orientation < 0 || jpeg.orientation > 8 || tiff.orientation < 0 || tiff.orientation > 8)
        __builtin_trap();
    return 0;
}
