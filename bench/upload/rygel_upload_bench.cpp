// Upload throughput through the function table to Rygel in the test LAN:
// the stack on host 1 uploads a 100 MiB file (slot 53) to Rygel on host 2
// while the benchmark polls slot 55 every millisecond. Per run, and as
// medians:
//
//   setup      slot 53 called to the first body byte counted as sent
//              (GetProtocolInfo, CreateObject, connection, interim 100)
//   body       the first body byte to the last, as slot 55 counts them
//   body MB/s  file size / body (10^6 bytes per MB)
//   result     slot 53 called to the result callback; Rygel holds its final
//              status back for about 5.5 s after the body, so this is
//              mostly the peer's
//   curl       the same file posted by curl on host 1 to an import URI that
//              slot 9 had Rygel create: the interim 100 to the last body
//              byte written, what the peer and the link allow
//   CPU s/GiB  this process's CPU time from the first body byte to the last
//              (the benchmark's own polling included), and curl's for its
//              whole run, per GiB of body
//
// Goal: body MB/s >= 0.8 x curl MB/s.
//
// Every upload of the stack is checked to arrive whole and unchanged.
//
//   sudo build/bench/rygel_upload_bench [runs] [MiB]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "../timing.h"
#include "uploadpeer_rygel.h"

using velto::bench::Clock;
using velto::bench::CpuSeconds;
using velto::bench::Median;
using velto::bench::Seconds;
using namespace uploadpeer;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

// Slot 9's answer: the import URI of the object Rygel created.
std::mutex g_createdMutex;
std::string g_importUri;
int32_t g_createResult = 1;
bool g_created = false;

int32_t OnCreateObject(int32_t result, PresentItem *item, int32_t, uint32_t)
{
    std::lock_guard<std::mutex> guard(g_createdMutex);
    g_created = true;
    g_createResult = result;
    g_importUri.clear();
    if (item && item->pDetails && item->pDetails->nResCount > 0 && item->pDetails->ppRes[0]->szImportUri)
        g_importUri = item->pDetails->ppRes[0]->szImportUri;
    return 0;
}

// "hh:mm:ss.uuuuuu" at the start of a line of curl's trace, in seconds.
double TraceTime(const std::string &trace, const std::string &marker)
{
    const size_t at = trace.find(marker);
    if (at == std::string::npos)
        return -1;
    const size_t line = trace.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(trace.c_str() + start, "%d:%d:%lf", &h, &m, &sec) != 3)
        return -1;
    return h * 3600.0 + m * 60.0 + sec;
}

// Seconds from the interim 100 to the last body byte curl wrote, or -1.
double CurlBody(UploadStack &stack, const std::string &udn, const fs::path &file, const std::string &title,
                double *cpu)
{
    *cpu = 0;
    {
        std::lock_guard<std::mutex> guard(g_createdMutex);
        g_created = false;
    }
    uint32_t handle = 0;
    if (stack.F().DOZUZA_MscpCreateObject(stack.C(), udn.c_str(), "DLNA.ORG_AnyContainer", title.c_str(),
                                          file.c_str(), 1, &handle) != 0)
        return -1;
    std::string uri;
    if (!velto::test::WaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(g_createdMutex);
                uri = g_importUri;
                return g_created;
            },
            10000) ||
        uri.empty())
        return -1;
    std::string trace;
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    RunCommand("curl -sv --trace-time -o /dev/null -X POST -H 'Expect: 100-continue' -H 'Content-Type: "
               "video/mp4' -T " +
                   file.string() + " '" + uri + "'",
               &trace);
    *cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    const double from = TraceTime(trace, "< HTTP/1.1 100"), to = TraceTime(trace, "completely uploaded");
    return from < 0 || to < from ? -1 : to - from;
}

