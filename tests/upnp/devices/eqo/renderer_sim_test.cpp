// The renderer control point against the simulated projector in the test
// LAN: the vendor command's round trip, a fault, a projector that stays
// silent, vendor LastChange events instance by instance, and the
// ConnectionManager subscription with its failure and replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "discoverytesthelpers.h"
#include "projectorsim.h"
#include "renderertesthost.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/devices/eqo/eqorendercontroller.h"

using namespace discoverytest;
using namespace renderertest;
using velto::test::LanProcess;
using velto::test::ProjectorSim;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;

namespace
{

const bool kInLan = velto::test::EnterTestLan(3);

constexpr int32_t kListenerId = 21;

// The control point on host 1 with the host binding attached to it.
class Stack
{
public:
    Stack()
    {
        table = HostTable();
        controller = EqoRenderController::Create(&table);
        controller->SetListenerId(kListenerId);
        cp = new CtrlPoint();
        controller->SetCtrlPoint(cp);
        controller->SetDmcUuid("dmc-under-test");
        {
            DlanAutoMutex guard(&g_pStackLock);
            WorkingIpAddrManager::Instance().Add(velto::test::TestLanAddress(1).c_str());
        }
        cp->Start(1900);
    }
    ~Stack()
    {
        cp->Stop();
        controller->Shutdown();
        delete controller;
        cp->Release();
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Clear();
    }
    RenderCallbackTable table{};
    EqoRenderController *controller = nullptr;
    CtrlPoint *cp = nullptr;
};

bool Active(ProjectorSim &sim, const std::string &service)
{
    std::string reply = sim.Command(R"({"op": "subscriptions"})");
    size_t at = reply.find("\"active\"");
    return at != std::string::npos && reply.find("\"" + service + "\"", at) != std::string::npos;
}

// The last call of a slot whose cookie is the given one.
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

TEST(RendererSim, VendorCommandEventsAndSubscriptions)
{
    ASSERT_TRUE(kInLan);
    ClearCalls();
    auto dir = ScratchDir("renderer-sim");
    const std::string goodUdn = VendorUuid(81);
    const std::string badUdn = VendorUuid(82);
    ProjectorSim good;
    ASSERT_TRUE(good.Start(2, goodUdn, {"--name", "Good"}, (dir / "good.log").string()));
    // The second projector refuses ConnectionManager subscriptions at first,
    // and its description declares no CommandResult.
    ProjectorSim bad;
    ASSERT_TRUE(bad.Start(3, badUdn, {"--name", "Bad", "--no-command-result"}, (dir / "bad.log").string()));
    ASSERT_TRUE(ProjectorSim::Ok(
        bad.Command(R"({"op": "subscribe", "service": "ConnectionManager", "status": 503})")));

    Stack stack;
    EqoRenderController *c = stack.controller;
    ASSERT_TRUE(WaitFor([&] { return CallsOf("OnRenderAdded").size() == 2; }, 30000));

    // --- the ConnectionManager subscription and its failure
    ASSERT_TRUE(WaitFor([&] { return Active(good, "ConnectionManager"); }, 10000));
    std::vector<Call> failed = WaitForCalls("OnRenderSubscribed", 1, 10000);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].udn, badUdn);
    EXPECT_EQ(failed[0].text, "000");
    uint32_t updateId = 0;
    EXPECT_EQ(c->Subscribe(goodUdn.c_str(), &updateId), -2);
    ASSERT_TRUE(ProjectorSim::Ok(
        bad.Command(R"({"op": "subscribe", "service": "ConnectionManager", "status": 200})")));
    EXPECT_EQ(c->Subscribe(badUdn.c_str(), &updateId), 0);
    EXPECT_TRUE(WaitFor([&] { return Active(bad, "ConnectionManager"); }, 10000));

    // --- the vendor command's round trip
    ASSERT_TRUE(ProjectorSim::Ok(good.Command(
        R"({"op": "answer", "action": "X_VroCommand", "out": {"CommandResult": "VRO_GET_DMR_NAME;Wall"}})")));
    uint32_t handle = 0;
    ASSERT_EQ(c->XVroCommand(goodUdn.c_str(), "VRO_GET_DMR_NAME;1", 101, &handle), 0);
    Call call;
    ASSERT_TRUE(Answered("OnXVroCommand", 101, &call));
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.text, "VRO_GET_DMR_NAME;Wall");
    EXPECT_EQ(call.udn, goodUdn);
    EXPECT_EQ(call.handle, handle);
    std::string requests = good.Command(R"({"op": "requests"})");
    EXPECT_NE(requests.find(R"("action": "X_VroCommand", "args": [["CommandParam", "VRO_GET_DMR_NAME;1"]])"),
              std::string::npos)
        << requests;
    EXPECT_NE(requests.find(R"("dmc": "dmc-under-test")"), std::string::npos) << requests;

    // A description without CommandResult: the host still hears the answer.
    ASSERT_EQ(c->XVroCommand(badUdn.c_str(), "VRO_GET_DMR_NAME;1", 102, &handle), 0);
    ASSERT_TRUE(Answered("OnXVroCommand", 102, &call));
    EXPECT_NE(call.result, 0);
    EXPECT_EQ(call.text, "");

    // --- a fault
    ASSERT_TRUE(ProjectorSim::Ok(
        good.Command(R"({"op": "fault", "action": "X_VroCommand", "code": 800, "description": "Busy"})")));
    ASSERT_EQ(c->XVroCommand(goodUdn.c_str(), "VRO_PUSH_ALLOWED;1;x", 103, &handle), 0);
    ASSERT_TRUE(Answered("OnXVroCommand", 103, &call));
    EXPECT_EQ(call.result, 800);
    EXPECT_EQ(call.handle, handle);

    // --- a silent projector: the action's time limit ends the wait.
    ASSERT_TRUE(ProjectorSim::Ok(good.Command(R"({"op": "clear", "action": "X_VroCommand"})")));
    ASSERT_TRUE(ProjectorSim::Ok(good.Command(R"({"op": "silence", "action": "Stop"})")));
    CtrlPointTimeLimits::Set(1500, 60000);
    ASSERT_EQ(c->Stop(goodUdn.c_str(), 0, 104, &handle), 0);
    ASSERT_TRUE(Answered("OnStop", 104, &call, 8000));
    CtrlPointTimeLimits::Restore();
    EXPECT_NE(call.result, 0);
    EXPECT_EQ(call.handle, handle);
    // The projector answers again afterwards.
    ASSERT_EQ(c->XVroCommand(goodUdn.c_str(), "VRO_GET_DMR_NAME;1", 105, &handle), 0);
    ASSERT_TRUE(Answered("OnXVroCommand", 105, &call));
    EXPECT_EQ(call.result, 0);

    // --- vendor LastChange: two instances and an empty one between them.
    size_t before = CallsOf("OnLastChange").size();
    std::string reply = good.Command(R"({"op": "lastchange", "service": "ConnectionManager", "instances": )"
                                     R"([[1, {"X_ARG_TYPE_CommonInfo": "VRO_DISPLAY_CHANGED;4"}], [2, {}], )"
                                     R"([3, {"X_ARG_TYPE_CommonInfo": "VRO_PRESENTER_CHANGED;1"}]]})");
    ASSERT_NE(reply.find(R"("sent": 1)"), std::string::npos) << reply;
    std::vector<Call> events = WaitForCalls("OnLastChange", before + 2, 10000);
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before].text, "1:(X_ARG_TYPE_CommonInfo,VRO_DISPLAY_CHANGED;4,(null),(null))");
    EXPECT_EQ(events[before + 1].text, "3:(X_ARG_TYPE_CommonInfo,VRO_PRESENTER_CHANGED;1,(null),(null))");
    for (size_t i = before; i < events.size(); ++i) {
        EXPECT_EQ(events[i].udn, goodUdn);
        EXPECT_NE(events[i].handle, 0u); // the update id of the subscription
        EXPECT_EQ(events[i].handle, events[before].handle);
    }

    // --- leaving: byebye reaches the host.
    ASSERT_TRUE(ProjectorSim::Ok(bad.Command(R"({"op": "byebye"})")));
    ASSERT_TRUE(WaitFor([&] { return !CallsOf("OnRenderRemoved").empty(); }, 10000));
    EXPECT_EQ(CallsOf("OnRenderRemoved")[0].text, badUdn);
}

