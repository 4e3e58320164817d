#include "house/sun_plot.h"

#include "comm/time_zone.h"
#include "house/sun_time.h"

namespace lumidor {

TSunPlot PlotSunTimes(const ISunTimes &sun, TDateTime today)
{
    TSunPlot plot;
    const TDateTime day = DateOf(today);
    const TDateTime sunrise = TimeOf(UniversalToLocalTime(sun.SunriseOn(day)));
    const TDateTime sunset = TimeOf(UniversalToLocalTime(sun.SunsetOn(day)));
    plot.Today = {QPointF(day, -10), QPointF(day, sunrise), QPointF(day, sunset), QPointF(day, 11)};
    plot.TodaySunriseLabel = QStringLiteral("Sunrise: ") + TimeToStr(sunrise);
    plot.TodaySunsetLabel = QStringLiteral("Sunset: ") + TimeToStr(sunset);

    int year, month, dayOfMonth;
    DecodeDate(day, year, month, dayOfMonth);
    const TDateTime first = EncodeDate(year, 1, 1);
    const TDateTime last = EncodeDate(year, 12, 31);
    plot.Sunrise.reserve(366);
    plot.Sunset.reserve(366);
    for (TDateTime d = first; d <= last; d += 1) {
        plot.Sunrise.append(QPointF(d, TimeOf(UniversalToLocalTime(sun.SunriseOn(d)))));
        plot.Sunset.append(QPointF(d, TimeOf(UniversalToLocalTime(sun.SunsetOn(d)))));
    }
    return plot;
}

} // namespace lumidor
