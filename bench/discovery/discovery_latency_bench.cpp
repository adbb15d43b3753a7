// Discovery latency in the test LAN, one line per run and a median:
//
//   first  the first SSDP datagram of gmediarender (host 2) seen on host 1
//   added  our control point's OnDeviceAdded, description and 3 SCPDs read
//   gssdp  gssdp-discover (host 3) printing the renderer as available
//   fetch  fetching the description and the three SCPDs with curl, one after
//          the other, once the renderer is up
//
// Goal: added - first <= fetch + 20 ms.
//
//   sudo build/bench/discovery_latency_bench [runs]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../timing.h"
#include "netif/workingipaddrmanager.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/description/device.h"

using velto::bench::Clock;
using velto::bench::Median;
using velto::bench::Ms;
using velto::test::TestLanAddress;

namespace
{

// Each run gives the renderer a new UUID and compares when three observers notice it: a UDP socket
// thread, a thread reading gssdp-discover's output, and the control point's listener. Their times
// come from one clock in this process, so they can be subtracted directly. A pipe holds the
// renderer back until both threads have reported, and a stop flag ends a thread that is still
// waiting. main collects the runs and leaves missing sightings out of the medians. kInLan is set
// before main begins, and main refuses to go on without it.
const bool kInLan = velto::test::EnterTestLan(3);

// Writes one byte to the pipe on which OneRun counts the watchers that are ready.
void Signal(int fd)
{
    if (::write(fd, "r", 1) != 1)
        std::perror("ready pipe");
}

// Keeps the time of the first call that carries the wanted UDN; other devices and repeated calls
// leave it alone. A default time_point means not seen yet.
class AddedListener : public MCtrlPointListener
{
public:
    int32_t OnDeviceAdded(DeviceData *device) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (device->GetUDN().c_str() && wanted == device->GetUDN().c_str() && at == Clock::time_point())
            at = Clock::now();
        return 0;
    }
    std::mutex mutex;
    // Set before the listener is registered, so the callback can compare with it from the first
    // call on.
    std::string wanted;
    Clock::time_point at;
};

// Watches the SSDP group on host 1 for the first datagram from a sender.
Clock::time_point FirstPacketFrom(const std::string &sender, std::atomic<bool> &stop, int ready)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Address reuse lets this socket share port 1900 with another socket on the host that also
    // allows it.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(1900);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
    // Joins the group on host 1's own interface instead of leaving the choice to the routing
    // table.
    m.imr_interface.s_addr = inet_addr(TestLanAddress(1).c_str());
    ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    // Sent only after the join, so the renderer is not started before this socket can receive its
    // announcements.
    Signal(ready);
    Clock::time_point at;
    char buffer[9000];
    while (!stop) {
        // The 20 ms limit lets the loop notice stop even when no traffic arrives.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length) < 0)
            continue;
        // Datagrams from other senders on the group are skipped. If stop comes first, the returned
        // time stays at its default.
        if (std::string(inet_ntoa(from.sin_addr)) == sender) {
            at = Clock::now();
            break;
        }
    }
    ::close(fd);
    return at;
}

// gssdp-discover on host 3; the time it first names the USN.
Clock::time_point GssdpReports(const std::string &usn, std::atomic<bool> &stop, int ready)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    // The child's output goes into the pipe. stdbuf makes the tool write line by line; block
    // buffering would delay the line and make the measured time too late.
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execlp("ip", "ip", "netns", "exec", "h3", "stdbuf", "-oL", "gssdp-discover", "-i", "eth0", "-t",
                 "upnp:rootdevice", "-n", "40", static_cast<char *>(nullptr));
        // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    ::close(fds[1]);
    std::string seen;
    Clock::time_point at;
    bool told = false;
    char buffer[4096];
    while (!stop) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20) != 1)
            continue;
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Output is accumulated because the USN may be split between two reads.
        seen.append(buffer, static_cast<size_t>(n));
        if (!told && seen.find("Scanning") != std::string::npos) {
            Signal(ready);
            told = true;
        }
        if (seen.find(usn) != std::string::npos) {
            at = Clock::now();
            break;
        }
    }
    // If the tool ended or stop came before "Scanning" was seen, the byte is still sent, since
    // OneRun blocks until it has one from each watcher.
    if (!told)
        Signal(ready);
    ::kill(child, SIGTERM);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return at;
}

