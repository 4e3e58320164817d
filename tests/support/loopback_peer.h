#pragma once

// The far end of an instance-to-instance connection for tests: a raw peer on 127.0.0.1 that
// writes exact bytes and reads checked messages, and a listener that plays a server. Every read
// keeps serving the main thread's synchronous calls, so a peer can wait in the main thread
// while the code under test calls into it.

#include "comm/network_reader.h"
#include "comm/socket_stream.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>

namespace lumidor::test {

// The message if it is a T (a copy: the read result is often a temporary).
template <typename T> std::optional<T> As(const TNetworkReadResult &result)
{
    if (const T *message = result.Ok() ? std::get_if<T>(&result.Message) : nullptr)
        return *message;
    return std::nullopt;
}

class TLoopbackPeer
{
public:
    // Takes over a connected socket.
    TLoopbackPeer(int socket, TNetworkSide side);
    ~TLoopbackPeer();
    TLoopbackPeer(const TLoopbackPeer &) = delete;
    TLoopbackPeer &operator=(const TLoopbackPeer &) = delete;

    // Connects to 127.0.0.1:port; nullptr when that fails. `side` is the side this peer plays.
    static std::unique_ptr<TLoopbackPeer> Connect(quint16 port, TNetworkSide side = TNetworkSide::Client);

    bool Send(const QByteArray &bytes);
    // The next message; Status Closed when none came within `limit`.
    TNetworkReadResult Read(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Exactly `size` raw bytes (empty when they did not come within `limit`).
    QByteArray ReadRaw(qsizetype size, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when the other side closed the connection within `limit`.
    bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when nothing arrives within `quiet`.
    bool Silent(std::chrono::milliseconds quiet);

    TMyWinSocketStream &Stream() { return *m_stream; }

private:
    bool WaitReadable(std::chrono::milliseconds limit);

    int m_socket;
    std::unique_ptr<TMyWinSocketStream> m_stream;
    TNetworkMessageReader m_reader;
};

class TLoopbackListener
{
public:
    TLoopbackListener();
    ~TLoopbackListener();
    quint16 Port() const { return m_port; }
    // The next connection as a server-side peer; nullptr when none came within `limit`.
    std::unique_ptr<TLoopbackPeer> Accept(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace lumidor::test
