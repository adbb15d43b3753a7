// The listener against curl and against raw loopback connections.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "httptesthelpers.h"

using namespace httptest;

namespace
{

// Each test gets a fresh server and handler, so request lists and connection counts start from
// nothing.
class ListenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (RunCommand("curl --version").find("curl") == std::string::npos)
            GTEST_SKIP() << "curl is not installed";
        // Port 0 takes any free port; the number actually bound comes from GetPort and is what Url
        // and the raw clients use.
        ASSERT_TRUE(server.Start(0));
        ASSERT_GT(server.task->GetPort(), 0);
    }

    std::string Curl(const std::string &args, int *status = nullptr)
    {
        // -sS drops the progress meter but keeps error messages, so a failed transfer shows in the
        // text a test prints.
        return RunCommand("curl -sS " + args, status);
    }

    TestServer server;
};

TEST_F(ListenerTest, KeepAliveConnectionServesSecondRequest)
{
    // Both URLs are given to a single curl process, because a kept connection cannot outlive the
    // process that opened it. -v adds the header lines and the remark on reuse.
    std::string out = Curl("-v " + server.Url("/hello") + " " + server.Url("/hello"));
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
    EXPECT_NE(out.find("< Connection: keep-alive"), std::string::npos) << out;
    auto seen = server.handler.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
    // The local address the connection was accepted on is recorded.
    EXPECT_EQ(seen[0].local, "127.0.0.1");
    EXPECT_EQ(seen[0].remote, "127.0.0.1");
}

TEST_F(ListenerTest, Http10RequestIsAnsweredAndClosed)
{
    // -0 makes curl speak HTTP/1.0, where a connection is not kept unless that is asked for. The
    // second URL must therefore come in from a new port.
    std::string out = Curl("-0 -v " + server.Url("/hello") + " " + server.Url("/hello"));
    EXPECT_NE(out.find("< Connection: close"), std::string::npos) << out;
    EXPECT_EQ(out.find("Re-using existing connection"), std::string::npos) << out;
    auto seen = server.handler.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
    // The listener drops a closed connection in its own time, so the count is polled and not read
    // once.
    EXPECT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 0; }, 2000));
}

TEST_F(ListenerTest, ChunkedPostReachesHandlerDecoded)
{
    std::string body = Pattern(300000);
    std::string file = TempPath("chunked-body");
    // The body goes through a file and --data-binary, which sends the bytes unchanged; plain -d
    // would strip line breaks from it.
    WriteFile(file, body);
    std::string out =
        Curl("-H 'Transfer-Encoding: chunked' --data-binary @" + Quoted(file) + " " + server.Url("/echo"));
    // Removed before the assertions, so that a failing one leaves no file behind.
    std::remove(file.c_str());
    auto seen = server.handler.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body.size(), body.size());
    // The size is compared first and the content only as true or false, which keeps 300000 bytes
    // out of a failure message.
    EXPECT_TRUE(seen[0].body == body);
    EXPECT_TRUE(out == body);
}

TEST_F(ListenerTest, ByteRangesAreServed)
{
    const std::string big = Pattern(ScriptedHandler::kBigSize);
    // Both ends are inclusive, as in the header: "0-99" is 100 bytes, "1000-" runs to the last
    // index, size - 1, and "500000-500000" is a single byte.
    struct Row {
        const char *range;
        size_t first;
        size_t last;
    } rows[] = {
        {"0-99", 0, 99},
        {"1000-", 1000, big.size() - 1},
        {"500000-500000", 500000, 500000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.range);
        std::string file = TempPath("range");
        // -D - writes the response head to standard output while -o sends the body to the file, so
        // the two can be checked separately.
        std::string head =
            Curl(std::string("-D - -o ") + Quoted(file) + " -r " + row.range + " " + server.Url("/big"));
        std::string got = ReadFile(file);
        std::remove(file.c_str());
        EXPECT_NE(head.find("206 Partial Content"), std::string::npos) << head;
        std::string expectedRange = "Content-Range: bytes " + std::to_string(row.first) + "-" +
                                    std::to_string(row.last) + "/" + std::to_string(big.size());
        EXPECT_NE(head.find(expectedRange), std::string::npos) << head;
        // The + 1 comes from the inclusive end: 99 - 0 + 1 = 100 bytes.
        EXPECT_TRUE(got == big.substr(row.first, row.last - row.first + 1)) << got.size();
    }
}

