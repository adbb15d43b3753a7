// One decoder of kelPacket driven over arbitrary bytes the way the host
// drives it: probe, header, whole picture, then every layer with its
// properties.  PLUG_FUZZ_PAIR names the format pair (set by CMake).
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/imaging.h"
#include "kelpacket.h"

namespace
{

int32_t swallow(int32_t id, int32_t size, const void *value, void *)
{
    // Touch what the codec hands out, so a bad pointer shows; free the text
    // handle the receiver owns.
    if (id == PROP_TEXT_LAYER && size == int32_t(sizeof(TextLayerInfo))) {
        TextLayerInfo t;
        std::memcpy(&t, value, sizeof t);
        if (t.text)
            kelHeapFree(nullptr, t.text);
    } else if (size > 0) {
        volatile uint8_t sink = static_cast<const uint8_t *>(value)[size - 1];
        (void)sink;
    }
    return 1;
}

// Rows of one frame into buffers of the size the frame asks for.
void readRows(PlugStruct *c, const FrameInfo &f, int32_t bytesPerSample)
{
    const int64_t w = int64_t(f.right) - f.left, h = int64_t(f.bottom) - f.top;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || f.planeCount < 1 || f.planeCount > 5)
        return;
    const int64_t rowBytes = std::max<int64_t>(f.bytesPerRow, w * bytesPerSample);
    if (rowBytes > 4096 * 4 + 64)
        return;
    std::vector<std::vector<uint8_t>> rows(size_t(f.planeCount), std::vector<uint8_t>(size_t(rowBytes) * 4));
    std::vector<uint8_t *> planes;
    for (auto &r : rows)
        planes.push_back(r.data());
    for (int64_t y = 0; y < h; y += 4) {
        int32_t n = int32_t(std::min<int64_t>(4, h - y));
        if (c->ReadRows(c, n, planes.data(), int32_t(rowBytes)) != n)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PlugStream *s = kelIOOpenMemoryStream(data, size);
    PlugStruct *c = kel::PLUG_FUZZ_PAIR(s, 0, 0);
    if (c) {
        ImageInfo info{};
        info.size = sizeof info;
        if (c->ReadImageInfo(c, &info) == 1 && info.width <= 4096 && info.height <= 4096) {
            int32_t bytesPerSample = info.colourType == PLUG_COLOUR_INTERLEAVED ? std::max(info.bits / 8, 3)
                                                                                : std::max(info.bits / 8, 1);
            if (c->EnumImageProperties)
                c->EnumImageProperties(c, swallow, nullptr);
            FrameInfo frame{};
            frame.size = sizeof frame;
            if (c->ReadFrameInfo && c->ReadFrameInfo(c, &frame) == 1)
                readRows(c, frame, bytesPerSample);
            for (int32_t k = 0; k < info.layerCount && k < 8 && c->BeginReadFrame; ++k) {
                FrameInfo layer{};
                layer.size = sizeof layer;
                if (c->BeginReadFrame(c, &layer) == 1) {
                    if (c->EnumFrameProperties)
                        c->EnumFrameProperties(c, swallow, nullptr);
                    readRows(c, layer, bytesPerSample);
                }
                if (!c->NextFrame || c->NextFrame(c) != 1)
                    break;
            }
        }
        c->GetLastError(c);
        c->Close(c);
    }
    kelIOCloseStream(s);
    return 0;
}
