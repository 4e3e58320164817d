/*
 * Checks how single actions are sent, applied and described, and how action lists are merged,
 * pruned, replayed, cloned and collected. Each test builds its own macro and fakes, runs one
 * operation and compares the outcome as text, so no state passes between tests. The recording
 * controller turns calls into lines: Q for queued, N for immediate and L for locally applied, with
 * a G added for house-wide ones. Summary does the same for a list, and the fake shell counts
 * reported modifications and keeps the balloons. Macros and lists hold plain pointers to timer
 * edges, so the tests keep those edges alive as locals.
 */
#include "house/macros.h"
#include "house/timers.h"
#include "support/fake_macro_services.h"

#include <gtest/gtest.h>

using namespace lumidor;
using lumidor::test::TFakeDevice;
using lumidor::test::TFakeHouse;
using lumidor::test::TFakeMacroShell;
using lumidor::test::TRecordingController;

namespace {

constexpr auto On = TX10Function::On;
constexpr auto Off = TX10Function::Off;
constexpr auto Dim = TX10Function::Dim;
// This is only the function; which extended code is meant travels in a separate argument of Act.
constexpr auto Ext = TX10Function::ExtendedCode;

// The delay comes before the dims: Act('A', 1, Dim, 0, 30) is an undelayed Dim by 30, while
// Act('A', 1, Dim, 30) is a Dim by 0 after half an hour.
TMacroAction Act(THouseCode house, TUnitCode unit, TX10Function function, int delayMinutes = 0, int dims = 0,
                 bool brightenFirst = false, TExtendedCode ext = TExtendedCode::PresetDimLevel)
{
    return TMacroAction(house, unit, function, ext, TDimLevel(dims), TDimDuration::Seconds3_7, brightenFirst,
                        MinutesToTime(delayMinutes));
}

// "A1 On +0" per action: house, units, function and delay, so tables read at a glance.
QString Summary(const TMacroActionList &macro)
{
    QStringList parts;
    for (int i = 0; i < macro.Count(); ++i) {
        const TMacroAction &a = macro.GetAction(i);
        // Dims, extended code and brighten-first are left out. Two actions that differ only in
        // these look alike here, so a test that cares about them must check the fields themselves.
        parts.append(QLatin1Char(a.House) + TRecordingController::UnitsText(a.Units) + QLatin1Char(' ') +
                     FunctionName(a.Function) + QStringLiteral(" +") + QString::number(a.DelayMinutes()));
    }
    return parts.join(QStringLiteral("; "));
}

// The expected lines are written for the queued path; the test derives those of the immediate path
// from them.
struct TSendCase
{
    const char *name;
    TMacroAction action;
    QStringList expected;
};

// Media functions are mapped to plain ones before brighten-first is looked at, so Previous with
// that flag acts like Dim. Bright by 100 then goes first, and the Dim follows only if its dims are
// not zero. House-wide functions and codes go out without units, while a preset dim keeps its
// unit.
TEST(Macros, ExecuteMapsAndSendsTable)
{
    // The tail shared by the rows whose dims are 0; rows with other dims spell out the whole line.
    const QString q = QStringLiteral(" ext=0 dims=0 dur=0 trig=0 src=me");
    const TSendCase cases[] = {
        {"On", Act('A', 1, On), {QStringLiteral("Q A 1 On") + q}},
        {"Play is sent as On", Act('A', 1, TX10Function::Play), {QStringLiteral("Q A 1 On") + q}},
        {"Execute is sent as On", Act('A', 1, TX10Function::Execute), {QStringLiteral("Q A 1 On") + q}},
        {"Stop is sent as Off", Act('A', 1, TX10Function::Stop), {QStringLiteral("Q A 1 Off") + q}},
        {"Next is sent as Bright", Act('A', 1, TX10Function::Next), {QStringLiteral("Q A 1 Bright") + q}},
        {"Previous is sent as Dim", Act('A', 1, TX10Function::Previous), {QStringLiteral("Q A 1 Dim") + q}},
        {"Previous with brighten-first: Bright 100 first",
         Act('A', 1, TX10Function::Previous, 0, 20, true),
         {QStringLiteral("Q A 1 Bright ext=0 dims=100 dur=0 trig=0 src=me"),
          QStringLiteral("Q A 1 Dim ext=0 dims=20 dur=0 trig=0 src=me")}},
        {"Dim 0 with brighten-first: only the Bright",
         Act('A', 1, Dim, 0, 0, true),
         {QStringLiteral("Q A 1 Bright ext=0 dims=100 dur=0 trig=0 src=me")}},
        {"brighten-first is for Dim only", Act('A', 1, On, 0, 0, true), {QStringLiteral("Q A 1 On") + q}},
        {"house-wide function",
         Act('B', 1, TX10Function::AllLightsOn),
         {QStringLiteral("QG B All lights on ext=0 src=me")}},
        {"house-wide extended code",
         Act('B', 1, Ext, 0, 0, false, TExtendedCode::OpenAllShutters),
         {QStringLiteral("QG B Extended code ext=2 src=me")}},
        {"preset dim",
         Act('C', 3, Ext, 0, 55, false, TExtendedCode::PresetDimLevel),
         {QStringLiteral("Q C 3 Extended code ext=0 dims=55 dur=0 trig=0 src=me")}},
    };
    for (const TSendCase &c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingController controller;
        c.action.Execute(controller, QStringLiteral("me"));
        EXPECT_EQ(controller.Calls(), c.expected);
        TRecordingController now;
        c.action.ExecuteNow(now, QStringLiteral("me"));
        QStringList expectedNow;
        // The line is taken by value because replace changes it in place. Only the first letter is
        // exchanged, so "QG B" becomes "NG B" and the rest must be the same on both paths.
        for (QString line : c.expected)
            expectedNow.append(line.replace(0, 1, QLatin1Char('N')));
        EXPECT_EQ(now.Calls(), expectedNow);
    }
}

// The set goes out as one call, not as one call per unit.
TEST(Macros, ExecuteSendsTheWholeUnitSet)
{
    TMacroAction a = Act('A', 1, On);
    a.Units.Insert(3);
    TRecordingController controller;
    a.Execute(controller, QString());
    EXPECT_EQ(controller.Calls(), QStringList{QStringLiteral("Q A 1,3 On ext=0 dims=0 dur=0 trig=0 src=")});
}

// Play stays Play here, where Execute would send On. The brighten-first rule is the same as for
// sending: dims 30 gives two lines with one time stamp, dims 0 gives the Bright alone.
TEST(Macros, ApplyLocallyDoesNotMapAndHonoursBrightenFirst)
{
    TRecordingController controller;
    const TDateTime t = EncodeDateTime(2026, 1, 2, 10, 0);
    // The third argument is the replay flag and comes back as replay=1; the time is passed on
    // unchanged.
    Act('A', 1, TX10Function::Play).ApplyLocally(controller, QStringLiteral("PLC"), true, t);
    Act('A', 2, Dim, 0, 30, true).ApplyLocally(controller, QStringLiteral("PLC"), false, t);
    Act('A', 3, Dim, 0, 0, true).ApplyLocally(controller, QStringLiteral("PLC"), false, t);
    EXPECT_EQ(
        controller.Calls(),
        (QStringList{
            QStringLiteral("L A 1 Play ext=0 dims=0 replay=1 trig=0 src=PLC @2026-01-02T10:00:00"),
            QStringLiteral("L A 2 Bright ext=0 dims=100 replay=0 trig=0 src=PLC @2026-01-02T10:00:00"),
            QStringLiteral("L A 2 Dim ext=0 dims=30 replay=0 trig=0 src=PLC @2026-01-02T10:00:00"),
            QStringLiteral("L A 3 Bright ext=0 dims=100 replay=0 trig=0 src=PLC @2026-01-02T10:00:00")}));
}

// Actions belong together by their group address. Units 2 and 3 share one and are both applied,
// although only unit 2 has a delay; unit 1 was given no such address and is left out.
TEST(Macros, ApplyGroupLocallyAppliesOneDelayGroup)
{
    TMacroActionList macro;
    macro.Add(Act('A', 1, On));
    macro.Add(Act('A', 2, On, 5));
    macro.Add(Act('A', 3, Off, 0));
    macro.GetAction(1).GroupAddress = 0x40;
    macro.GetAction(2).GroupAddress = 0x40;
    TRecordingController controller;
    macro.ApplyGroupLocally(controller, QStringLiteral("PLC"), 0x40);
    const QStringList calls = controller.Calls();
    // Must stop the test on failure, since the next lines index into the list.
    ASSERT_EQ(calls.size(), 2);
    // Only the start is compared: the call takes no time from the test, so the stamp at the end of
    // the line cannot be predicted.
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("L A 2 On ext=0 dims=0 replay=0 trig=0 src=PLC")))
        << calls[0].toStdString();
    EXPECT_TRUE(calls[1].startsWith(QStringLiteral("L A 3 Off"))) << calls[1].toStdString();
}

