#pragma once

// The browser's side of a loopback connection to the web control.

#include "support/wait_until.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumidor::test {

// One answer of the server.
struct TWebAnswer
{
    QByteArray Status; // "HTTP/1.0 200 OK"; empty when nothing complete arrived
    QMap<QByteArray, QByteArray> Headers;
    QByteArray Body;
};

// The browser's side of one connection. Every wait runs the main thread's synchronous calls.
class TWebClient
{
public:
    explicit TWebClient(quint16 port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~TWebClient() { ::close(m_socket); }
    TWebClient(const TWebClient &) = delete;
    TWebClient &operator=(const TWebClient &) = delete;

    bool Connected() const { return m_connected; }

    bool Send(const QByteArray &bytes)
    {
        return ::send(m_socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // A GET request with the credentials (null: no Authorization line).
    bool Get(const QString &path, const QByteArray &credentials = {})
    {
        QByteArray request = "GET /" + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!credentials.isNull())
            request += "Authorization: Basic " + credentials + "\r\n";
        return Send(request + "\r\n");
    }

    // One answer: its header, then Content-Length bytes, or everything up to the end of the
    // connection when it has no length.
    TWebAnswer Read(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        TWebAnswer answer;
        WaitUntil(
            [&] {
                const bool open = Pump();
                return Complete(answer) || !open;
            },
            limit);
        return answer;
    }

    // True when the server ends the connection in time (what it still sent is dropped).
    bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return WaitUntil([&] { return !Pump(); }, limit);
    }

    // True when nothing arrives and the connection stays open for `span`.
    bool Quiet(std::chrono::milliseconds span)
    {
        WaitUntil([&] { return !Pump() || !m_buffer.isEmpty(); }, span);
        return m_buffer.isEmpty() && !m_closed;
    }

private:
    // Takes what arrived; false once the connection ended.
    bool Pump()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                m_buffer.append(chunk, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return !m_closed;
        }
    }

    bool Complete(TWebAnswer &answer)
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        QMap<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                headers.insert(lines[i].left(colon), lines[i].mid(colon + 1).trimmed());
        }
        qsizetype length = -1;
        if (headers.contains("Content-Length"))
            length = headers.value("Content-Length").toLongLong();
        const qsizetype start = end + 4;
        if (length < 0 && !m_closed)
            return false;
        if (length >= 0 && m_buffer.size() - start < length)
            return false;
        const qsizetype taken = length < 0 ? m_buffer.size() - start : length;
        answer.Status = lines[0].trimmed();
        answer.Headers = headers;
        answer.Body = m_buffer.mid(start, taken);
        m_buffer.remove(0, start + taken);
        return true;
    }

    int m_socket = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_buffer;
};

} // namespace lumidor::test
