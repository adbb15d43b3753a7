// Runs a test program inside a network namespace of its own, so that tests
// may bind the stack's fixed ports without colliding with other runs or with
// the machine's services, and no packet leaves the machine.
#ifndef VELTO_TESTS_SUPPORT_NETNS_H
#define VELTO_TESTS_SUPPORT_NETNS_H

namespace velto::test {

// Called once before anything opens a socket (from a static object of the
// test program). The first call re-executes the program under "unshare -n"
// when the system allows it; inside the namespace it brings the loopback
// interface up. Returns true when the program runs in a private namespace.
bool EnterPrivateNetwork();

// True when EnterPrivateNetwork succeeded.
bool InPrivateNetwork();

} // namespace velto::test

#endif
