// The TCP client socket: how reads and writes are cut into pieces, partial
// sends, and a connection still in progress. Loopback only, ephemeral ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "baseutility/ctcpeventmodesocket.h"
#include "baseutility/umemorystream.h"

namespace
{

// A plain listening socket on 127.0.0.1 with a system-chosen port.
struct Listener {
    // Binds, listens and then asks for the port, in that order, because the number isn't known
    // before bind has chosen it.
    explicit Listener(int backlog = 8)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the address leaves the port at 0, which makes bind pick a free one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, backlog);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // Waits at most two seconds and returns -1 if no connection arrives, so a failed connect can't
    // hang the test. The caller closes the returned descriptor.
    int Accept() const
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1)
            return -1;
        return accept(fd, nullptr, nullptr);
    }
    int fd;
    uint16_t port;
};

// Checks up to 400 times with 5 ms pauses, about two seconds in all. The first check comes before
// the first pause, so a condition that already holds costs no time.
bool WaitUntil(const std::function<bool()> &ready)
{
    for (int i = 0; i < 400; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Counts the bytes that could be read now without taking them. The count stays 0 if the ioctl
// fails.
int Pending(int fd)
{
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// Streams that record the size of every piece they are handed.
class RecordingOutput : public UMemoryStream
{
public:
    int Write(const void *data, int32_t n, int32_t *written) override
    {
        // Notes the size before the write, so a piece is recorded even if the write then fails.
        pieces.push_back(n);
        return UMemoryStream::Write(data, n, written);
    }
    std::vector<int32_t> pieces;
};

class RecordingInput : public UMemoryStream
{
public:
    int Read(void *buffer, int32_t n, int32_t *got) override
    {
        // Records the size asked for, which may be larger than what the stream then returns.
        pieces.push_back(n);
        return UMemoryStream::Read(buffer, n, got);
    }
    std::vector<int32_t> pieces;
};

// Letters advance by 7 modulo 26 (a, h, o, v, c), repeating every 26 bytes. Neither 8192 nor 8191
// is a multiple of 26, so a lost or doubled piece shifts the text and shows up in the comparison.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

TEST(TcpSocket, ReadsInPiecesOfEightKilobytes)
{
    Listener listener;
    CTCPEventModeClientSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port), 0);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    RecordingOutput out;
    int32_t received = -1;
    // Reading with no data waiting neither blocks nor fails; it gives 0 bytes and code 0, unlike
    // the closed peer further down.
    EXPECT_EQ(client.ReadTo(&out, &received, 20000), 0); // nothing there yet
    EXPECT_EQ(received, 0);

    std::string data = Pattern(20000);
    ASSERT_EQ(send(peer, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    // All 20000 bytes must have arrived first, or ReadTo could find fewer and cut other pieces.
    ASSERT_TRUE(WaitUntil([&] { return Pending(client.GetSocket()->handle) == 20000; }));
    EXPECT_EQ(client.ReadTo(&out, &received, 20000), 0);
    EXPECT_EQ(received, 20000);
    // Two full pieces take 16384 bytes, which leaves 3616.
    EXPECT_EQ(out.pieces, (std::vector<int32_t>{8192, 8192, 3616}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.GetBuffer().GetData()), 20000), data);

    // The peer closes: readable, but nothing comes.
    close(peer);
    ASSERT_TRUE(WaitUntil([&] {
        pollfd p{client.GetSocket()->handle, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }));
    EXPECT_EQ(client.ReadTo(&out, &received, 100), UTCP_E_READ_CLOSED);
    EXPECT_EQ(received, 0);
}

TEST(TcpSocket, WritesPiecesOfAtMost8191Bytes)
{
    Listener listener;
    CTCPEventModeClientSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port), 0);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Connect can return before the connection is usable, so the test waits until the socket is
    // writable.
    ASSERT_TRUE(WaitUntil([&] {
        pollfd p{client.GetSocket()->handle, POLLOUT, 0};
        return poll(&p, 1, 0) == 1;
    }));

    std::string data = Pattern(10000);
    RecordingInput in;
    ASSERT_EQ(in.WriteBytes(data.data(), 10000), 0);
    int32_t sent = 0;
    EXPECT_EQ(client.WriteFrom(&in, &sent, 100000), 0);
    EXPECT_EQ(sent, 10000);
    // The limit of 100000 exceeds what the stream holds, so the stream ends the transfer: 10000 -
    // 8191 = 1809, with no further read after that.
    EXPECT_EQ(in.pieces, (std::vector<int32_t>{8191, 1809}));
    std::string got(10000, '\0');
    ASSERT_TRUE(WaitUntil([&] { return Pending(peer) == 10000; }));
    EXPECT_EQ(recv(peer, got.data(), got.size(), 0), 10000);
    EXPECT_EQ(got, data);

    EXPECT_EQ(client.WriteFrom(&in, &sent, 100), -10200); // nothing left to write
    EXPECT_EQ(sent, 0);
    close(peer);
}

TEST(TcpSocket, PartialSendRewindsTheInput)
{
    Listener listener;
    CTCPEventModeClientSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port), 0);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Small buffers on both ends make sure that 4 MiB can't be taken in one go, as nobody reads
    // from the peer yet.
    int small = 4096;
    setsockopt(client.GetSocket()->handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(WaitUntil([&] {
        pollfd p{client.GetSocket()->handle, POLLOUT, 0};
        return poll(&p, 1, 0) == 1;
    }));

    const size_t total = 4 * 1024 * 1024;
    std::string data = Pattern(total);
    UMemoryStream in;
    ASSERT_EQ(in.WriteBytes(data.data(), static_cast<int32_t>(total)), 0);
    int32_t sent = 0;
    ASSERT_EQ(client.WriteFrom(&in, &sent, static_cast<int32_t>(total)), 0);
    ASSERT_GT(sent, 0);
    ASSERT_LT(static_cast<size_t>(sent), total); // the socket filled up
    uint64_t position = 0;
    in.GetReadPosition(&position);
    // The input is read ahead in pieces, so the unsent tail of the last one has to be given back
    // by moving the read position. Otherwise the next write would skip those bytes.
    EXPECT_EQ(position, static_cast<uint64_t>(sent));

    // Draining the peer and writing again delivers every byte once, in order.
    std::string received;
    size_t written = static_cast<size_t>(sent);
    char buf[65536];
    // Alternates between emptying the peer and writing more. The round limit ends the loop if the
    // transfer stalls.
    for (int rounds = 0; received.size() < total && rounds < 100000; ++rounds) {
        // This must not block, because further data comes from the write made in the same loop.
        ssize_t r = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0)
            received.append(buf, static_cast<size_t>(r));
        // Once everything is written the input is at its end, where WriteFrom returns an error. A
        // nonzero code before that, such as for a full socket, just means trying again next round.
        if (written < total) {
            int rc = client.WriteFrom(&in, &sent, static_cast<int32_t>(total));
            if (rc == 0)
                written += static_cast<size_t>(sent);
        }
    }
    EXPECT_EQ(received.size(), total);
    // Compared as a bool, so a mismatch doesn't print two strings of 4 MiB.
    EXPECT_TRUE(received == data);
    close(peer);
}

