// Date texts: the scan of a JPEG file's first bytes and the library's date field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jpegdatescan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)jpegDateScan(data, size < 1024 ? size : 1024);
    (void)encodedDateToSeconds(std::string(reinterpret_cast<const char *>(data), size < 256 ? size : 256));
    return 0;
}
