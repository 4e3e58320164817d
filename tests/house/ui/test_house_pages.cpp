// lumidor-test: gui
// The house's tabs and the room page's grid, the unit-type properties view, and (with
// LUMIDOR_SCREENSHOT set to a file name) a picture of a furnished room.

#include "../house_fixture.h"
#include "house/ui/device_panel.h"
#include "house/ui/device_type_properties_form.h"
#include "house/ui/house_page_control.h"
#include "house/ui/room_tab_sheet.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

// The grid and drag tests mostly need a unit of some type; the state, menu and property checks
// depend on the particular type chosen.
constexpr TUnitType AM12 = 1;
constexpr TUnitType LM12 = 7;
constexpr TUnitType LW12 = 11;
constexpr TUnitType SW10 = 14;
constexpr TUnitType AW10 = 3;

// Calls the static ArrangePositions directly, so the grid arithmetic is checked without a page.
// The expected column count is the width divided by 210, rounded down, but at least one: 419 gives
// one column, 420 gives two because an exact fit counts, and 100 still gives one.
TEST(RoomArrange, PanelsFillRowsOfTheClientWidth)
{
    struct Case
    {
        int width;
        int columns;
    };
    const Case cases[] = {{100, 1}, {419, 1}, {420, 2}, {629, 2}, {630, 3}, {1000, 4}};
    // Seven equal panels leave the last row incomplete for two, three and four columns, so
    // wrapping is checked as well as full rows.
    const QList<QSize> sizes(7, QSize(210, 210));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const QList<QPoint> positions = TRoomTabSheet::ArrangePositions(c.width, sizes);
        // The loop below runs over the returned positions, so a short or empty result would pass
        // unnoticed without this check.
        ASSERT_EQ(positions.size(), sizes.size());
        // Panels go row by row. With three columns, panel 4 has column 4 % 3 = 1 and row 4 / 3 =
        // 1, so it belongs at (210, 210).
        for (int i = 0; i < positions.size(); ++i)
            EXPECT_EQ(positions[i], QPoint(i % c.columns * 210, i / c.columns * 210)) << i;
    }
}

// The page belongs to the derived fixture, so it is built after the HouseFixture part that
// supplies its room and is destroyed before it.
class RoomPageTest : public HouseFixture
{
protected:
    TRoomTabSheet page{*room};
};

