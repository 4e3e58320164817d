#include "support/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <memory>

namespace lumidor::test {

namespace {

// Hands accepted sockets over as descriptors, so each is served by a thread of its own.
class DescriptorServer final : public QTcpServer
{
public:
    QList<qintptr> Accepted;

protected:
    void incomingConnection(qintptr descriptor) override { Accepted.append(descriptor); }
};

} // namespace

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

QByteArray LoopbackHttpServer::Ok(Notes shape, qsizetype bytes)
{
    QByteArray unit;
    switch (shape) {
    case Notes::OneLongLine:
        unit = "Lumidor";
        break;
    case Notes::ShortLines:
        unit = "x\n";
        break;
    case Notes::Controls:
        unit = "\x01\x1b\x07\x7f";
        break;
    case Notes::ControlLines:
        unit = "\x1b\n";
        break;
    }
    QByteArray body;
    body.reserve(bytes);
    while (body.size() < bytes)
        body += unit;
    body.truncate(bytes);
    return Ok(body);
}

QByteArray LoopbackHttpServer::Status(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

LoopbackHttpServer::Answer LoopbackHttpServer::Dripping(const QByteArray &raw, std::chrono::milliseconds interval)
{
    return {raw, Pace::Drip, interval, {}};
}

LoopbackHttpServer::Answer LoopbackHttpServer::Endless(const QByteArray &chunk)
{
    return {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n",
            Pace::Endless, std::chrono::milliseconds(0), chunk};
}

LoopbackHttpServer::Answer LoopbackHttpServer::Silence()
{
    return {{}, Pace::Silent, std::chrono::milliseconds(0), {}};
}

LoopbackHttpServer::Answer LoopbackHttpServer::Stalling(const QByteArray &raw)
{
    return {raw, Pace::Stall, std::chrono::milliseconds(0), {}};
}

void LoopbackHttpServer::SetResponse(const QByteArray &raw)
{
    std::lock_guard guard(m_lock);
    m_answer = Answer{raw, Pace::Whole, std::chrono::milliseconds(0), {}};
}

void LoopbackHttpServer::SetResponse(const QByteArray &path, const QByteArray &raw)
{
    SetAnswer(path, Answer{raw, Pace::Whole, std::chrono::milliseconds(0), {}});
}

void LoopbackHttpServer::SetAnswer(const QByteArray &path, const Answer &answer)
{
    std::lock_guard guard(m_lock);
    m_byPath.insert(path, answer);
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

int LoopbackHttpServer::OpenConnections() const
{
    std::lock_guard guard(m_lock);
    return m_open;
}

qint64 LoopbackHttpServer::BytesSent(const QByteArray &path) const
{
    std::lock_guard guard(m_lock);
    return m_sent.value(path);
}

void LoopbackHttpServer::Run(std::promise<quint16> *ready)
{
    DescriptorServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        ready->set_value(0);
        return;
    }
    ready->set_value(server.serverPort());
    while (!m_stop) {
        server.waitForNewConnection(20);
        for (qintptr descriptor : std::as_const(server.Accepted)) {
            {
                std::lock_guard guard(m_lock);
                ++m_open;
            }
            m_connections.emplace_back([this, descriptor] { Serve(descriptor); });
        }
        server.Accepted.clear();
    }
    for (std::thread &connection : m_connections)
        connection.join();
}

void LoopbackHttpServer::Serve(qintptr descriptor)
{
    QTcpSocket socket;
    socket.setSocketDescriptor(descriptor);
    const auto connected = [&] { return socket.state() == QAbstractSocket::ConnectedState; };
    QByteArray head;
    while (!m_stop && !head.contains("\r\n\r\n") && connected()) {
        if (socket.waitForReadyRead(20))
            head += socket.readAll();
    }
    Answer answer;
    QByteArray path;
    {
        std::lock_guard guard(m_lock);
        m_requests.append(head.left(head.indexOf("\r\n\r\n")));
        // "GET /path HTTP/1.1"
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        path = requestLine.size() > 1 ? requestLine[1] : QByteArray();
        answer = m_byPath.value(path, m_answer);
        if (m_silent)
            answer.Mode = Pace::Silent;
    }
    const auto sent = [&](qint64 bytes) {
        std::lock_guard guard(m_lock);
        m_sent[path] += bytes;
    };
    // Waits up to `span` for the client, noticing when it hangs up.
    const auto pause = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (!m_stop && connected() && std::chrono::steady_clock::now() < until) {
            if (socket.waitForReadyRead(10))
                socket.readAll();
        }
    };
    switch (answer.Mode) {
    case Pace::Whole:
        socket.write(answer.Raw);
        sent(answer.Raw.size());
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
        }
        break;
    case Pace::Stall:
        socket.write(answer.Raw);
        sent(answer.Raw.size());
        socket.waitForBytesWritten(1000);
        [[fallthrough]];
    case Pace::Silent:
        while (!m_stop && connected())
            pause(std::chrono::milliseconds(50));
        break;
    case Pace::Drip: {
        // The head at once, then the body a byte at a time.
        const qsizetype body = answer.Raw.indexOf("\r\n\r\n") + 4;
        socket.write(answer.Raw.left(body));
        sent(body);
        socket.waitForBytesWritten(1000);
        for (qsizetype i = body; i < answer.Raw.size() && !m_stop && connected(); ++i) {
            socket.write(answer.Raw.constData() + i, 1);
            socket.waitForBytesWritten(1000);
            sent(1);
            pause(answer.Interval);
        }
        break;
    }
    case Pace::Endless:
        socket.write(answer.Raw);
        sent(answer.Raw.size());
        while (!m_stop && connected()) {
            if (socket.bytesToWrite() < answer.Chunk.size()) {
                socket.write(answer.Chunk);
                sent(answer.Chunk.size());
            }
            socket.waitForBytesWritten(10);
            if (socket.waitForReadyRead(0))
                socket.readAll();
        }
        break;
    }
    if (connected()) {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }
    std::lock_guard guard(m_lock);
    --m_open;
}

} // namespace lumidor::test
