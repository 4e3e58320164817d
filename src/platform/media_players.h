#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumidor {

// The media commands the computer-side media-player unit sends. The values are the
// application-command codes the unit has always used, so logs and tests can speak of them.
enum class TMediaCommand : int
{
    NextTrack = 11,
    PreviousTrack = 12,
    Stop = 13,
    PlayPause = 14,
};

// The media players running in the user's session. Implementations are safe to call from
// any thread.
class IMediaPlayers
{
public:
    virtual ~IMediaPlayers() = default;
    // The players that may take a command, in the order they are to be tried. The order is
    // stable: the same players give the same order.
    virtual QStringList Players() = 0;
    // Sends one command to one player and waits for its answer; true when the player
    // accepted it.
    virtual bool Send(const QString &player, TMediaCommand command) = 0;
};

// Media players reached through MPRIS (org.mpris.MediaPlayer2.Player) on a D-Bus: every
// bus name that starts with "org.mpris.MediaPlayer2." is a player, tried in the order of
// their names.
class TMprisMediaPlayers final : public IMediaPlayers
{
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    explicit TMprisMediaPlayers(QDBusConnection bus, int timeoutMs = kDefaultTimeoutMs);

    QStringList Players() override;
    bool Send(const QString &player, TMediaCommand command) override;

    // The MPRIS method that carries a command.
    static QString MethodName(TMediaCommand command);

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};

// The players of the user's session bus (DBUS_SESSION_BUS_ADDRESS).
std::unique_ptr<IMediaPlayers> CreateSessionMediaPlayers();

} // namespace lumidor
