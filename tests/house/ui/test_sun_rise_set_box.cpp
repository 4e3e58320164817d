// lumidor-test: gui
#include "comm/datetime.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "house/sun_plot.h"
#include "house/sun_time.h"
#include "house/ui/sun_rise_set_box.h"
#include "platform/clock.h"
#include "platform/ui/hint_pause.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

// The memory image as the chart asks it: a fixed answer, counted.
class FakeImage final : public IEepromSunPlot
{
public:
    // A test clears this to play an image without sun timers; the chart notices at its next
    // request.
    bool holdsSunTimers = true;
    // Goes up by one for each request, which lets a test count how often the chart was refreshed.
    int calls = 0;

    bool PlotEepromSunTimes(QList<QPointF> &dawn, QList<QPointF> &dusk) override
    {
        ++calls;
        // Emptied before the early return, so a refusal leaves no points in either list.
        dawn.clear();
        dusk.clear();
        if (!holdsSunTimers)
            return false;
        // One point per day of the leap year 2024, so the index is the day number less one: 15
        // March is day 75 and sits at index 74.
        for (int d = 0; d < 366; ++d) {
            // The x value is a whole day number and the y value a fraction of a day: 5:00 is 5/24,
            // about 0.208, and 21:30 about 0.896.
            dawn.append(QPointF(EncodeDate(2024, 1, 1) + d, EncodeTime(5, 0)));
            dusk.append(QPointF(EncodeDate(2024, 1, 1) + d, EncodeTime(21, 30)));
        }
        return true;
    }
};

// Amsterdam in universal time, shown in the zone of Amsterdam, on 21 June 2024.
class SunRiseSetBoxTest : public ::testing::Test
{
protected:
    SunRiseSetBoxTest()
    {
        SetClock(&clock);
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        // The zone is loaded for 2024, the year the fake clock stands in.
        RefreshTimeZoneInfo(QTimeZone("Europe/Amsterdam"), 2024);
        sun.SetUseSysTimeZone(false);
        sun.SetLatitude({52, 22, 0, TCompassDirection::North});
        sun.SetLongitude({4, 54, 0, TCompassDirection::East});
        // Deliberately different from the usual 2500, so the hover test can tell the application's
        // own time being put back from a plain reset to the default.
        SetHintHidePause(1234);
    }

    ~SunRiseSetBoxTest() override
    {
        // The window goes first, while the clock, settings and zone it works with are still in
        // place. If the test has already closed it, this deletes a null pointer, which does
        // nothing.
        delete SunRiseSetBox();
        RefreshTimeZoneInfo(QTimeZone::utc(), 2024);
        FreeSettings();
        // The clock is a member of this fixture and dies right after this body, so the global
        // pointer must not keep referring to it.
        SetClock(nullptr);
        SetHintHidePause(2500);
    }

    TSunRiseSetBox *Open()
    {
        TSunRiseSetBox *box = ShowSunRiseSetBox(sun, &image);
        // Waits until the window is really on screen, since the tests go on to check geometry and
        // map chart values to pixels.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        return box;
    }