TEST(TcpSocket, ConnectionInProgressIsNotWritable)
{
    // A backlog of zero holds one connection; the next one stays in progress.
    Listener listener(0);
    CTCPEventModeClientSocket first;
    ASSERT_EQ(first.Connect("127.0.0.1", listener.port), 0);
    // The first connection must be established and hold the only place in the queue before the
    // second one tries.
    ASSERT_TRUE(WaitUntil([&] {
        pollfd p{first.GetSocket()->handle, POLLOUT, 0};
        return poll(&p, 1, 0) == 1;
    }));
    CTCPEventModeClientSocket second;
    ASSERT_EQ(second.Connect("127.0.0.1", listener.port), 0);
    UMemoryStream in;
    in.WriteBytes("x", 1);
    // Starts at a nonzero value to show that the failing call sets it to 0 itself.
    int32_t sent = 5;
    EXPECT_EQ(second.WriteFrom(&in, &sent, 1), UTCP_E_NOT_WRITABLE);
    EXPECT_EQ(sent, 0);
}

TEST(TcpSocket, ArgumentsAndAddresses)
{
    CTCPEventModeClientSocket client;
    UMemoryStream s;
    int32_t n = 0;
    EXPECT_EQ(client.ReadTo(&s, &n, 10), -10200); // not connected
    EXPECT_EQ(client.WriteFrom(&s, &n, 10), -10200);
    EXPECT_EQ(client.Connect(nullptr, 80), -10200);
    EXPECT_EQ(client.Connect("not-an-address", 80), -10200);
    // This is a well-formed dotted address, but Connect refuses it like a malformed one.
    EXPECT_EQ(client.Connect("255.255.255.255", 80), -10200);
    Listener listener;
    // The failed attempts above leave the object usable, so the same client can still connect.
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port), 0);
    EXPECT_EQ(client.ReadTo(nullptr, &n, 10), -10200);
    EXPECT_EQ(client.WriteFrom(nullptr, &n, 10), -10200);
    EXPECT_EQ(client.Close(), 0);
    // After Close there is no socket object left, so callers must not reach through GetSocket for
    // the handle.
    EXPECT_EQ(client.GetSocket(), nullptr);
}

} // namespace
