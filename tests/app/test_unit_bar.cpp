// lumidor-test: gui
#include "app/unit_bar.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/room.h"
#include "support/fake_house_services.h"
#include "support/test_env.h"

#include <QAction>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace lumidor;
using namespace lumidor::test;

namespace {

class TBarHost final : public IUnitBarHost
{
public:
    THouse *house = nullptr;
    TRoom *room = nullptr;
    int modified = 0;
    QList<TUnitType> shownTypes;
    THouse *House() const override { return house; }
    TRoom *ActiveRoom() const override { return room; }
    void SetModified() override { ++modified; }
    void ShowTypeProperties(TUnitType type) override { shownTypes.append(type); }
};

// True for a type that neither America nor AllContinents offers, so it leaves the bar when Europe
// is switched off. Separators are ruled out first because they are not unit types and must not be
// looked up as such.
bool OnlyEuropean(int type)
{
    return type != UnitBarSeparator &&
           !TypeInContinents(TUnitType(type), TContinents{TContinent::America, TContinent::AllContinents});
}

std::vector<int> Plain(const TUnitBarItems &items)
{
    return std::vector<int>(items.begin(), items.end());
}

class UnitBar : public ::testing::Test
{
protected:
    // Starts from newly created settings so that choices saved by an earlier test do not decide
    // which continents are on. `xdg` is the first member, so it exists before this body runs and
    // is still there when the destructor frees the settings.
    UnitBar()
    {
        FreeSettings();
        CreateSettings();
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        host.house = &house;
        host.room = house.AddRoom(QStringLiteral("Living"));
        TakePendingLogLines();
    }
    ~UnitBar() override { FreeSettings(); }
    TempXdg xdg;
    TBarHost host;
    QTemporaryDir dataDir;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    QMainWindow window;
    // Owned by the window, which deletes it; each test's TUnitBar is a local object and is gone
    // before that.
    QToolBar *toolBar = new QToolBar(&window);
};

} // namespace

TEST_F(UnitBar, EuropeOffThenOnKeepsTheUsersOrder)
{
    TUnitBar bar(*toolBar, host);
    ASSERT_TRUE(bar.Continents().Contains(TContinent::Europe));
    bar.ShowItems(DefaultUnitBar(DeviceAddOrder(), bar.Continents()));
    // The user's own order: the first group reversed.
    TUnitBarItems mine = bar.Items();
    // The first separator ends the first group, so the default bar needs at least two groups here.
    // With items 3, 5, 9 and a separator the index is 3 and the reversal gives 9, 5, 3.
    const int firstSeparator = int(mine.indexOf(UnitBarSeparator));
    std::reverse(mine.begin(), mine.begin() + firstSeparator);
    bar.ShowItems(mine);
    ASSERT_TRUE(std::any_of(mine.begin(), mine.end(), OnlyEuropean))
        << "the table sells some types in Europe only";

    QAction *europe = bar.ContinentAction(TContinent::Europe);
    int defaultChanges = 0;
    bar.OnDefaultLayoutChanged = [&] { ++defaultChanges; };
    europe->trigger();
    EXPECT_FALSE(europe->isChecked());
    TUnitBarItems withoutEurope = mine;
    // The expected bar is worked out from the user's order and not from the bar itself. Tidying
    // must follow the removal, because a group with only European types leaves two separators next
    // to each other.
    withoutEurope.removeIf(OnlyEuropean);
    TidyUnitBarSeparators(withoutEurope);
    EXPECT_EQ(Plain(bar.Items()), Plain(withoutEurope)) << "the rest keeps its place";
    EXPECT_EQ(defaultChanges, 1);
    // In the default layout a null action stands for a separator, so it is tested before its data
    // is read.
    for (QAction *action : bar.DefaultLayout())
        EXPECT_TRUE(action == nullptr || !OnlyEuropean(action->data().toInt()));
    // Each default passed is the opposite of the expected value, so the check passes only if the
    // choice was really written to the settings.
    EXPECT_FALSE(Settings().ReadBool(keys::Continents::Section, QStringLiteral("Europe"), true));
    EXPECT_TRUE(Settings().ReadBool(keys::Continents::Section, QStringLiteral("America"), false));

    europe->trigger();
    EXPECT_TRUE(Settings().ReadBool(keys::Continents::Section, QStringLiteral("Europe"), false));
    const TUnitBarItems back = bar.Items();
    EXPECT_EQ(back.size(), mine.size());
    // The types that stayed are still in the user's order, and each European type is back in its
    // own category's group.
    TUnitBarItems kept = back;
    kept.removeIf(OnlyEuropean);
    TidyUnitBarSeparators(kept);
    EXPECT_EQ(Plain(kept), Plain(withoutEurope));
    // Counts the separators passed so far, which numbers the groups from zero. emplace keeps the
    // first group seen for a category and returns that entry, so a category that turns up again in
    // a later group gives two different numbers: first 1, then 3, say.
    int group = 0;
    std::map<int, int> groupOfCategory;
    for (const int item : back) {
        if (item == UnitBarSeparator) {
            ++group;
            continue;
        }
        const int category = int(FindUnitTypeInfo(item)->Category);
        const auto [at, fresh] = groupOfCategory.emplace(category, group);
        EXPECT_EQ(at->second, group) << UnitTypeName(item).toStdString() << " outside its group";
    }
}

