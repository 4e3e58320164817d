// lumidor-test: threaded
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "support/fake_macro_services.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace lumidor;
using lumidor::test::TFakeMacroShell;
using lumidor::test::TRecordingController;
using lumidor::test::WaitUntil;

namespace {

using namespace std::chrono_literals;

// Everything but unit, function and delay is fixed, so two of these actions with the same function
// differ only in unit and delay and can be merged. The fixed values are the zeros in the texts of
// Queued and Now.
TMacroAction Act(TUnitCode unit, TX10Function function, int delayMinutes = 0)
{
    return TMacroAction('A', unit, function, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                        false, MinutesToTime(delayMinutes));
}

// Expected record of one queued call. Merged actions arrive as a single call, so units may be a
// list such as "2,3".
QString Queued(const QString &units, const char *function, const char *source)
{
    return QStringLiteral("Q A ") + units + QLatin1Char(' ') + QLatin1String(function) +
           QStringLiteral(" ext=0 dims=0 dur=0 trig=0 src=") + QLatin1String(source);
}

// Expected record of one immediate call. The source is empty here even though the tests hand a
// source to Execute: the head of a list is sent without it.
QString Now(const QString &units, const char *function)
{
    return QStringLiteral("N A ") + units + QLatin1Char(' ') + QLatin1String(function) +
           QStringLiteral(" ext=0 dims=0 dur=0 trig=0 src=");
}

class MacroRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLogForTests();
        // Delays are given in minutes but last this long per minute, so a delay of 2 takes 10 ms.
        // Tests that need a run to stay waiting raise it before they call Execute.
        runner.MinuteLength = 5ms;
        // The vector has no lock. That holds only as long as the runner makes this call on the
        // thread that also reads counts.
        runner.OnCountsChanged = [this](int shown, int hidden) { counts.push_back({shown, hidden}); };
    }
    // Waits until every run ended and was taken off the list.
    bool AllEnded()
    {
        return WaitUntil([this] { return runner.Idle() && runner.RunningCount() == 0; });
    }

    TRecordingController controller;
    TFakeMacroShell shell;
    std::vector<std::pair<int, int>> counts; // (shown, hidden) after every change, main thread
    // Declared last so that it is destroyed first. It refers to the shell, and its callback writes
    // to counts, so both must still exist while it shuts down.
    TMacroRunner runner{shell};
};

// The head is the run of actions before the first delay. Here no action has a delay, so the head
// is the whole macro and nothing is left for a thread.
TEST_F(MacroRunnerTest, UndelayedMacroWithHeadNowRunsAtOnceWithoutAThread)
{
    TMacroActionList macro;
    macro.Name = QStringLiteral("Hall");
    macro.Add(Act(1, TX10Function::On));
    macro.Add(Act(2, TX10Function::Off));
    macro.Execute(controller, &runner, QStringLiteral("web"), TMacroHead::Now, TMacroOrigin::Shown);
    EXPECT_EQ(controller.Calls(),
              (QStringList{Now(QStringLiteral("1"), "On"), Now(QStringLiteral("2"), "Off")}));
    EXPECT_EQ(macro.Count(), 0) << "the head is taken from the macro handed in";
    // A count change posted to the main thread would be delivered here. Without this step the
    // check for empty counts could pass merely because the notice was still pending.
    MainThread::ServePending();
    EXPECT_EQ(runner.RunningCount(), 0);
    EXPECT_TRUE(counts.empty()) << "no thread started";
    EXPECT_TRUE(shell.Balloons().isEmpty());
}

// The delay on unit 2 ends the head, so only unit 1 is sent at once. Unit 3 has no delay of its
// own and joins unit 2, which gives one queued call for "2,3" after a minute.
TEST_F(MacroRunnerTest, HeadNowThenTheRestInAThreadWithoutTrayNotice)
{
    TMacroActionList macro;
    macro.Name = QStringLiteral("Hall");
    macro.Add(Act(1, TX10Function::On));
    macro.Add(Act(2, TX10Function::On, 1));
    macro.Add(Act(3, TX10Function::On));
    macro.Execute(controller, &runner, QStringLiteral("web"), TMacroHead::Now, TMacroOrigin::Shown);
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(controller.Calls(),
              (QStringList{Now(QStringLiteral("1"), "On"), Queued(QStringLiteral("2,3"), "On", "web")}));
    EXPECT_TRUE(shell.Balloons().isEmpty()) << "the caller showed the notice";
    // The exact list also proves that one run causes two changes and no more: one at its start and
    // one at its end.
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
}

