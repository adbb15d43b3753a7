// Action latency in the test LAN, medians over several runs:
//
//   ours   InvokeAction to OnActionResponse, for SetAVTransportURI, Play,
//          GetTransportInfo and a burst of 20 SetVolume actions (until the
//          last answer)
//   curl   the same POST sent with curl from host 1 (connection, request and
//          the renderer's answer: what any client pays)
//
// Goal: each action's ours - curl <= 2 ms.
//
//   sudo build/bench/control_latency_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../timing.h"
#include "baseutility/usekernelobject.h"
#include "netif/workingipaddrmanager.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"

using velto::bench::Clock;
using velto::bench::Median;
using velto::bench::Ms;
using velto::test::LanProcess;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;

namespace
{

// Times the same actions two ways against one renderer: through the control point, whose answers a
// Listener collects, and through a curl process. main starts a file server on host 3 and the
// renderer on host 2, waits until the listener holds a device, then takes both measurements in
// each run and prints medians. The control point, the listener and the renderer are shared by all
// runs, so counts and renderer state carry over from one to the next. kInLan is set before main
// begins, and main leaves at once when it is false.
const bool kInLan = velto::test::EnterTestLan(3);
// Given both to the listener and to each action copy, so the two uses must stay equal.
constexpr int32_t kId = 9;

// Holds the latest device added and running totals of the answers. The totals are not reset
// between actions, so a caller reads the count first and waits for an increase. The callbacks
// write under the mutex.
class Listener : public MCtrlPointListener
{
public:
    int32_t OnDeviceAdded(DeviceData *d) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        device = d;
        return 0;
    }
    int32_t OnActionResponse(int32_t result, Action *, int32_t, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++answers;
        // The comparison adds 0 or 1. A failed action is also counted as an answer, so it ends a
        // wait just as a success does.
        failures += result != 0;
        // Overwritten by each answer, so after a burst it holds the arrival of the last one.
        last = Clock::now();
        return 0;
    }
    std::mutex mutex;
    DeviceData *device = nullptr;
    int answers = 0;
    int failures = 0;
    Clock::time_point last;
};

