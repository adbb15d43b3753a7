// The ADTS scan walks frame lengths read from the file.
#include <cstddef>
#include <cstdint>

#include "adtsscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks a chunk size, so chunk boundaries fall everywhere.
    const size_t chunk = size_t(data[0]) * 8 + 16;
    data += 1;
    size -= 1;
    AdtsScanner scanner;
    bool first = true;
    size_t offset = 0;
    while (offset < size) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        size_t start = 0;
        if (first) {
            const long run = scanner.findRun(data + offset, n);
            if (run < 0)
                return 0;
            start = size_t(run);
            first = false;
        }
        size_t done = scanner.countFrames(data + offset, n, start);
        if (done > n)
            __builtin_trap();
        if (offset + n >= size)
            break;
        offset += done == 0 ? n : done;
    }
    (void)scanner.durationMs();
    return 0;
}
