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
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../timing.h"
#include "netns.h"
#include "renderertesthost.h"
#include "stacktesthost.h"
#include "waitfor.h"

using velto::bench::Clock;
using velto::bench::Median;
using velto::bench::Ms;
using namespace renderertest;
using namespace stacktest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

// Evaluated before main runs; main returns 1 at once when it is false.
const bool kInLan = velto::test::EnterTestLan(2);

// WaitFor's 10 ms steps would blur what is measured here.
bool CloseWait(const std::function<bool()> &condition, int ms)
{
    // The deadline is only looked at between two checks, so a condition that blocks can overrun
    // ms. main's wait for PLAYING does so, as each check there waits for an answer itself.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // One last check, so that a condition met during the final sleep still counts.
    return condition();
}

// The plain client: prints "total uri play gti" in ms.
constexpr char kPlainPush[] = R"(
import http.client, re, sys, time
host, port, uri = sys.argv[1], int(sys.argv[2]), sys.argv[3]
avt = 'urn:schemas-upnp-org:service:AVTransport:1'
def call(name, args):
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:%s xmlns:u="%s">%s</u:%s>'
            '</s:Body></s:Envelope>' % (name, avt, args, name)).encode()
    c = http.client.HTTPConnection(host, port)
    c.request('POST', '/upnp/control/rendertransport1', body,
              {'Content-Type': 'text/xml; charset="utf-8"', 'SOAPAction': '"%s#%s"' % (avt, name),
               'Connection': 'close'})
    data = c.getresponse().read()
    c.close()
    return data
call('Stop', '<InstanceID>0</InstanceID>')
t0 = time.perf_counter()
call('SetAVTransportURI', '<InstanceID>0</InstanceID><CurrentURI>%s</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>'
     % uri.replace('&', '&amp;'))
t1 = time.perf_counter()
call('Play', '<InstanceID>0</InstanceID><Speed>1</Speed>')
t2 = time.perf_counter()
while b'<CurrentTransportState>PLAYING' not in call('GetTransportInfo', '<InstanceID>0</InstanceID>'):
    if time.perf_counter() - t0 > 15:
        sys.exit(1)
t3 = time.perf_counter()
call('GetTransportInfo', '<InstanceID>0</InstanceID>')
t4 = time.perf_counter()
print('%.3f %.3f %.3f %.3f' % ((t3 - t0) * 1000, (t1 - t0) * 1000, (t2 - t1) * 1000, (t4 - t3) * 1000))
)";

