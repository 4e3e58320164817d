/*
 * Checks how unit types become a bar's layout, using plain lists and no window or tool bar. A
 * layout is a flat list of type numbers in which UnitBarSeparator parts the groups. DeviceAddOrder
 * gives the sorted types, DefaultUnitBar takes those of the chosen continents from it, and
 * ContinentChanged removes or returns one continent's types in a layout the user has rearranged.
 * The expected results come from the user's layout by dropping items and tidying, so a return to
 * the default order would be noticed.
 */
#include "app/bars/unit_bar_layout.h"

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

const TContinents Everywhere{TContinent::America, TContinent::Europe, TContinent::AllContinents};
const TContinents NoEurope{TContinent::America, TContinent::AllContinents};

// The entry found is used without a test for null, so callers rule out separators before they ask.
int Category(int type)
{
    return int(FindUnitTypeInfo(type)->Category);
}

bool OnlyEuropean(int type)
{
    return type != UnitBarSeparator && !TypeInContinents(TUnitType(type), NoEurope);
}

// The items without those dropped, tidied, as a plain vector (an empty QList compares badly
// under the undefined-behaviour checker).
std::vector<int> Without(TUnitBarItems items, const std::function<bool(int)> &drop)
{
    items.removeIf(drop);
    TidyUnitBarSeparators(items);
    return std::vector<int>(items.begin(), items.end());
}

std::vector<int> Plain(const TUnitBarItems &items)
{
    return std::vector<int>(items.begin(), items.end());
}

} // namespace

TEST(UnitBarLayout, ActionsAreGroupedByCategoryAndSortedByNameWithin)
{
    const QList<TUnitType> order = DeviceAddOrder();
    ASSERT_EQ(order.size(), UnitTypeCount);
    // Comparing neighbours is enough to prove the whole order. A wrong category ends the test at
    // once, while names are compared only within a category, ignoring case and allowing equal
    // ones.
    for (int i = 1; i < order.size(); ++i) {
        const int a = order[i - 1], b = order[i];
        ASSERT_LE(Category(a), Category(b))
            << UnitTypeName(a).toStdString() << " " << UnitTypeName(b).toStdString();
        if (Category(a) == Category(b)) {
            EXPECT_LE(UnitTypeName(a).compare(UnitTypeName(b), Qt::CaseInsensitive), 0)
                << UnitTypeName(a).toStdString() << " " << UnitTypeName(b).toStdString();
        }
    }
}

TEST(UnitBarLayout, DefaultBarSeparatesTheCategoriesOfTheChosenContinents)
{
    const QList<TUnitType> order = DeviceAddOrder();
    for (const TContinents continents : {Everywhere, NoEurope, TContinents{TContinent::AllContinents}}) {
        const TUnitBarItems bar = DefaultUnitBar(order, continents);
        ASSERT_FALSE(bar.isEmpty());
        EXPECT_NE(bar.first(), UnitBarSeparator);
        EXPECT_NE(bar.last(), UnitBarSeparator);
        for (int i = 1; i < bar.size(); ++i) {
            if (bar[i] == UnitBarSeparator) {
                EXPECT_NE(bar[i - 1], UnitBarSeparator);
                continue;
            }
            EXPECT_TRUE(TypeInContinents(TUnitType(bar[i]), continents)) << bar[i];
            // A separator stands exactly where the category changes.
            if (bar[i - 1] != UnitBarSeparator) {
                EXPECT_EQ(Category(bar[i - 1]), Category(bar[i]));
            }
        }
    }
}

TEST(UnitBarLayout, ContinentOffAndOnKeepsTheUsersOwnOrder)
{
    const QList<TUnitType> order = DeviceAddOrder();
    TUnitBarItems own = DefaultUnitBar(order, Everywhere);
    // The user moved the first item to the end of its group and the last item to the front.
    const int firstSeparator = int(own.indexOf(UnitBarSeparator));
    // With a first group of three items a, b, c the separator is at 3, and moving 0 to 2 gives b,
    // c, a. The next move then puts the bar's last item in front of them, outside its own
    // category's group.
    own.move(0, firstSeparator - 1);
    own.move(own.size() - 1, 0);
    ASSERT_TRUE(std::any_of(own.begin(), own.end(), OnlyEuropean));

    // The continents passed are those that hold after the change, so Europe is already missing
    // here and is present again in the call that switches it back on.
    const TUnitBarItems off = ContinentChanged(own, order, NoEurope, TContinent::Europe, false);
    EXPECT_FALSE(std::any_of(off.begin(), off.end(), OnlyEuropean));
    // Everything else stays where the user put it.
    EXPECT_EQ(Without(off, [](int t) { return t == UnitBarSeparator; }),
              Without(own, [](int t) { return t == UnitBarSeparator || OnlyEuropean(t); }));

    const TUnitBarItems on = ContinentChanged(off, order, Everywhere, TContinent::Europe, true);
    EXPECT_EQ(Without(on, OnlyEuropean), Plain(off));
    // Together with the check above, equal sizes mean that each type came back once and that the
    // separators were restored as well.
    EXPECT_EQ(on.size(), own.size());
    // The returning types join their own category's group.
    for (int i = 1; i + 1 < on.size(); ++i) {
        // Only a type with another type directly before it is compared; one that follows a
        // separator has no left neighbour in its group.
        if (OnlyEuropean(on[i]) && on[i - 1] != UnitBarSeparator) {
            EXPECT_EQ(Category(on[i - 1]), Category(on[i])) << UnitTypeName(on[i]).toStdString();
        }
    }
}

TEST(UnitBarLayout, SeparatorsAreTidied)
{
    const int S = UnitBarSeparator;
    // In the third case the two leading and two trailing separators go and the three in the middle
    // become one. A bar of nothing but separators ends up empty, and an empty bar stays so.
    const struct
    {
        TUnitBarItems before, after;
    } cases[] = {
        {{1, S, S, 2}, {1, S, 2}},
        {{S, 1, 2, S}, {1, 2}},
        {{S, S, 1, S, S, S, 2, S, S}, {1, S, 2}},
        {{S}, {}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        TUnitBarItems bar = c.before;
        TidyUnitBarSeparators(bar);
        EXPECT_EQ(Plain(bar), Plain(c.after));
    }
}
