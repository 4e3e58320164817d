#pragma once

#include "comm/datetime.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace lumidor {

class ISunTimes;
class TX10Timer;

// The sun's points of one year as the charts draw them. Every point is (date, time of day): x
// is a date-time value at 0:00, y the local time of day (0 to 1).
struct TSunPlot
{
    QList<QPointF> Sunrise;
    QList<QPointF> Sunset;
    // A vertical line at today's date: (today, -10), (today, sunrise), (today, sunset),
    // (today, 11); its ends reach far beyond a chart of one day.
    QList<QPointF> Today;
    // "Sunrise: " and "Sunset: " with today's converted times in the long time format.
    QString TodaySunriseLabel;
    QString TodaySunsetLabel;
};

// Sunrise and sunset of every day of `today`'s year (1 January to 31 December) and today's
// line, from the universal times of `sun` converted with UniversalToLocalTime.
TSunPlot PlotSunTimes(const ISunTimes &sun, TDateTime today);

// The sun times that the controller's memory image holds, day by day, for a dusk and a dawn
// timer over the whole current year. The image builder implements it; the sunrise and sunset
// chart asks it on every refresh.
class IEepromSunPlot
{
public:
    virtual ~IEepromSunPlot() = default;
    // Fills `dawn` and `dusk` with (date, local time of day) points as the image would hold
    // them, and tells whether the image holds sun timers at all (its resolution is above 1): the
    // chart shows the two series only then.
    virtual bool PlotEepromSunTimes(QList<QPointF> &dawn, QList<QPointF> &dusk) = 0;
    // The times one timer's edges would have in the image, day by day over the current year:
    // `onTimer`'s On edge into `on` and `offTimer`'s Off edge into `off` (the timer editor's chart).
    // Points are (date, local time of day). The image itself is left as it was. Without an image
    // builder nothing is plotted.
    virtual void PlotEepromTimerTimes(const TX10Timer &onTimer, const TX10Timer &offTimer, QList<QPointF> &on,
                                      QList<QPointF> &off)
    {
        (void)onTimer;
        (void)offTimer;
        on.clear();
        off.clear();
    }
};

} // namespace lumidor
