// Browsing a large folder of a media server to the end: minidlna on host 2
// of the test LAN with one folder of N photos (hard links of one small
// JPEG), browsed by the media-server control point on host 1 with requested
// count N, in pages of 20. (Count 0 would let minidlna answer the whole
// folder at once: some megabytes in one HTTP chunk, above the HTTP client's
// chunk limit, so such a browse fails once.) For each run:
//
//   time     SyncBrowseDirectory until the task has handed up the last page
//   ours     CPU time of this process in that span (the stack's threads:
//            requests, answer parsing, DIDL objects, the host side dropping
//            them) and its share of the wall time
//   server   CPU time of minidlna in that span
//   peak     the highest resident size of this process during the browse,
//            above its size before it
//
//   sudo build-x/bench/mscp_browse_bench [items] [runs]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baseutility/usekernelobject.h"
#include "netif/workingipaddrmanager.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/device.h"
#include "upnp/devices/eqo/servercontrollerdelegate.h"
#include "upnp/mediaitem.h"
#include "waitfor.h"

using Clock = std::chrono::steady_clock;
using velto::test::LanProcess;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace {

const bool kInLan = velto::test::EnterTestLan(2);
constexpr char kUdn[] = VELTO_DEVICE_UDN_FRAGMENT "-000000010000";

std::string S(const UString &s) { return s.c_str() ? s.c_str() : ""; }

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a process, in seconds.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long StatusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

class Browser : public ServerControllerDelegate {
public:
    int32_t OnServerAdded(DeviceData *) override
    {
        added = true;
        return 0;
    }
    int32_t OnSyncBrowseDirectory(BrowseContext *context, DeviceData *, uint32_t, uint32_t, UPtrArray *objects,
                                  void *) override
    {
        if (!objects) {
            failed = context ? context->m_nResult : -1;
            return 0;
        }
        for (int i = 0; i < objects->GetSize(); ++i) {
            auto *o = static_cast<MediaObject *>(objects->GetAt(i));
            if (o->AsContainer() && S(o->m_strTitle) == "photos") {
                folderId = S(o->m_strObjectID);
                folderChildren = o->AsContainer()->GetChildCount();
            }
            delete o;
        }
        received += objects->GetSize();
        lastTotal = context->m_nTotalMatches;
        objects->RemoveAll();
        return 0;
    }
    std::atomic<bool> added{false};
    std::atomic<int> received{0};
    std::atomic<int> failed{0};
    std::atomic<uint32_t> lastTotal{0};
    std::string folderId;
    int32_t folderChildren = -1;
};

}  // namespace

int main(int argc, char **argv)
{
    if (!kInLan) {
        std::fprintf(stderr, "needs the test LAN (root)\n");
        return 1;
    }
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    auto dir = std::filesystem::temp_directory_path() / ("velto-mscp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "media" / "photos");
    std::filesystem::create_directories(dir / "db");
    if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 " +
                     (dir / "one.jpg").string())
                        .c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    for (int i = 0; i < items; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%05d.jpg", i);
        std::filesystem::create_hard_link(dir / "one.jpg", dir / "media" / "photos" / name);
    }
    std::ofstream(dir / "minidlna.conf") << "port=8200\nnetwork_interface=eth0\nmedia_dir=" << (dir / "media").string()
                                         << "\ndb_dir=" << (dir / "db").string() << "\nlog_dir=" << dir.string()
                                         << "\nuuid=" << kUdn << "\ninotify=no\n";
    LanProcess server;
    if (!server.Start(2, {"/usr/sbin/minidlnad", "-f", (dir / "minidlna.conf").string(), "-P",
                          (dir / "minidlna.pid").string(), "-S", "-R"},
                      (dir / "minidlna.log").string())) {
        std::fprintf(stderr, "minidlnad could not be started\n");
        return 1;
    }
    CtrlPoint *cp = new CtrlPoint();
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    cp->Start(1900);
    auto *browser = new Browser();
    browser->SetListenerId(31);
    browser->SetCtrlPoint(cp);

    auto browseAll = [&](const char *id, uint32_t count) {
        uint32_t rid = 0;
        if (browser->SyncBrowseDirectory(kUdn, id, 0, count, "*", "", "", nullptr, &rid, 0, nullptr) != 0)
            return false;
        return WaitFor([&] { return browser->GetPendingCount() == 0; }, 600000);
    };
    int status = 0;
    if (!WaitFor([&] { return browser->added.load(); }, 30000)) {
        std::fprintf(stderr, "minidlna was not reported\n");
        status = 1;
    } else if (!WaitFor(
                   [&] {
                       // The folder's child count runs ahead of what a
                       // browse finds while the scan still writes.
                       std::ifstream log(dir / "minidlna.log");
                       std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                       if (text.find("finished (") == std::string::npos)
                           return false;
                       browseAll("64", 0);
                       if (browser->folderChildren != items)
                           return false;
                       // minidlna answers TotalMatches 0 while its database
                       // is busy after the scan.
                       browseAll(browser->folderId.c_str(), 1);
                       return browser->lastTotal == static_cast<uint32_t>(items);
                   },
                   300000)) {
        std::fprintf(stderr, "minidlna did not list %d photos (%d)\n", items, browser->folderChildren);
        status = 1;
    }
    if (status == 0) {
        std::printf("items %d, pages of %u\n", items, ServerControllerDelegate::kPageSize);
        std::printf("%-4s %10s %10s %8s %10s %10s\n", "run", "time ms", "ours ms", "ours %", "server ms", "peak KiB");
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            browser->received = 0;
            browser->failed = 0;
            std::ofstream("/proc/self/clear_refs") << "5";
            const long rssBefore = StatusKb("VmRSS:");
            const double cpu0 = CpuSeconds();
            const double server0 = ProcessCpuSeconds(server.Pid());
            const auto t0 = Clock::now();
            const bool ended = browseAll(browser->folderId.c_str(), static_cast<uint32_t>(items));
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const double ours = CpuSeconds() - cpu0;
            const double theirs = ProcessCpuSeconds(server.Pid()) - server0;
            const long peak = StatusKb("VmHWM:") - rssBefore;
            if (!ended || browser->received != items || browser->failed != 0) {
                std::fprintf(stderr, "run %d: %d of %d objects, failure %d\n", run, browser->received.load(), items,
                             browser->failed.load());
                status = 1;
                break;
            }
            times.push_back(wall * 1000);
            std::printf("%-4d %10.0f %10.0f %7.1f%% %10.0f %10ld\n", run, wall * 1000, ours * 1000,
                        100 * ours / wall, theirs * 1000, peak);
        }
        if (!times.empty()) {
            std::sort(times.begin(), times.end());
            std::printf("median time %.0f ms (%.2f ms per page)\n", times[times.size() / 2],
                        times[times.size() / 2] / ((items + 19) / 20));
        }
    }
    browser->Shutdown();
    delete browser;
    cp->Stop();
    cp->Release();
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Clear();
    }
    server.Stop();
    std::filesystem::remove_all(dir);
    return status;
}
