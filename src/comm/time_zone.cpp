#include "comm/time_zone.h"

#include "comm/log.h"
#include "comm/services.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace lumidor {

namespace {

// The current snapshot. The lock guards only the copy of the pointer (never held across any
// other work), so readers in worker threads cannot be held up by a refresh.
std::mutex g_infoLock;
std::shared_ptr<const TTimeZoneInfo> g_info = std::make_shared<const TTimeZoneInfo>();

void Install(std::shared_ptr<const TTimeZoneInfo> info)
{
    std::lock_guard guard(g_infoLock);
    g_info.swap(info);
}

// A bias in minutes as the pair (|bias| as a time of day, bias >= 0).
void SetBias(int minutes, TDateTime &bias, bool &positive)
{
    const int size = std::abs(minutes);
    bias = EncodeTime((size / 60) % 24, size % 60);
    positive = minutes >= 0;
}

// One change of the zone's offset: when it happens (local wall-clock time in force just
// before it) and the offsets before and after it, in seconds east of Greenwich.
struct TChange
{
    QDateTime atUtc;
    int before = 0;
    int after = 0;
    TDateTime LocalBefore() const { return FromQDateTime(atUtc.addSecs(before)); }
};

QString ZoneName(const QTimeZone &zone, const QDateTime &at)
{
    return zone.displayName(at, QTimeZone::LongName, QLocale::system()).trimmed();
}

// The moment of the year whose offset counts as the zone's when it has no daylight saving:
// now when now lies in that year, else the middle of the year.
QDateTime ReferenceMoment(int year)
{
    const QDateTime now = Clock().NowUtc();
    if (now.date().year() == year)
        return now;
    return QDateTime(QDate(year, 7, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

TTimeZoneInfo ReadTimeZoneInfo(const QTimeZone &zone, int year)
{
    TTimeZoneInfo info;
    if (!zone.isValid()) {
        info.TimeZoneText = QStringLiteral("Invalid time zone");
        return info;
    }

    // The year's offset changes. The window reaches a day beyond both ends so that a change at
    // local midnight of 1 January is seen; only changes whose local time lies in the year count.
    const QDateTime from(QDate(year, 1, 1).addDays(-1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(year + 1, 1, 1).addDays(1), QTime(0, 0), Qt::UTC);
    std::optional<TChange> up;   // first change to a larger offset: daylight time begins
    std::optional<TChange> down; // first change to a smaller offset: standard time returns
    for (const QTimeZone::OffsetData &t : zone.transitions(from, to)) {
        TChange change;
        change.atUtc = t.atUtc;
        change.before = zone.offsetFromUtc(t.atUtc.addMSecs(-1));
        change.after = t.offsetFromUtc;
        if (change.atUtc.addSecs(change.before).date().year() != year || change.before == change.after)
            continue;
        if (change.after > change.before && !up)
            up = change;
        else if (change.after < change.before && !down)
            down = change;
    }

    if (up && down) {
        // Standard time is the smaller offset, whatever the zone data calls it, so that a zone
        // whose data marks winter as a negative "daylight" period still gets the usual biases.
        info.DSTStart = up->LocalBefore();
        info.DSTEnd = down->LocalBefore();
        SetBias(-(up->after - up->before) / 60, info.DSTBias, info.DSTBiasPositive);
        SetBias(-down->after / 60, info.TimeZoneBias, info.TimeZoneBiasPositive);
        const QString standardName = ZoneName(zone, down->atUtc);
        const QString daylightName = ZoneName(zone, up->atUtc);
        if (!standardName.isEmpty())
            info.TimeZoneText = standardName + QStringLiteral(" + ") + daylightName;
    } else {
        const QDateTime reference = ReferenceMoment(year);
        SetBias(-zone.offsetFromUtc(reference) / 60, info.TimeZoneBias, info.TimeZoneBiasPositive);
        info.TimeZoneText = ZoneName(zone, reference);
    }
    if (info.TimeZoneText.isEmpty())
        info.TimeZoneText = QStringLiteral("Unknown time zone");
    return info;
}

QStringList TimeZoneLogLines(const TTimeZoneInfo &info)
{
    QStringList lines{QStringLiteral("Time zone: ") + info.TimeZoneText};
    if (info.HasDST()) {
        lines.append(QStringLiteral("DST time: ") + DateTimeToStr(info.DSTStart));
        lines.append(QStringLiteral("Standard time: ") + DateTimeToStr(info.DSTEnd));
    } else {
        lines.append(QStringLiteral(
            "Current timezone does not have DST or automatic adjusting of clock for DST has been disabled"));
    }
    return lines;
}

void RefreshTimeZoneInfo(const QTimeZone &zone, int year)
{
    if (!zone.isValid())
        AddToLog(LastErrorText());
    auto info = std::make_shared<const TTimeZoneInfo>(ReadTimeZoneInfo(zone, year));
    Install(info);
    for (const QString &line : TimeZoneLogLines(*info))
        AddToLog(line);
}

void RefreshTimeZoneInfo()
{
    RefreshTimeZoneInfo(QTimeZone::systemTimeZone(), Clock().Now().date().year());
}

std::shared_ptr<const TTimeZoneInfo> TimeZoneInfo()
{
    std::lock_guard guard(g_infoLock);
    return g_info;
}

TDateTime DSTStart()
{
    return TimeZoneInfo()->DSTStart;
}
TDateTime DSTEnd()
{
    return TimeZoneInfo()->DSTEnd;
}
TDateTime DSTBias()
{
    return TimeZoneInfo()->DSTBias;
}
bool DSTBiasPositive()
{
    return TimeZoneInfo()->DSTBiasPositive;
}
TDateTime TimeZoneBias()
{
    return TimeZoneInfo()->TimeZoneBias;
}
bool TimeZoneBiasPositive()
{
    return TimeZoneInfo()->TimeZoneBiasPositive;
}
QString TimeZoneText()
{
    return TimeZoneInfo()->TimeZoneText;
}

bool InDaylightPeriod(const TTimeZoneInfo &info, TDateTime value)
{
    if (!info.HasDST())
        return false;
    const int start = MinuteOfTheYear(info.DSTStart);
    const int end = MinuteOfTheYear(info.DSTEnd);
    const int minute = MinuteOfTheYear(value);
    if (start <= end)
        return start <= minute && minute < end;
    // Southern hemisphere: daylight time runs over the new year.
    return minute >= start || minute < end;
}

namespace {

TDateTime InterfaceToLocal(const TTimeZoneInfo &info, TDateTime value)
{
    if (!InDaylightPeriod(info, value))
        return value;
    return info.DSTBiasPositive ? value - info.DSTBias : value + info.DSTBias;
}

} // namespace

TDateTime LocalToInterfaceTime(TDateTime value)
{
    const auto info = TimeZoneInfo();
    if (!InDaylightPeriod(*info, value))
        return value;
    return info->DSTBiasPositive ? value + info->DSTBias : value - info->DSTBias;
}

TDateTime InterfaceToLocalTime(TDateTime value)
{
    return InterfaceToLocal(*TimeZoneInfo(), value);
}

TDateTime UniversalToLocalTime(TDateTime value)
{
    // One snapshot for both steps, so a refresh in between cannot mix two zones.
    const auto info = TimeZoneInfo();
    const TDateTime standard =
        info->TimeZoneBiasPositive ? value - info->TimeZoneBias : value + info->TimeZoneBias;
    return InterfaceToLocal(*info, standard);
}

bool CompareTimesIgnoringSeconds(TDateTime a, TDateTime b)
{
    return SameMinute(a, b);
}

} // namespace lumidor
