#include "house/ui/chart_axes.h"

#include <QCategoryAxis>
#include <QLocale>

namespace lumidor {

QCategoryAxis *NewTimeOfDayAxis(int hourStep, const QFont &titleFont)
{
    auto *axis = new QCategoryAxis;
    axis->setTitleText(QStringLiteral("Time of day"));
    axis->setTitleFont(titleFont);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(0);
    // Category labels must differ: the 24:00 at the top reads "0:00 ".
    for (int hour = 0; hour <= 24; hour += hourStep)
        axis->append(QString::number(hour % 24) + QStringLiteral(":00") +
                         (hour == 24 ? QStringLiteral(" ") : QString()),
                     double(hour) / HoursPerDay);
    axis->setRange(0, 1);
    return axis;
}

QCategoryAxis *NewDayOfYearAxis(const QFont &titleFont)
{
    auto *axis = new QCategoryAxis;
    axis->setTitleText(QStringLiteral("Day of year"));
    axis->setTitleFont(titleFont);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    return axis;
}

void SetDayAxisLabels(QCategoryAxis &axis, const QList<TDateTime> &ticks, TDateTime first, TDateTime last)
{
    for (const QString &label : axis.categoriesLabels())
        axis.remove(label);
    axis.setStartValue(first);
    const QLocale locale = QLocale::system();
    for (const TDateTime tick : ticks) {
        // Two ticks in one month get a blank more to tell them apart.
        QString label = locale.monthName(ToQDate(tick).month(), QLocale::ShortFormat);
        while (axis.categoriesLabels().contains(label))
            label += QLatin1Char(' ');
        axis.append(label, tick);
    }
    axis.setRange(first, last);
}

} // namespace lumidor
