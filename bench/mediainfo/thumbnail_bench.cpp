// Thumbnails per second for 12-megapixel photos and 1080p H.264 clips, beside
// ffmpegthumbnailer on the same files. The media are made on the first run
// (ffmpeg) under the build tree. Both sides make a 250-pixel JPEG, the size the
// program asks for; ffmpegthumbnailer runs as the separate program it is, so
// its figures include starting it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cvromiproxy.h"
#include "benchmedia.h"
#include "mediafixtures.h"
#include "textconv.h"

namespace fs = std::filesystem;

namespace
{

constexpr int kFiles = velto::bench::kMediaFiles;

// The media tests' runner: no shell, the tool's output to /dev/null.
using mediafixtures::run;

using velto::bench::Clips;
using velto::bench::MediaDir;
using velto::bench::Photos;

void ours(benchmark::State &state, const std::vector<std::string> &files)
{
    IVroMediaInfo *mi = nullptr;
    vroMICreate(&mi);
    std::vector<std::u16string> paths;
    for (const std::string &f : files) {
        std::u16string p;
        for (char32_t c : utf8ToUtf32(f))
            p.push_back(char16_t(c));
        paths.push_back(p);
    }
    size_t i = 0;
    for (auto _ : state) {
        // The program's own sequence: open, one 250 x 250 JPEG, free, close.
        MIHANDLE h = mi->vtbl->Open(mi, paths[i++ % paths.size()].c_str());
        MIThumbnail t{250, 250, 1, 0, nullptr, 0};
        if (!h || mi->vtbl->GetMediaInfo(mi, h, nullptr, &t, 0) != MI_OK) {
            state.SkipWithError("thumbnail failed");
            break;
        }
        benchmark::DoNotOptimize(t.data);
        mi->vtbl->FreeMediaInfo(mi, h, nullptr, &t);
        mi->vtbl->Close(mi, h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    mi->vtbl->Release(mi);
}

void thumbnailer(benchmark::State &state, const std::vector<std::string> &files)
{
    const std::string out = MediaDir() + "/thumbnailer-out.jpg";
    size_t i = 0;
    for (auto _ : state) {
        if (run({"ffmpegthumbnailer", "-i", files[i++ % files.size()], "-o", out, "-s", "250", "-c",
                 "jpeg"}) != 0) {
            state.SkipWithError("ffmpegthumbnailer failed or is not installed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Photo12MP_VroMediaInfo(benchmark::State &state)
{
    ours(state, Photos());
}
void BM_Photo12MP_ffmpegthumbnailer(benchmark::State &state)
{
    thumbnailer(state, Photos());
}
void BM_Video1080p_VroMediaInfo(benchmark::State &state)
{
    ours(state, Clips());
}
void BM_Video1080p_ffmpegthumbnailer(benchmark::State &state)
{
    thumbnailer(state, Clips());
}

} // namespace

BENCHMARK(BM_Photo12MP_VroMediaInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Photo12MP_ffmpegthumbnailer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_VroMediaInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_ffmpegthumbnailer)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
