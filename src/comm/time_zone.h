#pragma once

#include "comm/datetime.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>

namespace lumidor {

// The computer's time zone in the terms the controller clock and the interface memory use:
// those keep standard time, so the program shifts local times by the daylight bias while
// daylight saving is in force. Biases follow the usual convention "universal time = local
// standard time + bias": a zone one hour east of Greenwich has the bias -60 minutes and its
// summer time the daylight bias -60 minutes.
struct TTimeZoneInfo
{
    // This year's change to daylight time and back to standard time, as local wall-clock time
    // just before each change; both 0 when the zone has no daylight saving this year. In the
    // southern hemisphere DSTStart lies later in the year than DSTEnd.
    TDateTime DSTStart = 0;
    TDateTime DSTEnd = 0;
    // |daylight bias| as a time of day, and whether the bias is 0 or more (a bias of -60
    // minutes gives 1:00 and false).
    TDateTime DSTBias = 0;
    bool DSTBiasPositive = true;
    // The same for the zone's bias.
    TDateTime TimeZoneBias = 0;
    bool TimeZoneBiasPositive = true;
    // Standard name + " + " + daylight name; the standard name alone; "Unknown time zone" or
    // "Invalid time zone".
    QString TimeZoneText;

    bool HasDST() const { return DSTStart != 0 && DSTEnd != 0; }
};

// The current information. Worker threads may call it at any time: it is an immutable
// snapshot that a refresh replaces as a whole, so a reader never sees half of a refresh (and
// the old snapshot lives on while a reader still holds it). Before
// the first refresh every value is 0 (no shift at all).
std::shared_ptr<const TTimeZoneInfo> TimeZoneInfo();

// Reads the system time zone for the current year (process clock) and logs it. Called when
// the main window is created and on every clock change.
void RefreshTimeZoneInfo();
// The same for a given zone and year (tests, and the system zone through the form above).
void RefreshTimeZoneInfo(const QTimeZone &zone, int year);
// Builds the information without installing or logging it.
TTimeZoneInfo ReadTimeZoneInfo(const QTimeZone &zone, int year);
// The log lines a refresh writes for the information: the zone, then its two changes or the
// note that it has none.
QStringList TimeZoneLogLines(const TTimeZoneInfo &info);

// The fields of the current snapshot, for readers that need one value.
TDateTime DSTStart();
TDateTime DSTEnd();
TDateTime DSTBias();
bool DSTBiasPositive();
TDateTime TimeZoneBias();
bool TimeZoneBiasPositive();
QString TimeZoneText();

// True when the minute of the year of `value` lies in the daylight period of `info` (start
// included, end excluded); a period that runs over the new year wraps.
bool InDaylightPeriod(const TTimeZoneInfo &info, TDateTime value);

// Local (daylight or standard) time to standard time, and back; universal time to local time.
TDateTime LocalToInterfaceTime(TDateTime value);
TDateTime InterfaceToLocalTime(TDateTime value);
TDateTime UniversalToLocalTime(TDateTime value);

// True when a and b name the same minute (seconds and milliseconds ignored).
bool CompareTimesIgnoringSeconds(TDateTime a, TDateTime b);

} // namespace lumidor
