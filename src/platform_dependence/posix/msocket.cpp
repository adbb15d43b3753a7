/*
 * Wraps descriptors in small heap records and turns errno results into the layer's status values.
 * Open, pair and accept hand their descriptors to WrapHandle, and MBSocketClose ends both
 * descriptor and record. Transfers check their arguments, retry after signals, and let Transferred
 * or TransferFailed set *n, so a call that would block reads as success with 0 bytes. Callers are
 * expected to wait in MBSocketSelect between such attempts. The state shared between threads here
 * is the spare descriptor, which MBSocketAccept relies on when the descriptor table is full.
 */
#include "platform_dependence/posix/msocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <mutex>
#include <vector>

#include "baseutility/logprinter.h"
#include "runtime/mmemory.h"

namespace
{

// A null address counts as not IPv4, which is why callers passing one get MSOCKET_E_FAMILY rather
// than MSOCKET_E_ARGUMENT.
bool IsIpv4(const MSocketAddress *a)
{
    return a && a->family == MSOCKET_FAMILY_IPV4;
}

// The two values are equal on Linux, but POSIX lets them differ.
bool WouldBlock(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK;
}

bool Valid(const MSocket *s)
{
    return s && s->handle >= 0;
}

// Runs the call again with the same arguments while a signal interrupts it. On failure errno is
// left as the last attempt set it, for TransferFailed to read.
template <typename Call> ssize_t RetryInterrupted(Call call)
{
    ssize_t r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// The sockets are non-blocking, so a transfer that would block has simply
// moved nothing yet; the caller polls again. Reads errno, so it must follow
// the failed call directly.
int32_t TransferFailed(const char *operation, int32_t *n, int32_t failure)
{
    // Saved first, because the trace below may change errno.
    int e = errno;
    *n = 0;
    if (WouldBlock(e))
        return MSOCKET_OK;
    MDebugTrace("%s: failed %d", operation, e);
    // The caller's own code stands for all other errors: a reset connection gives
    // MSOCKET_E_RECEIVE from MBSocketRecv and MSOCKET_E_SEND from MBSocketSend.
    return e == ETIMEDOUT ? MSOCKET_E_TIMEOUT : failure;
}

// The wrapper of a fresh descriptor; the descriptor is closed when there is
// no memory for it.
MSocket *WrapHandle(int fd)
{
    auto *s = static_cast<MSocket *>(MMemAlloc(0, sizeof(MSocket)));
    if (!s) {
        ::close(fd);
        return nullptr;
    }
    s->handle = fd;
    return s;
}

// The narrowing loses nothing: the count is at most the int32_t size asked for, and
// MBSocketRecvFrom filters out longer datagrams before it comes here.
int32_t Transferred(ssize_t count, int32_t *n)
{
    *n = static_cast<int32_t>(count);
    return MSOCKET_OK;
}

} // namespace

// POSIX sockets need no process-wide start-up, so this and MBSocketUninit have nothing to do.
int32_t MBSocketInit()
{
    return MSOCKET_OK;
}

int32_t MBSocketUninit()
{
    return MSOCKET_OK;
}

MSocket *MBSocketOpen(int32_t family, int32_t type, int32_t protocol)
{
    if (family != MSOCKET_FAMILY_IPV4 || (type != MSOCKET_STREAM && type != MSOCKET_DATAGRAM)) {
        MDebugTrace("MBSocketOpen: bad family %d or type %d", family, type);
        return nullptr;
    }
    int kind = type == MSOCKET_STREAM ? SOCK_STREAM : SOCK_DGRAM;
    // Setting both flags at creation leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    int fd = ::socket(AF_INET, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        MDebugTrace("MBSocketOpen: socket failed %d", errno);
        return nullptr;
    }
    return WrapHandle(fd);
}

