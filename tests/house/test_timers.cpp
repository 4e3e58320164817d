/*
 * Checks how timers turn their On and Off edges into the next trigger moment and into lists of
 * macro actions, and how timers and timer lists are compared, edited, cloned and described. The
 * fixture installs a fixed clock and the UTC zone before a test and resets both afterwards,
 * because they are shared by the whole process. Timers point at the fixture's fake devices, whose
 * unit type decides what an On edge sends. The clock has to be in place before a timer is built,
 * since the default date range comes from the current year. The larger tests walk tables and name
 * the failing row in the trace.
 */
#include "comm/time_zone.h"
#include "house/macros.h"
#include "house/timers.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_macro_services.h"

#include <gtest/gtest.h>

using namespace lumidor;
using lumidor::test::TFakeDevice;
using lumidor::test::TFakeHouse;

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s);
}

// NextOccurrence answers zero when there is no coming moment; that shows as "none", which lets the
// tables hold plain text for both outcomes.
std::string Text(TDateTime t)
{
    if (t == 0)
        return "none";
    return ToQDateTime(t).toString(Qt::ISODate).toStdString();
}

class TimerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        SetClock(&m_clock);
        UseZone("UTC");
    }
    // Runs before the fixture's members are destroyed, so the clock pointer is dropped while
    // m_clock still exists.
    void TearDown() override
    {
        RefreshTimeZoneInfo(QTimeZone("UTC"), 2026);
        SetClock(nullptr);
    }
    // A fatal assertion leaves only this helper, not the calling test: with an unknown zone id the
    // failure is recorded and the test goes on in the zone set before.
    static void UseZone(const char *id)
    {
        const QTimeZone zone{QByteArray(id)};
        ASSERT_TRUE(zone.isValid()) << id;
        RefreshTimeZoneInfo(zone, 2026);
    }

    // The clock stands on a fixed moment, so "the current year" of new timers is 2026.
    test::TFakeClock m_clock;         // 15 June 2026, 12:00
    TFakeDevice lamp{'A', 1, 7};      // LM12: Dim and Bright, no extended codes
    TFakeDevice preset{'A', 2, 21};   // LM14A: preset dim
    TFakeDevice shutter{'A', 3, 14};  // SW10: shutter level
    TFakeDevice appliance{'B', 4, 1}; // AM12: On and Off only
    // The test framework builds a new fixture for each test, so macros added here or devices
    // switched off in one test do not reach the next.
    TFakeDevice macroUnit{'C', 5, UnitTypeMacro};
};

TEST_F(TimerTest, NewTimerHasTheDefaults)
{
    TX10Timer t(&lamp);
    EXPECT_EQ(Text(t.FromDate), "2026-01-01T00:00:00");
    EXPECT_EQ(Text(t.ToDate), "2026-12-31T00:00:00");
    EXPECT_EQ(MinuteOfTheDay(t.On->Time), 9 * 60);
    EXPECT_EQ(MinuteOfTheDay(t.Off->Time), 18 * 60);
    // The edges carry times from the start, 9:00 and 18:00, but with the setting None those times
    // have no effect.
    EXPECT_EQ(t.On->TimeSetting, TTimeSetting::None);
    EXPECT_TRUE(t.On->StoreInInterface);
    EXPECT_EQ(MinuteOfTheDay(t.On->NotLaterThan), 23 * 60 + 59);
    EXPECT_EQ(t.Days, 0);
    EXPECT_EQ(t.DimLevel, 0);
    TFakeHouse house;
    EXPECT_FALSE(t.IsActive(house));
    EXPECT_EQ(t.NextOccurrence(*t.On, At(2026, 6, 15, 8)), 0);
    EXPECT_EQ(t.NextOccurrence(*t.Off, At(2026, 6, 15, 8)), 0);
}

TEST_F(TimerTest, TimeSettingNames)
{
    EXPECT_EQ(TimeSettingName(TTimeSetting::Dusk), QStringLiteral("Dusk"));
    EXPECT_EQ(TimeSettingName(TTimeSetting(9)), QStringLiteral("Unknown time setting"));
}

