#pragma once

#include "platform/media_players.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>

namespace lumidor::test {

// Media players that answer as a test says, recording every command offered to them.
class TFakeMediaPlayers final : public IMediaPlayers
{
public:
    struct Player
    {
        QString name;
        bool accepts = true;
    };

    explicit TFakeMediaPlayers(QList<Player> players = {});

    void SetPlayers(QList<Player> players);
    // Every command offered, in order, with the player it was offered to.
    QList<std::pair<QString, TMediaCommand>> Offered() const;

    QStringList Players() override;
    bool Send(const QString &player, TMediaCommand command) override;

private:
    mutable std::mutex m_lock;
    QList<Player> m_players;
    QList<std::pair<QString, TMediaCommand>> m_offered;
};

} // namespace lumidor::test
