#include "house/sun_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumidor {

namespace {

constexpr double kPi = std::numbers::pi;
// Julian day of day 0 of the date-time count (30 December 1899, 0:00 UT) and of J2000.0.
constexpr double kJulianDayOfEpoch = 2415018.5;
constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerJulianCentury = 36525.0;
// A latitude this close to a pole counts as the pole's neighbourhood: cos(latitude) stays
// above 0, so the hour angle is always a number.
constexpr double kMaxLatitude = 89.99999;

double Rad(double degrees)
{
    return degrees * kPi / 180.0;
}

double Deg(double radians)
{
    return radians * 180.0 / kPi;
}

// The sun's declination (degrees) and the equation of time (minutes) at one moment, from the
// NOAA series in Julian centuries since J2000.0.
struct TSolarPosition
{
    double Declination = 0;
    double EquationOfTime = 0;
};

TSolarPosition SolarPosition(double julianDay)
{
    const double t = (julianDay - kJ2000) / kDaysPerJulianCentury;

    // Geometric mean longitude and mean anomaly of the sun, eccentricity of the earth's orbit.
    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);

    // Equation of the centre, true and apparent longitude.
    const double m = Rad(meanAnomaly);
    const double centre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
    const double trueLongitude = meanLongitude + centre;
    const double omega = Rad(125.04 - 1934.136 * t);
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * std::sin(omega);

    // Obliquity of the ecliptic, corrected for nutation.
    const double meanObliquity =
        23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = Rad(meanObliquity + 0.00256 * std::cos(omega));

    TSolarPosition result;
    result.Declination = Deg(std::asin(std::sin(obliquity) * std::sin(Rad(apparentLongitude))));

    const double y = std::pow(std::tan(obliquity / 2), 2);
    const double l0 = Rad(meanLongitude);
    const double e = eccentricity;
    const double eq = y * std::sin(2 * l0) - 2 * e * std::sin(m) +
                      4 * e * y * std::sin(m) * std::cos(2 * l0) - 0.5 * y * y * std::sin(4 * l0) -
                      1.25 * e * e * std::sin(2 * m);
    result.EquationOfTime = 4.0 * Deg(eq);
    return result;
}

// cos of the hour angle at which the sun's centre reaches `zenith`; above 1 the sun never
// climbs that high (polar night), below -1 it never sinks that low (polar day).
double CosHourAngle(double latitude, double declination, double zenith)
{
    const double lat = Rad(latitude);
    const double dec = Rad(declination);
    return (std::cos(Rad(zenith)) - std::sin(lat) * std::sin(dec)) / (std::cos(lat) * std::cos(dec));
}

// The hour angle in degrees, 0 in a polar night and 180 in a polar day.
double HourAngle(double cosHourAngle)
{
    return Deg(std::acos(std::clamp(cosHourAngle, -1.0, 1.0)));
}

// Minutes after 0:00 UT of the day at which the sun stands `hourAngle` degrees east (negative)
// or west (positive) of the meridian at `longitude`.
double UniversalMinutes(double longitude, double hourAngle, double equationOfTime)
{
    return 720.0 - 4.0 * (longitude - hourAngle) - equationOfTime;
}

} // namespace

double TSunAngle::Value() const
{
    const double value = std::abs(Degrees) + std::abs(Minutes) / 60.0 + std::abs(Seconds) / 3600.0;
    const bool negative = Direction == TCompassDirection::South || Direction == TCompassDirection::West;
    return negative ? -value : value;
}

