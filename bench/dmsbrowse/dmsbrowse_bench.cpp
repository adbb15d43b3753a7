// Browse latency of the embedded media server over HTTP, as a client sees
// it: SOAP Browse posts on one kept-alive connection to the server's port in
// the test LAN, the stack made and switched on through its function table,
// its pictures folder holding N files (100, 1,000, 10,000):
//
//   first page   BrowseDirectChildren of All Pictures, index 0, count 100
//   to the end   pages of 100 from index 0 until the last file: the whole
//                walk, and the walk over its number of pages
//   last item    BrowseMetadata of the folder's last item by its id
//
// Wall times are medians of the runs. The stack reads and answers requests
// on its timer thread (50 ms tick), which quantises the wall time of a
// single request; the CPU time of the process for a request (the stack's
// threads included, mean of the runs) shows the work the request costs.
// The server keeps no listing between requests, so each request lists the
// folder once: a request costs a fixed part (the page's 100 objects, SOAP)
// plus a part linear in N, so the added CPU time per added file stays about
// the same (or falls) from one size to the next, where quadratic work would
// multiply it by ten; the walk to the end is N/100 such requests. Each
// answer is checked (status 200, NumberReturned).
//
//   sudo build-x/bench/dmsbrowse_bench [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../timing.h"
#include "dmspeerhelpers.h"
#include "netns.h"
#include "stacktesthost.h"

using velto::bench::Clock;
using velto::bench::Median;
using velto::bench::Ms;
using namespace dmspeer;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kPage = 100;
const char kCds[] = "urn:schemas-upnp-org:service:ContentDirectory:1";

double CpuMs()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// One HTTP/1.1 connection kept open across requests; it connects again
// (and counts it) when the server closed it.
class Connection
{
public:
    Connection(std::string address, int port) : address(std::move(address)), port(port) {}
    ~Connection() { Close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The status and body of the answer; false on a transport failure.
    bool Exchange(const std::string &request, int *status, std::string *body)
    {
        if (fd < 0 && !Open())
            return false;
        if (!SendAll(request)) {
            Close();
            if (!Open() || !SendAll(request))
                return false;
        }
        return Receive(status, body);
    }

    int reconnects = -1; // the first connection is not one

private:
    bool Open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            Close();
            return false;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++reconnects;
        buffered.clear();
        return true;
    }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool SendAll(const std::string &data)
    {
        size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    bool Fill()
    {
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffered.append(chunk, static_cast<size_t>(n));
        return true;
    }
    bool Receive(int *status, std::string *body)
    {
        size_t end;
        while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill())
                return false;
        }
        HttpAnswer head = ParseCurl(buffered.substr(0, end + 4));
        buffered.erase(0, end + 4);
        *status = head.status;
        body->clear();
        if (head.Header("Transfer-Encoding").find("chunked") != std::string::npos) {
            for (;;) {
                size_t line;
                while ((line = buffered.find("\r\n")) == std::string::npos) {
                    if (!Fill())
                        return false;
                }
                const size_t size = std::strtoul(buffered.c_str(), nullptr, 16);
                buffered.erase(0, line + 2);
                while (buffered.size() < size + 2) {
                    if (!Fill())
                        return false;
                }
                body->append(buffered, 0, size);
                buffered.erase(0, size + 2);
                if (size == 0)
                    break;
            }
        } else {
            const size_t length = std::strtoul(head.Header("Content-Length").c_str(), nullptr, 10);
            while (buffered.size() < length) {
                if (!Fill())
                    return false;
            }
            body->assign(buffered, 0, length);
            buffered.erase(0, length);
        }
        if (head.Header("Connection").find("close") != std::string::npos)
            Close();
        return true;
    }

    std::string address;
    int port;
    int fd = -1;
    std::string buffered;
};

class Client
{
public:
    Client(const std::string &address, int port)
        : connection(address, port), host(address + ":" + std::to_string(port))
    {
    }

