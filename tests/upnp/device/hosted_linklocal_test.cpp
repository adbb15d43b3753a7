// The hosted device on a PC whose only network is a link of self-assigned
// addresses (169.254.77.1/16), with no default route and so no route for the
// SSDP group: host 2 of the link must hear it and reach it all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostedlan.h"
#include "hostedtestdevice.h"
#include "netns.h"
#include "tempfolder.h"
#include "waitfor.h"
#include "netif/workingipaddrmanager.h"

using namespace hostedtest;
using velto::test::LanProcess;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterLinkLocalTestLan(2);
const std::string kScripts = std::string(VELTO_SOURCE_DIR) + "/tests/upnp/device/";

TEST(HostedLinkLocal, RunsInALinkLocalLanWithoutAMulticastRoute)
{
    ASSERT_TRUE(kInLan && velto::test::TestLanIsLinkLocal());
    EXPECT_EQ(TestLanAddress(1), "169.254.77.1");
    std::string routes;
    EXPECT_NE(RunOnHost(1, {"ip", "route", "get", "239.255.255.250"}, &routes), 0) << routes;
}

TEST(HostedLinkLocal, TheLinkHearsTheDeviceAndReachesIt)
{
    ASSERT_TRUE(kInLan);
    static const TempFolder scratch("velto-hosted-linklocal");
    const std::filesystem::path log = std::filesystem::path(scratch.path()) / "listen.log";
    LanProcess listener;
    ASSERT_TRUE(
        listener.Start(2, {"python3", kScripts + "hostedlisten.py", TestLanAddress(2), "60"}, log.string()));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).rfind("listening", 0) == 0; }, 5000)) << ReadFile(log);
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    Running running;
    ASSERT_NE(running.port, 0);
    const std::string location = "http://169.254.77.1:" + std::to_string(running.port) + "/desc.xml";
    // Every message of the first byebye and alive sets arrives: none failed.
    EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(log), "ssdp:alive " + location) >= 10; }, 5000))
        << ReadFile(log);
    EXPECT_EQ(Count(ReadFile(log), "ssdp:byebye " + location), 10) << ReadFile(log);

    std::string answers;
    ASSERT_EQ(RunOnHost(2,
                        {"python3", kScripts + "hostedsearch.py", TestLanAddress(2), "upnp:rootdevice", "2",
                         "LOCATION"},
                        &answers),
              0);
    EXPECT_EQ(answers, location + "\n");
    std::string status;
    RunOnHost(2, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", location},
              &status);
    EXPECT_EQ(status, "200");

    running.Stop();
    DlanAutoMutex guard(&g_pStackLock);
    WorkingIpAddrManager::Instance().Clear();
}

} // namespace
