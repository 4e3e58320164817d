// lumidor-test: gui
#include "app/bars/tray_controller.h"
#include "comm/log.h"
#include "house/device.h"
#include "house/house.h"
#include "house/macros.h"
#include "house/room.h"
#include "support/fake_house_services.h"
#include "support/ui/fake_tray_icon.h"
#include "program/house_commands.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

// Both types can be switched, so their devices belong in the Unit menu, while units of
// UnitTypeMacro go to the Macro menu.
constexpr TUnitType Lamp = 7; // LM12
constexpr TUnitType Appliance = 1;

// The window, and the program whose house commands the tray runs.
class TFakeTrayWindow final : public ITrayWindow, public IHouseCommandHost
{
public:
    // Records the calls in order, which lets a test check both what the tray asked of the window
    // and when. The flags below are the window's answers and are changed by the tests between two
    // steps.
    QStringList calls;
    bool onTop = false;
    bool minimized = false;
    bool controller = true;
    THouse *house = nullptr;
    void AppMinimize() override { calls << QStringLiteral("Minimize"); }
    void AppRestore() override { calls << QStringLiteral("Restore"); }
    bool ShownOnTop() const override { return onTop; }
    bool Minimized() const override { return minimized; }
    bool ControllerExists() const override { return controller; }
    THouse *House() const override { return house; }
    TX10_Gateway *Gateway() const override { return nullptr; }
    QString LocalIPAddress() const override { return QStringLiteral("192.0.2.7"); }
    // Answers no, so a house command that needs a confirmation would not go on; the room command
    // tested here runs all the same.
    bool Confirm(const QString &) override { return false; }
    TDateTime InterfaceClockDifference() const override { return 0; }
    TRoom *ActiveRoom() const override { return nullptr; }
    void SetModified() override {}
    void CheckSync() override {}
};

// The captions of a menu's items, "-" for a separator, "name>" for a submenu, "(x)" for a
// disabled item.
QStringList Items(const QMenu *menu)
{
    // The submenu mark is added before the brackets, so a disabled submenu would read "(name>)".
    // Captions keep their ampersands, which is why the expected texts contain them.
    QStringList items;
    for (const QAction *a : menu->actions()) {
        QString text = a->isSeparator() ? QStringLiteral("-") : a->text();
        if (a->menu())
            text += QLatin1Char('>');
        if (!a->isEnabled())
            text = QLatin1Char('(') + text + QLatin1Char(')');
        items << text;
    }
    return items;
}

// Finds the first item with exactly this caption, ampersands included. It returns null when there
// is none, and also when the item found has no submenu; the tests use the result at once, so the
// caption has to exist after the last FillMenus.
QMenu *SubMenu(const QMenu *menu, const QString &text)
{
    for (const QAction *a : menu->actions()) {
        if (a->text() == text)
            return a->menu();
    }
    return nullptr;
}

class TrayControllerTest : public ::testing::Test
{
protected:
    // The house gets its controller, shell and data folder before the tray is built on top of it.
    // The raw pointer to the icon is taken before ownership moves into the tray and is good only
    // as long as the tray lives. Emptying the log last leaves each test with just the lines it
    // causes.
    TrayControllerTest()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        auto icon = std::make_unique<TFakeTrayIcon>();
        fake = icon.get();
        window.house = &house;
        tray = std::make_unique<TTrayController>(std::move(icon), window, commands);
        TakePendingLogLines();
    }
    TDevice *Add(TRoom &room, TUnitType type, const QString &caption)
    {
        TDevice *device = house.CreateDevice(room, type);
        device->SetCaption(caption);
        return device;
    }

    // The order of these members matters because they are destroyed from the bottom up: the tray
    // goes before the commands and the window it refers to, the house before its controller and
    // shell, and the temporary folder is removed last.
    QTemporaryDir dataDir;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    TFakeTrayWindow window;
    THouseCommands commands{window};
    TFakeTrayIcon *fake = nullptr;
    std::unique_ptr<TTrayController> tray;
};

} // namespace

