/*
 * Keeps TCP client sockets in a table keyed by handle and turns descriptor readiness into messages
 * posted to a target object. asyncSelect sets the route and creates the two notifiers; connect
 * arms the writable one, whose first firing settles the attempt and, on success, arms the readable
 * one. A notifier switches itself off when it fires and is armed again by a later send or recv, so
 * events come one at a time. This needs a running Qt event loop in the thread that called
 * asyncSelect.
 */
#include "asyncsocket.h"

#include "nativemessage/nativemessage.h"

#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asyncsock
{

namespace
{

struct Entry {
    int fd = -1;
    QPointer<QObject> target;
    quint32 message = 0;
    int events = 0;
    bool connecting = false;
    bool connected = false;
    bool closedByPeer = false;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
};

// Guards the table and the handle counter only. The fields of an entry are used without it, so a
// socket must stay on one thread.
QMutex g_lock;
std::map<Socket, std::shared_ptr<Entry>> g_sockets;
Socket g_next = 1;

std::shared_ptr<Entry> find(Socket s)
{
    QMutexLocker lock(&g_lock);
    auto it = g_sockets.find(s);
    return it == g_sockets.end() ? nullptr : it->second;
}

void notify(Socket s, Entry &e, int event, int error)
{
    if (!(e.events & event) || !e.target)
        return;
    nativemsg::postMessage(e.target, e.message, s, makeSelectReply(event, error));
}

void onWritable(Socket s)
{
    std::shared_ptr<Entry> e = find(s);
    if (!e)
        return;
    // A connected socket is writable nearly all the time, so a notifier left on would keep firing.
    e->writable->setEnabled(false);
    if (e->connecting) {
        e->connecting = false;
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR holds the outcome of a non-blocking connect. A refusal is 111 on Linux, so the
        // target gets 111 << 16 | 0x10, which is 0x6F0010, and no FdWrite follows.
        if (::getsockopt(e->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        notify(s, *e, FdConnect, error);
        if (error != 0)
            return;
        e->connected = true;
        e->readable->setEnabled(true);
    }
    notify(s, *e, FdWrite, 0);
}

void onReadable(Socket s)
{
    std::shared_ptr<Entry> e = find(s);
    if (!e)
        return;
    // Like the select notifications, one read event until the owner reads.
    e->readable->setEnabled(false);
    char probe = 0;
    // Peeking tells data, end of stream and failure apart while leaving the byte for the owner's
    // recv.
    const ssize_t n = ::recv(e->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        notify(s, *e, FdRead, 0);
    } else if (n == 0) {
        // The notifier stays off from here on: a stream at its end remains readable and would
        // report the close again and again.
        e->closedByPeer = true;
        notify(s, *e, FdClose, 0);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // Nothing was reported, so no recv would follow to arm the notifier again.
        e->readable->setEnabled(true);
    } else {
        e->closedByPeer = true;
        notify(s, *e, FdClose, errno);
    }
}

} // namespace

Socket socket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kNoSocket;
    auto e = std::make_shared<Entry>();
    e->fd = fd;
    QMutexLocker lock(&g_lock);
    const Socket s = g_next++;
    g_sockets.emplace(s, std::move(e));
    return s;
}

bool asyncSelect(Socket s, QObject *target, quint32 message, int events)
{
    std::shared_ptr<Entry> e = find(s);
    if (!e || !target)
        return false;
    e->target = target;
    e->message = message;
    e->events = events & FdAll;
    if (!e->readable) {
        e->readable = std::make_unique<QSocketNotifier>(e->fd, QSocketNotifier::Read);
        e->readable->setEnabled(e->connected && !e->closedByPeer);
        // The lambdas hold the handle, not the entry: the entry owns the notifier, and a shared
        // pointer back to it would keep both alive for good.
        QObject::connect(e->readable.get(), &QSocketNotifier::activated, [s] { onReadable(s); });
        e->writable = std::make_unique<QSocketNotifier>(e->fd, QSocketNotifier::Write);
        // Picks up an attempt that connect started before there were notifiers.
        e->writable->setEnabled(e->connecting);
        QObject::connect(e->writable.get(), &QSocketNotifier::activated, [s] { onWritable(s); });
    }
    return true;
}

int connect(Socket s, const QByteArray &address, quint16 port)
{
    std::shared_ptr<Entry> e = find(s);
    if (!e)
        return EBADF;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.constData(), &peer.sin_addr) != 1) {
        if (e->target)
            notify(s, *e, FdConnect, EINVAL);
        return EINVAL;
    }
    if (::connect(e->fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0 &&
        errno != EINPROGRESS) {
        // Saved first, because posting the message may change errno. The failure is both returned
        // and, when selected, sent as FdConnect.
        const int error = errno;
        notify(s, *e, FdConnect, error);
        return error;
    }
    // Done at once or under way: the writable notifier reports the outcome.
    e->connecting = true;
    if (e->writable)
        e->writable->setEnabled(true);
    return 0;
}

qint64 send(Socket s, const char *data, qint64 length)
{
    std::shared_ptr<Entry> e = find(s);
    if (!e || !data || length < 0)
        return -1;
    const ssize_t n = ::send(e->fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        // Only a send that would block asks for the next FdWrite. After a partial send the owner
        // has to call again until it gets -1, or no event will come.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && e->writable && e->connected)
            e->writable->setEnabled(true);
        return -1;
    }
    return n;
}

// With 10 bytes queued and a length of 4, the reads give 4, 4 and 2 bytes, and what is left over
// after each of the first two brings another FdRead.
qint64 recv(Socket s, char *buffer, qint64 length)
{
    std::shared_ptr<Entry> e = find(s);
    if (!e || !buffer || length <= 0)
        return -1;
    const ssize_t n = ::recv(e->fd, buffer, size_t(length), MSG_DONTWAIT);
    // Reading re-arms the read event, as with the select notifications.
    if (e->readable && e->connected && !e->closedByPeer)
        e->readable->setEnabled(true);
    return n < 0 ? -1 : n;
}

void close(Socket s)
{
    std::shared_ptr<Entry> e;
    {
        QMutexLocker lock(&g_lock);
        auto it = g_sockets.find(s);
        if (it == g_sockets.end())
            return;
        e = it->second;
        g_sockets.erase(it);
    }
    // The notifiers go before the descriptor is closed, since its number can be reused at once and
    // they would then watch a stranger's file.
    e->readable.reset();
    e->writable.reset();
    ::close(e->fd);
}

bool isOpen(Socket s)
{
    return find(s) != nullptr;
}

} // namespace asyncsock
