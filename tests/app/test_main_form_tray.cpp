// lumidor-test: gui
// The window's tray, its minimising and balloons, and the house commands as the menus, the tray
// and the shortcuts offer them.

#include "main_form_fixture.h"

#include "app/tray_controller.h"
#include "app/unit_bar.h"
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
        TMainFormOptions options;
        options.Connect = false;
        options.TrayIcon = [this, withIcon]() -> std::unique_ptr<ITrayIcon> {
            if (!withIcon)
                return nullptr;
            auto icon = std::make_unique<TFakeTrayIcon>();
            tray = icon.get();
            return icon;
        };
        form = std::make_unique<TMainForm>(std::move(options));
        return *form;
    }
    TFakeTrayIcon *tray = nullptr;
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

    w.QueueBalloon(QStringLiteral("Update: A1 On"));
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
    w.QueueBalloon(QStringLiteral("Update: A1 Off"));
    Settle();
    const QStringList lines = TakePendingLogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.endsWith(QStringLiteral("Balloon: Update: A1 Off"));
    }));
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

} // namespace
} // namespace lumidor::test
