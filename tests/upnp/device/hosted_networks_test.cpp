// The hosted device on a PC with two networks: host 1 has 10.77.0.1 on br0
// (where its multicast route is) and 10.78.0.1 on br1, host 2 listens and
// searches in the first network, host 3 in the second. Each peer must be
// told, in alive, byebye and search answers, an address it can reach, and
// once per network however many addresses the PC holds in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostedlan.h"
#include "hostedtestdevice.h"
#include "netns.h"
#include "tempfolder.h"
#include "waitfor.h"
#include "netif/ifmonitor.h"
#include "netif/workingipaddrmanager.h"

using namespace hostedtest;
using velto::test::LanProcess;
using velto::test::RunOnHost;
using velto::test::TestLanAddress;
using velto::test::TestLanProgramAddress;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(3, 3, 23);
const std::string kScripts = std::string(VELTO_SOURCE_DIR) + "/tests/upnp/device/";

std::filesystem::path ScratchDir(const std::string &name)
{
    static const TempFolder root("velto-hosted-networks");
    auto dir = std::filesystem::path(root.path()) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// What hostedlisten.py heard on one host: NTS, LOCATION and USN per NOTIFY.
struct Heard {
    std::string nts, location, usn;
};

class Listener
{
public:
    // pause: the seconds between the listener's reads of its socket (0: it
    // reads as fast as datagrams come).
    Listener(int host, const std::string &name, const std::string &pause = "0")
        : host(host), log(ScratchDir(name) / "listen.log")
    {
        EXPECT_TRUE(
            process.Start(host, {"python3", kScripts + "hostedlisten.py", TestLanAddress(host), "60", pause},
                          log.string()));
        EXPECT_TRUE(WaitFor([&] { return ReadFile(log).rfind("listening", 0) == 0; }, 5000)) << ReadFile(log);
    }

    std::vector<Heard> All() const
    {
        std::vector<Heard> out;
        std::istringstream lines(ReadFile(log));
        std::string line;
        std::getline(lines, line); // "listening"
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            Heard h;
            if (words >> h.nts >> h.location >> h.usn)
                out.push_back(h);
        }
        return out;
    }
    int Count(const std::string &nts) const
    {
        int n = 0;
        for (const Heard &h : All())
            n += h.nts == nts ? 1 : 0;
        return n;
    }
    std::string Text() const { return ReadFile(log); }

    const int host;

private:
    std::filesystem::path log;
    LanProcess process;
};

// The working addresses as the stack's interface monitor finds them on a
// PC: every address of every card, in the system's order.
struct PresentAddresses {
    PresentAddresses()
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(AddPresentWorkingAddresses(), 0);
    }
    ~PresentAddresses()
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Clear();
    }
};

// Addresses put on host 1's first card (br0) for one test and taken off
// again with the object.
struct OnFirstCard {
    explicit OnFirstCard(const std::vector<std::string> &withPrefix) : added(withPrefix)
    {
        for (const std::string &a : added)
            EXPECT_EQ(RunOnHost(1, {"ip", "addr", "add", a, "dev", "br0"}), 0) << a;
    }
    ~OnFirstCard()
    {
        for (auto a = added.rbegin(); a != added.rend(); ++a)
            RunOnHost(1, {"ip", "addr", "del", *a, "dev", "br0"});
    }
    const std::vector<std::string> added;
};

// The UDP counters of a host for datagrams that arrived and were lost, most
// often to a full receive buffer: InErrors and RcvbufErrors of
// /proc/net/snmp, read in the host's own namespace.
std::pair<long, long> UdpReceiveErrors(int host)
{
    std::string text;
    EXPECT_EQ(RunOnHost(host, {"cat", "/proc/net/snmp"}, &text), 0);
    std::vector<std::vector<std::string>> udp;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        std::istringstream words(line);
        udp.emplace_back();
        for (std::string w; words >> w;)
            udp.back().push_back(w);
    }
    std::pair<long, long> out(-1, -1);
    if (udp.size() < 2 || udp[0].size() != udp[1].size())
        return out;
    for (size_t i = 0; i < udp[0].size(); ++i) {
        if (udp[0][i] == "InErrors")
            out.first = std::stol(udp[1][i]);
        if (udp[0][i] == "RcvbufErrors")
            out.second = std::stol(udp[1][i]);
    }
    return out;
}

