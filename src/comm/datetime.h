#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <cmath>
#include <cstdint>

namespace lumidor {

// The project's date-time value: days since 30 December 1899 (day 0) as the integral part and
// the time of day as the fraction (6:00 = 0.25). House documents, the controller clock, timers
// and the log all use it, so it is one plain number that is written as text and compared by
// minutes.
//
// How to use it:
// - Build values with EncodeDate/EncodeTime (or FromQDateTime) and take them apart with
//   DecodeDate/DecodeTime, DayOfTheYear, MinuteOfTheDay, MinuteOfTheYear. These round the
//   value to the nearest millisecond before splitting it, so a time stored as 6:30 never reads
//   back as 6:29:59.999.
// - A time of day alone is a value below 1 (date part 0); a duration is a difference of two
//   values. Whole-minute durations and delays go through MinutesToTime / TimeToMinutes, which
//   round (never truncate) to the minute.
// - Compare two moments by the minute with SameMinute (or CompareTimesIgnoringSeconds of
//   comm/time_zone.h); never compare doubles for equality.
// - Values are local wall-clock time unless a name says otherwise (standard time of the
//   controller, universal time of the sun). FromQDateTime takes the fields of a QDateTime as
//   they stand and ToQDateTime gives a local-time QDateTime with the same fields: no time-zone
//   arithmetic happens in these conversions. Zone changes are comm/time_zone.h's business.
// - Before 1899-12-30 the value is negative: the integral part still counts days (towards
//   zero) and the time of day is the absolute value of the fraction, as in the house documents.
using TDateTime = double;

inline constexpr double HoursPerDay = 24;
inline constexpr double MinsPerDay = 24 * 60;
inline constexpr double SecsPerDay = 24 * 60 * 60;
inline constexpr std::int64_t MSecsPerDay = 24LL * 60 * 60 * 1000;
// One minute, one hour, one second as date-time differences.
inline constexpr TDateTime OneHour = 1.0 / 24;
inline constexpr TDateTime OneMinute = 1.0 / MinsPerDay;
inline constexpr TDateTime OneSecond = 1.0 / SecsPerDay;
inline constexpr TDateTime OneMillisecond = 1.0 / double(MSecsPerDay);

// The nearest whole number, halves away from zero: std::llround, without the library call for
// the values a date-time takes (the interface-memory builder converts millions of them per
// image). Below 2^52 taking off the whole part is exact, so the result is llround's to the bit.
inline std::int64_t RoundToWhole(double value)
{
    if (!(std::abs(value) < 4503599627370496.0)) // 2^52 and beyond, and NaN: the library decides
        return std::llround(value);
    const auto whole = static_cast<std::int64_t>(value); // towards zero
    const double rest = value - double(whole);
    if (rest >= 0.5)
        return whole + 1;
    if (rest <= -0.5)
        return whole - 1;
    return whole;
}

// Day 0 of the date-time count.
QDate DateTimeEpoch();

// Valid dates are 1 January of year 1 to 31 December 9999; times 0:00:00.000 to 23:59:59.999.
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result);
// As the Try forms; an invalid date or time throws lumidor::Exception.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second = 0, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0);

void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);

// The date part (time 0:00) and the time part (date 0) of a value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// 1 for 1 January.
int DayOfTheYear(TDateTime value);
// hour * 60 + minute: seconds are dropped, the value is rounded to the millisecond first.
// (Inline: the interface-memory builder asks it for every delay of every macro it merges.)
inline int MinuteOfTheDay(TDateTime value)
{
    const std::int64_t total = RoundToWhole(value * double(MSecsPerDay));
    return int((total < 0 ? -total : total) % MSecsPerDay / (60 * 1000));
}
// ((DayOfTheYear - 1) * 24 + hour) * 60 + minute, counted in the value's own year.
int MinuteOfTheYear(TDateTime value);

// Whole minutes as a time or duration, and back (rounded to the nearest minute).
inline TDateTime MinutesToTime(int minutes)
{
    return TDateTime(minutes) / MinsPerDay;
}
inline int TimeToMinutes(TDateTime value)
{
    return int(RoundToWhole(value * MinsPerDay));
}
// The value with its seconds and milliseconds set to 0.
TDateTime TruncateToMinute(TDateTime value);
// True when both values lie in the same minute (seconds and milliseconds ignored).
bool SameMinute(TDateTime a, TDateTime b);

// Conversions with Qt. FromQDateTime reads the QDateTime's own date and time fields (convert
// with toLocalTime() first when the value is in another zone); an invalid QDateTime gives 0.
// ToQDateTime gives a local-time QDateTime with the same fields.
TDateTime FromQDateTime(const QDateTime &value);
TDateTime FromQDate(const QDate &date);
TDateTime FromQTime(const QTime &time);
QDateTime ToQDateTime(TDateTime value);
QDate ToQDate(TDateTime value);
QTime ToQTime(TDateTime value);

// The current local date and time, date, and time of day from the process clock
// (platform/clock.h, which tests replace).
TDateTime Now();
TDateTime Today();
TDateTime TimeNow();

// Texts in the main window's format settings: the system locale's short date, a blank and its
// long time (log lines, time-zone lines, the change request).
QString DateTimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value, const QLocale &locale);
QString DateToStr(TDateTime value);
QString TimeToStr(TDateTime value);
// Reads what DateTimeToStr wrote in the same locale (the system locale unless given), to the
// second; false when the text is not such a date and time. A two-digit year is taken in the
// century nearest to the current year.
bool TryStrToDateTime(const QString &text, TDateTime &result);
bool TryStrToDateTime(const QString &text, const QLocale &locale, TDateTime &result);

// A moment kept as text in the settings ("Last Eeprom download"): ISO 8601 with the local
// offset from UTC ("2026-06-12T18:45:07+02:00"), which reads the same whatever the locale.
QString DateTimeToStoredStr(TDateTime value);
// Reads a stored moment back as local time, to the second: the ISO 8601 text, or the text that
// older versions wrote in the system locale's format (DateTimeToStr). That text is read in
// `system` first; when it does not read there (the locale changed since), in the formats of the
// other locales, taking the latest reading that is not after now. False when nothing reads it.
bool TryStoredStrToDateTime(const QString &text, TDateTime &result);
bool TryStoredStrToDateTime(const QString &text, const QLocale &system, TDateTime &result);

} // namespace lumidor
