#pragma once

#include "comm/datetime.h"

#include <mutex>

namespace lumidor {

// The day's sunrise and sunset at one place, as the timers and the image builder ask for them.
// `day` is a date (its time of day is ignored); the answers are date-times in universal time.
// They may fall on the day before or after `day` (far east or west of Greenwich the sun rises
// or sets on another universal date): callers that want a time of day take TimeOf of the value
// after converting it. Safe to call from any thread.
class ISunTimes
{
public:
    virtual ~ISunTimes() = default;
    virtual TDateTime SunriseOn(TDateTime day) const = 0;
    virtual TDateTime SunsetOn(TDateTime day) const = 0;
};

// A compass direction of an angle.
enum class TCompassDirection
{
    North,
    South,
    East,
    West,
};

// An angle as the user enters it: whole degrees, minutes and seconds and a direction.
struct TSunAngle
{
    int Degrees = 0;
    int Minutes = 0;
    int Seconds = 0;
    TCompassDirection Direction = TCompassDirection::North;

    // Decimal degrees; south and west are negative. The parts count by their size only: the
    // direction alone gives the sign.
    double Value() const;
};

// What kind of day the sun makes at the place.
enum class TSunDay
{
    Normal,     // the sun rises and sets
    PolarDay,   // the sun stays above the horizon all day
    PolarNight, // the sun stays below the horizon all day
};

// The day's sunrise and sunset, and the moment the sun stands highest.
struct TSunEvents
{
    TDateTime Sunrise = 0;
    TDateTime Sunset = 0;
    TDateTime SolarNoon = 0;
    TSunDay Kind = TSunDay::Normal;
};

// Sunrise and sunset for a latitude and longitude by the NOAA solar-position formulas (the sun's
// declination and the equation of time from its mean longitude and anomaly; every event is
// computed twice, the second time at the moment the first pass found, which keeps the error
// well under a minute outside the polar circles).
//
// Usage as a component: set Latitude, Longitude and Date, then read Sunrise() and Sunset().
// The answers are in universal time plus `TimeZone` hours, or in the computer's local time when
// `UseSysTimeZone` is on. SunriseOn/SunsetOn/Events compute for a given date without touching
// `Date`, so several threads may share one object; the setters and getters are locked.
//
// Polar days and nights give defined answers, never NaN: in a polar night sunrise and sunset
// both fall at solar noon (a day of no length, so "dusk" comes at once and lasts until the
// next noon); in a polar day sunrise lies 12 hours before solar noon and sunset 12 hours after
// it (a day of full length, so the lights of a dusk timer stay off).
class TSunTime : public ISunTimes
{
public:
    // The zenith distance of the sun's centre at sunrise and sunset: 90° plus refraction and
    // the sun's radius (90°50').
    static constexpr double OfficialZenith = 90.0 + 50.0 / 60.0;

    TSunTime() = default;
    ~TSunTime() override = default;
    TSunTime(const TSunTime &) = delete;
    TSunTime &operator=(const TSunTime &) = delete;

    TSunAngle Latitude() const;
    void SetLatitude(const TSunAngle &value);
    TSunAngle Longitude() const;
    void SetLongitude(const TSunAngle &value);
    // Zenith distance in degrees; OfficialZenith unless set.
    double Zenith() const;
    void SetZenith(double degrees);
    // Hours east of universal time for the results (used while UseSysTimeZone is off); 0.
    double TimeZone() const;
    void SetTimeZone(double hours);
    // Results in the computer's local time; on unless switched off.
    bool UseSysTimeZone() const;
    void SetUseSysTimeZone(bool value);
    // The day to compute for (time of day ignored); 0 (30 December 1899) until set.
    TDateTime Date() const;
    void SetDate(TDateTime value);

    // The events of `Date`.
    TDateTime Sunrise() const;
    TDateTime Sunset() const;

    // The events of a given day, in the same time as Sunrise() and Sunset().
    TSunEvents Events(TDateTime day) const;
    TDateTime SunriseOn(TDateTime day) const override { return Events(day).Sunrise; }
    TDateTime SunsetOn(TDateTime day) const override { return Events(day).Sunset; }

    // The computation itself, in universal time: latitude north and longitude east positive,
    // in decimal degrees. A latitude beyond a pole counts as the pole.
    static TSunEvents ComputeUniversal(double latitude, double longitude, double zenith, TDateTime day);

private:
    mutable std::mutex m_lock;
    TSunAngle m_latitude{0, 0, 0, TCompassDirection::North};
    TSunAngle m_longitude{0, 0, 0, TCompassDirection::East};
    double m_zenith = OfficialZenith;
    double m_timeZone = 0;
    bool m_useSysTimeZone = true;
    TDateTime m_date = 0;
};

} // namespace lumidor
