// The socket layer: TCP and UDP round trips over loopback, non-blocking
// behaviour, select sets, options and address conversion. Most sockets bind
// 127.0.0.1 with a system-chosen port; the tests that need the stack's fixed
// ports (SSDP 1900, the file server's 25554) run only when the program could
// move into a network namespace of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "netns.h"
#include "platform_dependence/posix/msocket.h"

namespace
{

// Runs during static initialisation, before the tests open their sockets. When it is false, the
// two fixed-port tests skip themselves and the others still run.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

MSocketAddress Loopback(uint16_t port)
{
    MSocketAddress a;
    EXPECT_EQ(MInetAddr("127.0.0.1", MSOCKET_FAMILY_IPV4, &a), MSOCKET_OK);
    a.port = port;
    return a;
}

// Port 0 lets the system choose a free port, which PortOf then reads back. The caller closes the
// returned socket.
MSocket *Bound(int32_t type)
{
    MSocket *s = MBSocketOpen(MSOCKET_FAMILY_IPV4, type, 0);
    EXPECT_NE(s, nullptr);
    MSocketAddress a = Loopback(0);
    EXPECT_EQ(MBSocketBind(s, &a), MSOCKET_OK);
    return s;
}

uint16_t PortOf(MSocket *s)
{
    MSocketAddress a;
    EXPECT_EQ(MBSocketGetSockName(s, &a), MSOCKET_OK);
    return a.port;
}

// Waits until this one socket is readable or writable. The time is split into seconds and
// microseconds, so 200 ms becomes {0, 200000}. Select rewrites the set it is given, so membership
// is tested again afterwards. The tests need this wait because accept, receive and connect return
// at once, whether or not anything has happened yet.
bool Ready(MSocket *s, bool forWrite, int ms = 2000)
{
    MFdSetRecord set;
    MFdZero(&set);
    MFdSet(s, &set);
    MSocketTimeout t{ms / 1000, (ms % 1000) * 1000};
    int32_t ready = 0;
    int32_t rc = forWrite ? MBSocketSelect(nullptr, &set, nullptr, &t, &ready)
                          : MBSocketSelect(&set, nullptr, nullptr, &t, &ready);
    return rc == MSOCKET_OK && ready == 1 && MFdIsSet(s, &set);
}

TEST(SocketLayer, OpenRefusesOtherFamiliesAndTypes)
{
    // A refused open shows up as a null pointer, not as a code, and closing null counts as
    // success.
    EXPECT_EQ(MBSocketOpen(MSOCKET_FAMILY_IPV4, 2, 0), nullptr);
    EXPECT_EQ(MBSocketOpen(MSOCKET_FAMILY_IPV6, MSOCKET_STREAM, 0), nullptr);
    EXPECT_EQ(MBSocketClose(nullptr), MSOCKET_OK);
    MSocketAddress v6{};
    v6.family = MSOCKET_FAMILY_IPV6;
    MSocket *s = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    EXPECT_EQ(MBSocketBind(s, &v6), MSOCKET_E_FAMILY);
    EXPECT_EQ(MBSocketConnect(s, &v6), MSOCKET_E_FAMILY);
    EXPECT_EQ(MBSocketAccept(s, &v6), nullptr);
    MBSocketClose(s);
}

TEST(SocketLayer, TcpRoundTrip)
{
    MSocket *listener = Bound(MSOCKET_STREAM);
    ASSERT_EQ(MBSocketListen(listener, 4), MSOCKET_OK);
    MSocketAddress peer{};
    EXPECT_EQ(MBSocketAccept(listener, &peer), nullptr); // nothing pending, and no waiting

    MSocket *client = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    MSocketAddress target = Loopback(PortOf(listener));
    EXPECT_EQ(MBSocketConnect(client, &target), MSOCKET_OK); // connected or in progress
    // The listener turns readable when a connection is waiting. Accepting earlier could return
    // null, as the call above did.
    ASSERT_TRUE(Ready(listener, false));
    MSocket *server = MBSocketAccept(listener, &peer);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(peer.address, 0x7F000001u);
    EXPECT_EQ(peer.port, PortOf(client));

    char buf[64];
    // The length goes in as the buffer size and comes back as the number of bytes received. An
    // empty socket gives MSOCKET_OK with 0, so a caller must look at the length as well as the
    // result.
    int32_t n = sizeof buf;
    EXPECT_EQ(MBSocketRecv(server, buf, &n), MSOCKET_OK); // would block
    EXPECT_EQ(n, 0);
    n = 0;
    EXPECT_EQ(MBSocketRecv(server, buf, &n), MSOCKET_OK);

    // A socket whose connect is still in progress turns writable once the connection is made, so
    // the send has to wait for that.
    ASSERT_TRUE(Ready(client, true));
    n = 5;
    EXPECT_EQ(MBSocketSend(client, "hello", &n), MSOCKET_OK);
    EXPECT_EQ(n, 5);
    ASSERT_TRUE(Ready(server, false));
    n = sizeof buf;
    EXPECT_EQ(MBSocketRecv(server, buf, &n), MSOCKET_OK);
    // Five bytes were sent without a terminator, so the string is built from the returned length.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "hello");

    // Sending to a peer that has gone must fail, not raise SIGPIPE.
    MBSocketClose(server);
    // The first send after the peer closes can still succeed, because the kernel just queues the
    // bytes; the failure follows once the peer's reset has arrived. The loop therefore retries up
    // to 50 times, 2 ms apart, and sets n again each time because the call writes to it.
    int32_t rc = MSOCKET_OK;
    for (int i = 0; i < 50 && rc == MSOCKET_OK; ++i) {
        n = 5;
        rc = MBSocketSend(client, "again", &n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rc, MSOCKET_E_SEND);
    MBSocketClose(client);
    MBSocketClose(listener);
}

TEST(SocketLayer, ConnectToAClosedPortFailsOrReportsItsError)
{
    MSocket *probe = Bound(MSOCKET_STREAM);
    uint16_t port = PortOf(probe);
    // Binding and closing yields a port number that was free a moment ago, which is better than
    // guessing a fixed one.
    MBSocketClose(probe); // nobody listens there now
    MSocket *client = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    MSocketAddress target = Loopback(port);
    int32_t rc = MBSocketConnect(client, &target);
    // A non-blocking connect has two ways to fail. It may be refused at once, or it may report
    // progress and fail later; then the socket turns writable and the reason is read from the
    // error option.
    if (rc == MSOCKET_OK) {
        ASSERT_TRUE(Ready(client, true));
        int32_t error = 0;
        int32_t length = 4;
        EXPECT_EQ(MBSocketGetSockOpt(client, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_ERROR, &error, &length),
                  MSOCKET_OK);
        EXPECT_NE(error, 0);
    } else {
        EXPECT_EQ(rc, MSOCKET_E_CONNECT);
    }
    MBSocketClose(client);
}

TEST(SocketLayer, UdpRoundTripAndOversizedDatagrams)
{
    MSocket *a = Bound(MSOCKET_DATAGRAM);
    MSocket *b = Bound(MSOCKET_DATAGRAM);
    MSocketAddress toB = Loopback(PortOf(b));
    // The text has 10 characters and the 11th byte is its terminator, which lets the receiving
    // side compare buf as a C string.
    int32_t n = 11;
    EXPECT_EQ(MBSocketSendTo(a, "M-SEARCH *", &n, 0, &toB), MSOCKET_OK);
    EXPECT_EQ(n, 11);
    ASSERT_TRUE(Ready(b, false));
    char buf[32];
    MSocketAddress from{};
    int32_t fromLength = sizeof from;
    n = sizeof buf;
    EXPECT_EQ(MBSocketRecvFrom(b, buf, &n, 0, &from, &fromLength), MSOCKET_OK);
    EXPECT_EQ(n, 11);
    EXPECT_STREQ(buf, "M-SEARCH *");
    EXPECT_EQ(from.port, PortOf(a));
    EXPECT_EQ(from.address, 0x7F000001u);

    n = sizeof buf;
    EXPECT_EQ(MBSocketRecvFrom(b, buf, &n, 0, &from, &fromLength), MSOCKET_OK); // nothing waiting
    EXPECT_EQ(n, 0);
    // The address length must have room for the whole record on entry; zero is refused as a bad
    // argument.
    int32_t zero = 0;
    EXPECT_EQ(MBSocketRecvFrom(b, buf, &n, 0, &from, &zero), MSOCKET_E_ARGUMENT);

    std::string big(100, 'x');
    n = 100;
    EXPECT_EQ(MBSocketSendTo(a, big.data(), &n, 0, &toB), MSOCKET_OK);
    ASSERT_TRUE(Ready(b, false));
    // The 100-byte datagram does not fit in 10 bytes. That must come back as an error, not as a
    // success with the rest silently cut off.
    n = 10;
    EXPECT_EQ(MBSocketRecvFrom(b, buf, &n, 0, &from, &fromLength), MSOCKET_E_MESSAGE_SIZE);
    MBSocketClose(a);
    MBSocketClose(b);
}

TEST(SocketLayer, SelectSets)
{
    MFdSetRecord set;
    MFdZero(&set);
    MSocket fake[66];
    // A set holds 64 sockets, so the last two additions are dropped without an error. The handles
    // are all -1 and the count still reaches 64, which shows that entries are told apart by socket
    // pointer, not by handle.
    for (int i = 0; i < 66; ++i) {
        fake[i].handle = -1;
        MFdSet(&fake[i], &set);
    }
    EXPECT_EQ(set.count, 64u);
    EXPECT_EQ(MFdIsSet(&fake[65], &set), 0);
    MFdZero(&set);
    // Adding the same pointer twice must leave a single entry.
    MFdSet(&fake[0], &set);
    MFdSet(&fake[0], &set);
    EXPECT_EQ(set.count, 1u);

    // A time-out empties the sets and reports nothing ready.
    MSocket *quiet = Bound(MSOCKET_DATAGRAM);
    MFdSetRecord read;
    MFdZero(&read);
    MFdSet(quiet, &read);
    // The wait is 3 microseconds. The starting value 7 shows that a time-out really writes 0 to
    // the count.
    MSocketTimeout t{0, 3};
    int32_t ready = 7;
    EXPECT_EQ(MBSocketSelect(&read, nullptr, nullptr, &t, &ready), MSOCKET_OK);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(read.count, 0u);
    // A writable socket is kept in the write set only.
    MFdSetRecord write;
    // The time-out above emptied this set, so the socket must be added again before the next
    // select.
    MFdZero(&read);
    MFdSet(quiet, &read);
    MFdZero(&write);
    MFdSet(quiet, &write);
    EXPECT_EQ(MBSocketSelect(&read, &write, nullptr, &t, &ready), MSOCKET_OK);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(write.count, 1u);
    MBSocketClose(quiet);
}

TEST(SocketLayer, OptionsIncludingMulticast)
{
    MSocket *s = Bound(MSOCKET_DATAGRAM);
    int32_t one = 1;
    int32_t ttl = 128;
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &one, 4), MSOCKET_OK);
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_TTL, &ttl, 4), MSOCKET_OK);
    // Both addresses go in as network order, which is what inet_addr returns. The same 8-byte
    // record, group first and interface second, serves the interface option as well as joining and
    // leaving.
    MMulticastRequest req{inet_addr("239.255.255.250"), inet_addr("127.0.0.1")};
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_IF, &req, 8), MSOCKET_OK);
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_ADD_MEMBERSHIP, &req, 8), MSOCKET_OK);
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_DROP_MEMBERSHIP, &req, 8), MSOCKET_OK);
    // The membership is already gone, so leaving a second time must fail.
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_DROP_MEMBERSHIP, &req, 8),
              MSOCKET_E_FAILED);
    int32_t size = 65536;
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_RCVBUF, &size, 4), MSOCKET_OK);
    int32_t got = 0, length = 4;
    EXPECT_EQ(MBSocketGetSockOpt(s, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_RCVBUF, &got, &length), MSOCKET_OK);
    // Linux doubles the requested buffer size to cover its own bookkeeping, so the value read back
    // may be larger than the one set.
    EXPECT_GE(got, 65536);
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_EXCLUSIVE_ADDR, &one, 4), MSOCKET_OK);
    // A value shorter than the option's record is refused, not over-read.
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_ADD_MEMBERSHIP, &one, 4),
              MSOCKET_E_ARGUMENT);

    // Level 1 is SOL_SOCKET on common Linux systems, yet it is refused here: callers must pass the
    // layer's own level and option constants, not the system's.
    EXPECT_EQ(MBSocketSetSockOpt(s, 1, MSOCKET_OPT_REUSE_ADDR, &one, 4), MSOCKET_E_ARGUMENT);
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_SOCKET, 99, &one, 4), MSOCKET_E_ARGUMENT);
    EXPECT_EQ(MBSocketSetSockOpt(s, MSOCKET_LEVEL_IP, 2011, &one, 4), MSOCKET_E_ARGUMENT);
    EXPECT_EQ(MBSocketGetSockOpt(s, MSOCKET_LEVEL_IP, MSOCKET_OPT_ERROR, &got, &length), MSOCKET_E_ARGUMENT);
    // An option that can be set is not necessarily readable: address reuse was accepted by the
    // setter above but is refused by the getter.
    EXPECT_EQ(MBSocketGetSockOpt(s, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &got, &length),
              MSOCKET_E_ARGUMENT);
    // The second argument must be 0. The switch itself is the value pointed to, 0 for blocking and
    // 1 for non-blocking.
    EXPECT_EQ(MBSocketSetNonBlocking(s, 1, &one), MSOCKET_E_ARGUMENT);
    int32_t off = 0;
    EXPECT_EQ(MBSocketSetNonBlocking(s, 0, &off), MSOCKET_OK);
    EXPECT_EQ(MBSocketSetNonBlocking(s, 0, &one), MSOCKET_OK);
    MBSocketClose(s);
}

