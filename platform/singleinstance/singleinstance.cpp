#include "singleinstance/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace
{
const QByteArray kRaise = "raise\n";
const QByteArray kAck = "ok\n";
} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), m_path(socketPath(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

QString SingleInstance::socketPath(const QString &name)
{
    // Per user: XDG_RUNTIME_DIR (Qt creates a 0700 fallback when it is unset).
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return QString();
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir::cleanPath(dir + QLatin1Char('/') + safe);
}

bool SingleInstance::askRunningInstance(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    // A socket file left by a crash refuses the connection; a live instance
    // accepts it, even while it is too busy to answer at once.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(timeoutMs);
    // Give the running instance a moment to confirm before this one leaves.
    while (socket.bytesAvailable() < kAck.size() && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(timeoutMs))
            break;
    }
    return true;
}

SingleInstance::Result SingleInstance::acquire()
{
    if (m_server)
        return m_result;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no runtime folder for the instance socket");
        return m_result = Result::Failed;
    }
    // Two starts at the same moment must not both see "nobody there" and
    // both listen; a lock file orders them.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        m_error = QStringLiteral("cannot take the instance lock");
        return m_result = Result::Failed;
    }
    if (askRunningInstance(2000))
        return m_result = Result::Secondary;

    // Nobody answered: whatever socket file is there was left by a crash.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return m_result = Result::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return m_result = Result::Primary;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only one short request exists; anything else is dropped.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            if (line == kRaise) {
                socket->write(kAck);
                socket->flush();
                emit raiseRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
