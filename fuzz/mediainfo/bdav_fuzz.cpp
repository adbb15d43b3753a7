// The first bytes of a BDAV stream, of any length.
#include <cstddef>
#include <cstdint>

#include "bdavreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int32_t kind = bdavKindFromBytes(data, size < 1920 ? size : 1920);
    if (kind != 1 && kind != 2)
        __builtin_trap();
    return 0;
}
