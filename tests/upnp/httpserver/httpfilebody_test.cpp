// Bodies that lie in a file: the stream hands its bytes to the socket itself,
// and the listener sends them without the send buffer. What goes out must be
// what the buffered path sends, byte for byte, and the odd ends (a full
// socket, a peer that has gone, a file that ends early) must behave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "baseutility/ufilestream.h"
#include "httptesthelpers.h"
#include "platform_dependence/posix/mfile.h"

using namespace httptest;

namespace
{

// Serves one file on /file and the same bytes from memory on /memory, the
// memory side being the buffered path the file side must match. Ranges are
// honoured the way the file server honours them.
class FileBodyHandler : public MHttpEventListener
{
public:
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *, UHttpResponse **response,
                               Bundle *) override
    {
        std::string target = request->GetUrl().GetPath().c_str() ? request->GetUrl().GetPath().c_str() : "";
        UInputStream *stream = nullptr;
        if (target == "/file")
            stream = UFileStream::Open(path.c_str(), MFILE_MODE_READ);
        else if (target == "/memory")
            stream = UMemoryStream::NewCopy(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!stream) {
            *response = UHttpResponse::New(404, "Not Found", "HTTP/1.1");
            return 0;
        }
        uint64_t size = 0;
        stream->GetSize(&size);
        UHttpResponse *r = UHttpResponse::New(200, "OK", "HTTP/1.1");
        auto *entity = new UHttpEntity();
        int64_t first = -1, last = -1;
        auto total = static_cast<int64_t>(size);
        if (HttpHelper::GetBytesRange(*request, &first, &last) == 0 && first >= 0 && first < total) {
            if (last < 0 || last >= total)
                last = total - 1;
            r->SetStatus(206, "Partial Content", "HTTP/1.1");
            stream->Seek64(static_cast<uint64_t>(first));
            entity->SetRange(static_cast<uint64_t>(first), static_cast<uint64_t>(last), size);
            entity->SetContentLength(static_cast<uint64_t>(last - first + 1));
        } else {
            entity->SetContentLength(size);
        }
        entity->SetContentStream(stream);
        entity->SetContentType("application/octet-stream");
        r->SetEntity(entity);
        *response = r;
        return 0;
    }

    std::string path;
    std::string bytes;
};

class FileServer
{
public:
    ~FileServer()
    {
        if (!task)
            return;
        DlanAutoMutex guard(&g_pStackLock);
        delete task;
    }
    bool Start(bool threaded)
    {
        task = new HttpEventListenerTask(&handler, 0);
        task->SetThreadedSender(threaded ? 1 : 0);
        return task->Start(nullptr, nullptr, 10) == 0;
    }
    int Port() const { return task->GetPort(); }

    FileBodyHandler handler;
    HttpEventListenerTask *task = nullptr;
};

// A file of `size` bytes that reads as zeros, without writing them.
std::string SparseFile(const std::string &name, off_t size)
{
    std::string path = TempPath(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        if (::ftruncate(fd, size) != 0)
            path.clear();
        ::close(fd);
    }
    return path;
}

std::string ReceiveExactly(int fd, size_t n)
{
    std::string out;
    char piece[65536];
    while (out.size() < n) {
        size_t want = std::min(sizeof piece, n - out.size());
        ssize_t got = ::recv(fd, piece, want, 0);
        if (got <= 0)
            break;
        out.append(piece, static_cast<size_t>(got));
    }
    return out;
}

// SIGPIPE at its default (ending the process) while a test runs, as in a
// host program that never touched it.
class DefaultSigpipe
{
public:
    DefaultSigpipe()
    {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &plain, &saved);
    }
    ~DefaultSigpipe() { ::sigaction(SIGPIPE, &saved, nullptr); }

private:
    struct sigaction saved = {};
};

bool SigpipePending()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

