// What the file-serving benchmarks share: the test files they serve, a free
// loopback port for the peer server, and the resident memory and CPU time
// they report.
#ifndef BENCH_BENCHFILES_H
#define BENCH_BENCHFILES_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace velto::bench
{

constexpr uint64_t kMiB = 1024 * 1024;

inline std::string g_dir;

inline std::string FilePath(uint64_t mib)
{
    return g_dir + "/file" + std::to_string(mib) + ".bin";
}

inline void MakeFile(uint64_t mib)
{
    std::string path = FilePath(mib);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == mib * kMiB)
        return;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::vector<char> block(kMiB);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    for (uint64_t i = 0; i < mib; ++i)
        std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
}

inline int FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

inline double Seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU seconds (user and system) spent so far by this process.
inline double OwnCpuSeconds()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

// CPU seconds spent so far by the processes nginx's master has forked (its
// workers), read from /proc.
inline double ChildrenCpuSeconds(pid_t master)
{
    std::ifstream children("/proc/" + std::to_string(master) + "/task/" + std::to_string(master) +
                           "/children");
    double total = 0;
    pid_t child = 0;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    while (children >> child) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // After the name: state is field 3; utime and stime are 14 and 15.
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        double user = 0, system = 0;
        fields >> user >> system;
        total += (user + system) / tick;
    }
    return total;
}

} // namespace velto::bench

#endif
