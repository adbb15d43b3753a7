// The renderer control point against a real renderer: gmediarender on host 2
// of the test LAN appears to the host's callback table, takes a URI with
// DIDL-Lite metadata that host 3 serves, plays, pauses, seeks, stops, sets
// and reads volume and mute, reports transport and position, and leaves. Every
// answer reaches its slot with the request's cookie and handle.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "discoverytesthelpers.h"
#include "gmediarenderpeer.h"
#include "tricklewavserver.h"
#include "renderertesthost.h"
#include "upnp/devices/eqo/eqorendercontroller.h"
#include "upnp/mediaitem.h"

using namespace discoverytest;
using namespace renderertest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;

namespace
{

// Dynamic initialization at namespace scope runs before the test body, so the outcome is already
// fixed when the test asserts it first. A false value ends the test before it starts a server or a
// renderer.
const bool kInLan = velto::test::EnterTestLan(3);

// Whether something listens on host:port now.
bool Listening(const std::string &host, int port)
{
    // Each probe uses a fresh socket and closes it again, since WaitFor may call this many times.
    // If socket() fails, s is -1: the && then skips connect, the close is skipped too, and the
    // answer is false.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    if (s >= 0)
        ::close(s);
    return ok;
}

// Polls the recorded calls of one slot until one carries the cookie, then copies that call to out.
// Matching by cookie and not by count matters because a slot can hold answers to earlier requests,
// as OnGetTransportInfo does below. On timeout it returns false and leaves out untouched.
bool Answered(const std::string &slot, int32_t cookie, Call *out, int ms = 10000)
{
    return WaitFor(
        [&] {
            for (const Call &c : CallsOf(slot)) {
                if (c.cookie == cookie) {
                    *out = c;
                    return true;
                }
            }
            return false;
        },
        ms);
}

TEST(RendererE2E, GmediarenderThroughTheCallbackTable)
{
    ASSERT_TRUE(kInLan);
    ClearCalls();
    auto dir = ScratchDir("renderer-e2e");
    velto::test::TrickleWavServer server;
    ASSERT_TRUE(server.Start(3, TestLanAddress(3), 8080, dir));
    // The renderer gives up on a stream it cannot open at once.
    ASSERT_TRUE(WaitFor([&] { return Listening(TestLanAddress(3), 8080); }, 10000));
    const std::string udn = VendorUuid(64);
    auto renderer = std::make_unique<velto::test::GmediarenderPeer>();
    ASSERT_TRUE(renderer->Start(2, udn, "Renderer", (dir / "gmediarender.log").string(), 30000));

    // The controller receives a pointer to this local table, which stays in scope until after the
    // controller is deleted at the end.
    RenderCallbackTable table = HostTable();
    EqoRenderController *c = EqoRenderController::Create(&table);
    ASSERT_NE(c, nullptr);
    c->SetListenerId(31);
    CtrlPoint *cp = new CtrlPoint();
    c->SetCtrlPoint(cp);
    {
        // The inner scope drops the stack lock before Start. The address of host 1 goes in first,
        // and the added record is expected to end with it.
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    cp->Start(1900);

    // Appearing: the record names the renderer and its addresses.
    std::vector<Call> added = WaitForCalls("OnRenderAdded", 1, 30000);
    ASSERT_EQ(added.size(), 1u);
    // rfind with position 0 can match only at index 0, so this is a "starts with" check: UDN, then
    // name, each followed by a bar.
    EXPECT_EQ(added[0].text.rfind(udn + "|Renderer|", 0), 0u) << added[0].text;
    EXPECT_NE(added[0].text.find("|" + TestLanAddress(2) + "|"), std::string::npos) << added[0].text;
    // Compares the tail of the record: the last field must be host 1's own address, not the
    // renderer's.
    EXPECT_EQ(added[0].text.substr(added[0].text.size() - TestLanAddress(1).size()), TestLanAddress(1));

    const char *u = udn.c_str();
    int32_t cookie = 1000;
    // Sends one request and waits for its slot; the answer's cookie and
    // handle must be the request's.
    auto request = [&](const std::string &slot, const std::function<int32_t(int32_t, uint32_t *)> &send) {
        // A new cookie for every request, the first being 1001, keeps repeated requests to one
        // slot apart.
        ++cookie;
        uint32_t handle = 0;
        EXPECT_EQ(send(cookie, &handle), 0) << slot;
        Call call;
        // ASSERT macros need a function returning void, so this lambda, which returns a Call, uses
        // EXPECT. Without an answer the test goes on with a default Call, after recording the
        // failure.
        EXPECT_TRUE(Answered(slot, cookie, &call)) << slot;
        EXPECT_EQ(call.handle, handle) << slot;
        EXPECT_NE(handle, 0u) << slot;
        EXPECT_EQ(call.udn, udn) << slot;
        return call;
    };

    MediaItem item;
    item.m_strObjectID.Construct("1");
    item.m_strParentID.Construct("0");
    item.m_strTitle.Construct("Silence");
    item.m_strClass.Construct("object.item.audioItem.musicTrack");
    auto *res = new MediaItemResource();
    const std::string uri = "http://" + TestLanAddress(3) + ":8080/silence.wav";
    res->m_Uri.Construct(uri.c_str());
    res->m_ProtocolInfo.Construct("http-get:*:audio/wav:DLNA.ORG_PN=WAV");
    item.m_Resources.Add(res);
    EXPECT_EQ(request("OnSetAVTransportURI",
                      [&](int32_t k, uint32_t *h) {
                          return c->SetAVTransportURIWithItem(u, 0, uri.c_str(), &item, k, h);
                      })
                  .result,
              0);
    EXPECT_EQ(request("OnPlay", [&](int32_t k, uint32_t *h) { return c->Play(u, 0, "1", k, h); }).result, 0);
    std::string state;
    // Each pass sends a new GetTransportInfo under its own cookie until the text starts with
    // PLAYING and a bar. The checks inside request run on each pass too, so one unanswered poll
    // fails the test even if a later one sees PLAYING. Pause is sent only after this wait.
    EXPECT_TRUE(WaitFor(
        [&] {
            state = request("OnGetTransportInfo", [&](int32_t k, uint32_t *h) {
                        return c->GetTransportInfo(u, 0, k, h);
                    }).text;
            return state.rfind("PLAYING|", 0) == 0;
        },
        15000))
        << state;
    EXPECT_EQ(request("OnPause", [&](int32_t k, uint32_t *h) { return c->Pause(u, 0, k, h); }).result, 0);
    Call position =
        request("OnGetPositionInfo", [&](int32_t k, uint32_t *h) { return c->GetPositionInfo(u, 0, k, h); });
    EXPECT_EQ(position.result, 0);
    EXPECT_NE(position.text, "null");
    // The record answers, and ConnectionManager's GetProtocolInfo without an
    // InstanceID.
    struct Query {
        const char *slot;
        std::function<int32_t(int32_t, uint32_t *)> send;
    };
    const Query queries[] = {
        {"OnGetMediaInfo", [&](int32_t k, uint32_t *h) { return c->GetMediaInfo(u, 0, k, h); }},
        {"OnGetTransportSettings",
         [&](int32_t k, uint32_t *h) { return c->GetTransportSettings(u, 0, k, h); }},
        {"OnGetCurrentTransportActions",
         [&](int32_t k, uint32_t *h) { return c->GetCurrentTransportActions(u, 0, k, h); }},
        {"OnGetProtocolInfo", [&](int32_t k, uint32_t *h) { return c->GetProtocolInfo(u, k, h); }},
    };
    for (const Query &q : queries) {
        Call answer = request(q.slot, q.send);
        EXPECT_EQ(answer.result, 0) << q.slot;
        EXPECT_NE(answer.text, "null") << q.slot;
    }
    // The slot was asked once, in the loop above, so back() is that answer. It must contain the
    // URI set earlier.
    EXPECT_NE(CallsOf("OnGetMediaInfo").back().text.find(uri), std::string::npos);
    EXPECT_NE(CallsOf("OnGetProtocolInfo").back().text.find("|"), std::string::npos);

    // The renderer may refuse to seek in a stream; the answer still comes.
    request("OnSeek", [&](int32_t k, uint32_t *h) { return c->Seek(u, 0, "REL_TIME", "00:00:01", k, h); });

    EXPECT_EQ(
        request("OnSetVolume", [&](int32_t k, uint32_t *h) { return c->SetVolume(u, 0, "Master", 37, k, h); })
            .result,
        0);
    // request returns only once the SetVolume answer is in or its wait has run out, so this read
    // follows the write: 37 goes out as a number and comes back as the text "37".
    Call volume =
        request("OnGetVolume", [&](int32_t k, uint32_t *h) { return c->GetVolume(u, 0, "Master", k, h); });
    EXPECT_EQ(volume.result, 0);
    EXPECT_EQ(volume.text, "37");
    EXPECT_EQ(
        request("OnSetMute", [&](int32_t k, uint32_t *h) { return c->SetMute(u, 0, "Master", 1, k, h); })
            .result,
        0);
    Call mute =
        request("OnGetMute", [&](int32_t k, uint32_t *h) { return c->GetMute(u, 0, "Master", k, h); });
    EXPECT_EQ(mute.result, 0);
    EXPECT_EQ(mute.text, "1");
    EXPECT_EQ(request("OnStop", [&](int32_t k, uint32_t *h) { return c->Stop(u, 0, k, h); }).result, 0);

    // The renderer's SCPD has no vendor command: refused before sending.
    size_t vendorAnswers = CallsOf("OnXVroCommand").size();
    uint32_t handle = 0;
    // Called directly and not through request, which would wait for an answer. The refusal is the
    // return value itself, and the handle keeps its 0.
    EXPECT_EQ(c->XVroCommand(u, "VRO_GET_DMR_NAME;1", 7, &handle), -10200);
    EXPECT_EQ(handle, 0u);

    // Covers failures recorded up to here, while the renderer object is still running; later ones
    // don't print the log.
    if (::testing::Test::HasFailure())
        std::cerr << "gmediarender's log:\n" << renderer->Log() << "\n";

    // Leaving: gmediarender says byebye when it ends.
    renderer->Stop();
    std::vector<Call> removed = WaitForCalls("OnRenderRemoved", 1, 15000);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text, udn);
    // Compared only after the removal has arrived, which gives a stray answer to the refused
    // command time to show up.
    EXPECT_EQ(CallsOf("OnXVroCommand").size(), vendorAnswers);

    // The control point stops first but is released last, so the pointer given to SetCtrlPoint
    // stays valid while the controller shuts down and is deleted.
    cp->Stop();
    c->Shutdown();
    delete c;
    cp->Release();
    // Taken only now, so Stop, Shutdown and Release run without this thread holding the lock here.
    // The address manager is a shared instance, and clearing it keeps host 1's address from
    // carrying over into a later test in the same process.
    DlanAutoMutex guard(&g_pStackLock);
    WorkingIpAddrManager::Instance().Clear();
}

} // namespace
