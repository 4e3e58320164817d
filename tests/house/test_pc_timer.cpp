// lumidor-test: threaded
#include "eeprom_fixture.h"

#include "comm/version.h"
#include "support/wait_until.h"

using namespace lumidor;
using namespace lumidor::test;

namespace {

class PCTimerTest : public EepromTest
{
public:
    void SetUp() override
    {
        EepromTest::SetUp();
        UseZone("UTC");
        host.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController};
        runner = std::make_unique<TMacroRunner>(host.shell);
        host.runner = runner.get();
    }
    void TearDown() override
    {
        eeprom.reset();
        runner.reset();
        EepromTest::TearDown();
    }
    void SetNow(int y, int mo, int d, int h, int mi, int s = 0)
    {
        clock.now = QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    }
    QStringList DueNames() const
    {
        QStringList names;
        for (int i = 0; i < eeprom->DueMacros().Count(); ++i)
            names.append(eeprom->DueMacros().GetMacro(i)->Name);
        return names;
    }

    std::unique_ptr<TMacroRunner> runner;
};

TEST_F(PCTimerTest, TwoEdgesInOneMinuteAreArmedAndRunTogether)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("Porch"));
    host.controller.Register('A', 1, 1);
    host.controller.Register('A', 2, 1);
    AddTimer(a1, true, 7, 0);
    AddTimer(a2, true, 7, 0);
    SetNow(2026, 6, 15, 6, 0);
    Eeprom().SetNextPCTimer(Now());
    ASSERT_TRUE(Eeprom().PCTimerArmed());
    EXPECT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 15, 7, 0)));
    EXPECT_EQ(DueNames(), (QStringList{QStringLiteral("Hall"), QStringLiteral("Porch")}));

    SetNow(2026, 6, 15, 7, 0, 0);
    Eeprom().OnPCTimer(); // not after the armed moment yet
    EXPECT_EQ(host.controller.CallCount(), 0);
    SetNow(2026, 6, 15, 7, 0, 1);
    Eeprom().OnPCTimer();
    ASSERT_TRUE(WaitUntil([&] { return host.controller.CallCount() == 2; }));
    const QStringList log = TakePendingLogLines();
    EXPECT_TRUE(Logged(log, QStringLiteral("Executing PC triggered timer: Hall")));
    EXPECT_TRUE(Logged(log, QStringLiteral("Executing PC triggered timer: Porch")));
    // Re-planned from 7:00: the next day.
    EXPECT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 16, 7, 0)));
}

TEST_F(PCTimerTest, NextMinuteIsArmedOnlyAfterTheFirstFired)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("Porch"));
    AddTimer(a1, true, 7, 0);
    AddTimer(a2, true, 7, 1);
    SetNow(2026, 6, 15, 6, 0);
    Eeprom().SetNextPCTimer(Now());
    EXPECT_EQ(DueNames(), QStringList{QStringLiteral("Hall")});
    SetNow(2026, 6, 15, 7, 0, 30);
    Eeprom().OnPCTimer();
    EXPECT_EQ(DueNames(), QStringList{QStringLiteral("Porch")});
    EXPECT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 15, 7, 1)));
}

TEST_F(PCTimerTest, SecurityEdgeIsPlannedHalfAnHourEarlyWithRandomMinutes)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    AddTimer(a1, true, 22, 0).On->Security = true;
    Eeprom().RandomMinutes = [] { return 17; };
    SetNow(2026, 6, 15, 12, 0);
    Eeprom().SetNextPCTimer(Now());
    EXPECT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 15, 21, 30)));
    ASSERT_EQ(Eeprom().DueMacros().Count(), 1);
    EXPECT_EQ(Eeprom().DueMacros().GetMacro(0)->GetAction(0).DelayMinutes(), 17);
    EXPECT_TRUE(Logged(TakePendingLogLines(), QStringLiteral("Security: added 17 minute(s)")));
}

TEST_F(PCTimerTest, StoredEdgesAreLeftToTheControllerOnlyWhenTheyAreInTheImage)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Stored"));
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("Computer"));
    AddTimer(a1, true, 7, 0, true);
    AddTimer(a2, true, 7, 0, false);
    SetNow(2026, 6, 15, 6, 0);
    // No interface memory: the computer runs both.
    Eeprom().SetNextPCTimer(Now());
    EXPECT_EQ(DueNames().size(), 2);
    host.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController,
                                       TInterfaceCapability::capInterfaceMemory};
    Eeprom().SetNextPCTimer(Now());
    EXPECT_EQ(DueNames(), QStringList{QStringLiteral("Computer")});
    // Without a local controller nothing is planned.
    host.caps = TInterfaceCapabilities{};
    Eeprom().SetNextPCTimer(Now());
    EXPECT_FALSE(Eeprom().PCTimerArmed());
    EXPECT_TRUE(Logged(TakePendingLogLines(), QStringLiteral("No timer set")));
}