    // Closes the window as the OK button does and lets it free itself.
    static void CloseByOk(TSunRiseSetBox *box)
    {
        QPointer<TSunRiseSetBox> guard(box);
        box->OkButton()->click();
        // The window frees itself through a deferred delete, which would wait for an event loop
        // that no test runs here. Delivering it by hand makes the window disappear at once, so the
        // caller must not use its pointer afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }

    // As a member it exists before the constructor body installs the settings and outlives
    // FreeSettings in the destructor.
    test::TempXdg xdg;
    test::TFakeClock clock{QDateTime(QDate(2024, 6, 21), QTime(9, 15), Qt::LocalTime)};
    TSunTime sun;
    FakeImage image;
};

TEST_F(SunRiseSetBoxTest, FiveSeriesWithTheirTitlesColoursAndLegend)
{
    TSunRiseSetBox *box = Open();
    EXPECT_EQ(box->windowTitle(), "Sunrises and sunsets");
    struct Expected
    {
        TSunRiseSetBox::TSeries series;
        const char *title;
        QColor colour;
        bool inLegend;
    };
    const Expected expected[] = {
        {TSunRiseSetBox::ImageSunriseSeries, "Sunrise / sunset in Eeprom", QColor(255, 0, 0), true},
        {TSunRiseSetBox::SunriseSeries, "Sunrise / sunset", QColor(128, 128, 0), true},
        {TSunRiseSetBox::ImageSunsetSeries, "Sunrise in Eeprom", QColor(255, 0, 0), false},
        {TSunRiseSetBox::SunsetSeries, "Sunset", QColor(128, 128, 0), false},
        {TSunRiseSetBox::TodaySeries, "Today", QColor(0, 0, 255), true},
    };
    const QList<QAbstractSeries *> all = box->Chart()->series();
    ASSERT_EQ(all.size(), 5);
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.title);
        QLineSeries *series = box->Series(e.series);
        // The enum value doubles as the position in the chart's list, so series have to be created
        // in the order of the enum.
        EXPECT_EQ(all.at(e.series), series) << "creation order";
        EXPECT_EQ(series->name(), e.title);
        EXPECT_EQ(series->color(), e.colour);
        const QList<QLegendMarker *> markers = box->Chart()->legend()->markers(series);
        ASSERT_EQ(markers.size(), 1);
        // A sunrise series and its sunset series share one colour, so only the first of each pair,
        // whose title names both, appears in the legend.
        EXPECT_EQ(markers.first()->isVisible(), e.inLegend);
    }

    // An empty axis list yields null here and an axis of another kind fails the cast, so both end
    // in the assertion below instead of a crash.
    auto *timeAxis = qobject_cast<QCategoryAxis *>(box->Chart()->axes(Qt::Vertical).value(0));
    auto *dayAxis = qobject_cast<QCategoryAxis *>(box->Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(timeAxis && dayAxis);
    EXPECT_EQ(timeAxis->titleText(), "Time of day");
    EXPECT_EQ(dayAxis->titleText(), "Day of year");
    EXPECT_EQ(timeAxis->titleFont().pointSize(), 16);
    EXPECT_EQ(timeAxis->min(), 0);
    EXPECT_EQ(timeAxis->max(), 1);
    EXPECT_EQ(timeAxis->categoriesLabels().value(3), "6:00");
    EXPECT_EQ(dayAxis->count(), 12);
    EXPECT_EQ(dayAxis->min(), EncodeDate(2024, 1, 1));
    EXPECT_EQ(dayAxis->max(), EncodeDate(2024, 12, 31));
}

TEST_F(SunRiseSetBoxTest, PointsForEveryDayOfTheYearInLocalTime)
{
    TSunRiseSetBox *box = Open();
    const QLineSeries *sunrise = box->Series(TSunRiseSetBox::SunriseSeries);
    const QLineSeries *sunset = box->Series(TSunRiseSetBox::SunsetSeries);
    ASSERT_EQ(sunrise->count(), 366); // a leap year
    ASSERT_EQ(sunset->count(), 366);
    EXPECT_EQ(sunrise->at(0).x(), EncodeDate(2024, 1, 1));
    EXPECT_EQ(sunset->at(365).x(), EncodeDate(2024, 12, 31));

    // Summer time in June, standard time in December (published local times).
    const int june21 = DayOfTheYear(EncodeDate(2024, 6, 21)) - 1;
    const int december21 = DayOfTheYear(EncodeDate(2024, 12, 21)) - 1;
    // In universal time this is about 3:18; summer time adds two hours. In December only one hour
    // is added, turning 7:48 into 8:48.
    EXPECT_NEAR(sunrise->at(june21).y(), EncodeTime(5, 18), 2 * OneMinute);
    EXPECT_NEAR(sunset->at(june21).y(), EncodeTime(22, 6), 2 * OneMinute);
    EXPECT_NEAR(sunrise->at(december21).y(), EncodeTime(8, 48), 2 * OneMinute);
    EXPECT_NEAR(sunset->at(december21).y(), EncodeTime(16, 29), 2 * OneMinute);

    // Today: a vertical line through the whole chart with the day's two times labelled.
    const QLineSeries *today = box->Series(TSunRiseSetBox::TodaySeries);
    ASSERT_EQ(today->count(), 4);
    const TDateTime todayDate = EncodeDate(2024, 6, 21);
    // The end points lie at -10 and 11, far outside the axis range of 0 to 1, so the line crosses
    // the full height while their markers stay out of sight. The two middle points must equal
    // those of the curves exactly.
    const QList<QPointF> expected = {QPointF(todayDate, -10), sunrise->at(june21), sunset->at(june21),
                                     QPointF(todayDate, 11)};
    EXPECT_EQ(today->points(), expected);
    EXPECT_TRUE(today->pointsVisible());
    EXPECT_EQ(box->TodayLabels(), QStringList({"Sunrise: " + TimeToStr(sunrise->at(june21).y()),
                                               "Sunset: " + TimeToStr(sunset->at(june21).y())}));
}