// Five panels are laid out at two heights and then reduced to two, because the bar and the column
// count affect each other: a visible bar takes width, and less width can mean more rows.
TEST_F(RoomPageTest, TheScrollBarAppearsOnlyWhenTheRowsDoNotFit)
{
    for (int i = 0; i < 5; ++i)
        Add(AM12);
    page.show();
    // The bar's width depends on the style, so it is asked for. Half of it is the slack beyond
    // three columns: with a bar of 16 the page is 638 wide, which holds three columns, but the 622
    // left beside a bar hold two.
    const int bar = page.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Three columns fit without a bar, two rows fit the height.
    page.resize(630 + bar / 2, 500);
    // Events still queued after the resize must be handled before the positions are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.ScrollBox()->verticalScrollBar()->isVisible());
    EXPECT_EQ(page.Panel(2)->pos(), QPoint(420, 0));
    EXPECT_EQ(page.Panel(3)->pos(), QPoint(0, 210));
    // Too low for two rows: the bar takes its width and only two columns remain.
    page.resize(630 + bar / 2, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.ScrollBox()->verticalScrollBar()->isVisible());
    EXPECT_EQ(page.Panel(2)->pos(), QPoint(0, 210));
    EXPECT_EQ(page.Panel(4)->pos(), QPoint(0, 420));
    // Five panels in two columns need three rows, and 3 * 210 is 630, more than the page's height
    // of 300.
    EXPECT_EQ(page.ScrollBox()->widget()->height(), 630);
    // Removing devices until they fit hides the bar again.
    room->RemoveDevice(room->GetDevice(4));
    // Devices are removed from the highest index down, so the indexes still to be removed stay
    // valid.
    room->RemoveDevice(room->GetDevice(3));
    room->RemoveDevice(room->GetDevice(2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.ScrollBox()->verticalScrollBar()->isVisible());
    EXPECT_EQ(page.PanelCount(), 2);
    // The two panels left need one row of 210, which fits the height of 300, so both stand side by
    // side.
    EXPECT_EQ(page.Panel(1)->pos(), QPoint(210, 0));
}

// A page control over an empty house with a recording controller and a fake shell. Tests change
// the house and then compare the tabs, or act on the tabs and then compare the house and the
// shell's counters.
class PageControlTest : public ::testing::Test
{
protected:
    PageControlTest()
    {
        pages.House().SetController(&controller);
        pages.House().SetShell(&shell);
    }
    // The tab titles from left to right, so that one comparison covers their number, order and
    // text.
    static QStringList Tabs(const THousePageControl &pages)
    {
        QStringList tabs;
        for (int i = 0; i < pages.count(); ++i)
            tabs.append(pages.tabText(i));
        return tabs;
    }

    // The controller, shell and house are declared before the page control, which refers to them.
    // Members are destroyed in reverse order, so the page control goes first.
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    THousePageControl pages{house};
};

TEST_F(PageControlTest, TabsFollowTheRoomsOfTheHouse)
{
    THouse &house = pages.House();
    house.AddRoom(QStringLiteral("Kitchen"));
    house.AddRoom(QStringLiteral("Hall"));
    // The second argument is the index to insert at, so Attic lands between Kitchen and Hall;
    // without it a room goes to the end.
    house.AddRoom(QStringLiteral("Attic"), 1);
    EXPECT_EQ(Tabs(pages), (QStringList{"Kitchen", "Attic", "Hall"}));
    // Hall moves from index 2 to the front and the two rooms before it shift right by one.
    house.MoveRoom(2, 0);
    EXPECT_EQ(Tabs(pages), (QStringList{"Hall", "Kitchen", "Attic"}));
    house.Room(1)->SetName(QStringLiteral("Living room"));
    EXPECT_EQ(Tabs(pages), (QStringList{"Hall", "Living room", "Attic"}));
    // Matching titles alone would not show that a page still belongs to the room its tab names, so
    // the rooms themselves are compared too.
    for (int i = 0; i < house.RoomCount(); ++i)
        EXPECT_EQ(pages.RoomPage(i)->Room(), house.Room(i));

    // Duplicating goes to the active room.
    TDevice *lamp = house.CreateDevice(*house.Room(0), LM12);
    // The lamp is in room 0 while room 2 is active, so a duplicate placed beside its original
    // would fail the counts below.
    pages.setCurrentIndex(2);
    EXPECT_EQ(pages.ActiveRoom(), house.Room(2));
    QMenu menu;
    pages.RoomPage(0)->PanelOf(lamp)->FillPopupMenu(menu);
    const QList<QAction *> actions = menu.actions();
    // The action is found by its text, mnemonic included. If no action carries that text, nothing
    // is triggered and the count below fails.
    for (QAction *action : actions) {
        if (action->text() == QStringLiteral("&Duplicate"))
            action->trigger();
    }
    EXPECT_EQ(house.Room(2)->Count(), 1);
    EXPECT_EQ(pages.RoomPage(2)->PanelCount(), 1);

    // The removed room still holds the lamp, so its page goes together with a panel on it.
    house.RemoveRoom(0);
    EXPECT_EQ(Tabs(pages), (QStringList{"Living room", "Attic"}));
    house.ClearRooms();
    EXPECT_EQ(pages.count(), 0);
}

// ---- Dragging onto the tabs ---------------------------------------------------------------------------

// What the platform's drag loop does over a widget: the drag enters at `from`, moves to `at`
// and, when the widget takes it there, drops. A widget that refuses the enter gets nothing more.
// True when the drop was taken.
bool DeliverDrop(QWidget *target, QPoint from, QPoint at, const QString &mimeType)
{
    // The payload is a single byte without meaning; what tells a dragged panel from a dragged room
    // in these tests is the format name.
    QMimeData mime;
    mime.setData(mimeType, QByteArray("x"));
    QDragEnterEvent enter(from, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt's drag and drop events start out ignored, so an event that no handler accepts counts as
    // refused.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        // The target took the enter but not this position, so it must still hear that the drag has
        // ended.
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Sends a mouse event straight to the widget without moving the real cursor. `button` is the one
// that changed and `held` are those down afterwards: a move has no button but left held, a release
// has left as the button and none held.
void SendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class TabDropTest : public PageControlTest
{
protected:
    TabDropTest()
    {
        // The cases switch this capability on and off themselves; here it is set as the starting
        // state.
        controller.Caps.Insert(TInterfaceCapability::capDocumentMode);
        THouse &house = pages.House();
        for (const char *name : {"Living room", "Kitchen", "Hall"})
            house.AddRoom(QString::fromUtf8(name));
        // The window must be wide enough for the tab bar to have free space to the right of the
        // third tab, where BesideTheTabs points.
        pages.resize(900, 600);
        pages.show();
        pages.activateWindow();
        // The focus check after a move needs an active window, because the application reports no
        // focus widget otherwise. EXPECT is used since ASSERT cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&pages));
    }
    // Computed from the bar at every call, so it stays right after tabs have moved or changed
    // their width.
    QPoint TabCentre(int tab) const { return pages.tabBar()->tabRect(tab).center(); }
    // Beyond the last tab, still on the bar.
    QPoint BesideTheTabs() const
    {
        const QRect last = pages.tabBar()->tabRect(pages.count() - 1);
        return QPoint(last.right() + 40, last.center().y());
    }
};

// The lamp is dragged once per case. The three refused cases come first and must leave it in the
// living room, because each following case starts from there; the last one moves it.
TEST_F(TabDropTest, APanelDroppedOnAnotherRoomsTabMovesTheDeviceThere)
{
    struct Case
    {
        const char *name;
        int tab;           // -1: beside the tabs
        bool documentMode; // false: a network client's document
        bool moves;
    };
    const Case cases[] = {
        {"its own room's tab", 0, true, false},
        {"beside the tabs", -1, true, false},
        {"a network client", 2, false, false},
        {"the hall's tab", 2, true, true},
    };
    THouse &house = pages.House();
    TRoom *living = house.Room(0);
    TRoom *hall = house.Room(2);
    TDevice *fan = house.CreateDevice(*living, AM12);
    // The lamp stands between two other devices, so its removal shows a gap being closed, and the
    // hall's own device shows that the lamp is added at the end.
    TDevice *lamp = house.CreateDevice(*living, LM12);
    TDevice *pump = house.CreateDevice(*living, AM12);
    house.CreateDevice(*hall, AM12);
    // The state is put into the recording controller and then picked up by the lamp, so that the
    // panel created in the hall has something to show.
    controller.SetState(lamp->House, lamp->Unit, true, 70);
    lamp->UpdateState();
    pages.setCurrentIndex(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.SetCapability(TInterfaceCapability::capDocumentMode, c.documentMode);
        // The shell's counters run on through all cases, so each case compares with the values it
        // started from.
        const int modified = shell.Modified;
        const int syncs = shell.SyncChecks;
        TDevicePanel *panel = pages.RoomPage(0)->PanelOf(lamp);
        ASSERT_NE(panel, nullptr);
        // Becomes null when the panel is destroyed, which lets the test ask whether it still
        // exists without touching it.
        QPointer<TDevicePanel> old(panel);
        bool dropped = false;
        int drags = 0;
        // Stands in for the platform's drag loop: the whole drag and drop is delivered before the
        // starter returns, as a blocking loop would do.
        panel->SetDragStarter([&](TDevicePanel &) {
            ++drags;
            // The cursor reaches the bar over the active room's tab first.
            dropped = DeliverDrop(pages.tabBar(), TabCentre(0),
                                  c.tab < 0 ? BesideTheTabs() : TabCentre(c.tab), TDevicePanel::DragMimeType);
            // The platform's drag loop still runs and still uses the panel that left its room.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(old.isNull());
        });
        // The user's press on the picture, held while the cursor moves.
        const QPoint at(100, 110);
        SendMouse(panel, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        SendMouse(panel, QEvent::MouseMove, at + QPoint(8, 0), Qt::NoButton, Qt::LeftButton);
        // The test does not count on the drag starting within the mouse move; it processes events
        // until the starter has run.
        ASSERT_TRUE(WaitUntil([&] { return drags > 0; }, std::chrono::seconds(5)));
        ASSERT_EQ(drags, 1);
        EXPECT_EQ(dropped, c.moves);
        // The record of the dragged panel must be cleared after a refused drag just as after a
        // completed one.
        EXPECT_EQ(TDevicePanel::DraggedPanel(), nullptr);
        if (!c.moves) {
            ASSERT_FALSE(old.isNull());
            // Ends the press so that the next case starts with no button held.
            SendMouse(panel, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            EXPECT_EQ(lamp->Room(), living);
            EXPECT_EQ(pages.RoomPage(0)->PanelOf(lamp), panel);
            EXPECT_EQ(shell.Modified, modified);
            continue;
        }
        // The device went to the end of the hall, its panel with it; both rooms are laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(old.isNull());
        EXPECT_EQ(lamp->Room(), hall);
        // The hall had one device at index 0, so the lamp added at the end has index 1.
        EXPECT_EQ(hall->GetDevice(1), lamp);
        EXPECT_EQ(living->Count(), 2);
        EXPECT_EQ(living->GetDevice(0), fan);
        EXPECT_EQ(living->GetDevice(1), pump);
        EXPECT_EQ(pages.RoomPage(0)->PanelCount(), 2);
        // The pump was third in the row and moves up to the second place once the lamp is gone.
        EXPECT_EQ(pages.RoomPage(0)->PanelOf(pump)->pos(), QPoint(TDevicePanel::PanelSide, 0));
        // The focus left with the dragged panel goes to the page, not to the next panel's caption
        // (where typing would rename that device).
        EXPECT_EQ(QApplication::focusWidget(), pages.RoomPage(0));
        // The hall's page has made a panel of its own for the lamp; the one dragged no longer
        // exists at this point.
        TDevicePanel *moved = pages.RoomPage(2)->PanelOf(lamp);
        ASSERT_NE(moved, nullptr);
        // It shows the state it had.
        EXPECT_TRUE(moved->findChild<QCheckBox *>(QStringLiteral("chkOnOff"))->isChecked());
        EXPECT_EQ(moved->findChild<QSlider *>(QStringLiteral("DimTrackBar"))->value(), 70);
        // The active page stays; the document changed.
        EXPECT_EQ(pages.currentIndex(), 0);
        EXPECT_EQ(shell.Modified, modified + 1);
        EXPECT_EQ(shell.SyncChecks, syncs + 1);
        // The hall shows it after its own device.
        pages.setCurrentIndex(2);
        QCoreApplication::processEvents();
        EXPECT_EQ(moved->pos(), QPoint(TDevicePanel::PanelSide, 0));
        EXPECT_TRUE(moved->isVisible());
    }
}

// A press and two moves on the first tab start a room drag. The case that changes the order comes
// last, so in every case the living room is at index 0 when the drag begins.
TEST_F(TabDropTest, ARoomsTabDraggedOntoAnotherTabMovesTheRoomThere)
{
    struct Case
    {
        const char *name;
        int tab; // -1: beside the tabs
        bool documentMode;
        QStringList rooms; // afterwards
    };
    const Case cases[] = {
        {"onto its own tab", 0, true, {"Living room", "Kitchen", "Hall"}},
        {"beside the tabs", -1, true, {"Living room", "Kitchen", "Hall"}},
        {"a network client", 2, false, {"Living room", "Kitchen", "Hall"}},
        {"onto the last tab", 2, true, {"Kitchen", "Hall", "Living room"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.SetCapability(TInterfaceCapability::capDocumentMode, c.documentMode);
        const int modified = shell.Modified;
        TRoom *living = pages.House().Room(0);
        bool dropped = false;
        int drags = 0;
        pages.SetRoomDragStarter([&] {
            ++drags;
            dropped =
                DeliverDrop(pages.tabBar(), TabCentre(0), c.tab < 0 ? BesideTheTabs() : TabCentre(c.tab),
                            THousePageControl::RoomDragMimeType);
        });
        const QPoint at = TabCentre(0);
        SendMouse(pages.tabBar(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // The press alone already makes the pressed tab the current one.
        EXPECT_EQ(pages.currentIndex(), 0);
        // Less than five pixels is no drag yet.
        SendMouse(pages.tabBar(), QEvent::MouseMove, at + QPoint(2, 1), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(drags, 0);
        // Six pixels from the press point is past the threshold, so this move starts the drag.
        SendMouse(pages.tabBar(), QEvent::MouseMove, at + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
        SendMouse(pages.tabBar(), QEvent::MouseButtonRelease, at + QPoint(6, 0), Qt::LeftButton,
                  Qt::NoButton);
        EXPECT_EQ(drags, 1);
        EXPECT_EQ(dropped, c.tab == 2 && c.documentMode);
        EXPECT_EQ(Tabs(pages), c.rooms);
        for (int i = 0; i < pages.count(); ++i)
            EXPECT_EQ(pages.RoomPage(i)->Room(), pages.House().Room(i));
        // The dragged room stays the active page, wherever it went.
        EXPECT_EQ(pages.ActiveRoom(), living);
        // One completed move marks the document changed once, and a refused one leaves it
        // unmarked.
        EXPECT_EQ(shell.Modified, modified + (dropped ? 1 : 0));
    }
    // A device is no room: its drag moves no tab.
    EXPECT_FALSE(pages.CanDropRoom(-1));
    EXPECT_FALSE(DeliverDrop(pages.tabBar(), TabCentre(0), TabCentre(1), TDevicePanel::DragMimeType));
}

// The press beside the tabs hits no room, so the page chosen before stays active.
TEST_F(TabDropTest, ARightPressOnATabMakesItsRoomTheActiveOne)
{
    SendMouse(pages.tabBar(), QEvent::MouseButtonPress, TabCentre(2), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(pages.currentIndex(), 2);
    SendMouse(pages.tabBar(), QEvent::MouseButtonPress, BesideTheTabs(), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(pages.currentIndex(), 2);
}

// ---- Unit-type properties --------------------------------------------------------------------------

TEST(TypeProperties, ShowsTheTableSortedOrNone)
{
    struct Case
    {
        TUnitType type;
        const char *label;
        const char *text;
    };
    const Case cases[] = {
        {UnitTypeMediaPlayer, "lblStandardCommands", "Next, Play, Previous, Stop"},
        {AM12, "lblExtendedCommands", "None"},
        {AM12, "lblSelectableCommands", "None"},
        {AM12, "lblStandardCommands", "All units off, Off, On"},
        {4, "lblSelectableCommands", "All lights off, All lights on, All units off"},
        {AM12, "lblCategory", "Plug in"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new form for each case, since the unit type is fixed when the form is constructed. The
        // labels are found by object name, so renaming one breaks this lookup.
        TDeviceTypePropertiesForm form(c.type);
        auto *label = form.findChild<QLabel *>(QString::fromUtf8(c.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(form.windowTitle(), UnitTypeName(c.type) + QStringLiteral(" - Properties"));
    }
    TDeviceTypePropertiesForm form(AM12);
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lblSelectableCommandsHeader"))->text(),
              QStringLiteral("Programmable commands: "));
}

TEST(TypeProperties, CheckBoxesShowTheTableOnly)
{
    TDeviceTypePropertiesForm form(LW12); // remembers its dim level
    form.show();
    auto *memory = form.findChild<QCheckBox *>(QStringLiteral("chkDimMemory"));
    auto *rf = form.findChild<QCheckBox *>(QStringLiteral("chkRF"));
    ASSERT_TRUE(memory != nullptr && rf != nullptr);
    EXPECT_TRUE(memory->isChecked());
    EXPECT_FALSE(rf->isChecked());
    // A click would normally toggle a check box; here both must show the same value as before.
    memory->click();
    rf->click();
    EXPECT_TRUE(memory->isChecked());
    EXPECT_FALSE(rf->isChecked());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

// ---- Screenshot --------------------------------------------------------------------------------------

TEST_F(RoomPageTest, Screenshot)
{
    const QByteArray target = qgetenv("LUMIDOR_SCREENSHOT");
    // Without the variable the test is reported as skipped, not as passed.
    if (target.isEmpty())
        GTEST_SKIP() << "set LUMIDOR_SCREENSHOT to a file name to draw a room";
    struct Item
    {
        TUnitType type;
        const char *name;
        bool on;
        TDimLevel level;
    };
    const Item items[] = {
        {LM12, "Reading lamp", true, 70},
        {AM12, "Coffee maker", false, 0},
        {AW10, "Porch light", true, 0},
        {SW10, "Bedroom shutter", false, 40},
        {5, "Garden pump", false, 0},
        {UnitTypeMacro, "Good night", false, 0},
        {UnitTypeMediaPlayer, "Music", false, 0},
        {UnitTypeShutDown, "Server", false, 0},
    };
    for (const Item &item : items) {
        TDevice *device = Add(item.type);
        device->SetCaption(QString::fromUtf8(item.name));
        controller.SetState(device->House, device->Unit, item.on, item.level);
        device->UpdateState();
    }
    // Room for four columns and two rows, which holds the eight items exactly, with a little to
    // spare so that no scroll bar gets into the picture.
    page.resize(4 * 210 + 20, 2 * 210 + 10);
    page.show();
    QCoreApplication::processEvents();
    // The picture format follows from the file name's suffix; a name whose suffix Qt cannot write
    // makes the save fail, and the test with it.
    ASSERT_TRUE(page.grab().save(QString::fromLocal8Bit(target)));
    TDeviceTypePropertiesForm form(SW10);
    form.show();
    QCoreApplication::processEvents();
    // The second picture goes beside the first: room.png gives room.png.properties.png.
    ASSERT_TRUE(form.grab().save(QString::fromLocal8Bit(target) + QStringLiteral(".properties.png")));
}

} // namespace
} // namespace lumidor::test
