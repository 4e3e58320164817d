#pragma once

// A listening TCP socket, the thread that accepts its connections and the threads that serve
// them (one per connection): the servers of the network link and of the web control share it.
// Every accepted socket gets a connection thread from the server's factory, which the listener
// starts and keeps; threads of connections that ended are freed on every pass of the accept
// thread (at least every 50 ms).
//
// Open and Close belong to the thread that owns the server (the main thread). Close stops and
// joins the accept thread, closes the socket, then aborts every connection and waits for its
// thread (from the main thread the wait keeps serving synchronous calls).

#include "comm/thread.h"

#include <QString>

#include <atomic>
#include <functional>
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

class TTcpListener
{
public:
    // The thread that serves an accepted socket (it owns the socket); not started yet.
    using TThreadFactory = std::function<std::unique_ptr<TConnectionThread>(int socket)>;

    // `threadName` and `crashPrefix` name the accept thread.
    TTcpListener(QString threadName, QString crashPrefix);
    ~TTcpListener();
    TTcpListener(const TTcpListener &) = delete;
    TTcpListener &operator=(const TTcpListener &) = delete;

    // Listens on `port` (0: a free port) of every IPv4 address, or of the loopback address only,
    // and starts accepting. False when the port cannot be opened (errno tells why).
    bool Open(quint16 port, bool loopbackOnly, TThreadFactory factory);
    void Close();
    bool IsOpen() const { return m_socket.load() >= 0; }
    // The port listened on (0 when closed).
    quint16 Port() const { return m_port.load(); }
    // Connections whose threads have not ended yet.
    int ConnectionCount() const;

private:
    class TAcceptThread;
    void Accept(int socket);
    void ReapThreads(bool all);

    QString m_threadName;
    QString m_crashPrefix;
    TThreadFactory m_factory;
    std::unique_ptr<TAcceptThread> m_thread;
    std::atomic<int> m_socket{-1};
    std::atomic<quint16> m_port{0};
    mutable std::mutex m_threadsLock;
    std::vector<std::unique_ptr<TConnectionThread>> m_threads;
};

} // namespace lumidor