    std::string Get(const std::string &path)
    {
        int status = 0;
        std::string body;
        connection.Exchange("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &status, &body);
        return status == 200 ? body : std::string();
    }

    // NumberReturned of the answer, or -1 for a failed Browse.
    int Browse(const std::string &control, const std::string &id, const char *flag, int start, int count)
    {
        const std::string body = Envelope(kCds, "Browse",
                                          {{"ObjectID", id},
                                           {"BrowseFlag", flag},
                                           {"Filter", "*"},
                                           {"StartingIndex", std::to_string(start)},
                                           {"RequestedCount", std::to_string(count)},
                                           {"SortCriteria", ""}});
        const std::string request = "POST " + control + " HTTP/1.1\r\nHost: " + host +
                                    "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + kCds +
                                    "#Browse\"\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        int status = 0;
        std::string answer;
        if (!connection.Exchange(request, &status, &answer) || status != 200) {
            std::fprintf(stderr, "Browse %s %s %d %d: status %d\n%s\n", id.c_str(), flag, start, count,
                         status, answer.c_str());
            return -1;
        }
        return std::atoi(Element(answer, "NumberReturned").c_str());
    }

    int Reconnects() const { return connection.reconnects; }

private:
    Connection connection;
    std::string host;
};

struct Figures {
    int files = 0;
    double firstPage = 0, toTheEnd = 0, perPage = 0, lastItem = 0; // wall, ms
    double cpuFirstPage = 0, cpuPerPage = 0, cpuLastItem = 0;      // CPU, ms a request
    int failures = 0;
};

Figures Measure(Client &client, const std::string &control, int n, int runs)
{
    const std::string folder = IdOf('0', "301");
    const std::string last = IdOf('1', "301/" + std::to_string(n - 1));
    const int pages = (n + kPage - 1) / kPage;
    Figures fig;
    fig.files = n;
    std::vector<double> first, walk, meta;
    double cpuFirst = 0, cpuWalk = 0, cpuMeta = 0;
    // Once untimed: the folder in the page cache.
    client.Browse(control, folder, "BrowseDirectChildren", 0, kPage);
    for (int run = 0; run < runs; ++run) {
        auto t = Clock::now();
        double cpu = CpuMs();
        fig.failures +=
            client.Browse(control, folder, "BrowseDirectChildren", 0, kPage) != std::min(n, kPage);
        first.push_back(Ms(Clock::now() - t));
        cpuFirst += CpuMs() - cpu;

        t = Clock::now();
        cpu = CpuMs();
        for (int start = 0; start < n; start += kPage)
            fig.failures += client.Browse(control, folder, "BrowseDirectChildren", start, kPage) !=
                            std::min(kPage, n - start);
        walk.push_back(Ms(Clock::now() - t));
        cpuWalk += CpuMs() - cpu;

        t = Clock::now();
        cpu = CpuMs();
        fig.failures += client.Browse(control, last, "BrowseMetadata", 0, 0) != 1;
        meta.push_back(Ms(Clock::now() - t));
        cpuMeta += CpuMs() - cpu;
    }
    fig.firstPage = Median(first);
    fig.toTheEnd = Median(walk);
    fig.perPage = fig.toTheEnd / pages;
    fig.lastItem = Median(meta);
    fig.cpuFirstPage = cpuFirst / runs;
    fig.cpuPerPage = cpuWalk / runs / pages;
    fig.cpuLastItem = cpuMeta / runs;
    return fig;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan)
        return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    MediaHome home("bench");
    const std::string own = velto::test::TestLanAddress(1);
    std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-0000000d0b01";

    stacktest::Host host;
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();
    StackInitParams p = stacktest::Params(0, own.c_str());
    DmsSettings settings{};
    settings.szUDN = udn.data();
    if (f.DOZUZA_InitStack(c, &p) != 0 || f.DOZUZA_AddWorkingIpAddr(c, own.c_str()) != 0 ||
        f.DOZUZA_EnableFileServer(c, own.c_str(), 1) != 0 || f.DOZUZA_EnableDMS(c, 1, &settings) != 0) {
        std::fprintf(stderr, "the media server could not be switched on\n");
        return 1;
    }
    Client client(own, 8565);
    std::string control = ControlUrlOf(client.Get("/DeviceDescription.xml"), "ContentDirectory");
    // The request line carries the path of the control URL, absolute or
    // relative to the description's root.
    if (control.rfind("http://", 0) == 0)
        control.erase(0, control.find('/', 7));
    else if (!control.empty() && control[0] != '/')
        control.insert(0, "/");
    if (control.empty()) {
        std::fprintf(stderr, "no ContentDirectory in the description\n");
        return 1;
    }

    std::vector<Figures> all;
    for (int n : {100, 1000, 10000}) {
        fs::remove_all(home.Folder("pictures"));
        fs::create_directories(home.Folder("pictures"));
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%05d.jpg", i);
            WriteFile(home.Folder("pictures") / name, "jpeg");
        }
        all.push_back(Measure(client, control, n, runs));
    }

    std::printf("wall time (median of %d runs), ms\n", runs);
    std::printf("%6s %11s %11s %9s %10s\n", "files", "first page", "to the end", "a page", "last item");
    for (const Figures &fig : all)
        std::printf("%6d %11.3f %11.2f %9.3f %10.3f%s\n", fig.files, fig.firstPage, fig.toTheEnd, fig.perPage,
                    fig.lastItem, fig.failures ? "  (FAILED ANSWERS)" : "");
    std::printf("CPU time of the process a request (mean of %d runs), ms\n", runs);
    std::printf("%6s %11s %11s %10s\n", "files", "first page", "a page", "last item");
    for (const Figures &fig : all)
        std::printf("%6d %11.3f %11.3f %10.3f\n", fig.files, fig.cpuFirstPage, fig.cpuPerPage,
                    fig.cpuLastItem);
    std::printf("growth from one size to the next\n");
    std::printf("%12s %11s %11s %9s %10s %10s %10s\n", "", "wall page 1", "to the end", "a page", "last item",
                "CPU a page", "last item");
    for (size_t i = 1; i < all.size(); ++i) {
        const Figures &a = all[i - 1], &b = all[i];
        std::printf("%5d->%-6d %11.1f %11.1f %9.1f %10.1f %10.1f %10.1f\n", a.files, b.files,
                    b.firstPage / a.firstPage, b.toTheEnd / a.toTheEnd, b.perPage / a.perPage,
                    b.lastItem / a.lastItem, b.cpuPerPage / a.cpuPerPage, b.cpuLastItem / a.cpuLastItem);
    }
    // Linear in N: the added CPU time per added file stays the same from one
    // step to the next (quadratic work would grow it tenfold).
    std::printf("added CPU time per added file, us: a page, last item\n");
    for (size_t i = 1; i < all.size(); ++i) {
        const Figures &a = all[i - 1], &b = all[i];
        const double added = b.files - a.files;
        std::printf("%5d->%-6d %8.3f %8.3f\n", a.files, b.files, (b.cpuPerPage - a.cpuPerPage) * 1e3 / added,
                    (b.cpuLastItem - a.cpuLastItem) * 1e3 / added);
    }
    std::printf("connections opened again: %d\n", client.Reconnects());
    int failures = 0;
    for (const Figures &fig : all)
        failures += fig.failures;
    host.Destroy();
    return failures ? 1 : 0;
}