// Adds the times of four separate curl processes, so each file pays for its own connection. Four
// fetches of 0.002 seconds give 8 ms.
double FetchMs(const std::string &base)
{
    double total = 0;
    for (const char *path : {"/description.xml", "/upnp/rendertransportSCPD.xml",
                             "/upnp/renderconnmgrSCPD.xml", "/upnp/rendercontrolSCPD.xml"}) {
        std::string out;
        velto::test::RunOnHost(1, {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", base + path},
                               &out);
        total += std::atof(out.c_str()) * 1000.0;
    }
    return total;
}

// -1: not seen in the run (and, as a median, in no run).
constexpr double kNotSeen = -1;

// Fields start as not seen, so an early return or a missed sighting needs no extra handling.
struct Run {
    double added = kNotSeen, gssdp = kNotSeen, fetch = kNotSeen;
};

// Starts the observers, then the renderer, and waits until both the listener and gssdp-discover
// have seen it or 30 seconds are over. Both latencies are counted from the first datagram, so the
// renderer's own startup before it is left out.
Run OneRun(int n)
{
    Run run;
    char tail[16];
    // Run 0 gives "-000000000900", 13 characters and the terminator. A new number in each run
    // keeps a device from an earlier run from matching.
    std::snprintf(tail, sizeof tail, "-%012d", 900 + n);
    std::string uuid = std::string(CtrlPoint::kVendorUuidPrefix) + tail;

    AddedListener listener;
    listener.wanted = uuid;
    auto *cp = new CtrlPoint();
    cp->AddListener(&listener);
    cp->Start(1900);

    int ready[2];
    if (::pipe(ready) != 0)
        return run;
    std::atomic<bool> stop{false};
    Clock::time_point first, gssdp;
    std::thread sniffer([&] { first = FirstPacketFrom(TestLanAddress(2), stop, ready[1]); });
    std::thread discover([&] { gssdp = GssdpReports("uuid:" + uuid + "::upnp:rootdevice", stop, ready[1]); });
    char c;
    // One byte is expected from each of the two watcher threads.
    for (int i = 0; i < 2; ++i) {
        if (::read(ready[0], &c, 1) != 1)
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    velto::test::LanProcess renderer;
    renderer.Start(2, {"gmediarender", "-I", "eth0", "-p", "49494", "-u", uuid, "-f", "Bench",
                       "--gstout-audiosink=fakesink", "--gstout-videosink=fakesink"});
    auto limit = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < limit) {
        {
            std::lock_guard<std::mutex> guard(listener.mutex);
            if (listener.at != Clock::time_point() && gssdp != Clock::time_point())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must be set before the joins, or a watcher that never saw its target would keep them
    // waiting. After the joins, both threads' results are final.
    stop = true;
    sniffer.join();
    discover.join();
    // Without a first datagram there is no starting point, so both latencies stay not seen.
    if (first != Clock::time_point()) {
        std::lock_guard<std::mutex> guard(listener.mutex);
        if (listener.at != Clock::time_point())
            run.added = Ms(listener.at - first);
        if (gssdp != Clock::time_point())
            run.gssdp = Ms(gssdp - first);
    }
    // Must come before the renderer is stopped, because it answers these requests.
    run.fetch = FetchMs("http://" + TestLanAddress(2) + ":49494");
    renderer.Stop(5000);
    cp->Stop();
    cp->Release();
    ::close(ready[0]);
    ::close(ready[1]);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan) {
        std::fprintf(stderr, "needs the test LAN (run as root)\n");
        return 1;
    }
    // Text that is not a number gives 0, which is raised to one run.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    std::printf("%4s %12s %12s %12s %14s\n", "run", "added ms", "gssdp ms", "fetch ms", "added-fetch ms");
    std::vector<double> added, gssdp, fetch, over;
    for (int i = 0; i < runs; ++i) {
        Run r = OneRun(i);
        std::printf("%4d %12.1f %12.1f %12.1f %14.1f\n", i + 1, r.added, r.gssdp, r.fetch, r.added - r.fetch);
        std::fflush(stdout);
        // Only sightings enter the medians. A run with 85 ms added and 70 ms fetch puts 15 in
        // over, so that median is taken over differences within single runs.
        if (r.added >= 0) {
            added.push_back(r.added);
            over.push_back(r.added - r.fetch);
        }
        if (r.gssdp >= 0)
            gssdp.push_back(r.gssdp);
        fetch.push_back(r.fetch);
    }
    std::printf("%4s %12.1f %12.1f %12.1f %14.1f   (median; goal: added-fetch <= 20)\n", "med",
                Median(added, kNotSeen), Median(gssdp, kNotSeen), Median(fetch, kNotSeen),
                Median(over, kNotSeen));
    return 0;
}
