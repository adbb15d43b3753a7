/*
 * Moves the test program into a network of its own by executing it anew, then starts and addresses
 * peers there. The work is done in two passes: the first replaces the process image by exec, the
 * second finds variables in the environment and fills the globals from them. Only those globals
 * tell the later calls where they are, so an entry function has to run before the address helpers
 * and RunOnHost. LanProcess and RunOnHost both start their children through Spawn, and
 * ReshapeTestLan uses RunOnHost to readdress the links.
 */
#include "netns.h"

#include "execargs.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velto::test
{
namespace
{

const char *const kInsideMark = "VELTO_NETNS_INSIDE";
bool g_inside = false;

// The present flags are read first and the two bits added to them, since SIOCSIFFLAGS sets the
// flags as a whole. A fresh namespace has its loopback interface down.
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
    // A child ended by a signal counts as a refusal too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> OwnArguments()
{
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends in a NUL. "prog\0-x\0" gives "prog" from 0 to 4, then "-x" from 5 to 7,
    // and start = 8 ends the loop. Empty arguments are kept, as they yield an empty substring.
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string OwnPath()
{
    char self[4096];
    // readlink writes no terminating NUL, so one byte of the buffer is held back for it.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    self[n] = 0;
    return self;
}

const char *const kLanHostsVariable = "VELTO_TESTLAN_HOSTS";
const char *const kLanSecondSubnetVariable = "VELTO_TESTLAN_SECOND_SUBNET";
const char *const kLanPrefixVariable = "VELTO_TESTLAN_PREFIX";
const char *const kLanLinkLocalVariable = "VELTO_TESTLAN_LINK_LOCAL";
constexpr char kLinkLocalSubnet[] = "169.254.77.";
// Zero means outside a LAN; InTestLan and ReshapeTestLan rely on that.
int g_lanHosts = 0;
// Lowest host number in the second subnet, or 0 when there is none.
int g_secondSubnetFrom = 0;
int g_prefix = 24;
bool g_linkLocal = false;

// The third number of hosts 2 and on, as testlan.sh gives it: 7, or the
// subnet's last /24 when it has fewer than eight.
int HostsThirdNumber(int prefix)
{
    // Index of the last /24 in the subnet: 0 for a /24, 1 for a /23, 3 for a /22, 7 for a /21.
    // From /21 down to /16 the result is therefore 7.
    const int last = (1 << (24 - prefix)) - 1;
    return last < 7 ? last : 7;
}

bool InSecondSubnet(int host)
{
    return g_secondSubnetFrom > 0 && host >= g_secondSubnetFrom;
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
    // The mark shows that this image was started through unshare. Without this test each image
    // would execute the next one without end.
    if (std::getenv(kInsideMark)) {
        g_inside = LoopbackUp();
        return g_inside;
    }
    const char *tool = UnshareTool();
    // Tried before the exec, because a successful execv leaves nothing to come back to: if unshare
    // then failed, the run would be lost instead of going on without a namespace.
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
    // The pointers lead into self and args, which must stay unchanged until execv. Entry 0 of args
    // is left out, as self takes its place.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("unshare"));
    argv.push_back(const_cast<char *>("-n"));
    argv.push_back(const_cast<char *>("--"));
    argv.push_back(self);
    for (size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].data());
    // execv needs the closing null. It returns only on failure, and the mark is then removed so
    // that later children do not inherit it.
    argv.push_back(nullptr);
    ::setenv(kInsideMark, "1", 1);
    ::execv(tool, argv.data());
    ::unsetenv(kInsideMark);
    return false;
}

bool InPrivateNetwork()
{
    return g_inside || g_lanHosts > 0;
}

namespace
{

bool EnterLan(int hosts, int secondSubnetFrom, int prefix, bool linkLocal)
{
    // Exec starts the new image with this false again, so the second pass gets past it. Later
    // calls in one image only report the state and do not compare their arguments.
    static bool done = false;
    if (done)
        return g_lanHosts > 0;
    done = true;
    if (const char *inside = std::getenv(kLanHostsVariable)) {
        g_lanHosts = std::atoi(inside);
        const char *second = std::getenv(kLanSecondSubnetVariable);
        g_secondSubnetFrom = second ? std::atoi(second) : 0;
        const char *built = std::getenv(kLanPrefixVariable);
        g_prefix = built ? std::atoi(built) : 24;
        const char *local = std::getenv(kLanLinkLocalVariable);
        g_linkLocal = local && std::atoi(local) == 1;
        // A LAN with more hosts than asked for will do, but its shape must match exactly: 6 hosts
        // serve a request for 4, while a /23 does not serve one for a /24.
        if (g_lanHosts < hosts || g_secondSubnetFrom != secondSubnetFrom || g_prefix != prefix ||
            g_linkLocal != linkLocal) {
            std::fprintf(stderr,
                         "test LAN: %d hosts, second subnet from %d, /%d%s; %d, %d and /%d%s needed\n",
                         g_lanHosts, g_secondSubnetFrom, g_prefix, g_linkLocal ? " link-local" : "", hosts,
                         secondSubnetFrom, prefix, linkLocal ? " link-local" : "");
            std::fflush(stderr);
            _exit(70);
        }
        return true;
    }
    std::vector<std::string> args = OwnArguments();
    // rfind at position 0 is a test for a prefix, so a form with a value after the name matches as
    // well.
    for (const std::string &a : args) {
        // Listing the tests opens no socket; it runs where it is called.
        if (a.rfind("--gtest_list_tests", 0) == 0)
            return false;
    }
    std::string self = OwnPath();
    // Options come first, then the host count, the program and its own arguments. EnterTestLan(4,
    // 3, 23) gives: bash, the script, --second-subnet 3 --prefix 23 4, the program. A link-local
    // LAN gets no --prefix.
    std::vector<std::string> command = {"bash", VELTO_TESTLAN_SCRIPT};
    if (secondSubnetFrom > 0)
        command.insert(command.end(), {"--second-subnet", std::to_string(secondSubnetFrom)});
    if (linkLocal)
        command.push_back("--link-local");
    else if (prefix != 24)
        command.insert(command.end(), {"--prefix", std::to_string(prefix)});
    command.insert(command.end(), {std::to_string(hosts), self});
    for (size_t i = 1; i < args.size(); ++i)
        command.push_back(args[i]);
    // These point into the strings of command, which must not grow or change from here on.
    std::vector<char *> argv;
    for (std::string &c : command)
        argv.push_back(c.data());
    argv.push_back(nullptr);
    // Exec throws away what stdio still holds in its buffer.
    std::fflush(stdout);
    ::execvp("bash", argv.data());
    std::fprintf(stderr, "test LAN: cannot run %s: %s\n", VELTO_TESTLAN_SCRIPT, std::strerror(errno));
    std::fflush(stderr);
    _exit(70);
}

} // namespace

bool EnterTestLan(int hosts, int secondSubnetFrom, int prefix)
{
    return EnterLan(hosts, secondSubnetFrom, prefix, false);
}

bool EnterLinkLocalTestLan(int hosts)
{
    return EnterLan(hosts, 0, 16, true);
}

bool InTestLan()
{
    return g_lanHosts > 0;
}

int TestLanHosts()
{
    return g_lanHosts;
}

int TestLanPrefix()
{
    return g_prefix;
}

bool TestLanIsLinkLocal()
{
    return g_linkLocal;
}

std::string TestLanAddress(int host)
{
    if (g_linkLocal)
        return kLinkLocalSubnet + std::to_string(host);
    const std::string third = host == 1 ? "0." : std::to_string(HostsThirdNumber(g_prefix)) + ".";
    return (InSecondSubnet(host) ? "10.78." : "10.77.") + third + std::to_string(host);
}

std::string TestLanProgramAddress(int host)
{
    if (g_linkLocal)
        return std::string(kLinkLocalSubnet) + "1";
    return InSecondSubnet(host) ? "10.78.0.1" : "10.77.0.1";
}

std::string TestLanInterface(int host)
{
    return host == 1 ? "br0" : "eth0";
}

namespace
{

// Host 1 is the namespace the program itself runs in, so its commands need no "ip netns exec" in
// front.
std::vector<std::string> HostCommand(int host, const std::vector<std::string> &argv)
{
    std::vector<std::string> command;
    if (host != 1)
        command = {"ip", "netns", "exec", "h" + std::to_string(host)};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

pid_t Spawn(int host, const std::vector<std::string> &argv, int outputFd)
{
    // Built before the fork: the child of a threaded process should not allocate memory, as
    // another thread may have held the allocator's lock at the fork.
    const ExecArgs command(HostCommand(host, argv));
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child != 0)
        return child;
    // The peer dies with the test program, even when that is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come any more. The child
    // then has another parent, and leaves by itself.
    if (::getppid() != parent)
        _exit(127);
    // Descriptors made by dup2 stay open across exec, while the callers' outputFd is close-on-exec
    // and goes. A failed exec ends in status 127, by _exit so that the test program's exit
    // handlers do not run in the child.
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(outputFd >= 0 ? outputFd : devnull, 1);
    ::dup2(outputFd >= 0 ? outputFd : devnull, 2);
    ::execvp(command.file(), command.argv());
    _exit(127);
}

} // namespace

LanProcess::~LanProcess()
{
    Stop(2000);
}

bool LanProcess::Start(int host, const std::vector<std::string> &argv, const std::string &logPath)
{
    // An object holds one process at a time, so a restart ends the earlier one first.
    Stop(2000);
    int fd = -1;
    if (!logPath.empty())
        fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid = Spawn(host, argv, fd);
    if (fd >= 0)
        ::close(fd);
    return pid > 0;
}

bool LanProcess::Running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        // waitpid has reaped the process, and the kernel may give its number to another one.
        // Forgetting it keeps Stop from signalling a stranger; Stop then returns -1, the exit
        // status being used up.
        pid = -1;
        return false;
    }
    return true;
}

