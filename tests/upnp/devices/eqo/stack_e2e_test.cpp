// The main road of the stack through its function table only, the way the
// program drives it, in the test LAN: the stack on host 1 finds the
// renderer, shares a local file on its file server, describes it, and has
// the renderer play it. Against gmediarender on host 2 (the renderer fetches
// each file from our server: a WAV, an MP3 and an MP4 made here play; a
// JPEG is fetched and becomes the CurrentURI; then Pause, Seek, Stop,
// SetVolume and SetMute answer), and against the simulated projector on
// host 3 (the same push, and vendor commands answered through the host's
// callbacks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "gmediarenderpeer.h"
#include "netns.h"
#include "openwatch.h"
#include "projectorsim.h"
#include "renderertesthost.h"
#include "stacktesthost.h"
#include "waitfor.h"

using namespace renderertest;
using namespace stacktest;
using velto::test::GmediarenderPeer;
using velto::test::ProjectorSim;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(3);

const std::string kHostTail = "&&screenMode=0&presenterMode=1";

std::string VendorUuid(int n)
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", n);
    return std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
}

std::filesystem::path Scratch(const std::string &name)
{
    auto dir =
        std::filesystem::temp_directory_path() / ("velto-stack-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

using velto::test::OpenWatch;

// The program's side: a stack made through the context with the recording
// renderer table, the renderer control point on, and request helpers that
// wait for the answer's slot with the request's cookie and handle.
class Program
{
public:
    Program()
    {
        ClearCalls();
        StackInitParams p = Params(1, nullptr, 8564, 6);
        p.renderCallbacks = HostTable();
        EXPECT_EQ(host.F().DOZUZA_InitStack(c(), &p), 0);
        EXPECT_EQ(host.F().DOZUZA_EnableMRCP(c(), 1), 0);
        EXPECT_EQ(host.F().DOZUZA_MrcpSetDmcUuid(c(), "stack-e2e-controller"), 0);
    }

    UpnpComponent *c() const { return host.C(); }
    const UpnpFuncTable &f() const { return host.F(); }

    // Waits for the renderer and answers our address towards it, read from
    // the renderer list of slot 19.
    std::string Renderer(const std::string &udn)
    {
        std::string local;
        EXPECT_TRUE(WaitFor(
            [&] {
                YRGUPNP_MediaRenderDesc *first = nullptr;
                if (f().DOZUZA_MrcpGetMediaRenders(c(), &first) != 0)
                    return false;
                for (auto *r = first; r; r = *reinterpret_cast<YRGUPNP_MediaRenderDesc **>(r + 1)) {
                    if (udn == T(r->szUDN) && r->szLocalIpAddr)
                        local = r->szLocalIpAddr;
                }
                EXPECT_EQ(f().DOZUZA_MrcpFreeMediaRenders(c(), first), 0);
                return !local.empty();
            },
            30000))
            << udn;
        return local;
    }

    Call Request(const std::string &slot, const std::function<int32_t(int32_t, uint32_t *)> &send)
    {
        const int32_t k = ++cookie;
        uint32_t handle = 0;
        int32_t sent = send(k, &handle);
        EXPECT_EQ(sent, 0) << slot;
        Call out;
        out.result = -1;
        if (sent != 0)
            return out;
        bool answered = WaitFor(
            [&] {
                for (const Call &call : CallsOf(slot)) {
                    if (call.cookie == k) {
                        out = call;
                        return true;
                    }
                }
                return false;
            },
            10000);
        EXPECT_TRUE(answered) << slot;
        EXPECT_EQ(out.handle, handle) << slot;
        return out;
    }

    // Slots 43, 50, 64, 25 and 26 for one file, as the program sends it: the
    // URL with the program's own fields, the item extracted from the file's
    // DIDL-Lite. Answers the URL that the renderer was given.
    std::string Push(const std::string &udn, const std::string &path,
                     const std::function<void(const std::string &url)> &beforePlay = nullptr,
                     bool playable = true)
    {
        char url[2048];
        EXPECT_EQ(f().DOZUZA_MSLocalPath2UrlEx(c(), path.c_str(), kHostTail.c_str(), kHostTail.size(), url,
                                               sizeof url),
                  0);
        char *didl = nullptr;
        uint64_t length = 0;
        EXPECT_EQ(f().DOZUZA_GetLocalMediaDidlData(c(), path.c_str(), &didl, &length), 0) << path;
        if (!didl)
            return "";
        PresentItem *item = nullptr;
        EXPECT_EQ(f().DOZUZA_Pomar5906ExtractMediaItem(c(), didl, &item), 0) << didl;
        std::free(didl);
        if (!item)
            return "";
        // The program's own fields: its URL, tail included, becomes the
        // resource's, so that the renderer's metadata names what it fetches.
        if (item->pDetails && item->pDetails->nResCount > 0) {
            std::free(item->pDetails->ppRes[0]->szUri);
            item->pDetails->ppRes[0]->szUri = strdup(url);
        }
        const char *u = udn.c_str();
        // Watched only from here on: making the DIDL-Lite reads the file too.
        watch = std::make_unique<OpenWatch>(path);
        EXPECT_EQ(Request("OnSetAVTransportURI",
                          [&](int32_t k, uint32_t *h) {
                              return f().DOZUZA_MrcpSetAVTransportURI_PresentItem(c(), u, 0, url, item, k, h);
                          })
                      .result,
                  0)
            << path;
        FreeHostItem(item);
        if (beforePlay)
            beforePlay(url);
        // A renderer without a picture sink may answer Play for a picture with
        // a fault; its answer still arrives.
        Call play = Request(
            "OnPlay", [&](int32_t k, uint32_t *h) { return f().DOZUZA_MrcpPlay(c(), u, 0, "1", k, h); });
        if (playable) {
            EXPECT_EQ(play.result, 0) << path;
        }
        return url;
    }

    std::string TransportState(const std::string &udn)
    {
        Call info = Request("OnGetTransportInfo", [&](int32_t k, uint32_t *h) {
            return f().DOZUZA_MrcpGetTransportInfo(c(), udn.c_str(), 0, k, h);
        });
        return info.text.substr(0, info.text.find('|'));
    }

    bool ReachesPlaying(const std::string &udn)
    {
        std::string state;
        bool playing = WaitFor(
            [&] {
                state = TransportState(udn);
                return state == "PLAYING";
            },
            15000);
        EXPECT_TRUE(playing) << state;
        return playing;
    }

    // Whether the file server opened the last pushed file since its push.
    bool Fetched(int ms) { return watch && watch->Opened(ms); }

private:
    Host host;
    int32_t cookie = 5000;
    std::unique_ptr<OpenWatch> watch;
};

TEST(StackE2E, GmediarenderPlaysLocalFilesFromOurServer)
{
    ASSERT_TRUE(kInLan);
    if (!Shell("ffmpeg -version") || !Shell("sox --version"))
        GTEST_SKIP() << "ffmpeg or sox is not installed";
    auto dir = Scratch("e2e");
    // Long enough to stay PLAYING while the test asks; the renderer's sinks
    // play at the clock's pace.
    const std::string wav = (dir / "Quiet tone.wav").string();
    const std::string mp3 = (dir / "tone #2.mp3").string();
    const std::string mp4 = (dir / "clip.mp4").string();
    const std::string jpg = (dir / "picture.jpg").string();
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 '" + wav + "' synth 60 sine 440"));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i sine=duration=60 -b:a 32k '" + mp3 + "'"));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48:rate=5:duration=60 -c:v libvpx-vp9 "
                      "-deadline realtime -cpu-used 8 -b:v 50k '" +
                      mp4 + "'"));
    ASSERT_TRUE(
        Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:duration=1 -frames:v 1 '" + jpg + "'"));

    const std::string udn = VendorUuid(91);
    GmediarenderPeer renderer;
    ASSERT_TRUE(renderer.Start(2, udn, "Renderer", (dir / "gmediarender.log").string()));
    Program program;
    const std::string local = program.Renderer(udn);
    ASSERT_EQ(local, TestLanAddress(1));
    // The file server on the address in the renderer's subnet.
    ASSERT_EQ(program.f().DOZUZA_EnableFileServer(program.c(), local.c_str(), 1), 0);

    for (const std::string &path : {wav, mp3, mp4}) {
        std::string url = program.Push(udn, path);
        EXPECT_NE(url.find(kHostTail), std::string::npos) << url;
        EXPECT_TRUE(program.Fetched(10000)) << "not fetched: " << path;
        EXPECT_TRUE(program.ReachesPlaying(udn)) << path;
        const char *u = udn.c_str();
        const UpnpFuncTable &f = program.f();
        UpnpComponent *c = program.c();
        if (path == wav) {
            // While the WAV plays: the transport requests answer.
            EXPECT_EQ(program
                          .Request("OnPause",
                                   [&](int32_t k, uint32_t *h) { return f.DOZUZA_MrcpPause(c, u, 0, k, h); })
                          .result,
                      0);
            // The renderer may refuse to seek; its answer still arrives.
            program.Request("OnSeek", [&](int32_t k, uint32_t *h) {
                return f.DOZUZA_MrcpSeek(c, u, 0, "REL_TIME", "00:00:02", k, h);
            });
            EXPECT_EQ(program
                          .Request("OnSetVolume",
                                   [&](int32_t k, uint32_t *h) {
                                       return f.DOZUZA_MrcpSetVolume(c, u, 0, "Master", 40, k, h);
                                   })
                          .result,
                      0);
            EXPECT_EQ(program
                          .Request("OnSetMute",
                                   [&](int32_t k, uint32_t *h) {
                                       return f.DOZUZA_MrcpSetMute(c, u, 0, "Master", 1, k, h);
                                   })
                          .result,
                      0);
        }
        // A renderer that plays takes a new URI only for its next start: stop
        // it, so that the next file is fetched and played on its own.
        EXPECT_EQ(
            program
                .Request("OnStop", [&](int32_t k, uint32_t *h) { return f.DOZUZA_MrcpStop(c, u, 0, k, h); })
                .result,
            0);
        EXPECT_TRUE(WaitFor([&] { return program.TransportState(udn) == "STOPPED"; }, 10000)) << path;
    }

    // A picture: the renderer's CurrentURI is our URL, and it fetches the
    // file (it shows it at once and then clears its URI).
    program.Push(
        udn, jpg,
        [&](const std::string &url) {
            Call media = program.Request("OnGetMediaInfo", [&](int32_t k, uint32_t *h) {
                return program.f().DOZUZA_MrcpGetMediaInfo(program.c(), udn.c_str(), 0, k, h);
            });
            EXPECT_NE(media.text.find("|" + url + "|"), std::string::npos) << media.text;
        },
        false);
    EXPECT_TRUE(program.Fetched(10000)) << "not fetched: " << jpg;
    if (HasFailure())
        std::cout << "kept for inspection: " << dir << "\n";
    else
        std::filesystem::remove_all(dir);
}

