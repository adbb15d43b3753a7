// The hosted device on a PC with two networks: host 1 has 10.77.0.1 on br0
// (where its multicast route is) and 10.78.0.1 on br1, host 2 listens and
// searches in the first network, host 3 in the second. Each peer must be
// told, in alive, byebye and search answers, an address it can reach.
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
    Listener(int host, const std::string &name) : host(host), log(ScratchDir(name) / "listen.log")
    {
        EXPECT_TRUE(process.Start(host, {"python3", kScripts + "hostedlisten.py", TestLanAddress(host), "60"},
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

// The working addresses the stack was given, as its interface monitor gives
// them; gone with the object.
struct WorkingAddresses {
    explicit WorkingAddresses(const std::vector<std::string> &addresses)
    {
        DlanAutoMutex guard(&g_pStackLock);
        for (const std::string &a : addresses)
            WorkingIpAddrManager::Instance().Add(a.c_str());
    }
    ~WorkingAddresses()
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Clear();
    }
};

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

    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Remove(TestLanProgramAddress(3).c_str());
    }
    EXPECT_TRUE(WaitFor([&] { return second.Count("ssdp:byebye") >= 10; }, 3000)) << second.Text();
    ExpectOwnNetwork(second, running);
    // Said goodbye to the second network alone: the first heard only the
    // byebye set of the device's start.
    EXPECT_EQ(first.Count("ssdp:byebye"), 10) << first.Text();
    ExpectOwnNetwork(first, running);
}

} // namespace
