// Thumbnails per second through the thumbnail service, from request to
// listener, for 12-megapixel JPEGs and 1080p H.264 clips: cold (made by the
// media-information library, scaled, cropped and stored) and from the file
// cache, beside the library called directly and ffmpegthumbnailer on the same
// files (those of bench/mediainfo). Then the resident size while a scrolling
// view requests and cancels 10,000 items about 50 at a time, and the idle
// worker's CPU time and wake-ups.
#include <benchmark/benchmark.h>

#include "benchfiles.h"
#include "filethumbnailcachefetcher.h"
#include "filethumbnailfetcher.h"
#include "benchmedia.h"
#include "mediafixtures.h"
#include "thumbnaillistener.h"
#include "thumbnailmanager.h"
#include "vromediainfo.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kFiles = velto::bench::kMediaFiles;

using mediafixtures::run;

using velto::bench::Clips;
using velto::bench::MediaDir;
using velto::bench::Photos;

// Small photos for the scrolling run: many distinct keys, quick to make.
const std::string &smallPhoto()
{
    static const std::string f = [] {
        const std::string path = MediaDir() + "/small.jpg";
        if (!fs::exists(path))
            run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=1:d=1",
                 "-frames:v", "1", path});
        return path;
    }();
    return f;
}

QString programFolder()
{
    return QStringLiteral(VELTO_BINARY_DIR "/bin");
}

// CPU seconds of every thread of this process and of the programs it ran: on
// a shared machine the wall time says more about the neighbours than about us.
double cpuSeconds()
{
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return velto::bench::Seconds(self.ru_utime) + velto::bench::Seconds(self.ru_stime) +
           velto::bench::Seconds(children.ru_utime) + velto::bench::Seconds(children.ru_stime);
}

// Reports the CPU milliseconds per item since `start`.
void cpuPerItem(benchmark::State &state, double start)
{
    if (state.iterations() > 0)
        state.counters["cpu_ms_per_item"] = (cpuSeconds() - start) * 1000 / double(state.iterations());
}

class Item : public ThumbnailItem
{
public:
    explicit Item(const CThumbnailInfo &info) : m_info(info) {}
    CThumbnailInfo thumbnailInfo(int) override { return m_info; }
    CThumbnailInfo m_info;
};

class Counter : public ThumbnailListener
{
public:
    bool onThumbnailReady(ThumbnailItem *item, int, QPixmap *picture) override
    {
        ++delivered;
        if (!picture)
            ++failed;
        return keep && (!visible || visible(item));
    }
    int delivered = 0;
    int failed = 0;
    bool keep = false; // nothing stays in memory: every request goes to the worker
    // As the media views answer: a picture is kept only for an item in sight.
    std::function<bool(ThumbnailItem *)> visible;
};

// The service as the hub builds it, on a private cache folder.
struct Service {
    QTemporaryDir folder;
    FileThumbnailCacheFetcher cache{folder.path() + QStringLiteral("/cache")};
    FileThumbnailFetcher fetcher{programFolder()};
    Counter listener;
    std::unique_ptr<ThumbnailManager> manager = std::make_unique<ThumbnailManager>();
    uint32_t id = 0;

    Service()
    {
        manager->setPersistentCache(&cache);
        manager->registerFetcher(CThumbnailInfo::LocalFileSource, &fetcher);
        id = manager->newListenerId();
        manager->registerListener(id, &listener);
    }
    ~Service() { manager.reset(); }

