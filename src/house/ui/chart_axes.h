#pragma once

// The axes of the sun charts: the time of day upwards, the days of one year across. Values on
// both are date-time numbers (a day is 1).

#include "comm/datetime.h"

#include <QList>

class QCategoryAxis;
class QFont;

namespace lumidor {

// "Time of day", 0 to 1, a label ("H:mm") every `hourStep` hours.
QCategoryAxis *NewTimeOfDayAxis(int hourStep, const QFont &titleFont);
// "Day of year"; SetDayAxisLabels gives it its range and labels.
QCategoryAxis *NewDayOfYearAxis(const QFont &titleFont);
// The axis spans `first` to `last` with a label at each of `ticks`: the short name of its month.
void SetDayAxisLabels(QCategoryAxis &axis, const QList<TDateTime> &ticks, TDateTime first, TDateTime last);

} // namespace lumidor