// Polls until the running total reaches answers, which is an absolute count and not an increase,
// or until ms have passed. The 200 microsecond sleep does not blur the result, because the
// callback itself stamps the arrival time.
bool Wait(Listener &l, int answers, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            if (l.answers >= answers)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

void WriteWav(const std::filesystem::path &path)
{
    // 8000 samples a second at 2 bytes each for 60 seconds make 960,000 bytes.
    const uint32_t data = 8000 * 2 * 60;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Integers are written in the host's byte order, which agrees with the little-endian fields of
    // WAV on a little-endian machine.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out << "RIFF";
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // samples.
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    // Format 1 is PCM, followed by one channel, 8000 samples a second, 16000 bytes a second, 2
    // bytes per sample frame and 16 bits per sample. These must agree with the data size above.
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out << "data";
    u32(data);
    std::string zeros(data, '\0');
    out.write(zeros.data(), data);
}

// curl's total time for one SOAP POST, in ms.
double CurlMs(const std::string &url, const std::string &type, const std::string &name,
              const std::string &args)
{
    // args goes into the body unescaped, so the caller must pass well-formed XML.
    std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        name + " xmlns:u=\"" + type + "\">" + args + "</u:" + name + "></s:Body></s:Envelope>";
    std::string out;
    RunOnHost(1,
              {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "-H", "Content-Type: text/xml", "-H",
               "SOAPAction: \"" + type + "#" + name + "\"", "--data", body, url},
              &out);
    // The response body goes to /dev/null, so the output holds only curl's time in seconds:
    // "0.0031" becomes 3.1 ms. Text that is not a number counts as 0.
    return std::atof(out.c_str()) * 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan)
        return 70;
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    // The process id keeps the directories of simultaneous runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("velto-control-bench-" + std::to_string(getpid()));
    WriteWav(dir / "www" / "tone.wav");
    LanProcess server;
    server.Start(3, {"python3", std::string(VELTO_SOURCE_DIR) + "/tests/upnp/ssdppeer.py", "serve",
                     TestLanAddress(3), "8080", (dir / "www").string()});
    std::string uuid = std::string(CtrlPoint::kVendorUuidPrefix) + "-000000000077";
    LanProcess renderer;
    renderer.Start(2, {"gmediarender", "-I", "eth0", "-p", "49494", "-u", uuid, "-f", "Bench",
                       "--gstout-audiosink=fakesink", "--gstout-videosink=fakesink"});

    Listener listener;
    listener.SetListenerId(kId);
    CtrlPoint *cp = new CtrlPoint();
    cp->AddListener(&listener);
    {
        // Host 1's address is registered before Start, and the scope gives the stack lock back
        // before that call.
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    cp->Start(1900);
    // Waits up to 3000 x 10 ms, about 30 seconds, for a first device.
    for (int i = 0; i < 3000 && !listener.device; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!listener.device) {
        std::fprintf(stderr, "renderer not found\n");
        return 1;
    }
    Service *avt = nullptr;
    Service *rc = nullptr;
    listener.device->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:", &avt);
    listener.device->FindServiceByType("urn:schemas-upnp-org:service:RenderingControl:", &rc);
    const std::string base = "http://" + TestLanAddress(2) + ":49494";
    const std::string uri = "http://" + TestLanAddress(3) + ":8080/tone.wav";

    // Sends count copies of one action and returns the time from just before the first call to the
    // latest answer. It waits for the earlier total plus count: with 3 answers so far and a burst
    // of 20, until the total is 23, for at most 20 seconds.
    auto invoke = [&](Service *s, const char *name, std::vector<std::pair<const char *, std::string>> args,
                      int count) {
        int before;
        {
            std::lock_guard<std::mutex> l(listener.mutex);
            before = listener.answers;
        }
        std::vector<Action *> actions;
        {
            // The copies are made and filled under the stack lock before the clock starts, so
            // preparing them is not part of the result. The lock is released before the calls
            // below.
            DlanAutoMutex guard(&g_pStackLock);
            for (int i = 0; i < count; ++i) {
                Action *a = Action::NewCopy(*s->FindAction(name), kId);
                for (auto &arg : args)
                    a->SetArgumentValue(arg.first, arg.second.c_str());
                actions.push_back(a);
            }
        }
        // Invoked from this thread as the stack's interface does, each call
        // taking the stack locks itself.
        Clock::time_point start = Clock::now();
        for (Action *a : actions)
            cp->InvokeAction(a, 0, nullptr, nullptr);
        Wait(listener, before + count, 20000);
        std::lock_guard<std::mutex> l(listener.mutex);
        return Ms(listener.last - start);
    };

    std::vector<double> ourUri, ourPlay, ourGti, ourBurst, curlUri, curlPlay, curlGti, curlVolume;
    for (int run = 0; run < runs; ++run) {
        // The order matters: Play needs the URI set first. curl then repeats the sequence on the
        // same renderer, which by then has already been told to play.
        ourUri.push_back(invoke(avt, "SetAVTransportURI",
                                {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", ""}}, 1));
        ourPlay.push_back(invoke(avt, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}, 1));
        ourGti.push_back(invoke(avt, "GetTransportInfo", {{"InstanceID", "0"}}, 1));
        // The value is the time until the twentieth answer, not the average of one action.
        ourBurst.push_back(invoke(rc, "SetVolume",
                                  {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "20"}}, 20));
        curlUri.push_back(CurlMs(base + "/upnp/control/rendertransport1",
                                 "urn:schemas-upnp-org:service:AVTransport:1", "SetAVTransportURI",
                                 "<InstanceID>0</InstanceID><CurrentURI>" + uri +
                                     "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>"));
        curlPlay.push_back(CurlMs(base + "/upnp/control/rendertransport1",
                                  "urn:schemas-upnp-org:service:AVTransport:1", "Play",
                                  "<InstanceID>0</InstanceID><Speed>1</Speed>"));
        curlGti.push_back(CurlMs(base + "/upnp/control/rendertransport1",
                                 "urn:schemas-upnp-org:service:AVTransport:1", "GetTransportInfo",
                                 "<InstanceID>0</InstanceID>"));
        curlVolume.push_back(CurlMs(base + "/upnp/control/rendercontrol1",
                                    "urn:schemas-upnp-org:service:RenderingControl:1", "SetVolume",
                                    "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>20"
                                    "</DesiredVolume>"));
        std::printf("run %d: SetAVTransportURI ours %.1f curl %.1f | Play ours %.1f curl %.1f | 20x "
                    "SetVolume ours %.1f "
                    "(one by curl %.1f)\n",
                    run, ourUri.back(), curlUri.back(), ourPlay.back(), curlPlay.back(), ourBurst.back(),
                    curlVolume.back());
    }
    // The failure count covers our own actions in all runs, 3 + 20 in each, so 115 actions in the
    // default five runs. curl requests are not in it.
    std::printf("median ms: SetAVTransportURI ours %.1f curl %.1f; Play ours %.1f curl %.1f; "
                "GetTransportInfo ours %.1f curl %.1f; 20x SetVolume ours %.1f, one SetVolume by curl %.1f; "
                "failures %d\n",
                Median(ourUri), Median(curlUri), Median(ourPlay), Median(curlPlay), Median(ourGti),
                Median(curlGti), Median(ourBurst), Median(curlVolume), listener.failures);
    // These are differences of two medians, not medians of the differences within each run.
    std::printf("ours - curl (goal <= 2 ms): SetAVTransportURI %.1f, Play %.1f, GetTransportInfo %.1f\n",
                Median(ourUri) - Median(curlUri), Median(ourPlay) - Median(curlPlay),
                Median(ourGti) - Median(curlGti));
    cp->Stop();
    cp->Release();
    std::filesystem::remove_all(dir);
    return 0;
}
