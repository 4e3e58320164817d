#include "comm/tcp_listener.h"

#include "comm/log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace lumidor {

namespace {

// The IPv4 address of the peer of an accepted socket ("?" when it cannot be told).
QString PeerAddressText(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
        return QStringLiteral("?");
    return QString::fromLatin1(text);
}

} // namespace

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

TTcpListener::TTcpListener(QString threadName, QString crashPrefix, QString logName)
    : m_threadName(std::move(threadName)), m_crashPrefix(std::move(crashPrefix)),
      m_logName(std::move(logName))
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

void TTcpListener::SetLimits(const TConnectionLimits &limits)
{
    std::lock_guard guard(m_threadsLock);
    m_limits = limits;
}

int TTcpListener::ConnectionCount() const
{
    std::lock_guard guard(m_threadsLock);
    return int(std::count_if(m_threads.begin(), m_threads.end(),
                             [](const TConnection &connection) { return !connection.Thread->Finished(); }));
}

void TTcpListener::SetPerAddressRefusalLine(std::function<QString(const QString &address)> line)
{
    m_perAddressLine = std::move(line);
}

QString TTcpListener::RefusalLine(const QString &address) const
{
    std::lock_guard guard(m_threadsLock);
    int open = 0;
    int fromAddress = 0;
    for (const TConnection &connection : m_threads) {
        if (connection.Thread->Finished())
            continue;
        ++open;
        if (connection.Address == address)
            ++fromAddress;
    }
    const auto refused = [&](const QString &reason) -> QString {
        return m_logName + QStringLiteral(": connection from ") + address + QStringLiteral(" refused, ") + reason;
    };
    if (m_limits.MaxConnections > 0 && open >= m_limits.MaxConnections)
        return refused(QString::number(open) + QStringLiteral(" connections are open"));
    if (m_limits.MaxPerAddress > 0 && fromAddress >= m_limits.MaxPerAddress)
        return m_perAddressLine ? m_perAddressLine(address) : refused(QStringLiteral("too many from this address"));
    return {};
}

void TTcpListener::LogRefusal(const QString &address, const QString &line)
{
    std::chrono::milliseconds interval;
    {
        std::lock_guard guard(m_threadsLock);
        interval = m_limits.RefusalLogInterval;
    }
    const auto now = std::chrono::steady_clock::now();
    // Addresses whose last line is old enough are forgotten, so the map stays small.
    std::erase_if(m_refusalLogged, [&](const auto &entry) { return now - entry.second >= interval; });
    if (!m_refusalLogged.emplace(address, now).second)
        return;
    AddToLog(line);
}

void TTcpListener::Accept(int socket)
{
    // Counted here and added below by this thread alone: no other connection slips in between.
    const QString address = PeerAddressText(socket);
    if (const QString line = RefusalLine(address); !line.isEmpty()) {
        // Logged before the peer sees the connection end.
        LogRefusal(address, line);
        ::close(socket);
        return;
    }
    std::unique_ptr<TConnectionThread> thread = m_factory(socket);
    thread->Start();
    std::lock_guard guard(m_threadsLock);
    m_threads.push_back({std::move(thread), address});
}

void TTcpListener::ReapThreads(bool all)
{
    std::vector<TConnection> ended;
    {
        std::lock_guard guard(m_threadsLock);
        auto split =
            std::stable_partition(m_threads.begin(), m_threads.end(), [all](const TConnection &connection) {
                return !all && !connection.Thread->Finished();
            });
        std::move(split, m_threads.end(), std::back_inserter(ended));
        m_threads.erase(split, m_threads.end());
    }
    for (TConnection &connection : ended)
        connection.Thread->Abort();
    for (TConnection &connection : ended)
        connection.Thread->WaitFor();
}

} // namespace lumidor
