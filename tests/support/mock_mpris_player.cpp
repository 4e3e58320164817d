#include "support/mock_mpris_player.h"

#include "comm/exception.h"

#include <QDBusConnection>
#include <QDBusError>

#include <chrono>

namespace lumidor::test {

void detail::MprisPlayerObject::Heard(const QString &method)
{
    {
        std::lock_guard guard(m_log->lock);
        m_log->calls.append(method);
    }
    if (!m_log->answers)
        sendErrorReply(QDBusError::Failed, QStringLiteral("this player does not take commands now"));
}

TMockMprisPlayer::TMockMprisPlayer(QString busName, bool answers)
    : m_busName(std::move(busName)), m_connectionName(QStringLiteral("mock player ") + m_busName)
{
    m_log->answers = answers;
    std::future<QString> ready = m_ready.get_future();
    start();
    if (ready.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        quit();
        wait();
        throw Exception(QStringLiteral("mock player ") + m_busName + QStringLiteral(" did not start"));
    }
    const QString failure = ready.get();
    if (!failure.isEmpty()) {
        wait();
        throw Exception(QStringLiteral("mock player ") + m_busName + QStringLiteral(": ") + failure);
    }
}

TMockMprisPlayer::~TMockMprisPlayer()
{
    quit();
    wait();
}

QStringList TMockMprisPlayer::Calls() const
{
    std::lock_guard guard(m_log->lock);
    return m_log->calls;
}

void TMockMprisPlayer::run()
{
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    auto player = std::make_unique<detail::MprisPlayerObject>(m_log);
    QString failure;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        if (!bus.isConnected())
            failure = QStringLiteral("no session bus: ") + bus.lastError().message();
        else if (!bus.registerObject(path, player.get(), QDBusConnection::ExportAllSlots))
            failure = QStringLiteral("cannot register the player object");
        else if (!bus.registerService(m_busName))
            failure = QStringLiteral("cannot own the name: ") + bus.lastError().message();
        m_ready.set_value(failure);
        if (failure.isEmpty())
            exec();
        bus.unregisterService(m_busName);
        bus.unregisterObject(path);
        // Gone before the connection is torn down, which the bus thread does on its own.
        player.reset();
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

} // namespace lumidor::test