struct TNextCase
{
    const char *name;
    const char *zone;
    TDateTime from, to;
    // One bit per weekday, from Sunday in bit 0 to Saturday in bit 6.
    std::uint8_t days;
    int hour, minute; // the edge's Time, standard time
    TDateTime after;
    const char *expected;
};

constexpr std::uint8_t Mon = 1 << 1;

// The search goes by whole minutes and must find a later one: an 18:00 edge still counts at
// 17:59:59 but not at 18:00:30. Only day and month of the range matter, so it returns each year.
// January to March asked in June 2026 gives the first Monday of 2027, 4 January, as 1 January is a
// Friday. A range whose start lies after its end gives nothing rather than wrapping over New Year.
TEST_F(TimerTest, NextOccurrenceTable)
{
    // The moment asked about and the result are local, while the edge holds standard time. In
    // Amsterdam's summer a 23:30 edge fires at 00:30 the next day, so asking at 23:45 on 15 June
    // still finds the edge that belongs to the 15th.
    const TNextCase cases[] = {
        {"later today", "UTC", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18, 0, At(2026, 6, 15, 12),
         "2026-06-15T18:00:00"},
        {"a second before", "UTC", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18, 0,
         At(2026, 6, 15, 17, 59, 59), "2026-06-15T18:00:00"},
        {"same minute is not later", "UTC", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18, 0,
         At(2026, 6, 15, 18, 0, 30), "2026-06-16T18:00:00"},
        {"year end", "UTC", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18, 0, At(2026, 12, 31, 22),
         "2027-01-01T18:00:00"},
        {"year end, late edge", "UTC", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 23, 30,
         At(2026, 12, 31, 23, 50), "2027-01-01T23:30:00"},
        {"Mondays only", "UTC", At(2026, 1, 1), At(2026, 12, 31), Mon, 18, 0, At(2026, 6, 15, 19),
         "2026-06-22T18:00:00"},
        {"range over: next year's first Monday", "UTC", At(2026, 1, 1), At(2026, 3, 31), Mon, 7, 15,
         At(2026, 6, 15), "2027-01-04T07:15:00"},
        {"inverted range", "UTC", At(2026, 12, 1), At(2026, 2, 1), AllWeekdays, 18, 0, At(2026, 6, 15),
         "none"},
        {"no weekday", "UTC", At(2026, 1, 1), At(2026, 12, 31), 0, 18, 0, At(2026, 6, 15), "none"},
        // The range was set in a common year; in a leap year it still starts on 1 March...
        {"leap year gains no 29 February", "UTC", At(2025, 3, 1), At(2025, 12, 31), AllWeekdays, 18, 0,
         At(2028, 2, 27, 20), "2028-03-01T18:00:00"},
        // ...and still ends on 31 December (day 366).
        {"leap year keeps 31 December", "UTC", At(2025, 12, 31), At(2025, 12, 31), AllWeekdays, 18, 0,
         At(2028, 12, 30, 20), "2028-12-31T18:00:00"},
        {"29 February in a common year", "UTC", At(2024, 2, 29), At(2024, 2, 29), AllWeekdays, 6, 30,
         At(2026, 2, 1), "2026-02-28T06:30:00"},
        {"6:30 stays 6:30", "UTC", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 6, 30,
         At(2026, 6, 15, 6, 29), "2026-06-15T06:30:00"},
        // Amsterdam keeps daylight time from 29 March to 25 October 2026: standard 18:00 is 19:00.
        {"summer: standard to local", "Europe/Amsterdam", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18,
         0, At(2026, 6, 15, 18, 30), "2026-06-15T19:00:00"},
        {"winter: no shift", "Europe/Amsterdam", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18, 0,
         At(2026, 1, 10, 12), "2026-01-10T18:00:00"},
        {"summer edge past midnight", "Europe/Amsterdam", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 23,
         30, At(2026, 6, 15, 23, 45), "2026-06-16T00:30:00"},
        {"year end in Amsterdam", "Europe/Amsterdam", At(2026, 1, 1), At(2026, 12, 31), AllWeekdays, 18, 0,
         At(2026, 12, 31, 22), "2027-01-01T18:00:00"},
    };
    for (const TNextCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, because the zone would otherwise carry over from the row before.
        UseZone(c.zone);
        TX10Timer t(&lamp);
        t.FromDate = c.from;
        t.ToDate = c.to;
        t.Days = c.days;
        t.On->TimeSetting = TTimeSetting::Time;
        // A time built from a day fraction sum, as a document gives it: must still count as hh:mm.
        t.On->Time = c.hour * OneHour + c.minute * OneMinute;
        EXPECT_EQ(Text(t.NextOccurrence(*t.On, c.after)), c.expected);
    }
}

