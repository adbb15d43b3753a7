// Working addresses: the process-wide list and its listeners, the monitor
// that follows the machine's addresses (in the test LAN, where the test may
// change them), the network and card each is held on, and how the control
// point follows the list.
#include <net/if.h>

#include <gtest/gtest.h>

#include "discoverytesthelpers.h"
#include "baseutility/upnpresult.h"
#include "netif/localsubnet.h"
#include "netif/mnetiflistener.h"
#include "netif/netifmonitor.h"
#include "upnp/ssdp/ssdplistentask.h"
#include "upnp/ssdp/ssdpsearchtask.h"

using namespace discoverytest;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

class ChangeRecorder : public MNetIfListener
{
public:
    int32_t OnIfIpAdded(const char *address) override
    {
        events.push_back(std::string("+") + address);
        return 0;
    }
    int32_t OnIfIpRemoved(const char *address) override
    {
        events.push_back(std::string("-") + address);
        return 0;
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(WorkingIpAddrManager, AddsAndRemovesOnceAndTellsListeners)
{
    ASSERT_TRUE(kInLan);
    DlanAutoMutex guard(&g_pStackLock);
    WorkingIpAddrManager &m = WorkingIpAddrManager::Instance();
    ChangeRecorder recorder;
    EXPECT_EQ(m.AddListener(&recorder), 0);
    EXPECT_EQ(m.AddListener(&recorder), 0);
    EXPECT_EQ(m.Add("10.77.0.1"), 0);
    EXPECT_EQ(m.Add("10.77.0.1"), 0);
    EXPECT_EQ(m.Add("10.78.0.1"), 0);
    EXPECT_EQ(m.GetIpAddrList().GetSize(), 2);
    EXPECT_EQ(m.Remove("10.99.0.1"), 0);
    EXPECT_EQ(m.Remove("10.77.0.1"), 0);
    EXPECT_EQ(recorder.Take(), (Events{"+10.77.0.1", "+10.78.0.1", "-10.77.0.1"}));
    EXPECT_EQ(m.RemoveListener(&recorder), 0);
    EXPECT_EQ(m.RemoveListener(&recorder), 1);
    EXPECT_EQ(m.Clear(), 0);
    EXPECT_EQ(m.GetIpAddrList().GetSize(), 0);
    EXPECT_TRUE(recorder.Take().empty());
}

TEST(NetIfMonitorTask, ReportsRemovalsBeforeAdditionsAndIgnoresLoopback)
{
    ASSERT_TRUE(kInLan);
    NetIfMonitorTask task;
    ChangeRecorder recorder;
    ASSERT_EQ(task.DoInit(), 0);
    task.GetListeners().Add(&recorder);
    auto ip = [](const std::string &op, const std::string &address) {
        ASSERT_EQ(RunOnHost(1, {"ip", "addr", op, address + "/24", "dev", "br0"}), 0);
    };
    task.DoRun();
    EXPECT_TRUE(recorder.Take().empty()); // the addresses it started with are not news

    ip("add", "10.78.0.1");
    task.DoRun();
    EXPECT_EQ(recorder.Take(), (Events{"+10.78.0.1"}));

    // Gone and back between two runs: nothing to tell.
    ip("del", "10.78.0.1");
    ip("add", "10.78.0.1");
    task.DoRun();
    EXPECT_TRUE(recorder.Take().empty());

    // One replaced by another: the removal comes first.
    ip("del", "10.78.0.1");
    ip("add", "10.79.0.1");
    task.DoRun();
    EXPECT_EQ(recorder.Take(), (Events{"-10.78.0.1", "+10.79.0.1"}));

    // Without listeners the task still follows the machine.
    task.GetListeners().RemoveAll();
    ip("del", "10.79.0.1");
    task.DoRun();
    task.GetListeners().Add(&recorder);
    task.DoRun();
    EXPECT_TRUE(recorder.Take().empty());
}

TEST(LocalSubnet, NetworkAndCardOfEachAddressAsTheSystemHoldsIt)
{
    ASSERT_TRUE(kInLan);
    // An alias under a label of its own, as a link-local daemon adds its
    // address ("br0:avahi"), is on the labelled card all the same.
    const std::vector<std::vector<std::string>> added = {
        {"10.77.0.50/24", "dev", "br0"},
        {"169.254.5.1/16", "dev", "br0", "label", "br0:avahi"},
    };
    for (const auto &a : added) {
        std::vector<std::string> argv = {"ip", "addr", "add"};
        argv.insert(argv.end(), a.begin(), a.end());
        ASSERT_EQ(RunOnHost(1, argv), 0) << a[0];
    }
    const uint32_t br0 = if_nametoindex("br0");
    ASSERT_NE(br0, 0u);
    const struct {
        const char *address;
        uint32_t mask, card;
    } cases[] = {
        {"10.77.0.1", 0xffffff00, br0},
        {"10.77.0.50", 0xffffff00, br0},
        {"169.254.5.1", 0xffff0000, br0},
        {"127.0.0.1", 0xff000000, if_nametoindex("lo")},
    };
    for (const auto &c : cases) {
        LocalSubnet subnet;
        ASSERT_EQ(LookupLocalSubnet(c.address, subnet), 0) << c.address;
        EXPECT_EQ(subnet.mask, c.mask) << c.address;
        EXPECT_EQ(subnet.card, c.card) << c.address;
    }
    LocalSubnet none;
    EXPECT_EQ(LookupLocalSubnet("10.77.0.51", none), UPNP_E_GENERAL);
    EXPECT_EQ(LookupLocalSubnet("not an address", none), UPNP_E_GENERAL);
    EXPECT_EQ(LookupLocalSubnet(nullptr, none), UPNP_E_GENERAL);
    for (const auto &a : added)
        RunOnHost(1, {"ip", "addr", "del", a[0], "dev", "br0"});
}

TEST(CtrlPointAddresses, SsdpTasksFollowTheWorkingAddresses)
{
    ASSERT_TRUE(kInLan);
    ASSERT_EQ(RunOnHost(1, {"ip", "addr", "add", "10.78.0.1/24", "dev", "br0"}), 0);
    StartedCtrlPoint lan; // working address 10.77.0.1
    DlanAutoMutex guard(&g_pStackLock);
    CtrlPoint &cp = *lan.cp;
    SsdpListenTask *listen = cp.GetSsdpListenTask();
    SsdpSearchTask *search = cp.GetSsdpSearchTask();
    ASSERT_NE(listen, nullptr);
    ASSERT_NE(search, nullptr);
    for (int i = 0; i < 5; ++i)
        search->DoRun();
    EXPECT_EQ(search->GetRunCounter(), 5u);

    // A second address joins the group there and searches again at once.
    WorkingIpAddrManager::Instance().Add("10.78.0.1");
    EXPECT_EQ(cp.GetWorkingAddresses().GetSize(), 2);
    EXPECT_EQ(cp.GetSsdpListenTask(), listen);
    EXPECT_EQ(cp.GetSsdpSearchTask(), search);
    EXPECT_EQ(search->GetRunCounter(), 0u);
    EXPECT_EQ(listen->DropMultcaseMembership("10.78.0.1"), 0); // it had joined
    EXPECT_EQ(listen->AddMultcaseMembership("10.78.0.1"), 0);

    // The last address gone: both SSDP tasks go; a new one brings them back.
    WorkingIpAddrManager::Instance().Remove("10.78.0.1");
    EXPECT_NE(cp.GetSsdpListenTask(), nullptr);
    WorkingIpAddrManager::Instance().Remove(TestLanAddress(1).c_str());
    EXPECT_EQ(cp.GetSsdpListenTask(), nullptr);
    EXPECT_EQ(cp.GetSsdpSearchTask(), nullptr);
    WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    EXPECT_NE(cp.GetSsdpListenTask(), nullptr);
    EXPECT_NE(cp.GetSsdpSearchTask(), nullptr);
    EXPECT_EQ(cp.OnIfIpAdded(nullptr), -10201);
    EXPECT_EQ(cp.OnIfIpRemoved(nullptr), -10201);
}

} // namespace
