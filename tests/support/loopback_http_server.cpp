#include "support/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <memory>
#include <vector>

namespace lumidor::test {

LoopbackHttpServer::LoopbackHttpServer()
{
    std::promise<quint16> ready;
    auto port = ready.get_future();
    m_thread = std::thread([this, &ready] { Run(&ready); });
    m_port = port.get();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stop = true;
    m_thread.join();
}

QByteArray LoopbackHttpServer::Ok(const QByteArray &body, const QByteArray &contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray LoopbackHttpServer::Status(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackHttpServer::SetResponse(const QByteArray &raw)
{
    std::lock_guard guard(m_lock);
    m_response = raw;
}

void LoopbackHttpServer::SetResponse(const QByteArray &path, const QByteArray &raw)
{
    std::lock_guard guard(m_lock);
    m_byPath.insert(path, raw);
}

void LoopbackHttpServer::SetSilent(bool silent)
{
    std::lock_guard guard(m_lock);
    m_silent = silent;
}

QUrl LoopbackHttpServer::Url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QList<QByteArray> LoopbackHttpServer::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void LoopbackHttpServer::Run(std::promise<quint16> *ready)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        ready->set_value(0);
        return;
    }
    ready->set_value(server.serverPort());
    // Sockets of silent answers stay open until the server ends.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    while (!m_stop) {
        // Connections that arrived together are all accepted at once: take those first, the
        // listening socket shows no more of them.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(20))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            continue;
        QByteArray head;
        while (!m_stop && !head.contains("\r\n\r\n") && socket->state() == QAbstractSocket::ConnectedState) {
            if (socket->waitForReadyRead(20))
                head += socket->readAll();
        }
        QByteArray response;
        bool silent = false;
        {
            std::lock_guard guard(m_lock);
            m_requests.append(head.left(head.indexOf("\r\n\r\n")));
            // "GET /path HTTP/1.1"
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray path = requestLine.size() > 1 ? requestLine[1] : QByteArray();
            response = m_byPath.value(path, m_response);
            silent = m_silent;
        }
        if (silent) {
            held.push_back(std::move(socket));
            continue;
        }
        socket->write(response);
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000)) {
        }
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(1000);
    }
}

} // namespace lumidor::test
