// Feeds arbitrary bytes, as an image pack in a memory file, to our Photo CD
// access library at every resolution and format, and walks the bitmap it
// returns as kelPcd does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "pcdlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("pcd", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    PCDreference ref = nullptr;
    if (PCDrefOpen(fd, &ref) == PCD_OK) {
        for (int32_t format : {PCD_FORMAT_GREY8, PCD_FORMAT_RGB24}) {
            PCDsetFormat(ref, format);
            for (int32_t r = PCD_RES_MAX; r >= 0; --r) {
                PCDsetResolution(ref, r);
                void *dib = nullptr;
                if (PCDloadImage(ref, 0, &dib) == PCD_OK) {
                    const auto *d = static_cast<const uint8_t *>(dib);
                    uint32_t width, height;
                    std::memcpy(&width, d + 4, 4);
                    std::memcpy(&height, d + 8, 4);
                    const uint32_t bits = d[14];
                    const size_t rowBytes = ((width * bits + 31) / 8) & ~size_t(3);
                    uint8_t sum = 0;
                    for (uint32_t y = 0; y < height; ++y)
                        sum = static_cast<uint8_t>(sum + d[40 + 1024 + rowBytes * y + rowBytes - 1]);
                    asm volatile("" : : "r"(sum));
                    std::free(dib);
                    break;
                }
            }
        }
        PCDrefClose(ref);
    }
    close(fd);
    return 0;
}
