// The hosted device against real peers in the test LAN: the device runs on
// host 1; gssdp-discover, curl and gupnp-event-dumper run on host 2; host 3
// searches from inside and from outside our subnet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gssdplog.h"
#include "hostedlan.h"
#include "hostedtestdevice.h"
#include "netns.h"
#include "tempfolder.h"
#include "waitfor.h"

using namespace hostedtest;
using gssdplog::Reported;
using velto::test::LanProcess;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

// This is set while the globals are initialised, before main starts and so before a test runs.
// Each test asserts it first, because without the LAN the commands on the other hosts mean
// nothing.
const bool kInLan = velto::test::EnterTestLan(3);
const std::string kU = std::string("uuid:") + kUdn;

std::filesystem::path ScratchDir(const std::string &name)
{
    // The root folder is made on the first call and then shared by the tests until the program
    // ends, so each test needs a name of its own to keep its logs apart.
    static const TempFolder root("velto-hosted-e2e");
    auto dir = std::filesystem::path(root.path()) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// One device with two services has five names: the root device, the bare UDN, the device type and
// the two service types. The counts of 5 below come from here. The list uses kU, so it must stay
// after it.
const std::vector<std::string> kAllUsns = {
    kU + "::upnp:rootdevice",   kU, kU + "::" + kDeviceType, kU + "::" + kDirectoryType,
    kU + "::" + kRenderingType,
};

// The arguments are taken by value so that they can be sorted without touching the caller's lists.
// Repeats count: a name reported twice makes the lists differ.
bool SameSet(std::vector<std::string> a, std::vector<std::string> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

TEST(HostedE2E, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

TEST(HostedE2E, GssdpDiscoverSeesAliveSetSearchAnswersAndByebye)
{
    ASSERT_TRUE(kInLan);
    auto dir = ScratchDir("gssdp");
    LanProcess watcher;
    ASSERT_TRUE(watcher.Start(2, {"gssdp-discover", "-i", "eth0", "-m", "all", "-n", "30"},
                              (dir / "watch.log").string()));
    // The watcher has to be listening before the device starts, or it would miss the first alive
    // messages. The short sleep after its first output leaves it some more time.
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(dir / "watch.log").find("Scanning") != std::string::npos; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        Running running;
        // The alive set goes out at the announce task's second run.
        ASSERT_TRUE(
            WaitFor([&] { return Reported(ReadFile(dir / "watch.log"), "available").size() >= 5; }, 5000))
            << ReadFile(dir / "watch.log");
        // The wait above ends at five entries whatever they are; this checks that they are the
        // expected five.
        EXPECT_TRUE(SameSet(Reported(ReadFile(dir / "watch.log"), "available"), kAllUsns))
            << ReadFile(dir / "watch.log");
        EXPECT_NE(ReadFile(dir / "watch.log").find("Location: " + running.Base() + "/desc.xml"),
                  std::string::npos);

        // A fresh search, long after the alive set: only our answers reach it.
        std::string answers;
        ASSERT_EQ(RunOnHost(2, {"gssdp-discover", "-i", "eth0", "-t", "ssdp:all", "-n", "5"}, &answers), 0);
        EXPECT_TRUE(SameSet(Reported(answers, "available"), kAllUsns)) << answers;
        std::string roots;
        ASSERT_EQ(RunOnHost(2, {"gssdp-discover", "-i", "eth0", "-t", "upnp:rootdevice", "-n", "5"}, &roots),
                  0);
        // A search for one target must bring back that single name and not the whole set.
        EXPECT_EQ(Reported(roots, "available"), std::vector<std::string>{kU + "::upnp:rootdevice"}) << roots;
        running.Stop(); // says byebye
        ASSERT_TRUE(
            WaitFor([&] { return Reported(ReadFile(dir / "watch.log"), "unavailable").size() >= 5; }, 5000))
            << ReadFile(dir / "watch.log");
    }
    EXPECT_TRUE(SameSet(Reported(ReadFile(dir / "watch.log"), "unavailable"), kAllUsns));
}

TEST(HostedE2E, SearchesFromOutsideTheArrivalSubnetGetNoAnswer)
{
    ASSERT_TRUE(kInLan);
    // Host 3 has a second address in another subnet, and host 1 a route to
    // it: were the answer sent, it would arrive.
    ASSERT_EQ(RunOnHost(3, {"ip", "addr", "add", "10.88.0.3/24", "dev", "eth0"}), 0);
    ASSERT_EQ(RunOnHost(1, {"ip", "route", "replace", "10.88.0.0/24", "dev", "br0"}), 0);
    Running running;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string script = std::string(VELTO_SOURCE_DIR) + "/tests/upnp/device/hostedsearch.py";
    std::string inside, outside;
    // The inside search is the control: same host, same script and same target, with only the
    // source address changed. Its five answers show that the empty output of the second run is due
    // to that address.
    ASSERT_EQ(RunOnHost(3, {"python3", script, TestLanAddress(3), "ssdp:all", "2.5"}, &inside), 0);
    ASSERT_EQ(RunOnHost(3, {"python3", script, "10.88.0.3", "ssdp:all", "2.5"}, &outside), 0);
    // These two checks do not end the test when they fail, so the route and the address are still
    // removed below.
    EXPECT_EQ(Count(inside, "uuid:"), 5) << inside;
    EXPECT_EQ(outside, "");
    RunOnHost(1, {"ip", "route", "del", "10.88.0.0/24", "dev", "br0"});
    RunOnHost(3, {"ip", "addr", "del", "10.88.0.3/24", "dev", "eth0"});
}

// curl's answer head: status, and the values of SID and TIMEOUT.
struct CurlAnswer {
    // Stays 0 when curl gets no answer, which matches none of the expected codes.
    int status = 0;
    std::string sid;
    std::string timeout;
    std::string text;
};

CurlAnswer Curl(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "5"};
    argv.insert(argv.end(), args.begin(), args.end());
    CurlAnswer a;
    RunOnHost(2, argv, &a.text);
    // In "HTTP/1.1 200 OK" the version and the blank take nine characters, so the three digits of
    // the status start at index 9.
    if (a.text.rfind("HTTP/", 0) == 0)
        a.status = std::stoi(a.text.substr(9, 3));
    auto header = [&](const std::string &name) {
        // The leading line break ties the name to the start of a header line. The value begins
        // after the break, the name and ": ", which for SID is 2 + 3 + 2 = 7 characters on. The
        // end is searched from at + 2 to pass over the break just matched. A missing header gives
        // an empty string.
        size_t at = a.text.find("\r\n" + name + ": ");
        return at == std::string::npos
                   ? std::string()
                   : a.text.substr(at + name.size() + 4, a.text.find("\r\n", at + 2) - at - name.size() - 4);
    };
    a.sid = header("SID");
    a.timeout = header("TIMEOUT");
    return a;
}

TEST(HostedE2E, CurlDrivesSubscriptionsAndControl)
{
    ASSERT_TRUE(kInLan);
    Running running;
    const std::string events = running.Base() + "/RenderingControl/" + kUdn + "/event.xml";
    const std::string control = running.Base() + "/RenderingControl/" + kUdn + "/control.xml";
    const std::string peer = "<http://" + TestLanAddress(2) + ":49999/cb>";

    // No TIMEOUT is sent, so the answer shows the default that the device grants.
    CurlAnswer subscribed =
        Curl({"-X", "SUBSCRIBE", "-H", "NT: upnp:event", "-H", "CALLBACK: " + peer, events});
    ASSERT_EQ(subscribed.status, 200) << subscribed.text;
    EXPECT_EQ(subscribed.timeout, "Second-300");
    ASSERT_EQ(subscribed.sid.rfind("uuid:", 0), 0u);
    // A renewal names the subscription by its SID alone, without NT or CALLBACK. It must keep that
    // SID and take over the requested time.
    CurlAnswer renewed =
        Curl({"-X", "SUBSCRIBE", "-H", "SID: " + subscribed.sid, "-H", "TIMEOUT: Second-1800", events});
    EXPECT_EQ(renewed.status, 200) << renewed.text;
    EXPECT_EQ(renewed.timeout, "Second-1800");
    EXPECT_EQ(renewed.sid, subscribed.sid);
    EXPECT_EQ(Curl({"-X", "UNSUBSCRIBE", "-H", "SID: " + subscribed.sid, events}).status, 200);
    // The SID went with the first UNSUBSCRIBE, so the same request now fails its precondition.
    EXPECT_EQ(Curl({"-X", "UNSUBSCRIBE", "-H", "SID: " + subscribed.sid, events}).status, 412);

    // Callbacks that would aim our NOTIFY requests elsewhere.
    for (const std::string &callback : std::vector<std::string>{
             "<http://127.0.0.1:49999/>", "<http://10.88.0.2:49999/>", "<http://renderer.lan:49999/>",
             "http://" + TestLanAddress(2) + ":49999/"}) {
        // In turn these are a loopback address, an address outside the LAN's subnet, a host name
        // in place of an address, and a good address without the required angle brackets.
        CurlAnswer refused =
            Curl({"-X", "SUBSCRIBE", "-H", "NT: upnp:event", "-H", "CALLBACK: " + callback, events});
        EXPECT_EQ(refused.status, 412) << callback << "\n" << refused.text;
    }
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The one accepted subscription was cancelled and the refused ones must not have left an
        // entry. The block lets go of the lock before the requests below need the device.
        EXPECT_EQ(running.device.ServiceAt(1)->GetSubscriberCount(), 0);
    }

    const std::string good =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:SetVolume "
        "xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\"><DesiredVolume>17"
        "</DesiredVolume></u:SetVolume></s:Body></s:Envelope>";
    std::string jump = good;
    // Both the opening and the closing tag are renamed, so the body stays well-formed. Searching
    // from the start each time ends because "Jump" does not contain the searched name.
    for (size_t at = jump.find("SetVolume"); at != std::string::npos; at = jump.find("SetVolume"))
        jump.replace(at, 9, "Jump");
    const std::string action = std::string("SOAPAction: \"") + kRenderingType + "#SetVolume\"";
    // In the unknown action case header and body agree on Jump, so the request itself is sound and
    // the action fails with 500. When header and body name different actions, the request is
    // refused with 400. The chunked case sends the good body in another transfer form and must
    // succeed alike.
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
    } posts[] = {
        {"good", {"-H", action, "-H", "Content-Type: text/xml", "--data-binary", good, control}, 200},
        {"no SOAPAction", {"-H", "Content-Type: text/xml", "--data-binary", good, control}, 400},
        {"SOAPAction without #", {"-H", "SOAPAction: \"SetVolume\"", "--data-binary", good, control}, 400},
        {"body not XML", {"-H", action, "--data-binary", "<s:Envelope", control}, 400},
        {"unknown action",
         {"-H", std::string("SOAPAction: \"") + kRenderingType + "#Jump\"", "--data-binary", jump, control},
         500},
        {"envelope names another action",
         {"-H", std::string("SOAPAction: \"") + kRenderingType + "#GetVolume\"", "--data-binary", good,
          control},
         400},
        {"chunked body",
         {"-H", action, "-H", "Transfer-Encoding: chunked", "--data-binary", good, control},
         200},
    };
    for (const auto &p : posts) {
        CurlAnswer a = Curl(p.args);
        EXPECT_EQ(a.status, p.status) << p.name << "\n" << a.text;
    }
    // Declared after the device object, so the lock is released before the device is torn down at
    // the end of the test.
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_EQ(S(running.device.ServiceAt(1)->FindStateVariable("Volume")->GetValue()), "17");
}