TSunEvents TSunTime::ComputeUniversal(double latitude, double longitude, double zenith, TDateTime day)
{
    // NaN would compare false everywhere below and spread into every answer.
    if (!std::isfinite(latitude))
        latitude = 0;
    if (!std::isfinite(longitude))
        longitude = 0;
    if (!std::isfinite(zenith))
        zenith = OfficialZenith;
    latitude = std::clamp(latitude, -kMaxLatitude, kMaxLatitude);
    longitude = std::remainder(longitude, 360.0);

    const TDateTime date = DateOf(day);
    const double julianMidnight = date + kJulianDayOfEpoch;
    const auto at = [julianMidnight](double minutes) { return julianMidnight + minutes / MinsPerDay; };

    // Solar noon: first at local mean noon, then again at the noon found.
    double noon = UniversalMinutes(longitude, 0, SolarPosition(at(720.0 - 4.0 * longitude)).EquationOfTime);
    const TSolarPosition noonPosition = SolarPosition(at(noon));
    noon = UniversalMinutes(longitude, 0, noonPosition.EquationOfTime);

    const double cosAtNoon = CosHourAngle(latitude, noonPosition.Declination, zenith);
    TSunEvents result;
    result.SolarNoon = date + noon / MinsPerDay;
    result.Kind = cosAtNoon > 1 ? TSunDay::PolarNight : cosAtNoon < -1 ? TSunDay::PolarDay : TSunDay::Normal;

    // Sunrise lies east of the meridian (negative hour angle), sunset west of it.
    const auto event = [&](double sign) {
        if (result.Kind != TSunDay::Normal) {
            // A day of no length (polar night) or of full length (polar day) about the noon.
            const double hourAngle = result.Kind == TSunDay::PolarDay ? 180.0 : 0.0;
            return date + (noon + sign * 4.0 * hourAngle) / MinsPerDay;
        }
        double minutes = noon;
        for (int pass = 0; pass < 2; ++pass) {
            const TSolarPosition position = SolarPosition(at(minutes));
            // Clamped: near the polar circles the declination at the event may just miss.
            const double hourAngle = HourAngle(CosHourAngle(latitude, position.Declination, zenith));
            minutes = UniversalMinutes(longitude, sign * hourAngle, position.EquationOfTime);
        }
        return date + minutes / MinsPerDay;
    };
    result.Sunrise = event(-1);
    result.Sunset = event(1);
    return result;
}

TSunAngle TSunTime::Latitude() const
{
    std::lock_guard lock(m_lock);
    return m_latitude;
}

void TSunTime::SetLatitude(const TSunAngle &value)
{
    std::lock_guard lock(m_lock);
    m_latitude = value;
}

TSunAngle TSunTime::Longitude() const
{
    std::lock_guard lock(m_lock);
    return m_longitude;
}

void TSunTime::SetLongitude(const TSunAngle &value)
{
    std::lock_guard lock(m_lock);
    m_longitude = value;
}

double TSunTime::Zenith() const
{
    std::lock_guard lock(m_lock);
    return m_zenith;
}

void TSunTime::SetZenith(double degrees)
{
    std::lock_guard lock(m_lock);
    m_zenith = degrees;
}

double TSunTime::TimeZone() const
{
    std::lock_guard lock(m_lock);
    return m_timeZone;
}

void TSunTime::SetTimeZone(double hours)
{
    std::lock_guard lock(m_lock);
    m_timeZone = hours;
}

bool TSunTime::UseSysTimeZone() const
{
    std::lock_guard lock(m_lock);
    return m_useSysTimeZone;
}

void TSunTime::SetUseSysTimeZone(bool value)
{
    std::lock_guard lock(m_lock);
    m_useSysTimeZone = value;
}

TDateTime TSunTime::Date() const
{
    std::lock_guard lock(m_lock);
    return m_date;
}

void TSunTime::SetDate(TDateTime value)
{
    std::lock_guard lock(m_lock);
    m_date = DateOf(value);
}

TDateTime TSunTime::Sunrise() const
{
    return SunriseOn(Date());
}

TDateTime TSunTime::Sunset() const
{
    return SunsetOn(Date());
}

TSunEvents TSunTime::Events(TDateTime day) const
{
    double latitude, longitude, zenith, timeZone;
    bool useSysTimeZone;
    {
        std::lock_guard lock(m_lock);
        latitude = m_latitude.Value();
        longitude = m_longitude.Value();
        zenith = m_zenith;
        timeZone = m_timeZone;
        useSysTimeZone = m_useSysTimeZone;
    }
    TSunEvents events = ComputeUniversal(latitude, longitude, zenith, day);
    const auto shift = [&](TDateTime universal) {
        if (!useSysTimeZone)
            return universal + timeZone * OneHour;
        // The offset in force at that very moment, daylight saving included.
        QDateTime utc = ToQDateTime(universal);
        utc.setTimeZone(QTimeZone::utc());
        return universal + QTimeZone::systemTimeZone().offsetFromUtc(utc) * OneSecond;
    };
    events.Sunrise = shift(events.Sunrise);
    events.Sunset = shift(events.Sunset);
    events.SolarNoon = shift(events.SolarNoon);
    return events;
}

} // namespace lumidor
