// The codec settings file beside the library, narrow or UTF-16.
#include <cstddef>
#include <cstdint>

#include "codecsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DecoderLists lists;
    appendCodecSettings(data, size, &lists);
    (void)codecSettingsValid(data, size);
    return 0;
}