TEST_F(TimerTest, MoveDateIntoYearKeepsDayAndMonth)
{
    // A common year has no 29 February, so the date falls back to the 28th, and the time of day
    // survives the move.
    EXPECT_EQ(Text(MoveDateIntoYear(At(2024, 2, 29, 6, 30), 2026)), "2026-02-28T06:30:00");
    EXPECT_EQ(Text(MoveDateIntoYear(At(2024, 2, 29), 2028)), "2028-02-29T00:00:00");
    // 31 December is day 365 of 2025 but day 366 of 2028; moving by day number would end on 30
    // December.
    EXPECT_EQ(Text(MoveDateIntoYear(At(2025, 12, 31), 2028)), "2028-12-31T00:00:00");
}

struct TOnCase
{
    const char *name;
    // A pointer to member lets a row choose one of the fixture's devices; it is resolved against
    // the running test below.
    TFakeDevice TimerTest::*device;
    // A negative level occurs only in relative rows, where the sign chooses between Dim and
    // Bright.
    int level;
    bool relative;
    bool brightenFirst;
    const char *expected; // TMacroAction::Describe of the one action
};

// An absolute level on a plain lamp is reached by going to full brightness and dimming by the
// rest, so 40 becomes Dims 60 with BrightenFirst. A relative level keeps its size: -30 dims by 30
// and +30 brightens by 30, and the brighten-first choice is dropped for Bright. Shutter and preset
// modules take an absolute level directly through an extended code, so 70 stays 70.
TEST_F(TimerTest, BuildOnMacroTable)
{
    // Differs from the usual 3.7 seconds to show that the device's duration reaches the preset
    // action; a relative dim on the same device does not use it.
    preset.Duration = TDimDuration::Minute1;
    const TOnCase cases[] = {
        {"level 0 relative: plain On", &TimerTest::lamp, 0, true, false,
         "A1 On, Extended code: Preset dim level, Dims: 0, Dim duration: 3,7 seconds, BrightenFirst: False, "
         "Delay: "
         "0:00, Address: 0"},
        {"absolute 40: brighten, dim 60", &TimerTest::lamp, 40, false, false,
         "A1 Dim, Extended code: Preset dim level, Dims: 60, Dim duration: 3,7 seconds, BrightenFirst: True, "
         "Delay: "
         "0:00, Address: 0"},
        {"absolute 100: dim 0 after brighten", &TimerTest::lamp, 100, false, false,
         "A1 Dim, Extended code: Preset dim level, Dims: 0, Dim duration: 3,7 seconds, BrightenFirst: True, "
         "Delay: "
         "0:00, Address: 0"},
        {"relative -30 with brighten-first", &TimerTest::lamp, -30, true, true,
         "A1 Dim, Extended code: Preset dim level, Dims: 30, Dim duration: 3,7 seconds, BrightenFirst: True, "
         "Delay: "
         "0:00, Address: 0"},
        {"relative -30 without", &TimerTest::lamp, -30, true, false,
         "A1 Dim, Extended code: Preset dim level, Dims: 30, Dim duration: 3,7 seconds, BrightenFirst: "
         "False, Delay: "
         "0:00, Address: 0"},
        {"relative +30", &TimerTest::lamp, 30, true, true,
         "A1 Bright, Extended code: Preset dim level, Dims: 30, Dim duration: 3,7 seconds, BrightenFirst: "
         "False, "
         "Delay: 0:00, Address: 0"},
        {"shutter level", &TimerTest::shutter, 70, false, false,
         "A3 Extended code, Extended code: Open shutter, Dims: 70, Dim duration: 3,7 seconds, BrightenFirst: "
         "False, "
         "Delay: 0:00, Address: 0"},
        {"preset dim with the device's duration", &TimerTest::preset, 70, false, false,
         "A2 Extended code, Extended code: Preset dim level, Dims: 70, Dim duration: 1 minute, "
         "BrightenFirst: False, "
         "Delay: 0:00, Address: 0"},
        {"relative dim on a preset module dims", &TimerTest::preset, -30, true, true,
         "A2 Dim, Extended code: Preset dim level, Dims: 30, Dim duration: 3,7 seconds, BrightenFirst: True, "
         "Delay: "
         "0:00, Address: 0"},
        {"appliance level 0", &TimerTest::appliance, 0, false, false,
         "B4 On, Extended code: Preset dim level, Dims: 0, Dim duration: 3,7 seconds, BrightenFirst: False, "
         "Delay: "
         "0:00, Address: 0"},
    };
    for (const TOnCase &c : cases) {
        SCOPED_TRACE(c.name);
        TX10Timer t(&(this->*c.device));
        // The level is kept in a signed byte, which holds the table's values from -30 to 100.
        t.DimLevel = std::int8_t(c.level);
        t.Relative = c.relative;
        t.BrightenFirst = c.brightenFirst;
        const auto macro = t.BuildOnMacro();
        // Without an action, GetAction(0) below would have nothing to return, so the count is
        // asserted first.
        ASSERT_EQ(macro->Count(), 1);
        EXPECT_EQ(macro->GetAction(0).Describe().toStdString(), c.expected);
    }
}