MSocketAddress AnyAddress(uint16_t port)
{
    MSocketAddress a{};
    a.family = MSOCKET_FAMILY_IPV4;
    a.port = port;
    return a;
}

// Two listeners on the SSDP port, as two stacks on one machine would bind it,
// both hear a search sent to the group through the loopback interface.
TEST(SocketLayer, SsdpGroupOnItsFixedPort)
{
    if (!kPrivateNetwork)
        GTEST_SKIP() << "no private network namespace for the fixed port";
    MSocketAddress group;
    ASSERT_EQ(MInetAddr("239.255.255.250", MSOCKET_FAMILY_IPV4, &group), MSOCKET_OK);
    group.port = 1900;
    // MSocketAddress keeps host order while the membership record wants network order, hence the
    // conversions.
    const MMulticastRequest membership{MHtonl(group.address), MHtonl(0x7F000001u)};
    const int32_t one = 1;
    MSocket *listeners[2];
    for (MSocket *&l : listeners) {
        l = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_DATAGRAM, 0);
        ASSERT_NE(l, nullptr);
        // Reuse has to be set on both sockets before they bind, or the second bind to port 1900
        // would be refused.
        ASSERT_EQ(MBSocketSetSockOpt(l, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &one, 4), MSOCKET_OK);
        MSocketAddress any = AnyAddress(1900);
        ASSERT_EQ(MBSocketBind(l, &any), MSOCKET_OK);
        ASSERT_EQ(MBSocketSetSockOpt(l, MSOCKET_LEVEL_IP, MSOCKET_OPT_ADD_MEMBERSHIP, &membership, 8),
                  MSOCKET_OK);
    }
    MSocket *sender = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_DATAGRAM, 0);
    const int32_t ttl = 4;
    // Sends through loopback, where both listeners joined. Without this the routing table would
    // choose the interface.
    ASSERT_EQ(MBSocketSetSockOpt(sender, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_IF, &membership, 8),
              MSOCKET_OK);
    ASSERT_EQ(MBSocketSetSockOpt(sender, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_TTL, &ttl, 4), MSOCKET_OK);
    const std::string search =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
        "MX: 2\r\nST: ssdp:all\r\n\r\n";
    int32_t n = static_cast<int32_t>(search.size());
    ASSERT_EQ(MBSocketSendTo(sender, search.data(), &n, 0, &group), MSOCKET_OK);
    EXPECT_EQ(n, static_cast<int32_t>(search.size()));
    MSocketAddress senderAddress;
    // The sender was not bound by hand, so the system gave it a port on the first send; asking
    // before that would give 0.
    ASSERT_EQ(MBSocketGetSockName(sender, &senderAddress), MSOCKET_OK);
    for (MSocket *l : listeners) {
        ASSERT_TRUE(Ready(l, false));
        char buf[512];
        MSocketAddress from{};
        int32_t fromLength = sizeof from;
        // Set again for each listener, because the previous call left a byte count in n.
        n = sizeof buf;
        EXPECT_EQ(MBSocketRecvFrom(l, buf, &n, 0, &from, &fromLength), MSOCKET_OK);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), search);
        EXPECT_EQ(from.address, 0x7F000001u);
        EXPECT_EQ(from.port, senderAddress.port);
    }
    // Once both have left the group, nothing reaches the port any more.
    for (MSocket *l : listeners)
        ASSERT_EQ(MBSocketSetSockOpt(l, MSOCKET_LEVEL_IP, MSOCKET_OPT_DROP_MEMBERSHIP, &membership, 8),
                  MSOCKET_OK);
    n = static_cast<int32_t>(search.size());
    ASSERT_EQ(MBSocketSendTo(sender, search.data(), &n, 0, &group), MSOCKET_OK);
    // This wait is expected to run out in full, so it is cut to 200 ms per listener. Each listener
    // has already read the first search, so a leftover datagram cannot make it look ready.
    for (MSocket *l : listeners)
        EXPECT_FALSE(Ready(l, false, 200));
    for (MSocket *l : listeners)
        MBSocketClose(l);
    MBSocketClose(sender);
}