TEST_F(PCTimerTest, StoredEdgesThatDoNotFitRunOnTheComputer)
{
    host.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController,
                                       TInterfaceCapability::capInterfaceMemory};
    // More macros than 1024 bytes hold: every device's own macro with many actions.
    for (TUnitCode u = 1; u <= 16; ++u)
        house.Add('D', u, 1, QStringLiteral("D%1").arg(u));
    for (TUnitCode u = 1; u <= 12; ++u) {
        TFakeDevice &unit = house.Add('C', u, UnitTypeMacro, QStringLiteral("Scene %1").arg(u));
        for (int i = 0; i < 30; ++i)
            unit.OnMacro.Add(TMacroAction('D', TUnitCode(1 + (i + u) % 16),
                                          i % 2 ? TX10Function::On : TX10Function::Off,
                                          TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7, false,
                                          MinutesToTime(i % 3 == 0 ? 1 : 0)));
    }
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    AddTimer(a1, true, 7, 0, true);
    SetNow(2026, 6, 15, 6, 0);
    Eeprom().SetNextPCTimer(Now());
    EXPECT_TRUE(Eeprom().IsFull());
    EXPECT_EQ(DueNames(), QStringList{QStringLiteral("Hall")});
    EXPECT_TRUE(
        Logged(TakePendingLogLines(),
               QStringLiteral("Timers marked to be stored in the interface that do not fit in it are run by "
                              "the PC: 1")));
}

// A unit whose functions lack On with this controller (a radio-only module without a radio
// controller) keeps its timers behind a hidden button: they go into no image and the computer
// runs none of them, until the unit takes On again.
TEST_F(PCTimerTest, TimersOfAUnitWithoutOnAreNeitherStoredNorRun)
{
    TFakeDevice &radio = house.Add('A', 1, 50, QStringLiteral("Radio"));
    radio.OnAccepted = false;
    AddTimer(radio, true, 7, 0, true);
    AddTimer(radio, false, 8, 0, false);
    SetNow(2026, 6, 15, 6, 0);
    const TInterfaceCapabilities local{TInterfaceCapability::capLocalController};
    const TInterfaceCapabilities withMemory{TInterfaceCapability::capLocalController,
                                            TInterfaceCapability::capInterfaceMemory};
    for (const TInterfaceCapabilities &caps : {local, withMemory}) {
        SCOPED_TRACE(caps.Contains(TInterfaceCapability::capInterfaceMemory) ? "memory" : "no memory");
        host.caps = caps;
        Eeprom().SetNextPCTimer(Now());
        EXPECT_FALSE(Eeprom().PCTimerArmed());
        EXPECT_TRUE(DueNames().isEmpty());
        EXPECT_EQ(Eeprom().ImageSize(), 6);
        EXPECT_TRUE(Eeprom().Timers().empty());
    }
    radio.OnAccepted = true;
    Eeprom().SetNextPCTimer(Now());
    EXPECT_GT(Eeprom().ImageSize(), 6);
    EXPECT_EQ(DueNames(), QStringList{QStringLiteral("Radio")});
    EXPECT_EQ(DateTimeToStr(Eeprom().ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 15, 8, 0)));
}

TEST_F(PCTimerTest, DetailedLoggingListsTwentyFiveTimers)
{
    Settings().WriteBool(QStringLiteral("Logging"), QStringLiteral("DetailedLogging"), true);
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    for (int i = 0; i < 30; ++i)
        AddTimer(a1, true, 8, i);
    SetNow(2026, 6, 15, 6, 0);
    TakePendingLogLines();
    Eeprom().SetNextPCTimer(Now());
    const QStringList log = TakePendingLogLines();
    int listed = 0;
    for (const QString &line : log)
        listed += line.endsWith(QStringLiteral(" - Hall")) ? 1 : 0;
    EXPECT_EQ(listed, IsDebugVersion() ? 30 : 25);
    EXPECT_EQ(Logged(log, QStringLiteral("Logging truncated at 25 timers")), !IsDebugVersion());
    EXPECT_TRUE(Logged(log, QStringLiteral("Stop logging timers")));
}