// Gives both sockets or neither: once the pair exists, a failed wrap closes both ends and leaves
// both outputs null. If socketpair itself fails, the outputs are not written.
int32_t MBSocketPair(MSocket **first, MSocket **second)
{
    if (!first || !second)
        return MSOCKET_E_ARGUMENT;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        MDebugTrace("MBSocketPair: socketpair failed %d", errno);
        return MSOCKET_E_FAILED;
    }
    // WrapHandle closes the handle it cannot wrap.
    *first = WrapHandle(fds[0]);
    if (!*first) {
        ::close(fds[1]);
        *second = nullptr;
        return MSOCKET_E_FAILED;
    }
    *second = WrapHandle(fds[1]);
    if (!*second) {
        MBSocketClose(*first);
        *first = nullptr;
        return MSOCKET_E_FAILED;
    }
    return MSOCKET_OK;
}

// Frees the record too, so the pointer is dead afterwards. An MFdSetRecord holds bare pointers, so
// a closed socket must be out of the sets before the next MBSocketSelect, which reads its handle.
int32_t MBSocketClose(MSocket *s)
{
    if (!s)
        return MSOCKET_OK;
    if (s->handle >= 0)
        ::close(s->handle);
    MMemFree(0, s);
    return MSOCKET_OK;
}

int32_t MGetSocketAddressHtoN(const MSocketAddress *address, sockaddr_in *out)
{
    if (!IsIpv4(address) || !out)
        return MSOCKET_E_FAMILY;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(address->port);
    out->sin_addr.s_addr = htonl(address->address);
    return MSOCKET_OK;
}

int32_t MGetSocketAddressNtoH(const sockaddr_in *in, MSocketAddress *address)
{
    if (!address)
        return MSOCKET_E_ARGUMENT;
    std::memset(address, 0, sizeof *address);
    if (!in || in->sin_family != AF_INET)
        return MSOCKET_E_FAMILY;
    address->family = MSOCKET_FAMILY_IPV4;
    address->port = ntohs(in->sin_port);
    address->address = ntohl(in->sin_addr.s_addr);
    return MSOCKET_OK;
}

