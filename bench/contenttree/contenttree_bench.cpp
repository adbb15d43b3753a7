// The content tree on a pictures folder of N files (100, 1,000, 10,000),
// by direct calls into the tree, as the Browse action makes them:
//
//   BM_BrowsePage         BrowseDirectChildren of All Pictures, one page of
//                         100 (from the middle of the larger folders)
//   BM_PageToTheEnd       pages of 100 from index 0 until the last file
//   BM_MetadataOfLastItem BrowseMetadata of the folder's last item
//
// Every request lists the folder afresh (the tree keeps no state), so one
// request must cost time linear in N; the counter per_file shows it (time
// of one request over N). Paging to the end makes N/100 such requests.
//
//   build-x/bench/contenttree_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "baseutility/dmshelper.h"
#include "runtime/mmemory.h"

namespace fs = std::filesystem;

namespace
{

constexpr int32_t kPage = 100;

fs::path g_root;
int g_files = -1;

// The pictures folder of a scratch home holds exactly n files.
void UseFolderOf(int n)
{
    if (g_files == n)
        return;
    if (g_root.empty()) {
        g_root = fs::temp_directory_path() / ("velto-contenttree-" + std::to_string(::getpid()));
        fs::create_directories(g_root / "config");
        ::setenv("HOME", g_root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    }
    fs::remove_all(g_root / "Pictures");
    fs::create_directories(g_root / "Pictures");
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%05d.jpg", i);
        if (FILE *f = std::fopen((g_root / "Pictures" / name).c_str(), "wb")) {
            std::fputs("jpeg", f);
            std::fclose(f);
        }
    }
    g_files = n;
}

std::string IdOf(char type, const std::string &path)
{
    char *id = nullptr;
    Dms_helper_MakeObjectId(path.c_str(), &id, type);
    std::string out = id ? id : "";
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, id);
    return out;
}

// One request; the number of records handed out.
int32_t Request(const std::string &id, int32_t flag, int32_t start, int32_t count)
{
    MediaRecord *records = nullptr;
    int32_t total = 0;
    if (Dms_helper_BrowseMediaObject(id.c_str(), flag, start, &records, &count, &total) != 0)
        return -1;
    Dms_helper_FreeObjects(records, records ? count : 0);
    return count;
}

void PerFile(benchmark::State &state, int n, int requestsPerIteration)
{
    state.counters["per_file"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * requestsPerIteration * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BrowsePage(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    UseFolderOf(n);
    const std::string allPictures = IdOf('0', "301");
    const int32_t start = n > 2 * kPage ? n / 2 : 0;
    for (auto _ : state) {
        int32_t got = Request(allPictures, DMS_BROWSE_DIRECT_CHILDREN, start, kPage);
        if (got != kPage)
            state.SkipWithError("short page");
    }
    PerFile(state, n, 1);
}

void BM_PageToTheEnd(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    UseFolderOf(n);
    const std::string allPictures = IdOf('0', "301");
    const int pages = (n + kPage - 1) / kPage;
    for (auto _ : state) {
        int seen = 0;
        for (int32_t start = 0; start < n; start += kPage)
            seen += Request(allPictures, DMS_BROWSE_DIRECT_CHILDREN, start, kPage);
        if (seen != n)
            state.SkipWithError("listing incomplete");
    }
    state.counters["pages"] = pages;
    PerFile(state, n, pages);
}

void BM_MetadataOfLastItem(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    UseFolderOf(n);
    const std::string last = IdOf('1', "301/" + std::to_string(n - 1));
    for (auto _ : state) {
        if (Request(last, DMS_BROWSE_METADATA, 0, 0) != 1)
            state.SkipWithError("no last item");
    }
    PerFile(state, n, 1);
}

// Grouped by folder size so that each folder is made once.
void Sizes(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_BrowsePage)->Arg(100)->Apply(Sizes);
BENCHMARK(BM_MetadataOfLastItem)->Arg(100)->Apply(Sizes);
BENCHMARK(BM_PageToTheEnd)->Arg(100)->Apply(Sizes);
BENCHMARK(BM_BrowsePage)->Arg(1000)->Apply(Sizes);
BENCHMARK(BM_MetadataOfLastItem)->Arg(1000)->Apply(Sizes);
BENCHMARK(BM_PageToTheEnd)->Arg(1000)->Apply(Sizes);
BENCHMARK(BM_BrowsePage)->Arg(10000)->Apply(Sizes);
BENCHMARK(BM_MetadataOfLastItem)->Arg(10000)->Apply(Sizes);
BENCHMARK(BM_PageToTheEnd)->Arg(10000)->Apply(Sizes);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_root.empty())
        fs::remove_all(g_root);
    return 0;
}
