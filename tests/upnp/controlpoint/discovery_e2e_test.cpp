// Discovery end to end in the test LAN: our control point on host 1, real
// renderers (gmediarender) and hostile or broken peers on the other hosts.
#include <gtest/gtest.h>

#include "discoverytesthelpers.h"
#include "gmediarenderpeer.h"

using namespace discoverytest;
using velto::test::GmediarenderPeer;
using velto::test::LanProcess;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;

namespace
{

const bool kInLan = velto::test::EnterTestLan(4);

bool StartRenderer(GmediarenderPeer &p, int host, const std::string &uuid, const std::string &log)
{
    return p.Start(host, uuid, "Renderer " + uuid.substr(24), log, 30000);
}

// Multicasts one SSDP message from a host, as that host.
void SendFrom(int host, const std::string &text, const std::filesystem::path &dir)
{
    std::string file = WriteFile(dir / ("message-" + std::to_string(host) + ".txt"), text);
    ASSERT_EQ(RunOnHost(host, {"python3", PeerScript(), "notify", TestLanAddress(host), file}), 0);
}

bool PortOpen(const std::string &address, int port)
{
    return RunOnHost(1, {"python3", "-c",
                         "import socket;socket.create_connection(('" + address + "'," + std::to_string(port) +
                             "),1).close()"}) == 0;
}

TEST(DiscoveryLan, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

TEST(DiscoveryEndToEnd, RendererIsAddedWithItsServicesAndRemovedWhenItLeaves)
{
    auto dir = ScratchDir("renderer");
    StartedCtrlPoint lan;
    std::string uuid = VendorUuid(1);
    GmediarenderPeer renderer;
    ASSERT_TRUE(StartRenderer(renderer, 2, uuid, (dir / "gmediarender.log").string()));
    ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(uuid) > 0; }, 30000));
    std::vector<Added> adds = lan.listener.Adds();
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].servicesRead, 3); // AVTransport, ConnectionManager, RenderingControl
    EXPECT_EQ(adds[0].localAddress, TestLanAddress(1));
    // Its repeated announcements and search answers report nothing new.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(lan.listener.AddCount(uuid), 1);
    EXPECT_EQ(lan.listener.RemoveCount(uuid), 0);

    renderer.Stop(10000); // says byebye as it ends
    ASSERT_TRUE(WaitFor([&] { return lan.listener.RemoveCount(uuid) > 0; }, 10000));
    EXPECT_FALSE(lan.Lists(uuid));
}

TEST(DiscoveryEndToEnd, RendererRunningBeforeUsIsFoundAndForeignOnesAreIgnored)
{
    auto dir = ScratchDir("before");
    std::string ours = VendorUuid(2);
    std::string foreign = "0badc0de-0000-4000-8000-000000000003";
    GmediarenderPeer renderer, other;
    ASSERT_TRUE(StartRenderer(renderer, 2, ours, (dir / "ours.log").string()));
    ASSERT_TRUE(StartRenderer(other, 3, foreign, (dir / "foreign.log").string()));
    ASSERT_TRUE(WaitFor(
        [&] { return PortOpen(TestLanAddress(2), 49494) && PortOpen(TestLanAddress(3), 49494); }, 20000));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // past their start-up announcements

    StartedCtrlPoint lan;
    ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(ours) > 0; }, 20000));
    std::this_thread::sleep_for(std::chrono::seconds(5)); // a second search round
    EXPECT_EQ(lan.listener.AddCount(foreign), 0);
    EXPECT_FALSE(lan.Lists(foreign));
    EXPECT_EQ(lan.listener.Adds().size(), 1u);
}

TEST(DiscoveryEndToEnd, ForgedAnnouncementAndForeignUrlBaseAreDropped)
{
    auto dir = ScratchDir("forged");
    StartedCtrlPoint lan;
    std::string real = VendorUuid(4);
    GmediarenderPeer renderer;
    ASSERT_TRUE(StartRenderer(renderer, 2, real, (dir / "gmediarender.log").string()));
    ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(real) > 0; }, 30000));

    // Host 4 announces a device of ours whose LOCATION is the renderer on
    // host 2: believing it would aim our fetches at a third host.
    std::string forged = VendorUuid(5);
    SendFrom(4, NotifyText("http://" + TestLanAddress(2) + ":49494/description.xml", forged), dir);

    // Host 3 serves a description of its own whose URLBase names host 2.
    std::string redirected = VendorUuid(6);
    std::string description = ReadData("gmediarender/description.xml");
    description.replace(description.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41,
                        "uuid:" + redirected);
    description.replace(description.find("<device>"), 8,
                        "<URLBase>http://" + TestLanAddress(2) + ":49494/</URLBase><device>");
    WriteFile(dir / "www" / "description.xml", description);
    LanProcess server;
    ASSERT_TRUE(
        server.Start(3, {"python3", PeerScript(), "serve", TestLanAddress(3), "8080", (dir / "www").string()},
                     (dir / "server.log").string()));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(TestLanAddress(3), 8080); }, 10000));
    SendFrom(3, NotifyText("http://" + TestLanAddress(3) + ":8080/description.xml", redirected), dir);

    bool forgedListed = false;
    WaitFor(
        [&] {
            forgedListed = forgedListed || lan.Lists(forged);
            return lan.listener.RemoveCount(redirected) > 0;
        },
        8000);
    EXPECT_FALSE(forgedListed);
    EXPECT_EQ(lan.listener.RemoveCount(redirected), 1);
    EXPECT_EQ(lan.listener.AddCount(redirected), 0);
    EXPECT_EQ(lan.listener.AddCount(forged), 0);
    EXPECT_EQ(lan.listener.AddCount(real), 1);
    EXPECT_EQ(lan.listener.RemoveCount(real), 0);
}

TEST(DiscoveryEndToEnd, UnansweringLocationDoesNotDelayOtherDevices)
{
    auto dir = ScratchDir("unanswering");
    StartedCtrlPoint lan;
    // Host 3 takes the connection and never answers.
    LanProcess silent;
    ASSERT_TRUE(silent.Start(3, {"python3", PeerScript(), "silent", TestLanAddress(3), "8080"}));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(TestLanAddress(3), 8080); }, 10000));
    std::string stuck = VendorUuid(7);
    SendFrom(3, NotifyText("http://" + TestLanAddress(3) + ":8080/description.xml", stuck), dir);
    ASSERT_TRUE(WaitFor([&] { return lan.Lists(stuck); }, 3000));

    std::string real = VendorUuid(8);
    GmediarenderPeer renderer;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartRenderer(renderer, 2, real, (dir / "gmediarender.log").string()));
    ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(real) > 0; }, 30000));
    // gmediarender itself needs a few seconds to come up; a stack held by
    // the silent peer would need its whole exchange time-out.
    EXPECT_LT(lan.listener.Adds()[0].at - start, std::chrono::seconds(15));
    EXPECT_EQ(lan.listener.AddCount(stuck), 0);
    EXPECT_TRUE(lan.Lists(stuck)); // still waiting for its description
}

} // namespace
