// Feeds arbitrary bytes to the multi-picture reader and the host's JPEG
// reader behind it: the probe, the index, and every frame it leads to.
#include <cstdint>
#include <vector>

#include "imaging/imaging.h"

// Drives one reader through its function pointers: image info, image properties, then begin,
// properties, rows and next for at most 16 frames. A zero answer from a step ends the walk, yet
// GetLastError and Close still run. The stream is closed after the reader that was made from it.
extern "C" PlugStruct *GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);

namespace
{
// 4,194,304 pixels, such as 2048 by 2048. A larger frame has its rows skipped, but the walk still
// goes on to the next one.
constexpr int64_t kMaxPixels = int64_t(1) << 22;
int32_t Ignore(int32_t, int32_t, const void *, void *)
{
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PlugStream *s = kelIOOpenMemoryStream(data, size);
    PlugStruct *c = GetPlugStruct(s, 0, 0);
    if (!c) {
        kelIOCloseStream(s);
        return 0;
    }
    ImageInfo info{};
    info.size = sizeof info;
    if (c->ReadImageInfo(c, &info)) {
        c->EnumImageProperties(c, Ignore, nullptr);
        for (int frame = 0; frame < 16; ++frame) {
            FrameInfo f{};
            f.size = sizeof f;
            if (!c->BeginReadFrame(c, &f))
                break;
            c->EnumFrameProperties(c, Ignore, nullptr);
            // Widened before subtracting, so that extreme edges cannot overflow a narrower type.
            const int64_t w = int64_t(f.right) - f.left, h = int64_t(f.bottom) - f.top;
            if (w > 0 && h > 0 && w * h <= kMaxPixels) {
                std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
                uint8_t *plane = row.data();
                for (int64_t y = 0; y < h; ++y)
                    if (c->ReadRows(c, 1, &plane, static_cast<int32_t>(row.size())) != 1)
                        break;
            }
            if (!c->NextFrame(c))
                break;
        }
    }
    c->GetLastError(c);
    c->Close(c);
    kelIOCloseStream(s);
    return 0;
}
