// lumidor-test: threaded
#include "comm/computer_units.h"
#include "comm/log.h"
#include "support/fake_media_players.h"
#include "support/fake_power.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;

namespace {

using Offer = std::pair<QString, TMediaCommand>;
using MediaRoutine = void (TComputerSideUnits::*)();

struct Units
{
    std::shared_ptr<TFakeMediaPlayers> players = std::make_shared<TFakeMediaPlayers>();
    std::shared_ptr<TFakePower> power = std::make_shared<TFakePower>();
    RecordingLog log;
    std::unique_ptr<TComputerSideUnits> units =
        std::make_unique<TComputerSideUnits>(players, power, log.Sink());
};

const QString kAlpha = QStringLiteral("org.mpris.MediaPlayer2.alpha");
const QString kBeta = QStringLiteral("org.mpris.MediaPlayer2.beta");
const QString kGamma = QStringLiteral("org.mpris.MediaPlayer2.gamma");

} // namespace

TEST(ComputerSideUnitsMedia, EachRoutineSendsItsCommand)
{
    const struct
    {
        MediaRoutine routine;
        TMediaCommand command;
    } cases[] = {
        {&TComputerSideUnits::MediaPlayerPlayPause, TMediaCommand::PlayPause},
        {&TComputerSideUnits::MediaPlayerStop, TMediaCommand::Stop},
        {&TComputerSideUnits::MediaPlayerPrevious, TMediaCommand::PreviousTrack},
        {&TComputerSideUnits::MediaPlayerNext, TMediaCommand::NextTrack},
    };
    for (const auto &c : cases) {
        Units u;
        u.players->SetPlayers({{kAlpha, true}});
        (u.units.get()->*c.routine)();
        EXPECT_EQ(u.players->Offered(), (QList<Offer>{{kAlpha, c.command}})) << int(c.command);
        EXPECT_TRUE(u.power->Requests().isEmpty());
    }
    EXPECT_EQ(int(TMediaCommand::PlayPause), 14);
    EXPECT_EQ(int(TMediaCommand::Stop), 13);
    EXPECT_EQ(int(TMediaCommand::PreviousTrack), 12);
    EXPECT_EQ(int(TMediaCommand::NextTrack), 11);
}

TEST(ComputerSideUnitsMedia, OnlyTheFirstAnsweringPlayerGetsTheCommand)
{
    const struct
    {
        const char *name;
        QList<TFakeMediaPlayers::Player> players;
        QStringList offeredTo;
    } cases[] = {
        {"first answers", {{kAlpha, true}, {kBeta, true}}, {kAlpha}},
        {"first refuses", {{kAlpha, false}, {kBeta, true}, {kGamma, true}}, {kAlpha, kBeta}},
        {"none answers", {{kAlpha, false}, {kBeta, false}}, {kAlpha, kBeta}},
        {"no player", {}, {}},
    };
    for (const auto &c : cases) {
        Units u;
        u.players->SetPlayers(c.players);
        u.units->MediaPlayerNext();
        QStringList offeredTo;
        for (const Offer &offer : u.players->Offered()) {
            offeredTo.append(offer.first);
            EXPECT_EQ(offer.second, TMediaCommand::NextTrack) << c.name;
        }
        EXPECT_EQ(offeredTo, c.offeredTo) << c.name;
        // Nobody answering is no error worth a line.
        EXPECT_TRUE(u.log.Lines().isEmpty()) << c.name;
    }
}

namespace {
struct ExitCase
{
    const char *name;
    void (TComputerSideUnits::*routine)();
    TPowerAction action;
    QString failureLine;
};
const ExitCase kExitCases[] = {
    {"shut down", &TComputerSideUnits::ShutDownComputer, TPowerAction::PowerOff,
     QStringLiteral("Shut down failed: refused by test")},
    {"restart", &TComputerSideUnits::RebootComputer, TPowerAction::Reboot,
     QStringLiteral("Restart failed: refused by test")},
};
} // namespace

TEST(ComputerSideUnitsExit, AllowedActionIsRequestedSilently)
{
    for (const ExitCase &c : kExitCases) {
        Units u;
        (u.units.get()->*c.routine)();
        EXPECT_EQ(u.power->Checks(), QList<TPowerAction>{c.action}) << c.name;
        EXPECT_EQ(u.power->Requests(), QList<TPowerAction>{c.action}) << c.name;
        EXPECT_TRUE(u.log.Lines().isEmpty()) << c.name;
    }
}

TEST(ComputerSideUnitsExit, RefusedPrivilegeIsLoggedAndTheActionStillTried)
{
    for (const ExitCase &c : kExitCases) {
        Units u;
        u.power->SetAllowed(c.action, false);
        (u.units.get()->*c.routine)();
        EXPECT_EQ(u.log.Lines(), QStringList{QStringLiteral("NTSetPrivilege failed")}) << c.name;
        EXPECT_EQ(u.power->Requests(), QList<TPowerAction>{c.action}) << c.name;
    }
}

TEST(ComputerSideUnitsExit, FailedRequestIsLoggedWithItsReason)
{
    for (const ExitCase &c : kExitCases) {
        Units u;
        u.power->SetAllowed(c.action, false);
        u.power->SetAnswer(c.action, TFakePower::Answer::Refuse);
        (u.units.get()->*c.routine)();
        EXPECT_EQ(u.log.Lines(), (QStringList{QStringLiteral("NTSetPrivilege failed"), c.failureLine}))
            << c.name;
    }
}

