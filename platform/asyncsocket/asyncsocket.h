#pragma once
// Stands in for the asynchronous-select TCP client sockets of the program
// (socket, WSAAsyncSelect, connect, send, recv, closesocket). A socket is a
// non-blocking BSD socket watched by QSocketNotifiers on the calling thread;
// its events reach a target object as native message records (nativemessage)
// with the socket's handle as wParam and the event code and error packed into
// lParam as the select reply does: event in the low 16 bits, error in the high
// 16 bits. Handles are small numbers that are never 0 and never reused within
// a run, so a notification still queued for a closed socket cannot be taken
// for a newer one. All calls for a socket come from the thread that made it.

#include <QByteArray>
#include <QObject>
#include <QtGlobal>

namespace asyncsock
{

using Socket = quintptr;
constexpr Socket kNoSocket = 0;

// Event codes, as the select notifications number them.
enum : int {
    FdRead = 0x01,
    FdWrite = 0x02,
    FdConnect = 0x10,
    FdClose = 0x20,
    FdAll = FdRead | FdWrite | FdConnect | FdClose,
};

inline int selectEvent(qintptr lParam)
{
    return int(lParam & 0xFFFF);
}
inline int selectError(qintptr lParam)
{
    return int((lParam >> 16) & 0xFFFF);
}
inline qintptr makeSelectReply(int event, int error)
{
    return qintptr((quint32(error & 0xFFFF) << 16) | quint32(event & 0xFFFF));
}

// A new non-blocking TCP socket, or kNoSocket.
Socket socket();
// Routes the socket's events (a mask of the codes above) to target as the
// given message. False for an unknown socket or a null target.
bool asyncSelect(Socket s, QObject *target, quint32 message, int events);
// Starts connecting to the dotted IPv4 text and port without waiting. The
// outcome arrives as FdConnect (error 0 on success), then FdWrite. Returns 0
// when the attempt is under way or done, else the errno of the failure.
int connect(Socket s, const QByteArray &address, quint16 port);
// Up to length bytes; -1 when nothing could be sent or read (then the next
// FdWrite or FdRead says when to try again), 0 from recv at the peer's end.
qint64 send(Socket s, const char *data, qint64 length);
qint64 recv(Socket s, char *buffer, qint64 length);
// Closes the socket and forgets it; queued notifications for it stay queued.
void close(Socket s);
// Whether the handle names an open socket.
bool isOpen(Socket s);

} // namespace asyncsock