// Leaving the control point while a subscription stands: the control point
// must not keep renewing it for a holder that is gone.
TEST(RendererSim, ShutdownLeavesNoSubscriptionBehind)
{
    ASSERT_TRUE(kInLan);
    ClearCalls();
    auto dir = ScratchDir("renderer-sim-shutdown");
    const std::string udn = VendorUuid(83);
    ProjectorSim sim;
    ASSERT_TRUE(sim.Start(2, udn, {}, (dir / "sim.log").string()));
    // Renewals come after half of the granted time less 30 s: here after one
    // second.
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "timeout", "seconds": 32})")));
    Stack stack;
    // A renewal shows that the control point holds the subscription.
    ASSERT_TRUE(WaitFor(
        [&] {
            return sim.Command(R"({"op": "subscriptions"})").find(R"("sid": "uuid:)") != std::string::npos;
        },
        30000));

    stack.controller->Shutdown();
    EXPECT_TRUE(WaitFor([&] { return !Active(sim, "ConnectionManager"); }, 5000));
    std::string before = sim.Command(R"({"op": "subscriptions"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // No renewal after the UNSUBSCRIBE.
    EXPECT_EQ(sim.Command(R"({"op": "subscriptions"})"), before);
    EXPECT_NE(before.find(R"("op": "UNSUBSCRIBE", "service": "ConnectionManager")"), std::string::npos)
        << before;
}

