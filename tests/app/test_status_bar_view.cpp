// lumidor-test: gui
#include "app/main_actions.h"
#include "app/status_bar_clicks.h"
#include "app/status_bar_view.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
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

} // namespace

// In the window's first size every panel shows its whole text: the window grows rather than
// cutting one short.
TEST(StatusBarView, PanelsShowTheirWholeTextInTheFirstWindowSize)
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    TStatusBarPanels panels(*window.statusBar(), [](TStatusPicture) { return QIcon(); });
    panels.Show(BusyView());
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    for (int i = 0; i < StatusPanels::Count; ++i) {
        const QLabel *panel = panels.Panel(i);
        const int needed = panel->fontMetrics().horizontalAdvance(panel->text());
        EXPECT_GE(panel->contentsRect().width(), needed) << panel->text().toStdString();
    }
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
        WireStatusBarClicks(panels, actions, [this] { return shownMacros; });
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
    for (const auto &c : cases)
        EXPECT_EQ(Click(c.panel), QStringList{QString::fromLatin1(c.ran)}) << c.panel;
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
