#include "support/fake_media_players.h"

namespace lumidor::test {

TFakeMediaPlayers::TFakeMediaPlayers(QList<Player> players) : m_players(std::move(players)) {}

void TFakeMediaPlayers::SetPlayers(QList<Player> players)
{
    std::lock_guard guard(m_lock);
    m_players = std::move(players);
}

QList<std::pair<QString, TMediaCommand>> TFakeMediaPlayers::Offered() const
{
    std::lock_guard guard(m_lock);
    return m_offered;
}

QStringList TFakeMediaPlayers::Players()
{
    std::lock_guard guard(m_lock);
    QStringList names;
    for (const Player &p : m_players)
        names.append(p.name);
    return names;
}

bool TFakeMediaPlayers::Send(const QString &player, TMediaCommand command)
{
    std::lock_guard guard(m_lock);
    m_offered.append({player, command});
    for (const Player &p : m_players) {
        if (p.name == player)
            return p.accepts;
    }
    return false;
}

} // namespace lumidor::test
