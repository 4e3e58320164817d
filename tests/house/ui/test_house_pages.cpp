// lumidor-test: gui
// The house's tabs and the room page's grid, the unit-type properties view, and (with
// LUMIDOR_SCREENSHOT set to a file name) a picture of a furnished room.

#include "../house_fixture.h"
#include "house/ui/device_panel.h"
#include "house/ui/device_type_properties_form.h"
#include "house/ui/house_page_control.h"
#include "house/ui/room_tab_sheet.h"

#include <QCheckBox>
#include <QMenu>
#include <QStyle>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

constexpr TUnitType AM12 = 1;
constexpr TUnitType LM12 = 7;
constexpr TUnitType LW12 = 11;
constexpr TUnitType SW10 = 14;
constexpr TUnitType AW10 = 3;

TEST(RoomArrange, PanelsFillRowsOfTheClientWidth)
{
    struct Case
    {
        int width;
        int columns;
    };
    const Case cases[] = {{100, 1}, {419, 1}, {420, 2}, {629, 2}, {630, 3}, {1000, 4}};
    const QList<QSize> sizes(7, QSize(210, 210));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const QList<QPoint> positions = TRoomTabSheet::ArrangePositions(c.width, sizes);
        ASSERT_EQ(positions.size(), sizes.size());
        for (int i = 0; i < positions.size(); ++i)
            EXPECT_EQ(positions[i], QPoint(i % c.columns * 210, i / c.columns * 210)) << i;
    }
}

class RoomPageTest : public HouseFixture
{
protected:
    TRoomTabSheet page{*room};
};

TEST_F(RoomPageTest, TheScrollBarAppearsOnlyWhenTheRowsDoNotFit)
{
    for (int i = 0; i < 5; ++i)
        Add(AM12);
    page.show();
    const int bar = page.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Three columns fit without a bar, two rows fit the height.
    page.resize(630 + bar / 2, 500);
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
    EXPECT_EQ(page.ScrollBox()->widget()->height(), 630);
    // Removing devices until they fit hides the bar again.
    room->RemoveDevice(room->GetDevice(4));
    room->RemoveDevice(room->GetDevice(3));
    room->RemoveDevice(room->GetDevice(2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.ScrollBox()->verticalScrollBar()->isVisible());
    EXPECT_EQ(page.PanelCount(), 2);
    EXPECT_EQ(page.Panel(1)->pos(), QPoint(210, 0));
}

class PageControlTest : public ::testing::Test
{
protected:
    PageControlTest()
    {
        pages.House().SetController(&controller);
        pages.House().SetShell(&shell);
    }
    static QStringList Tabs(const THousePageControl &pages)
    {
        QStringList tabs;
        for (int i = 0; i < pages.count(); ++i)
            tabs.append(pages.tabText(i));
        return tabs;
    }

    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THousePageControl pages;
};

TEST_F(PageControlTest, TabsFollowTheRoomsOfTheHouse)
{
    THouse &house = pages.House();
    house.AddRoom(QStringLiteral("Kitchen"));
    house.AddRoom(QStringLiteral("Hall"));
    house.AddRoom(QStringLiteral("Attic"), 1);
    EXPECT_EQ(Tabs(pages), (QStringList{"Kitchen", "Attic", "Hall"}));
    house.MoveRoom(2, 0);
    EXPECT_EQ(Tabs(pages), (QStringList{"Hall", "Kitchen", "Attic"}));
    house.Room(1)->SetName(QStringLiteral("Living room"));
    EXPECT_EQ(Tabs(pages), (QStringList{"Hall", "Living room", "Attic"}));
    for (int i = 0; i < house.RoomCount(); ++i)
        EXPECT_EQ(pages.RoomPage(i)->Room(), house.Room(i));

    // Duplicating goes to the active room.
    TDevice *lamp = house.CreateDevice(*house.Room(0), LM12);
    pages.setCurrentIndex(2);
    EXPECT_EQ(pages.ActiveRoom(), house.Room(2));
    QMenu menu;
    pages.RoomPage(0)->PanelOf(lamp)->FillPopupMenu(menu);
    const QList<QAction *> actions = menu.actions();
    for (QAction *action : actions) {
        if (action->text() == QStringLiteral("&Duplicate"))
            action->trigger();
    }
    EXPECT_EQ(house.Room(2)->Count(), 1);
    EXPECT_EQ(pages.RoomPage(2)->PanelCount(), 1);

    house.RemoveRoom(0);
    EXPECT_EQ(Tabs(pages), (QStringList{"Living room", "Attic"}));
    house.ClearRooms();
    EXPECT_EQ(pages.count(), 0);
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
        {LM12, "Reading lamp", true, 70}, {AM12, "Coffee maker", false, 0}, {AW10, "Porch light", true, 0},
        {SW10, "Bedroom shutter", false, 40}, {5, "Garden pump", false, 0}, {UnitTypeMacro, "Good night", false, 0},
        {UnitTypeMediaPlayer, "Music", false, 0}, {UnitTypeShutDown, "Server", false, 0},
    };
    for (const Item &item : items) {
        TDevice *device = Add(item.type);
        device->SetCaption(QString::fromUtf8(item.name));
        controller.SetState(device->House, device->Unit, item.on, item.level);
        device->UpdateState();
    }
    page.resize(4 * 210 + 20, 2 * 210 + 10);
    page.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.grab().save(QString::fromLocal8Bit(target)));
}

} // namespace
} // namespace lumidor::test
