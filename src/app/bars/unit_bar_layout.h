#pragma once

// The unit bar's layout as a list of unit types and separators: the order of the device-add
// actions, the default bar for the continents the user chose, switching a continent on or off
// without disturbing the user's own order, and tidying separators. No widgets: the bar shows
// what these give.

#include "comm/unit_types.h"
#include "comm/x10.h"

#include <QList>

namespace lumidor {

// An item of the unit bar: a unit type, or a separator.
inline constexpr int UnitBarSeparator = -1;
using TUnitBarItems = QList<int>;

// The unit types in the order of the device-add actions: grouped by category (0 to 4) and, within
// a category, sorted by name without regard to case in the user's language.
QList<TUnitType> DeviceAddOrder();

// True when the type is sold in one of the continents.
bool TypeInContinents(TUnitType type, TContinents continents);

// The default bar: every type of a chosen continent in the actions' order, a separator after
// each of the first four categories, tidied.
TUnitBarItems DefaultUnitBar(const QList<TUnitType> &order, TContinents continents);

// A continent was switched: `continents` holds the choice after the switch. Types no chosen
// continent sells leave the bar; when `checked`, the continent's types that are missing join
// their category's group after the last item kept; every other item keeps its place.
TUnitBarItems ContinentChanged(const TUnitBarItems &bar, const QList<TUnitType> &order,
                               TContinents continents, TContinent changed, bool checked);

// Removes a separator that follows another, then a leading and a trailing one.
void TidyUnitBarSeparators(TUnitBarItems &bar);

} // namespace lumidor
