// lumidor-test: gui
// The window's tray, its minimising and balloons, and the house commands as the menus, the tray
// and the shortcuts offer them.

#include "main_form_fixture.h"

#include "app/bars/tray_controller.h"
#include "app/bars/unit_bar.h"
#include "support/ui/fake_tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace lumidor::test {
namespace {

class MainFormTray : public MainFormTest
{
protected:
    // The window with a tray icon of the test's (nullptr: a desktop without one).
    TMainForm &OpenWithTray(bool withIcon)
    {
        TRunningProgramOptions options;
        options.Connect = false;
        options.TrayIcon = [this, withIcon]() -> std::unique_ptr<ITrayIcon> {
            if (!withIcon)
                return nullptr;
            auto icon = std::make_unique<TFakeTrayIcon>();
            icon->SetAvailable(trayAtStart);
            tray = icon.get();
            return icon;
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
    TFakeTrayIcon *tray = nullptr;
    // The desktop's notification area is there when the window starts.
    bool trayAtStart = true;
};

TEST_F(MainFormTray, MinimisesIntoTheTrayAndShowsBalloonsThere)
{
    TMainForm &w = OpenWithTray(true);
    w.show();
    ASSERT_TRUE(tray->Visible()) << "\"Minimize to tray\" is on by default";
    EXPECT_TRUE(w.TrayIconShown());
    EXPECT_EQ(tray->Menu, w.Tray()->Menu());
    w.AppMinimize();
    EXPECT_FALSE(w.isVisible());
    tray->DoubleClick();
    EXPECT_TRUE(w.isVisible());

    w.Core().QueueBalloon(QStringLiteral("Update: A1 On"));
    Settle();
    ASSERT_EQ(tray->Balloons.size(), 1);
    EXPECT_EQ(tray->Balloons[0].Text, QStringLiteral("Update: A1 On"));
}

TEST_F(MainFormTray, WithoutATrayTheWindowStaysOnTheTaskbarAndBalloonsAreLogged)
{
    TMainForm &w = OpenWithTray(false);
    w.show();
    EXPECT_FALSE(w.TrayIconShown());
    w.AppMinimize();
    EXPECT_TRUE(w.isVisible()) << "minimised to the taskbar, not hidden";
    EXPECT_TRUE(w.isMinimized());
    TakePendingLogLines();
    w.Core().QueueBalloon(QStringLiteral("Update: A1 Off"));
    Settle();
    const QStringList lines = TakePendingLogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.endsWith(QStringLiteral("Balloon: Update: A1 Off"));
    }));
}

// The program started before the desktop's notification area (it starts with the session): the
// icon comes with the area and a window minimised on start goes into it; when the area goes
// again, a window hidden in it comes back to the taskbar.
TEST_F(MainFormTray, ALateNotificationAreaGetsTheIconAndTheMinimisedWindow)
{
    const struct
    {
        bool minimizeToTray;
        bool hiddenOnArrival;
    } cases[] = {{true, true}, {false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minimizeToTray);
        form.reset();
        Settings().WriteBool(QString(), QStringLiteral("Minimize to tray"), c.minimizeToTray);
        trayAtStart = false;
        TMainForm &w = OpenWithTray(true);
        w.show();
        w.AppMinimize(); // "Start minimized"
        EXPECT_FALSE(w.TrayIconShown());
        EXPECT_TRUE(w.isVisible() && w.isMinimized()) << "on the taskbar while there is no tray";

        tray->SetAvailable(true);
        EXPECT_EQ(w.TrayIconShown(), c.minimizeToTray);
        EXPECT_EQ(tray->Visible(), c.minimizeToTray);
        EXPECT_EQ(w.isVisible(), !c.hiddenOnArrival);
        EXPECT_TRUE(w.isMinimized());
        if (!c.minimizeToTray)
            continue;
        tray->DoubleClick();
        EXPECT_TRUE(w.isVisible() && !w.isMinimized());
        w.AppMinimize();
        EXPECT_FALSE(w.isVisible());
        tray->SetAvailable(false);
        EXPECT_TRUE(w.isVisible() && w.isMinimized()) << "back on the taskbar with the area gone";
        // A restored window stays where it is when the area comes back.
        w.AppRestore();
        tray->SetAvailable(true);
        EXPECT_TRUE(w.isVisible() && !w.isMinimized());
    }
}

TEST_F(MainFormTray, HouseCommandsAreOneActionInTheMenuTheTrayAndTheShortcut)
{
    TMainForm &w = OpenWithTray(true);
    QAction *allUnitsOff = w.Action(TActionId::AllUnitsOff);
    EXPECT_EQ(allUnitsOff->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_TRUE(w.Tray()->Menu()->actions().contains(allUnitsOff));
    // The controller is not connected: the command is greyed everywhere and does nothing.
    EXPECT_FALSE(allUnitsOff->isEnabled());
    QMenu *extended = w.Tray()->Menu()->findChild<QMenu *>(QStringLiteral("ExtendedMenuItem"));
    ASSERT_NE(extended, nullptr);
    EXPECT_TRUE(extended->actions().contains(w.Action(TActionId::OpenAllShutters)));
    EXPECT_FALSE(w.Action(TActionId::OpenAllShutters)->isEnabled());
    // The continents' items, and the unit bar offering only what the continents sell.
    const QList<QAction *> continents = w.Actions().Menu(TMenuId::Continents)->actions();
    ASSERT_EQ(continents.size(), 2);
    EXPECT_EQ(continents[0]->text(), QStringLiteral("America"));
    EXPECT_TRUE(continents[1]->isChecked());
    continents[1]->trigger();
    for (QAction *item : w.Actions().DeviceAddActionToolBar()->actions()) {
        if (item->isSeparator())
            continue;
        EXPECT_TRUE(TypeInContinents(TUnitType(item->data().toInt()),
                                     TContinents{TContinent::America, TContinent::AllContinents}))
            << item->text().toStdString();
    }
    EXPECT_FALSE(Settings().ReadBool(QStringLiteral("Continents"), QStringLiteral("Europe"), true));
}

TEST_F(MainFormTray, TheMenuShowsThePicturesOfItsCommands)
{
    TMainForm &w = OpenWithTray(true);
    ASSERT_GE(w.House()->RoomCount(), 1);
    QMenu *menu = w.Tray()->Menu();
    emit menu->aboutToShow();
    const auto same = [](const QIcon &a, const QIcon &b) { return !a.isNull() && a.cacheKey() == b.cacheKey(); };
    QAction *open = menu->findChild<QAction *>(QStringLiteral("LumidorMenuItem"));
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->icon().isNull()) << "the program's picture";
    const QList<QAction *> rooms = w.Tray()->RoomMenu()->actions();
    ASSERT_FALSE(rooms.isEmpty());
    const QList<QAction *> commands = rooms.first()->menu()->actions();
    ASSERT_EQ(commands.size(), 4);
    EXPECT_TRUE(same(commands[0]->icon(), w.Action(TActionId::AllLightsOn)->icon()));
    EXPECT_TRUE(same(commands[1]->icon(), w.Action(TActionId::AllLightsOff)->icon()));
    EXPECT_TRUE(commands[2]->icon().isNull());
    EXPECT_TRUE(commands[3]->icon().isNull());
}

} // namespace
} // namespace lumidor::test