// The last field is the return value of the merge, which tells whether at least one action was
// joined to another.
struct TMergeCase
{
    const char *name;
    std::vector<TMacroAction> actions;
    const char *expected;
    bool merged;
};

// An action joins the one directly before it if it has no delay itself and agrees in house,
// function, dims and brighten-first. The earlier delay is kept: On +4 followed by On +0 becomes
// one On +4. In the second row unit 2 cannot join unit 1 because of its own delay, yet unit 3 can
// join unit 2. House-wide functions and extended codes never take part.
TEST(Macros, MergeZeroDelayActionsTable)
{
    const TMergeCase cases[] = {
        {"three undelayed Ons", {Act('A', 1, On), Act('A', 2, On), Act('A', 3, On)}, "A1,2,3 On +0", true},
        {"a delay stops the merge",
         {Act('A', 1, On), Act('A', 2, On, 1), Act('A', 3, On)},
         "A1 On +0; A2,3 On +1",
         true},
        {"another function between",
         {Act('A', 1, On), Act('A', 2, Off), Act('A', 3, On)},
         "A1 On +0; A2 Off +0; A3 On +0",
         false},
        {"another house code", {Act('A', 1, On), Act('B', 2, On)}, "A1 On +0; B2 On +0", false},
        {"other dims", {Act('A', 1, Dim, 0, 20), Act('A', 2, Dim, 0, 30)}, "A1 Dim +0; A2 Dim +0", false},
        {"other brighten-first",
         {Act('A', 1, Dim, 0, 20), Act('A', 2, Dim, 0, 20, true)},
         "A1 Dim +0; A2 Dim +0",
         false},
        {"house-wide functions stay apart",
         {Act('A', 1, TX10Function::AllLightsOn), Act('A', 2, TX10Function::AllLightsOn)},
         "A1 All lights on +0; A2 All lights on +0",
         false},
        {"extended codes stay apart",
         {Act('A', 1, Ext, 0, 50), Act('A', 2, Ext, 0, 50)},
         "A1 Extended code +0; A2 Extended code +0",
         false},
        {"the first action's delay stays", {Act('A', 1, On, 4), Act('A', 2, On)}, "A1,2 On +4", true},
    };
    // A fresh list per row, because the merge changes it in place.
    for (const TMergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TMacroActionList macro;
        for (const TMacroAction &a : c.actions)
            macro.Add(a);
        EXPECT_EQ(macro.MergeZeroDelayActions(), c.merged);
        EXPECT_EQ(Summary(macro).toStdString(), c.expected);
    }
}

