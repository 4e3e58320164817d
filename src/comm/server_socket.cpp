#include "comm/server_socket.h"

#include "comm/log.h"
#include "comm/services.h"
#include "comm/settings.h"

namespace lumidor {

TServerSocket::TServerSocket(TServerSocketTexts texts, TSetting<bool> enabled)
    : m_texts(std::move(texts)), m_enabled(enabled),
      m_listener(m_texts.ThreadName, m_texts.CrashPrefix, m_texts.LogName)
{
}

TServerSocket::~TServerSocket()
{
    Stop();
}

void TServerSocket::SetStartFailedHandler(std::function<void()> handler)
{
    std::lock_guard guard(m_handlerLock);
    m_startFailed = std::move(handler);
}

void TServerSocket::SetPerAddressRefusalLine(std::function<QString(const QString &address)> line)
{
    m_listener.SetPerAddressRefusalLine(std::move(line));
}

bool TServerSocket::Start(quint16 port, bool loopbackOnly, const TConnectionLimits &limits,
                          TTcpListener::TThreadFactory factory)
{
    if (Running())
        return true;
    AddToLog(m_texts.Starting + QString::number(port));
    m_listener.SetLimits(limits);
    if (m_listener.Open(port, loopbackOnly, std::move(factory)))
        return true;
    // The reason first, while errno still holds it.
    const QString reason = LastErrorText();
    AddToLog(m_texts.StartFailed(reason));
    // Written before anyone is told: the next start must not try again even if the user never
    // answers the box.
    if (SettingsExist())
        Settings().Write(m_enabled, false);
    std::function<void()> failed;
    {
        std::lock_guard guard(m_handlerLock);
        failed = m_startFailed;
    }
    if (failed)
        failed();
    return false;
}

void TServerSocket::Stop()
{
    if (!Running())
        return;
    AddToLog(m_texts.Stopping);
    m_listener.Close();
}

} // namespace lumidor