TEST_F(ListenerTest, OneMegabyteGoesOutInSteps)
{
    // The counter runs over the server's whole life, so the test uses the difference.
    int32_t before = server.task->GetStepCount();
    std::string file = TempPath("big");
    Curl("-o " + Quoted(file) + " " + server.Url("/big"));
    std::string got = ReadFile(file);
    std::remove(file.c_str());
    EXPECT_TRUE(got == Pattern(ScriptedHandler::kBigSize)) << got.size();
    // 1 MB in steps of at most 32768 bytes (head included).
    EXPECT_GE(server.task->GetStepCount() - before, 33);
}

TEST_F(ListenerTest, SlowClientGetsWholeBodyWhileOthersAreServed)
{
    RawClient slow(server.task->GetPort(), 4096);
    ASSERT_TRUE(slow.Ok());
    slow.Send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
    // Waits for the first bytes, so the large response is under way before the second client
    // connects.
    std::string reply = slow.ReadSlowly(1, 5000);
    // The slow reader holds up nobody else.
    EXPECT_EQ(RunCommand("curl -sS -m 5 " + server.Url("/hello")), "hello");
    // Passes in what was already read, so the head and the first bytes stay part of the reply.
    reply = slow.ReadSlowly(ScriptedHandler::kBigSize, 5000, reply);
    size_t head = reply.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    // The + 4 steps over the blank line that ends the head; everything behind it must be the body.
    EXPECT_TRUE(reply.substr(head + 4) == Pattern(ScriptedHandler::kBigSize)) << reply.size();
}

TEST_F(ListenerTest, SlowCurlGetsWholeBody)
{
    std::string file = TempPath("slow");
    // At 400 KB a second the megabyte takes about two and a half seconds, so the sender has to
    // stop and resume many times for one response.
    Curl("--limit-rate 400k -o " + Quoted(file) + " " + server.Url("/big"));
    std::string got = ReadFile(file);
    std::remove(file.c_str());
    EXPECT_TRUE(got == Pattern(ScriptedHandler::kBigSize)) << got.size();
}