// With InThread the head goes through the queue as well. Units 1 and 2 merge into the first call;
// unit 3 waits two minutes and takes unit 4 along.
TEST_F(MacroRunnerTest, ThreadRunsAPrivateCopyMergedAndShowsItsNotice)
{
    TMacroActionList macro;
    macro.Name = QStringLiteral("Hall");
    macro.Add(Act(1, TX10Function::On));
    macro.Add(Act(2, TX10Function::On));
    macro.Add(Act(3, TX10Function::Off, 2));
    macro.Add(Act(4, TX10Function::Off));
    macro.Execute(controller, &runner, QStringLiteral("10.0.0.1"), TMacroHead::InThread, TMacroOrigin::Shown);
    // Editing the macro now changes nothing of the run.
    macro.Delete(0);
    // After the deletion index 0 is the action for unit 2. If the run shared this object, a Dim
    // would turn up in the calls or unit 1 would be missing.
    macro.GetAction(0).Function = TX10Function::Dim;
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(controller.Calls(), (QStringList{Queued(QStringLiteral("1,2"), "On", "10.0.0.1"),
                                               Queued(QStringLiteral("3,4"), "Off", "10.0.0.1")}));
    EXPECT_EQ(shell.Balloons(), QStringList{QStringLiteral("Macro: Hall")});
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
}

// The origin alone picks the counter: a run from a PC timer raises the second number of the pair
// and leaves the first at zero.
TEST_F(MacroRunnerTest, TimerRunsCountAsHidden)
{
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On));
    macro.Execute(controller, &runner, QStringLiteral("ip"), TMacroHead::InThread, TMacroOrigin::FromPCTimer);
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
    EXPECT_EQ(controller.CallCount(), 1);
}

TEST_F(MacroRunnerTest, DelaysAreWaited)
{
    runner.MinuteLength = 20ms;
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On, 2));
    macro.Add(Act(2, TX10Function::On, 3));
    const auto start = std::chrono::steady_clock::now();
    macro.Execute(controller, &runner, QString(), TMacroHead::InThread, TMacroOrigin::Shown);
    ASSERT_TRUE(WaitUntil([this] { return controller.CallCount() == 2; }));
    // Delays add up, since each starts when the action before it is done: 40 ms, then 60 ms more.
    // The clock starts before Execute and only a lower bound is checked, so a slow machine cannot
    // fail this.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "2 + 3 minutes of 20 ms";
    ASSERT_TRUE(AllEnded());
}

// The shown run waits before its only action. The hidden one sends unit 2 at once and then waits
// before unit 3, so both are stopped in the middle of a delay.
TEST_F(MacroRunnerTest, StopEndsAWaitingRunBeforeItsNextAction)
{
    runner.MinuteLength = 1h; // the watchdog would fire long before one delay ends
    TMacroActionList shown;
    shown.Add(Act(1, TX10Function::On, 5));
    TMacroActionList hidden;
    hidden.Add(Act(2, TX10Function::On));
    hidden.Add(Act(3, TX10Function::On, 5));
    shown.Execute(controller, &runner, QString(), TMacroHead::InThread, TMacroOrigin::Shown);
    hidden.Execute(controller, &runner, QString(), TMacroHead::InThread, TMacroOrigin::FromPCTimer);
    // The single call shows that the hidden run has passed its first action. Stopping earlier
    // could suppress unit 2 and make the final check depend on timing.
    ASSERT_TRUE(WaitUntil([this] {
        return runner.ShownCount() == 1 && runner.HiddenCount() == 1 && controller.CallCount() == 1;
    }));

    runner.StopPCMacroThreads(TPCMacroKind::Hidden);
    // StopPCMacroThreads only asks the runs to end, so the counter has to be waited for.
    ASSERT_TRUE(WaitUntil([this] { return runner.HiddenCount() == 0; }));
    EXPECT_EQ(runner.ShownCount(), 1) << "the shown run goes on";

    runner.StopPCMacroThreads(TPCMacroKind::Shown);
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(controller.Calls(), QStringList{Queued(QStringLiteral("2"), "On", "")})
        << "nothing after the stop";
}

// The first Execute sends unit 1 and takes it off the macro. The second finds only the delayed
// action and has no runner to give it to, so it sends nothing.
TEST_F(MacroRunnerTest, WithoutRunnerOnlyTheHeadIsSent)
{
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On));
    macro.Add(Act(2, TX10Function::On, 1));
    macro.Execute(controller, nullptr, QString(), TMacroHead::Now, TMacroOrigin::Shown);
    macro.Execute(controller, nullptr, QString(), TMacroHead::InThread, TMacroOrigin::Shown);
    EXPECT_EQ(controller.Calls(), QStringList{Now(QStringLiteral("1"), "On")});
}

