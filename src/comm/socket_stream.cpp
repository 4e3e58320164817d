#include "comm/socket_stream.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumidor {

namespace {

void AddressOf(int socket, bool peer, QString &address, quint16 &port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto *raw = reinterpret_cast<sockaddr *>(&storage);
    const int result = peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length);
    if (result != 0 || (storage.ss_family != AF_INET && storage.ss_family != AF_INET6))
        return;
    const QHostAddress host(raw);
    // An IPv4 peer on a dual-stack socket is shown as the plain IPv4 address.
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    address = mapped ? QHostAddress(v4).toString() : host.toString();
    port = storage.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(raw)->sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6 *>(raw)->sin6_port);
}

} // namespace

TMyWinSocketStream::TMyWinSocketStream(int socket, std::chrono::milliseconds timeout)
    : m_socket(socket), m_timeout(timeout.count())
{
    AddressOf(m_socket, true, m_peerAddress, m_peerPort);
    AddressOf(m_socket, false, m_localAddress, m_localPort);
}

bool TMyWinSocketStream::WaitFor(short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (m_aborted)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_socket, events, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        return !m_aborted;
    }
}

bool TMyWinSocketStream::WaitForData(std::chrono::milliseconds timeout)
{
    return WaitFor(POLLIN, std::chrono::steady_clock::now() + timeout);
}

bool TMyWinSocketStream::Transfer(bool write, char *data, qsizetype size)
{
    const auto deadline = std::chrono::steady_clock::now() + Timeout();
    std::atomic<std::uint64_t> &counter = write ? m_bytesWritten : m_bytesRead;
    qsizetype done = 0;
    while (done < size) {
        if (!WaitFor(write ? POLLOUT : POLLIN, deadline))
            return false;
        const size_t left = static_cast<size_t>(size - done);
        const ssize_t n = write ? ::send(m_socket, data + done, left, MSG_NOSIGNAL)
                                : ::recv(m_socket, data + done, left, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        done += n;
        counter += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool TMyWinSocketStream::ReadExact(char *data, qsizetype size)
{
    return Transfer(false, data, size);
}

bool TMyWinSocketStream::WriteAll(const char *data, qsizetype size)
{
    // send() only reads the buffer.
    return Transfer(true, const_cast<char *>(data), size);
}

void TMyWinSocketStream::Abort()
{
    m_aborted = true;
    ::shutdown(m_socket, SHUT_RDWR);
}

} // namespace lumidor
