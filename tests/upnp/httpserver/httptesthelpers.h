// Tools shared by the HTTP server and client suites: a listener with a
// scripted handler, running curl, and raw loopback connections.
#ifndef VELTO_TESTS_UPNP_HTTPSERVER_HTTPTESTHELPERS_H
#define VELTO_TESTS_UPNP_HTTPSERVER_HTTPTESTHELPERS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "execargs.h"
#include "waitfor.h"
#include "baseutility/httphelper.h"
#include "baseutility/umemorystream.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/httpserver/httpeventlistenertask.h"

namespace httptest
{

// Every suite of this program runs in its own network namespace.
inline const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// Gives HTTP tests both ends of a loopback exchange. TestServer runs a listener whose requests go
// to ScriptedHandler, which records what it saw under a mutex and picks a response by path; the
// bodies come from memory or from GeneratedStream. Requests come from RawClient, which controls
// the exact bytes and the pace of reading, or from commands run through the shell. PythonPeer is
// the reverse case, a server in a child process for client tests. A TestServer must be started
// before its Url is asked for, since the port comes from the running task.
inline std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    // Neighbouring bytes differ by 7 letters, and the i / 251 term shifts the sequence by one
    // letter every 251 bytes, so data displaced by a multiple of 26 still shows up. Byte 251 is
    // 'q' where the plain sequence would give 'p'. The whole pattern repeats after 6526 bytes.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

using velto::test::WaitFor;

// A body of `size` bytes made up as it is read, for responses larger than
// a test wants to hold in memory.
class GeneratedStream : public UInputStream
{
public:
    explicit GeneratedStream(uint64_t size) : size(size) {}
    // The end is reported by -10209 with a count of zero, not by a short read. A stream of 10
    // bytes read 4 at a time gives 4, 4 and 2 with result 0, and then -10209.
    int Read(void *buffer, int32_t n, int32_t *got) override
    {
        uint64_t left = size - position;
        int32_t take = left < static_cast<uint64_t>(n) ? static_cast<int32_t>(left) : n;
        std::memset(buffer, 'g', static_cast<size_t>(take > 0 ? take : 0));
        position += static_cast<uint64_t>(take > 0 ? take : 0);
        *got = take > 0 ? take : 0;
        return take > 0 ? 0 : -10209;
    }
    int GetSize(uint64_t *out) override
    {
        *out = size;
        return 0;
    }
    int GetRemaining(uint64_t *out) override
    {
        *out = size - position;
        return 0;
    }
    int Seek64(uint64_t to) override
    {
        // Seeking exactly to the size is allowed and leaves nothing to read. A refused seek leaves
        // the position unchanged.
        if (to > size)
            return -10200;
        position = to;
        return 0;
    }
    int GetPosition(uint64_t *out) override
    {
        *out = position;
        return 0;
    }

private:
    uint64_t size;
    // Never exceeds size, because Read takes no more than what is left and Seek64 refuses anything
    // beyond. The unsigned subtractions in Read and GetRemaining depend on this.
    uint64_t position = 0;
};

// The body may be a temporary, as it is for /notfound, and is then gone before the response is
// sent, so the stream must not point into it. The entity does not take its length from the stream
// here; it is set separately and must match.
inline UHttpResponse *TextResponse(int32_t status, const char *reason, const std::string &body)
{
    UHttpResponse *r = UHttpResponse::New(status, reason, "HTTP/1.1");
    auto *entity = new UHttpEntity();
    entity->SetContentStream(UMemoryStream::NewCopy(body.data(), static_cast<int32_t>(body.size())));
    entity->SetContentLength(body.size());
    entity->SetContentType("text/plain");
    r->SetEntity(entity);
    return r;
}

// Reads from where the stream stands to its end, so it uses the body up. A message without an
// entity or stream gives the same empty string as an empty body.
inline std::string BodyOf(UHttpMessage *m)
{
    std::string out;
    UHttpEntity *e = m ? m->GetEntity() : nullptr;
    UInputStream *s = e ? e->GetContentStream() : nullptr;
    if (!s)
        return out;
    char piece[4096];
    int32_t got = 0;
    while (s->Read(piece, sizeof piece, &got) == 0 && got > 0)
        out.append(piece, static_cast<size_t>(got));
    return out;
}

// What the handler saw of one request.
struct Seen {
    std::string method;
    std::string path;
    std::string body;
    std::string remote;
    int32_t remotePort = 0;
    std::string local;
    std::string host;
    std::string contentType;
    std::string contentLength;
    std::string userAgent;
};

// A header that is absent and one without text both come back as an empty string, so a test cannot
// tell them apart through Seen.
inline std::string HeaderOf(UHttpMessage *m, const char *name)
{
    UString *v = m->GetHeaders().GetValue(name);
    return v && v->c_str() ? v->c_str() : "";
}

// Answers by path: /hello, /echo (the body back), /big (1 MB), /huge (4 GiB
// made up as it goes), /notfound (a 404 with a 100000-byte body), /defer
// (answered when resumed), anything else 200 with the path as body. Ranges
// are served on /big.
class ScriptedHandler : public MHttpEventListener
{
public:
    static constexpr size_t kBigSize = 1024 * 1024;