// An InThread start leaves the macro as it was, so the same object can be started five times and
// each run sends its own call.
TEST_F(MacroRunnerTest, OverlappingRunsOfOneMacro)
{
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On, 1));
    for (int i = 0; i < 5; ++i)
        macro.Execute(controller, &runner, QString::number(i), TMacroHead::InThread, TMacroOrigin::Shown);
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(controller.CallCount(), 5);
    int peak = 0;
    for (const auto &c : counts)
        peak = std::max(peak, c.first);
    // How many runs overlap depends on scheduling: the first may end its 5 ms before the last one
    // starts. Only the bounds are certain.
    EXPECT_GE(peak, 1);
    EXPECT_LE(peak, 5);
}

TEST_F(MacroRunnerTest, ACrashIsReportedAndTheCountersStillMatch)
{
    // An undelayed On in a thread reaches QueueDeviceFunction, the one method that throws. The
    // others exist because the interface requires them.
    struct Failing final : IMacroController
    {
        void QueueGlobalFunction(const QString &, THouseCode, TX10Function, TExtendedCode) override {}
        void QueueDeviceFunction(const QString &, THouseCode, TUnitSet, TX10Function, TExtendedCode,
                                 TDimLevel, TDimDuration, bool) override
        {
            throw Exception(QStringLiteral("queue is gone"));
        }
        void GlobalFunctionNow(const QString &, THouseCode, TX10Function, TExtendedCode) override {}
        void DeviceFunctionNow(const QString &, THouseCode, TUnitSet, TX10Function, TExtendedCode, TDimLevel,
                               TDimDuration, bool) override
        {
        }
        bool ApplyDeviceFunction(const QString &, THouseCode, TUnitSet, TX10Function, TExtendedCode,
                                 TDimLevel, TDateTime, TApplyOptions) override
        {
            return false;
        }
        TUnitType UnitType(THouseCode, TUnitCode) const override { return 0; }
        TFunctionSet UnitFunctions(THouseCode, TUnitCode) const override { return {}; }
    } failing;
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On));
    macro.Execute(failing, &runner, QString(), TMacroHead::InThread, TMacroOrigin::Shown);
    // The run uses the local controller by reference, so it must have ended before this scope is
    // left. Reaching zero also shows that the exception did not skip the countdown.
    ASSERT_TRUE(AllEnded());
    const auto error = TakeThreadError();
    ASSERT_TRUE(error.has_value());
    // Only the end of the text is compared, because a prefix that is not fixed here stands before
    // the colon.
    EXPECT_TRUE(error->endsWith(QStringLiteral(" : Execute macro thread has crashed: queue is gone")))
        << error->toStdString();
}

// 300 does not fit in one byte, where it would wrap to 44. The hour-long minute keeps every run
// waiting, so all of them are counted at the same time.
TEST_F(MacroRunnerTest, CountersHoldMoreThan255Runs)
{
    runner.MinuteLength = 1h;
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On, 1));
    for (int i = 0; i < 300; ++i)
        macro.Execute(controller, &runner, QString(), TMacroHead::InThread, TMacroOrigin::FromPCTimer);
    ASSERT_TRUE(WaitUntil([this] { return runner.HiddenCount() == 300; }));
    EXPECT_EQ(counts.back(), (std::pair{0, 300}));
    // Unlike StopPCMacroThreads this returns after the runs have ended, so the counters can be
    // read without waiting.
    runner.StopAndWait(TPCMacroKind::Hidden);
    EXPECT_EQ(runner.HiddenCount(), 0);
    EXPECT_EQ(controller.CallCount(), 0);
}

// Runs 0 and 2 are hidden and run 1 is shown, so All has to cover both kinds. The stop follows the
// starts directly, without waiting until the threads have reached their delay.
TEST_F(MacroRunnerTest, StopAndWaitLeavesNoRun)
{
    runner.MinuteLength = 1h;
    TMacroActionList macro;
    macro.Add(Act(1, TX10Function::On, 1));
    for (int i = 0; i < 3; ++i)
        macro.Execute(controller, &runner, QString(), TMacroHead::InThread,
                      i % 2 == 0 ? TMacroOrigin::FromPCTimer : TMacroOrigin::Shown);
    runner.StopAndWait(TPCMacroKind::All);
    EXPECT_EQ(runner.RunningCount(), 0);
    EXPECT_EQ(runner.ShownCount() + runner.HiddenCount(), 0);
    EXPECT_EQ(controller.CallCount(), 0);
}

} // namespace