// The LOCATION of every answer to one search from the host.
std::vector<std::string> SearchFrom(int host, const std::string &target)
{
    std::string out;
    EXPECT_EQ(
        RunOnHost(host,
                  {"python3", kScripts + "hostedsearch.py", TestLanAddress(host), target, "2", "LOCATION"},
                  &out),
        0);
    std::vector<std::string> locations;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        locations.push_back(line);
    return locations;
}

std::string FetchStatus(int host, const std::string &url)
{
    std::string out;
    RunOnHost(host, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", url}, &out);
    return out;
}

// Every message heard since `from` (an index into All) is of the kind and
// names the host's own network.
void ExpectOwnNetwork(const Listener &l, const Running &r, size_t from = 0)
{
    const std::vector<Heard> all = l.All();
    for (size_t i = from; i < all.size(); ++i)
        EXPECT_EQ(all[i].location, r.LocationFor(l.host)) << "host " << l.host << ": " << all[i].nts;
}

TEST(HostedNetworks, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
    EXPECT_EQ(TestLanProgramAddress(2), "10.77.0.1");
    EXPECT_EQ(TestLanProgramAddress(3), "10.78.0.1");
}

TEST(HostedNetworks, EachNetworkIsAnnouncedAndAnsweredWithItsOwnAddress)
{
    ASSERT_TRUE(kInLan);
    for (int prefix : {23, 24}) {
        SCOPED_TRACE("/" + std::to_string(prefix));
        ASSERT_TRUE(velto::test::ReshapeTestLan(prefix));
        const std::string round = "both" + std::to_string(prefix);
        Listener first(2, round + "-2"), second(3, round + "-3");
        WorkingAddresses working({TestLanProgramAddress(2), TestLanProgramAddress(3)});
        Running running;
        // One alive set is five messages, sent twice.
        for (const Listener *l : {&first, &second})
            EXPECT_TRUE(WaitFor([&] { return l->Count("ssdp:alive") >= 10; }, 5000))
                << "host " << l->host << "\n"
                << l->Text();
        for (const Listener *l : {&first, &second}) {
            EXPECT_EQ(l->Count("ssdp:alive"), 10) << l->Text();
            ExpectOwnNetwork(*l, running);
        }

        for (int host : {2, 3}) {
            const std::vector<std::string> locations = SearchFrom(host, "upnp:rootdevice");
            ASSERT_EQ(locations, std::vector<std::string>{running.LocationFor(host)}) << "host " << host;
            EXPECT_EQ(FetchStatus(host, locations[0]), "200") << "host " << host;
        }

        const size_t before[] = {first.All().size(), second.All().size()};
        running.Stop();
        for (const Listener *l : {&first, &second}) {
            EXPECT_TRUE(WaitFor([&] { return l->Count("ssdp:byebye") >= 20; }, 5000))
                << "host " << l->host << "\n"
                << l->Text();
            ExpectOwnNetwork(*l, running, before[l == &first ? 0 : 1]);
        }
    }
}

// A card that holds a /24 address, a self-assigned 169.254/16 one and 20
// aliases in the /24, as a PC given addresses for several purposes: its
// network's peer hears one set naming the card's first address of the
// network, never one it cannot reach, and neither the peer's socket (read
// only now and then, with the default buffer) nor the PC's own port 1900
// loses a datagram to the announcements.
TEST(HostedNetworks, ACardOfManyAddressesIsAnnouncedOncePerNetwork)
{
    ASSERT_TRUE(kInLan);
    ASSERT_TRUE(velto::test::ReshapeTestLan(24));
    std::vector<std::string> extra = {"169.254.5.1/16"};
    for (int k = 101; k <= 120; ++k)
        extra.push_back("10.77.0." + std::to_string(k) + "/24");
    OnFirstCard card(extra);
    Listener first(2, "card-2", "0.2"), second(3, "card-3");
    const std::pair<long, long> lostBefore[] = {UdpReceiveErrors(1), UdpReceiveErrors(2)};
    ASSERT_GE(lostBefore[0].second, 0);
    ASSERT_GE(lostBefore[1].second, 0);
    PresentAddresses working;
    Running running;
    // The alive pass of the start has gone out once both networks heard
    // theirs.
    for (const Listener *l : {&first, &second})
        EXPECT_TRUE(WaitFor([&] { return l->Count("ssdp:alive") >= 10; }, 5000)) << "host " << l->host << "\n"
                                                                                 << l->Text();
    // A search takes its seconds: what the start sent has been read by then.
    const std::vector<std::string> answers = SearchFrom(2, "upnp:rootdevice");
    EXPECT_EQ(answers, std::vector<std::string>{running.LocationFor(2)});
    for (const std::string &location : answers)
        EXPECT_EQ(FetchStatus(2, location), "200") << location;

    std::set<std::string> heard;
    for (const Heard &h : first.All())
        heard.insert(h.location);
    EXPECT_EQ(heard, std::set<std::string>{running.LocationFor(2)}) << heard.size() << " locations";
    for (const std::string &location : heard) {
        EXPECT_EQ(location.find("169.254."), std::string::npos) << location;
        EXPECT_EQ(FetchStatus(2, location), "200") << location;
    }
    EXPECT_EQ(first.Count("ssdp:byebye"), 10);
    EXPECT_EQ(first.Count("ssdp:alive"), 10);
    ExpectOwnNetwork(second, running);
    EXPECT_EQ(second.Count("ssdp:alive"), 10);

    const std::pair<long, long> lostAfter[] = {UdpReceiveErrors(1), UdpReceiveErrors(2)};
    EXPECT_EQ(lostAfter[0], lostBefore[0]) << "the PC lost " << lostAfter[0].second - lostBefore[0].second;
    EXPECT_EQ(lostAfter[1], lostBefore[1]) << "the peer lost " << lostAfter[1].second - lostBefore[1].second;
}

TEST(HostedNetworks, AnAddressThatComesOrGoesIsAnnouncedOnItsOwn)
{
    ASSERT_TRUE(kInLan);
    ASSERT_TRUE(velto::test::ReshapeTestLan(23));
    Listener first(2, "change-2"), second(3, "change-3");
    WorkingAddresses working({TestLanProgramAddress(2)});
    Running running;
    ASSERT_TRUE(WaitFor([&] { return first.Count("ssdp:alive") >= 10; }, 5000)) << first.Text();
    EXPECT_TRUE(SearchFrom(3, "upnp:rootdevice").empty()); // not one of our networks yet

    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanProgramAddress(3).c_str());
    }
    EXPECT_TRUE(WaitFor([&] { return second.Count("ssdp:alive") >= 10; }, 3000)) << second.Text();
    ExpectOwnNetwork(second, running);
    EXPECT_EQ(SearchFrom(3, "upnp:rootdevice"), std::vector<std::string>{running.LocationFor(3)});
    EXPECT_EQ(first.Count("ssdp:alive"), 10) << first.Text(); // the first network heard no more

    // The system takes the address off its card, and only then does the
    // interface monitor report it gone: no byebye can leave through it any
    // more. The card is given another address in that network, whose alive
    // set goes out after whatever the removal made the device send.
    const std::string prefix = "/" + std::to_string(velto::test::TestLanPrefix());
    ASSERT_EQ(RunOnHost(1, {"ip", "addr", "del", TestLanProgramAddress(3) + prefix, "dev", "br1"}), 0);
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Remove(TestLanProgramAddress(3).c_str());
    }
    ASSERT_EQ(RunOnHost(1, {"ip", "addr", "add", "10.78.0.5" + prefix, "dev", "br1"}), 0);
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add("10.78.0.5");
    }
    const std::string next = "http://10.78.0.5:" + std::to_string(running.port) + "/desc.xml";
    EXPECT_TRUE(WaitFor([&] { return second.Count("ssdp:alive") >= 20; }, 3000)) << second.Text();
    EXPECT_EQ(second.Count("ssdp:byebye"), 0) << second.Text();
    const std::vector<Heard> heard = second.All();
    for (size_t i = 10; i < heard.size(); ++i)
        EXPECT_EQ(heard[i].location, next) << i;
    EXPECT_EQ(SearchFrom(3, "upnp:rootdevice"), std::vector<std::string>{next});
    EXPECT_EQ(FetchStatus(3, next), "200");
    // Nothing went to the first network in the removed address's place: it
    // heard only the byebye and alive sets of the device's start.
    EXPECT_EQ(first.Count("ssdp:byebye"), 10) << first.Text();
    EXPECT_EQ(first.Count("ssdp:alive"), 10) << first.Text();
    ExpectOwnNetwork(first, running);
}

} // namespace
