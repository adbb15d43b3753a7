/*
 * Scripted peers and fixtures for upload tests: a server description, canned CreateObject answers,
 * an HTTP listener and temporary files. The listener runs on one background thread that accepts a
 * connection, appends an exchange for it and plays one script to its end before accepting the
 * next. Test threads see that progress through copies taken under the same mutex. All waits on
 * sockets are short polls, so the stop flag set by the destructor ends any script soon.
 */
#include "uploadtestsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "upnp/didl.h"
#include "waitfor.h"

namespace uploadtest
{

namespace
{

// Reads what the socket holds within ms; false once the peer has closed.
bool ReadSome(int fd, std::string &into, int ms)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout counts as still open, so callers loop on the result and recheck their own stop
    // flag or deadline between calls.
    if (::poll(&p, 1, ms) <= 0)
        return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as closed
    // by the peer.
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

void SendAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL keeps a client that
        // has already closed from killing the test process with SIGPIPE.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Looks only after a line break, so the request line is never matched. The 15 is the length of the
// header name with its colon; strtoull skips the blank after it and stops at the carriage return.
// Without the header the result is 0.
uint64_t ContentLength(const std::string &head)
{
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (::strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0)
            return std::strtoull(head.c_str() + at + 15, nullptr, 10);
    }
    return 0;
}

} // namespace

std::unique_ptr<TestServer> MakeServer(const char *udn, const char *host, const char *caps,
                                       bool withCreateObject)
{
    serverfeed::ActionList cds = {serverfeed::kBrowse};
    if (withCreateObject)
        cds.push_back(serverfeed::kCreateObject);
    return serverfeed::MakeServer({.udn = udn, .host = host, .caps = caps, .cdsActions = cds});
}

std::function<int32_t(Action &)> Created(const std::vector<CreatedItem> &items, const std::string &objectId)
{
    // Captured by value, because the answer is called after the arguments of Created may be gone.
    return [items, objectId](Action &a) {
        std::string didl = kDidlLiteHeader;
        for (const CreatedItem &item : items) {
            didl += "<item id=\"" + item.id +
                    "\" parentID=\"7\" restricted=\"0\"><dc:title>t</dc:title>"
                    "<upnp:class>object.item</upnp:class><res protocolInfo=\"*:*:*:*\"";
            if (!item.importUri.empty())
                didl += " importUri=\"" + item.importUri + "\"";
            if (!item.ifoImportUri.empty())
                didl += " dlna:importIfoFileURI=\"" + item.ifoImportUri + "\"";
            didl += "></res></item>";
        }
        didl += kDidlLiteTrailer;
        a.SetArgumentValue("ObjectID", objectId.c_str());
        a.SetArgumentValue("Result", didl.c_str());
        return 0;
    };
}

// ---------------------------------------------------------------- PostServer

PostServer::PostServer(std::vector<Reply> scripts) : replies(std::move(scripts))
{
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listenFd, 4);
    // The address was bound with port 0, so the kernel chose a free port; getsockname reads it
    // back for Url.
    socklen_t length = sizeof address;
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    // Started last, since Loop uses the listening socket at once.
    thread = std::thread([this] { Loop(); });
}

PostServer::~PostServer()
{
    stop = true;
    // Joined before the listening socket is closed, so Loop never polls a closed descriptor.
    thread.join();
    ::close(listenFd);
}

std::string PostServer::Url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<Exchange> PostServer::Exchanges()
{
    std::lock_guard<std::mutex> guard(mutex);
    return exchanges;
}

bool PostServer::WaitClosed(size_t n, int ms)
{
    return velto::test::WaitFor(
        [&] {
            std::lock_guard<std::mutex> guard(mutex);
            // The size test comes first, so an exchange that has not begun yet just means waiting
            // on.
            return exchanges.size() >= n && exchanges[n - 1].closedByClient;
        },
        ms);
}

void PostServer::Loop()
{
    size_t served = 0;
    while (!stop) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // With two scripts, connections 0 and 1 get their own and connection 2 gets replies[1]
        // again. The list must not be empty.
        const Reply &reply = replies[served < replies.size() ? served : replies.size() - 1];
        ++served;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Added before Serve, which writes to the last element. Until the head is complete,
            // tests see an exchange with empty strings.
            exchanges.emplace_back();
        }
        Serve(fd, reply);
        ::close(fd);
    }
}

void PostServer::Serve(int fd, const Reply &reply)
{
    // Takes the lock only for the change itself, never across a socket wait, so tests can read
    // exchanges while a script is running.
    auto update = [this](const std::function<void(Exchange &)> &change) {
        std::lock_guard<std::mutex> guard(mutex);
        change(exchanges.back());
    };
    std::string received;
    bool open = true;
    size_t headEnd = std::string::npos;
    while (!stop && open && (headEnd = received.find("\r\n\r\n")) == std::string::npos)
        open = ReadSome(fd, received, 20);
    if (headEnd == std::string::npos) {
        update([&](Exchange &e) { e.closedByClient = !open; });
        return;
    }
    const std::string head = received.substr(0, headEnd + 4);
    // The read that completed the head may already hold the first body bytes; they are kept here.
    std::string body = received.substr(headEnd + 4);
    update([&](Exchange &e) { e.head = head; });
    const std::string final =
        "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\nContent-Length: 0\r\n\r\n";
    switch (reply.kind) {
    case Reply::kContinueThen: {
        SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        const uint64_t want = ContentLength(head);
        while (!stop && open && body.size() < want)
            open = ReadSome(fd, body, 20);
        // Stored before the final status goes out, so a test that has seen the upload succeed
        // finds the whole body.
        update([&](Exchange &e) { e.body = body; });
        SendAll(fd, final);
        break;
    }
    case Reply::kImmediate: {
        SendAll(fd, final);
        // Whatever still comes is a body the server never asked for.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!stop && open && std::chrono::steady_clock::now() < until)
            open = ReadSome(fd, body, 20);
        update([&](Exchange &e) { e.body = body; });
        break;
    }
    case Reply::kSilent:
        while (!stop && open)
            open = ReadSome(fd, body, 20);
        // Both fields change under one lock, so once WaitClosed returns true the body is there
        // too.
        update([&](Exchange &e) {
            e.body = body;
            e.closedByClient = !open;
        });
        return;
    }
    // The client closes once it has taken the answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    // Bounded, because a client that keeps its connection open would otherwise hold up the next
    // one.
    while (!stop && open && std::chrono::steady_clock::now() < until)
        open = ReadSome(fd, body, 20);
    update([&](Exchange &e) { e.closedByClient = !open; });
}

// ---------------------------------------------------------------- TempFolder

TempFolder::TempFolder()
{
    // A writable array, as mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velto-upload-XXXXXX";
    path = ::mkdtemp(pattern);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path, ignored);
}

std::string TempFolder::Write(const std::string &name, const std::string &bytes)
{
    const std::string file = path + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

std::string TempFolder::Sparse(const std::string &name, uint64_t size)
{
    const std::string file = path + "/" + name;
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd >= 0) {
        // Extending by ftruncate sets the size without writing data. If it fails the file is
        // removed, and the returned path names nothing.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            ::unlink(file.c_str());
        ::close(fd);
    }
    return file;
}

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    // A fixed seed makes equal sizes give equal bytes, so runs are repeatable. It must not be
    // zero, since shifts and XORs would then yield only zeros.
    uint32_t x = 2463534242u;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

} // namespace uploadtest
