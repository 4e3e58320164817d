/*
 * Works out unit bar layouts as plain lists of type numbers and separators. Each function walks
 * the categories in turn, so the groups come out in the same order in the action list and the
 * default bar. The functions that build a bar put in separators freely, even around empty groups,
 * and leave it to the tidying step at their end to drop the surplus.
 */
#include "app/bars/unit_bar_layout.h"

#include <QCollator>

#include <algorithm>
#include <utility>

namespace lumidor {

namespace {

constexpr int CategoryCount = 5;

// A type without an entry in the table falls into the last category, 4, so the result is always a
// valid group when the entries keep to 0 to 4.
int CategoryOf(TUnitType type)
{
    const TUnitTypeInfo *info = FindUnitTypeInfo(type);
    return info ? int(info->Category) : CategoryCount - 1;
}

} // namespace

QList<TUnitType> DeviceAddOrder()
{
    QList<std::pair<QString, TUnitType>> named;
    for (int type = 0; type < UnitTypeCount; ++type) {
        if (FindUnitTypeInfo(type) != nullptr)
            named.append({UnitTypeName(type), TUnitType(type)});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable: types whose names compare equal, for example differing only in case,
    // keep the order of their type numbers.
    std::stable_sort(named.begin(), named.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    QList<TUnitType> order;
    for (int category = 0; category < CategoryCount; ++category) {
        for (const auto &[name, type] : named) {
            if (CategoryOf(type) == category)
                order.append(type);
        }
    }
    return order;
}

bool TypeInContinents(TUnitType type, TContinents continents)
{
    const TUnitTypeInfo *info = FindUnitTypeInfo(type);
    return info != nullptr && info->Continents.Intersects(continents);
}

TUnitBarItems DefaultUnitBar(const QList<TUnitType> &order, TContinents continents)
{
    TUnitBarItems bar;
    for (int category = 0; category < CategoryCount; ++category) {
        for (TUnitType type : order) {
            if (CategoryOf(type) == category && TypeInContinents(type, continents))
                bar.append(type);
        }
        if (category < CategoryCount - 1 && !order.isEmpty())
            bar.append(UnitBarSeparator);
    }
    TidyUnitBarSeparators(bar);
    return bar;
}

// The old separators are dropped and set anew while `last` moves through the list. For example,
// with A in category 0, B in category 1 and a new type N in category 0, the bar A, B becomes A, N
// with `last` at 1; the separator goes in at 2 and B moves to 3. Tidying then leaves A, N,
// separator, B.
TUnitBarItems ContinentChanged(const TUnitBarItems &bar, const QList<TUnitType> &order,
                               TContinents continents, TContinent changed, bool checked)
{
    TUnitBarItems items = bar;
    items.removeAll(UnitBarSeparator);
    int last = -1; // the position of the last item placed or kept
    for (int category = 0; category < CategoryCount; ++category) {
        for (TUnitType type : order) {
            if (CategoryOf(type) != category)
                continue;
            if (items.contains(type)) {
                if (!TypeInContinents(type, continents)) {
                    // Every item of the type goes; the last position moves with those before it.
                    for (int i = int(items.size()) - 1; i >= 0; --i) {
                        if (items[i] == type) {
                            items.removeAt(i);
                            if (i <= last)
                                --last;
                        }
                    }
                } else {
                    // The group ends at its furthest item: the user may have reordered it.
                    last = std::max(last, int(items.lastIndexOf(type)));
                }
            } else if (checked && TypeInContinents(type, TContinents{changed})) {
                items.insert(last + 1, type);
                ++last;
            }
        }
        if (category < CategoryCount - 1 && !order.isEmpty()) {
            const int at = last >= 0 ? last + 1 : int(items.size());
            items.insert(at, UnitBarSeparator);
            last = at;
        }
    }
    TidyUnitBarSeparators(items);
    return items;
}

void TidyUnitBarSeparators(TUnitBarItems &bar)
{
    // Of two neighbours the later one goes, and going backwards keeps the lower indexes valid.
    // With S as separator, S 5 S S 7 S first becomes S 5 S 7 S and then, with both ends trimmed, 5
    // S 7.
    for (int i = int(bar.size()) - 1; i > 0; --i) {
        if (bar[i] == UnitBarSeparator && bar[i - 1] == UnitBarSeparator)
            bar.removeAt(i);
    }
    if (!bar.isEmpty() && bar.first() == UnitBarSeparator)
        bar.removeFirst();
    // Checked for emptiness again, because a bar of one lone separator has just become empty.
    if (!bar.isEmpty() && bar.last() == UnitBarSeparator)
        bar.removeLast();
}

} // namespace lumidor
