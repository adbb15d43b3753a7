// The test LAN and the private network of the stack's network tests.
//
// EnterPrivateNetwork: the test program runs in a network namespace of its
// own with only loopback, so that it may bind the stack's fixed ports
// without colliding with other runs, and no packet leaves the machine.
//
// EnterTestLan: the test program runs as host 1 of a private LAN of several
// hosts (tests/support/testlan.sh builds it): 10.77.0.1 on br0 for the
// program, 10.77.0.k on eth0 of network namespace "hk" for host k, one /24
// link with multicast routed on it. RunOnHost starts peers on the hosts. The
// LAN vanishes with its last process, however the run ends. Tests that need
// the LAN must not run without it: when it cannot be built the program stops
// with a message and a failing status instead of skipping. A LAN may have a
// second subnet: hosts from a given number on sit on a link of their own,
// 10.78.0.0/24 on br1, where the program is 10.78.0.1, as behind a second
// network card; nothing routes between the two. A LAN may have wider
// subnets than /24 (a prefix of 16 to 23): then host k sits in another /24 of
// its subnet than the program, 10.77.T.k (T = 7, or the subnet's last /24
// when it has fewer: 1 in a /23). A link-local LAN (EnterLinkLocalTestLan)
// is one link of self-assigned addresses, 169.254.77.1/16 for the program
// and 169.254.77.k/16 for host k, where no host has a route for multicast or
// a default route.
#ifndef VELTO_TESTS_SUPPORT_NETNS_H
#define VELTO_TESTS_SUPPORT_NETNS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace velto::test
{

// Called once before anything opens a socket (from a static object of the
// test program). The first call re-executes the program under "unshare -n"
// when the system allows it; inside the namespace it brings the loopback
// interface up. Returns true when the program runs in a private namespace.
bool EnterPrivateNetwork();

// True when EnterPrivateNetwork succeeded (or the program runs in the LAN).
bool InPrivateNetwork();

// Called once, like EnterPrivateNetwork, from a static object. Re-executes
// the program as host 1 of a new LAN of `hosts` hosts (2 to 200); with
// secondSubnetFrom (2 to hosts), hosts from that one on are in the second
// subnet; prefix (16 to 24) is the length of the subnets' prefix. Listing the tests (--gtest_list_tests)
// stays outside. Returns true inside the LAN; a LAN that cannot be built ends the program with status 70.
bool EnterTestLan(int hosts, int secondSubnetFrom = 0, int prefix = 24);
// The same for a link-local LAN of `hosts` hosts (testlan.sh --link-local).
bool EnterLinkLocalTestLan(int hosts);

// True inside a test LAN; then the number of its hosts.
bool InTestLan();
int TestLanHosts();

// The subnets' prefix length now (16 in a link-local LAN).
int TestLanPrefix();
bool TestLanIsLinkLocal();
// Gives the running LAN the addresses a LAN of that prefix would have (the
// program's, on br0 and br1, and every host's), each address replacing what
// the link had; false when a step fails, and in a link-local LAN.
bool ReshapeTestLan(int prefix);

// "10.77.T.k" (or "10.78.T.k" in the second subnet; T is 0 in a /24;
// "169.254.77.k" in a link-local LAN) and the
// interface of host k ("br0" for 1, "eth0" otherwise).
std::string TestLanAddress(int host);
std::string TestLanInterface(int host);
// The program's address in host k's subnet: the one host k reaches it by.
std::string TestLanProgramAddress(int host);

// A process started on a host of the LAN. It is killed (SIGTERM, then
// SIGKILL) when the object goes, and by the kernel if the test program dies
// first, so no peer outlives its test.
class LanProcess
{
public:
    LanProcess() = default;
    ~LanProcess();
    LanProcess(const LanProcess &) = delete;
    LanProcess &operator=(const LanProcess &) = delete;

    // Starts argv on the host with standard output and error going to
    // logPath (or discarded when empty); false when it cannot be started.
    bool Start(int host, const std::vector<std::string> &argv, const std::string &logPath = "");
    // SIGTERM, then waits up to waitMs; SIGKILL after that. Returns the exit
    // status as waitpid gives it, or -1.
    int Stop(int waitMs = 5000);
    bool Running();
    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
};

// Runs argv on the host to completion and returns its exit status (-1 when
// it cannot be run); the output is appended to *output when given.
int RunOnHost(int host, const std::vector<std::string> &argv, std::string *output = nullptr);

} // namespace velto::test

#endif