TEST_F(PCTimerTest, EventNotAfterTheStartIsRefusedAsPastAndNothingIsArmed)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("Porch"));
    AddTimer(a1, true, 7, 0);
    AddTimer(a2, true, 8, 0);
    SetNow(2026, 6, 15, 6, 0);
    // A plan that arms 7:00 first, so a stale armed moment is there to be misused.
    Eeprom().SetNextPCTimer(Now());
    ASSERT_TRUE(Eeprom().PCTimerArmed());
    TakePendingLogLines();

    // Hall due in the very minute planned from (not after it), Porch at the stale armed 7:00.
    const TDateTime from = EncodeDateTime(2026, 6, 15, 6, 30);
    Eeprom().NextOccurrence = [from](const TX10Timer &timer, const TSingleTimer &, TDateTime) {
        return timer.Device->GetUnit() == 1 ? from : EncodeDateTime(2026, 6, 15, 7, 0);
    };
    Eeprom().SetNextPCTimer(from);
    const QStringList log = TakePendingLogLines();
    EXPECT_TRUE(Logged(log, QStringLiteral("Timer in the past!"))) << log.join(u'\n').toStdString();
    EXPECT_EQ(CountLogged(log, QStringLiteral("Timer set to trigger at ")), 1);
    EXPECT_FALSE(Logged(log, QStringLiteral("No timer set")));
    EXPECT_FALSE(Eeprom().PCTimerArmed());
    EXPECT_TRUE(DueNames().isEmpty());
    // Nothing fires on later ticks.
    SetNow(2026, 6, 15, 7, 5);
    Eeprom().OnPCTimer();
    EXPECT_EQ(host.controller.CallCount(), 0);
}

class EstimateTest : public PCTimerTest
{
public:
    void SetUp() override
    {
        PCTimerTest::SetUp();
        host.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController,
                                           TInterfaceCapability::capInterfaceMemory};
        host.controller.Register('A', 1, 1);
    }
    // Downloads (saves) the image so the controller holds the stored edges.
    void Download()
    {
        Eeprom().BuildImage();
        ASSERT_TRUE(Eeprom().SaveToFile());
        Eeprom().CheckSync();
        ASSERT_TRUE(Eeprom().InSync());
    }
};

TEST_F(EstimateTest, ThreeDaysReplayTheLastOnAndTheLastOff)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    AddTimer(a1, true, 8, 0);
    AddTimer(a1, false, 20, 0);
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("Computer only"));
    AddTimer(a2, true, 9, 0, false);
    SetNow(2026, 6, 18, 21, 0);
    Download();
    Eeprom().EstimateDeviceStatus(EncodeDateTime(2026, 6, 15, 21, 0), EncodeDateTime(2026, 6, 18, 21, 0));
    const QStringList calls = host.controller.Calls();
    ASSERT_EQ(calls.size(), 2) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("L A 1 On"))) << calls[0].toStdString();
    EXPECT_TRUE(calls[0].contains(QStringLiteral("replay=1")));
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral("@2026-06-18T08:00:00"))) << calls[0].toStdString();
    EXPECT_TRUE(calls[1].startsWith(QStringLiteral("L A 1 Off")));
    EXPECT_TRUE(calls[1].endsWith(QStringLiteral("@2026-06-18T20:00:00")));
    EXPECT_EQ(host.deviceRefreshes, 1);
    EXPECT_EQ(host.broadcasts, 1);
}

TEST_F(EstimateTest, WindowAcrossNewYearReplaysDecemberOfThePreviousYear)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    TX10Timer &t = AddTimer(a1, true, 8, 0);
    t.FromDate = EncodeDate(2026, 12, 1);
    t.ToDate = EncodeDate(2026, 12, 31);
    SetNow(2027, 1, 2, 12, 0);
    Download();
    Eeprom().EstimateDeviceStatus(EncodeDateTime(2026, 12, 30, 12, 0), EncodeDateTime(2027, 1, 2, 12, 0));
    const QStringList calls = host.controller.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral("@2026-12-31T08:00:00"))) << calls[0].toStdString();
}

TEST_F(EstimateTest, TimerOutsideTheWindowOrOutOfSyncContributesNothing)
{
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("Hall"));
    TX10Timer &t = AddTimer(a1, true, 8, 0);
    t.FromDate = EncodeDate(2026, 3, 1);
    t.ToDate = EncodeDate(2026, 3, 31);
    SetNow(2026, 6, 18, 21, 0);
    Download();
    Eeprom().EstimateDeviceStatus(EncodeDateTime(2026, 6, 15, 21, 0), EncodeDateTime(2026, 6, 18, 21, 0));
    EXPECT_EQ(host.controller.CallCount(), 0);
    AddTimer(a1, false, 20, 0); // changed since the download
    Eeprom().CheckSync();
    Eeprom().EstimateDeviceStatus(EncodeDateTime(2026, 6, 15, 21, 0), EncodeDateTime(2026, 6, 18, 21, 0));
    EXPECT_EQ(host.controller.CallCount(), 0);
}

} // namespace
