/*
 * Samples the first four bytes of up to five packets; the file version reads the start of the file
 * and passes it on.
 */
#include "bdavreader.h"

#include <cstdio>

namespace
{
constexpr size_t kPacket = 192;
constexpr size_t kPackets = 5;
constexpr size_t kReadBytes = 1920;
} // namespace

int32_t bdavKindFromBytes(const uint8_t *data, size_t size)
{
    if (!data)
        return 1;
    // Looks at offsets 0, 192, 384, 576 and 768; shorter data ends the loop early.
    for (size_t i = 0; i < kPackets; ++i) {
        const size_t at = i * kPacket;
        if (at + 4 > size)
            break;
        if (data[at] | data[at + 1] | data[at + 2] | data[at + 3])
            return 2;
    }
    return 1;
}

int32_t bdavTransportKind(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    uint8_t buffer[kReadBytes];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return bdavKindFromBytes(buffer, got);
}
