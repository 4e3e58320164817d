// The times one timer's edges would have in the memory image, day by day, as the timer
// editor's chart draws them; the image itself stays as it was.

#include "eeprom_fixture.h"

#include <algorithm>

namespace lumidor::test {
namespace {

// Sunset 17:00 universal time, so 18:00 in Amsterdam's standard time.
TEST_F(EepromTest, TimerPlotHoldsEachSelectedDayAtTheLimitedSunTimeInLocalTime)
{
    const TFakeDevice &lamp = house.Add('A', 1, 7, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 6, 30); // the image holds one fixed timer
    Eeprom().BuildImage(false);
    const std::size_t imageTimers = Eeprom().Timers().size();
    const int resolution = Eeprom().TimerResolution();
    const QByteArray image = Eeprom().BuildImage();

    TX10Timer onTimer(&lamp), offTimer(&lamp);
    for (TX10Timer *t : {&onTimer, &offTimer}) {
        t->FromDate = EncodeDate(2026, 1, 1);
        t->ToDate = EncodeDate(2026, 12, 31);
    }
    onTimer.Days = 0b0111110; // weekdays
    onTimer.On->TimeSetting = TTimeSetting::Dusk;
    onTimer.On->Delay = EncodeTime(0, 30);
    onTimer.On->DelayDirection = DelayBefore;
    onTimer.On->NotLaterThan = EncodeTime(17, 59, 59);
    offTimer.Days = AllWeekdays;
    offTimer.Off->TimeSetting = TTimeSetting::Time;
    offTimer.Off->Time = EncodeTime(22, 0);

    QList<QPointF> on, off;
    Eeprom().PlotEepromTimerTimes(onTimer, offTimer, on, off);

    ASSERT_EQ(on.size(), 261) << "the weekdays of 2026";
    ASSERT_EQ(off.size(), 365);
    EXPECT_TRUE(std::is_sorted(on.begin(), on.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
    const auto at = [](const QList<QPointF> &points, TDateTime day) {
        for (const QPointF &p : points) {
            if (p.x() == day)
                return MinuteOfTheDay(p.y());
        }
        return -1;
    };
    EXPECT_EQ(at(on, EncodeDate(2026, 1, 15)), 17 * 60 + 30) << "winter: 18:00 less 30 minutes";
    EXPECT_EQ(at(on, EncodeDate(2026, 7, 15)), 17 * 60 + 59) << "summer: 18:30 held at the limit";
    EXPECT_EQ(at(on, EncodeDate(2026, 1, 17)), -1) << "a Saturday";
    EXPECT_EQ(at(off, EncodeDate(2026, 7, 15)), 22 * 60);
    EXPECT_EQ(at(off, EncodeDate(2026, 1, 17)), 22 * 60);

    EXPECT_EQ(Eeprom().Timers().size(), imageTimers);
    EXPECT_EQ(Eeprom().TimerResolution(), resolution);
    EXPECT_EQ(Eeprom().BuildImage(), image);
    EXPECT_EQ(onTimer.On->TimeSetting, TTimeSetting::Dusk) << "the caller's timers are not touched";
}

} // namespace
} // namespace lumidor::test
