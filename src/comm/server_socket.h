#pragma once

// The listening socket of one of the program's servers (the instance server and the web control)
// with what starting and stopping it means to the program, the same for both: the start is logged
// with its port; a port that cannot be opened is logged, turns the server's switch off in the
// settings (so the next start does not try again) and is handed to the hosting code, which tells
// the user; stopping a running server is logged before its connections end.
//
// Start, Stop and the destructor belong to the thread that owns the server (the main thread; a
// controller's connect may start the instance server from its own thread). The start-failed
// handler may be set from any thread.

#include "comm/setting.h"
#include "comm/tcp_listener.h"

#include <QString>

#include <functional>
#include <mutex>

namespace lumidor {

struct TServerSocketTexts
{
    // The accept thread's name, its crash text and the start of the listener's own log lines.
    QString ThreadName;
    QString CrashPrefix;
    QString LogName;
    // Logged before the port is opened, followed by the port.
    QString Starting;
    // The log line of a start that failed, given the system's reason.
    std::function<QString(const QString &reason)> StartFailed;
    // Logged before a running server closes.
    QString Stopping;
};

class TServerSocket
{
public:
    // `enabled` is the server's switch in the settings, written false when a start fails.
    TServerSocket(TServerSocketTexts texts, TSetting<bool> enabled);
    // Stops the server when it runs.
    ~TServerSocket();
    TServerSocket(const TServerSocket &) = delete;
    TServerSocket &operator=(const TServerSocket &) = delete;

    // Told when a start failed, after the switch was written off (any thread sets it; it runs in
    // the thread that started the server).
    void SetStartFailedHandler(std::function<void()> handler);
    // The log line of a refusal for too many connections from one address (before Start).
    void SetPerAddressRefusalLine(std::function<QString(const QString &address)> line);

    // Logs the start and opens `port` (0: a free one) with `limits`; true when it runs (also when
    // it ran already). False when the port cannot be opened: logged, the switch written false
    // (when settings are installed) and the start-failed handler told.
    bool Start(quint16 port, bool loopbackOnly, const TConnectionLimits &limits,
               TTcpListener::TThreadFactory factory);
    // Logs the stop and closes the socket, ending every connection; nothing when it is not running.
    void Stop();

    bool Running() const { return m_listener.IsOpen(); }
    // The port listened on (0 when stopped).
    quint16 Port() const { return m_listener.Port(); }
    // Connections whose threads have not ended yet.
    int ConnectionCount() const { return m_listener.ConnectionCount(); }

private:
    TServerSocketTexts m_texts;
    TSetting<bool> m_enabled;
    mutable std::mutex m_handlerLock;
    std::function<void()> m_startFailed;
    TTcpListener m_listener;
};

} // namespace lumidor