    // Each call is recorded before the path is looked at, so a /defer request that is put off and
    // later handed in again appears twice in Requests().
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                               Bundle *resumeList) override
    {
        Seen seen;
        seen.method = request->GetMethod().c_str();
        seen.path = request->GetUrl().GetPath().c_str() ? request->GetUrl().GetPath().c_str() : "";
        seen.body = BodyOf(request);
        seen.remote =
            context->GetRemoteAddr().GetIp().c_str() ? context->GetRemoteAddr().GetIp().c_str() : "";
        seen.remotePort = context->GetRemoteAddr().GetPort();
        seen.local = context->GetLocalAddr().GetIp().c_str() ? context->GetLocalAddr().GetIp().c_str() : "";
        seen.host = HeaderOf(request, "Host");
        seen.contentType = HeaderOf(request, "Content-Type");
        seen.contentLength = HeaderOf(request, "Content-Length");
        seen.userAgent = HeaderOf(request, "User-Agent");
        {
            // The lock covers the record and the decision to defer together, and is released
            // before a response is built, so that a large body does not hold up a test that is
            // asking for Requests().
            std::lock_guard<std::mutex> guard(mutex);
            requests.push_back(seen);
            // Returns without setting a response and keeps the list for the test. MarkResumed has
            // to be called before the request is handed in again, or it would be deferred a second
            // time.
            if (seen.path == "/defer" && !resumed) {
                deferredList = resumeList;
                return -10903;
            }
        }
        if (seen.path == "/echo")
            *response = TextResponse(200, "OK", seen.body);
        else if (seen.path == "/hello")
            *response = TextResponse(200, "OK", "hello");
        else if (seen.path == "/notfound")
            *response = TextResponse(404, "Not Found", std::string(100000, 'x'));
        else if (seen.path == "/big")
            *response = BigResponse(request);
        else if (seen.path == "/huge")
            *response = HugeResponse();
        else
            *response = TextResponse(200, "OK", seen.path);
        return 0;
    }

    // Starts as a full 200 response and is turned into a 206 if a range start was found. A request
    // that leaves first negative gets the whole body.
    UHttpResponse *BigResponse(UHttpRequest *request)
    {
        static const std::string big = Pattern(kBigSize);
        int64_t first = -1, last = -1;
        UHttpResponse *r = TextResponse(200, "OK", big);
        if (HttpHelper::GetBytesRange(*request, &first, &last) == 0 && first >= 0) {
            // An open or overlong end is cut to the last byte: with first 100 and last -1, last
            // becomes 1048575 and the length 1048476.
            if (last < 0 || last >= static_cast<int64_t>(big.size()))
                last = static_cast<int64_t>(big.size()) - 1;
            r->SetStatus(206, "Partial Content", "HTTP/1.1");
            UHttpEntity *e = r->GetEntity();
            // The stream has to be moved as well, since the range and length only describe the
            // body and do not choose which bytes are read.
            e->GetContentStream()->Seek64(static_cast<uint64_t>(first));
            e->SetRange(static_cast<uint64_t>(first), static_cast<uint64_t>(last), big.size());
            e->SetContentLength(static_cast<uint64_t>(last - first + 1));
        }
        return r;
    }

    static UHttpResponse *HugeResponse()
    {
        // 4294967296 bytes, one more than an unsigned 32-bit number can hold, so a length kept in
        // 32 bits would come out as 0. The ull suffix keeps the shift itself from overflowing an
        // int.
        const uint64_t size = 4ull << 30;
        UHttpResponse *r = UHttpResponse::New(200, "OK", "HTTP/1.1");
        auto *entity = new UHttpEntity();
        entity->SetContentStream(new GeneratedStream(size));
        entity->SetContentLength(size);
        r->SetEntity(entity);
        return r;
    }

    // Returns a copy made under the lock, so a test can walk through it while further requests
    // arrive.
    std::vector<Seen> Requests()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return requests;
    }

    // Null until a /defer request has been seen. The mutex guards the pointer only, not the Bundle
    // behind it.
    Bundle *DeferredList()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return deferredList;
    }

    void MarkResumed()
    {
        std::lock_guard<std::mutex> guard(mutex);
        resumed = true;
    }

private:
    // Guards the three fields below, which the listener's calls write and the test's own thread
    // reads.
    std::mutex mutex;
    std::vector<Seen> requests;
    Bundle *deferredList = nullptr;
    bool resumed = false;
};

// A listener with the scripted handler, started on the timer thread the way
// the stack's owners start theirs, and deleted under the stack lock.
class TestServer
{
public:
    // The task holds a pointer to handler, so it must be gone before the members are destroyed;
    // the destructor body runs ahead of that.
    ~TestServer() { Stop(); }

