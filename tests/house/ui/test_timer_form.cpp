// lumidor-test: gui
// The timer editor on a recording controller: what it shows of a timer and writes back, the
// corrections of impossible values, stepping, creating and removing timers, Cancel, the
// read-only dialog of a network client, the power units and the chart.

#include "../house_fixture.h"
#include "comm/datetime.h"
#include "house/sun_plot.h"
#include "house/sun_time.h"
#include "house/ui/timer_form.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_eeprom_house.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QChart>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace lumidor::test {
namespace {

// The three types cover what the dim controls can do: an appliance has neither the dim bar nor
// Relative, the dimmer with memory has the bar without Relative, and the lamp module has both.
// Most cases below therefore run on the lamp module.
constexpr TUnitType AM12 = 1; // appliance: On and Off
constexpr TUnitType LD11 = 6; // dimmer that remembers its level
constexpr TUnitType LM12 = 7; // lamp module with Dim, no dim memory

// The year is that of the fake clock and of the QDate values the tests put into the date pickers,
// so dates from both sides compare equal.
TDateTime Date(int month, int day)
{
    return EncodeDate(2026, month, day);
}

// The memory image as the chart asks it: records the two timers and answers one point each.
class RecordingPlot final : public IEepromSunPlot
{
public:
    // Counts requests. The fields below are overwritten by each request, so they describe the
    // latest one.
    int calls = 0;
    // A request brings two timers and uses one edge of each: On of the first, Off of the second.
    // The two opposite edges are recorded as well, because the chart test expects them to be None.
    TTimeSetting onSetting = TTimeSetting::None;
    TTimeSetting onTimerOff = TTimeSetting::None;
    TTimeSetting offSetting = TTimeSetting::None;
    TTimeSetting offTimerOn = TTimeSetting::None;
    // No minute of a day is -1, so a chart that never asked cannot be mistaken for one that asked
    // for midnight, which is minute 0.
    int onMinute = -1;

    // Returns false and leaves both lists as they are. The chart test still expects a full year of
    // sunrise and sunset points with this image in place.
    bool PlotEepromSunTimes(QList<QPointF> &, QList<QPointF> &) override { return false; }
    void PlotEepromTimerTimes(const TX10Timer &onTimer, const TX10Timer &offTimer, QList<QPointF> &on,
                              QList<QPointF> &off) override
    {
        ++calls;
        onSetting = onTimer.On->TimeSetting;
        onTimerOff = onTimer.Off->TimeSetting;
        offSetting = offTimer.Off->TimeSetting;
        offTimerOn = offTimer.On->TimeSetting;
        onMinute = MinuteOfTheDay(onTimer.On->Time);
        // Both points lie on 1 January and carry the edge's own time as y, so a test can read from
        // a series which time was handed over.
        on = {QPointF(Date(1, 1), onTimer.On->Time)};
        off = {QPointF(Date(1, 1), offTimer.Off->Time)};
    }
};

// Installs the fake clock for the length of one test. The destructor body runs before the member
// `clock` is destroyed, so the global clock pointer is reset while its target still exists.
class TimerFormTest : public HouseFixture
{
protected:
    TimerFormTest() { SetClock(&clock); }
    ~TimerFormTest() override { SetClock(nullptr); }

