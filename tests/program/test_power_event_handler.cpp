// lumidor-test: threaded
#include "house/eeprom_fixture.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"
#include "program/power_event_handler.h"
#include "support/wait_until.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

// Records every step as a word, in order; the estimate and the re-planning with their times.
class TRecordingPowerHost final : public IPowerEventHost
{
public:
    // Tests compare this whole list with an expected one, so a missing, extra or reordered call
    // fails. It is cleared between phases to check each phase on its own.
    QStringList steps;
    // Answer of HasInterfaceMemory. With false, a resume is expected to record no Estimate step.
    bool memory = true;
    TDateTime statesUntil = 0;
    // Runs inside DisconnectController, after its step is recorded, so a test can look at the
    // state or call the handler while the suspend is still under way.
    std::function<void()> onDisconnect;
    // Lets a test pass the re-planning on to a real timer plan instead of just recording it.
    std::function<void(TDateTime)> onSetNextPCTimer;

    void DisconnectController() override
    {
        steps << QStringLiteral("Disconnect");
        if (onDisconnect)
            onDisconnect();
    }
    void ConnectController() override { steps << QStringLiteral("Connect"); }
    bool HasInterfaceMemory() const override { return memory; }
    void ClearAllAddressedUnits() override { steps << QStringLiteral("ClearAddressed"); }
    void ResetChangeTimes() override { steps << QStringLiteral("ResetChangeTimes"); }
    void ExecuteStopRunningShownPCMacros() override { steps << QStringLiteral("StopShownMacros"); }
    void ExecuteStatusRequest() override { steps << QStringLiteral("StatusRequest"); }
    void StopPCTimer() override { steps << QStringLiteral("StopPCTimer"); }
    void SetNextPCTimer(TDateTime from) override
    {
        steps << QStringLiteral("SetNextPCTimer ") + DateTimeToStr(from);
        if (onSetNextPCTimer)
            onSetNextPCTimer(from);
    }
    void EstimateDeviceStatus(TDateTime from, TDateTime to) override
    {
        steps << QStringLiteral("Estimate ") + DateTimeToStr(from) + QStringLiteral(" - ") +
                     DateTimeToStr(to);
    }
    TDateTime StatesEstimatedUntil() const override { return statesUntil; }
    // The value is stored as well as recorded, because the resume reads it back through
    // StatesEstimatedUntil: what the suspend writes here becomes the start of the later estimate.
    void SetStatesEstimatedUntil(TDateTime value) override
    {
        statesUntil = value;
        steps << QStringLiteral("StatesUntil ") + DateTimeToStr(value);
    }
    void RefreshTimeZone() override { steps << QStringLiteral("RefreshTimeZone"); }
    void CheckSync() override { steps << QStringLiteral("CheckSync"); }
    void ResumeUpdateCheck() override { steps << QStringLiteral("UpdateCheck"); }
    void UpdateStatusBar() override { steps << QStringLiteral("StatusBar"); }
};

// Stands in for the system's sleep notice. The handler takes and releases the delay through the
// overrides, and a test reads `held` to see whether the computer would still have to wait.
class TFakePowerEvents final : public IPowerEvents
{
public:
    bool TakeSleepDelay() override
    {
        held = true;
        ++taken;
        return true;
    }
    void ReleaseSleepDelay() override { held = false; }
    bool SleepDelayHeld() const override { return held; }
    // The tests look at the recorded steps directly after this call, so they count on the handler
    // doing its work before the call returns.
    void Sleep(bool start) { OnPrepareForSleep(start); }
    bool held = false;
    int taken = 0;
};

class TFakeClockChanges final : public IClockChanges
{
public:
    void Change() { OnClockChanged(); }
};

// Takes the pending log lines, so each call returns just what was logged since the previous one.
// The part up to the first " : " is cut off, and a later " : " within the text is kept.
QStringList LogTexts()
{
    QStringList texts;
    for (const QString &line : TakePendingLogLines())
        texts << line.section(QStringLiteral(" : "), 1);
    return texts;
}

TDateTime At(int y, int mo, int d, int h, int mi)
{
    return EncodeDateTime(y, mo, d, h, mi);
}

class PowerEventHandlerTest : public ::testing::Test
{
public:
    // Drops lines left by an earlier test, since the log is compared as a complete list.
    void SetUp() override { TakePendingLogLines(); }
    // A handler owning fakes that the test reaches through `events` and `clock`.
    std::unique_ptr<TPowerEventHandler> Handler()
    {
        // The plain pointers are taken before the move, as the unique_ptrs are empty afterwards.
        // The handler owns the fakes, so `events` and `clock` may be used only while it lives.
        auto e = std::make_unique<TFakePowerEvents>();
        auto c = std::make_unique<TFakeClockChanges>();
        events = e.get();
        clock = c.get();
        return std::make_unique<TPowerEventHandler>(host, std::move(e), std::move(c), Now());
    }
    // The lambda reads `now` at each call, so assigning to `now` moves the handler's time without
    // rebuilding it. It holds `this` and must not outlive the fixture.
    std::function<TDateTime()> Now() const
    {
        return [this] { return now; };
    }
    TRecordingPowerHost host;
    TFakePowerEvents *events = nullptr;
    TFakeClockChanges *clock = nullptr;
    TDateTime now = At(2026, 6, 15, 12, 0);
};

} // namespace

