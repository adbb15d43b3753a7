// The asynchronous-select stand-in on loopback: the connect outcome, one read
// event until the owner reads, the peer's close, a refused connection, and
// notifications that name the socket they belong to.
#include "asyncsocket/asyncsocket.h"
#include "nativemessage/nativemessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace
{

// Connects a client socket to a plain loopback listener and checks the notifications that reach a
// QObject through Qt's event queue. Sink decodes each one into an Event and appends it to a list;
// the tests pump the queue until the kind they want is in that list, then look at order, counts
// and errors. Events need an application object, so each test calls App() before anything else.
constexpr quint32 kMessage = 1260;

struct Event {
    asyncsock::Socket socket;
    int event;
    int error;
};

class Sink : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        const nativemsg::NativeMessage &m = static_cast<nativemsg::NativeMessageEvent *>(e)->message();
        EXPECT_EQ(m.message, kMessage);
        events.push_back({asyncsock::Socket(m.wParam), asyncsock::selectEvent(m.lParam),
                          asyncsock::selectError(m.lParam)});
        return true;
    }
    // Searches the whole list, so an event recorded before the call satisfies it at once. Waiting
    // for a second event of the same kind therefore needs Count.
    bool WaitFor(int event, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const Event &e : events)
                if (e.event == event)
                    return true;
        }
        return false;
    }
    int Count(int event) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.event == event;
        return n;
    }
    std::vector<Event> events;
};

// A loopback listener on an ephemeral port.
struct Listener {
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port passed to bind is 0 and the kernel picks a free one; getsockname
        // reads the choice back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t size = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    int fd = -1;
    quint16 port = 0;
};

QCoreApplication &App()
{
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "asyncsocket_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(AsyncSocket, ConnectReadCloseAsTheSelectNotificationsDo)
{
    App();
    Listener listener;
    Sink sink;
    const asyncsock::Socket s = asyncsock::socket();
    ASSERT_NE(s, asyncsock::kNoSocket);
    ASSERT_TRUE(asyncsock::asyncSelect(s, &sink, kMessage, asyncsock::FdAll));
    EXPECT_EQ(asyncsock::connect(s, "127.0.0.1", listener.port), 0);
    ASSERT_TRUE(sink.WaitFor(asyncsock::FdWrite));
    // The write event has been seen and connect must come before it, so two events are the least
    // there can be.
    ASSERT_GE(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].event, asyncsock::FdConnect);
    EXPECT_EQ(sink.events[0].error, 0);
    EXPECT_EQ(sink.events[0].socket, s);
    // Accepting this late works because the kernel completes the handshake from the listen
    // backlog.
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    EXPECT_EQ(asyncsock::send(s, "ping", 4), 4);
    char got[8] = {};
    EXPECT_EQ(::recv(peer, got, sizeof got, 0), 4);

    // One read event until the owner reads, however much arrives.
    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    ASSERT_TRUE(sink.WaitFor(asyncsock::FdRead));
    ASSERT_EQ(::send(peer, "def", 3, 0), 3);
    QElapsedTimer t;
    t.start();
    // Pumps for a fixed time, so that a wrongly repeated read event has the chance to arrive and
    // be counted.
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(sink.Count(asyncsock::FdRead), 1);
    char buffer[16] = {};
    EXPECT_EQ(asyncsock::recv(s, buffer, 2), 2); // leaves bytes: read comes again
    t.restart();
    // WaitFor would return at once here, since the first read event is still in the list.
    while (sink.Count(asyncsock::FdRead) < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(sink.Count(asyncsock::FdRead), 2);
    // Six bytes came in two sends and two were taken above, which leaves four.
    EXPECT_EQ(asyncsock::recv(s, buffer, sizeof buffer), 4);

    ::close(peer);
    ASSERT_TRUE(sink.WaitFor(asyncsock::FdClose));
    // The peer's close is only reported; the handle stays open until its owner closes it.
    EXPECT_TRUE(asyncsock::isOpen(s));
    asyncsock::close(s);
    EXPECT_FALSE(asyncsock::isOpen(s));
    EXPECT_EQ(asyncsock::send(s, "x", 1), -1);
}

TEST(AsyncSocket, ARefusedConnectionReportsItsError)
{
    App();
    quint16 port = 0;
    {
        // The inner scope ends the listener, which frees a port number known to have been usable a
        // moment ago.
        Listener closed; // a port that nothing listens on once this goes
        port = closed.port;
    }
    Sink sink;
    const asyncsock::Socket s = asyncsock::socket();
    ASSERT_TRUE(asyncsock::asyncSelect(s, &sink, kMessage, asyncsock::FdAll));
    asyncsock::connect(s, "127.0.0.1", port);
    ASSERT_TRUE(sink.WaitFor(asyncsock::FdConnect));
    // WaitFor has returned true, so the list has a first element.
    EXPECT_NE(sink.events[0].error, 0);
    EXPECT_EQ(sink.Count(asyncsock::FdWrite), 0);
    asyncsock::close(s);

    // Handles are never reused: a new socket never answers to an old name.
    const asyncsock::Socket next = asyncsock::socket();
    EXPECT_NE(next, s);
    asyncsock::close(next);
}

} // namespace
