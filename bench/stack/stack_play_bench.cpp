// Push-to-play latency through the function table in the test LAN, medians
// over several runs, for a WAV served by our own file server to gmediarender:
//
//   total      slot 25 called to the first GetTransportInfo answer PLAYING
//              (slot 26 is sent as soon as slot 25 has answered)
//   uri, play  slot 25 and slot 26 to their answers
//   ttfb       curl on the renderer's host: our file server's time to the
//              first byte of the same URL (connection included)
//   ours       the stack's share: the time spent inside the slot calls plus
//              ttfb; the rest is the renderer's
//
//   sudo build/bench/stack_play_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netns.h"
#include "renderertesthost.h"
#include "stacktesthost.h"
#include "waitfor.h"

using Clock = std::chrono::steady_clock;
using namespace renderertest;
using namespace stacktest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace {

const bool kInLan = velto::test::EnterTestLan(2);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Answer(const char *slot, int32_t cookie, Call *out)
{
    return WaitFor(
        [&] {
            for (const Call &c : CallsOf(slot))
                if (c.cookie == cookie) {
                    *out = c;
                    return true;
                }
            return false;
        },
        10000);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!kInLan)
        return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto dir = std::filesystem::temp_directory_path() / ("velto-stack-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "tone.wav").string();
    std::ofstream(wav, std::ios::binary) << SilentWav(60);

    const std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-000000000777";
    LanProcess renderer;
    if (!renderer.Start(2, {"gmediarender", "-I", "eth0", "-p", "49494", "-u", udn, "-f", "Renderer",
                            "--gstout-audiopipe=fakesink sync=true", "--gstout-videopipe=fakesink sync=true"},
                        (dir / "gmediarender.log").string()))
        return 1;
    Host host;
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();
    StackInitParams p = Params(1, nullptr);
    p.renderCallbacks = HostTable();
    f.DOZUZA_InitStack(c, &p);
    f.DOZUZA_EnableMRCP(c, 1);
    if (!WaitFor([&] { return !CallsOf("OnRenderAdded").empty(); }, 30000)) {
        std::fprintf(stderr, "renderer not found\n");
        return 1;
    }
    f.DOZUZA_EnableFileServer(c, TestLanAddress(1).c_str(), 1);
    char url[2048];
    const char tail[] = "&&screenMode=0&presenterMode=1";
    f.DOZUZA_MSLocalPath2UrlEx(c, wav.c_str(), tail, sizeof tail - 1, url, sizeof url);

    std::vector<double> total, uri, play, ttfb, ours;
    int32_t cookie = 0;
    const char *u = udn.c_str();
    for (int run = 0; run < runs; ++run) {
        uint32_t h = 0;
        Call answer;
        // Back to STOPPED between runs.
        f.DOZUZA_MrcpStop(c, u, 0, ++cookie, &h);
        Answer("OnStop", cookie, &answer);

        Clock::duration inSlots{};
        auto timed = [&](auto &&call) {
            auto t = Clock::now();
            int32_t r = call();
            inSlots += Clock::now() - t;
            return r;
        };
        const auto start = Clock::now();
        char *didl = nullptr;
        uint64_t length = 0;
        PresentItem *item = nullptr;
        timed([&] { return f.DOZUZA_GetLocalMediaDidlData(c, wav.c_str(), &didl, &length); });
        timed([&] { return f.DOZUZA_Pomar5906ExtractMediaItem(c, didl, &item); });
        std::free(didl);
        std::free(item->pDetails->ppRes[0]->szUri);
        item->pDetails->ppRes[0]->szUri = strdup(url);
        const auto slot25 = Clock::now();
        timed([&] { return f.DOZUZA_MrcpSetAVTransportURI_PresentItem(c, u, 0, url, item, ++cookie, &h); });
        FreeHostItem(item);
        Answer("OnSetAVTransportURI", cookie, &answer);
        const auto uriDone = Clock::now();
        timed([&] { return f.DOZUZA_MrcpPlay(c, u, 0, "1", ++cookie, &h); });
        Answer("OnPlay", cookie, &answer);
        const auto playDone = Clock::now();
        bool playing = WaitFor(
            [&] {
                timed([&] { return f.DOZUZA_MrcpGetTransportInfo(c, u, 0, ++cookie, &h); });
                return Answer("OnGetTransportInfo", cookie, &answer) && answer.text.rfind("PLAYING", 0) == 0;
            },
            15000);
        const auto end = Clock::now();
        if (!playing) {
            std::fprintf(stderr, "run %d: no PLAYING\n", run);
            continue;
        }
        (void)start;
        std::string out;
        velto::test::RunOnHost(2, {"curl", "-s", "-o", "/dev/null", "-r", "0-1023", "-w", "%{time_starttransfer}", url},
                               &out);
        const double first = std::atof(out.c_str()) * 1000.0;
        total.push_back(Ms(end - slot25));
        uri.push_back(Ms(uriDone - slot25));
        play.push_back(Ms(playDone - uriDone));
        ttfb.push_back(first);
        ours.push_back(Ms(inSlots) + first);
    }
    std::printf("runs %zu\n", total.size());
    std::printf("slot 25 to PLAYING   median %8.1f ms\n", Median(total));
    std::printf("  SetAVTransportURI  median %8.1f ms\n", Median(uri));
    std::printf("  Play               median %8.1f ms\n", Median(play));
    std::printf("  file server ttfb   median %8.1f ms\n", Median(ttfb));
    std::printf("  stack's own share  median %8.1f ms\n", Median(ours));
    host.Destroy();
    std::filesystem::remove_all(dir);
    return total.empty() ? 1 : 0;
}
