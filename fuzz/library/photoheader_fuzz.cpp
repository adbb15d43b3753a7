// Photo headers of any content: segment lengths and sides come from the bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "photoheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input as a whole file, and as the head of a larger one.
    for (const int64_t fileSize : {int64_t(size), int64_t(size) + 4096}) {
        int width = -1;
        int height = -1;
        const bool answered = photoHeaderSize(data, size, fileSize, width, height);
        // An answer is a picture's size; no answer leaves both alone.
        if (answered ? width <= 0 || height <= 0 : width != -1 || height != -1)
            __builtin_trap();
    }
    return 0;
}