int32_t MBSocketConnect(MSocket *s, const MSocketAddress *address)
{
    sockaddr_in sa;
    if (MGetSocketAddressHtoN(address, &sa) != MSOCKET_OK)
        return MSOCKET_E_FAMILY;
    if (!Valid(s))
        return MSOCKET_E_CONNECT;
    if (::connect(s->handle, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return MSOCKET_OK;
    int e = errno;
    // A non-blocking connect usually ends in EINPROGRESS, so MSOCKET_OK means started, not
    // connected. The outcome is read with MSOCKET_OPT_ERROR once MBSocketSelect reports the socket
    // writable. EALREADY and EISCONN make a repeated call harmless.
    if (e == EINPROGRESS || e == EALREADY || e == EISCONN || WouldBlock(e))
        return MSOCKET_OK;
    MDebugTrace("MBSocketConnect: failed %d", e);
    return e == ETIMEDOUT ? MSOCKET_E_TIMEOUT : MSOCKET_E_CONNECT;
}

int32_t MBSocketBind(MSocket *s, const MSocketAddress *address)
{
    sockaddr_in sa;
    if (MGetSocketAddressHtoN(address, &sa) != MSOCKET_OK)
        return MSOCKET_E_FAMILY;
    // With port 0 the system picks a free port, which MBSocketGetSockName can then read.
    if (!Valid(s) || ::bind(s->handle, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        MDebugTrace("MBSocketBind: failed %d", errno);
        return MSOCKET_E_FAILED;
    }
    return MSOCKET_OK;
}

int32_t MBSocketListen(MSocket *s, int32_t backlog)
{
    if (!Valid(s) || ::listen(s->handle, backlog) != 0) {
        MDebugTrace("MBSocketListen: failed %d", errno);
        return MSOCKET_E_FAILED;
    }
    return MSOCKET_OK;
}

namespace
{

// One descriptor kept in reserve for the moment the process has no other:
// a connection that cannot be accepted stays queued and keeps the listening
// socket readable, and whoever watches it would wake without end. With the
// spare let go, the connection is accepted and closed at once, and the
// spare taken back.
std::mutex g_spareLock;
// -1 while no spare is held; touched only under g_spareLock.
int g_spareFd = -1;

// Opens the spare on first use, and again if an earlier attempt to take it back failed.
void KeepSpareDescriptor()
{
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spareFd < 0)
        g_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void DropOneQueuedConnection(int listener)
{
    // Held from the release to the reopening, so two accepting threads cannot both count on the
    // one spare.
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spareFd >= 0) {
        ::close(g_spareFd);
        g_spareFd = -1;
    }
    // Takes the slot just freed. The connection is closed straight away, so neither its address
    // nor non-blocking mode is asked for.
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // A failure here leaves -1, and the next accept tries again through KeepSpareDescriptor.
    g_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

// peer is read before it is written: its family must be set, or the record zeroed, before the
// call, and IPv6 is refused. Null covers an empty queue as well as a failure, so it is no proof of
// an error.
MSocket *MBSocketAccept(MSocket *s, MSocketAddress *peer)
{
    if (!Valid(s) || (peer && peer->family == MSOCKET_FAMILY_IPV6))
        return nullptr;
    // Must come before the accept: once the table is full, no spare could be opened any more.
    KeepSpareDescriptor();
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    int fd = ::accept4(s->handle, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // EMFILE is the process's own limit, ENFILE the system's; in both cases the connection would
    // stay queued.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        UPNP_LOG_DEBUG("no descriptor left: a queued connection is closed unserved");
        DropOneQueuedConnection(s->handle);
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    MSocket *accepted = WrapHandle(fd);
    if (accepted && peer)
        MGetSocketAddressNtoH(&sa, peer);
    return accepted;
}

// *n carries the buffer size in and the byte count out. MSOCKET_OK with 0 means either nothing has
// arrived or the peer closed its sending side; a socket that select reported readable points to
// the latter.
int32_t MBSocketRecv(MSocket *s, void *buffer, int32_t *n)
{
    if (!n)
        return MSOCKET_E_ARGUMENT;
    // Asking for nothing succeeds before the socket is even checked.
    if (*n == 0)
        return MSOCKET_OK;
    if (!Valid(s) || !buffer || *n < 0) {
        *n = 0;
        return MSOCKET_E_RECEIVE;
    }
    ssize_t r = RetryInterrupted([&] { return ::recv(s->handle, buffer, static_cast<size_t>(*n), 0); });
    return r >= 0 ? Transferred(r, n) : TransferFailed("MBSocketRecv", n, MSOCKET_E_RECEIVE);
}

// May take only part of the data: if 600 of 1000 bytes fit the send buffer, *n becomes 600 and the
// caller goes on from there.
int32_t MBSocketSend(MSocket *s, const void *buffer, int32_t *n)
{
    if (!n)
        return MSOCKET_E_ARGUMENT;
    if (!Valid(s) || !buffer || *n < 0) {
        *n = 0;
        return MSOCKET_E_SEND;
    }
    // A peer that closed must not kill the process with SIGPIPE.
    ssize_t w =
        RetryInterrupted([&] { return ::send(s->handle, buffer, static_cast<size_t>(*n), MSG_NOSIGNAL); });
    return w >= 0 ? Transferred(w, n) : TransferFailed("MBSocketSend", n, MSOCKET_E_SEND);
}

int32_t MBSocketRecvFrom(MSocket *s, void *buffer, int32_t *n, int32_t flags, MSocketAddress *from,
                         int32_t *addressLength)
{
    if (!n)
        return MSOCKET_E_ARGUMENT;
    // The length is only checked; the sender's size is not written back.
    if (addressLength && *addressLength < 1)
        return MSOCKET_E_ARGUMENT;
    if (*n == 0)
        return MSOCKET_OK;
    if (!Valid(s) || !buffer || *n < 0) {
        *n = 0;
        return MSOCKET_E_RECEIVE;
    }
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    ssize_t r = RetryInterrupted([&] {
        // MSG_TRUNC makes the system return the datagram's real length, so 1500 bytes arriving for
        // a 1024-byte buffer give r = 1500 and are caught below. On a TCP socket the same flag
        // discards data, so this call is for datagram sockets.
        return ::recvfrom(s->handle, buffer, static_cast<size_t>(*n), flags | MSG_TRUNC,
                          reinterpret_cast<sockaddr *>(&sa), &len);
    });
    if (r < 0)
        return TransferFailed("MBSocketRecvFrom", n, MSOCKET_E_RECEIVE);
    // Filled before the size check, so the sender is known even when its datagram is refused.
    if (from)
        MGetSocketAddressNtoH(&sa, from);
    if (r > *n) {
        // The datagram did not fit; its tail is lost, so it is reported as
        // an error rather than as a complete message.
        *n = 0;
        return MSOCKET_E_MESSAGE_SIZE;
    }
    return Transferred(r, n);
}

int32_t MBSocketSendTo(MSocket *s, const void *buffer, int32_t *n, int32_t flags, const MSocketAddress *to)
{
    if (!n)
        return MSOCKET_E_ARGUMENT;
    sockaddr_in sa;
    // Returns before *n is touched, so after MSOCKET_E_FAMILY it still holds the requested size,
    // not a sent count.
    if (MGetSocketAddressHtoN(to, &sa) != MSOCKET_OK)
        return MSOCKET_E_FAMILY;
    if (!Valid(s) || !buffer || *n < 0) {
        *n = 0;
        return MSOCKET_E_SEND;
    }
    ssize_t w = RetryInterrupted([&] {
        return ::sendto(s->handle, buffer, static_cast<size_t>(*n), flags | MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    });
    return w >= 0 ? Transferred(w, n) : TransferFailed("MBSocketSendTo", n, MSOCKET_E_SEND);
}

int32_t MBSocketSetNonBlocking(MSocket *s, int32_t command, const int32_t *value)
{
    if (command != 0 || !value)
        return MSOCKET_E_ARGUMENT;
    if (!Valid(s))
        return MSOCKET_E_FAILED;
    // The current flags are read first so that only O_NONBLOCK changes and the other status flags
    // survive.
    int flags = ::fcntl(s->handle, F_GETFL);
    if (flags < 0)
        return MSOCKET_E_FAILED;
    flags = *value ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(s->handle, F_SETFL, flags) == 0 ? MSOCKET_OK : MSOCKET_E_FAILED;
}

// Built on poll, so that handles above the select limit work too; each set
// keeps only its ready sockets, and ready counts them over all sets, as a
// select would.
int32_t MBSocketSelect(MFdSetRecord *read, MFdSetRecord *write, MFdSetRecord *error,
                       const MSocketTimeout *timeout, int32_t *ready)
{
    MFdSetRecord *sets[3] = {read, write, error};
    const short wanted[3] = {POLLIN, POLLOUT, POLLPRI};
    std::vector<pollfd> fds;
    std::vector<std::pair<int, int>> owners; // (set, index in set) per pollfd
    for (int k = 0; k < 3; ++k) {
        MFdSetRecord *set = sets[k];
        if (!set)
            continue;
        // The clamp keeps a count that was never initialised from reading past the array.
        uint32_t count = set->count < kMaxFdSetSockets ? set->count : kMaxFdSetSockets;
        for (uint32_t i = 0; i < count; ++i) {
            if (!Valid(set->sockets[i]))
                continue;
            // fds and owners grow together, so entry j of one describes entry j of the other. A
            // socket in two sets gets two entries.
            fds.push_back({set->sockets[i]->handle, wanted[k], 0});
            owners.emplace_back(k, static_cast<int>(i));
        }
    }
    // ppoll keeps the microsecond time-outs the callers poll with.
    timespec ts;
    timespec *limit = nullptr;
    if (timeout) {
        // Worked in 64 bits so that large second counts cannot overflow. 1 s and 500000 us make
        // 1500000 us, split into tv_sec 1 and tv_nsec 500000000. A negative sum becomes 0, which
        // checks once without waiting.
        int64_t us = static_cast<int64_t>(timeout->seconds) * 1000000 + timeout->microseconds;
        if (us < 0)
            us = 0;
        ts.tv_sec = static_cast<time_t>(us / 1000000);
        ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
        limit = &ts;
    }
    int r;
    do {
        // Each restart after a signal waits the full limit again, so the total wait can exceed the
        // time-out.
        r = ::ppoll(fds.data(), fds.size(), limit, nullptr);
    } while (r < 0 && errno == EINTR);
    // Results gather here first, because the indexes in owners still point into the callers'
    // arrays.
    MFdSetRecord result[3];
    for (auto &set : result)
        set.count = 0;
    int32_t count = 0;
    if (r > 0) {
        for (size_t j = 0; j < fds.size(); ++j) {
            int k = owners[j].first;
            short got = fds[j].revents;
            // The system reports POLLHUP and POLLERR without being asked. Counting them as ready
            // lets the caller's next receive or send meet the close or error; otherwise ppoll
            // would keep returning at once with nothing to show for it.
            bool hit = k == 0   ? (got & (POLLIN | POLLHUP | POLLERR)) != 0
                       : k == 1 ? (got & (POLLOUT | POLLERR | POLLHUP)) != 0
                                : (got & (POLLPRI | POLLERR)) != 0;
            if (hit) {
                result[k].sockets[result[k].count++] = sets[k]->sockets[owners[j].second];
                // A socket that is both readable and writable counts twice.
                ++count;
            }
        }
    }
    // On a time-out or failure the sets come back empty, and sockets without a valid handle drop
    // out too, so callers must refill their sets before each call.
    for (int k = 0; k < 3; ++k) {
        if (!sets[k])
            continue;
        sets[k]->count = result[k].count;
        for (uint32_t i = 0; i < result[k].count; ++i)
            sets[k]->sockets[i] = result[k].sockets[i];
    }
    if (ready)
        *ready = r > 0 ? count : 0;
    if (r < 0) {
        MDebugTrace("MBSocketSelect: failed %d", errno);
        return MSOCKET_E_FAILED;
    }
    return MSOCKET_OK;
}

int32_t MBSocketGetSockOpt(MSocket *s, int32_t level, int32_t option, void *buffer, int32_t *length)
{
    if (level != MSOCKET_LEVEL_SOCKET || !buffer || !length || *length < 4)
        return MSOCKET_E_ARGUMENT;
    int name;
    // Reading SO_ERROR also clears it, so a second read gives 0. The value is a plain errno
    // number, not one of the layer's statuses.
    if (option == MSOCKET_OPT_ERROR)
        name = SO_ERROR;
    else if (option == MSOCKET_OPT_RCVBUF)
        name = SO_RCVBUF;
    else
        return MSOCKET_E_ARGUMENT;
    if (!Valid(s))
        return MSOCKET_E_FAILED;
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(s->handle, SOL_SOCKET, name, &value, &len) != 0)
        return MSOCKET_E_FAILED;
    int32_t v = value;
    // Copied bytewise because the caller's buffer need not be aligned for an int32_t.
    std::memcpy(buffer, &v, 4);
    *length = 4;
    return MSOCKET_OK;
}

// The system is always given the option's own size; the caller's length only
// guards against reading past a value that is too small for the option.
int32_t MBSocketSetSockOpt(MSocket *s, int32_t level, int32_t option, const void *value, int32_t length)
{
    if (!value)
        return MSOCKET_E_ARGUMENT;
    // These three options read a whole 8-byte MMulticastRequest; the others read 4 bytes.
    bool wide = level == MSOCKET_LEVEL_IP &&
                (option == MSOCKET_OPT_MULTICAST_IF || option == MSOCKET_OPT_ADD_MEMBERSHIP ||
                 option == MSOCKET_OPT_DROP_MEMBERSHIP);
    if (length < (wide ? 8 : 4))
        return MSOCKET_E_ARGUMENT;
    int rc;
    if (level == MSOCKET_LEVEL_SOCKET) {
        int32_t v;
        std::memcpy(&v, value, 4);
        int iv = v;
        switch (option) {
        case MSOCKET_OPT_EXCLUSIVE_ADDR:
            // Without address reuse a bound address is already exclusive here;
            // asking for exclusivity turns reuse off.
            if (!Valid(s))
                return MSOCKET_E_FAILED;
            // Not asking for exclusivity leaves address reuse as it was.
            if (iv == 0)
                return MSOCKET_OK;
            iv = 0;
            rc = ::setsockopt(s->handle, SOL_SOCKET, SO_REUSEADDR, &iv, sizeof iv);
            break;
        case MSOCKET_OPT_RCVBUF:
            if (!Valid(s))
                return MSOCKET_E_FAILED;
            rc = ::setsockopt(s->handle, SOL_SOCKET, SO_RCVBUF, &iv, sizeof iv);
            break;
        case MSOCKET_OPT_REUSE_ADDR:
            if (!Valid(s))
                return MSOCKET_E_FAILED;
            rc = ::setsockopt(s->handle, SOL_SOCKET, SO_REUSEADDR, &iv, sizeof iv);
            break;
        default:
            return MSOCKET_E_ARGUMENT;
        }
    } else if (level == MSOCKET_LEVEL_IP) {
        switch (option) {
        case MSOCKET_OPT_MULTICAST_IF: {
            if (!Valid(s))
                return MSOCKET_E_FAILED;
            MMulticastRequest req;
            std::memcpy(&req, value, sizeof req);
            in_addr ifaddr;
            // The record is already in network byte order, so it must not be converted again. Its
            // group is ignored here.
            ifaddr.s_addr = req.interfaceAddress;
            rc = ::setsockopt(s->handle, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr);
            break;
        }
        case MSOCKET_OPT_MULTICAST_TTL: {
            if (!Valid(s))
                return MSOCKET_E_FAILED;
            int32_t v;
            std::memcpy(&v, value, 4);
            // A limit of 1 keeps multicast datagrams on the local network; each router on the way
            // takes one off.
            int ttl = v;
            rc = ::setsockopt(s->handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
            break;
        }
        case MSOCKET_OPT_ADD_MEMBERSHIP:
        case MSOCKET_OPT_DROP_MEMBERSHIP: {
            if (!Valid(s))
                return MSOCKET_E_FAILED;
            MMulticastRequest req;
            std::memcpy(&req, value, sizeof req);
            // Both fields are copied as they are, already in network order. A drop has to name the
            // same group and interface as the add it undoes.
            ip_mreq mreq;
            mreq.imr_multiaddr.s_addr = req.group;
            mreq.imr_interface.s_addr = req.interfaceAddress;
            rc = ::setsockopt(s->handle, IPPROTO_IP,
                              option == MSOCKET_OPT_ADD_MEMBERSHIP ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                              &mreq, sizeof mreq);
            break;
        }
        default:
            return MSOCKET_E_ARGUMENT;
        }
    } else if (level == MSOCKET_LEVEL_TCP && option == MSOCKET_OPT_NODELAY) {
        if (!Valid(s))
            return MSOCKET_E_FAILED;
        int32_t v;
        std::memcpy(&v, value, 4);
        int iv = v;
        // Turns off Nagle's algorithm, which would hold back small writes while earlier data is
        // unacknowledged.
        rc = ::setsockopt(s->handle, IPPROTO_TCP, TCP_NODELAY, &iv, sizeof iv);
    } else {
        return MSOCKET_E_ARGUMENT;
    }
    // The branches that reach this point have set rc; unknown options and invalid sockets returned
    // earlier.
    if (rc != 0) {
        MDebugTrace("MBSocketSetSockOpt: option %d failed %d", option, errno);
        return MSOCKET_E_FAILED;
    }
    return MSOCKET_OK;
}

int32_t MBSocketGetSockName(MSocket *s, MSocketAddress *address)
{
    if (!address)
        return MSOCKET_E_ARGUMENT;
    // Large enough for any family, since a socket from MBSocketPair is a Unix one; it ends in
    // MSOCKET_E_FAMILY below.
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (!Valid(s) || ::getsockname(s->handle, reinterpret_cast<sockaddr *>(&ss), &len) != 0)
        return MSOCKET_E_GETNAME;
    if (ss.ss_family != AF_INET)
        return MSOCKET_E_FAMILY;
    return MGetSocketAddressNtoH(reinterpret_cast<sockaddr_in *>(&ss), address);
}

int32_t MInetAddr(const char *text, int32_t family, MSocketAddress *address)
{
    if (family != MSOCKET_FAMILY_IPV4)
        return MSOCKET_E_FAMILY;
    if (!text || !address)
        return MSOCKET_E_ARGUMENT;
    in_addr a;
    if (::inet_pton(AF_INET, text, &a) != 1 || a.s_addr == INADDR_NONE)
        return MSOCKET_E_ARGUMENT;
    // The port is cleared along with the rest, so callers set it after this call, not before.
    std::memset(address, 0, sizeof *address);
    address->family = MSOCKET_FAMILY_IPV4;
    address->address = ntohl(a.s_addr);
    return MSOCKET_OK;
}

int32_t MInetNtoa(const MSocketAddress *address, char *buffer)
{
    if (!IsIpv4(address))
        return MSOCKET_E_FAMILY;
    if (!buffer)
        return MSOCKET_E_ARGUMENT;
    in_addr a;
    a.s_addr = htonl(address->address);
    return ::inet_ntop(AF_INET, &a, buffer, 16) ? MSOCKET_OK : MSOCKET_E_ARGUMENT;
}

// Needed before the first MFdSet, which relies on the count. Old pointers stay in the array but
// are not read past the count.
void MFdZero(MFdSetRecord *set)
{
    if (set)
        set->count = 0;
}

// Adds a socket once. When 64 are already in, the new one is dropped without a sign, and only
// MFdIsSet shows that it is missing.
void MFdSet(MSocket *s, MFdSetRecord *set)
{
    if (!set || !s || set->count >= kMaxFdSetSockets || MFdIsSet(s, set))
        return;
    set->sockets[set->count++] = s;
}

// Compares record pointers, not descriptors. After MBSocketSelect it tells whether the socket was
// ready, since only ready ones are left in the set.
int32_t MFdIsSet(MSocket *s, const MFdSetRecord *set)
{
    if (!set || !s)
        return 0;
    uint32_t count = set->count < kMaxFdSetSockets ? set->count : kMaxFdSetSockets;
    for (uint32_t i = 0; i < count; ++i)
        if (set->sockets[i] == s)
            return 1;
    return 0;
}

// On a little-endian machine the bytes are reversed, 0xC0A80105 becoming 0x0501A8C0; on a
// big-endian one the value is unchanged. Either way, converting twice restores it.
uint32_t MNtohl(uint32_t v)
{
    return ntohl(v);
}
uint16_t MNtohs(uint16_t v)
{
    return ntohs(v);
}
uint32_t MHtonl(uint32_t v)
{
    return htonl(v);
}
uint16_t MHtons(uint16_t v)
{
    return htons(v);
}
