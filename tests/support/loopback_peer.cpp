#include "support/loopback_peer.h"

#include "comm/main_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumidor::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TLoopbackPeer::TLoopbackPeer(int socket, TNetworkSide side)
    : m_socket(socket), m_stream(std::make_unique<TMyWinSocketStream>(socket, 10s)), m_reader(*m_stream, side)
{
}

TLoopbackPeer::~TLoopbackPeer()
{
    m_stream.reset();
    ::close(m_socket);
}

std::unique_ptr<TLoopbackPeer> TLoopbackPeer::Connect(quint16 port, TNetworkSide side)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (socket >= 0)
            ::close(socket);
        return nullptr;
    }
    return std::make_unique<TLoopbackPeer>(socket, side);
}

bool TLoopbackPeer::Send(const QByteArray &bytes)
{
    return m_stream->WriteAll(bytes);
}

bool TLoopbackPeer::WaitReadable(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (MainThread::IsMain())
            MainThread::ServePending();
        if (m_stream->WaitForData(5ms))
            return true;
    }
    return false;
}

TNetworkReadResult TLoopbackPeer::Read(std::chrono::milliseconds limit)
{
    if (!WaitReadable(limit))
        return {};
    return m_reader.ReadMessage();
}

QByteArray TLoopbackPeer::ReadRaw(qsizetype size, std::chrono::milliseconds limit)
{
    QByteArray bytes(size, '\0');
    if (!WaitReadable(limit) || !m_stream->ReadExact(bytes.data(), size))
        return {};
    return bytes;
}

bool TLoopbackPeer::WaitClosed(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (!WaitReadable(deadline - Clock::now() > 0ms
                              ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                              : 0ms))
            return false;
        char byte = 0;
        const auto got = ::recv(m_socket, &byte, 1, MSG_DONTWAIT);
        if (got <= 0)
            return true;
    }
    return false;
}

bool TLoopbackPeer::Silent(std::chrono::milliseconds quiet)
{
    return !WaitReadable(quiet);
}

TLoopbackListener::TLoopbackListener()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(m_socket, 16) == 0 &&
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    ::close(m_socket);
}

std::unique_ptr<TLoopbackPeer> TLoopbackListener::Accept(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (MainThread::IsMain())
            MainThread::ServePending();
        pollfd fd{m_socket, POLLIN, 0};
        if (::poll(&fd, 1, 5) > 0) {
            const int socket = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket >= 0)
                return std::make_unique<TLoopbackPeer>(socket, TNetworkSide::Server);
        }
    }
    return nullptr;
}

} // namespace lumidor::test