TEST_F(TimerTest, OffMacroAndSendThreeTimes)
{
    TX10Timer t(&lamp);
    t.DimLevel = 40;
    // Repeating is set per edge: the On macro is tripled here while the Off macro further down
    // keeps its single action.
    t.On->Multiple = true;
    const auto on = t.BuildOnMacro();
    ASSERT_EQ(on->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(on->GetAction(i).Function, TX10Function::Dim);
        // A delay counts from the action before it, so the three sends start at 0, 1 and 2
        // minutes.
        EXPECT_EQ(on->GetAction(i).DelayMinutes(), i == 0 ? 0 : 1);
    }
    const auto off = t.BuildOffMacro();
    ASSERT_EQ(off->Count(), 1);
    EXPECT_EQ(off->GetAction(0).Function, TX10Function::Off);
    // The timer's dim level of 40 belongs to the On edge and must not show up in the Off action.
    EXPECT_EQ(off->GetAction(0).Dims, 0);
}

TEST_F(TimerTest, MacroUnitRunsItsOwnMacros)
{
    macroUnit.OnMacro.Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    macroUnit.OnMacro.Add(TMacroAction('A', 2, TX10Function::On, {}, 0, {}, false, MinutesToTime(5)));
    macroUnit.OnMacro.OffIsOn = true; // plays no part for timers
    macroUnit.OffMacro.Add(TMacroAction('A', 1, TX10Function::Off, {}, 0, {}, false, 0));
    TX10Timer t(&macroUnit);
    // Only the Off edge repeats, so the single Off action becomes three while the On macro still
    // equals the unit's own list.
    t.Off->Multiple = true;
    const auto on = t.BuildOnMacro();
    EXPECT_TRUE(on->IsEqual(macroUnit.OnMacro));
    const auto off = t.BuildOffMacro();
    ASSERT_EQ(off->Count(), 3);
    EXPECT_EQ(off->GetAction(0).Function, TX10Function::Off);
}