TEST(TrayBalloonText, LongTextsEndInFiveDotsWithinWhatTheTrayShows)
{
    // The limit is 255 characters. A text of exactly 255 passes unchanged, while one of 256 is cut
    // to 250 and gets five dots, which makes 255 again; 300 gives the same result as 256.
    const struct
    {
        int length;
        QString expected;
    } cases[] = {
        {0, QString()},
        {255, QString(255, QLatin1Char('x'))},
        {256, QString(250, QLatin1Char('x')) + QStringLiteral(".....")},
        {300, QString(250, QLatin1Char('x')) + QStringLiteral(".....")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TTrayController::BalloonText(QString(c.length, QLatin1Char('x'))), c.expected) << c.length;
}

TEST_F(TrayControllerTest, BalloonsGoToTheIconWhileShownElseToTheLog)
{
    const QString text(300, QLatin1Char('y'));
    // Showing the icon is what sends balloons to it, so this has to come before the first one.
    tray->SetMinimizeToTray(true);
    tray->ShowBalloon(text);
    ASSERT_EQ(fake->Balloons.size(), 1);
    EXPECT_EQ(fake->Balloons[0].Title, QStringLiteral("Lumidor"));
    EXPECT_EQ(fake->Balloons[0].Text, QString(250, QLatin1Char('y')) + QStringLiteral("....."));
    EXPECT_EQ(fake->Balloons[0].TimeoutMs, 5000);

    tray->SetMinimizeToTray(false);
    EXPECT_FALSE(fake->Visible());
    EXPECT_FALSE(tray->MinimizesToTray());
    tray->ShowBalloon(QStringLiteral("Macro: Evening"));
    // The count is still 1 from the first balloon, so the second text went to the log instead of
    // the icon and not to both.
    EXPECT_EQ(fake->Balloons.size(), 1);
    EXPECT_TRUE(TakePendingLogLines().last().endsWith(QStringLiteral("Balloon: Macro: Evening")));

    // Without a notification area the window minimises to the taskbar and no text is lost.
    TTrayController none(nullptr, window, commands);
    // With a null icon the request does not take effect, which the next check confirms; otherwise
    // a minimised window would have nothing left to bring it back.
    none.SetMinimizeToTray(true);
    EXPECT_FALSE(none.MinimizesToTray());
    none.ShowBalloon(text);
    // The log gets all 300 characters: the cut to 255 applies only to what the icon shows.
    EXPECT_TRUE(TakePendingLogLines().last().endsWith(QStringLiteral("Balloon: ") + text));
}

TEST_F(TrayControllerTest, IconClicksOpenOrHideTheWindow)
{
    // The window is not on top yet, so the first double click restores it; once it is on top the
    // second one minimises it. The balloon click restores it even though `onTop` is still true.
    fake->DoubleClick();
    window.onTop = true;
    fake->DoubleClick();
    fake->ClickBalloon();
    EXPECT_EQ(window.calls, (QStringList{QStringLiteral("Restore"), QStringLiteral("Minimize"),
                                         QStringLiteral("Restore")}));
    tray->SetActive(true);
    // Repeating the same state must not set the picture again. The count of 3 is the first
    // picture, the change to active and the change back; without that rule it would be 4.
    tray->SetActive(true);
    tray->SetActive(false);
    EXPECT_EQ(fake->IconChanges, 3); // the first picture, then each change
}

TEST_F(TrayControllerTest, MenuFollowsTheRoomsAsTheyAreWhenItOpens)
{
    // No switchable unit in the first room: the Unit menu starts with the kitchen's lamp.
    TRoom &hall = *house.AddRoom(QStringLiteral("Hall"));
    TRoom &kitchen = *house.AddRoom(QStringLiteral("Kitchen"));
    Add(hall, UnitTypeMacro, QStringLiteral("Evening"));
    Add(kitchen, Lamp, QStringLiteral("Ceiling"));
    Add(kitchen, Appliance, QStringLiteral("Kettle"));
    TRoom &garden = *house.AddRoom(QStringLiteral("Garden"));
    Add(garden, Lamp, QStringLiteral("Path"));
    Add(garden, UnitTypeMacro, QStringLiteral("Night"));

    // The menus are filled from the house at this call, so it has to follow the rooms and devices
    // added above and be repeated after each later change.
    tray->FillMenus();
    EXPECT_EQ(Items(tray->RoomMenu()),
              (QStringList{QStringLiteral("Hall>"), QStringLiteral("Kitchen>"), QStringLiteral("Garden>")}));
    // The hall holds only a macro unit: no room command applies.
    EXPECT_EQ(Items(SubMenu(tray->RoomMenu(), QStringLiteral("Hall"))),
              (QStringList{QStringLiteral("(All lights on)"), QStringLiteral("(All lights off)"),
                           QStringLiteral("(All units on)"), QStringLiteral("(All units off)")}));
    EXPECT_TRUE(Items(SubMenu(tray->RoomMenu(), QStringLiteral("Kitchen")))
                    .contains(QStringLiteral("All units off")));
    // A separator stands between the units of two rooms, not before the first. The hall has no
    // switchable unit and so leaves no separator at the top.
    EXPECT_EQ(Items(tray->DeviceMenu()), (QStringList{QStringLiteral("Ceiling"), QStringLiteral("Kettle"),
                                                      QStringLiteral("-"), QStringLiteral("Path")}));
    // The kitchen has no macro and is skipped, so one separator and not two stands between the
    // hall's macro and the garden's.
    EXPECT_EQ(Items(tray->MacroMenu()),
              (QStringList{QStringLiteral("Evening>"), QStringLiteral("-"), QStringLiteral("Night>")}));
    // Empty macros offer neither command.
    EXPECT_EQ(Items(SubMenu(tray->MacroMenu(), QStringLiteral("Evening"))),
              (QStringList{QStringLiteral("(On)"), QStringLiteral("(Off)")}));

    // The kitchen's "All units off" runs the room command with the window's address.
    SubMenu(tray->RoomMenu(), QStringLiteral("Kitchen"))->actions().at(3)->trigger();
    // The first count shows that a single run was started and the second that this run carries the
    // window's address. The space that ends the second pattern keeps a longer address with the
    // same beginning from matching.
    EXPECT_EQ(shell.MacroRuns.filter(QStringLiteral("run src=")).size(), 1);
    EXPECT_EQ(shell.MacroRuns.filter(QStringLiteral("run src=192.0.2.7 ")).size(), 1);

    // A room removed between two popups is gone, and its old items do nothing.
    QAction *stale = SubMenu(tray->RoomMenu(), QStringLiteral("Garden"))->actions().at(0);
    // Rooms are counted from zero, so 2 is the garden. Its old item is triggered before the next
    // FillMenus, while it still exists, as when a room goes while the menu is open.
    house.RemoveRoom(2);
    stale->trigger();
    EXPECT_EQ(shell.MacroRuns.filter(QStringLiteral("run src=")).size(), 1);
    tray->FillMenus();
    EXPECT_EQ(Items(tray->RoomMenu()), (QStringList{QStringLiteral("Hall>"), QStringLiteral("Kitchen>")}));
    EXPECT_EQ(Items(tray->DeviceMenu()), (QStringList{QStringLiteral("Ceiling"), QStringLiteral("Kettle")}));

    // Without a controller no unit can be switched; macros stay.
    window.controller = false;
    tray->FillMenus();
    EXPECT_TRUE(tray->DeviceMenu()->isEmpty());
    EXPECT_EQ(Items(tray->MacroMenu()), QStringList{QStringLiteral("Evening>")});
}

TEST_F(TrayControllerTest, FixedItemsFrameTheHouseMenus)
{
    // These actions end with the test, before the fixture's tray and its menus; a QAction takes
    // itself out of the menus it was added to when it is destroyed.
    QAction on(QStringLiteral("All &lights on")), off(QStringLiteral("All lights &off")),
        ext(QStringLiteral("All units on")), stats(QStringLiteral("&Statistics...")),
        about(QStringLiteral("&About...")), exit(QStringLiteral("E&xit"));
    // The groups land in different places: the first list directly in the menu, the second inside
    // the Extended submenu, the third in a section of its own, followed by about and exit, each
    // behind a separator.
    tray->SetActions({{&on, &off}, {&ext}, {&stats}, &about, &exit, QIcon(), QIcon(), QIcon()});
    EXPECT_EQ(Items(tray->Menu()),
              (QStringList{QStringLiteral("&Lumidor"), QStringLiteral("-"), QStringLiteral("&Room>"),
                           QStringLiteral("&Unit>"), QStringLiteral("&Macro>"), QStringLiteral("-"),
                           QStringLiteral("All &lights on"), QStringLiteral("All lights &off"),
                           QStringLiteral("Extended>"), QStringLiteral("-"), QStringLiteral("&Statistics..."),
                           QStringLiteral("-"), QStringLiteral("&About..."), QStringLiteral("-"),
                           QStringLiteral("E&xit")}));
    EXPECT_EQ(tray->Menu()->defaultAction()->text(), QStringLiteral("&Lumidor"));
    // The icon must be given this very menu and not a copy, since FillMenus changes the tray's own
    // one.
    EXPECT_EQ(fake->Menu, tray->Menu());
}
