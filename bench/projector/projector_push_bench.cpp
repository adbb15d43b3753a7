// Push latency on gmediarender in the test LAN, medians over several runs of
// the same WAV from our own file server, three roads in one run:
//
//   facade     DMRPlayerController::open to PLAYING (Stop, SetAVTransportURI,
//              Play, each sent when the previous one has answered)
//   table      the same three actions called straight through the stack's
//              function table, each on the previous one's answer (the road of
//              bench/stack), with a stack of its own made after the program's
//              is gone
//   curl       the same three SOAP requests sent by curl
//
// PLAYING is seen the same way for all three: GetTransportInfo sent over a
// plain socket to the renderer every 2 ms. Then the GUI thread's stall in a
// stack restart (tear-down and start) with 0, 1 and 3 renderers listed.
//
//   sudo build/bench/projector_push_bench [runs]
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "utilities.h"

#include "../timing.h"
#include "gmediarenderpeer.h"
#include "netns.h"
#include "projectorsim.h"
#include "renderertesthost.h"
#include "stacktesthost.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

using velto::bench::Clock;
using velto::bench::Median;
using velto::bench::Ms;
using namespace renderertest;
using namespace stacktest;
using velto::test::GmediarenderPeer;
using velto::test::ProjectorSim;

namespace
{

// Measures in two scopes, one after the other. The first owns the program's module, its agent and
// the device list, and yields the facade and restart figures; the second owns a bare stack host
// and yields the function table and curl figures. One gmediarender process serves both. Before the
// clock starts, each push run asks for STOPPED over the plain socket, and it ends when the same
// kind of request reads PLAYING, so the roads differ in what sends the commands and not in how the
// end is seen. A run that does not reach PLAYING adds no figure.
const bool kInLan = velto::test::EnterTestLan(4);
const char kRenderer[] = "10.77.0.2";
const int kPort = 49494;
const char kAvt[] = "urn:schemas-upnp-org:service:AVTransport:1";

// The arguments go in as they are, so the caller must have escaped any text inside them.
// InstanceID 0 is put in front of them for every action; Play, for example, passes only
// "<Speed>1</Speed>".
std::string Envelope(const std::string &action, const std::string &args)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
           action + " xmlns:u=\"" + kAvt + "\"><InstanceID>0</InstanceID>" + args + "</u:" + action +
           "></s:Body></s:Envelope>";
}

// One SOAP request to the renderer's AVTransport over a plain socket; the reply.
std::string Soap(const std::string &action, const std::string &args = "")
{
    const std::string body = Envelope(action, args);
    // HTTP/1.0 without keep-alive lets the renderer close the connection after its answer, and
    // that close is what ends the receive loop below. Content-Length counts the bytes of the body
    // alone.
    const std::string request =
        "POST /upnp/control/rendertransport1 HTTP/1.0\r\nHost: " + std::string(kRenderer) + ":" +
        std::to_string(kPort) + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n" + "SOAPACTION: \"" +
        kAvt + "#" + action + "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    ::inet_pton(AF_INET, kRenderer, &to.sin_addr);
    std::string reply;
    // A refused connection or a short send leaves the reply empty, which State turns into an empty
    // state, so a poll simply tries again.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, size_t(n));
    }
    ::close(fd);
    return reply;
}

std::string State()
{
    const std::string r = Soap("GetTransportInfo");
    const auto a = r.find("<CurrentTransportState>");
    const auto b = r.find("</CurrentTransportState>");
    // 23 is the length of the opening tag. With the tag at 300 and the closing one at 330, the
    // text starts at 323 and has 330 - 300 - 23 = 7 characters, as in PLAYING. A missing tag gives
    // an empty string, which matches no awaited state.
    return a == std::string::npos || b == std::string::npos ? "" : r.substr(a + 23, b - a - 23);
}

