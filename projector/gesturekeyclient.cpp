#include "gesturekeyclient.h"

#include "dmrplayercontroller.h"

#include <QDebug>
#include <QString>

namespace {

constexpr int kReceiveBufferSize = 512;
const char kMarker[] = "GESTURE KEY MESSAGE";
// The virtual-key codes of the left and right arrow keys.
const char kPageLeft[] = "37";
const char kPageRight[] = "39";

} // namespace

GestureKeyClient::GestureKeyClient() = default;

GestureKeyClient::~GestureKeyClient() { close(); }

void GestureKeyClient::connect(QObject *window)
{
    if (m_socket != asyncsock::kNoSocket)
        return;
    m_player = DMRPlayerController::instance();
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
    case asyncsock::FdRead: {
        char buffer[kReceiveBufferSize];
        const qint64 n = asyncsock::recv(m_socket, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const QString text = QString::fromLocal8Bit(buffer, int(n));
        qDebug() << "dovra log:" << "Gesture msg =  " << text;
        if (!text.contains(QLatin1String(kMarker), Qt::CaseInsensitive) || !m_player)
            break;
        if (text.contains(QLatin1String(kPageLeft)))
            m_player->onGesture(0);
        else if (text.contains(QLatin1String(kPageRight)))
            m_player->onGesture(1);
        break;
    }
    default:
        break;
    }
}