TEST_F(PowerEventHandlerTest, SleepRunsTheSuspendStepsBeforeTheDelayIsLetGoAndTheResumeStepsAfter)
{
    const auto owned = Handler();
    TPowerEventHandler &handler = *owned;
    EXPECT_TRUE(events->held) << "the first sleep must wait for the suspend steps";
    // Two weeks before `now`, so that the suspend visibly replaces it: the estimate after waking
    // must start at 15 June 12:00, not at 1 June.
    host.statesUntil = At(2026, 6, 1, 0, 0);

    bool heldDuringSteps = false;
    // Samples the delay during the first suspend step. Looking after Sleep(true) could not tell
    // whether it had been released too early.
    host.onDisconnect = [&] { heldDuringSteps = events->held; };
    events->Sleep(true);
    EXPECT_TRUE(heldDuringSteps);
    EXPECT_FALSE(events->held);
    EXPECT_TRUE(handler.IgnoreTimeChange());
    EXPECT_EQ(host.steps, (QStringList{QStringLiteral("Disconnect"), QStringLiteral("StopShownMacros"),
                                       QStringLiteral("StatesUntil ") + DateTimeToStr(now),
                                       QStringLiteral("StopPCTimer")}));
    EXPECT_EQ(LogTexts(), (QStringList{QStringLiteral("PBT_APMSUSPEND received"),
                                       QStringLiteral("Going to sleep; suspend communication"),
                                       QStringLiteral("Going to sleep; finished")}));

    host.steps.clear();
    const TDateTime slept = now;
    // Eight hours asleep. The estimate has to cover exactly 12:00 to 20:00.
    now = At(2026, 6, 15, 20, 0);
    events->Sleep(false);
    EXPECT_TRUE(events->held) << "the next sleep waits again";
    EXPECT_EQ(host.steps, (QStringList{QStringLiteral("Estimate ") + DateTimeToStr(slept) +
                                           QStringLiteral(" - ") + DateTimeToStr(now),
                                       QStringLiteral("StatesUntil ") + DateTimeToStr(now),
                                       QStringLiteral("ClearAddressed"), QStringLiteral("Connect"),
                                       QStringLiteral("SetNextPCTimer ") + DateTimeToStr(now),
                                       QStringLiteral("UpdateCheck")}));
    EXPECT_EQ(LogTexts(), (QStringList{QStringLiteral("PBT_APMRESUMEAUTOMATIC received"),
                                       QStringLiteral("Resume from sleep; resume communication"),
                                       QStringLiteral("Resume from sleep; finished")}));
    EXPECT_TRUE(handler.IgnoreTimeUpdateTimer().isActive());
    EXPECT_EQ(handler.IgnoreTimeUpdateTimer().interval(), 10000);
}

TEST_F(PowerEventHandlerTest, ResumeCatchesUpAtMostOneYearAndOnlyWithInterfaceMemory)
{
    // The first row slept 730 days, so its estimate starts at `now` - 365, which is 15 June 2025
    // 12:00. The second slept one day and starts where the states ended. The third has no
    // interface memory and gets no estimate.
    const struct
    {
        bool memory;
        TDateTime slept;
        QString estimate; // empty: none
    } cases[] = {
        {true, At(2024, 6, 15, 12, 0),
         QStringLiteral("Estimate ") + DateTimeToStr(At(2026, 6, 15, 12, 0) - 365.0)},
        {true, At(2026, 6, 14, 12, 0), QStringLiteral("Estimate ") + DateTimeToStr(At(2026, 6, 14, 12, 0))},
        {false, At(2026, 6, 14, 12, 0), QString()},
    };
    for (const auto &c : cases) {
        TRecordingPowerHost host;
        host.memory = c.memory;
        host.statesUntil = c.slept;
        // The handler accepts null for both event sources; it is then driven by direct calls, here
        // a Resume without a Suspend before it.
        TPowerEventHandler handler(host, nullptr, nullptr, Now());
        handler.Resume();
        const QString estimate =
            c.estimate.isEmpty() ? QString() : c.estimate + QStringLiteral(" - ") + DateTimeToStr(now);
        // A resume records other steps too, so just the Estimate lines are picked out and
        // compared.
        EXPECT_EQ(host.steps.filter(QStringLiteral("Estimate ")),
                  estimate.isEmpty() ? QStringList{} : QStringList{estimate});
        EXPECT_TRUE(host.steps.contains(QStringLiteral("Connect"))) << "a client reconnects all the same";
    }
}