// The file server's port: a second listener on it is refused, and a client
// reaches the first one.
TEST(SocketLayer, TcpListenerOnItsFixedPort)
{
    if (!kPrivateNetwork)
        GTEST_SKIP() << "no private network namespace for the fixed port";
    MSocket *listener = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    MSocketAddress any = AnyAddress(25554);
    ASSERT_EQ(MBSocketBind(listener, &any), MSOCKET_OK);
    ASSERT_EQ(MBSocketListen(listener, 8), MSOCKET_OK);
    MSocket *second = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    // Neither socket asked for address reuse, so a port that is already being listened on must be
    // refused.
    EXPECT_EQ(MBSocketBind(second, &any), MSOCKET_E_FAILED);
    MBSocketClose(second);

    MSocket *client = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    MSocketAddress target = Loopback(25554);
    ASSERT_EQ(MBSocketConnect(client, &target), MSOCKET_OK);
    ASSERT_TRUE(Ready(listener, false));
    MSocketAddress peer{};
    MSocket *server = MBSocketAccept(listener, &peer);
    ASSERT_NE(server, nullptr);
    MSocketAddress local{};
    // An accepted socket keeps the listener's port as its local port; the client's own port
    // appears in peer.
    EXPECT_EQ(MBSocketGetSockName(server, &local), MSOCKET_OK);
    EXPECT_EQ(local.port, 25554);
    ASSERT_TRUE(Ready(client, true));
    int32_t n = 3;
    EXPECT_EQ(MBSocketSend(client, "GET", &n), MSOCKET_OK);
    ASSERT_TRUE(Ready(server, false));
    char buf[8];
    n = sizeof buf;
    EXPECT_EQ(MBSocketRecv(server, buf, &n), MSOCKET_OK);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "GET");
    MBSocketClose(server);
    MBSocketClose(client);
    MBSocketClose(listener);
}