// The host's unsubscribe: the projector must hear the UNSUBSCRIBE, and the
// control point must not renew afterwards; a second call finds nothing.
TEST(RendererSim, UnsubscribeReachesTheProjector)
{
    ASSERT_TRUE(kInLan);
    ClearCalls();
    auto dir = ScratchDir("renderer-sim-unsubscribe");
    const std::string udn = VendorUuid(84);
    ProjectorSim sim;
    ASSERT_TRUE(sim.Start(2, udn, {}, (dir / "sim.log").string()));
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "timeout", "seconds": 32})")));
    Stack stack;
    // A renewal shows that the control point holds the subscription's SID.
    ASSERT_TRUE(WaitFor(
        [&] {
            return sim.Command(R"({"op": "subscriptions"})").find(R"("sid": "uuid:)") != std::string::npos;
        },
        30000));

    EXPECT_EQ(stack.controller->UnSubscribe(udn.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return !Active(sim, "ConnectionManager"); }, 5000));
    std::string after = sim.Command(R"({"op": "subscriptions"})");
    EXPECT_NE(after.find(R"("op": "UNSUBSCRIBE", "service": "ConnectionManager")"), std::string::npos)
        << after;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(sim.Command(R"({"op": "subscriptions"})"), after) << "renewed after the UNSUBSCRIBE";

    // The holder is gone: a second unsubscribe sends nothing, and a new
    // subscription is accepted.
    EXPECT_EQ(stack.controller->UnSubscribe(udn.c_str()), 0);
    uint32_t updateId = 0;
    EXPECT_EQ(stack.controller->Subscribe(udn.c_str(), &updateId), 0);
    EXPECT_TRUE(WaitFor([&] { return Active(sim, "ConnectionManager"); }, 10000));
}

