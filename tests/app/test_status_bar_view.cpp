// lumidor-test: gui
#include "app/window/main_actions.h"
#include "app/bars/status_bar_clicks.h"
#include "app/bars/status_bar_view.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

TStatusBarView BusyView()
{
    using namespace StatusPanels;
    TStatusBarView view;
    view[Connection] = {QStringLiteral("Connected (CM11A) + Network (2)"), TStatusPicture::Active,
                        TStatusColour::Default};
    view[Clock] = {QStringLiteral("12s"), TStatusPicture::Clock, TStatusColour::Default};
    view[Firmware] = {QStringLiteral("Firmware revision: 8"), TStatusPicture::None, TStatusColour::Default};
    view[ActiveHouse] = {QStringLiteral("Active house code: A"), TStatusPicture::None,
                         TStatusColour::Default};
    view[MonitoredHouse] = {QStringLiteral("Monitored house code: B"), TStatusPicture::None,
                            TStatusColour::Default};
    view[Sync] = {QStringLiteral("Eeprom out sync"), TStatusPicture::Memory, TStatusColour::Red};
    view[MemoryUse] = {QStringLiteral("512B / 1024B"), TStatusPicture::Memory, TStatusColour::Black};
    view[Battery] = {QStringLiteral("Cold restart has occured, reset battery timer"), TStatusPicture::Battery,
                     TStatusColour::Red};
    view[PCMacros] = {QStringLiteral("Macro running on PC..."), TStatusPicture::None, TStatusColour::Default};
    return view;
}

// A window of the first size whose status bar shows every panel with a long text.
class StatusBarShown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setCentralWidget(new QWidget);
        panels.Show(BusyView());
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
    QMainWindow window;
    TStatusBarPanels panels{*window.statusBar(), [](TStatusPicture) { return QIcon(); }};
};

} // namespace

// The panels share the window's width and never widen it: when they do not all fit, the less
// important ones without room are left out and the connection keeps its whole text; given the
// room again, every panel shows its whole text.
TEST_F(StatusBarShown, PanelsShareTheWindowsWidthWithoutWideningIt)
{
    using namespace StatusPanels;
    const auto wholeShown = [&] {
        QList<int> whole;
        for (int i = 0; i < Count; ++i) {
            if (panels.ShowsWholeText(i)) {
                whole << i;
                const QLabel *panel = panels.Panel(i);
                EXPECT_GE(panel->contentsRect().width(),
                          QFontMetricsF(panel->font()).horizontalAdvance(panel->text()))
                    << panel->text().toStdString();
            }
        }
        return whole;
    };
    for (const int width : {800, 420}) {
        SCOPED_TRACE(width);
        window.resize(width, 600);
        QApplication::processEvents();
        EXPECT_EQ(window.width(), width);
        const QList<int> whole = wholeShown();
        EXPECT_TRUE(whole.contains(Connection));
        EXPECT_LT(whole.size(), Count);
        // What has no room is the bar's tool tip.
        const QString tip =
            window.statusBar()->findChild<QWidget *>(QStringLiteral("StatusPanels"))->toolTip();
        for (int i = 0; i < Count; ++i)
            EXPECT_EQ(tip.contains(panels.Panel(i)->text()), !whole.contains(i)) << i;
        int used = 0;
        for (int i = 0; i < Count; ++i)
            used += panels.Panel(i)->isVisible() ? panels.Panel(i)->width() : 0;
        EXPECT_LE(used, window.statusBar()->width());
    }
    window.resize(2400, 600);
    QApplication::processEvents();
    EXPECT_EQ(wholeShown().size(), Count);
}

// A status tip (a menu item or a tool button under the mouse) never covers the panels.
TEST_F(StatusBarShown, StatusTipsLeaveThePanelsShown)
{
    QAction hinted(QStringLiteral("Options..."), &window);
    hinted.setStatusTip(QStringLiteral("Change the options"));
    hinted.showStatusText(&window);
    QApplication::processEvents();
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(panels.Panel(StatusPanels::Connection)->isVisible());
}

