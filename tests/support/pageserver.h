/*
 * Answers each request from a table of pages and counts it, driven by Qt signals, so the owning
 * thread must run its event loop. Every socket has a buffer that grows until the blank line after
 * the headers; then one reply is written and the connection closed.
 */
#pragma once
// A tiny HTTP/1.0 server on loopback that serves fixed pages from a table
// (path -> HTML), for the browser suites. Unknown paths answer 404.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace velto::test
{

class PageServer : public QObject
{
public:
    explicit PageServer(const QHostAddress &address = QHostAddress::LocalHost)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &PageServer::onConnection);
        // Port 0 lets the system choose a free port; base() reads back which one it was.
        m_server.listen(address, 0);
    }

    void setPage(const QByteArray &path, const QByteArray &html) { m_pages.insert(path, html); }
    // "http://host:port" of the server.
    QString base() const
    {
        return QStringLiteral("http://%1:%2")
            .arg(m_server.serverAddress().toString())
            .arg(m_server.serverPort());
    }
    QString url(const QString &path) const { return base() + path; }
    int requests(const QByteArray &path) const { return m_hits.value(path); }

private:
    void onConnection()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // "GET /a HTTP/1.1" splits into three words, of which "/a" is the path. A query string
        // remains part of it, so it must be in the table's key too.
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // This ends the life of the buffer reference; words holds its own copies.
        m_buffers.remove(socket);
        const QByteArray path = words.size() > 1 ? words[1] : QByteArray("/");
        // Counted before the lookup, so requests answered with 404 show up in requests() as well.
        m_hits[path] += 1;
        QByteArray reply;
        if (m_pages.contains(path)) {
            const QByteArray body = m_pages.value(path);
            reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                    "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body;
        } else {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        socket->write(reply);
        // Closes only after the pending reply has been written out.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_pages;
    QHash<QByteArray, int> m_hits;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace velto::test
