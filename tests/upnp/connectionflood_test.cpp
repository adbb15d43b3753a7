// The file server and its listener in the test LAN: whom it answers, and
// connection floods from another host (the caps per peer and per listener,
// the time a request may take to come in, running out of descriptors), each
// while a normal client on a third host is served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"
#include "waitfor.h"
#include "upnp/httpmediaserver.h"
#include "upnp/httpserver/httpeventlistenertask.h"

namespace fs = std::filesystem;
using velto::test::LanProcess;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(3);

std::string FloodScript()
{
    return std::string(VELTO_SOURCE_DIR) + "/tests/upnp/httpserver/flood.py";
}

// The file server on host 1 with one shared file.
class FileServerLan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        dir = fs::path(VELTO_BINARY_DIR) / ("connection-flood-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "clip.mp4", std::ios::binary) << std::string(100000, 'c');
        server.reset(HttpMediaServer::Create(TestLanAddress(1).c_str(), nullptr, 0));
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override
    {
        flooder.Stop();
        if (statusFd >= 0)
            ::close(statusFd);
        if (server)
            server->Stop();
        server.reset();
        fs::remove_all(dir);
    }

    void Start()
    {
        ASSERT_EQ(server->Start(), 0);
        ASSERT_NE(Listener(), nullptr);
        UString local, out;
        local.Construct((dir / "clip.mp4").c_str());
        ASSERT_EQ(server->LocalPathToUrl(local, out, 1), 0);
        url = out.c_str();
    }
    HttpEventListenerTask *Listener() { return server->GetListener(); }

    // The flooder on host 2; its status file says how far it got.
    void Flood(int count, const char *mode)
    {
        // Made and opened before the flood: later the process may have no
        // descriptor to spare. The flooder writes into this same file.
        status = (dir / "flood.status").string();
        std::ofstream(status).close();
        statusFd = ::open(status.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(statusFd, 0);
        ASSERT_TRUE(flooder.Start(2,
                                  {"python3", FloodScript(), TestLanAddress(1),
                                   std::to_string(server->GetPort()), std::to_string(count), mode, status},
                                  (dir / "flood.log").string()));
    }
    // "opened N closed M" of the flooder: -1, -1 until it has tried every
    // connection, then how many it got and how many the server closed.
    std::pair<int, int> FloodStatus()
    {
        char text[64] = {0};
        if (::pread(statusFd, text, sizeof text - 1, 0) <= 0)
            return {-1, -1};
        int n = -1, m = -1;
        if (std::sscanf(text, "opened %d closed %d", &n, &m) != 2)
            return {-1, -1};
        return {n, m};
    }

    // A normal client on host 3: the HTTP status and the seconds it took.
    std::pair<int, double> Fetch()
    {
        std::string out;
        velto::test::RunOnHost(
            3, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "--max-time", "10", url},
            &out);
        std::istringstream in(out);
        int code = 0;
        double seconds = 0;
        in >> code >> seconds;
        return {code, seconds};
    }

    // Whether the listener's read watcher has gone quiet: fewer than `wakes`
    // wake-ups in one second, looked at for up to `ms`. A listener that spins
    // wakes thousands of times a second and never gets there.
    bool GoesQuiet(int wakes, int ms)
    {
        return WaitFor(
            [&] {
                const int before = Listener()->GetWakeCount();
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return Listener()->GetWakeCount() - before < wakes;
            },
            ms);
    }

    fs::path dir;
    std::unique_ptr<HttpMediaServer> server;
    std::string url;
    std::string status;
    int statusFd = -1;
    LanProcess flooder;
};

// Hosts of the subnet get the file; a peer outside it (here: the loopback
// address, which reaches the same listener) gets 403 whatever it asks.
TEST_F(FileServerLan, PeersOutsideTheSubnetsAreRefused)
{
    Start();
    EXPECT_EQ(Fetch().first, 200);
    std::string loopback = url;
    loopback.replace(loopback.find(TestLanAddress(1)), TestLanAddress(1).size(), "127.0.0.1");
    for (const std::string &host :
         {std::string(), "Host: " + TestLanAddress(1) + ":" + std::to_string(server->GetPort())}) {
        std::vector<std::string> argv = {"curl", "-s",           "-o",         "/dev/null",
                                         "-w",   "%{http_code}", "--max-time", "10"};
        if (!host.empty())
            argv.insert(argv.end(), {"-H", host});
        argv.push_back(loopback);
        std::string out;
        std::string command;
        for (const std::string &a : argv)
            command += "'" + a + "' ";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char text[32] = {0};
        size_t n = std::fread(text, 1, sizeof text - 1, pipe);
        ::pclose(pipe);
        EXPECT_EQ(std::string(text, n), "403") << host;
    }
}