TEST(SocketLayer, AddressText)
{
    struct Row {
        const char *text;
        int32_t rc;
        uint32_t address;
    } rows[] = {
        {"192.168.1.20", MSOCKET_OK, 0xC0A80114u},
        {"0.0.0.0", MSOCKET_OK, 0},
        {"255.255.255.255", MSOCKET_E_ARGUMENT, 0},
        {"1.2.3", MSOCKET_E_ARGUMENT, 0},
        {"host", MSOCKET_E_ARGUMENT, 0},
        {"1.2.3.256", MSOCKET_E_ARGUMENT, 0},
    };
    for (const Row &r : rows) {
        MSocketAddress a{};
        EXPECT_EQ(MInetAddr(r.text, MSOCKET_FAMILY_IPV4, &a), r.rc) << r.text;
        if (r.rc == MSOCKET_OK) {
            EXPECT_EQ(a.address, r.address);
            // The longest address text has 15 characters, which leaves one byte for the
            // terminator.
            char back[16];
            EXPECT_EQ(MInetNtoa(&a, back), MSOCKET_OK);
            EXPECT_STREQ(back, r.text);
        }
    }
    MSocketAddress a{};
    EXPECT_EQ(MInetAddr("1.2.3.4", MSOCKET_FAMILY_IPV6, &a), MSOCKET_E_FAMILY);

    MSocketAddress h = Loopback(1900);
    sockaddr_in n{};
    // The conversion must swap both fields: port 1900 is 0x076C and has to lie in memory as 07 6C.
    EXPECT_EQ(MGetSocketAddressHtoN(&h, &n), MSOCKET_OK);
    EXPECT_EQ(n.sin_port, htons(1900));
    EXPECT_EQ(n.sin_addr.s_addr, htonl(0x7F000001u));
    MSocketAddress back{};
    EXPECT_EQ(MGetSocketAddressNtoH(&n, &back), MSOCKET_OK);
    EXPECT_EQ(back.port, 1900);
    // Just the family changes here, so the refusal that follows can come from nothing else in the
    // record.
    n.sin_family = AF_INET6;
    EXPECT_EQ(MGetSocketAddressNtoH(&n, &back), MSOCKET_E_FAMILY);
    EXPECT_EQ(MNtohs(MHtons(0x1234)), 0x1234);
    EXPECT_EQ(MHtonl(1), htonl(1));
    EXPECT_EQ(MNtohl(htonl(7)), 7u);
}

} // namespace
