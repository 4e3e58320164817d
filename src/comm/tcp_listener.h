#pragma once

// A listening TCP socket and the thread that accepts its connections: the servers of the network
// link and of the web control share it. Every accepted socket is handed to the accept handler in
// the listener's thread; the pass handler runs after every pass (at least every 50 ms), where a
// server frees the threads of connections that ended.
//
// Open and Close belong to the thread that owns the server (the main thread); Close stops and
// joins the accept thread before the socket is closed.

#include "comm/thread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace lumidor {

class TTcpListener
{
public:
    // `threadName` and `crashPrefix` name the accept thread.
    TTcpListener(QString threadName, QString crashPrefix);
    ~TTcpListener();
    TTcpListener(const TTcpListener &) = delete;
    TTcpListener &operator=(const TTcpListener &) = delete;

    // Listens on `port` (0: a free port) of every IPv4 address, or of the loopback address only,
    // and starts accepting. False when the port cannot be opened (errno tells why).
    bool Open(quint16 port, bool loopbackOnly, std::function<void(int socket)> accept,
              std::function<void()> pass);
    void Close();
    bool IsOpen() const { return m_socket.load() >= 0; }
    // The port listened on (0 when closed).
    quint16 Port() const { return m_port.load(); }

private:
    class TAcceptThread;

    QString m_threadName;
    QString m_crashPrefix;
    std::unique_ptr<TAcceptThread> m_thread;
    std::atomic<int> m_socket{-1};
    std::atomic<quint16> m_port{0};
};

} // namespace lumidor