TEST_F(UnitBar, CustomisedSeparatorsAreTidied)
{
    TUnitBar bar(*toolBar, host);
    const TUnitBarItems items{UnitBarSeparator, 1, UnitBarSeparator, UnitBarSeparator, 7, UnitBarSeparator};
    bar.ShowItems(items);
    // ShowItems puts up the list as given, all six entries with the stray separators, since a user
    // may leave them so while customising. They go only when TidySeparators is called.
    ASSERT_EQ(toolBar->actions().size(), 6);
    bar.TidySeparators();
    EXPECT_EQ(Plain(bar.Items()), (std::vector<int>{1, UnitBarSeparator, 7}));
}

TEST_F(UnitBar, AddingADeviceNeedsAFreeAddress)
{
    TUnitBar bar(*toolBar, host);
    QAction *lamp = bar.DeviceAddAction(7);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->objectName(), QStringLiteral("DeviceAddAction7"));
    lamp->trigger();
    EXPECT_EQ(host.room->Count(), 1);
    EXPECT_EQ(host.modified, 1);
    EXPECT_TRUE(TakePendingLogLines().last().endsWith(QStringLiteral("Adding device ") + UnitTypeName(7)));

    // Marks each address of each house code as taken, so the same action that just worked finds
    // none free. It must then leave room and modified count at 1 and tell the user instead.
    for (TUnitSet &used : house.UsedUnits)
        used = AllUnits;
    lamp->trigger();
    EXPECT_EQ(host.room->Count(), 1) << "nothing created";
    EXPECT_EQ(host.modified, 1);
    EXPECT_EQ(shell.Messages, QStringList{QStringLiteral("I: Maximum number of devices reached.")});
}

TEST_F(UnitBar, PropertiesOnlyOverAUnitType)
{
    TUnitBar bar(*toolBar, host);
    bar.ShowItems({7, UnitBarSeparator, 1});
    window.resize(800, 200);
    // The bar is placed in a shown window because actionGeometry gives usable rectangles only
    // after a layout, and the popup positions below are taken from them.
    window.addToolBar(toolBar);
    window.show();
    QList<QAction *> shown = toolBar->actions();
    ASSERT_EQ(shown.size(), 3);

    // The third item is type 1, so the properties item has to appear and pass on exactly that type
    // when it is triggered.
    bar.PreparePopup(toolBar->actionGeometry(shown[2]).center());
    ASSERT_TRUE(bar.PropertiesItem()->isVisible());
    bar.PropertiesItem()->trigger();
    EXPECT_EQ(host.shownTypes, QList<TUnitType>{1});

    bar.PreparePopup(toolBar->actionGeometry(shown[1]).center());
    EXPECT_FALSE(bar.PropertiesItem()->isVisible()) << "a separator";
    // A point outside the bar hits no action at all.
    bar.PreparePopup(QPoint(-5, -5));
    EXPECT_FALSE(bar.PropertiesItem()->isVisible()) << "nothing";
}