TEST_F(ListenerTest, RequestsArrivingInPiecesAreAnsweredOnce)
{
    RawClient client(server.task->GetPort());
    ASSERT_TRUE(client.Ok());
    const std::string request = "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n0123456789";
    // The 62 bytes go out as nine pieces. The head ends after byte 52, so the eighth piece, bytes
    // 50 to 56, carries both the end of the head and the first four digits of the body.
    for (size_t i = 0; i < request.size(); i += 7) {
        client.Send(request.substr(i, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string reply = client.ReadAll(500);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 10), "0123456789");
    // Exactly one: neither the half head nor the head with only part of its body may have been
    // handled as a request.
    EXPECT_EQ(server.handler.Requests().size(), 1u);
}

TEST_F(ListenerTest, OversizedRequestsAreRefusedAndClosed)
{
    // The limits are 16384 bytes for a head and 4194304 for a body. The first row sends more than
    // 17408 bytes without a blank line, and the second announces a body one byte too long.
    struct Row {
        const char *name;
        // In the chunked row the sizes are hexadecimal: 10 is 16 bytes and 400000 is 4194304. The
        // second chunk alone would just fit, so it is the sum with the first, 4194320, that has to
        // be refused, and before its data arrives.
        std::string bytes;
        const char *status;
    } rows[] = {
        {"head without end past 16 KiB", "GET / HTTP/1.1\r\nX-Big: " + std::string(17 * 1024, 'h'),
         "HTTP/1.1 431 "},
        {"body length past 4 MiB", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 4194305\r\n\r\n",
         "HTTP/1.1 413 "},
        {"chunked body past 4 MiB",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n"
         "400000\r\n",
         "HTTP/1.1 413 "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RawClient client(server.task->GetPort());
        ASSERT_TRUE(client.Ok());
        client.Send(row.bytes);
        // Tells a reply that ended because the listener closed from one where the wait simply ran
        // out.
        bool closed = false;
        std::string reply = client.ReadAll(3000, &closed);
        EXPECT_EQ(reply.rfind(row.status, 0), 0u) << reply;
        EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
        EXPECT_TRUE(closed);
    }
    // The refusals come from the listener itself; the handler never sees these requests.
    EXPECT_TRUE(server.handler.Requests().empty());
}

TEST_F(ListenerTest, CutErrorBodyClosesKeptConnection)
{
    RawClient client(server.task->GetPort());
    ASSERT_TRUE(client.Ok());
    client.Send("GET /notfound HTTP/1.1\r\nHost: a\r\n\r\n");
    bool closed = false;
    std::string reply = client.ReadAll(2000, &closed);
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    EXPECT_NE(reply.find("Content-Length: 100000"), std::string::npos);
    // One step of 32768 bytes, head included; the announced length is not
    // met, so the connection must not carry another response.
    EXPECT_EQ(reply.size(), 32768u);
    EXPECT_TRUE(closed);
}

TEST_F(ListenerTest, PeerThatClosesIsDropped)
{
    {
        RawClient client(server.task->GetPort());
        ASSERT_TRUE(client.Ok());
        // Without this wait the last check could pass at once, before the connection had been
        // accepted at all. The end of the block then destroys the client.
        ASSERT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 1; }, 2000));
    }
    EXPECT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 0; }, 2000));
}

TEST_F(ListenerTest, DeferredRequestIsAnsweredWhenResumed)
{
    RawClient client(server.task->GetPort());
    ASSERT_TRUE(client.Ok());
    client.Send("POST /defer HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody");
    ASSERT_TRUE(WaitFor([&] { return server.handler.DeferredList() != nullptr; }, 2000));
    // A deferred connection is taken out of the listener's count while it is parked.
    EXPECT_EQ(server.task->GetConnectionCount(), 0);
    // An empty reply after 300 ms shows that deferring sends nothing, not even a head.
    EXPECT_EQ(client.ReadAll(300), "");
    // Must come before the release, so that the handler already knows to answer when the request
    // reaches it a second time.
    server.handler.MarkResumed();
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The parked entry is used only under the stack lock. Releasing it is what sets the
        // request going again.
        Bundle *list = server.handler.DeferredList();
        ASSERT_GE(list->GetCount(), 1);
        list->GetAt(0)->Release();
    }
    std::string reply = client.ReadAll(1000);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    auto seen = server.handler.Requests();
    // Two entries for one request sent: the deferred pass and the resumed one.
    ASSERT_EQ(seen.size(), 2u);
    // The same request, body and all, is handled again.
    EXPECT_EQ(seen[1].body, "body");
    // After the answer the connection is back in the listener's count and is kept.
    EXPECT_EQ(server.task->GetConnectionCount(), 1);
}

// Only the control point's event port has a fallback; compare OtherPortInUseFailsStart below.
TEST(ListenerStartTest, TakenEventPortFallsBackToRandomPort)
{
    if (!kPrivateNetwork)
        GTEST_SKIP() << "no private network namespace: fixed ports are not ours to bind";
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address stays zero, which is INADDR_ANY, so the port is taken on all local addresses.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(25555);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    {
        TestServer server;
        ASSERT_TRUE(server.Start(HttpEventListenerTask::kControlPointPort, false, 200));
        int32_t port = server.task->GetPort();
        // The fallback ports are drawn from 5000 to 5999, and the request below shows that the
        // listener really serves on the one it got.
        EXPECT_GE(port, 5000);
        EXPECT_LE(port, 5999);
        EXPECT_EQ(RunCommand("curl -sS " + server.Url("/hello")), "hello");
    }
    ::close(blocker);
}

