#include "comm/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace lumidor {

class TTcpListener::TAcceptThread final : public TThread
{
public:
    TAcceptThread(TTcpListener &listener, int socket)
        : TThread(listener.m_threadName, listener.m_crashPrefix), m_listener(listener), m_socket(socket)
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
                    m_listener.Accept(socket);
            }
            m_listener.ReapThreads(false);
        }
    }

private:
    TTcpListener &m_listener;
    int m_socket;
};

TTcpListener::TTcpListener(QString threadName, QString crashPrefix)
    : m_threadName(std::move(threadName)), m_crashPrefix(std::move(crashPrefix))
{
}

TTcpListener::~TTcpListener()
{
    Close();
}

bool TTcpListener::Open(quint16 port, bool loopbackOnly, TThreadFactory factory)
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
    m_factory = std::move(factory);
    m_port = ntohs(address.sin_port);
    m_socket = listener;
    m_thread = std::make_unique<TAcceptThread>(*this, listener);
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
    ReapThreads(true);
}

int TTcpListener::ConnectionCount() const
{
    std::lock_guard guard(m_threadsLock);
    return int(std::count_if(m_threads.begin(), m_threads.end(),
                             [](const auto &thread) { return !thread->Finished(); }));
}

void TTcpListener::Accept(int socket)
{
    std::unique_ptr<TConnectionThread> thread = m_factory(socket);
    thread->Start();
    std::lock_guard guard(m_threadsLock);
    m_threads.push_back(std::move(thread));
}

void TTcpListener::ReapThreads(bool all)
{
    std::vector<std::unique_ptr<TConnectionThread>> ended;
    {
        std::lock_guard guard(m_threadsLock);
        auto split = std::stable_partition(m_threads.begin(), m_threads.end(),
                                           [all](const auto &thread) { return !all && !thread->Finished(); });
        std::move(split, m_threads.end(), std::back_inserter(ended));
        m_threads.erase(split, m_threads.end());
    }
    for (auto &thread : ended)
        thread->Abort();
    for (auto &thread : ended)
        thread->WaitFor();
}

} // namespace lumidor
