// lumidor-test: dbus
// Not run under ThreadSanitizer: QtDBus hands every message between its own thread and the
// caller through Qt's futex-based locks, which an uninstrumented Qt hides from the sanitizer, so
// each run reports races inside Qt. The units' own threading is checked there with fakes
// (test_computer_units).
// The computer-side units against mock media players and a mock logind on the private bus.
#include "comm/computer_units.h"
#include "support/recording_log.h"
#include "support/mock_logind.h"
#include "support/mock_mpris_player.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

class ComputerUnitsOnBus : public ::testing::Test
{
protected:
    // Created after the mock, so logind calls go to it.
    std::unique_ptr<TComputerSideUnits> MakeUnits()
    {
        return std::make_unique<TComputerSideUnits>(CreateSessionMediaPlayers(), CreateLogindPower(),
                                                    log.Sink());
    }
    RecordingLog log;
};

} // namespace

TEST_F(ComputerUnitsOnBus, MediaCommandsReachTheFirstAnsweringPlayerOnly)
{
    const struct
    {
        void (TComputerSideUnits::*routine)();
        QString method;
    } cases[] = {
        {&TComputerSideUnits::MediaPlayerPlayPause, QStringLiteral("PlayPause")},
        {&TComputerSideUnits::MediaPlayerStop, QStringLiteral("Stop")},
        {&TComputerSideUnits::MediaPlayerPrevious, QStringLiteral("Previous")},
        {&TComputerSideUnits::MediaPlayerNext, QStringLiteral("Next")},
    };
    // "alpha" comes first but refuses, "beta" answers, "gamma" would answer too.
    TMockMprisPlayer gamma(QStringLiteral("org.mpris.MediaPlayer2.gamma"));
    TMockMprisPlayer alpha(QStringLiteral("org.mpris.MediaPlayer2.alpha"), false);
    TMockMprisPlayer beta(QStringLiteral("org.mpris.MediaPlayer2.beta"));
    const auto units = MakeUnits();
    QStringList methods;
    for (const auto &c : cases) {
        (units.get()->*c.routine)();
        methods << c.method;
    }
    EXPECT_EQ(alpha.Calls(), methods);
    EXPECT_EQ(beta.Calls(), methods);
    EXPECT_TRUE(gamma.Calls().isEmpty());
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST_F(ComputerUnitsOnBus, ShutDownAndRestartReachLogind)
{
    TMockLogind logind;
    const auto units = MakeUnits();
    units->ShutDownComputer();
    units->RebootComputer();
    EXPECT_EQ(logind.Calls(), (QStringList{QStringLiteral("CanPowerOff"), QStringLiteral("PowerOff false"),
                                           QStringLiteral("CanReboot"), QStringLiteral("Reboot false")}));
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST_F(ComputerUnitsOnBus, PrivilegeRefusedIsLoggedAndStillAttempted)
{
    TMockLogind logind;
    logind.SetCheckAnswer(QStringLiteral("CanPowerOff"), QStringLiteral("challenge"));
    logind.SetCheckAnswer(QStringLiteral("CanReboot"), QStringLiteral("no"));
    logind.FailAction(QStringLiteral("Reboot"));
    const auto units = MakeUnits();
    units->ShutDownComputer();
    units->RebootComputer();
    EXPECT_EQ(logind.CallsOf(QStringLiteral("PowerOff")), QStringList{QStringLiteral("PowerOff false")});
    EXPECT_EQ(logind.CallsOf(QStringLiteral("Reboot")), QStringList{QStringLiteral("Reboot false")});
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("NTSetPrivilege failed"));
    EXPECT_EQ(lines[1], QStringLiteral("NTSetPrivilege failed"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Restart failed: "))) << lines[2].toStdString();
}

TEST_F(ComputerUnitsOnBus, StandbyAndHibernateReachLogindFromTheirThreads)
{
    TMockLogind logind;
    logind.FailAction(QStringLiteral("Hibernate"));
    auto units = MakeUnits();
    units->StartStandby();
    ASSERT_TRUE(WaitUntil([&] { return units->SuspendThreadCount() == 0; }));
    EXPECT_EQ(logind.Calls(), QStringList{QStringLiteral("Suspend false")});
    EXPECT_TRUE(log.Lines().isEmpty());

    units->StartHibernate();
    ASSERT_TRUE(WaitUntil([&] { return units->SuspendThreadCount() == 0; }));
    EXPECT_EQ(logind.CallsOf(QStringLiteral("Hibernate")), QStringList{QStringLiteral("Hibernate false")});
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("SetSuspendState failed")});
}