TEST(ListenerStartTest, EventPortStartFailsWhenEveryFallbackIsTakenToo)
{
    if (!kPrivateNetwork)
        GTEST_SKIP() << "no private network namespace: fixed ports are not ours to bind";
    // 25555 and all of 5000-5999 are held, so whichever four ports are drawn
    // after 25555, every bind fails.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // One event port and 1000 fallback ports need 1001 descriptors, besides those the process
    // already has open. The soft limit may be raised as far as the hard one without privileges.
    if (files.rlim_cur < 1200 && files.rlim_max >= 1200) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<int> holders;
    // Binding is enough to make a later bind fail, so the sockets never listen. A port that cannot
    // be had closes its own socket and returns false; the others stay in the list for the
    // clean-up.
    auto hold = [&](int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        holders.push_back(fd);
        return true;
    };
    bool held = hold(HttpEventListenerTask::kControlPointPort);
    // Stops at the first port that could not be taken, since one free port is enough for a
    // fallback to succeed.
    for (int port = 5000; held && port <= 5999; ++port)
        held = hold(port);
    if (held) {
        TestServer server;
        EXPECT_FALSE(server.Start(HttpEventListenerTask::kControlPointPort, false, 200));
    }
    // Comes before the skip, which returns from the test and would leave the ports held for the
    // tests that follow.
    for (int fd : holders)
        ::close(fd);
    if (!held)
        GTEST_SKIP() << "could not hold the ports (descriptor limit)";
}

TEST(ListenerStartTest, OtherPortInUseFailsStart)
{
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 again: the system picks a free port, getsockname reads it back, and the server is
    // then asked for exactly that one.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(blocker, reinterpret_cast<sockaddr *>(&a), &len);
    TestServer server;
    // For any port but the event port a failed bind is final, and no other port is tried.
    EXPECT_FALSE(server.Start(ntohs(a.sin_port)));
    ::close(blocker);
}

TEST(ListenerThreadedTest, ThreadedSenderServesLargeBodyToSeveralClients)
{
    TestServer server;
    ASSERT_TRUE(server.Start(0, true));
    std::string files[3];
    std::string command;
    for (int i = 0; i < 3; ++i) {
        files[i] = TempPath("threaded" + std::to_string(i));
        // The trailing & runs the downloads side by side, and the final wait keeps RunCommand from
        // returning before all three files are complete.
        command += "curl -sS -o " + Quoted(files[i]) + " " + server.Url("/big") + " & ";
    }
    RunCommand(command + "wait");
    for (const std::string &f : files) {
        EXPECT_TRUE(ReadFile(f) == Pattern(ScriptedHandler::kBigSize));
        std::remove(f.c_str());
    }
}

TEST(ListenerThreadedTest, BusySenderLeavesRoomForRequests)
{
    // The threaded sender starts its next pass at once while sockets take
    // bytes; it must still let go of the listener's lock, so that the read
    // pass on the timer thread gets its turn and new requests are answered.
    TestServer server;
    ASSERT_TRUE(server.Start(0, true));
    std::string command;
    for (int i = 0; i < 4; ++i)
        command += "curl -sS -m 6 -o /dev/null " + server.Url("/huge") + " & ";
    // RunCommand blocks until all four downloads end, hence a thread of its own. -m 6 limits each
    // to six seconds, so the join below comes to an end.
    std::thread pullers([&] { RunCommand(command + "wait"); });
    // EXPECT and not ASSERT from here on: an early return would destroy a thread that has not been
    // joined, which terminates the program.
    EXPECT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 4; }, 4000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int32_t before = server.task->GetStepCount();
    // A request that gets no turn gives up after three seconds, and the output then differs from
    // "hello".
    EXPECT_EQ(RunCommand("curl -sS -m 3 " + server.Url("/hello")), "hello");
    // The four downloads were under way all along.
    EXPECT_GT(server.task->GetStepCount() - before, 100);
    pullers.join();
}

} // namespace
