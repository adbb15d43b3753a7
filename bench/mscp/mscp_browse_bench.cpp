// Browsing a large folder of a media server to the end: minidlna on host 2
// of the test LAN with one folder of N photos (hard links of one small
// JPEG), browsed by the media-server control point on host 1 with requested
// count N, in pages of 20. (Count 0 would let minidlna answer the whole
// folder at once: some megabytes in one HTTP chunk, above the HTTP client's
// chunk limit, so such a browse fails once.) For each run:
//
//   time     SyncBrowseDirectory until the task has handed up the last page
//            (the listener's clock at that page)
//   ours     CPU time of this process in that span (the stack's threads:
//            requests, answer parsing, DIDL objects, the host side dropping
//            them) and its share of the wall time
//   server   CPU time of minidlna in that span
//   peak     the highest resident size of this process during the browse,
//            above its size before it
//   plain    the same walk by a plain SOAP client (python on host 1, a
//            connection per page as ours, the answer read whole, no DIDL
//            parsed)
//
// Then one page (StartingIndex 0, 20 items) several times: ours from
// SyncBrowseDirectory to the page handed up, the plain client's request to
// its answer read; medians.
//
// Goals: one page <= plain + 3 ms; the walk <= 1.2 x the plain walk.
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
#include <thread>
#include <vector>

#include "../timing.h"
#include "baseutility/usekernelobject.h"
#include "netif/workingipaddrmanager.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/description/device.h"
#include "upnp/servercontrollerdelegate.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"
#include "waitfor.h"

using velto::bench::Clock;
using velto::bench::CpuSeconds;
using velto::bench::Median;
using velto::test::LanProcess;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
constexpr char kUdn[] = VELTO_DEVICE_UDN_FRAGMENT "-000000010000";

std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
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

// A plain SOAP client: "page" browses the first page N times and prints
// the median in ms; "walk" pages through the folder and prints the total.
constexpr char kPlainClient[] = R"(
import http.client, re, sys, time
host, port, path, oid, mode, n = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
ct = 'urn:schemas-upnp-org:service:ContentDirectory:1'
def browse(start, count):
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:Browse xmlns:u="%s">'
            '<ObjectID>%s</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>'
            '<StartingIndex>%d</StartingIndex><RequestedCount>%d</RequestedCount><SortCriteria></SortCriteria>'
            '</u:Browse></s:Body></s:Envelope>' % (ct, oid, start, count)).encode()
    c = http.client.HTTPConnection(host, port)
    c.request('POST', path, body, {'Content-Type': 'text/xml; charset="utf-8"',
                                   'SOAPAction': '"%s#Browse"' % ct, 'Connection': 'close'})
    data = c.getresponse().read()
    c.close()
    m = re.search(rb'<NumberReturned>(\d+)</NumberReturned>', data)
    return int(m.group(1)) if m else 0
