#pragma once

// A blocking TCP connection's byte stream with a time-out, for the network link's threads (one
// thread per connection reads; one writer at a time). It reads and writes whole counts: a
// transfer that does not complete within the time-out, or that the peer ends, fails.
// It counts the bytes it moved and knows the peer's address for log lines.
//
// The stream does not own the socket: whoever owns the connection closes it (after the thread
// that reads has ended). Another thread may call Abort to end a blocked read or write at once.

#include "comm/network_reader.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lumidor {

class TMyWinSocketStream : public IByteSource
{
public:
    // `socket` is a connected stream socket's descriptor.
    TMyWinSocketStream(int socket, std::chrono::milliseconds timeout);

    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout.count(); }
    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(m_timeout.load()); }

    // Waits up to `timeout` for data (or the peer's end) to be readable.
    bool WaitForData(std::chrono::milliseconds timeout);
    // Reads exactly `size` bytes within the time-out.
    bool ReadExact(char *data, qsizetype size) override;
    // Writes all `size` bytes within the time-out; a peer that has gone never raises SIGPIPE.
    bool WriteAll(const char *data, qsizetype size);
    bool WriteAll(const QByteArray &bytes) { return WriteAll(bytes.constData(), bytes.size()); }

    // Ends every current and later read and write of this stream (shuts the socket down).
    void Abort();

    std::uint64_t BytesRead() const { return m_bytesRead; }
    std::uint64_t BytesWritten() const { return m_bytesWritten; }
    // The peer's address and port ("" and 0 when the socket has none).
    const QString &PeerAddress() const { return m_peerAddress; }
    quint16 PeerPort() const { return m_peerPort; }
    // This end's address and port.
    const QString &LocalAddress() const { return m_localAddress; }
    quint16 LocalPort() const { return m_localPort; }

private:
    // Waits until `events` are ready or the deadline passes.
    bool WaitFor(short events, std::chrono::steady_clock::time_point deadline);
    // Reads or writes all `size` bytes before the time-out from now.
    bool Transfer(bool write, char *data, qsizetype size);

    int m_socket;
    std::atomic<std::int64_t> m_timeout;
    std::atomic<bool> m_aborted{false};
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<std::uint64_t> m_bytesWritten{0};
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    QString m_localAddress;
    quint16 m_localPort = 0;
};

} // namespace lumidor