TEST_F(SunRiseSetBoxTest, ImageSeriesShowOnlyWhenTheImageHoldsSunTimers)
{
    TSunRiseSetBox *box = Open();
    // Opening asks the image once; RefreshChart and the second show below bring the count to
    // three.
    EXPECT_EQ(image.calls, 1);
    EXPECT_TRUE(box->Series(TSunRiseSetBox::ImageSunriseSeries)->isVisible());
    EXPECT_EQ(box->Series(TSunRiseSetBox::ImageSunriseSeries)->at(10).y(), EncodeTime(5, 0));
    EXPECT_EQ(box->Series(TSunRiseSetBox::ImageSunsetSeries)->at(10).y(), EncodeTime(21, 30));

    // A later sync check refreshes the open window; opening it again refreshes it too.
    image.holdsSunTimers = false;
    box->RefreshChart();
    EXPECT_FALSE(box->Series(TSunRiseSetBox::ImageSunriseSeries)->isVisible());
    EXPECT_FALSE(box->Series(TSunRiseSetBox::ImageSunsetSeries)->isVisible());
    EXPECT_EQ(box->Series(TSunRiseSetBox::ImageSunriseSeries)->count(), 0);
    EXPECT_EQ(ShowSunRiseSetBox(sun, &image), box);
    EXPECT_EQ(image.calls, 3);

    // Without an image builder the chart still shows the sun.
    CloseByOk(box);
    // Built on the stack and never closed, because closing a box ends in its own deletion.
    TSunRiseSetBox bare(sun, nullptr);
    EXPECT_FALSE(bare.Series(TSunRiseSetBox::ImageSunriseSeries)->isVisible());
    EXPECT_EQ(bare.Series(TSunRiseSetBox::SunriseSeries)->count(), 366);
}

TEST_F(SunRiseSetBoxTest, BoundsAreSavedOnCloseAndRestored)
{
    namespace K = keys::SunRiseSet;
    // Never moved: centred on the screen.
    TSunRiseSetBox *box = Open();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Leaves four pixels for x and y together, as halving odd sizes does not come out exactly.
    EXPECT_LE((box->frameGeometry().center() - screen.center()).manhattanLength(), 4);

    box->move(40, 30);
    box->resize(900, 600);
    // Read before closing, because the window is gone afterwards.
    const QRect moved = box->geometry();
    CloseByOk(box);
    EXPECT_EQ(SunRiseSetBox(), nullptr);
    EXPECT_EQ(Settings().Read(K::Bounds.Top), 30);
    EXPECT_EQ(Settings().Read(K::Bounds.Left), 40);
    EXPECT_EQ(Settings().Read(K::Bounds.Width), 900);
    EXPECT_EQ(Settings().Read(K::Bounds.Height), 600);

    box = Open();
    EXPECT_EQ(box->geometry(), moved);
    // Escape closes and frees the window as OK does.
    QPointer<TSunRiseSetBox> guard(box);
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(SunRiseSetBox(), nullptr);

    // Saved bounds equal to the defaults count as never moved.
    Settings().Write(K::Bounds.Top, 0);
    Settings().Write(K::Bounds.Left, 0);
    Settings().Write(K::Bounds.Height, 500);
    Settings().Write(K::Bounds.Width, 800);
    box = Open();
    EXPECT_LE((box->frameGeometry().center() - screen.center()).manhattanLength(), 4);
    // The default 800 by 500 opens at 784 by 462, so it is not used as the inner size, whereas the
    // moved window above came back at exactly its saved 900 by 600.
    EXPECT_EQ(box->size(), QSize(784, 462));
}