TEST(StackE2E, SimulatedProjectorTakesThePushAndVendorCommands)
{
    ASSERT_TRUE(kInLan);
    auto dir = Scratch("sim");
    const std::string wav = (dir / "Quiet tone.wav").string();
    std::ofstream(wav, std::ios::binary) << SilentWav(2);
    const std::string udn = VendorUuid(92);
    ProjectorSim sim;
    ASSERT_TRUE(sim.Start(3, udn, {}, (dir / "sim.log").string()));
    Program program;
    const std::string local = program.Renderer(udn);
    ASSERT_EQ(local, TestLanAddress(1));
    ASSERT_EQ(program.f().DOZUZA_EnableFileServer(program.c(), local.c_str(), 1), 0);

    // The renderer is subscribed on arrival: subscribing answers "already";
    // after an unsubscribe it subscribes anew with a fresh update id, and the
    // projector receives a second SUBSCRIBE.
    auto subscribes = [&] {
        std::string r = sim.Command(R"({"op": "subscriptions"})");
        size_t n = 0;
        for (size_t at = r.find("\"SUBSCRIBE\""); at != std::string::npos;
             at = r.find("\"SUBSCRIBE\"", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return subscribes() == 1; }, 10000));
    YRGUPNP_UpdateId update = 5;
    EXPECT_EQ(program.f().DOZUZA_MrcpSubscribe(program.c(), udn.c_str(), &update), -2);
    EXPECT_EQ(update, 0u);
    EXPECT_EQ(program.f().DOZUZA_MrcpUnsubscribe(program.c(), udn.c_str()), 0);
    EXPECT_EQ(program.f().DOZUZA_MrcpSubscribe(program.c(), udn.c_str(), &update), 0);
    EXPECT_NE(update, 0u);
    EXPECT_TRUE(WaitFor([&] { return subscribes() == 2; }, 10000))
        << sim.Command(R"({"op": "subscriptions"})");

    const std::string url = program.Push(udn, wav);
    EXPECT_TRUE(program.ReachesPlaying(udn));
    // What the projector was told: our URL with the program's fields, and
    // DIDL-Lite metadata whose resource carries the DLNA flags.
    const std::string requests = sim.Command(R"({"op": "requests"})");
    EXPECT_NE(requests.find(url), std::string::npos) << requests;
    EXPECT_NE(requests.find("DLNA.ORG_FLAGS"), std::string::npos) << requests;
    // A peer in the LAN fetches that URL from our server.
    std::string body;
    EXPECT_EQ(velto::test::RunOnHost(
                  3, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url}, &body),
              0);
    EXPECT_EQ(body, "200 " + std::to_string(std::filesystem::file_size(wav)));

    // Vendor commands and their answers through OnXVroCommand; a faulting
    // command answers with a failure code.
    Call answer = program.Request("OnXVroCommand", [&](int32_t k, uint32_t *h) {
        return program.f().DOZUZA_MrcpXVroCommand(program.c(), udn.c_str(), "POWER?", k, h);
    });
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.text, "POWER?");
    ASSERT_TRUE(ProjectorSim::Ok(
        sim.Command(R"({"op": "answer", "action": "X_VroCommand", "out": {"CommandResult": "ON"}})")));
    answer = program.Request("OnXVroCommand", [&](int32_t k, uint32_t *h) {
        return program.f().DOZUZA_MrcpXVroCommand(program.c(), udn.c_str(), "POWER?", k, h);
    });
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.text, "ON");
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "fault", "action": "X_VroCommand", "code": 501})")));
    answer = program.Request("OnXVroCommand", [&](int32_t k, uint32_t *h) {
        return program.f().DOZUZA_MrcpXVroCommand(program.c(), udn.c_str(), "LAMP?", k, h);
    });
    EXPECT_NE(answer.result, 0);
    std::filesystem::remove_all(dir);
}

} // namespace