// Waits up to 10 s for the recorded callback with this cookie and copies it to *out. The cookie
// tells the answer from those of earlier runs and polls to the same callback. On a timeout *out
// keeps its old content.
bool Answer(const char *slot, int32_t cookie, Call *out)
{
    return CloseWait(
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

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan)
        return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto dir = std::filesystem::temp_directory_path() / ("velto-stack-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "tone.wav").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything serves it.
    std::ofstream(wav, std::ios::binary) << SilentWav(60);

    const std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-000000000777";
    LanProcess renderer;
    // fakesink needs no sound or video device, and sync=true makes it consume data at clock speed,
    // so the renderer does not rush through the file.
    if (!renderer.Start(2,
                        {"gmediarender", "-I", "eth0", "-p", "49494", "-u", udn, "-f", "Renderer",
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
    // Ends at the first renderer announced; its UDN is not compared with the one started above.
    if (!WaitFor([&] { return !CallsOf("OnRenderAdded").empty(); }, 30000)) {
        std::fprintf(stderr, "renderer not found\n");
        return 1;
    }
    f.DOZUZA_EnableFileServer(c, TestLanAddress(1).c_str(), 1);
    char url[2048];
    // sizeof counts the terminating zero, so 1 is taken off to pass the text's length: 31 - 1 =
    // 30.
    const char tail[] = "&&screenMode=0&presenterMode=1";
    f.DOZUZA_MSLocalPath2UrlEx(c, wav.c_str(), tail, sizeof tail - 1, url, sizeof url);

    std::vector<double> total, uri, play, ttfb, ours, gti, plainTotal, plainUri, plainPlay, plainGti;
    // Raised before every call that is answered by callback and never reset between runs, which
    // keeps each cookie unique for Answer.
    int32_t cookie = 0;
    const char *u = udn.c_str();
    for (int run = 0; run < runs; ++run) {
        uint32_t h = 0;
        Call answer;
        // Back to STOPPED between runs.
        f.DOZUZA_MrcpStop(c, u, 0, ++cookie, &h);
        // The outcome is not checked: without an answer the run goes on after 10 s.
        Answer("OnStop", cookie, &answer);

        // Adds up only the time until each slot call returns. Waiting for the callbacks is left
        // out, since that time also holds the renderer's work.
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
        // Preparing the item comes before slot25 is read, so these two calls count in the stack's
        // share but not in the total.
        timed([&] { return f.DOZUZA_GetLocalMediaDidlData(c, wav.c_str(), &didl, &length); });
        timed([&] { return f.DOZUZA_Pomar5906ExtractMediaItem(c, didl, &item); });
        std::free(didl);
        // The item's local address is replaced by the URL the renderer can fetch. The old string
        // goes through free and the new one comes from strdup, so the field holds malloc memory as
        // before.
        std::free(item->pDetails->ppRes[0]->szUri);
        item->pDetails->ppRes[0]->szUri = strdup(url);
        const auto slot25 = Clock::now();
        timed([&] { return f.DOZUZA_MrcpSetAVTransportURI_PresentItem(c, u, 0, url, item, ++cookie, &h); });
        // Released outside timed(), so it does not count as the stack's time, though it falls
        // within the uri interval.
        FreeHostItem(item);
        Answer("OnSetAVTransportURI", cookie, &answer);
        const auto uriDone = Clock::now();
        timed([&] { return f.DOZUZA_MrcpPlay(c, u, 0, "1", ++cookie, &h); });
        Answer("OnPlay", cookie, &answer);
        const auto playDone = Clock::now();
        // Each check sends a new query with its own cookie and waits for that answer before the
        // next goes out. rfind at position 0 is a prefix test: text starting with PLAYING passes
        // whatever follows it, TRANSITIONING does not. All these polls add to inSlots.
        bool playing = CloseWait(
            [&] {
                timed([&] { return f.DOZUZA_MrcpGetTransportInfo(c, u, 0, ++cookie, &h); });
                return Answer("OnGetTransportInfo", cookie, &answer) && answer.text.rfind("PLAYING", 0) == 0;
            },
            15000);
        const auto end = Clock::now();
        // A failed run adds to none of the vectors, so the medians cover only runs that reached
        // PLAYING.
        if (!playing) {
            std::fprintf(stderr, "run %d: no PLAYING\n", run);
            continue;
        }
        // A single query while the renderer is already playing, timed to its answer. It is called
        // without timed(), so it stays out of the stack's share.
        const auto gtiStart = Clock::now();
        f.DOZUZA_MrcpGetTransportInfo(c, u, 0, ++cookie, &h);
        Answer("OnGetTransportInfo", cookie, &answer);
        gti.push_back(Ms(Clock::now() - gtiStart));
        (void)start;
        std::string out;
        velto::test::RunOnHost(
            2, {"curl", "-s", "-o", "/dev/null", "-r", "0-1023", "-w", "%{time_starttransfer}", url}, &out);
        // curl reports seconds: "0.0042" becomes 4.2 ms.
        const double first = std::atof(out.c_str()) * 1000.0;
        total.push_back(Ms(end - slot25));
        uri.push_back(Ms(uriDone - slot25));
        play.push_back(Ms(playDone - uriDone));
        ttfb.push_back(first);
        // With 3 ms spent inside the slots and a first byte after 4.2 ms, the stack's share is 7.2
        // ms.
        ours.push_back(Ms(inSlots) + first);

        out.clear();
        double pt = 0, pu = 0, pp = 0, pg = 0;
        // The plain client runs on host 1 against the same renderer and URL, after the stack's own
        // figures are taken. It exits with 1 if PLAYING does not come within 15 s, so a run counts
        // only with exit code 0 and all four numbers; the plain vectors can thus be shorter than
        // the others.
        if (velto::test::RunOnHost(1, {"python3", "-c", kPlainPush, TestLanAddress(2), "49494", url}, &out) ==
                0 &&
            std::sscanf(out.c_str(), "%lf %lf %lf %lf", &pt, &pu, &pp, &pg) == 4) {
            plainTotal.push_back(pt);
            plainUri.push_back(pu);
            plainPlay.push_back(pp);
            plainGti.push_back(pg);
        }
    }
    std::printf("runs %zu\n", total.size());
    std::printf("%-20s %10s %10s %10s\n", "median ms", "ours", "plain", "ours-plain");
    // The last column is the difference of the two medians, not the median of the differences per
    // run.
    const std::pair<const char *, std::pair<double, double>> rows[] = {
        {"slot 25 to PLAYING", {Median(total), Median(plainTotal)}},
        {"  SetAVTransportURI", {Median(uri), Median(plainUri)}},
        {"  Play", {Median(play), Median(plainPlay)}},
        {"  GetTransportInfo", {Median(gti), Median(plainGti)}},
    };
    for (const auto &row : rows)
        std::printf("%-20s %10.1f %10.1f %10.1f\n", row.first, row.second.first, row.second.second,
                    row.second.first - row.second.second);
    std::printf("  file server ttfb   median %8.1f ms\n", Median(ttfb));
    std::printf("  stack's own share  median %8.1f ms\n", Median(ours));
    // The stack goes first, as its file server serves the WAV from the directory removed next.
    host.Destroy();
    std::filesystem::remove_all(dir);
    // Fails only when no run reached PLAYING.
    return total.empty() ? 1 : 0;
}
