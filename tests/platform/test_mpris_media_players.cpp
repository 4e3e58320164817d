// lumidor-test: dbus
// Not run under ThreadSanitizer: QtDBus hands every message between its own thread and the
// caller through Qt's futex-based locks, which an uninstrumented Qt hides from the sanitizer, so
// each run reports races inside Qt. The units' own threading is checked there with fakes
// (test_computer_units).
#include "platform/media_players.h"
#include "support/mock_mpris_player.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {
const QString kAlpha = QStringLiteral("org.mpris.MediaPlayer2.alpha");
const QString kZulu = QStringLiteral("org.mpris.MediaPlayer2.zulu.instance42");

TMprisMediaPlayers SessionPlayers()
{
    return TMprisMediaPlayers(QDBusConnection::sessionBus());
}
} // namespace

TEST(MprisMediaPlayers, ListsOnlyMprisNamesInNameOrder)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    // Started out of order, and beside names that are no players.
    TMockMprisPlayer zulu(kZulu);
    TMockMprisPlayer other(QStringLiteral("org.example.NotAPlayer"));
    TMockMprisPlayer bare(QStringLiteral("org.mpris.MediaPlayer2x.alpha"));
    TMockMprisPlayer alpha(kAlpha);
    EXPECT_EQ(SessionPlayers().Players(), (QStringList{kAlpha, kZulu}));
}

TEST(MprisMediaPlayers, SendCallsThePlayerMethodAndReportsItsAnswer)
{
    const struct
    {
        TMediaCommand command;
        QString method;
    } cases[] = {
        {TMediaCommand::PlayPause, QStringLiteral("PlayPause")},
        {TMediaCommand::Stop, QStringLiteral("Stop")},
        {TMediaCommand::PreviousTrack, QStringLiteral("Previous")},
        {TMediaCommand::NextTrack, QStringLiteral("Next")},
    };
    TMockMprisPlayer alpha(kAlpha);
    TMprisMediaPlayers players = SessionPlayers();
    QStringList expected;
    for (const auto &c : cases) {
        alpha.SetAnswers(true);
        EXPECT_TRUE(players.Send(kAlpha, c.command)) << c.method.toStdString();
        alpha.SetAnswers(false);
        EXPECT_FALSE(players.Send(kAlpha, c.command)) << c.method.toStdString();
        expected << c.method << c.method;
    }
    EXPECT_EQ(alpha.Calls(), expected);
}

TEST(MprisMediaPlayers, PlayerThatLeftTheBusDoesNotAnswer)
{
    TMprisMediaPlayers players = SessionPlayers();
    {
        TMockMprisPlayer alpha(kAlpha);
        EXPECT_TRUE(players.Send(kAlpha, TMediaCommand::Stop));
    }
    EXPECT_FALSE(players.Send(kAlpha, TMediaCommand::Stop));
    EXPECT_TRUE(players.Players().isEmpty());
}

TEST(MprisMediaPlayers, NoBusMeansNoPlayers)
{
    TMprisMediaPlayers players(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/lumidor-bus"), QStringLiteral("lumidor test: no bus")));
    EXPECT_TRUE(players.Players().isEmpty());
    EXPECT_FALSE(players.Send(kAlpha, TMediaCommand::PlayPause));
}