namespace {
struct SuspendCase
{
    const char *name;
    void (TComputerSideUnits::*routine)();
    TPowerAction action;
};
const SuspendCase kSuspendCases[] = {
    {"standby", &TComputerSideUnits::StartStandby, TPowerAction::Suspend},
    {"hibernate", &TComputerSideUnits::StartHibernate, TPowerAction::Hibernate},
};
} // namespace

TEST(ComputerSideUnitsSuspend, RunsInItsOwnThreadAndFreesItselfWhenDone)
{
    for (const SuspendCase &c : kSuspendCases) {
        Units u;
        // The request blocks until the gate opens, as a suspend that returns only after the
        // wake-up does: the caller must not wait for it.
        u.power->CloseGate();
        (u.units.get()->*c.routine)();
        ASSERT_TRUE(u.power->WaitForRequests(1, 20s)) << c.name;
        EXPECT_EQ(u.power->Requests(), QList<TPowerAction>{c.action}) << c.name;
        EXPECT_EQ(u.units->SuspendThreadCount(), 1) << c.name;
        // Neither check nor privilege step before a suspend.
        EXPECT_TRUE(u.power->Checks().isEmpty()) << c.name;
        u.power->OpenGate();
        EXPECT_TRUE(WaitUntil([&] { return u.units->SuspendThreadCount() == 0; })) << c.name;
        EXPECT_TRUE(u.log.Lines().isEmpty()) << c.name;
    }
}

TEST(ComputerSideUnitsSuspend, FailedRequestLogsSetSuspendStateFailed)
{
    for (const SuspendCase &c : kSuspendCases) {
        Units u;
        u.power->SetAnswer(c.action, TFakePower::Answer::Refuse);
        (u.units.get()->*c.routine)();
        EXPECT_TRUE(WaitUntil([&] { return u.units->SuspendThreadCount() == 0; })) << c.name;
        EXPECT_EQ(u.log.Lines(), QStringList{QStringLiteral("SetSuspendState failed")}) << c.name;
    }
}

TEST(ComputerSideUnitsSuspend, DestructionWaitsForRunningThreads)
{
    Units u;
    u.power->SetAnswer(TPowerAction::Suspend, TFakePower::Answer::Refuse);
    u.power->SetAnswer(TPowerAction::Hibernate, TFakePower::Answer::Refuse);
    u.power->CloseGate();
    u.units->StartStandby();
    u.units->StartHibernate();
    ASSERT_TRUE(u.power->WaitForRequests(2, 20s));
    EXPECT_EQ(u.units->SuspendThreadCount(), 2);

    std::thread opener([&] { u.power->OpenGate(); });
    u.units.reset();
    opener.join();
    // Both threads finished their requests before the owner was gone.
    EXPECT_EQ(u.log.Lines(), (QStringList{QStringLiteral("SetSuspendState failed"),
                                          QStringLiteral("SetSuspendState failed")}));
}

TEST(ComputerSideUnitsSuspend, FreeingWithoutAnEventLoopTakesOnlyEndedThreads)
{
    Units u;
    u.power->CloseGate();
    u.units->StartStandby();
    ASSERT_TRUE(u.power->WaitForRequests(1, 20s));
    u.units->FreeEndedThreads();
    EXPECT_EQ(u.units->SuspendThreadCount(), 1); // still inside its request
    u.power->OpenGate();
    // No events run here: the owner frees the ended thread when asked (as each start does).
    for (int i = 0; i < 20000 && u.units->SuspendThreadCount() > 0; ++i) {
        std::this_thread::sleep_for(1ms);
        u.units->FreeEndedThreads();
    }
    EXPECT_EQ(u.units->SuspendThreadCount(), 0);
}

TEST(ComputerSideUnitsSuspend, CrashInsideTheThreadGoesToTheErrorList)
{
    const struct
    {
        void (TComputerSideUnits::*routine)();
        TPowerAction action;
        QString crashText;
    } cases[] = {
        {&TComputerSideUnits::StartStandby, TPowerAction::Suspend,
         QStringLiteral("Standby thread has crashed: power layer exploded")},
        {&TComputerSideUnits::StartHibernate, TPowerAction::Hibernate,
         QStringLiteral("Hibernate thread has crashed: power layer exploded")},
    };
    while (TakeThreadError()) {
    }
    for (const auto &c : cases) {
        Units u;
        u.power->SetAnswer(c.action, TFakePower::Answer::Throw, QStringLiteral("power layer exploded"));
        (u.units.get()->*c.routine)();
        EXPECT_TRUE(WaitUntil([&] { return u.units->SuspendThreadCount() == 0; })) << c.crashText.toStdString();
        // The error list keeps it as a time-stamped log line.
        const std::optional<QString> crash = TakeThreadError();
        ASSERT_TRUE(crash.has_value()) << c.crashText.toStdString();
        EXPECT_TRUE(crash->endsWith(QStringLiteral(" : ") + c.crashText)) << crash->toStdString();
        EXPECT_FALSE(TakeThreadError().has_value());
        // A crash is no failed request.
        EXPECT_TRUE(u.log.Lines().isEmpty()) << c.crashText.toStdString();
    }
}