    // Call Stop before starting again, since the task pointer is overwritten. When this returns
    // false the task still exists, and Stop or the destructor deletes it.
    bool Start(int32_t port, bool threaded = false, uint32_t period = 10)
    {
        task = new HttpEventListenerTask(&handler, port);
        task->SetThreadedSender(threaded ? 1 : 0);
        return task->Start(nullptr, nullptr, period) == 0;
    }

    void Stop()
    {
        // Makes a second call harmless, such as the destructor's after an explicit Stop.
        if (!task)
            return;
        DlanAutoMutex guard(&g_pStackLock);
        delete task;
        task = nullptr;
    }

    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(task->GetPort()) + path;
    }

    ScriptedHandler handler;
    HttpEventListenerTask *task = nullptr;
};

// Runs a command line of the test's own making through the shell. Returns
// stdout and stderr together; *status gets the exit code.
inline std::string RunCommand(const std::string &command, int *status = nullptr)
{
    std::string out;
    // The redirect is appended to the text, so in a line joined with & or ; it applies to the last
    // command only.
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0)
        out.append(piece, n);
    int rc = ::pclose(pipe);
    // A shell ended by a signal gives -1. If the pipe could not be opened, the status is left as
    // the caller set it.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A file that cannot be opened gives the same empty string as an empty file.
inline std::string ReadFile(const std::string &path)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char piece[65536];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        out.append(piece, n);
    std::fclose(f);
    return out;
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The process id keeps test programs that run side by side apart, as in httptest-1234-sendto.
// Within one process the same name gives the same path, so each test needs its own.
inline std::string TempPath(const std::string &name)
{
    return std::string(VELTO_BINARY_DIR) + "/httptest-" + std::to_string(::getpid()) + "-" + name;
}

// A path as one shell word, whatever the checkout's folders are called
// (spaces, quotes, letters outside ASCII).
inline std::string Quoted(const std::string &path)
{
    std::string out = "'";
    // Within single quotes the shell takes everything literally except the quote itself, so that
    // one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A plain blocking loopback connection for byte-exact exchanges.
class RawClient
{
public:
    explicit RawClient(int port, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connecting, because TCP settles its window scaling during the handshake. A
        // small buffer makes the sender meet a full socket early.
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool Ok() const { return fd >= 0; }
    bool Send(const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // vanished peer into a false result instead of a SIGPIPE that could end the test
            // program.
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads until the peer closes or nothing comes for idleMs.
    std::string ReadAll(int idleMs, bool *closed = nullptr)
    {
        std::string out;
        if (closed)
            *closed = false;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The limit applies to each wait, not to the whole read, so a peer that keeps sending
            // can hold this longer than idleMs.
            if (::poll(&p, 1, idleMs) <= 0)
                return out;
            char piece[65536];
            ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            // A connection error counts as closed just like an orderly end; only running into the
            // idle limit leaves the flag false.
            if (n <= 0) {
                if (closed)
                    *closed = true;
                return out;
            }
            out.append(piece, static_cast<size_t>(n));
        }
    }
    // Reads 4 KB at a time with a pause, until bodyBytes have come after
    // the head or nothing comes for idleMs.
    std::string ReadSlowly(size_t bodyBytes, int idleMs, std::string out = std::string())
    {
        for (;;) {
            // Searches everything received so far, so an empty line split across two reads is
            // still found. With it at offset 100 and 300 body bytes wanted, reading stops once 404
            // bytes are in.
            size_t head = out.find("\r\n\r\n");
            if (head != std::string::npos && out.size() - head - 4 >= bodyBytes)
                return out;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, idleMs) <= 0)
                return out;
            char piece[4096];
            ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0)
                return out;
            out.append(piece, static_cast<size_t>(n));
            // At most 4096 bytes per millisecond, so a body of 1 MB takes at least about a quarter
            // of a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        // Keeps the destructor from closing the same number again, which by then may belong to
        // another descriptor.
        fd = -1;
    }

private:
    int fd = -1;
};

// The independent peer of the client suites (httppeer.py), started with
// pipes: it prints its port, and ends when its input closes.
class PythonPeer
{
public:
    PythonPeer()
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        // Built before the fork, because a child forked from a program with several threads should
        // not allocate memory before exec.
        const velto::test::ExecArgs command(
            {"python3", std::string(VELTO_SOURCE_DIR) + "/tests/upnp/httpclient/httppeer.py"});
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execvp(command.file(), command.argv());
            // Leaves without running the parent's exit handlers or flushing its copied stdio
            // buffers. The pipe then closes without a line, and the port stays 0.
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        std::string line;
        char c;
        // Waits without a limit for the port line. The parent has closed its own writing end
        // above, so a child that dies early ends this loop instead of blocking it.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    ~PythonPeer()
    {
        // Closing comes first because it is what tells the peer to end; waiting before that would
        // never return.
        if (input >= 0)
            ::close(input);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Stays 0 when the peer did not start, which a test can check before using Url.
    int port = 0;

private:
    pid_t pid = -1;
    int input = -1;
};

} // namespace httptest

#endif
