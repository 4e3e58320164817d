#include "platform/media_players.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <algorithm>

namespace lumidor {

namespace {
const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
} // namespace

TMprisMediaPlayers::TMprisMediaPlayers(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

QStringList TMprisMediaPlayers::Players()
{
    if (!m_bus.isConnected())
        return {};
    QDBusConnectionInterface *busInterface = m_bus.interface();
    if (!busInterface)
        return {};
    const QDBusReply<QStringList> names = busInterface->registeredServiceNames();
    if (!names.isValid())
        return {};
    QStringList players;
    for (const QString &name : names.value()) {
        if (name.startsWith(kPlayerPrefix) && name.size() > kPlayerPrefix.size())
            players.append(name);
    }
    std::sort(players.begin(), players.end());
    return players;
}

bool TMprisMediaPlayers::Send(const QString &player, TMediaCommand command)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(player, kPlayerPath, kPlayerInterface, MethodName(command));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString TMprisMediaPlayers::MethodName(TMediaCommand command)
{
    switch (command) {
    case TMediaCommand::PlayPause:
        return QStringLiteral("PlayPause");
    case TMediaCommand::Stop:
        return QStringLiteral("Stop");
    case TMediaCommand::PreviousTrack:
        return QStringLiteral("Previous");
    case TMediaCommand::NextTrack:
        return QStringLiteral("Next");
    }
    return QString();
}

std::unique_ptr<IMediaPlayers> CreateSessionMediaPlayers()
{
    return std::make_unique<TMprisMediaPlayers>(QDBusConnection::sessionBus());
}

} // namespace lumidor