    // Looks up a descendant by object name and by type, so T may be a base class: QAbstractButton
    // finds check boxes as well as push and tool buttons. A name that is not found is reported as
    // a non-fatal failure, and null goes back to the caller.
    template <typename T> static T *Find(const QWidget &form, const char *name)
    {
        T *w = form.findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The radio item `item` of the group box `name`.
    static QRadioButton *Radio(const QWidget &form, const char *name, int item)
    {
        // The item number is the position in the order findChildren() returns. For "rgOn" and
        // "rgOff" this order matches TTimeSetting: 0 None, 1 Time, 2 Dusk, 3 Dawn. In "rgOnDelay"
        // item 1 is the delay after.
        const QList<QRadioButton *> radios = Find<QGroupBox>(form, name)->findChildren<QRadioButton *>();
        return radios.at(item);
    }
    // Uses the same numbering as Radio(), so the result can be compared with int(TimeSetting). It
    // is -1 when no button of the group is checked.
    static int CheckedItem(const QWidget &form, const char *name)
    {
        const QList<QRadioButton *> radios = Find<QGroupBox>(form, name)->findChildren<QRadioButton *>();
        for (int i = 0; i < radios.size(); ++i) {
            if (radios[i]->isChecked())
                return i;
        }
        return -1;
    }
    static QTime PickerTime(const QWidget &form, const char *name)
    {
        return Find<QTimeEdit>(form, name)->time();
    }
    static void SetPicker(const QWidget &form, const char *name, QTime time)
    {
        // Setting a new time from code emits the picker's change signals just as typing does, so
        // the form's corrections and the chart react to it.
        Find<QTimeEdit>(form, name)->setTime(time);
    }
    // click() does nothing on a disabled button. A test that needs an option must therefore first
    // choose the setting that enables it, such as Time before Security.
    static void Click(const QWidget &form, const char *name) { Find<QAbstractButton>(form, name)->click(); }
    static QString IndexText(const QWidget &form) { return Find<QLabel>(form, "lblIndex")->text(); }

    // A device of `type` with the given timers, its list positioned on the first.
    TDevice *DeviceWith(TUnitType type, std::initializer_list<std::function<void(TX10Timer &)>> timers)
    {
        TDevice *device = Add(type);
        // AddNew() puts a default timer into the list and `fill` changes it there. An empty lambda
        // leaves the defaults.
        for (const auto &fill : timers)
            fill(*device->Timers->AddNew());
        // CurrentIndex counts from 1 and 0 means that there is no timer, while GetTimer() counts
        // from 0. With two timers, CurrentIndex 1 stands for GetTimer(0).
        device->Timers->CurrentIndex = device->Timers->Count() > 0 ? 1 : 0;
        return device;
    }

    TFakeClock clock; // 15 June 2026, 12:00
};

// A fully set timer: every field away from its default.
void Rich(TX10Timer &t)
{
    t.FromDate = Date(3, 1);
    t.ToDate = Date(10, 31);
    // Bit 0 is Sunday and bit 6 Saturday, so this mask is Monday to Friday.
    t.Days = 0b0111110;
    t.On->TimeSetting = TTimeSetting::Dusk;
    t.On->Delay = EncodeTime(0, 30);
    t.On->DelayDirection = DelayBefore;
    t.On->NotEarlierThan = EncodeTime(17, 0);
    // An upper limit is stored with 59 seconds so that it includes its whole last minute. The
    // picker shows this one as 21:45.
    t.On->NotLaterThan = EncodeTime(21, 45, 59);
    t.On->Multiple = true;
    t.On->StoreInInterface = false;
    t.Off->TimeSetting = TTimeSetting::Time;
    t.Off->Time = EncodeTime(23, 10);
    t.Off->Security = true;
    // A negative level needs Relative. Without it the dim bar starts at 0, as the case that
    // unchecks Relative shows.
    t.DimLevel = -30;
    t.Relative = true;
    t.BrightenFirst = true;
}

// ---- Showing and storing ------------------------------------------------------------------------

struct RoundTripCase
{
    // The name labels failures through SCOPED_TRACE. `fill` prepares the timer before the form
    // opens, and no control is touched afterwards, so any difference comes from showing or
    // storing.
    const char *name;
    TUnitType type;
    std::function<void(TX10Timer &)> fill;
};

TEST_F(TimerFormTest, EveryKindOfTimerIsShownAndWrittenBackUnchanged)
{
    const RoundTripCase cases[] = {
        {"defaults", LM12, [](TX10Timer &) {}},
        {"fixed times, all week", AM12,
         [](TX10Timer &t) {
             t.Days = AllWeekdays;
             t.On->TimeSetting = TTimeSetting::Time;
             t.On->Time = EncodeTime(6, 5);
             t.Off->TimeSetting = TTimeSetting::Time;
             t.Off->Time = EncodeTime(22, 40);
         }},
        {"dusk before with limits, dawn after", LM12,
         [](TX10Timer &t) {
             Rich(t);
             t.Off->TimeSetting = TTimeSetting::Dawn;
             // Four hours is the longest delay the form accepts, so this row also checks that the
             // upper bound survives. One minute more would be reset to 0:00.
             t.Off->Delay = EncodeTime(4, 0);
             t.Off->DelayDirection = DelayAfter;
             t.Off->NotLaterThan = EncodeTime(8, 0, 59);
         }},
        {"relative dim with brighten first, dates, special flags", LM12, Rich},
        {"absolute dim, one day", LM12,
         [](TX10Timer &t) {
             t.FromDate = Date(12, 24);
             // From and To on the same day is a valid range of one day and must not be taken for a
             // reversed one.
             t.ToDate = Date(12, 24);
             // Bit 4 is Thursday, counted from Sunday as bit 0.
             t.Days = 1u << 4;
             t.DimLevel = 40;
             t.On->TimeSetting = TTimeSetting::Time;
             // Midnight is the lowest time of the day and must come back as a real time, not as an
             // unset one.
             t.On->Time = EncodeTime(0, 0);
             t.On->Security = true;
             t.Off->StoreInInterface = false;
         }},
    };
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDevice *device = DeviceWith(c.type, {c.fill});
        // The form writes into the timer in the list, so the expected values have to come from a
        // copy taken before it opens.
        const std::unique_ptr<TX10Timer> original = device->Timers->GetTimer(0)->Clone(device);
        {
            // The inner block ends the form's life before the stored timer is compared and the
            // device removed.
            TTimerForm form(*device, {});
            form.show();
            EXPECT_EQ(IndexText(form), QStringLiteral("1/1"));
            const TX10Timer &t = *original;
            // Works because the radio items stand in the order of the enum values. Reordering
            // either one breaks this check and the item numbers used throughout these tests.
            EXPECT_EQ(CheckedItem(form, "rgOn"), int(t.On->TimeSetting));
            EXPECT_EQ(CheckedItem(form, "rgOff"), int(t.Off->TimeSetting));
            EXPECT_EQ(PickerTime(form, "OnTimeDateTimePicker"), ToQTime(t.On->Time));
            // Takes the 59 seconds off again, since the picker holds whole minutes: 8:00:59 is
            // shown as 8:00, and 23:59:59 as 23:59.
            EXPECT_EQ(PickerTime(form, "OffNotLaterThanDateTimePicker"),
                      ToQTime(t.Off->NotLaterThan).addSecs(-59));
            EXPECT_EQ(Find<QDateEdit>(form, "FromDateDateTimePicker")->date(), ToQDate(t.FromDate));
            EXPECT_EQ(Find<QDateEdit>(form, "ToDateDateTimePicker")->date(), ToQDate(t.ToDate));
            EXPECT_EQ(Find<QToolButton>(form, "btnMon")->isChecked(), t.HasDay(1));
            EXPECT_EQ(Find<QSlider>(form, "tbDim")->value(), t.DimLevel);
            EXPECT_EQ(Find<QCheckBox>(form, "chkOnStoreInInterface")->isChecked(), t.On->StoreInInterface);
            // Called directly on a form that was shown without a modal loop. This exercises the
            // writing back alone, without the change detection and notifications of Execute().
            form.accept();
        }
        const TX10Timer &stored = *device->Timers->GetTimer(0);
        EXPECT_TRUE(stored.IsEqual(*original));
        // Days and dates are compared once more by themselves, because these checks print both
        // values on failure while the one above prints just false.
        EXPECT_EQ(stored.Days, original->Days);
        EXPECT_EQ(stored.FromDate, original->FromDate);
        EXPECT_EQ(stored.ToDate, original->ToDate);
        room->RemoveDevice(device);
    }
}

struct EditCase
{
    // `edit` works on the open form, and `check` sees the stored timer after the form was accepted
    // and destroyed. What it finds has therefore really been written to the list.
    const char *name;
    std::function<void(TTimerForm &)> edit;
    std::function<void(const TX10Timer &)> check;
};

TEST_F(TimerFormTest, WhatIsEditedIsWhatIsStored)
{
    const EditCase cases[] = {
        {"On at dusk, 45 minutes after, not earlier than 18:00",
         [](TTimerForm &f) {
             // Dusk has to be chosen first. With None the delay group is disabled, and the click
             // on its second item would be ignored.
             Radio(f, "rgOn", 2)->click();
             Radio(f, "rgOnDelay", 1)->click();
             SetPicker(f, "OnDelayDateTimePicker", QTime(0, 45));
             SetPicker(f, "OnNotEarlierThanDateTimePicker", QTime(18, 0));
         },
         [](const TX10Timer &t) {
             EXPECT_EQ(t.On->TimeSetting, TTimeSetting::Dusk);
             EXPECT_EQ(t.On->DelayDirection, DelayAfter);
             EXPECT_EQ(TimeToMinutes(t.On->Delay), 45);
             EXPECT_EQ(MinuteOfTheDay(t.On->NotEarlierThan), 18 * 60);
             EXPECT_EQ(t.On->NotLaterThan, EncodeTime(23, 59, 59)) << "the limit keeps its 59 seconds";
         }},
        {"Off at 22:15, dawn On",
         [](TTimerForm &f) {
             Radio(f, "rgOff", 1)->click();
             SetPicker(f, "OffTimeDateTimePicker", QTime(22, 15));
             Radio(f, "rgOn", 3)->click();
         },
         [](const TX10Timer &t) {
             EXPECT_EQ(t.Off->TimeSetting, TTimeSetting::Time);
             EXPECT_EQ(t.Off->Time, EncodeTime(22, 15));
             EXPECT_EQ(t.On->TimeSetting, TTimeSetting::Dawn);
         }},
        {"Not later than 7:30 is stored as 7:30:59",
         [](TTimerForm &f) {
             // The limits belong to dusk and dawn, so Off is set to Dawn before its limit is
             // changed.
             Radio(f, "rgOff", 3)->click();
             SetPicker(f, "OffNotLaterThanDateTimePicker", QTime(7, 30));
         },
         [](const TX10Timer &t) { EXPECT_EQ(t.Off->NotLaterThan, EncodeTime(7, 30, 59)); }},
        {"days: weekend, then Wednesday too",
         [](TTimerForm &f) {
             // The weekend is bits 0 and 6, and Wednesday adds bit 3: 0b1000001 becomes 0b1001001.
             // A day button toggles its own day and keeps the others.
             Click(f, "cmdWeekend");
             Click(f, "btnWed");
         },
         [](const TX10Timer &t) { EXPECT_EQ(t.Days, 0b1001001); }},
        {"days: all week, then none",
         [](TTimerForm &f) {
             Click(f, "cmdAllWeek");
             Click(f, "cmdNone");
         },
         [](const TX10Timer &t) { EXPECT_EQ(t.Days, 0); }},
        {"days: weekdays",
         [](TTimerForm &f) {
             // Sunday is set first to show that the shortcut replaces the selection. If it merely
             // added days, the result would be 0b0111111.
             Click(f, "btnSun");
             Click(f, "cmdWeekdays");
         },
         [](const TX10Timer &t) { EXPECT_EQ(t.Days, 0b0111110); }},
        {"date range 1 April to 30 September",
         [](TTimerForm &f) {
             Find<QDateEdit>(f, "ToDateDateTimePicker")->setDate(QDate(2026, 9, 30));
             Find<QDateEdit>(f, "FromDateDateTimePicker")->setDate(QDate(2026, 4, 1));
         },
         [](const TX10Timer &t) {
             EXPECT_EQ(t.FromDate, Date(4, 1));
             EXPECT_EQ(t.ToDate, Date(9, 30));
         }},
        {"relative dim -25 with brighten first",
         [](TTimerForm &f) {
             // Relative comes before the bar is moved. Until it is checked the bar's minimum is 0,
             // and a slider clamps -25 to that minimum.
             Click(f, "chkRelative");
             Find<QSlider>(f, "tbDim")->setValue(-25);
             // Relative by itself does not enable this box: in the "None" row of the enabling test
             // Relative is set, the level is at its default, and the box stays disabled. The state
             // is checked here because a click on a disabled box would pass unnoticed.
             EXPECT_TRUE(Find<QCheckBox>(f, "chkBrightenFirst")->isEnabled());
             Click(f, "chkBrightenFirst");
         },
         [](const TX10Timer &t) {
             EXPECT_TRUE(t.Relative);
             EXPECT_EQ(t.DimLevel, -25);
             EXPECT_TRUE(t.BrightenFirst);
         }},
        {"Store in interface off for On, Send 3 times and Security for Off",
         [](TTimerForm &f) {
             // Both edges get a time first, because the special settings of an edge are disabled
             // while it is None.
             Radio(f, "rgOn", 1)->click();
             Radio(f, "rgOff", 1)->click();
             // The flag is on in a new timer, so this click turns it off. The Off flag, which is
             // not clicked, must stay on.
             Click(f, "chkOnStoreInInterface");
             Click(f, "chkOffMultiple");
             Click(f, "chkOffSecurity");
         },
         [](const TX10Timer &t) {
             EXPECT_FALSE(t.On->StoreInInterface);
             EXPECT_TRUE(t.Off->StoreInInterface);
             EXPECT_TRUE(t.Off->Multiple);
             EXPECT_TRUE(t.Off->Security);
             // Checks the edge that was not clicked, so that swapped On and Off check boxes would
             // be noticed.
             EXPECT_FALSE(t.On->Multiple);
         }},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDevice *device = DeviceWith(LM12, {[](TX10Timer &) {}});
        {
            TTimerForm form(*device, {});
            form.show();
            c.edit(form);
            form.accept();
        }
        c.check(*device->Timers->GetTimer(0));
        room->RemoveDevice(device);
    }
}

// ---- Impossible values --------------------------------------------------------------------------

struct CorrectionCase
{
    const char *name;
    std::function<void(TTimerForm &)> edit;
    // Gets the form too, since some corrections must be visible in the controls as well as in the
    // stored timer. It is therefore called while the form still exists.
    std::function<void(const TTimerForm &, const TX10Timer &)> check;
};

TEST_F(TimerFormTest, ImpossibleValuesAreCorrectedAndNothingElseIsLost)
{
    const CorrectionCase cases[] = {
        {"a delay of 4:01 becomes 0:00",
         [](TTimerForm &f) { SetPicker(f, "OnDelayDateTimePicker", QTime(4, 1)); },
         [](const TTimerForm &f, const TX10Timer &t) {
             // A delay that is too long falls back to zero and is not cut to the maximum: 4:01
             // gives 0:00, not 4:00.
             EXPECT_EQ(PickerTime(f, "OnDelayDateTimePicker"), QTime(0, 0));
             EXPECT_EQ(TimeToMinutes(t.On->Delay), 0);
         }},
        {"a delay of 4:00 stays", [](TTimerForm &f) { SetPicker(f, "OffDelayDateTimePicker", QTime(4, 0)); },
         [](const TTimerForm &, const TX10Timer &t) { EXPECT_EQ(TimeToMinutes(t.Off->Delay), 240); }},
        {"not earlier than after not later than takes not later than",
         [](TTimerForm &f) { SetPicker(f, "OnNotEarlierThanDateTimePicker", QTime(22, 30)); },
         [](const TTimerForm &, const TX10Timer &t) {
             // The edited limit gives way and its partner stays. 22:30 lies after the upper limit
             // of 21:45, so the lower limit becomes 21:45, which is minute 1305.
             EXPECT_EQ(MinuteOfTheDay(t.On->NotEarlierThan), 21 * 60 + 45);
             EXPECT_EQ(t.On->NotLaterThan, EncodeTime(21, 45, 59));
         }},
        {"not later than before not earlier than takes not earlier than",
         [](TTimerForm &f) { SetPicker(f, "OnNotLaterThanDateTimePicker", QTime(16, 0)); },
         [](const TTimerForm &, const TX10Timer &t) {
             EXPECT_EQ(MinuteOfTheDay(t.On->NotEarlierThan), 17 * 60);
             // The same rule from the other side: 16:00 is raised to the lower limit of 17:00, and
             // the 59 seconds are added when it is stored.
             EXPECT_EQ(t.On->NotLaterThan, EncodeTime(17, 0, 59));
         }},
        {"a To date before the From date is held at the From date",
         [](TTimerForm &f) { Find<QDateEdit>(f, "ToDateDateTimePicker")->setDate(QDate(2026, 2, 1)); },
         [](const TTimerForm &, const TX10Timer &t) {
             // The date being edited is held at the other one, which does not move: 1 February
             // becomes 1 March, the start of the prepared range.
             EXPECT_EQ(t.FromDate, Date(3, 1));
             EXPECT_EQ(t.ToDate, Date(3, 1));
         }},
        {"a From date after the To date is held at the To date",
         [](TTimerForm &f) { Find<QDateEdit>(f, "FromDateDateTimePicker")->setDate(QDate(2026, 11, 15)); },
         [](const TTimerForm &, const TX10Timer &t) {
             EXPECT_EQ(t.FromDate, Date(10, 31));
             EXPECT_EQ(t.ToDate, Date(10, 31));
         }},
        {"unchecking Relative at -30 moves the bar to 0", [](TTimerForm &f) { Click(f, "chkRelative"); },
         [](const TTimerForm &f, const TX10Timer &t) {
             EXPECT_EQ(Find<QSlider>(f, "tbDim")->minimum(), 0);
             EXPECT_FALSE(t.Relative);
             // The old level of -30 lies outside the absolute range, so the bar moves to its new
             // minimum and that value is stored.
             EXPECT_EQ(t.DimLevel, 0);
             EXPECT_FALSE(Find<QCheckBox>(f, "chkBrightenFirst")->isEnabled());
         }},
    };
    for (const CorrectionCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDevice *device = DeviceWith(LM12, {Rich});
        const std::unique_ptr<TX10Timer> before = device->Timers->GetTimer(0)->Clone(device);
        {
            TTimerForm form(*device, {});
            form.show();
            c.edit(form);
            form.accept();
            c.check(form, *device->Timers->GetTimer(0));
        }
        // Everything the correction did not touch is still there.
        const TX10Timer &after = *device->Timers->GetTimer(0);
        // These fields are edited by none of the cases, so they must match in all of them. Limits,
        // delays, dates and dim settings are left out because some case changes them.
        EXPECT_EQ(after.Days, before->Days);
        EXPECT_EQ(after.Off->TimeSetting, before->Off->TimeSetting);
        EXPECT_EQ(after.Off->Time, before->Off->Time);
        EXPECT_EQ(after.On->Multiple, before->On->Multiple);
        EXPECT_EQ(after.Off->Security, before->Off->Security);
        room->RemoveDevice(device);
    }
}

// ---- Navigation ---------------------------------------------------------------------------------

TEST_F(TimerFormTest, NoTimersUntilNextCreatesOneAndDeleteRemovesTheLast)
{
    TDevice *device = DeviceWith(LM12, {});
    TTimerForm form(*device, {});
    form.show();
    auto *pages = Find<QTabWidget>(form, "PageControl");
    EXPECT_EQ(IndexText(form), QStringLiteral("No timers defined"));
    EXPECT_FALSE(pages->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(form, "btnDel")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(form, "btnChart")->isEnabled());
    EXPECT_EQ(Find<QToolButton>(form, "btnNext")->toolTip(), QStringLiteral("Create timer"));

    // With an empty list the current position is 0 and Next has nothing to step to, so it creates
    // the first timer.
    Click(form, "btnNext");
    // Must stop the test on failure, because GetTimer(0) below needs a timer to return.
    ASSERT_EQ(device->Timers->Count(), 1);
    EXPECT_EQ(IndexText(form), QStringLiteral("1/1"));
    EXPECT_TRUE(pages->isEnabled());
    EXPECT_EQ(pages->currentIndex(), TTimerForm::PageTimer);
    // Refers to the timer inside the list, so it must not be used after btnDel has removed that
    // timer.
    const TX10Timer &created = *device->Timers->GetTimer(0);
    EXPECT_EQ(created.On->Time, EncodeTime(9, 0));
    EXPECT_EQ(created.Off->Time, EncodeTime(18, 0));
    // The times are filled in while both edges and days stay unset, so a newly created timer has a
    // starting time to offer but nothing chosen yet.
    EXPECT_EQ(created.On->TimeSetting, TTimeSetting::None);
    EXPECT_EQ(created.Days, 0);
    EXPECT_EQ(CheckedItem(form, "rgOn"), 0);
    EXPECT_EQ(PickerTime(form, "OffTimeDateTimePicker"), QTime(18, 0));

    Click(form, "btnDel");
    EXPECT_EQ(device->Timers->Count(), 0);
    EXPECT_EQ(device->Timers->CurrentIndex, 0);
    EXPECT_EQ(IndexText(form), QStringLiteral("No timers defined"));
    EXPECT_FALSE(pages->isEnabled());
}

TEST_F(TimerFormTest, SteppingStoresTheShownTimerAndKeepsEachTimersOwnValues)
{
    TDevice *device = DeviceWith(LM12, {[](TX10Timer &t) { t.Days = 1; },
                                        [](TX10Timer &t) {
                                            t.On->TimeSetting = TTimeSetting::Time;
                                            t.On->Time = EncodeTime(7, 0);
                                        }});
    TTimerForm form(*device, {});
    form.show();
    EXPECT_FALSE(Find<QToolButton>(form, "btnPrevious")->isEnabled());
    EXPECT_EQ(Find<QToolButton>(form, "btnNext")->toolTip(), QStringLiteral("Next timer"));
    // Replaces the Sunday the first timer started with. The checks after stepping away and back
    // look for Monday set and Sunday cleared.
    Click(form, "cmdWeekdays");

    Click(form, "btnNext");
    EXPECT_EQ(IndexText(form), QStringLiteral("2/2"));
    EXPECT_EQ(device->Timers->GetTimer(0)->Days, 0b0111110) << "stored before stepping";
    EXPECT_EQ(CheckedItem(form, "rgOn"), 1);
    EXPECT_EQ(PickerTime(form, "OnTimeDateTimePicker"), QTime(7, 0));
    // On the last timer the same button changes its meaning from stepping to creating, and the
    // tooltip follows.
    EXPECT_EQ(Find<QToolButton>(form, "btnNext")->toolTip(), QStringLiteral("Create timer"));
    EXPECT_TRUE(Find<QToolButton>(form, "btnPrevious")->isEnabled());
    SetPicker(form, "OnTimeDateTimePicker", QTime(7, 20));

    Click(form, "btnPrevious");
    EXPECT_EQ(IndexText(form), QStringLiteral("1/2"));
    // Stepping back stores too, so the edit made on the second timer is in the list before the
    // first one is shown.
    EXPECT_EQ(device->Timers->GetTimer(1)->On->Time, EncodeTime(7, 20));
    EXPECT_TRUE(Find<QToolButton>(form, "btnMon")->isChecked());
    EXPECT_FALSE(Find<QToolButton>(form, "btnSun")->isChecked());

    // Removing the first shows the one that took its place.
    Click(form, "btnDel");
    EXPECT_EQ(IndexText(form), QStringLiteral("1/1"));
    // The 7:20 shows that the remaining timer is the former second one, including the edit made
    // before stepping.
    EXPECT_EQ(PickerTime(form, "OnTimeDateTimePicker"), QTime(7, 20));
}

// ---- The opener: OK, Cancel, the device going ---------------------------------------------------

// Runs `act` on the modal dialog once it is shown.
void OnModal(std::function<void(TTimerForm &)> act)
{
    // Execute() blocks in its own event loop, so the action has to be queued beforehand. The zero
    // timer fires once that loop runs and the dialog is the active modal widget. `act` is copied
    // into the lambda because OnModal() has returned by then.
    QTimer::singleShot(0, qApp, [act] {
        auto *form = qobject_cast<TTimerForm *>(QApplication::activeModalWidget());
        // ASSERT_NE leaves just the lambda it stands in, and it needs one that returns void.
        ASSERT_NE(form, nullptr);
        act(*form);
    });
}

TEST_F(TimerFormTest, CancelPutsEveryTimerBackAndChangesNothing)
{
    TDevice *device = DeviceWith(LM12, {Rich, [](TX10Timer &t) { t.Days = 3; }});
    // Copies the whole list, since the steps below change one timer, remove another and create a
    // third.
    const std::unique_ptr<TTimerList> before = device->Timers->Clone(device);
    OnModal([](TTimerForm &f) {
        // The steps go from 1/2 to 2/2 by Next, to 1/1 by deleting and to 2/2 by creating. The
        // count is two again at the end, so only comparing the timers themselves shows whether
        // Cancel restored them.
        Click(f, "cmdAllWeek");
        Click(f, "btnNext");
        Click(f, "btnDel");
        Click(f, "btnNext"); // creates one
        Click(f, "cmdCancel");
    });
    EXPECT_FALSE(TTimerForm::Execute(*device, 0, 0, {}));
    // The position is made equal first, so that it cannot influence the comparison of the timers.
    before->CurrentIndex = device->Timers->CurrentIndex;
    EXPECT_TRUE(device->Timers->IsEqual(*before));
    EXPECT_EQ(device->Timers->GetTimer(0)->Days, 0b0111110);
    EXPECT_EQ(shell.Modified, 0);
    EXPECT_EQ(shell.SyncChecks, 0);
    EXPECT_EQ(shell.TimerChanges, 0);
}

TEST_F(TimerFormTest, OkMarksTheDocumentOnlyWhenATimerChanged)
{
    TDevice *device = DeviceWith(LM12, {Rich, [](TX10Timer &t) { t.Days = 3; }});
    // Stepping to the second timer and back is no change.
    OnModal([](TTimerForm &f) {
        Click(f, "btnNext");
        Click(f, "cmdOK");
    });
    // OK returns true even if nothing was changed. Whether there was a change shows in the shell's
    // counters.
    EXPECT_TRUE(TTimerForm::Execute(*device, 0, 0, {}));
    EXPECT_EQ(shell.Modified, 0);
    // The dialog had moved on to the second timer, yet after an OK without changes the list stands
    // at the first again. After the OK with a change below, it stays at the second.
    EXPECT_EQ(device->Timers->CurrentIndex, 1);

    // Opened on the second timer's "Special settings", which gets Security.
    const QString caption = device->Caption();
    OnModal([caption](TTimerForm &f) {
        EXPECT_EQ(IndexText(f), QStringLiteral("2/2"));
        EXPECT_EQ(Find<QTabWidget>(f, "PageControl")->currentIndex(), TTimerForm::PageSpecialSettings);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Timer - ") + caption);
        // The second timer has no Off time yet, and its Security box is enabled only once one is
        // chosen.
        Radio(f, "rgOff", 1)->click();
        Click(f, "chkOffSecurity");
        Click(f, "cmdOK");
    });
    // The index counts from 1 like CurrentIndex, so 2 opens the second timer. The 0 in the call
    // above kept the list's own position.
    EXPECT_TRUE(TTimerForm::Execute(*device, 2, TTimerForm::PageSpecialSettings, {}));
    EXPECT_TRUE(device->Timers->GetTimer(1)->Off->Security);
    // The counters run over both dialogs of this test, so a value of 1 also confirms that the
    // first OK reported nothing.
    EXPECT_EQ(shell.Modified, 1);
    EXPECT_EQ(shell.SyncChecks, 1);
    EXPECT_EQ(shell.TimerChanges, 1);
    EXPECT_EQ(device->Timers->CurrentIndex, 2);
}

TEST_F(TimerFormTest, TheDialogClosesWhenItsDeviceGoes)
{
    TDevice *device = DeviceWith(LM12, {Rich});
    // Removes the device from inside the running dialog, which must then end by itself: no button
    // is clicked. The result is the same as for Cancel, and `device` is not used after Execute()
    // returns.
    OnModal([this, device](TTimerForm &) { room->RemoveDevice(device); });
    EXPECT_FALSE(TTimerForm::Execute(*device, 0, 0, {}));
    EXPECT_EQ(room->Count(), 0);
    EXPECT_EQ(shell.Modified, 0);
}

// ---- What the controller allows -----------------------------------------------------------------

TEST_F(TimerFormTest, ANetworkClientShowsEverythingAndChangesNothing)
{
    // The capabilities are set before the form is built, so that the form finds them when it
    // decides what to enable.
    controller.Caps = ServedCapabilities(int(TInterfaceKind::CM11A));
    TDevice *device = DeviceWith(LM12, {Rich, [](TX10Timer &t) { t.Days = 3; }});
    const std::unique_ptr<TTimerList> before = device->Timers->Clone(device);
    TTimerForm form(*device, {});
    form.show();
    EXPECT_EQ(CheckedItem(form, "rgOn"), 2);
    EXPECT_EQ(PickerTime(form, "OnNotEarlierThanDateTimePicker"), QTime(17, 0));
    // The names belong to widgets of different classes, so they are looked up as plain QWidget.
    // Disabling a group box also disables the controls inside it.
    for (const char *name :
         {"btnDel", "btnChart", "FromDateDateTimePicker", "ToDateDateTimePicker", "rgOn", "rgOff", "btnMon",
          "cmdAllWeek", "tbDim", "chkRelative", "rgOnDelay", "gbOnConstraints", "gbOffSpecialSettings"})
        EXPECT_FALSE(Find<QWidget>(form, name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QToolButton>(form, "btnNext")->isEnabled()) << "a later timer can be shown";
    Click(form, "btnNext");
    EXPECT_EQ(IndexText(form), QStringLiteral("2/2"));
    EXPECT_FALSE(Find<QToolButton>(form, "btnNext")->isEnabled()) << "nothing can be created";
    // Even accepting must write nothing here. The list is compared as a whole, with the position
    // levelled because the test stepped to the second timer.
    form.accept();
    before->CurrentIndex = device->Timers->CurrentIndex;
    EXPECT_TRUE(device->Timers->IsEqual(*before));
    EXPECT_EQ(device->Timers->Count(), 2);
}

TEST_F(TimerFormTest, WithoutInterfaceMemoryTheStoreFlagsAreNeitherShownNorChanged)
{
    controller.Caps = DriverCapabilities(TInterfaceKind::CM17A);
    TDevice *device = DeviceWith(LM12, {[](TX10Timer &t) {
                                     t.On->TimeSetting = TTimeSetting::Time;
                                     // The two flags are stored with opposite values. Both boxes
                                     // are shown unchecked, so writing them back would clear this
                                     // one, and forcing the flags on would change the other.
                                     t.On->StoreInInterface = true;
                                     t.Off->TimeSetting = TTimeSetting::Time;
                                     t.Off->StoreInInterface = false;
                                 }});
    {
        TTimerForm form(*device, {});
        form.show();
        for (const char *name : {"chkOnStoreInInterface", "chkOffStoreInInterface"}) {
            EXPECT_FALSE(Find<QCheckBox>(form, name)->isChecked()) << name;
            EXPECT_FALSE(Find<QCheckBox>(form, name)->isEnabled()) << name;
        }
        // Security does not depend on the interface memory, so it stays available for an edge with
        // a time.
        EXPECT_TRUE(Find<QCheckBox>(form, "chkOnSecurity")->isEnabled());
        form.accept();
    }
    EXPECT_TRUE(device->Timers->GetTimer(0)->On->StoreInInterface);
    EXPECT_FALSE(device->Timers->GetTimer(0)->Off->StoreInInterface);
}

struct EnablingCase
{
    const char *name;
    TUnitType type;
    // Item of "rgOn" to click before the states are checked. The lists below hold object names,
    // and a row names just the controls that matter for it.
    int onItem;
    QStringList enabled;
    QStringList disabled;
};

TEST_F(TimerFormTest, ControlsFollowTheChosenKindOfTimeAndTheModule)
{
    const EnablingCase cases[] = {
        {"None",
         LM12,
         0,
         {"rgOn", "tbDim", "chkRelative"},
         {"OnTimeDateTimePicker", "rgOnDelay", "gbOnConstraints", "chkOnMultiple", "chkOnSecurity",
          "chkOnStoreInInterface", "chkBrightenFirst"}},
        {"Time",
         LM12,
         1,
         {"OnTimeDateTimePicker", "chkOnMultiple", "chkOnSecurity", "chkOnStoreInInterface"},
         {"rgOnDelay", "gbOnConstraints"}},
        {"Dusk",
         LM12,
         2,
         {"rgOnDelay", "OnDelayDateTimePicker", "gbOnConstraints", "OnNotLaterThanDateTimePicker"},
         {"OnTimeDateTimePicker"}},
        {"Dawn, appliance",
         AM12,
         3,
         {"rgOnDelay", "gbOnConstraints"},
         {"tbDim", "chkRelative", "chkBrightenFirst"}},
        {"dimmer with dim memory", LD11, 1, {"tbDim"}, {"chkRelative"}},
    };
    for (const EnablingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Relative is set for every module, even those that do not offer it. Otherwise the check
        // for a cleared box at the end would prove nothing.
        TDevice *device = DeviceWith(c.type, {[](TX10Timer &t) { t.Relative = true; }});
        TTimerForm form(*device, {});
        form.show();
        Radio(form, "rgOn", c.onItem)->click();
        for (const QString &name : c.enabled)
            EXPECT_TRUE(Find<QWidget>(form, name.toLatin1().constData())->isEnabled()) << name.toStdString();
        for (const QString &name : c.disabled)
            EXPECT_FALSE(Find<QWidget>(form, name.toLatin1().constData())->isEnabled()) << name.toStdString();
        // Applies to the appliance and to the dimmer with memory. On the lamp module Relative is
        // enabled and keeps its check mark.
        if (!Find<QCheckBox>(form, "chkRelative")->isEnabled()) {
            EXPECT_FALSE(Find<QCheckBox>(form, "chkRelative")->isChecked())
                << "a disabled Relative is cleared";
        }
        // Rejecting closes the form before the device is removed. The form object itself lives
        // until the end of the loop body, a little longer than its device's place in the room.
        form.reject();
        room->RemoveDevice(device);
    }
}

TEST_F(TimerFormTest, AShutDownUnitHasNoOffEdgeAndNeverStoresItsOnEdge)
{
    // The timer starts with the store flag on, so the final check can show that the form cleared
    // it.
    TDevice *device = DeviceWith(UnitTypeShutDown, {[](TX10Timer &t) {
                                     t.On->TimeSetting = TTimeSetting::Time;
                                     t.On->StoreInInterface = true;
                                 }});
    // The controller object turns On for these units into the computer action.
    controller.SetUnitDevice(device->House, device->Unit, UnitTypeShutDown,
                             TFunctionSet{TX10Function::On, TX10Function::Off, TX10Function::Execute},
                             device->Caption());
    {
        TTimerForm form(*device, {});
        form.show();
        EXPECT_TRUE(Find<QGroupBox>(form, "rgOn")->isEnabled());
        EXPECT_FALSE(Find<QGroupBox>(form, "rgOff")->isEnabled());
        EXPECT_FALSE(Find<QCheckBox>(form, "chkOnStoreInInterface")->isEnabled());
        EXPECT_FALSE(Find<QCheckBox>(form, "chkOnStoreInInterface")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(form, "chkOnSecurity")->isEnabled());
        form.accept();
    }
    // Differs from the case without interface memory, where a stored flag survives behind the
    // disabled box. For this unit the flag must really be off after OK.
    EXPECT_FALSE(device->Timers->GetTimer(0)->On->StoreInInterface);
}

// ---- Chart --------------------------------------------------------------------------------------

TEST_F(TimerFormTest, TheChartShowsTheSunAndTheShownTimersEdgesAndFollowsEdits)
{
    TSunTime sun;
    // Keeps the sun times independent of the time zone of the machine that runs the test.
    sun.SetUseSysTimeZone(false);
    sun.SetLatitude({52, 0, 0, TCompassDirection::North});
    RecordingPlot image;
    TDevice *device = DeviceWith(LM12, {Rich, [](TX10Timer &t) {
                                            t.On->TimeSetting = TTimeSetting::Time;
                                            t.On->Time = EncodeTime(5, 15);
                                        }});
    TTimerForm form(*device, {&sun, &image});
    form.show();
    // Taken before the chart opens. The same threshold, twice this width less 20 pixels, is used
    // to check both the opening and the closing of the chart.
    const int closedWidth = form.width();
    Click(form, "btnChart");
    ASSERT_TRUE(form.ChartOpen());
    EXPECT_GE(form.width(), closedWidth * 2 - 20);
    // One point for each day of 2026, which is not a leap year.
    EXPECT_EQ(form.ChartSeries(TTimerForm::SunriseSeries)->count(), 365);
    EXPECT_EQ(form.ChartSeries(TTimerForm::SunsetSeries)->count(), 365);
    EXPECT_EQ(form.ChartSeries(TTimerForm::TodaySeries)->count(), 4);
    EXPECT_EQ(form.ChartSeries(TTimerForm::OnSeries)->color(), QColor(0, 128, 0));
    EXPECT_EQ(form.ChartSeries(TTimerForm::OffSeries)->color(), QColor(255, 0, 0));
    // A single request serves both edges. It carries On in one timer and Off in the other, with
    // the opposite edge of each set to None, so that neither series picks up the other's times.
    EXPECT_EQ(image.calls, 1);
    EXPECT_EQ(image.onSetting, TTimeSetting::Dusk);
    EXPECT_EQ(image.onTimerOff, TTimeSetting::None);
    EXPECT_EQ(image.offSetting, TTimeSetting::Time);
    EXPECT_EQ(image.offTimerOn, TTimeSetting::None);
    EXPECT_EQ(form.ChartSeries(TTimerForm::OffSeries)->at(0).y(), EncodeTime(23, 10));

    // The controls, not the stored timer, are what the chart draws.
    Radio(form, "rgOn", 1)->click();
    // The chart follows at once, without OK or stepping. The stored timer still says Dusk below,
    // so the new time of minute 405 can only have come from the controls.
    SetPicker(form, "OnTimeDateTimePicker", QTime(6, 45));
    EXPECT_EQ(image.onSetting, TTimeSetting::Time);
    EXPECT_EQ(image.onMinute, 6 * 60 + 45);
    EXPECT_EQ(device->Timers->GetTimer(0)->On->TimeSetting, TTimeSetting::Dusk);

    // Removing a timer draws the one that takes its place.
    Click(form, "btnDel");
    EXPECT_TRUE(form.ChartOpen());
    // 5:15, minute 315, is the On time of the second timer, which has moved up to first place.
    EXPECT_EQ(image.onMinute, 5 * 60 + 15);

    // Removing the last timer closes the chart.
    Click(form, "btnDel");
    EXPECT_FALSE(form.ChartOpen());
    // The window gives back the width it gained when the chart opened.
    EXPECT_LT(form.width(), closedWidth * 2 - 20);
}

} // namespace
} // namespace lumidor::test