bool SameFile(const fs::path &a, const fs::path &b)
{
    FILE *fa = std::fopen(a.c_str(), "rb");
    FILE *fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        const size_t n = std::fread(x.data(), 1, x.size(), fa);
        const size_t m = std::fread(y.data(), 1, y.size(), fb);
        same = n == m && std::equal(x.begin(), x.begin() + static_cast<long>(n), y.begin());
        if (n == 0)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan)
        return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const uint64_t mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const uint64_t bytes = mib << 20;

    const fs::path dir = Scratch("bench");
    const fs::path file = dir / "big.mp4";
    if (!WritePattern(file, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    const std::string udn = VendorUdn(777);
    RygelPeer peer;
    const std::string started = peer.Start(2, udn);
    if (!started.empty()) {
        std::fprintf(stderr, "%s\n", started.c_str());
        return 1;
    }
    ServerCallbackTable servers{};
    servers.OnCreateObject = reinterpret_cast<YRGUPNP_HostCallback>(&OnCreateObject);
    UploadStack stack(&servers);
    UpnpComponent *c = stack.C();
    const UpnpFuncTable &f = stack.F();
    if (!stack.Ready() || f.DOZUZA_EnableMSCP(c, 1) != 0 || f.DOZUZA_EnableUploader(c, 1) != 0 ||
        !stack.WaitListed(udn + " velto-rygel", 30000)) {
        std::fprintf(stderr, "Rygel not listed, or the uploader is off\n%s\n", peer.Log().c_str());
        return 1;
    }

    std::printf("upload of %llu MiB to Rygel, %d runs\n", static_cast<unsigned long long>(mib), runs);
    std::printf("%4s %10s %10s %10s %10s %10s %10s %10s %10s\n", "run", "setup ms", "body s", "body MB/s",
                "result s", "curl s", "curl MB/s", "CPU s/GiB", "curl s/GiB");
    std::vector<double> setup, body, rate, result, curl, curlRate, cpu, curlCpu;
    const double gib = static_cast<double>(bytes) / static_cast<double>(1ull << 30);
    for (int run = 0; run < runs; ++run) {
        const std::string title = "bench-" + std::to_string(run);
        g_results.Clear();
        uint32_t id = 0;
        const Clock::time_point t0 = Clock::now();
        if (f.DOZUZA_UploadFile(c, udn.c_str(), "DLNA.ORG_AnyContainer", title.c_str(), file.c_str(),
                                reinterpret_cast<void *>(static_cast<uintptr_t>(run)), &id) != 0) {
            std::fprintf(stderr, "slot 53 refused the upload\n");
            return 1;
        }
        Clock::time_point first{}, last{}, end{};
        double cpuFirst = 0, cpuLast = 0;
        const Clock::time_point limit = t0 + std::chrono::seconds(600);
        while (g_results.Of(id).empty() && Clock::now() < limit) {
            uint64_t total = 0, sent = 0;
            if (stack.Progress(id, &total, &sent) == 0) {
                const Clock::time_point now = Clock::now();
                if (sent > 0 && first == Clock::time_point{}) {
                    first = now;
                    cpuFirst = CpuSeconds(RUSAGE_SELF);
                }
                if (sent == bytes && last == Clock::time_point{}) {
                    last = now;
                    cpuLast = CpuSeconds(RUSAGE_SELF);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        end = Clock::now();
        const std::vector<Result> r = g_results.Of(id);
        const std::vector<fs::path> arrived = peer.Arrived(title);
        if (r.size() != 1 || r[0].state != 0 || first == Clock::time_point{} || last == Clock::time_point{} ||
            arrived.size() != 1 || !SameFile(arrived[0], file)) {
            std::fprintf(stderr, "run %d failed: %zu results, state %u, %zu files arrived\n%s\n", run,
                         r.size(), r.empty() ? 99u : r[0].state, arrived.size(), peer.Log().c_str());
            return 1;
        }
        peer.RemoveArrived(title);
        setup.push_back(Seconds(first - t0) * 1000);
        body.push_back(Seconds(last - first));
        rate.push_back(static_cast<double>(bytes) / 1e6 / body.back());
        result.push_back(Seconds(end - t0));
        cpu.push_back((cpuLast - cpuFirst) / gib);

        double curlSeconds = 0;
        const double c = CurlBody(stack, udn, file, "curl-" + std::to_string(run), &curlSeconds);
        peer.RemoveArrived("curl-" + std::to_string(run));
        if (c > 0) {
            curl.push_back(c);
            curlRate.push_back(static_cast<double>(bytes) / 1e6 / c);
            curlCpu.push_back(curlSeconds / gib);
        }
        std::printf("%4d %10.0f %10.2f %10.1f %10.2f %10.2f %10.1f %10.2f %10.2f\n", run, setup.back(),
                    body.back(), rate.back(), result.back(), c, c > 0 ? curlRate.back() : 0.0, cpu.back(),
                    c > 0 ? curlCpu.back() : 0.0);
    }
    std::printf("%4s %10.0f %10.2f %10.1f %10.2f %10.2f %10.1f %10.2f %10.2f\n", "med", Median(setup),
                Median(body), Median(rate), Median(result), Median(curl), Median(curlRate), Median(cpu),
                Median(curlCpu));
    if (Median(curlRate) > 0)
        std::printf("body / curl: %.2f (goal >= 0.8)\n", Median(rate) / Median(curlRate));
    fs::remove_all(dir);
    return 0;
}