TEST_F(TimerTest, RepeatMacroStartsEachRoundAMinuteAfterThePrevious)
{
    TMacroActionList macro;
    macro.Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, MinutesToTime(2)));
    macro.Add(TMacroAction('A', 2, TX10Function::Off, {}, 0, {}, false, MinutesToTime(5)));
    // The first round keeps its delays of 2 and 5 minutes. In later rounds only the first action
    // changes, to 1 minute, so the actions run at 2, 7, 8, 13, 14 and 19 minutes.
    RepeatMacro(macro, 3);
    ASSERT_EQ(macro.Count(), 6);
    const int delays[] = {2, 5, 1, 5, 1, 5};
    const TUnitCode units[] = {1, 2, 1, 2, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(macro.GetAction(i).DelayMinutes(), delays[i]) << i;
        EXPECT_EQ(macro.GetAction(i).Unit, units[i]) << i;
    }
    TMacroActionList once;
    once.Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    RepeatMacro(once, 1);
    EXPECT_EQ(once.Count(), 1);
    TMacroActionList empty;
    // An empty list has no first action whose delay could be set, so it must simply stay empty.
    RepeatMacro(empty, 3);
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(TimerTest, IsActiveTable)
{
    TFakeHouse house;
    // This A1 is a separate object from the fixture's lamp, which has the same address. The lamp's
    // timer goes by its own device and is active all the same; the macro unit's actions are looked
    // up in the house and meet this inactive one.
    house.Add('A', 1, 7).Active = false;
    macroUnit.OnMacro.Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));  // inactive device
    macroUnit.OffMacro.Add(TMacroAction('D', 1, TX10Function::On, {}, 0, {}, false, 0)); // no device there

    TX10Timer t(&lamp);
    t.Days = Mon;
    EXPECT_FALSE(t.IsActive(house)) << "both edges None";
    t.Off->TimeSetting = TTimeSetting::Dusk;
    EXPECT_TRUE(t.IsActive(house));
    lamp.Active = false;
    EXPECT_FALSE(t.IsActive(house)) << "inactive device";
    lamp.Active = true;
    // Value 128 is not zero yet holds no weekday, so testing Days against zero would not be
    // enough.
    t.Days = 128;
    EXPECT_FALSE(t.IsActive(house)) << "bit 7 is no weekday";

    TX10Timer m(&macroUnit);
    m.Days = AllWeekdays;
    m.On->TimeSetting = TTimeSetting::Time;
    EXPECT_FALSE(m.IsActive(house)) << "On macro only addresses an inactive device";
    // One edge that can act is enough. The Off macro addresses D1, which the house does not have,
    // and an unknown address counts as able to act, unlike a known device that is inactive.
    m.Off->TimeSetting = TTimeSetting::Time;
    EXPECT_TRUE(m.IsActive(house)) << "Off macro addresses no known device";
    macroUnit.Active = false;
    EXPECT_FALSE(m.IsActive(house));
}

// What counts is whether the On edge would send Dim or Bright: a level of 0 sends a plain On, and
// an unset edge sends nothing.
TEST_F(TimerTest, ChangesDimLevel)
{
    TX10Timer t(&lamp);
    t.On->TimeSetting = TTimeSetting::Time;
    EXPECT_FALSE(t.ChangesDimLevel());
    t.DimLevel = 50;
    EXPECT_TRUE(t.ChangesDimLevel());
    t.On->TimeSetting = TTimeSetting::None;
    EXPECT_FALSE(t.ChangesDimLevel()) << "the On edge is not set";
    TX10Timer p(&preset);
    p.DimLevel = 50;
    p.On->TimeSetting = TTimeSetting::Time;
    EXPECT_FALSE(p.ChangesDimLevel()) << "a preset level is no Dim or Bright";
}

