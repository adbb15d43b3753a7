// Decode time of a 24-megapixel PNG, GIF and PSD through our plug-ins, beside
// ImageMagick's convert turning the same files into raw pixels.  The PNG and
// GIF are made once at start-up by our own writers, the PSD by ImageMagick
// from the PNG (run-length rows, as documents usually come), all in a
// scratch folder of the plug-in tests' kind.  Run: bench/bench_plugins_decode
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "kelpacket.h"
#include "plugtestsupport.h"

// The PSD reader's pair, linked from kelPsd's codecs.
extern "C" PlugStruct *GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);

namespace
{

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

// A picture with smooth areas and texture, like a photograph reduced to
// what each format holds.
void fillRow(int32_t y, int32_t bytesPerPixel, std::vector<uint8_t> &row, std::mt19937 &rng)
{
    for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t noise = uint8_t(rng() & 7);
        if (bytesPerPixel == 3) {
            row[size_t(x) * 3] = uint8_t((x >> 4) + noise);
            row[size_t(x) * 3 + 1] = uint8_t((y >> 4) + noise);
            row[size_t(x) * 3 + 2] = uint8_t(((x + y) >> 5) ^ noise);
        } else {
            row[size_t(x)] = uint8_t(((x >> 5) + (y >> 5) + noise) & 0xFF);
        }
    }
}

bool writeFile(GetPlugStructFn make, const std::filesystem::path &path, int32_t bits)
{
    PlugStream *s = kelIOOpenFileStream(path.c_str(), 1);
    if (!s)
        return false;
    PlugStruct *c = make(s, 1, 0);
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = bits == 24 ? PLUG_COLOUR_INTERLEAVED : PLUG_COLOUR_INDEXED;
    info.bits = bits;
    info.planeCount = 1;
    info.width = kWidth;
    info.height = kHeight;
    if (bits == 8) {
        info.hasPalette = 1;
        info.paletteCount = 256;
        for (int k = 0; k < 256; ++k) {
            info.palette[k][0] = uint8_t(k);
            info.palette[k][1] = uint8_t(255 - k);
            info.palette[k][2] = uint8_t(k * 7);
        }
    }
    RowRequest request{};
    request.size = sizeof request;
    bool ok = c && c->BeginWrite(c, &info, &request) == 1 && c->WriteImageHeader(c) == 1;
    std::vector<uint8_t> row(size_t(std::max(request.rowBytes, kWidth * bits / 8)));
    std::mt19937 rng(1);
    for (int32_t y = 0; ok && y < kHeight; ++y) {
        fillRow(y, bits / 8, row, rng);
        uint8_t *planes[1] = {row.data()};
        ok = c->WriteRows(c, 1, planes, 0) != 0;
    }
    if (c)
        c->Close(c);
    kelIOCloseStream(s);
    return ok;
}

// The files, made on first use; the folder goes with them at exit.
struct Files {
    Files()
    {
        ok = writeFile(kel::pngGetPlugStruct, png, 24) && writeFile(kel::gifGetPlugStruct, gif, 8);
        if (ok && plugtest::haveTool("convert") &&
            plugtest::run({plugtest::convertTool(), png.string(), "-compress", "RLE", psd.string()}) != 0)
            std::filesystem::remove(psd);
    }
    plugtest::TempDir dir;
    const std::filesystem::path png = dir.path("big.png"), gif = dir.path("big.gif"),
                                psd = dir.path("big.psd");
    bool ok = false;
};

Files &files()
{
    static Files f;
    return f;
}

void decodeWithPlugin(benchmark::State &state, GetPlugStructFn make, const std::filesystem::path &path)
{
    if (!files().ok || !std::filesystem::exists(path)) {
        state.SkipWithError("could not make the files");
        return;
    }
    for (auto _ : state) {
        PlugStream *s = kelIOOpenFileStream(path.c_str(), 0);
        PlugStruct *c = make(s, 0, 0);
        ImageInfo info{};
        info.size = sizeof info;
        FrameInfo frame{};
        frame.size = sizeof frame;
        if (!c || c->ReadImageInfo(c, &info) != 1 || c->ReadFrameInfo(c, &frame) != 1) {
            state.SkipWithError("decode failed");
            break;
        }
        // Planar formats (PSD) hand out one plane per channel.
        const int32_t planeCount = std::clamp(frame.planeCount, 1, 4);
        const int32_t bitsPerPlane = planeCount > 1 ? 8 : std::max(info.bits, 8);
        const int32_t rowBytes = std::max(frame.bytesPerRow, info.width * bitsPerPlane / 8);
        std::vector<uint8_t> rows(size_t(rowBytes) * 64 * size_t(planeCount));
        uint8_t *planes[4];
        for (int32_t p = 0; p < planeCount; ++p)
            planes[p] = rows.data() + size_t(p) * size_t(rowBytes) * 64;
        for (int32_t y = 0; y < info.height; y += 64) {
            int32_t n = std::min(64, info.height - y);
            if (c->ReadRows(c, n, planes, rowBytes) != n) {
                state.SkipWithError("rows failed");
                break;
            }
        }
        benchmark::DoNotOptimize(rows.data());
        c->Close(c);
        kelIOCloseStream(s);
    }
    state.counters["megapixels"] = double(kWidth) * kHeight / 1e6;
}

// frame: ImageMagick reads every layer of a PSD as an image of its own, so
// "[0]" keeps it to the composite that our reader delivers.
void decodeWithMagick(benchmark::State &state, const std::filesystem::path &path, const char *map,
                      const char *frame = "")
{
    if (!files().ok || !std::filesystem::exists(path) || !plugtest::haveTool("convert")) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::vector<std::string> argv = {plugtest::convertTool(), path.string() + frame, "-depth", "8",
                                           std::string(map) + ":" + files().dir.path("out.raw").string()};
    for (auto _ : state) {
        if (plugtest::run(argv) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

void BM_PluginPng(benchmark::State &state)
{
    decodeWithPlugin(state, kel::pngGetPlugStruct, files().png);
}
void BM_MagickPng(benchmark::State &state)
{
    decodeWithMagick(state, files().png, "rgb");
}
void BM_PluginGif(benchmark::State &state)
{
    decodeWithPlugin(state, kel::gifGetPlugStruct, files().gif);
}
void BM_MagickGif(benchmark::State &state)
{
    decodeWithMagick(state, files().gif, "rgb");
}
void BM_PluginPsd(benchmark::State &state)
{
    decodeWithPlugin(state, GetPlugStruct, files().psd);
}
void BM_MagickPsd(benchmark::State &state)
{
    decodeWithMagick(state, files().psd, "rgb", "[0]");
}

} // namespace

BENCHMARK(BM_PluginPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PluginGif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickGif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PluginPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
