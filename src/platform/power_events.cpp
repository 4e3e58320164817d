#include "platform/power_events.h"

#include "platform/power.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>

#include <unistd.h>

namespace lumidor {

TInhibitLock &TInhibitLock::operator=(TInhibitLock &&other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void TInhibitLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

TInhibitLock LogindInhibit(QDBusConnection &bus, const QString &what, const QString &why, const QString &mode,
                           int timeoutMs, QString *error)
{
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no connection to the bus");
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << what << kLogindWho << why << mode;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error)
            *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return {};
    }
    const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        if (error)
            *error = QStringLiteral("no file descriptor in the answer");
        return {};
    }
    // The message's descriptor closes with the message: keep a copy of our own.
    const int own = ::dup(fd.fileDescriptor());
    return own >= 0 ? TInhibitLock(own) : TInhibitLock();
}

TLogindPowerEvents::TLogindPowerEvents(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
    if (m_bus.isConnected())
        m_watching = m_bus.connect(kLogindService, kLogindPath, kLogindManager,
                                   QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
}

TLogindPowerEvents::~TLogindPowerEvents()
{
    if (m_watching)
        m_bus.disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(PrepareForSleep(bool)));
}

void TLogindPowerEvents::PrepareForSleep(bool start)
{
    if (OnPrepareForSleep)
        OnPrepareForSleep(start);
}

bool TLogindPowerEvents::TakeSleepDelay()
{
    if (!m_sleepDelay.Held())
        m_sleepDelay =
            LogindInhibit(m_bus, QStringLiteral("sleep"), SleepWhy, QStringLiteral("delay"), m_timeoutMs);
    return m_sleepDelay.Held();
}

void TLogindPowerEvents::ReleaseSleepDelay()
{
    m_sleepDelay.Release();
}

TLogindKeepAwake::TLogindKeepAwake(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

bool TLogindKeepAwake::Request()
{
    if (!m_idleBlock.Held())
        m_idleBlock =
            LogindInhibit(m_bus, QStringLiteral("idle"), IdleWhy, QStringLiteral("block"), m_timeoutMs);
    return m_idleBlock.Held();
}

bool TLogindKeepAwake::Release()
{
    const bool held = m_idleBlock.Held();
    m_idleBlock.Release();
    return held;
}

std::unique_ptr<TLogindPowerEvents> CreateLogindPowerEvents()
{
    return std::make_unique<TLogindPowerEvents>(LogindBus());
}

std::unique_ptr<TLogindKeepAwake> CreateLogindKeepAwake()
{
    return std::make_unique<TLogindKeepAwake>(LogindBus());
}

} // namespace lumidor

#include "moc_power_events.cpp"
