#include "netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velto::test {
namespace {

const char *const kInsideMark = "VELTO_NETNS_INSIDE";
bool g_inside = false;

bool LoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

// Whether this process may make a network namespace: tried in a child so
// that the test process itself stays where it is.
bool MayUnshare()
{
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char *UnshareTool()
{
    for (const char *path : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return nullptr;
}

} // namespace

bool EnterPrivateNetwork()
{
    static bool done = false;
    if (done)
        return g_inside;
    done = true;
    if (std::getenv(kInsideMark)) {
        g_inside = LoopbackUp();
        return g_inside;
    }
    const char *tool = UnshareTool();
    if (!tool || !MayUnshare())
        return false;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("unshare"));
    argv.push_back(const_cast<char *>("-n"));
    argv.push_back(const_cast<char *>("--"));
    argv.push_back(self);
    for (size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].data());
    argv.push_back(nullptr);
    ::setenv(kInsideMark, "1", 1);
    ::execv(tool, argv.data());
    ::unsetenv(kInsideMark);
    return false;
}

bool InPrivateNetwork() { return g_inside; }

} // namespace velto::test