// Polls every 2 ms (running the event loop when asked) until the state is `want`.
bool WaitState(const std::string &want, bool events, int ms = 15000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (State() == want)
            return true;
        // The facade's road needs this: it sends its next action when the previous one has
        // answered, and queued results arrive only while events are processed. The other two roads
        // pass false and just sleep.
        if (events)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Needed by the curl road, where the URL and the metadata, itself XML, travel as text inside an
// element. The URL's tail "&&screenMode=0" becomes "&amp;&amp;screenMode=0".
std::string XmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool Curl(const std::string &action, const std::string &args, const std::filesystem::path &dir)
{
    const auto file = dir / ("soap-" + action + ".xml");
    // The temporary stream is closed at the end of this statement, so the body is complete on disk
    // before curl reads it. Going through a file also keeps the body's quotes and ampersands away
    // from the shell.
    std::ofstream(file) << Envelope(action, args);
    const std::string command = "curl -s -o /dev/null -X POST -H 'Content-Type: text/xml; charset=\"utf-8\"' "
                                "-H 'SOAPACTION: \"" +
                                std::string(kAvt) + "#" + action + "\"' --data-binary @'" + file.string() +
                                "' http://" + kRenderer + ":" + std::to_string(kPort) +
                                "/upnp/control/rendertransport1";
    // Zero means that curl finished its transfer; the renderer's answer itself is thrown away.
    return std::system(command.c_str()) == 0;
}

// Polls with the event loop running, so queued results reach the program.
template <typename F> bool WaitWithEvents(F condition, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more look after the deadline, since the last round of events may have brought the
    // result.
    return condition();
}

// Waits for the answer with a 1 ms poll, fine enough not to favour either road.
bool Answer(const char *slot, int32_t cookie)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        // The cookie picks out the answer to this very call; answers from earlier runs stay in the
        // list under the same slot name.
        for (const Call &c : CallsOf(slot))
            if (c.cookie == cookie)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan)
        return 1;
    // An argument of 0, or one that is not a number, becomes a single run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto dir =
        std::filesystem::temp_directory_path() / ("velto-projector-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "home");
    // These must be set before QApplication is made, which chooses its platform then. The two home
    // variables point the program's data at the scratch directory instead of the user's own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "home").string()));
    QApplication app(argc, argv);
    const std::string wav = (dir / "tone.wav").string();
    // The tone lasts 60 s, well beyond the 15 s WaitState allows, so a renderer that has started
    // is still playing when it is asked.
    if (std::system(("sox -n -r 8000 -c 1 '" + wav + "' synth 60 sine 440").c_str()) != 0)
        return 1;
    const std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-000000000777";
    GmediarenderPeer renderer;
    std::vector<double> facadeMs, tableMs, curlMs, stall0, stall1, stall3;

    {
        auto hub = std::make_unique<AppModule>();
        hub->init();
        hub->setScreenIndex(0);
        hub->setDisplayMode(0);
        hub->setPresenterMode(0);
        DMCAgentImpl *agent = hub->dmcAgent();
        CDMRDeviceManager devices;
        hub->startDmcAgent();
        // Both calls run on this thread with no events processed between them, so their sum is the
        // time the GUI would stand still.
        auto restart = [&] {
            QElapsedTimer t;
            t.start();
            agent->unInitialize();
            agent->initialize(hub.get());
            return double(t.nsecsElapsed()) / 1e6;
        };
        // No renderer has been started yet, so these restarts have an empty list.
        for (int i = 0; i < runs; ++i)
            stall0.push_back(restart());

        if (!renderer.Start(2, udn, "Renderer", (dir / "gmediarender.log").string()))
            return 1;
        auto listed = [&](int n) { return WaitWithEvents([&] { return devices.count() == n; }, 20000); };
        if (!listed(1)) {
            std::fprintf(stderr, "renderer not found\n");
            return 1;
        }
        DMRPlayerController *facade = DMRPlayerController::instance();
        LocalMediaInfo media(MusicMedia);
        media.m_path = QString::fromStdString(wav);
        for (int run = 0; run < runs; ++run) {
            facade->bindRenderer(devices.device(QString::fromStdString(udn))->renderer());
            // Sent outside the clock, so that each open starts from a renderer at rest. The Stop
            // that the facade sends itself is still part of its figure.
            Soap("Stop");
            WaitState("STOPPED", true);
            const auto start = Clock::now();
            facade->open(&media, false, 0, 0);
            if (!WaitState("PLAYING", true)) {
                std::fprintf(stderr, "facade run %d: no PLAYING\n", run);
                continue;
            }
            facadeMs.push_back(Ms(Clock::now() - start));
            facade->unbindRenderer(facade->boundRenderer(), false);
        }
        for (int i = 0; i < runs; ++i) {
            stall1.push_back(restart());
            // Waiting for the renderer to be listed again is not in the figure; it readies the
            // list for the next restart.
            listed(1);
        }
        // Two simulators beside gmediarender make the three renderers.
        ProjectorSim a, b;
        a.Start(3, std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-000000000003", {}, "");
        b.Start(4, std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-000000000004", {}, "");
        listed(3);
        for (int i = 0; i < runs; ++i) {
            stall3.push_back(restart());
            listed(3);
        }
    }

    {
        // The function table's road, on a stack of its own.
        Host host;
        UpnpComponent *c = host.C();
        const UpnpFuncTable &f = host.F();
        StackInitParams p = Params(1, nullptr);
        // The callbacks must be in the parameters before the stack starts, because the wait for
        // OnRenderAdded and every Answer below look for the calls they record.
        p.renderCallbacks = HostTable();
        f.DOZUZA_InitStack(c, &p);
        f.DOZUZA_EnableMRCP(c, 1);
        if (!velto::test::WaitFor([&] { return !CallsOf("OnRenderAdded").empty(); }, 30000))
            return 1;
        f.DOZUZA_EnableFileServer(c, velto::test::TestLanAddress(1).c_str(), 1);
        char url[2048];
        const char tail[] = "&&screenMode=0&presenterMode=0";
        // The length passed leaves out the tail's closing null.
        f.DOZUZA_MSLocalPath2UrlEx(c, wav.c_str(), tail, sizeof tail - 1, url, sizeof url);
        // Raised before each action and never reset: the first run uses 1, 2 and 3, the second 4,
        // 5 and 6.
        int32_t cookie = 0;
        const char *u = udn.c_str();
        // Outlives the loop because the curl road sends the metadata of the last table run.
        std::string didlText;
        for (int run = 0; run < runs; ++run) {
            uint32_t h = 0;
            Soap("Stop");
            WaitState("STOPPED", false);
            const auto start = Clock::now();
            f.DOZUZA_MrcpStop(c, u, 0, ++cookie, &h);
            Answer("OnStop", cookie);
            char *didl = nullptr;
            uint64_t length = 0;
            PresentItem *item = nullptr;
            // Building the metadata and the item lies inside the clock on this road, while curl
            // gets the finished text.
            f.DOZUZA_GetLocalMediaDidlData(c, wav.c_str(), &didl, &length);
            f.DOZUZA_Pomar5906ExtractMediaItem(c, didl, &item);
            // Copied before the buffer is freed, which is this caller's job.
            didlText = didl;
            std::free(didl);
            f.DOZUZA_MrcpSetAVTransportURI_PresentItem(c, u, 0, url, item, ++cookie, &h);
            FreeHostItem(item);
            Answer("OnSetAVTransportURI", cookie);
            f.DOZUZA_MrcpPlay(c, u, 0, "1", ++cookie, &h);
            Answer("OnPlay", cookie);
            if (!WaitState("PLAYING", false)) {
                std::fprintf(stderr, "table run %d: no PLAYING\n", run);
                continue;
            }
            tableMs.push_back(Ms(Clock::now() - start));
        }

        // curl: the same requests, the file server still ours.
        for (int run = 0; run < runs; ++run) {
            Soap("Stop");
            WaitState("STOPPED", false);
            const auto start = Clock::now();
            // Each call writes a file and waits for a curl process to end, so the figure includes
            // three process starts. The requests still go out strictly one after another.
            Curl("Stop", "", dir);
            Curl("SetAVTransportURI",
                 "<CurrentURI>" + XmlEscape(url) + "</CurrentURI><CurrentURIMetaData>" + XmlEscape(didlText) +
                     "</CurrentURIMetaData>",
                 dir);
            Curl("Play", "<Speed>1</Speed>", dir);
            if (!WaitState("PLAYING", false)) {
                std::fprintf(stderr, "curl run %d: no PLAYING\n", run);
                continue;
            }
            curlMs.push_back(Ms(Clock::now() - start));
        }
        // The renderer is stopped while the file server it plays from is still running.
        Soap("Stop");
        host.Destroy();
    }

    std::printf("runs %d\n", runs);
    for (const auto *v : {&facadeMs, &tableMs, &curlMs}) {
        for (double x : *v)
            std::printf(" %6.1f", x);
        std::printf("\n");
    }
    std::printf("open to PLAYING, facade          median %8.1f ms\n", Median(facadeMs));
    std::printf("Stop+SetURI+Play, function table  median %8.1f ms\n", Median(tableMs));
    std::printf("Stop+SetURI+Play, curl            median %8.1f ms\n", Median(curlMs));
    // A difference of two medians, not a median of differences, since the runs of the two roads
    // are not paired.
    std::printf("facade above the function table          %8.1f ms (goal <= 10)\n",
                Median(facadeMs) - Median(tableMs));
    std::printf("GUI stall in a restart, 0 renderers median %8.1f ms\n", Median(stall0));
    std::printf("GUI stall in a restart, 1 renderer  median %8.1f ms\n", Median(stall1));
    std::printf("GUI stall in a restart, 3 renderers median %8.1f ms\n", Median(stall3));
    std::filesystem::remove_all(dir);
    // A failure is reported when the facade or the table has no figure at all; missing curl
    // figures do not change the exit code.
    return facadeMs.empty() || tableMs.empty() ? 1 : 0;
}