TEST_F(TimerTest, RotateDaysWrapsWithinTheWeek)
{
    TX10Timer t(&lamp);
    t.Days = 0b0000001; // Sunday
    t.RotateDaysBack();
    EXPECT_EQ(t.Days, 0b1000000); // Saturday
    t.RotateDaysForward();
    EXPECT_EQ(t.Days, 0b0000001);
    // Each bit moves up one place: Monday's bit 1 becomes bit 2, Tuesday, and Saturday's bit 6
    // wraps to bit 0, Sunday. Without the wrap it would land in bit 7, which is no weekday.
    t.Days = 0b1000010; // Monday and Saturday
    t.RotateDaysForward();
    EXPECT_EQ(t.Days, 0b0000101); // Sunday and Tuesday
}

TEST_F(TimerTest, ComparisonsGoByTheMinute)
{
    TX10Timer a(&lamp);
    a.Days = Mon;
    a.On->TimeSetting = TTimeSetting::Time;
    a.On->Time = EncodeTime(6, 30);
    auto b = a.Clone(&lamp);
    // A sum of day fractions may differ from EncodeTime in its last binary digits, so comparing
    // the doubles directly could call equal times different.
    b->On->Time = 6 * OneHour + 30 * OneMinute; // another double for the same minute
    b->On->NotLaterThan = EncodeTime(23, 59, 0);
    EXPECT_TRUE(a.IsEqual(*b));
    // The comparisons differ in strictness: IsEqual counts the delay, while IsSameTrigger and
    // SameAction pass over it. The security flag set below does count for SameAction.
    b->On->Delay = MinutesToTime(10);
    EXPECT_FALSE(a.IsEqual(*b));
    EXPECT_TRUE(a.On->IsSameTrigger(*b->On)) << "delays are not compared";
    EXPECT_TRUE(a.SameAction(*b));
    b->On->Security = true;
    EXPECT_FALSE(a.SameAction(*b));

    // Clone takes the device the copy belongs to, so the settings are the same here and only the
    // owner differs.
    auto other = a.Clone(&appliance);
    EXPECT_FALSE(a.SameSettings(*other)) << "another device";

    auto days = a.Clone(&lamp);
    days->Days = 0b0100000;
    EXPECT_TRUE(a.SameActionOtherDays(*days));
    EXPECT_FALSE(a.SameActionAndDays(*days));
    days->DimLevel = 20;
    EXPECT_FALSE(a.SameActionOtherDays(*days));

    auto none1 = a.Clone(&lamp), none2 = a.Clone(&lamp);
    // The times differ, 7:00 against the default 18:00, but an edge set to None never fires. The
    // trigger comparison therefore ignores them, while IsEqual still sees them.
    none1->Off->Time = EncodeTime(7, 0);
    EXPECT_TRUE(none1->Off->IsSameTrigger(*none2->Off)) << "two unset edges trigger alike";
    EXPECT_FALSE(none1->Off->IsEqual(*none2->Off));
}

TEST_F(TimerTest, DateRanges)
{
    TX10Timer a(&lamp), b(&lamp);
    a.FromDate = At(2026, 1, 1);
    a.ToDate = At(2026, 3, 31, 12); // the time plays no part
    b.FromDate = At(2026, 4, 1);
    b.ToDate = At(2026, 12, 31);
    // Ranges adjoin when one starts on the day after the other ends, here 31 March and 1 April,
    // whichever timer is asked. Starting on 2 April leaves a gap of one day and no longer counts.
    EXPECT_TRUE(a.DateRangesAdjoin(b));
    EXPECT_TRUE(b.DateRangesAdjoin(a));
    b.FromDate = At(2026, 4, 2);
    EXPECT_FALSE(a.DateRangesAdjoin(b));
    b.FromDate = At(2025, 1, 1, 10);
    b.ToDate = At(2025, 3, 31);
    EXPECT_TRUE(a.SameDateRange(b)) << "only day and month count";
    b.FromDate = At(2024, 1, 1);
    b.ToDate = At(2024, 3, 31); // day 91 of a leap year, day 90 of 2026
    EXPECT_TRUE(a.SameDateRange(b));
}

