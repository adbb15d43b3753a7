#pragma once
// Listens on the bound projector's gesture port for the page-left and
// page-right gestures and hands them to the player facade. The main window
// owns the one client and passes it every native message it receives.
//
// The projector decides what comes over the port and how fast: a received
// block reaches the log cut short and only a few times a second, a text
// longer than any gesture is no gesture, each page direction acts at most
// once per kPaceMs however many gestures arrive, and the client reads at
// most kReadBytesPerWindow per kReadWindowMs, leaving the rest of a flood
// to TCP's flow control.

#include "asyncsocket/asyncsocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

class DMRPlayerController;
class QObject;
class QString;

class GestureKeyClient
{
public:
    static constexpr quint16 kPort = 9615;
    static constexpr quint32 kSocketMessage = 1310;
    // No gesture text comes near this length ("GESTURE KEY MESSAGE 37" has 22).
    static constexpr int kLongestGesture = 64;
    // The least gap between two actions of one direction: a swipe takes
    // longer, and a page turn (a push to the projector) cannot keep up with
    // more.
    static constexpr int kPaceMs = 300;
    // Log lines of received blocks per second; the rest is counted.
    static constexpr int kLogLinesPerSecond = 4;
    // Gestures come a few dozen bytes at a time; this is over a thousand
    // times more, and reading it costs the GUI thread about a hundredth of
    // its time.
    static constexpr int kReadWindowMs = 100;
    static constexpr int kReadBytesPerWindow = 32 * 1024;

    GestureKeyClient();
    ~GestureKeyClient();
    GestureKeyClient(const GestureKeyClient &) = delete;
    GestureKeyClient &operator=(const GestureKeyClient &) = delete;

    // window: the object the socket notifications are posted to.
    void connect(QObject *window);
    void close();
    void onSocketEvent(qintptr notification, asyncsock::Socket socket, quint32 message);

    // Observation for tests.
    asyncsock::Socket socket() const { return m_socket; }
    qint64 bytesRead() const { return m_bytesRead; }

private:
    void read();
    bool mayRead();
    void received(const char *data, int size, bool cut);
    void piece(const char *data, int size, bool lineEnded);
    void unfinished(const char *data, int size);
    void gesture(const QString &text);
    void logBlock(const char *data, int size);
    void logDropped();

    asyncsock::Socket m_socket = asyncsock::kNoSocket;
    DMRPlayerController *m_player = nullptr;
    // Where the notifications go, kept to connect again when the projector
    // moves.
    QObject *m_window = nullptr;
    QMetaObject::Connection m_moved;
    // Inside a text longer than any gesture: the rest of it, up to the next
    // line break, is dropped as well.
    bool m_overlong = false;
    // The start of a text that a full read cut, at most a gesture's length.
    QByteArray m_unfinished;
    QElapsedTimer m_clock;
    qint64 m_readWindow = -1;
    qint64 m_readInWindow = 0;
    qint64 m_bytesRead = 0;
    // Reading stopped for the rest of the window; the socket stays silent
    // until the next read, which this timer makes.
    QTimer m_resume;
    qint64 m_lastAction[2] = {0, 0};
    bool m_acted[2] = {false, false};
    qint64 m_logSecond = -1;
    int m_logLines = 0;
    // Counted since the last log line that reported them.
    qint64 m_unloggedBlocks = 0;
    qint64 m_droppedGestures = 0;
    qint64 m_droppedTexts = 0;
};
