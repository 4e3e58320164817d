// lumidor-test: gui threaded dbus
// The main window across a sleep of the computer and a change of its clock, with a mock logind
// on the test's private bus and the CM11A simulator on a pseudo-terminal.

#include "simulator_window_fixture.h"

#include "house/macro_runner.h"
#include "house/macros.h"
#include "platform/clock_change.h"
#include "program/pc_macro_status.h"
#include "program/power_event_handler.h"
#include "support/mock_logind.h"
#include "support/wait_until.h"

namespace lumidor::test {
namespace {

class TTestClockChanges final : public IClockChanges
{
public:
    void Change() { OnClockChanged(); }
};

class MainFormPower : public SimulatorWindowTest
{
protected:
    TMainForm &OpenConnected()
    {
        TRunningProgramOptions options;
        options.Program.ConfigureController = UseSimulatorTimings;
        options.Program.ClockChanges = [this] {
            auto changes = std::make_unique<TTestClockChanges>();
            clock = changes.get();
            return changes;
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
    int StatusRequests()
    {
        int n = 0;
        for (const sim::TraceEntry &e : sim.Trace())
            n += e.direction == sim::Direction::FromHost && e.byte == 0x8B ? 1 : 0;
        return n;
    }

    TMockLogind logind;
    TTestClockChanges *clock = nullptr;
};

const QString kSleepDelay = QStringLiteral("sleep Lumidor Suspending communication with the interface delay");
const QString kIdleBlock = QStringLiteral("idle Lumidor PC macro is running block");

TEST_F(MainFormPower, SleepAndWakeUpCloseAndReopenTheControllerInOrder)
{
    ASSERT_TRUE(started);
    TMainForm &w = OpenConnected();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    EXPECT_EQ(logind.Inhibitors(), QStringList{kSleepDelay});
    QStringList log;
    const auto logged = [&](const QString &text) {
        for (const QString &line : TakePendingLogLines())
            log << line.section(QStringLiteral(" : "), 1);
        return log.contains(text);
    };

    logind.EmitPrepareForSleep(true);
    ASSERT_TRUE(WaitUntil([&] { return logged(QStringLiteral("Going to sleep; finished")); }));
    EXPECT_FALSE(w.Core().Gateway()->Active());
    // The computer may sleep now: the delay is let go.
    EXPECT_TRUE(WaitUntil([&] { return logind.Inhibitors().isEmpty(); }));

    const int requestsBefore = StatusRequests();
    logind.EmitPrepareForSleep(false);
    ASSERT_TRUE(WaitUntil([&] { return logged(QStringLiteral("Resume from sleep; finished")); }));
    // The controller comes back on the simulator: its first status request makes it active.
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    EXPECT_GT(StatusRequests(), requestsBefore);
    EXPECT_EQ(logind.Inhibitors(), QStringList{kSleepDelay});

    const QStringList order = {QStringLiteral("PBT_APMSUSPEND received"),
                               QStringLiteral("Going to sleep; suspend communication"),
                               QStringLiteral("Going to sleep; finished"),
                               QStringLiteral("PBT_APMRESUMEAUTOMATIC received"),
                               QStringLiteral("Resume from sleep; resume communication"),
                               QStringLiteral("Resume from sleep; finished")};
    int at = -1;
    for (const QString &text : order) {
        const int next = log.indexOf(text, at + 1);
        EXPECT_GT(next, at) << text.toStdString();
        at = std::max(at, next);
    }
}

TEST_F(MainFormPower, ClockChangeRightAfterWakingIsIgnoredALaterOneResetsAndAsksTheStatus)
{
    ASSERT_TRUE(started);
    TMainForm &w = OpenConnected();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    w.Core().PowerEventHandler()->Suspend();
    w.Core().PowerEventHandler()->Resume();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    TakePendingLogLines();

    // What the controller hears gives the unit a change time; a clock change inside the window
    // leaves it, a later one resets it so no function counts as older. The unit lies outside the
    // monitored house code, so the status request that follows the change does not give it a
    // new change time before the test looks.
    const auto changeTime = [&] {
        return TGatewayTables::Cell(w.Core().Gateway()->Snapshot().UnitChangeTimes, 'B', 1);
    };
    ASSERT_EQ(w.Core().Gateway()->MonitoredHouse(), 'A');
    ASSERT_TRUE(sim.InjectUpload(QStringLiteral("B1 On")));
    ASSERT_TRUE(WaitUntil([&] { return changeTime() != 0; }));
    TakePendingLogLines();
    clock->Change();
    EXPECT_TRUE(TakePendingLogLines().last().endsWith(
        QStringLiteral("Coming out of sleep, so Time changed event has been ignored")));
    EXPECT_NE(changeTime(), 0);

    w.Core().PowerEventHandler()->IgnoreTimeUpdateTimerTimer();
    const int requestsBefore = StatusRequests();
    clock->Change();
    const QStringList after = TakePendingLogLines();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const QString &l) {
        return l.endsWith(QStringLiteral(" : Time changed event"));
    }));
    EXPECT_EQ(changeTime(), 0);
    EXPECT_TRUE(WaitUntil([&] { return StatusRequests() > requestsBefore; }));
}

TEST_F(MainFormPower, ComputerStaysAwakeWhileAComputerSideMacroRuns)
{
    TMainForm &w = OpenConnected();
    EXPECT_FALSE(logind.Inhibitors().contains(kIdleBlock));
    auto macro = std::make_unique<TMacroActionList>();
    TMacroAction wait('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                      false, MinutesToTime(5));
    macro->Add(wait);
    w.Core().Shell().ExecuteMacro(std::move(macro), w.Core().LocalIP(), TMacroHead::InThread);
    ASSERT_TRUE(WaitUntil([&] { return logind.Inhibitors().contains(kIdleBlock); }));
    EXPECT_FALSE(w.Core().PCMacroStatus()->SleepAllowed());

    w.StopRunningShownPCMacros();
    ASSERT_TRUE(WaitUntil([&] { return !logind.Inhibitors().contains(kIdleBlock); }));
    EXPECT_TRUE(w.Core().PCMacroStatus()->SleepAllowed());
}

} // namespace
} // namespace lumidor::test