TEST(HostedE2E, GupnpEventDumperReceivesOurEvents)
{
    ASSERT_TRUE(kInLan);
    auto dir = ScratchDir("dumper");
    Running running;
    LanProcess dumper;
    ASSERT_TRUE(dumper.Start(2, {"gupnp-event-dumper"}, (dir / "dumper.log").string()));
    // Found, introspected and subscribed: the initial events of both
    // services are printed (they go out only after the SUBSCRIBE answers, so
    // the dumper knows their SIDs).
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(dir / "dumper.log").find("|SystemUpdateID|7") != std::string::npos; }, 15000))
        << ReadFile(dir / "dumper.log");
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(dir / "dumper.log").find("Volume val=\"42\"") != std::string::npos; }, 5000))
        << ReadFile(dir / "dumper.log");
    // A changed state variable goes out as a LastChange event.
    {
        // The change is made under the stack lock, and the block releases it before the wait,
        // during which the event has to go out.
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(TestDevice::ChangeVolume(running.device.ServiceAt(1), "55"), 0);
    }
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(dir / "dumper.log").find("Volume val=\"55\"") != std::string::npos; }, 5000))
        << ReadFile(dir / "dumper.log");
    // Each service was subscribed once: no event was lost to make the
    // dumper subscribe again.
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(running.device.ServiceAt(0)->GetSubscriberCount(), 1);
        EXPECT_EQ(running.device.ServiceAt(1)->GetSubscriberCount(), 1);
    }
    // The dumper is stopped while the device is still running, since the device object is
    // destroyed only when the test returns.
    dumper.Stop(2000);
}

} // namespace
