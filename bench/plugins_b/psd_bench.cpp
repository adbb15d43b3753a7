// Decode time of a 24-megapixel PSD through kelPsd, side by side with
// ImageMagick's convert decoding the same file to raw pixels.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace {

// Times two ways from one PSD file to pixels: the plugin, called inside this process through its
// stream and row functions, and a convert process started anew for each iteration. Both ask the
// same function for the file, which makes it if it is not there yet, before the timed loop begins.
// Both report megapixels per second of wall time, so the convert figure includes starting the
// process.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

bool Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit ends the child at once, so it neither goes on as a
    // second benchmark nor flushes buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The document is made once per run: a smooth picture (a plasma field
// enlarged) such as a photograph gives, stored with run-length rows.
const std::string& Document() {
  // Worked out on the first call and kept for the process. The file stays in the temporary
  // directory and a later run takes it as it is, so changed convert arguments show only once the
  // old file is deleted.
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "velto-bench-24mp.psd").string();
    if (!std::filesystem::exists(p)) {
      Run({"convert", "-seed", "7", "-size", "1500x1000", "plasma:", "-resize",
           std::to_string(kWidth) + "x" + std::to_string(kHeight) + "!", "-depth", "8", "-type", "TrueColor", p});
    }
    return p;
  }();
  return path;
}

void BM_PsdDecodeKelPsd(benchmark::State& state) {
  const std::string& path = Document();
  const std::string module = std::string(VELTO_BINARY_DIR) + "/bin/libkelPsd.so";
  KelPlugModule* m = kelIOLoadPlugin(module.c_str());
  GetPlugInfoFn info = nullptr;
  GetPlugStructFn create = nullptr;
  if (!m || !kelIOPluginPair(m, 0, &info, &create)) {
    state.SkipWithError("libkelPsd.so not loaded");
    return;
  }
  constexpr int kRows = 64;
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kRows));
  uint8_t* rows[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  for (auto _ : state) {
    PlugStream* s = kelIOOpenFileStream(path.c_str(), 0);
    PlugStruct* c = s ? create(s, 0, 0) : nullptr;
    if (!c) {
      if (s) kelIOCloseStream(s);
      state.SkipWithError("the document was not made (ImageMagick missing?)");
      break;
    }
    ImageInfo image{};
    image.size = sizeof image;
    FrameInfo frame{};
    frame.size = sizeof frame;
    if (!c->ReadImageInfo(c, &image) || !c->ReadFrameInfo(c, &frame)) {
      state.SkipWithError("not read");
      c->Close(c);
      kelIOCloseStream(s);
      break;
    }
    // Each band overwrites the one before. 4000 rows make 62 bands of 64 and a last one of 32,
    // hence the std::min.
    for (int y = 0; y < image.height; y += kRows) c->ReadRows(c, std::min(kRows, image.height - y), rows, kWidth);
    benchmark::DoNotOptimize(planes[1][kWidth / 2]);
    c->Close(c);
    kelIOCloseStream(s);
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  kelIOUnloadPlugin(m);
}
BENCHMARK(BM_PsdDecodeKelPsd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsdDecodeImageMagick(benchmark::State& state) {
  const std::string& path = Document();
  for (auto _ : state) {
    if (!Run({"convert", path, "-depth", "8", "rgb:/dev/null"})) {
      state.SkipWithError("convert failed (ImageMagick missing?)");
      break;
    }
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
// Wall time is needed here because the decoding happens in a child process, whose CPU time is not
// this thread's.
BENCHMARK(BM_PsdDecodeImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