TEST_F(TimerTest, SwapOffEdgesKeepsTheEdgeObjects)
{
    TX10Timer a(&lamp), b(&lamp);
    // Plain pointers taken before the swap show that ownership moves and nothing is copied: a
    // pointer to an edge stays valid but then belongs to the other timer.
    TSingleTimer *aOff = a.Off.get();
    TSingleTimer *bOff = b.Off.get();
    a.SwapOffEdges(b);
    EXPECT_EQ(a.Off.get(), bOff);
    EXPECT_EQ(b.Off.get(), aOff);
}

TEST_F(TimerTest, IncAndDecTimeStayOnTheMinute)
{
    TSingleTimer edge;
    edge.Time = EncodeTime(6, 30);
    // An hour is 1/24 of a day and has no exact binary form, so a thousand steps up and down could
    // drift off the minute if rounding errors built up.
    for (int i = 0; i < 1000; ++i)
        edge.IncTime(OneHour);
    for (int i = 0; i < 1000; ++i)
        edge.DecTime(OneHour);
    EXPECT_EQ(TimeToMinutes(edge.Time), 6 * 60 + 30);
    // 6:30 less 7:00 gives minus 30 minutes; the edge keeps the negative time and does not wrap to
    // 23:30.
    edge.DecTime(EncodeTime(7, 0));
    EXPECT_EQ(TimeToMinutes(edge.Time), -30) << "below 0:00 until the image passes wrap it";
}

TEST_F(TimerTest, TimerListCloneAndCompare)
{
    TTimerList list(&lamp);
    list.AddNew()->Days = Mon;
    list.AddNew()->DimLevel = 30;
    list.CurrentIndex = 2;
    auto copy = list.Clone(&lamp);
    EXPECT_TRUE(list.IsEqual(*copy));
    // The clone holds timers of its own, so the later change to its second timer leaves the
    // original list as it was.
    EXPECT_NE(copy->GetTimer(0), list.GetTimer(0));
    EXPECT_EQ(copy->GetTimer(0)->Device, &lamp);
    copy->CurrentIndex = 1;
    EXPECT_FALSE(list.IsEqual(*copy)) << "the position is compared";
    copy->CurrentIndex = 2;
    copy->GetTimer(1)->On->Security = true;
    EXPECT_FALSE(list.IsEqual(*copy));
    EXPECT_TRUE(copy->Remove(copy->GetTimer(1)));
    EXPECT_EQ(copy->Count(), 1);
    // Timers are found by identity: a timer of the original list is not in the copy, even with
    // equal contents, so nothing is removed.
    EXPECT_FALSE(copy->Remove(list.GetTimer(0)));
    EXPECT_FALSE(list.IsEqual(*list.Clone(&appliance))) << "another owner";
}

TEST_F(TimerTest, DescribeLines)
{
    TX10Timer t(&lamp);
    t.Days = 0b0100011; // Sunday, Monday, Friday
    t.On->TimeSetting = TTimeSetting::Time;
    t.On->Time = EncodeTime(6, 30);
    t.On->Security = true;
    QStringList lines;
    t.Describe(lines);
    // The unset Off edge gets no line, which leaves four; giving it a setting below adds the
    // fifth.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Timer initiator"));
    EXPECT_EQ(lines[1], QStringLiteral("Sunday Monday Friday "));
    EXPECT_EQ(lines[2], QStringLiteral("From date: ") + DateToStr(t.FromDate) + QStringLiteral(" To date: ") +
                            DateToStr(t.ToDate));
    EXPECT_EQ(lines[3],
              QStringLiteral("On: ") + TimeToStr(EncodeTime(6, 30)) + QStringLiteral(" Security: True"));
    t.Off->TimeSetting = TTimeSetting::Dawn;
    // Emptied so that the count below covers the second description alone.
    lines.clear();
    t.Describe(lines);
    ASSERT_EQ(lines.size(), 5);
    // The line for a Dawn edge shows its stored time, here the default 18:00, and not the
    // setting's name.
    EXPECT_EQ(lines[4],
              QStringLiteral("Off: ") + TimeToStr(EncodeTime(18, 0)) + QStringLiteral(" Security: False"));
}

} // namespace
