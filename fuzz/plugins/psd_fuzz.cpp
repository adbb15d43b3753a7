// Feeds arbitrary bytes to the PSD reader: header, resources, layer records,
// composite and layer rows, and the text-layer descriptors.
#include <cstdint>
#include <vector>

#include "imaging/imaging.h"

// Runs the same bytes through two passes: pass 0 reads the composite through ReadFrameInfo, pass 1
// walks up to 64 layers through BeginReadFrame and NextFrame. Each pass opens its own stream and
// reader, so the layer walk does not depend on where the composite rows left off. Both hand their
// frames to ReadFrameRows.
extern "C" PlugStruct *GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);

namespace
{

// Keeps one input from taking seconds: rows beyond this many samples are not asked for.
constexpr int64_t kMaxSamples = int64_t(1) << 22;

int32_t Ignore(int32_t, int32_t, const void *, void *)
{
    return 1;
}

void ReadFrameRows(PlugStruct *c, const FrameInfo &f, int bits)
{
    const int64_t w = int64_t(f.right) - f.left, h = int64_t(f.bottom) - f.top;
    // Planes count towards the limit: 1024 by 1024 in 4 planes is exactly 4,194,304 samples and is
    // still read.
    if (w <= 0 || h <= 0 || w * h * f.planeCount > kMaxSamples || f.planeCount > 8)
        return;
    // Depths below 8 bits count as one byte a sample. A width of 10 gives 28 at 16 bits and 18 at
    // 1 bit, the spare 8 bytes included.
    const int32_t stride = static_cast<int32_t>(w * (bits / 8 > 0 ? bits / 8 : 1) + 8);
    std::vector<std::vector<uint8_t>> buffers(f.planeCount,
                                              std::vector<uint8_t>(static_cast<size_t>(stride) * 3));
    std::vector<uint8_t *> planes;
    for (auto &b : buffers)
        planes.push_back(b.data());
    // Every call asks for three rows, which is why each buffer holds three strides. With 7 rows
    // the calls start at 0, 3 and 6.
    for (int64_t y = 0; y < h; y += 3)
        if (c->ReadRows(c, 3, planes.data(), stride) == 0)
            break;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (int pass = 0; pass < 2; ++pass) {
        PlugStream *s = kelIOOpenMemoryStream(data, size);
        PlugStruct *c = GetPlugStruct(s, 0, 0);
        if (!c) {
            kelIOCloseStream(s);
            return 0;
        }
        ImageInfo info{};
        info.size = sizeof info;
        if (c->ReadImageInfo(c, &info)) {
            FrameInfo f{};
            f.size = sizeof f;
            if (pass == 0) {
                if (c->ReadFrameInfo(c, &f))
                    ReadFrameRows(c, f, info.bits);
            } else {
                for (int32_t i = 0; i < info.layerCount && i < 64; ++i) {
                    if (!c->BeginReadFrame(c, &f))
                        break;
                    c->EnumFrameProperties(c, Ignore, nullptr);
                    ReadFrameRows(c, f, info.bits);
                    if (!c->NextFrame(c))
                        break;
                }
            }
        }
        c->GetLastError(c);
        c->Close(c);
        kelIOCloseStream(s);
    }
    return 0;
}