int LanProcess::Stop(int waitMs)
{
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGTERM);
    int status = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // WNOHANG gives 0 while the process lives, so this asks every 20 ms until the deadline. After
    // SIGKILL the wait blocks, which leaves no zombie.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return status;
}

bool ReshapeTestLan(int prefix)
{
    if (g_lanHosts < 1 || g_linkLocal || prefix < 16 || prefix > 24)
        return false;
    const int was = g_prefix;
    // Set before the hosts are readdressed, because TestLanAddress computes their addresses from
    // it.
    g_prefix = prefix;
    const std::string length = "/" + std::to_string(prefix);
    // Flushing the last address of a link drops its routes too, so the multicast route is put back
    // after the new address.
    auto readdress = [](int host, const std::string &link, const std::string &address) {
        return RunOnHost(host, {"ip", "addr", "flush", "dev", link}) == 0 &&
               RunOnHost(host, {"ip", "addr", "add", address, "dev", link}) == 0 &&
               RunOnHost(host, {"ip", "route", "replace", "224.0.0.0/4", "dev", link}) == 0;
    };
    bool ok = readdress(1, "br0", "10.77.0.1" + length);
    if (g_secondSubnetFrom > 0)
        ok = RunOnHost(1, {"ip", "addr", "flush", "dev", "br1"}) == 0 &&
             RunOnHost(1, {"ip", "addr", "add", "10.78.0.1" + length, "dev", "br1"}) == 0 && ok;
    // ok stands last in the condition so that the remaining hosts are still readdressed after one
    // has failed.
    for (int k = 2; k <= g_lanHosts; ++k)
        ok = readdress(k, "eth0", TestLanAddress(k) + length) && ok;
    if (!ok)
        g_prefix = was;
    return ok;
}

int RunOnHost(int host, const std::vector<std::string> &argv, std::string *output)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t child = Spawn(host, argv, fds[1]);
    ::close(fds[1]);
    // The parent's write end has to be closed by now, or the read below would never see the end of
    // the output.
    if (child <= 0) {
        ::close(fds[0]);
        return -1;
    }
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting: a child that filled the pipe would block and never exit. The
    // output is drained even when nobody wants it.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        if (output)
            output->append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace velto::test
