#pragma once

// A listening TCP socket, the thread that accepts its connections and the threads that serve
// them (one per connection): the servers of the network link and of the web control share it.
// Every accepted socket gets a connection thread from the server's factory, which the listener
// starts and keeps; threads of connections that ended are freed on every pass of the accept
// thread (at least every 50 ms).
//
// The listener bounds what peers can hold without saying a word: at most MaxConnections
// connections at once and at most MaxPerAddress from one address. A connection beyond either is
// closed as soon as it is accepted, before any thread is made for it, and logged once per address
// and RefusalLogInterval. These are the servers' only bounds on connections; how long a connection
// may stay idle is the connection thread's matter.
//
// Open and Close belong to the thread that owns the server (the main thread). Close stops and
// joins the accept thread, closes the socket, then aborts every connection and waits for its
// thread (from the main thread the wait keeps serving synchronous calls).

#include "comm/thread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lumidor {

// The thread of one connection; Abort ends its connection and the thread at once (any thread).
class TConnectionThread : public TThread
{
public:
    using TThread::TThread;
    virtual void Abort() = 0;
};

// The bounds on the connections one listener serves at once (0: no bound).
struct TConnectionLimits
{
    int MaxConnections = 64;
    int MaxPerAddress = 16;
    std::chrono::milliseconds RefusalLogInterval{60000};
};

class TTcpListener
{
public:
    // The thread that serves an accepted socket (it owns the socket); not started yet.
    using TThreadFactory = std::function<std::unique_ptr<TConnectionThread>(int socket)>;

    // `threadName` and `crashPrefix` name the accept thread; `logName` starts its log lines.
    TTcpListener(QString threadName, QString crashPrefix, QString logName);
    ~TTcpListener();
    TTcpListener(const TTcpListener &) = delete;
    TTcpListener &operator=(const TTcpListener &) = delete;

    // Listens on `port` (0: a free port) of every IPv4 address, or of the loopback address only,
    // and starts accepting. False when the port cannot be opened (errno tells why).
    bool Open(quint16 port, bool loopbackOnly, TThreadFactory factory);
    // The bounds for the connections accepted from now on (any thread).
    void SetLimits(const TConnectionLimits &limits);
    // The log line of a refusal for too many connections from one address (before Open); by
    // default "<log name>: connection from <address> refused, too many from this address".
    void SetPerAddressRefusalLine(std::function<QString(const QString &address)> line);
    void Close();
    bool IsOpen() const { return m_socket.load() >= 0; }
    // The port listened on (0 when closed).
    quint16 Port() const { return m_port.load(); }
    // Connections whose threads have not ended yet.
    int ConnectionCount() const;

private:
    class TAcceptThread;
    struct TConnection
    {
        std::unique_ptr<TConnectionThread> Thread;
        QString Address;
    };
    void Accept(int socket);
    // The log line of a connection from `address` that is refused now; empty when it is taken.
    QString RefusalLine(const QString &address) const;
    void LogRefusal(const QString &address, const QString &line);
    void ReapThreads(bool all);

    QString m_threadName;
    QString m_crashPrefix;
    QString m_logName;
    TThreadFactory m_factory;
    std::function<QString(const QString &)> m_perAddressLine;
    std::unique_ptr<TAcceptThread> m_thread;
    std::atomic<int> m_socket{-1};
    std::atomic<quint16> m_port{0};
    mutable std::mutex m_threadsLock;
    TConnectionLimits m_limits;
    std::vector<TConnection> m_threads;
    // When a refusal was last logged, by address (the accept thread's alone).
    std::map<QString, std::chrono::steady_clock::time_point> m_refusalLogged;
};

} // namespace lumidor
