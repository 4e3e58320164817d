#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace lumidor::test {

// A tiny HTTP server on 127.0.0.1 in its own thread, so code under test may block the test's
// thread while it downloads. Every request gets the same canned answer (or its path's own), written as raw
// bytes (status line, headers and body), after which the connection is closed. In silent mode it accepts
// connections and never answers (time-outs).
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // A complete "200 OK" answer with the body and its length.
    static QByteArray Ok(const QByteArray &body, const QByteArray &contentType = "text/plain");
    // An answer with the given status line ("404 Not Found") and body.
    static QByteArray Status(const QByteArray &status, const QByteArray &body);

    void SetResponse(const QByteArray &raw);
    // The answer for requests of one path ("/RN.doc"); other paths get the common answer.
    void SetResponse(const QByteArray &path, const QByteArray &raw);
    void SetSilent(bool silent);

    quint16 Port() const { return m_port; }
    QUrl Url(const QString &path) const;
    // The request heads received so far (request line and headers).
    QList<QByteArray> Requests() const;

private:
    void Run(std::promise<quint16> *ready);

    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    QByteArray m_response;
    QMap<QByteArray, QByteArray> m_byPath;
    bool m_silent = false;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

} // namespace lumidor::test
