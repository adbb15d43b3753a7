/*
 * Runs a Python projector simulator on a host of the test LAN and steers it over TCP, one line of
 * JSON each way. Start launches the process and pings until it answers; Command connects on
 * demand, so callers never open the connection themselves. The socket and any bytes read beyond a
 * reply are kept between commands, and Stop asks for a last count before it ends the process.
 */
#include "projectorsim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velto::test
{

ProjectorSim::~ProjectorSim()
{
    Stop();
}

bool ProjectorSim::Start(int onHost, const std::string &uuid, const std::vector<std::string> &extra,
                         const std::string &logPath)
{
    host = onHost;
    std::vector<std::string> argv = {
        "python3", VELTO_PROJECTORSIM_SCRIPT, "--addr",    TestLanAddress(host),        "--uuid", uuid,
        "--port",  std::to_string(kHttpPort), "--control", std::to_string(kControlPort)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process.Start(host, argv, logPath))
        return false;
    // The script needs time before it listens, so refused connections are expected and tried again
    // every 50 ms for up to 10 seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (Connect() && Ok(Command(R"({"op": "ping"})")))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

namespace
{
bool StillLocal(int socket);
} // namespace

void ProjectorSim::Stop()
{
    // Asked only over a control connection still open from here: a test
    // that cut the simulator off has nothing to wait for.
    if (fd >= 0 && process.Pid() > 0 && StillLocal(fd)) {
        // Must come before the process is stopped, since the simulator itself keeps the count. No
        // answer gives -1 and is not held against the test.
        const int wrong = WrongPositions(2000);
        if (wrong > 0)
            ADD_FAILURE() << wrong << " requests named a screen position the projector does not have";
    }
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (process.Pid() > 0)
        process.Stop(3000);
}

namespace
{
// Whether the address a connection was made from is still one of this
// host's: a test that renews the address leaves the connection without it,
// and nothing sent to it would ever be answered.
bool StillLocal(int socket)
{
    // The local end of the connection is compared with the IPv4 addresses of all interfaces as
    // they are now.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&own), &length) != 0 || own.sin_family != AF_INET)
        return false;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            found = reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr == own.sin_addr.s_addr;
    ::freeifaddrs(list);
    return found;
}
} // namespace

bool ProjectorSim::Connect()
{
    if (fd >= 0 && StillLocal(fd))
        return true;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        // Half a reply from the old connection would otherwise be taken for the start of the next
        // one.
        pending.clear();
    }
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kControlPort);
    inet_pton(AF_INET, TestLanAddress(host).c_str(), &to.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(s);
        return false;
    }
    fd = s;
    return true;
}

std::string ProjectorSim::Command(const std::string &json, int waitMs)
{
    if (!Connect())
        return "";
    std::string line = json + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return "";
    // One deadline covers the whole reply: each round polls only for the time left, so a reply
    // that trickles in cannot stretch the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (pending.find('\n') == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return "";
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return "";
        pending.append(buffer, static_cast<size_t>(n));
    }
    size_t at = pending.find('\n');
    std::string reply = pending.substr(0, at);
    // Removes the reply with its newline; whatever came after it stays for the next call.
    pending.erase(0, at + 1);
    return reply;
}

int ProjectorSim::WrongPositions(int waitMs)
{
    const std::string reply = Command(R"({"op": "wrong_positions"})", waitMs);
    const size_t at = reply.find("\"count\": ");
    if (!Ok(reply) || at == std::string::npos)
        return -1;
    // 9 is the length of the text searched for, quotes, colon and space included, so atoi starts
    // at the first digit: "count": 3 gives 3.
    return std::atoi(reply.c_str() + at + 9);
}

bool ProjectorSim::Ok(const std::string &reply)
{
    // A plain text search that depends on the single space after the colon, as Python's json
    // module writes it by default.
    return reply.find("\"ok\": true") != std::string::npos;
}

std::string ProjectorSim::Quote(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace velto::test
