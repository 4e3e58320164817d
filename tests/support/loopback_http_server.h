#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumidor::test {

// A tiny HTTP server on 127.0.0.1, each connection served by a thread of its own, so code under
// test may block the test's thread while it downloads and several downloads may run at once.
// Every request gets the same canned answer (or its path's own), written as raw bytes (status
// line, headers and body), after which the connection is closed. An answer may also come
// slowly (a byte at a time), never (silent), or without end (a body that goes on until the
// client hangs up).
class LoopbackHttpServer
{
public:
    enum class Pace
    {
        Whole,   // the raw bytes at once, then the connection closes
        Silent,  // accepts and never answers
        Stall,   // the raw bytes (the start of an answer), then nothing more
        Drip,    // the head at once, then the body's bytes one at a time, `Interval` apart
        Endless, // the raw bytes (a head), then `Chunk` over and over until the client goes
    };
    struct Answer
    {
        QByteArray Raw;
        Pace Mode = Pace::Whole;
        std::chrono::milliseconds Interval{20};
        QByteArray Chunk;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // A complete "200 OK" answer with the body and its length.
    static QByteArray Ok(const QByteArray &body, const QByteArray &contentType = "text/plain");
    // Release notes of `bytes` bytes as anyone on a plain-HTTP path may serve them.
    enum class Notes
    {
        OneLongLine,  // one word, without a blank or a line break (nowhere to wrap it)
        ShortLines,   // a character and a line break, over and over
        Controls,     // control characters (each shown as four), without a line break
        ControlLines, // a control character and a line break, over and over
    };
    static QByteArray Ok(Notes shape, qsizetype bytes);
    // An answer with the given status line ("404 Not Found") and body.
    static QByteArray Status(const QByteArray &status, const QByteArray &body);
    // `raw`'s head, then its body a byte at a time.
    static Answer Dripping(const QByteArray &raw, std::chrono::milliseconds interval);
    // A "200 OK" without a length whose body never ends.
    static Answer Endless(const QByteArray &chunk = QByteArray(64 * 1024, 'x'));
    static Answer Silence();
    // `raw` (an answer's start), then silence.
    static Answer Stalling(const QByteArray &raw);

    void SetResponse(const QByteArray &raw);
    // The answer for requests of one path ("/RN.doc"); other paths get the common answer.
    void SetResponse(const QByteArray &path, const QByteArray &raw);
    void SetAnswer(const QByteArray &path, const Answer &answer);
    // Every answer silent (paths of their own included) while set.
    void SetSilent(bool silent);

    quint16 Port() const { return m_port; }
    QUrl Url(const QString &path) const;
    // The request heads received so far (request line and headers).
    QList<QByteArray> Requests() const;
    // Connections accepted and not yet closed by either side.
    int OpenConnections() const;
    // Bytes written for requests of `path` so far (heads included).
    qint64 BytesSent(const QByteArray &path) const;

private:
    void Run(std::promise<quint16> *ready);
    void Serve(qintptr descriptor);

    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    Answer m_answer;
    QMap<QByteArray, Answer> m_byPath;
    bool m_silent = false;
    QList<QByteArray> m_requests;
    QMap<QByteArray, qint64> m_sent;
    int m_open = 0;
    std::vector<std::thread> m_connections; // joined by the accepting thread as it ends
    std::thread m_thread;
};

} // namespace lumidor::test