// One host opening far more connections than its share: the extra ones are
// closed at once, the listener stays quiet while they are held, and a client
// on another host gets its file within a second.
TEST_F(FileServerLan, OneHostPastItsCapLeavesTheOthersServed)
{
    Start();
    const int count = HttpEventListenerTask::kMaxConnectionsPerPeer * 4;
    Flood(count, "idle");
    ASSERT_TRUE(WaitFor([&] { return FloodStatus().first == count; }, 60000)) << "the flood never got going";
    ASSERT_TRUE(WaitFor(
        [&] { return FloodStatus().second >= count - HttpEventListenerTask::kMaxConnectionsPerPeer; }, 20000))
        << "closed " << FloodStatus().second;
    // Closed for the cap: all but the share, less one for each held
    // connection that ran out of time without a request (on a slow machine
    // the first do before the last are opened) and so made room again.
    EXPECT_GE(Listener()->GetRefusedCount(),
              count - HttpEventListenerTask::kMaxConnectionsPerPeer - Listener()->GetTimedOutCount());
    EXPECT_LE(Listener()->GetConnectionCount(), HttpEventListenerTask::kMaxConnectionsPerPeer);
    EXPECT_TRUE(GoesQuiet(20, 10000));
    const auto [code, seconds] = Fetch();
    EXPECT_EQ(code, 200);
    EXPECT_LT(seconds, 1.0);
}

// The cap of the listener as a whole: with it lowered below what one host
// may hold, the flood fills it and no more.
TEST_F(FileServerLan, ListenerCapHoldsAgainstTheFlood)
{
    Start();
    Listener()->SetConnectionCaps(20, 1000);
    Flood(60, "idle");
    ASSERT_TRUE(WaitFor([&] { return FloodStatus().first == 60 && FloodStatus().second >= 40; }, 60000))
        << FloodStatus().first << " " << FloodStatus().second;
    EXPECT_GE(Listener()->GetRefusedCount(), 40 - Listener()->GetTimedOutCount());
    EXPECT_LE(Listener()->GetConnectionCount(), 20);
    // While the flood's connections are held (less than the time a request
    // may take), a full listener takes nobody.
    if (Listener()->GetConnectionCount() == 20) {
        EXPECT_EQ(Fetch().first, 0) << "a full listener takes nobody";
    }
    flooder.Stop();
    ASSERT_TRUE(WaitFor([&] { return Listener()->GetConnectionCount() == 0; }, 20000));
    EXPECT_EQ(Fetch().first, 200);
}

// A request that trickles in, or never starts, loses its connection once
// its time is up; nothing else does.
TEST_F(FileServerLan, RequestNotCompleteInTimeIsClosed)
{
    Start();
    auto open = [&](const std::string &bytes) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server->GetPort()));
        ::inet_pton(AF_INET, TestLanAddress(1).c_str(), &a.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(bytes.size()));
        }
        return fd;
    };
    const auto start = std::chrono::steady_clock::now();
    const int partial = open("GET /x HTTP/1.1\r\nHost: ");
    const int silent = open("");
    auto closedBy = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    // Well inside the limit both are still open.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(closedBy(partial));
    EXPECT_FALSE(closedBy(silent));
    EXPECT_TRUE(WaitFor([&] { return closedBy(partial) && closedBy(silent); },
                        static_cast<int>(HttpEventListenerTask::kRequestLimitMs) + 15000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, HttpEventListenerTask::kRequestLimitMs / 1000.0 - 0.5);
    EXPECT_GE(Listener()->GetTimedOutCount(), 2);
    ::close(partial);
    ::close(silent);
    // A complete request on a fresh connection is still served.
    EXPECT_EQ(Fetch().first, 200);
}

// Out of descriptors (the limit set low for this process): the connections
// already open stay, those that cannot be taken are closed rather than left
// queued, the listener does not spin, and service is back once the flood
// ends.
TEST_F(FileServerLan, RunningOutOfDescriptorsNeitherSpinsNorStops)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open a pipe to probe memory (UBSan's vptr
    // check among them) and report a false fault when the process has no
    // descriptor left, which is exactly the state this test brings about.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    Start();
    // Room for the flood to take every descriptor: only the process limit
    // stops it.
    Listener()->SetConnectionCaps(100000, 100000);
    int open = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++open;
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The limit is lowered before the flood begins, so that no connection
    // is taken under the old one. The flooder raises its own limit again.
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(open + 40);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Flood(120, "idle");
    // Connections past the listen queue wait for the server to drop the ones
    // queued, at its pace on a busy machine; some may give up.
    const bool opened = WaitFor([&] { return FloodStatus().first > 40; }, 90000);
    const bool quiet = opened && GoesQuiet(40, 20000);
    const int held = Listener()->GetConnectionCount();
    const auto [closedOpened, closed] = FloodStatus();
    flooder.Stop();
    // Back to the normal limit before anything else needs a descriptor.
    const bool drained = WaitFor([&] { return Listener()->GetConnectionCount() == 0; }, 20000);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(opened) << "the flood never got going";
    EXPECT_TRUE(quiet) << "the listener kept waking";
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 40);
    EXPECT_GT(closed, 0) << "connections that found no descriptor were left queued";
    (void)closedOpened;
    EXPECT_TRUE(drained);
    EXPECT_TRUE(WaitFor([&] { return Fetch().first == 200; }, 20000));
}

} // namespace