// What the control point reports, in order, as "added HOST" / "removed HOST"
// (the host of each device's description URL).
class DeviceWatch : public MCtrlPointListener
{
public:
    int32_t OnDeviceAdded(DeviceData *device) override { return Note("added ", device); }
    int32_t OnDeviceRemoved(DeviceData *device) override { return Note("removed ", device); }
    bool Saw(const std::string &line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }

private:
    int32_t Note(const char *what, DeviceData *device)
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(what + S(device->GetDescriptionUrlObject().GetHost()));
        return 0;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The renewals of the ConnectionManager subscription the projector has seen.
size_t Renewals(ProjectorSim &sim)
{
    const std::string reply = sim.Command(R"({"op": "subscriptions"})");
    const std::string renewal = R"("op": "SUBSCRIBE", "service": "ConnectionManager", "sid": "uuid:)";
    size_t n = 0;
    for (size_t at = reply.find(renewal); at != std::string::npos; at = reply.find(renewal, at + 1))
        ++n;
    return n;
}

// Another host announces the projector's UDN with its own description and a
// short lease, then goes quiet. When its lease runs out only that device
// goes: the projector stays listed and its subscription keeps renewing (a
// removal that took the projector's holder with it left the renewal timer
// calling a deleted holder).
TEST(RendererSim, TwinOfTheProjectorExpiresAlone)
{
    ASSERT_TRUE(kInLan);
    ClearCalls();
    auto dir = ScratchDir("renderer-sim-twin");
    const std::string udn = VendorUuid(85);
    ProjectorSim sim;
    ASSERT_TRUE(sim.Start(2, udn, {}, (dir / "sim.log").string()));
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "timeout", "seconds": 32})")));

    // The twin on host 3: the documents of a renderer carrying the same UDN,
    // served before anything announces them.
    std::string description = ReadData("gmediarender/description.xml");
    description.replace(description.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41, "uuid:" + udn);
    WriteFile(dir / "www" / "description.xml", description);
    const std::pair<const char *, const char *> scpds[] = {
        {"upnp/rendertransportSCPD.xml", "gmediarender/avtransport-scpd.xml"},
        {"upnp/renderconnmgrSCPD.xml", "gmediarender/connectionmanager-scpd.xml"},
        {"upnp/rendercontrolSCPD.xml", "gmediarender/renderingcontrol-scpd.xml"},
    };
    for (const auto &s : scpds)
        WriteFile(dir / "www" / s.first, ReadData(s.second));
    LanProcess twin;
    ASSERT_TRUE(
        twin.Start(3, {"python3", PeerScript(), "serve", TestLanAddress(3), "8080", (dir / "www").string()},
                   (dir / "twin.log").string()));

    DeviceWatch watch; // outlives the stack: its stop reports removals
    Stack stack;
    stack.cp->AddListener(&watch);
    ASSERT_TRUE(WaitFor([&] { return Active(sim, "ConnectionManager"); }, 30000));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::ifstream in(dir / "twin.log");
            std::string line;
            return std::getline(in, line) && line == "ready";
        },
        10000));
    const std::string twinHost = TestLanAddress(3);
    const std::string location = "http://" + twinHost + ":8080/description.xml";
    const std::string notify =
        WriteFile(dir / "twin-notify.txt", NotifyText(location, udn, "ssdp:alive", "max-age=3"));
    ASSERT_EQ(RunOnHost(3, {"python3", PeerScript(), "notify", twinHost, notify}), 0);

    // Described and reported before its lease ends, then dropped alone.
    ASSERT_TRUE(WaitFor([&] { return watch.Saw("removed " + twinHost); }, 15000));
    std::vector<std::string> seen = watch.Lines();
    auto added = std::find(seen.begin(), seen.end(), "added " + twinHost);
    EXPECT_LT(added, std::find(seen.begin(), seen.end(), "removed " + twinHost));
    EXPECT_FALSE(watch.Saw("removed " + TestLanAddress(2)));

    // The projector's subscription renews on.
    const size_t before = Renewals(sim);
    EXPECT_TRUE(WaitFor([&] { return Renewals(sim) >= before + 2; }, 10000));
    EXPECT_TRUE(CallsOf("OnRenderRemoved").empty());
    EXPECT_EQ(stack.controller->GetRenderCount(), 1);
    EXPECT_EQ(stack.controller->GetSubscribedCount(), 1);
    uint32_t updateId = 0;
    EXPECT_EQ(stack.controller->Subscribe(udn.c_str(), &updateId), -2);
}

} // namespace