// The whole minutes kept with a delay are the delay's own, however the delay was set: by
// minutes (a day's and beyond, which wrap as the minute of the day does) or as a time.
TEST(Macros, DelayMinutesFollowTheDelay)
{
    // Runs from below zero to three full days, 4320 minutes. 1500 minutes, for example, must be
    // kept as 60. Both ways of setting the delay are held against MinuteOfTheDay, so rounding
    // differences would show at the exact minute.
    for (int minutes = -90; minutes <= 3 * 24 * 60; ++minutes) {
        SCOPED_TRACE(minutes);
        TMacroAction byMinutes, byTime;
        byMinutes.SetDelayMinutes(minutes);
        byTime.SetDelay(MinutesToTime(minutes));
        EXPECT_EQ(byMinutes.Delay(), byTime.Delay());
        EXPECT_EQ(byMinutes.DelayMinutes(), MinuteOfTheDay(MinutesToTime(minutes)));
        EXPECT_EQ(byTime.DelayMinutes(), MinuteOfTheDay(MinutesToTime(minutes)));
    }
    // Two whole days, 75 minutes and 30 seconds: the days drop out and the seconds do not round
    // up, which leaves 75. This covers the constructor, the third way to set a delay.
    const TMacroAction made('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                            TDimDuration::Seconds3_7, false, 2 + MinutesToTime(75) + 30 * OneSecond);
    EXPECT_EQ(made.DelayMinutes(), 75);
}

// A delay counts from the action before it, so the lists can only be merged by moments summed from
// the start. The merged moments are 0, 10, 10, 10, 15 and 20, which turn back into the delays 0,
// 10, 0, 0, 5 and 5. At equal moments the address decides, and after that this list goes before
// the other.
TEST(Macros, MergeInTimeOrderInterleavesByMoment)
{
    TMacroActionList mine;
    mine.Add(Act('B', 1, On, 0));
    mine.Add(Act('B', 2, On, 10));  // at 10
    mine.Add(Act('B', 3, Off, 10)); // at 20
    TMacroActionList other;
    other.Add(Act('A', 5, On, 10)); // at 10, house A sorts first
    other.Add(Act('B', 2, Off, 0)); // at 10, same address as mine: mine first
    other.Add(Act('C', 1, On, 5));  // at 15
    const QString otherBefore = Summary(other);
    mine.MergeInTimeOrder(other);
    EXPECT_EQ(Summary(mine).toStdString(), "B1 On +0; A5 On +10; B2 On +0; B2 Off +0; C1 On +5; B3 Off +5");
    EXPECT_EQ(Summary(other), otherBefore) << "the other macro is unchanged";
    // Sorting must leave no mark on the actions of the other macro, which Summary would not show.
    for (int i = 0; i < other.Count(); ++i)
        EXPECT_EQ(other.GetAction(i).SortIndex, 0);
}

TEST(Macros, MergeInTimeOrderKeepsOrderPastADay)
{
    // Seven four-hour delays reach 28 hours: the last action lies after the other macro's 5-hour
    // action although its minute of the day (4:00) is earlier.
    TMacroActionList mine;
    mine.Add(Act('A', 1, On));
    // Units 2 to 8 lie at 240, 480 and so on up to 1680 minutes.
    for (int i = 0; i < 7; ++i)
        mine.Add(Act('A', TUnitCode(2 + i), On, 240));
    TMacroActionList other;
    other.Add(Act('B', 1, Off, 300));
    mine.MergeInTimeOrder(other);
    ASSERT_EQ(mine.Count(), 9);
    // B1 at 300 falls between A2 at 240 and A3 at 480, so the gap of 240 is split into 60 and 180.
    // The later delays stay as they were.
    EXPECT_EQ(Summary(mine).toStdString(),
              "A1 On +0; A2 On +240; B1 Off +60; A3 On +180; A4 On +240; A5 On +240; "
              "A6 On +240; A7 On +240; A8 On +240");
}

// The two flags set which lamps remain besides the removed one; the last field is both the return
// value and whether the action is gone.
struct TRemoveCase
{
    const char *name;
    TMacroAction action;
    bool otherLampInHouseA; // A5, a lamp, stays registered
    bool lampElsewhere;     // B5, a lamp, stays registered
    bool deleted;
};

// The device removed is A3. An action addressed to it goes in any case, a preset dim included. A
// house-wide action goes only if it covers house A and no other lamp is left in its reach: house A
// for the plain ones, every house for the all-house codes.
TEST(Macros, RemoveDeviceActionsTable)
{
    const TRemoveCase cases[] = {
        {"the device's own action", Act('A', 3, On), true, true, true},
        {"another unit", Act('A', 4, On), false, false, false},
        {"another house", Act('B', 3, On), false, false, false},
        {"All lights on, house A still has a lamp", Act('A', 1, TX10Function::AllLightsOn), true, false,
         false},
        {"All lights on, house A has none left", Act('A', 1, TX10Function::AllLightsOn), false, true, true},
        {"All units off of another house", Act('B', 1, TX10Function::AllUnitsOff), false, false, false},
        {"All units on (extended), house A has none left",
         Act('A', 1, Ext, 0, 0, false, TExtendedCode::AllUnitsOnExtended), false, true, true},
        {"all house codes, a lamp elsewhere",
         Act('C', 1, Ext, 0, 0, false, TExtendedCode::CloseAllShuttersAllHouseCodes), false, true, false},
        {"all house codes, no lamp left",
         Act('C', 1, Ext, 0, 0, false, TExtendedCode::OpenAllShuttersAllHouseCodes), false, false, true},
        {"preset dim of the device", Act('A', 3, Ext, 0, 40), true, true, true},
    };
    for (const TRemoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingController controller;
        controller.Register('A', 3, 7);             // the removed lamp, still registered: it must not count
        controller.Register('A', 6, UnitTypeMacro); // macro units never count
        if (c.otherLampInHouseA)
            controller.Register('A', 5, 7);
        if (c.lampElsewhere)
            controller.Register('B', 5, 7);
        TMacroActionList macro;
        macro.Add(c.action);
        // A bystander behind the action under test. It must survive each row and move up when the
        // first action is deleted.
        macro.Add(Act('D', 9, Off));
        EXPECT_EQ(macro.RemoveDeviceActions(controller, 'A', 3), c.deleted);
        EXPECT_EQ(macro.Count(), c.deleted ? 1 : 2);
        EXPECT_EQ(macro.GetAction(macro.Count() - 1).House, 'D');
    }
}

// The captureless lambdas convert to this plain function pointer. All take the controller and the
// shell, so methods with different parameters fit in one table.
struct TPruneCase
{
    const char *name;
    bool (*prune)(TMacroActionList &, const IMacroController &, IMacroShell &);
    const char *expected;
};

// All rows start from the same six actions and each method may touch only its own kind. A1 is an
// ordinary lamp, A2 a macro address and A4 a unit of an RF-only type.
TEST(Macros, PruningTable)
{
    const TPruneCase cases[] = {
        {"RF-only units",
         [](TMacroActionList &m, const IMacroController &c, IMacroShell &s) {
             return m.RemoveRFActions(c, s);
         },
         "A1 On +0; A2 Dim +0; A1 Status request +0; A1 Play +0; A1 Execute +0"},
        {"extended codes become Dim",
         [](TMacroActionList &m, const IMacroController &, IMacroShell &s) {
             return m.ReplaceExtendedCode(s);
         },
         "A1 On +0; A2 Dim +0; A4 Dim +0; A1 Status request +0; A1 Play +0; A1 Execute +0"},
        {"status requests",
         [](TMacroActionList &m, const IMacroController &, IMacroShell &s) {
             return m.RemoveStatusRequests(s);
         },
         "A1 On +0; A2 Dim +0; A4 Extended code +0; A1 Play +0; A1 Execute +0"},
        {"macro addresses",
         [](TMacroActionList &m, const IMacroController &c, IMacroShell &s) {
             return m.RemoveMacroAddresses(c, s);
         },
         "A1 On +0; A4 Extended code +0; A1 Status request +0; A1 Play +0; A1 Execute +0"},
        {"computer functions",
         [](TMacroActionList &m, const IMacroController &, IMacroShell &s) { return m.RemovePCFunctions(s); },
         "A1 On +0; A2 Dim +0; A4 Extended code +0; A1 Status request +0"},
    };
    for (const TPruneCase &c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingController controller;
        controller.Register('A', 1, 7);
        controller.Register('A', 2, UnitTypeMacro);
        // Takes the first RF-only type from the table instead of a fixed number, so the test does
        // not depend on the order of the types.
        for (TUnitType t = 0; t < UnitTypeCount; ++t) {
            if (UnitTypeTable[t].RFOnly) {
                controller.Register('A', 4, t);
                break;
            }
        }
        TMacroActionList macro;
        macro.Add(Act('A', 1, On));
        macro.Add(Act('A', 2, Dim, 0, 30));
        macro.Add(Act('A', 4, Ext, 0, 30));
        macro.Add(Act('A', 1, TX10Function::StatusRequest));
        macro.Add(Act('A', 1, TX10Function::Play));
        macro.Add(Act('A', 1, TX10Function::Execute));
        TFakeMacroShell shell;
        EXPECT_TRUE(c.prune(macro, controller, shell));
        // A change is reported once per call, not once per removed action: the computer functions
        // row removes two and still counts one.
        EXPECT_EQ(shell.Modified, 1);
        EXPECT_EQ(Summary(macro).toStdString(), c.expected);
        EXPECT_FALSE(c.prune(macro, controller, shell)) << "a second run changes nothing";
        // Still one, so a call that finds nothing to do does not mark anything as modified.
        EXPECT_EQ(shell.Modified, 1);
    }
}

// A preset level says how bright the lamp ends up, a Dim says how far it goes down. Level 30
// therefore becomes full brightness followed by a Dim of 100 - 30 = 70, and without brighten-first
// the result would depend on the level before.
TEST(Macros, ReplaceExtendedCodeInvertsTheLevel)
{
    TMacroActionList macro;
    macro.Add(Act('A', 1, Ext, 0, 30));
    TFakeMacroShell shell;
    macro.ReplaceExtendedCode(shell);
    EXPECT_EQ(macro.GetAction(0).Function, Dim);
    EXPECT_EQ(macro.GetAction(0).Dims, 70);
    EXPECT_TRUE(macro.GetAction(0).BrightenFirst);
}

// The flag decides: while it is off the actions stay and nothing is reported. Once it is on, the
// flag and all actions go together, with one report for both.
TEST(Macros, RemoveDirectMacroTriggerEmptiesTheMacro)
{
    TMacroActionList macro;
    macro.Add(Act('A', 1, On));
    TFakeMacroShell shell;
    EXPECT_FALSE(macro.RemoveDirectMacroTrigger(shell));
    EXPECT_EQ(macro.Count(), 1);
    macro.DirectMacroTrigger = true;
    EXPECT_TRUE(macro.RemoveDirectMacroTrigger(shell));
    EXPECT_FALSE(macro.DirectMacroTrigger);
    EXPECT_EQ(macro.Count(), 0);
    // One in total, which also covers the first call that did nothing.
    EXPECT_EQ(shell.Modified, 1);
}

// An action counts as inactive only when a device exists at its address and is switched off. An
// address without a device counts as active, and so does a house-wide function given with the unit
// of an inactive device.
TEST(Macros, ActiveActionsAndInactiveDevices)
{
    TFakeHouse house;
    house.Add('A', 1, 7);
    house.Add('A', 2, 7).Active = false;
    TMacroActionList macro;
    macro.Add(Act('A', 1, On));                        // active device
    macro.Add(Act('A', 2, On));                        // inactive device
    macro.Add(Act('A', 2, TX10Function::AllLightsOn)); // house-wide: always counts
    macro.Add(Act('B', 7, On));                        // no device there
    // Everything except the plain On for A2; the removal below must drop just that one.
    EXPECT_EQ(macro.CountActiveActions(house), 3);
    EXPECT_TRUE(macro.RemoveInactiveDevices(house));
    EXPECT_EQ(Summary(macro).toStdString(), "A1 On +0; A2 All lights on +0; B7 On +0");
    EXPECT_FALSE(macro.RemoveInactiveDevices(house));
}

TEST(Macros, ApplyUntilReplaysUpToTheLimit)
{
    const TDateTime start = EncodeDateTime(2026, 3, 1, 10, 0);
    // ApplyUntil cuts the list it works on, so each case needs a new one. The actions lie 5, 15
    // and 25 minutes after the start.
    const auto make = [] {
        auto m = std::make_unique<TMacroActionList>();
        m->Add(Act('A', 1, On, 5));
        m->Add(Act('A', 2, On, 10));
        m->Add(Act('A', 3, On, 10));
        return m;
    };
    {
        SCOPED_TRACE("until before the first action");
        auto m = make();
        TRecordingController controller;
        // The limit of 10:04 is before the first action at 10:05, so the list ends up empty and
        // nothing is applied.
        m->ApplyUntil(controller, QStringLiteral("ip"), start, start + MinutesToTime(4));
        EXPECT_EQ(m->Count(), 0);
        EXPECT_EQ(controller.CallCount(), 0);
    }
    {
        SCOPED_TRACE("until at the second action's minute");
        auto m = make();
        TRecordingController controller;
        // The limit is 10:15:30. The action at 10:15 is applied with its own time, not that of the
        // limit, and the one at 10:25 is cut off.
        m->ApplyUntil(controller, QStringLiteral("ip"), start, start + MinutesToTime(15) + 30 * OneSecond);
        EXPECT_EQ(Summary(*m).toStdString(), "A1 On +5; A2 On +10");
        EXPECT_EQ(controller.Calls(),
                  (QStringList{
                      QStringLiteral("L A 1 On ext=0 dims=0 replay=1 trig=0 src=ip @2026-03-01T10:05:00"),
                      QStringLiteral("L A 2 On ext=0 dims=0 replay=1 trig=0 src=ip @2026-03-01T10:15:00")}));
    }
    {
        SCOPED_TRACE("over the new year");
        auto m = make();
        TRecordingController controller;
        const TDateTime late = EncodeDateTime(2026, 12, 31, 23, 50);
        // From 23:50 the first action falls at 23:55 and is kept. The second falls at 0:05 of the
        // next day, past the limit of 23:59.
        m->ApplyUntil(controller, QStringLiteral("ip"), late, EncodeDateTime(2026, 12, 31, 23, 59));
        EXPECT_EQ(m->Count(), 1) << "actions in the new year lie beyond 31 December";
    }
}

// The arguments are the old house, the new house, the old unit and the new unit. An action is
// moved if its set contains the old unit; its other units stay in the set and follow to the new
// house. House-wide actions keep their address.
TEST(Macros, RetargetActionsMovesTheDevice)
{
    TMacroActionList macro;
    macro.Add(Act('A', 1, On));
    macro.GetAction(0).Units.Insert(2);
    macro.Add(Act('A', 1, TX10Function::AllLightsOn));
    macro.Add(Act('A', 2, On));
    macro.RetargetActions('A', 'C', 1, 7);
    EXPECT_EQ(Summary(macro).toStdString(), "C2,7 On +0; A1 All lights on +0; A2 On +0");
    // The single unit is stored beside the set and has to be changed with it; Summary shows only
    // the set.
    EXPECT_EQ(macro.GetAction(0).Unit, 7);
}

// What is shown as the address depends on reach: house and units for a device function, the house
// alone for a house-wide one, nothing for a code that covers all houses. Delays read as hours and
// minutes, so 65 gives 1:05 and 240 gives 4:00.
TEST(Macros, DescribeTexts)
{
    TMacroAction on = Act('A', 1, On, 65);
    on.Units.Insert(3);
    on.GroupAddress = 300;
    EXPECT_EQ(on.Describe(),
              QStringLiteral("A1 A3 On, Extended code: Preset dim level, Dims: 0, Dim duration: 3,7 "
                             "seconds, BrightenFirst: False, Delay: 1:05, Address: 300"));
    const TMacroAction allLights = Act('B', 1, TX10Function::AllLightsOff, 0);
    EXPECT_EQ(allLights.Describe(),
              QStringLiteral("B All lights off, Extended code: Preset dim level, Dims: 0, Dim "
                             "duration: 3,7 seconds, BrightenFirst: False, Delay: 0:00, "
                             "Address: 0"));
    const TMacroAction everyHouse =
        Act('B', 1, Ext, 240, 0, true, TExtendedCode::CloseAllShuttersAllHouseCodes);
    EXPECT_EQ(everyHouse.Describe(),
              QStringLiteral("Extended code, Extended code: Close all shutters for all house "
                             "codes, Dims: 0, Dim duration: 3,7 seconds, BrightenFirst: True, "
                             "Delay: 4:00, Address: 0"));
}

// Timers are listed first, then start and stop initiators. The index starts at 1 and runs on from
// start to stop: five starts take 1 to 5 and B1 gets 6. B2 would be the seventh, beyond the last
// index, and is marked as overflow.
TEST(Macros, DescribeInitiatorsAndActions)
{
    TMacroActionList macro;
    macro.ImageAddress = 412;
    TSingleTimer edge;
    macro.TimerParts.push_back(&edge);
    for (TUnitCode u = 1; u <= 5; ++u)
        macro.StartInitiators.AddUnique({'A', u});
    macro.StopInitiators.AddUnique({'B', 1});
    macro.StopInitiators.AddUnique({'B', 2});
    QStringList lines;
    macro.DescribeInitiators(lines);
    const QStringList expected = {
        QStringLiteral("Macro initiator (Timer)"),         QStringLiteral("Address: 412"),
        QStringLiteral("Macro initiator (Start, Macro)"),  QStringLiteral("A1 Address: 412 Index: 1"),
        QStringLiteral("A2 Address: 412 Index: 2"),        QStringLiteral("A3 Address: 412 Index: 3"),
        QStringLiteral("A4 Address: 412 Index: 4"),        QStringLiteral("A5 Address: 412 Index: 5"),
        QStringLiteral("Macro initiator (Stop, Macro)"),   QStringLiteral("B1 Address: 412 Index: 6"),
        QStringLiteral("B2 Address: 412 Index: overflow"),
    };
    EXPECT_EQ(lines, expected);

    macro.Add(Act('A', 1, On));
    lines.clear();
    macro.DescribeActions(lines);
    // A heading with the count and one line per action; the size must hold before the lines are
    // indexed.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Macro data, number of elements: 1"));
    EXPECT_EQ(lines[1], macro.GetAction(0).Describe());
}

// Clone copies name, settings and actions but leaves out the initiators, the timer edges and the
// sort index. IsEqual ignores those as well, so a plain clone is equal to its source.
TEST(Macros, ClonesAndComparisons)
{
    TMacroActionList macro;
    macro.Name = QStringLiteral("Hall");
    macro.ImageAddress = 7;
    macro.OffIsOn = true;
    macro.ShowInTray = false;
    macro.Add(Act('A', 1, On, 3));
    macro.GetAction(0).SortIndex = 9;
    TSingleTimer edge;
    macro.TimerParts.push_back(&edge);
    macro.StartInitiators.AddUnique({'A', 2});
    macro.StopInitiators.AddUnique({'A', 3});

    const auto plain = macro.Clone();
    EXPECT_TRUE(plain->IsEqual(macro));
    EXPECT_FALSE(plain->ShowInTray);
    EXPECT_EQ(plain->GetAction(0).SortIndex, 0);
    EXPECT_TRUE(plain->TimerParts.empty());
    EXPECT_TRUE(plain->StartInitiators.IsEmpty());

    // The copied timer parts are the same pointers, so both macros refer to one edge and neither
    // copy owns it.
    const auto full = macro.CloneWithInitiators();
    EXPECT_EQ(full->TimerParts, macro.TimerParts);
    EXPECT_EQ(full->StartInitiators.Count(), 1);
    EXPECT_EQ(full->StopInitiators.GetInitiator(0), (TInitiator{'A', 3}));

    // The name is what separates the two comparisons: it counts for IsEqual but not for
    // IsSameContent.
    plain->Name = QStringLiteral("Other");
    EXPECT_TRUE(plain->IsSameContent(macro));
    EXPECT_FALSE(plain->IsEqual(macro));
    // Delays are compared by whole minutes, so 3:00 and 3:20 are the same content.
    plain->GetAction(0).SetDelay(3 * OneMinute + 20 * OneSecond); // still minute 3
    plain->GetAction(0).Unit = 9;                                 // not compared
    EXPECT_TRUE(plain->IsSameContent(macro));
    plain->StoreInInterface = false;
    EXPECT_FALSE(plain->IsSameContent(macro));
}

// Macros with the same content are kept once, whatever their names. The one already in the list
// takes over the timer edges and initiators of the newcomer.
TEST(Macros, AddMergedKeepsOneMacroWithEverything)
{
    TSingleTimer e1, e2;
    TMacroList list;
    auto first = std::make_unique<TMacroActionList>();
    first->Name = QStringLiteral("Hall");
    first->Add(Act('A', 1, On));
    first->StartInitiators.AddUnique({'A', 5});
    first->TimerParts.push_back(&e1);
    // Cloned before the first macro is moved into the list, since the pointer is empty afterwards.
    // The clone starts without initiators, so A5 is added again below as a deliberate duplicate.
    auto second = first->Clone();
    second->Name = QStringLiteral("Porch");
    second->StartInitiators.AddUnique({'A', 5});
    second->StartInitiators.AddUnique({'A', 6});
    second->StopInitiators.AddUnique({'B', 1});
    second->TimerParts.push_back(&e2);
    auto third = first->Clone();
    third->Name.clear();

    // The list takes ownership and returns the macro it keeps. For merged newcomers that is the
    // earlier object, so this pointer stays valid through the next calls.
    TMacroActionList *kept = list.AddMerged(std::move(first));
    EXPECT_EQ(list.AddMerged(std::move(second)), kept);
    // The third macro has an empty name, which must not wipe out the one taken from the second.
    EXPECT_EQ(list.AddMerged(std::move(third)), kept);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(kept->Name, QStringLiteral("Porch")) << "the later non-empty name";
    EXPECT_EQ(kept->TimerParts, (std::vector<TSingleTimer *>{&e1, &e2}));
    // A5 was in both macros and is held once; A6 is new.
    EXPECT_EQ(kept->StartInitiators.Count(), 2);
    EXPECT_EQ(kept->StopInitiators.Count(), 1);

    // Differs only in the function, which is enough for an entry of its own.
    auto different = std::make_unique<TMacroActionList>();
    different->Add(Act('A', 1, Off));
    list.AddMerged(std::move(different));
    EXPECT_EQ(list.Count(), 2);
}

// An edge without a time setting adds nothing, even if a macro for it is passed in. For a set edge
// the list stores a copy and notes the edge in its timer parts.
TEST(Macros, TimerMacrosJoinTheListForSetEdgesOnly)
{
    TFakeDevice lamp('A', 1, 7);
    TX10Timer timer(&lamp);
    timer.On->TimeSetting = TTimeSetting::Time;
    const auto on = timer.BuildOnMacro();
    const auto off = timer.BuildOffMacro();
    TMacroList list;
    list.AddTimerMacros(timer, on.get(), off.get());
    ASSERT_EQ(list.Count(), 1) << "the Off edge is not set";
    EXPECT_EQ(list.GetMacro(0)->TimerParts, (std::vector<TSingleTimer *>{timer.On.get()}));
    // The list has its own object, so the caller still owns the macro it built.
    EXPECT_NE(list.GetMacro(0), on.get());

    TX10Timer twin(&lamp);
    twin.On->TimeSetting = TTimeSetting::Dusk;
    // The built macro is a temporary that dies at the end of this statement, so the list must not
    // keep its address. A null macro is accepted for the edge that is not set.
    list.AddTimerMacros(twin, twin.BuildOnMacro().get(), nullptr);
    ASSERT_EQ(list.Count(), 1);
    // Dusk instead of a clock time does not matter: the time belongs to the edge, not to the macro
    // content. Both edges therefore share one entry.
    EXPECT_EQ(list.GetMacro(0)->TimerParts.size(), 2u);
}

// Three conditions must hold together: the macro has a name, the shell allows tray updates and the
// macro wants to be shown. Each is missing once before the last call meets them all.
TEST(Macros, TrayNotice)
{
    TMacroActionList macro;
    TFakeMacroShell shell;
    macro.ShowTrayNotice(shell);
    EXPECT_TRUE(shell.Balloons().isEmpty()) << "no name";
    macro.Name = QStringLiteral("Hall");
    shell.TrayUpdates = false;
    macro.ShowTrayNotice(shell);
    EXPECT_TRUE(shell.Balloons().isEmpty());
    shell.TrayUpdates = true;
    macro.ShowInTray = false;
    macro.ShowTrayNotice(shell);
    EXPECT_TRUE(shell.Balloons().isEmpty());
    macro.ShowInTray = true;
    macro.ShowTrayNotice(shell);
    // Exactly one balloon, so none of the earlier calls left a late one behind.
    EXPECT_EQ(shell.Balloons(), QStringList{QStringLiteral("Macro: Hall")});
}

} // namespace