TEST_F(PowerEventHandlerTest, WakeUpDuringTheSuspendStepsIsHandledOnceTheyAreDone)
{
    const auto owned = Handler();
    TPowerEventHandler &handler = *owned;
    // The wake-up arrives while the controller is being disconnected (the steps let the event
    // loop run meanwhile).
    host.onDisconnect = [&] { handler.Resume(); };
    handler.Suspend();
    // The hook would otherwise call Resume again at any further disconnect.
    host.onDisconnect = nullptr;
    // The wake-up is neither handled inside the suspend nor at its end. It is put off, which is
    // why the connect has to be waited for below.
    EXPECT_FALSE(host.steps.contains(QStringLiteral("Connect")));
    EXPECT_TRUE(LogTexts().contains(QStringLiteral("Going to sleep not yet finished...")));
    ASSERT_TRUE(WaitUntil([&] { return host.steps.contains(QStringLiteral("Connect")); }));
    // The connect follows the whole suspend.
    EXPECT_GT(host.steps.indexOf(QStringLiteral("Connect")),
              host.steps.indexOf(QStringLiteral("StopPCTimer")));
}

TEST_F(PowerEventHandlerTest, ClockChangesAreIgnoredUntilTenSecondsAfterWakingUp)
{
    const auto owned = Handler();
    TPowerEventHandler &handler = *owned;
    events->Sleep(true);
    events->Sleep(false);
    host.steps.clear();
    // Called for its side effect: it discards the log lines of the sleep and the wake-up.
    LogTexts();

    clock->Change();
    EXPECT_TRUE(host.steps.isEmpty());
    EXPECT_EQ(LogTexts(),
              QStringList{QStringLiteral("Coming out of sleep, so Time changed event has been ignored")});

    // Calls the timer's handler directly instead of waiting ten seconds. From here on clock
    // changes count again.
    handler.IgnoreTimeUpdateTimerTimer();
    EXPECT_FALSE(handler.IgnoreTimeUpdateTimer().isActive());
    EXPECT_EQ(host.steps, QStringList{QStringLiteral("StatusBar")});
    host.steps.clear();

    now = At(2026, 6, 15, 13, 0);
    clock->Change();
    EXPECT_EQ(LogTexts(), QStringList{QStringLiteral("Time changed event")});
    EXPECT_EQ(host.steps, (QStringList{QStringLiteral("RefreshTimeZone"), QStringLiteral("ResetChangeTimes"),
                                       QStringLiteral("StatusRequest"), QStringLiteral("CheckSync"),
                                       QStringLiteral("SetNextPCTimer ") + DateTimeToStr(now)}));
}

// The computer-run timers across a jump of the clock: re-planned from the new time, the edges
// the jump skipped are not run one after the other.
using ClockJumpTest = PCTimerTest;

TEST_F(ClockJumpTest, JumpForwardRePlansWithoutRunningTheSkippedEdges)
{
    TFakeDevice &hall = house.Add('A', 1, 1, QStringLiteral("Hall"));
    host.controller.Register('A', 1, 1);
    AddTimer(hall, true, 7, 0);
    SetNow(2026, 6, 15, 6, 0);
    // Planned from 6:00, the next edge is 7:00 on the same day; the assertion below makes sure the
    // timer is armed before the clock jumps.
    Eeprom().SetNextPCTimer(lumidor::Now());
    ASSERT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 15, 7, 0)));

    TRecordingPowerHost powerHost;
    // Without this link the handler's re-planning would end in the recording host and the real
    // plan would stay at the old time.
    powerHost.onSetNextPCTimer = [&](TDateTime from) { Eeprom().SetNextPCTimer(from); };
    auto owned = std::make_unique<TFakeClockChanges>();
    TFakeClockChanges &changes = *owned;
    // No time function is passed, so the handler uses its default one. The expected 19 June holds
    // only if that follows SetNow.
    TPowerEventHandler handler(powerHost, nullptr, std::move(owned));

    // Four days on: the 7:00 edges of the 15th to the 18th have passed.
    SetNow(2026, 6, 18, 12, 0);
    changes.Change();
    EXPECT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 19, 7, 0)));
    // Five ticks are more than the four skipped edges, so a plan that worked them off one per tick
    // would show up as a running macro or a controller call.
    for (int tick = 0; tick < 5; ++tick)
        Eeprom().OnPCTimer();
    EXPECT_TRUE(runner->Idle());
    EXPECT_EQ(host.controller.CallCount(), 0);
}
