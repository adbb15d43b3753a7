// Decode time of a 24-megapixel PNG, GIF and PSD through our plug-ins, beside
// ImageMagick's convert turning the same files into raw pixels.  The PNG and
// GIF are made once at start-up by our own writers, the PSD by ImageMagick
// from the PNG (run-length rows, as documents usually come), all in a
// private temporary folder.  Run: bench/bench_plugins_decode
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "kelpacket.h"

// The PSD reader's pair, linked from kelPsd's codecs.
extern "C" PlugStruct* GetPlugStruct(PlugStream* stream, int32_t forWrite, int32_t formatId);

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

struct Files {
    std::filesystem::path dir, png, gif, psd;
    bool ok = false;
};

// A picture with smooth areas and texture, like a photograph reduced to
// what each format holds.
void fillRow(int32_t y, int32_t bytesPerPixel, std::vector<uint8_t>& row, std::mt19937& rng)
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

bool writeFile(GetPlugStructFn make, const std::filesystem::path& path, int32_t bits)
{
    PlugStream* s = kelIOOpenFileStream(path.c_str(), 1);
    if (!s)
        return false;
    PlugStruct* c = make(s, 1, 0);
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
        uint8_t* planes[1] = {row.data()};
        ok = c->WriteRows(c, 1, planes, 0) != 0;
    }
    if (c)
        c->Close(c);
    kelIOCloseStream(s);
    return ok;
}

Files& files()
{
    static Files f = [] {
        Files made;
        char pattern[] = "/tmp/velto_bench_XXXXXX";
        if (!mkdtemp(pattern))
            return made;
        made.dir = pattern;
        made.png = made.dir / "big.png";
        made.gif = made.dir / "big.gif";
        made.psd = made.dir / "big.psd";
        made.ok = writeFile(kel::pngGetPlugStruct, made.png, 24) && writeFile(kel::gifGetPlugStruct, made.gif, 8);
        if (made.ok && std::system("command -v convert >/dev/null 2>&1") == 0) {
            const std::string cmd = "convert '" + made.png.string() + "' -compress RLE '" + made.psd.string() + "'";
            if (std::system(cmd.c_str()) != 0)
                std::filesystem::remove(made.psd);
        }
        // The handler outlives this static (registered while it is being
        // built, it runs after its destructor), so it keeps its own copy.
        static std::string folder;
        folder = made.dir.string();
        std::atexit([] { std::filesystem::remove_all(folder); });
        return made;
    }();
    return f;
}

void decodeWithPlugin(benchmark::State& state, GetPlugStructFn make, const std::filesystem::path& path)
{
    if (!files().ok || !std::filesystem::exists(path)) {
        state.SkipWithError("could not make the files");
        return;
    }
    for (auto _ : state) {
        PlugStream* s = kelIOOpenFileStream(path.c_str(), 0);
        PlugStruct* c = make(s, 0, 0);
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
        uint8_t* planes[4];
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
void decodeWithMagick(benchmark::State& state, const std::filesystem::path& path, const char* map,
                      const char* frame = "")
{
    if (!files().ok || !std::filesystem::exists(path) || std::system("command -v convert >/dev/null 2>&1") != 0) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::string tool = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    const std::string out = std::string(map) + ":" + (files().dir / "out.raw").string();
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            const std::string in = path.string() + frame;
            execlp(tool.c_str(), tool.c_str(), in.c_str(), "-depth", "8", out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

void BM_PluginPng(benchmark::State& state) { decodeWithPlugin(state, kel::pngGetPlugStruct, files().png); }
void BM_MagickPng(benchmark::State& state) { decodeWithMagick(state, files().png, "rgb"); }
void BM_PluginGif(benchmark::State& state) { decodeWithPlugin(state, kel::gifGetPlugStruct, files().gif); }
void BM_MagickGif(benchmark::State& state) { decodeWithMagick(state, files().gif, "rgb"); }
void BM_PluginPsd(benchmark::State& state) { decodeWithPlugin(state, GetPlugStruct, files().psd); }
void BM_MagickPsd(benchmark::State& state) { decodeWithMagick(state, files().psd, "rgb", "[0]"); }

} // namespace

BENCHMARK(BM_PluginPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PluginGif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickGif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PluginPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