// The battery panel shows a battery, not the style's picture of a disc.
TEST(StatusBarView, TheBatteryPanelShowsABattery)
{
    QMainWindow window;
    const QImage battery =
        StatusPictureIcon(TStatusPicture::Battery, *window.style()).pixmap(16, 16).toImage();
    EXPECT_FALSE(battery.isNull());
    for (const auto disc : {QStyle::SP_DriveCDIcon, QStyle::SP_DriveDVDIcon, QStyle::SP_DriveHDIcon})
        EXPECT_NE(battery, window.style()->standardIcon(disc).pixmap(16, 16).toImage());
}

namespace {

class StatusBarClicks : public ::testing::Test
{
protected:
    StatusBarClicks()
    {
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            questions << request.Text;
            return answer;
        });
        WireStatusBarClicks(
            panels, actions, [this] { ++updates; }, [this] { return shownMacros; });
        for (int i = 0; i < ActionCount; ++i) {
            QAction *action = actions.Action(TActionId(i));
            action->setEnabled(true);
            QObject::connect(action, &QAction::triggered, action,
                             [this, action] { ran << action->objectName(); });
        }
        panels.Show(BusyView());
    }
    ~StatusBarClicks() override { MessageDlgHook::Reset(); }
    // What a left click on the panel ran.
    QStringList Click(int panel)
    {
        ran.clear();
        QTest::mouseClick(panels.Panel(panel), Qt::LeftButton);
        return ran;
    }

    QMainWindow window;
    TMainActions actions{window};
    TStatusBarPanels panels{*window.statusBar(), [](TStatusPicture) { return QIcon(); }};
    int answer = mrYes;
    int shownMacros = 1;
    int updates = 0;
    QStringList questions;
    QStringList ran;
};

} // namespace

TEST_F(StatusBarClicks, EachPanelRunsItsCommand)
{
    using namespace StatusPanels;
    const struct
    {
        int panel;
        const char *ran;
    } cases[] = {
        {Connection, "StatusRequestAction"},
        {Clock, "SetClockAction"},
        {Firmware, "StatisticsAction"},
        {ActiveHouse, "OptionsAction"},
        {MonitoredHouse, "OptionsAction"},
        {Sync, "DownloadAction"},
        {MemoryUse, "StatisticsAction"},
        {Battery, "NewBatteriesPlacedAction"},
        {PCMacros, "StopRunningShownPCMacrosAction"},
    };
    for (const auto &c : cases) {
        updates = 0;
        EXPECT_EQ(Click(c.panel), QStringList{QString::fromLatin1(c.ran)}) << c.panel;
        EXPECT_GT(updates, 0) << c.panel << ": the action is brought up to date before it runs";
    }
    EXPECT_EQ(questions, (QStringList{QStringLiteral("Do you want to adjust the clock?"),
                                      QStringLiteral("Do you want to stop the running PC macros?")}));
    EXPECT_EQ(actions.Action(TActionId::Options)->data().toInt(), 0)
        << "the options open on their first page";
}

TEST_F(StatusBarClicks, QuestionsAnsweredNoAndDisabledCommandsDoNothing)
{
    using namespace StatusPanels;
    answer = mrNo;
    EXPECT_TRUE(Click(Clock).isEmpty());
    EXPECT_TRUE(Click(PCMacros).isEmpty());
    EXPECT_EQ(questions.size(), 2);

    answer = mrYes;
    questions.clear();
    actions.Action(TActionId::SetClock)->setEnabled(false);
    EXPECT_TRUE(Click(Clock).isEmpty());
    // Only macros started by computer-run timers: nothing to offer.
    shownMacros = 0;
    EXPECT_TRUE(Click(PCMacros).isEmpty());
    EXPECT_TRUE(questions.isEmpty());
    actions.Action(TActionId::StatusRequest)->setEnabled(false);
    EXPECT_TRUE(Click(Connection).isEmpty());

    // Panels that act only while they show something.
    TStatusBarView quiet = BusyView();
    quiet[Firmware].Text.clear();
    quiet[MonitoredHouse].Text.clear();
    panels.Show(quiet);
    EXPECT_TRUE(Click(Firmware).isEmpty());
    EXPECT_TRUE(Click(MonitoredHouse).isEmpty());
}
