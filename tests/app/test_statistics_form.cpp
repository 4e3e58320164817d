// lumidor-test: gui
// The statistics window: it shows the statistics the program reads, refreshes them once a second,
// exists once and remembers its place.
#include "app/dialogs/statistics_form.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/clock.h"
#include "program/fake_statistics_source.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace D = keys::Desktop;

// Checks the statistics window against a fake source, clock and settings that come from the base
// fixture. A test fills the source, opens the window through the same function the menu action
// uses, and compares its widgets with ReadStatistics or with fixed texts. Later changes reach the
// window through TimeTimerTimer, which the tests call directly instead of waiting for the timer.
// Closing the window frees it and leaves its position in the settings.
class StatisticsTest : public test::TStatisticsTestBase
{
protected:
    // A derived destructor runs before the base's members go, so the window is gone before the
    // source and clock it reads. A window already closed has left the pointer null.
    ~StatisticsTest() override { delete form.data(); }
    TStatisticsForm &Open()
    {
        // The function hands back no window, so the form is fetched from the global accessor
        // afterwards.
        StatisticsActionExecute(nullptr, source);
        form = StatisticsForm();
        return *form;
    }

    QPointer<TStatisticsForm> form;
};

// Every label, bar and title shows its part of the statistics as the program reads them.
TEST_F(StatisticsTest, TheWindowShowsTheStatisticsOfTheMoment)
{
    source->status.FirmwareRevision = 7;
    source->status.BatteryMinutes = 125;
    source->addressed[0] = TUnitSet{TUnitCode(1), TUnitCode(3)};
    // One ordinary unit and one macro, so the two counts are fed by different devices.
    source->devices = {{1, 'A', 1, 2}, {UnitTypeMacro, 'B', 1, 1}};
    source->sun = std::make_pair(Today() + EncodeTime(6, 5, 0), Today() + EncodeTime(21, 30, 0));
    source->clients = 2;
    // Date values count in days, so this puts the batteries 400 days back.
    Settings().Write(D::BatteriesPlacedOn, Now() - 400);

    // The window reads the statistics as it opens, so the source has to be filled before this
    // line.
    TStatisticsForm &f = Open();
    // The expected texts come from the same reading function, so this test checks that each widget
    // shows the right field, not how the text is made. The clock moves only when a test advances
    // it, so both readings see the same second.
    const std::optional<TStatistics> read = ReadStatistics(*source, Settings(), Now());
    ASSERT_TRUE(read);
    const TStatistics &s = *read;
    const std::pair<QString, QString> shown[] = {
        {f.gbInterface->title(), s.InterfaceName},
        {f.lblFirmware->text(), s.Firmware},
        {f.lblEeprom->text(), s.EepromUse},
        {f.lblEepromDownload->text(), s.EepromDownload},
        {f.lblBatteries->text(), s.Batteries},
        {f.lblBatteriesReplacedDateTime->text(), s.BatteriesPlacedOn},
        {f.lblBatteriesAge->text(), s.BatteriesAge},
        {f.lblResolution->text(), s.Resolution},
        {f.lblDawn->text(), s.Sunrise},
        {f.lblDusk->text(), s.Sunset},
        {f.lblTimePC->text(), s.TimePC},
        {f.lblTimeInterface->text(), s.TimeInterface},
        {f.lblSystemUptime->text(), s.SystemUptime},
        {f.lblProgramUptime->text(), s.ProgramUptime},
        {f.lblDevice->text(), s.Units},
        {f.lblMacros->text(), s.Macros},
        {f.lblTimers->text(), s.Timers},
        {f.lblFileSize->text(), s.FileSize},
        {f.lblHouseCode->text(), s.HouseCodes},
        {f.lblDeviceCode->text(), s.UnitCodes},
        {f.lblNrofActions->text(), s.ActionsSent},
        {f.lblNrofUpdates->text(), s.UpdatesReceived},
        {f.gbNetwork->title(), s.Network},
    };
    for (const auto &[widget, statistic] : shown)
        EXPECT_EQ(widget, statistic);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Statistics"));
    EXPECT_EQ(f.EepromProgressBar->value(), s.EepromBar);
    EXPECT_EQ(f.EepromProgressBar->isEnabled(), s.EepromBarEnabled);

    // Without interface memory the bar is empty and disabled.
    source->caps = DriverCapabilities(TInterfaceKind::CM17A);
    // The capabilities are read anew at each refresh, so the window follows a change of interface
    // while it is open.
    f.TimeTimerTimer();
    EXPECT_EQ(f.EepromProgressBar->value(), 0);
    EXPECT_FALSE(f.EepromProgressBar->isEnabled());
}

TEST_F(StatisticsTest, TheWindowRefreshesOnceASecondWhileThereIsAController)
{
    TStatisticsForm &f = Open();
    // The refresh follows the clock and the controller once a second.
    clock.AddSecs(5);
    source->actions = 13;
    // That the timer runs, and at which interval, is checked on the timer itself; the refresh is
    // then called by hand, which saves a real second of waiting.
    EXPECT_TRUE(f.TimeTimer->isActive());
    EXPECT_EQ(f.TimeTimer->interval(), 1000);
    f.TimeTimerTimer();
    EXPECT_EQ(f.lblNrofActions->text(), QStringLiteral("Actions sent: 13"));
    // The fixture's clock starts at 12:00:00, and the five seconds added above make it 12:00:05.
    EXPECT_EQ(f.lblTimePC->text(), QStringLiteral("Time on PC: ") + TimeToStr(EncodeTime(12, 0, 5)));
    // Without a controller object the texts stay as they were.
    source->controller = false;
    // The count changes to 14 while the controller is gone, so a label still at 13 proves that the
    // refresh left it alone.
    source->actions = 14;
    f.TimeTimerTimer();
    EXPECT_EQ(f.lblNrofActions->text(), QStringLiteral("Actions sent: 13"));
}

TEST_F(StatisticsTest, OneWindowClosedByOkRemembersItsPlace)
{
    // The ampersand marks the shortcut key and is part of the action's text, while the button
    // below is looked up by its caption without it.
    QAction overview(QStringLiteral("&Timer overview"));
    int overviews = 0;
    QObject::connect(&overview, &QAction::triggered, &overview, [&] { ++overviews; });
    // Of the three actions handed over, the middle one belongs to the timer overview; the other
    // two stay null and the window must cope with that.
    StatisticsActionExecute(nullptr, source, {nullptr, &overview, nullptr});
    form = StatisticsForm();
    ASSERT_TRUE(form);
    // Running the action again while the window is open must find that window and not build a
    // second one.
    StatisticsActionExecute(nullptr, source);
    EXPECT_EQ(StatisticsForm(), form.data());

    // The button is found by its caption. A count of exactly one afterwards shows that it exists,
    // is there once and triggers the action.
    for (QPushButton *button : form->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Timer overview"))
            button->click();
    EXPECT_EQ(overviews, 1);

    form->move(40, 60);
    // Taken after the move, so the stored values are compared with the place the window really
    // got.
    const QPoint where = form->pos();
    form->cmdOK->click();
    // The deletion is deferred, and without a running event loop it has to be delivered here
    // before the pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(StatisticsForm(), nullptr);
    // Had nothing been stored, the default of 0 would come back and not the position the window
    // was moved to.
    EXPECT_EQ(Settings().ReadInteger(keys::Statistics::Section, keys::Statistics::Place.Left.Key, 0),
              where.x());
    EXPECT_EQ(Settings().ReadInteger(keys::Statistics::Section, keys::Statistics::Place.Top.Key, 0),
              where.y());
}

} // namespace
} // namespace lumidor