if mode == 'page':
    times = []
    for _ in range(n):
        t = time.perf_counter()
        browse(0, 20)
        times.append((time.perf_counter() - t) * 1000)
    times.sort()
    print('%.3f' % times[len(times) // 2])
else:
    t = time.perf_counter()
    i = 0
    while i < n:
        got = browse(i, 20)
        if got == 0:
            break
        i += got
    print('%.3f %d' % ((time.perf_counter() - t) * 1000, i))
)";

double PlainClient(const std::string &host, const std::string &port, const std::string &path,
                   const std::string &id, const char *mode, int n)
{
    std::string out;
    if (RunOnHost(1, {"python3", "-c", kPlainClient, host, port, path, id, mode, std::to_string(n)}, &out) !=
        0)
        return -1;
    return std::atof(out.c_str());
}

class Browser : public ServerControllerDelegate
{
public:
    int32_t OnServerAdded(DeviceData *) override
    {
        added = true;
        return 0;
    }
    int32_t OnSyncBrowseDirectory(BrowseContext *context, DeviceData *, uint32_t, uint32_t,
                                  UPtrArray *objects, void *) override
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
        lastPageAt = Clock::now();
        return 0;
    }
    std::atomic<Clock::time_point> lastPageAt{};
    std::atomic<bool> added{false};
    std::atomic<int> received{0};
    std::atomic<int> failed{0};
    std::atomic<uint32_t> lastTotal{0};
    std::string folderId;
    int32_t folderChildren = -1;
};

} // namespace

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
    std::ofstream(dir / "minidlna.conf")
        << "port=8200\nnetwork_interface=eth0\nmedia_dir=" << (dir / "media").string()
        << "\ndb_dir=" << (dir / "db").string() << "\nlog_dir=" << dir.string() << "\nuuid=" << kUdn
        << "\ninotify=no\n";
    LanProcess server;
    if (!server.Start(2,
                      {"/usr/sbin/minidlnad", "-f", (dir / "minidlna.conf").string(), "-P",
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
                       std::string text((std::istreambuf_iterator<char>(log)),
                                        std::istreambuf_iterator<char>());
                       if (text.find("finished (") == std::string::npos)
                           return false;
                       browseAll("64", 0);
                       if (browser->folderChildren != items)
                           return false;
                       // minidlna answers TotalMatches 0 while its database
                       // is busy after the scan.
                       browseAll(browser->folderId.c_str(), 1);
                       if (browser->lastTotal != static_cast<uint32_t>(items))
                           return false;
                       // Its pages can still come back empty for a while
                       // after that, which ends a walk early: one untimed
                       // walk has to see every item first.
                       browser->received = 0;
                       return browseAll(browser->folderId.c_str(), static_cast<uint32_t>(items)) &&
                              browser->received == items;
                   },
                   300000)) {
        std::fprintf(stderr, "minidlna did not list %d photos (%d)\n", items, browser->folderChildren);
        status = 1;
    }
    std::string controlHost, controlPort, controlPath;
    if (status == 0) {
        DlanAutoMutex guard(&g_pStackLock);
        DeviceData *device = nullptr;
        Service *service = nullptr;
        UUrl base;
        if (browser->FindDevice(kUdn, &device) == 0 && device &&
            device->FindServiceByType("urn:schemas-upnp-org:service:ContentDirectory:", &service) == 0 &&
            device->GetURLBase(base) == 0) {
            controlHost = S(base.GetHost());
            controlPort = std::to_string(base.GetPort());
            controlPath = S(service->GetControlURL());
        }
    }
    if (status == 0) {
        std::printf("items %d, pages of %u\n", items, ServerControllerDelegate::kPageSize);
        std::printf("%-4s %10s %10s %8s %10s %10s %10s\n", "run", "time ms", "ours ms", "ours %", "server ms",
                    "peak KiB", "plain ms");
        std::vector<double> times;
        std::vector<double> plainTimes;
        for (int run = 0; run < runs; ++run) {
            browser->received = 0;
            browser->failed = 0;
            std::ofstream("/proc/self/clear_refs") << "5";
            const long rssBefore = StatusKb("VmRSS:");
            const double cpu0 = CpuSeconds();
            const double server0 = ProcessCpuSeconds(server.Pid());
            const auto t0 = Clock::now();
            const bool ended = browseAll(browser->folderId.c_str(), static_cast<uint32_t>(items));
            const double wall = std::chrono::duration<double>(browser->lastPageAt.load() - t0).count();
            const double ours = CpuSeconds() - cpu0;
            const double theirs = ProcessCpuSeconds(server.Pid()) - server0;
            const long peak = StatusKb("VmHWM:") - rssBefore;
            if (!ended || browser->received != items || browser->failed != 0) {
                std::fprintf(stderr, "run %d: %d of %d objects, failure %d\n", run, browser->received.load(),
                             items, browser->failed.load());
                status = 1;
                break;
            }
            times.push_back(wall * 1000);
            const double plain =
                PlainClient(controlHost, controlPort, controlPath, browser->folderId, "walk", items);
            plainTimes.push_back(plain);
            std::printf("%-4d %10.0f %10.0f %7.1f%% %10.0f %10ld %10.0f\n", run, wall * 1000, ours * 1000,
                        100 * ours / wall, theirs * 1000, peak, plain);
        }
        if (!times.empty()) {
            const double median = Median(times);
            const double plain = Median(plainTimes);
            std::printf("median time %.0f ms (%.2f ms per page), plain %.0f ms: %.2f x (goal <= 1.2)\n",
                        median, median / ((items + 19) / 20), plain, plain > 0 ? median / plain : 0.0);
        }
        // One page, again and again: the handing up is timed closely, not
        // by the 10 ms steps of WaitFor.
        constexpr int kPages = 21;
        std::vector<double> pages;
        for (int i = 0; i < kPages && status == 0; ++i) {
            browser->received = 0;
            uint32_t rid = 0;
            const auto t0 = Clock::now();
            if (browser->SyncBrowseDirectory(kUdn, browser->folderId.c_str(), 0, 20, "*", "", "", nullptr,
                                             &rid, 0, nullptr) != 0) {
                status = 1;
                break;
            }
            const auto limit = t0 + std::chrono::seconds(10);
            while (browser->received < 20 && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            pages.push_back(
                std::chrono::duration<double, std::milli>(browser->lastPageAt.load() - t0).count());
            WaitFor([&] { return browser->GetPendingCount() == 0; }, 10000);
            if (browser->received != 20) {
                std::fprintf(stderr, "page %d: %d objects\n", i, browser->received.load());
                status = 1;
            }
        }
        if (status == 0) {
            const double plain =
                PlainClient(controlHost, controlPort, controlPath, browser->folderId, "page", kPages);
            std::printf("one page: ours %.2f ms, plain %.2f ms, ours - plain %.2f ms (goal <= 3)\n",
                        Median(pages), plain, Median(pages) - plain);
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