TEST_F(SunRiseSetBoxTest, HoverHintNamesTheDaysTimesAndOnlyInsideTheAxes)
{
    TSunRiseSetBox *box = Open();
    QChart *chart = box->Chart();
    QLineSeries *sunrise = box->Series(TSunRiseSetBox::SunriseSeries);
    // Goes from chart values to a position in the chart, then to the scene and finally to a
    // viewport pixel, which is what HoverAt expects. The series passed in decides which axes the
    // values are measured on.
    const auto toViewport = [&](double date, double time) {
        const QPointF scene = chart->mapToScene(chart->mapToPosition(QPointF(date, time), sunrise));
        return box->ChartView()->mapFromScene(scene);
    };

    const int index = DayOfTheYear(EncodeDate(2024, 3, 15)) - 1;
    // Mid-day of 15 March, half past noon.
    box->HoverAt(toViewport(EncodeDate(2024, 3, 15) + 0.5, EncodeTime(12, 30)));
    const QString expected =
        "Date: " + DateToStr(EncodeDate(2024, 3, 15)) + "\nSunrise: " + TimeToStr(sunrise->at(index).y()) +
        "\nSunrise in Eeprom: " + TimeToStr(EncodeTime(5, 0)) +
        "\nSunset: " + TimeToStr(box->Series(TSunRiseSetBox::SunsetSeries)->at(index).y()) +
        "\nSunset in Eeprom: " + TimeToStr(EncodeTime(21, 30));
    EXPECT_EQ(box->Hint(), expected);
    EXPECT_EQ(HintHidePause(), 30000);

    // Left of the chart area and below it: no hint, short hints.
    for (const QPoint outside :
         {toViewport(EncodeDate(2024, 1, 1) - 3, 0.5), toViewport(EncodeDate(2024, 6, 1), -0.05)}) {
        box->HoverAt(outside);
        EXPECT_TRUE(box->Hint().isEmpty());
        EXPECT_EQ(HintHidePause(), 2500);
    }

    // Back inside and out of the chart: the application's own time returns, however often the
    // window took the hint time over.
    box->HoverAt(toViewport(EncodeDate(2024, 3, 15), EncodeTime(12, 30)));
    // The second hover starts with 30000 already in force. Had it saved that as the application's
    // own time, leaving would bring back 30000 instead of 1234.
    box->HoverAt(toViewport(EncodeDate(2024, 3, 16), EncodeTime(12, 30)));
    EXPECT_EQ(HintHidePause(), 30000);
    QEvent leave(QEvent::Leave);
    // Sent to the viewport, because that is the widget of a graphics view that receives the mouse
    // events. It is handled before the call returns.
    QCoreApplication::sendEvent(box->ChartView()->viewport(), &leave);
    EXPECT_EQ(HintHidePause(), 1234);
}

TEST(SunPlot, TodayLineAndYearFollowTheClockDate)
{
    // Universal times straight through (no zone information installed shifts nothing).
    RefreshTimeZoneInfo(QTimeZone::utc(), 2023);
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    // One minute before midnight, so the time of day has to be dropped: the line must stand on 20
    // March, not on the 21st. The moment is passed in, so no clock needs to be installed.
    const TSunPlot plot = PlotSunTimes(sun, EncodeDateTime(2023, 3, 20, 23, 59));
    ASSERT_EQ(plot.Sunrise.size(), 365);
    EXPECT_EQ(plot.Sunrise.first().x(), EncodeDate(2023, 1, 1));
    EXPECT_EQ(plot.Today.first(), QPointF(EncodeDate(2023, 3, 20), -10));
    // No latitude or longitude was set, so these times belong to the default position of TSunTime.
    EXPECT_NEAR(plot.Today.at(1).y(), EncodeTime(6, 4), 2 * OneMinute);
    EXPECT_NEAR(plot.Today.at(2).y(), EncodeTime(18, 10), 2 * OneMinute);
    EXPECT_TRUE(plot.TodaySunriseLabel.startsWith("Sunrise: "));
}

} // namespace