    // One request, waited for on the GUI thread's event loop.
    bool one(Item &item)
    {
        const int before = listener.delivered;
        manager->request(id, &item, 0);
        while (listener.delivered == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return listener.failed == 0;
    }
};

void service(benchmark::State &state, const std::vector<std::string> &files, int kind, bool cached)
{
    Service s;
    if (!s.fetcher.hasMediaInfo()) {
        state.SkipWithError("libVroMediaInfo.so is not in the program's folder");
        return;
    }
    std::vector<std::unique_ptr<Item>> items;
    for (const std::string &f : files)
        items.push_back(std::make_unique<Item>(
            CThumbnailInfo(QString(), CThumbnailInfo::LocalFileSource, kind, QString::fromStdString(f), 1)));
    size_t n = 0;
    auto keyed = [&](size_t i, const QString &key) -> Item & {
        Item &item = *items[i % items.size()];
        item.m_info = CThumbnailInfo(key, CThumbnailInfo::LocalFileSource, kind, item.m_info.path(), 1);
        return item;
    };
    if (cached)
        for (size_t i = 0; i < items.size(); ++i)
            s.one(keyed(i, QStringLiteral("warm%1").arg(i)));
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        // Cold: a key never seen, so the cache misses and the library works.
        const size_t i = n++;
        Item &item = cached ? keyed(i, QStringLiteral("warm%1").arg(i % items.size()))
                            : keyed(i, QStringLiteral("cold%1").arg(i));
        if (!s.one(item)) {
            state.SkipWithError("no thumbnail");
            break;
        }
    }
    cpuPerItem(state, cpuStart);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The library's own sequence, loaded the way the program loads it.
void library(benchmark::State &state, const std::vector<std::string> &files)
{
    void *module =
        ::dlopen((programFolder() + QStringLiteral("/libVroMediaInfo.so")).toLocal8Bit().constData(),
                 RTLD_NOW | RTLD_LOCAL);
    auto create = module ? reinterpret_cast<PFN_CreateVroMI>(::dlsym(module, "CreateVroMI")) : nullptr;
    IVroMediaInfo *mi = nullptr;
    if (!create || create(&mi) != MI_OK || !mi) {
        state.SkipWithError("libVroMediaInfo.so did not load");
        return;
    }
    std::vector<QString> paths;
    for (const std::string &f : files)
        paths.push_back(QString::fromStdString(f));
    size_t i = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        const QString &p = paths[i++ % paths.size()];
        MIHANDLE h = mi->vtbl->Open(mi, reinterpret_cast<const char16_t *>(p.utf16()));
        MIThumbnail t{250, 250, MI_FORMAT_JPEG, 0, nullptr, 0};
        if (!h || mi->vtbl->GetMediaInfo(mi, h, nullptr, &t, 0xFFFF) != MI_OK) {
            state.SkipWithError("thumbnail failed");
            break;
        }
        benchmark::DoNotOptimize(t.data);
        mi->vtbl->FreeMediaInfo(mi, h, nullptr, &t);
        mi->vtbl->Close(mi, h);
    }
    cpuPerItem(state, cpuStart);
    state.SetItemsProcessed(int64_t(state.iterations()));
    mi->vtbl->Release(mi);
    ::dlclose(module);
}

void thumbnailer(benchmark::State &state, const std::vector<std::string> &files)
{
    const std::string out = MediaDir() + "/thumbnailer-out.jpg";
    size_t i = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        if (run({"ffmpegthumbnailer", "-i", files[i++ % files.size()], "-o", out, "-s", "250", "-c",
                 "jpeg"}) != 0) {
            state.SkipWithError("ffmpegthumbnailer failed or is not installed");
            break;
        }
    }
    cpuPerItem(state, cpuStart);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// What the service adds on its own: the source hands over bytes the library
// made beforehand, so only the queue, decoding, scaling, cropping, the cache
// write and the delivery are timed.
class Prefetched : public ThumbnailFetcher
{
public:
    QByteArray fetch(const CThumbnailInfo &info) override { return bytes.value(info.path()); }
    QMap<QString, QByteArray> bytes;
};

void serviceAlone(benchmark::State &state, const std::vector<std::string> &files, int kind)
{
    Service s;
    Prefetched source;
    std::vector<std::unique_ptr<Item>> items;
    for (const std::string &f : files) {
        const QString path = QString::fromStdString(f);
        source.bytes.insert(path, s.fetcher.fetchthumb(path, 250, 250));
        items.push_back(std::make_unique<Item>(
            CThumbnailInfo(QString(), CThumbnailInfo::LocalFileSource, kind, path, 1)));
    }
    s.manager->registerFetcher(CThumbnailInfo::LocalFileSource, &source);
    size_t n = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        const size_t i = n++;
        Item &item = *items[i % items.size()];
        item.m_info = CThumbnailInfo(QStringLiteral("alone%1").arg(i), CThumbnailInfo::LocalFileSource, kind,
                                     item.m_info.path(), 1);
        if (!s.one(item)) {
            state.SkipWithError("no thumbnail");
            break;
        }
    }
    cpuPerItem(state, cpuStart);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Photo12MP_Library(benchmark::State &state)
{
    library(state, Photos());
}
void BM_Photo12MP_ServiceCold(benchmark::State &state)
{
    service(state, Photos(), CThumbnailInfo::PhotoKind, false);
}
void BM_Photo12MP_ServiceFileCache(benchmark::State &state)
{
    service(state, Photos(), CThumbnailInfo::PhotoKind, true);
}
void BM_Photo12MP_ServiceOwnWork(benchmark::State &state)
{
    serviceAlone(state, Photos(), CThumbnailInfo::PhotoKind);
}
void BM_Photo12MP_ffmpegthumbnailer(benchmark::State &state)
{
    thumbnailer(state, Photos());
}
void BM_Video1080p_Library(benchmark::State &state)
{
    library(state, Clips());
}
void BM_Video1080p_ServiceCold(benchmark::State &state)
{
    service(state, Clips(), CThumbnailInfo::VideoKind, false);
}
void BM_Video1080p_ServiceFileCache(benchmark::State &state)
{
    service(state, Clips(), CThumbnailInfo::VideoKind, true);
}
void BM_Video1080p_ServiceOwnWork(benchmark::State &state)
{
    serviceAlone(state, Clips(), CThumbnailInfo::VideoKind);
}
void BM_Video1080p_ffmpegthumbnailer(benchmark::State &state)
{
    thumbnailer(state, Clips());
}

