#include "gesturekeyclient.h"

#include "dmrplayercontroller.h"
#include "peertext.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QString>

#include <utility>

namespace
{

constexpr int kReceiveBufferSize = 512;
const char kMarker[] = "GESTURE KEY MESSAGE";
// The virtual-key codes of the left and right arrow keys.
const char kPageLeft[] = "37";
const char kPageRight[] = "39";

} // namespace

GestureKeyClient::GestureKeyClient()
{
    m_clock.start();
    m_resume.setSingleShot(true);
    QObject::connect(&m_resume, &QTimer::timeout, [this] {
        if (m_socket != asyncsock::kNoSocket)
            read();
    });
}

GestureKeyClient::~GestureKeyClient()
{
    close();
}

void GestureKeyClient::connect(QObject *window)
{
    if (m_socket != asyncsock::kNoSocket)
        return;
    m_player = DMRPlayerController::instance();
    m_window = window;
    if (m_player && !m_moved) {
        // A connection to the old address of a projector that moved would
        // wait for the TCP time-out; an open one follows it.
        m_moved = QObject::connect(m_player, &DMRPlayerController::sigRendererMoved, &m_resume, [this] {
            if (m_socket == asyncsock::kNoSocket)
                return;
            close();
            connect(m_window);
        });
    }
    const QString address = m_player ? m_player->rendererAddress() : QString();
    if (address.length() < 3)
        return;
    const asyncsock::Socket s = asyncsock::socket();
    if (s == asyncsock::kNoSocket)
        return;
    if (!asyncsock::asyncSelect(s, window, kSocketMessage, asyncsock::FdAll)) {
        asyncsock::close(s);
        return;
    }
    m_socket = s;
    (void)asyncsock::connect(s, address.toLocal8Bit(), kPort);
}

void GestureKeyClient::close()
{
    if (m_socket == asyncsock::kNoSocket)
        return;
    asyncsock::close(m_socket);
    m_socket = asyncsock::kNoSocket;
    m_resume.stop();
    m_readWindow = -1;
    m_overlong = false;
    m_unfinished.clear();
    // What a flood left uncounted in the log is told once, at its end.
    if (m_unloggedBlocks || m_droppedGestures || m_droppedTexts)
        logDropped();
}

void GestureKeyClient::onSocketEvent(qintptr notification, asyncsock::Socket socket, quint32 message)
{
    if (message != kSocketMessage || m_socket == asyncsock::kNoSocket)
        return;
    if (asyncsock::selectError(notification) != 0) {
        if (socket == m_socket)
            close();
        else
            asyncsock::close(socket);
        return;
    }
    // A notification still queued for an earlier connection is stale.
    if (socket != m_socket)
        return;
    switch (asyncsock::selectEvent(notification)) {
    case asyncsock::FdClose:
        close();
        break;
    case asyncsock::FdRead:
        if (mayRead())
            read();
        break;
    default:
        break;
    }
}

// Within the window's budget; otherwise the read waits for the next window.
bool GestureKeyClient::mayRead()
{
    const qint64 now = m_clock.elapsed();
    if (m_readWindow < 0 || now - m_readWindow >= kReadWindowMs) {
        m_readWindow = now;
        m_readInWindow = 0;
    }
    if (m_readInWindow < kReadBytesPerWindow)
        return true;
    m_resume.start(int(kReadWindowMs - (now - m_readWindow)));
    return false;
}

void GestureKeyClient::read()
{
    char buffer[kReceiveBufferSize];
    const qint64 n = asyncsock::recv(m_socket, buffer, sizeof buffer);
    if (n <= 0)
        return;
    m_readInWindow += n;
    m_bytesRead += n;
    // A read that filled the buffer was cut by its size: what it ends with
    // goes on in the next read.
    received(buffer, int(n), n == qint64(sizeof buffer));
}

// A read is one text, as the projector writes a gesture in one piece without
// a line break; a read that holds line breaks is taken line by line.
void GestureKeyClient::received(const char *data, int size, bool cut)
{
    logBlock(data, size);
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        piece(data + start, i - start, true);
        start = i + 1;
    }
    if (cut)
        unfinished(data + start, size - start);
    else
        piece(data + start, size - start, false);
}

void GestureKeyClient::piece(const char *data, int size, bool lineEnded)
{
    // The start of this text came in the read before.
    QByteArray joined;
    if (!m_unfinished.isEmpty()) {
        joined = std::exchange(m_unfinished, QByteArray()) + QByteArray(data, size);
        data = joined.constData();
        size = int(joined.size());
    }
    if (m_overlong) {
        m_overlong = !lineEnded;
        return;
    }
    if (size > kLongestGesture) {
        ++m_droppedTexts;
        m_overlong = !lineEnded;
        return;
    }
    if (size > 0)
        gesture(QString::fromLocal8Bit(data, size));
}

// Kept until the text ends: a long line cut just after a gesture text's
// length is no gesture.
void GestureKeyClient::unfinished(const char *data, int size)
{
    if (m_overlong)
        return;
    if (m_unfinished.size() + size > kLongestGesture) {
        m_unfinished.clear();
        ++m_droppedTexts;
        m_overlong = true;
        return;
    }
    m_unfinished.append(data, size);
}

void GestureKeyClient::gesture(const QString &text)
{
    if (!text.contains(QLatin1String(kMarker), Qt::CaseInsensitive) || !m_player)
        return;
    int direction = -1;
    if (text.contains(QLatin1String(kPageLeft)))
        direction = 0;
    else if (text.contains(QLatin1String(kPageRight)))
        direction = 1;
    if (direction < 0)
        return;
    const qint64 now = m_clock.elapsed();
    if (m_acted[direction] && now - m_lastAction[direction] < kPaceMs) {
        ++m_droppedGestures;
        return;
    }
    m_acted[direction] = true;
    m_lastAction[direction] = now;
    m_player->onGesture(direction);
}

void GestureKeyClient::logBlock(const char *data, int size)
{
    const qint64 second = m_clock.elapsed() / 1000;
    if (second != m_logSecond) {
        m_logSecond = second;
        m_logLines = 0;
    }
    if (m_logLines >= kLogLinesPerSecond) {
        ++m_unloggedBlocks;
        return;
    }
    ++m_logLines;
    const QString start = QString::fromLocal8Bit(data, qMin(size, peertext::kLoggedLength + 1));
    if (size > peertext::kLoggedLength)
        qCDebug(veltoDebug) << "dovra log:"
                            << "Gesture msg =  " << start.left(peertext::kLoggedLength) << "..." << size
                            << "bytes";
    else
        qCDebug(veltoDebug) << "dovra log:"
                            << "Gesture msg =  " << start;
    if (m_unloggedBlocks || m_droppedGestures || m_droppedTexts)
        logDropped();
}

void GestureKeyClient::logDropped()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Gesture msg: not logged" << m_unloggedBlocks << "blocks; dropped"
                        << m_droppedGestures << "gestures over the pace and" << m_droppedTexts
                        << "texts longer than a gesture";
    m_unloggedBlocks = m_droppedGestures = m_droppedTexts = 0;
}