TEST(FileStreamSendToTest, MovesFileBytesFromThePositionAndTellsOtherStreamsApart)
{
    const std::string bytes = Pattern(100000);
    const std::string path = TempPath("sendto");
    WriteFile(path, bytes);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    MSocket out{pair[0]};
    std::unique_ptr<UFileStream> file(UFileStream::Open(path.c_str(), MFILE_MODE_READ));
    ASSERT_TRUE(file);

    // n = 0 only asks: a file can, a memory stream cannot and moves nothing.
    int32_t sent = -1;
    EXPECT_EQ(file->SendTo(&out, 0, &sent), 0);
    EXPECT_EQ(sent, 0);
    std::unique_ptr<UMemoryStream> memory(UMemoryStream::NewCopy("abc", 3));
    EXPECT_EQ(memory->SendTo(&out, 3, &sent), -10205);
    EXPECT_EQ(sent, 0);
    uint64_t position = 99;
    memory->GetReadPosition(&position);
    EXPECT_EQ(position, 0u);

    // From the stream's position, which moves past what the socket took.
    ASSERT_EQ(file->Seek64(10), 0);
    EXPECT_EQ(file->SendTo(&out, 5000, &sent), 0);
    EXPECT_EQ(sent, 5000);
    file->GetPosition(&position);
    EXPECT_EQ(position, 5010u);
    EXPECT_TRUE(ReceiveExactly(pair[1], 5000) == bytes.substr(10, 5000));

    // No byte left is the end of the file, not a full socket.
    ASSERT_EQ(file->Seek64(bytes.size()), 0);
    EXPECT_EQ(file->SendTo(&out, 10, &sent), -10209);
    EXPECT_EQ(sent, 0);

    // A full socket takes nothing and that is no failure.
    ASSERT_EQ(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK), 0);
    int rc = 0;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(file->Seek64(0), 0);
        rc = file->SendTo(&out, static_cast<int32_t>(bytes.size()), &sent);
        if (rc != 0 || sent == 0)
            break;
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sent, 0);

    ::close(pair[0]);
    ::close(pair[1]);
    std::remove(path.c_str());
}

TEST(FileStreamSendToTest, PeerThatHasGoneIsAFailureNotASignal)
{
    DefaultSigpipe plain;
    const std::string path = TempPath("sendto-gone");
    WriteFile(path, Pattern(4096));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    MSocket out{pair[0]};
    std::unique_ptr<UFileStream> file(UFileStream::Open(path.c_str(), MFILE_MODE_READ));
    ASSERT_TRUE(file);
    int32_t sent = -1;
    int rc = file->SendTo(&out, 4096, &sent);
    // Still here: the signal was held back and taken off again.
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, -10205);
    EXPECT_NE(rc, -10209);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(SigpipePending());
    ::close(pair[0]);
    std::remove(path.c_str());
}

TEST(FileBodyListenerTest, FileBodiesGoOutExactlyAsTheBufferedPathSendsThem)
{
    // An odd size, so that no step or page boundary lines up with the end.
    const std::string bytes = Pattern(300001);
    const std::string path = TempPath("filebody");
    WriteFile(path, bytes);
    struct Row {
        const char *range; // null: the whole file
        size_t first;
        size_t last;
    } rows[] = {
        {nullptr, 0, 300000},
        {"0-0", 0, 0},
        {"100-", 100, 300000},
        {"4096-200000", 4096, 200000},
        {"299999-400000", 299999, 300000},
    };
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded sender" : "timer sender");
        FileServer server;
        server.handler.path = path;
        server.handler.bytes = bytes;
        ASSERT_TRUE(server.Start(threaded));
        // All on one kept connection: each response must end exactly where
        // it says, or the next one is read wrongly.
        RawClient client(server.Port());
        ASSERT_TRUE(client.Ok());
        for (const Row &row : rows) {
            SCOPED_TRACE(row.range ? row.range : "whole");
            std::string rangeLine = row.range ? std::string("Range: bytes=") + row.range + "\r\n" : "";
            size_t length = row.last - row.first + 1;
            std::string replies[2];
            const char *targets[2] = {"/memory", "/file"};
            for (int k = 0; k < 2; ++k) {
                ASSERT_TRUE(client.Send(std::string("GET ") + targets[k] + " HTTP/1.1\r\nHost: a\r\n" +
                                        rangeLine + "\r\n"));
                replies[k] = client.ReadSlowly(length, 5000);
            }
            EXPECT_TRUE(replies[0] == replies[1]) << replies[0].substr(0, 300) << "\n---\n"
                                                  << replies[1].substr(0, 300);
            size_t head = replies[1].find("\r\n\r\n");
            ASSERT_NE(head, std::string::npos);
            EXPECT_TRUE(replies[1].substr(head + 4) == bytes.substr(row.first, length)) << replies[1].size();
        }
    }
    std::remove(path.c_str());
}