// A view scrolling through 10,000 items: each new item is requested, the one
// 50 rows back is cancelled, and the GUI thread turns its loop in between. The
// resident size is sampled every 1,000 items.
void BM_Scroll10000_Resident(benchmark::State &state)
{
    constexpr int kItems = 10000;
    constexpr int kVisible = 50;
    for (auto _ : state) {
        Service s;
        std::vector<std::unique_ptr<Item>> items;
        items.reserve(kItems);
        s.listener.keep = true;
        s.listener.visible = [&](ThumbnailItem *item) {
            for (size_t i = items.size() > kVisible ? items.size() - kVisible : 0; i < items.size(); ++i)
                if (items[i].get() == item)
                    return true;
            return false;
        };
        const QString path = QString::fromStdString(smallPhoto());
        long first = 0, last = 0, peak = 0;
        for (int i = 0; i < kItems; ++i) {
            items.push_back(std::make_unique<Item>(CThumbnailInfo(QStringLiteral("scroll%1").arg(i),
                                                                  CThumbnailInfo::LocalFileSource,
                                                                  CThumbnailInfo::PhotoKind, path, 1)));
            s.manager->request(s.id, items.back().get(), 0);
            if (i >= kVisible)
                s.manager->cancel(s.id, items[size_t(i - kVisible)].get(), 0);
            // About one screen row per frame: the loop turns as it would at 60 Hz.
            if (i % 5 == 0) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (i % 1000 == 999) {
                const long rss = velto::bench::ResidentKiB();
                if (!first)
                    first = rss;
                last = rss;
                peak = std::max(peak, rss);
            }
        }
        state.counters["rss_first_kib"] = double(first);
        state.counters["rss_last_kib"] = double(last);
        state.counters["rss_peak_kib"] = double(peak);
        state.counters["delivered"] = double(s.listener.delivered);
    }
}

long contextSwitches()
{
    long total = 0;
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent *e = ::readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    ::closedir(tasks);
    return total;
}

// The idle service: CPU seconds and wake-ups per second of the whole process
// while the GUI thread sleeps. Beside it, the same measure of a thread that
// polls every 500 microseconds, as a worker without a condition would.
void idle(benchmark::State &state, bool polling)
{
    Service s;
    std::atomic<bool> stop{false};
    std::thread poller;
    if (polling)
        poller = std::thread([&] {
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state) {
        const double cpu = velto::bench::OwnCpuSeconds();
        const long switches = contextSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.counters["cpu_ms_per_s"] = (velto::bench::OwnCpuSeconds() - cpu) * 1000 / 2;
        state.counters["wakeups_per_s"] = double(contextSwitches() - switches) / 2;
    }
    stop = true;
    if (poller.joinable())
        poller.join();
}

void BM_IdleService(benchmark::State &state)
{
    idle(state, false);
}
void BM_IdleService_With500usPoller(benchmark::State &state)
{
    idle(state, true);
}

} // namespace

BENCHMARK(BM_Photo12MP_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Photo12MP_ServiceCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Photo12MP_ServiceFileCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Photo12MP_ServiceOwnWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Photo12MP_ffmpegthumbnailer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_ServiceCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_ServiceFileCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_ServiceOwnWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Video1080p_ffmpegthumbnailer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scroll10000_Resident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IdleService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IdleService_With500usPoller)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    // Pixmaps are made in the delivery slot: a GUI application, off screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The service's log lines would be timed too.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
