#include "comm/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumidor {

class TTcpListener::TAcceptThread final : public TThread
{
public:
    TAcceptThread(const QString &name, const QString &crashPrefix, int socket,
                  std::function<void(int)> accept, std::function<void()> pass)
        : TThread(name, crashPrefix), m_socket(socket), m_accept(std::move(accept)), m_pass(std::move(pass))
    {
    }
    ~TAcceptThread() override { Stop(); }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            pollfd fd{m_socket, POLLIN, 0};
            if (::poll(&fd, 1, 50) > 0) {
                const int socket = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (socket >= 0)
                    m_accept(socket);
            }
            if (m_pass)
                m_pass();
        }
    }

private:
    int m_socket;
    std::function<void(int)> m_accept;
    std::function<void()> m_pass;
};

TTcpListener::TTcpListener(QString threadName, QString crashPrefix)
    : m_threadName(std::move(threadName)), m_crashPrefix(std::move(crashPrefix))
{
}

TTcpListener::~TTcpListener()
{
    Close();
}

bool TTcpListener::Open(quint16 port, bool loopbackOnly, std::function<void(int)> accept,
                        std::function<void()> pass)
{
    if (IsOpen())
        return true;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener);
        errno = error;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_socket = listener;
    m_thread = std::make_unique<TAcceptThread>(m_threadName, m_crashPrefix, listener, std::move(accept),
                                               std::move(pass));
    m_thread->Start();
    return true;
}

void TTcpListener::Close()
{
    if (!IsOpen())
        return;
    m_thread.reset(); // stops and joins it
    ::close(m_socket.exchange(-1));
    m_port = 0;
}

} // namespace lumidor