TEST(FileBodyListenerTest, SlowReaderGetsTheWholeFile)
{
    // The socket takes a little at a time: most steps move part of what
    // they offer, and the rest must follow from where it stopped.
    const std::string bytes = Pattern(1024 * 1024 + 123);
    const std::string path = TempPath("filebody-slow");
    WriteFile(path, bytes);
    FileServer server;
    server.handler.path = path;
    ASSERT_TRUE(server.Start(true));
    RawClient slow(server.Port(), 4096);
    ASSERT_TRUE(slow.Ok());
    ASSERT_TRUE(slow.Send("GET /file HTTP/1.1\r\nHost: a\r\n\r\n"));
    std::string reply = slow.ReadSlowly(bytes.size(), 5000);
    size_t head = reply.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_TRUE(reply.substr(head + 4) == bytes) << reply.size();
    std::remove(path.c_str());
}

TEST(FileBodyListenerTest, PeerThatLeavesMidBodyIsDropped)
{
    DefaultSigpipe plain;
    const std::string path = SparseFile("filebody-leave", 256 << 20);
    ASSERT_FALSE(path.empty());
    FileServer server;
    server.handler.path = path;
    ASSERT_TRUE(server.Start(true));
    {
        RawClient client(server.Port(), 4096);
        ASSERT_TRUE(client.Ok());
        ASSERT_TRUE(client.Send("GET /file HTTP/1.1\r\nHost: a\r\n\r\n"));
        std::string some = client.ReadSlowly(1, 5000);
        ASSERT_NE(some.find("200 OK"), std::string::npos);
        ASSERT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 1; }, 2000));
    }
    EXPECT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 0; }, 5000));
    EXPECT_FALSE(SigpipePending());
    std::remove(path.c_str());
}

TEST(FileBodyListenerTest, BusyFileSenderLeavesRoomForRequests)
{
    // File steps are larger than buffered ones; the sender must still let go
    // of the listener's lock between passes, so that the read pass gets its
    // turn while four downloads keep it busy.
    const std::string path = SparseFile("filebody-busy", static_cast<off_t>(4) << 30);
    ASSERT_FALSE(path.empty());
    FileServer server;
    server.handler.path = path;
    ASSERT_TRUE(server.Start(true));
    std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    std::string command;
    for (int i = 0; i < 4; ++i)
        command += "curl -sS -m 6 -o /dev/null " + url + "/file & ";
    std::thread pullers([&] { RunCommand(command + "wait"); });
    EXPECT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 4; }, 4000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(RunCommand("curl -sS -m 3 -o /dev/null -w '%{http_code}' " + url + "/nothing"), "404");
    // The four downloads were still under way.
    EXPECT_GE(server.task->GetConnectionCount(), 4);
    pullers.join();
    std::remove(path.c_str());
}

TEST(FileBodyListenerTest, FileThatEndsBeforeItsLengthClosesTheConnection)
{
    // The head announced the size the file had; when it shrinks meanwhile
    // the announced length can no longer be kept, and a peer waiting for it
    // must see the connection end rather than wait until the idle limit.
    const off_t size = 32 << 20;
    const std::string path = SparseFile("filebody-shrink", size);
    ASSERT_FALSE(path.empty());
    FileServer server;
    server.handler.path = path;
    ASSERT_TRUE(server.Start(true));
    RawClient client(server.Port(), 4096);
    ASSERT_TRUE(client.Ok());
    ASSERT_TRUE(client.Send("GET /file HTTP/1.1\r\nHost: a\r\n\r\n"));
    std::string reply = client.ReadSlowly(1, 5000);
    ASSERT_NE(reply.find("Content-Length: " + std::to_string(size)), std::string::npos)
        << reply.substr(0, 300);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    bool closed = false;
    reply += client.ReadAll(3000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_LT(reply.size(), static_cast<size_t>(size));
    EXPECT_TRUE(WaitFor([&] { return server.task->GetConnectionCount() == 0; }, 2000));
    std::remove(path.c_str());
}

} // namespace
