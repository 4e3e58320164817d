#include "comm/datetime.h"

#include "comm/exception.h"
#include "platform/clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace lumidor {

namespace {

constexpr std::int64_t kMSecsPerMinute = 60 * 1000;

qint64 EpochJulianDay()
{
    return DateTimeEpoch().toJulianDay();
}

// The value rounded to whole milliseconds, split into a day count (towards zero) and the
// milliseconds of the day (from the absolute value), which is how a negative value keeps
// its time of day.
struct TSplit
{
    std::int64_t days;
    std::int64_t msecOfDay;
};

TSplit Split(TDateTime value)
{
    const std::int64_t total = RoundToWhole(value * double(MSecsPerDay));
    return {total / MSecsPerDay, std::llabs(total) % MSecsPerDay};
}

// The long time format without the zone name that Qt appends: the value carries no zone.
QString LongTimeFormat(const QLocale &locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return format.trimmed();
}

} // namespace

QDate DateTimeEpoch()
{
    return QDate(1899, 12, 30);
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (year < 1 || year > 9999)
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    result = TDateTime(date.toJulianDay() - EpochJulianDay());
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    const std::int64_t ms = ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    result = TDateTime(ms) / TDateTime(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw Exception(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw Exception(QStringLiteral("Invalid argument to time encode"));
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    // Before day 0 the time of day counts away from zero, as DecodeTime reads it.
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const QDate date = ToQDate(value);
    year = date.year();
    month = date.month();
    day = date.day();
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec)
{
    std::int64_t ms = Split(value).msecOfDay;
    msec = int(ms % 1000);
    ms /= 1000;
    second = int(ms % 60);
    ms /= 60;
    minute = int(ms % 60);
    hour = int(ms / 60);
}

TDateTime DateOf(TDateTime value)
{
    return TDateTime(Split(value).days);
}

TDateTime TimeOf(TDateTime value)
{
    return TDateTime(Split(value).msecOfDay) / TDateTime(MSecsPerDay);
}

int DayOfTheYear(TDateTime value)
{
    return ToQDate(value).dayOfYear();
}

int MinuteOfTheYear(TDateTime value)
{
    return (DayOfTheYear(value) - 1) * 24 * 60 + MinuteOfTheDay(value);
}

TDateTime TruncateToMinute(TDateTime value)
{
    const TSplit split = Split(value);
    const std::int64_t ms = split.msecOfDay - split.msecOfDay % kMSecsPerMinute;
    const TDateTime time = TDateTime(ms) / TDateTime(MSecsPerDay);
    const TDateTime date = TDateTime(split.days);
    return value < 0 ? date - time : date + time;
}

bool SameMinute(TDateTime a, TDateTime b)
{
    // Both truncated values are whole minutes, so one millisecond of slack absorbs the
    // rounding of the doubles without ever joining two different minutes.
    return std::fabs(TruncateToMinute(a) - TruncateToMinute(b)) <= OneMillisecond;
}

TDateTime FromQDate(const QDate &date)
{
    if (!date.isValid())
        return 0;
    return TDateTime(date.toJulianDay() - EpochJulianDay());
}

TDateTime FromQTime(const QTime &time)
{
    if (!time.isValid())
        return 0;
    return TDateTime(time.msecsSinceStartOfDay()) / TDateTime(MSecsPerDay);
}

TDateTime FromQDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const TDateTime date = FromQDate(value.date());
    const TDateTime time = FromQTime(value.time());
    return date < 0 ? date - time : date + time;
}

QDate ToQDate(TDateTime value)
{
    return QDate::fromJulianDay(EpochJulianDay() + Split(value).days);
}

QTime ToQTime(TDateTime value)
{
    return QTime::fromMSecsSinceStartOfDay(int(Split(value).msecOfDay));
}

QDateTime ToQDateTime(TDateTime value)
{
    return QDateTime(ToQDate(value), ToQTime(value), Qt::LocalTime);
}

TDateTime Now()
{
    return FromQDateTime(Clock().Now());
}

TDateTime Today()
{
    return DateOf(Now());
}

TDateTime TimeNow()
{
    return TimeOf(Now());
}

QString DateTimeToStr(TDateTime value)
{
    return DateTimeToStr(value, QLocale::system());
}

QString DateTimeToStr(TDateTime value, const QLocale &locale)
{
    return locale.toString(ToQDate(value), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(ToQTime(value), LongTimeFormat(locale));
}

QString DateToStr(TDateTime value)
{
    return QLocale::system().toString(ToQDate(value), QLocale::ShortFormat);
}

QString TimeToStr(TDateTime value)
{
    return QLocale::system().toString(ToQTime(value), LongTimeFormat(QLocale::system()));
}

bool TryStrToDateTime(const QString &text, TDateTime &result)
{
    return TryStrToDateTime(text, QLocale::system(), result);
}

bool TryStrToDateTime(const QString &text, const QLocale &locale, TDateTime &result)
{
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QDateTime parsed =
        locale.toDateTime(text.trimmed(), dateFormat + QLatin1Char(' ') + LongTimeFormat(locale));
    if (!parsed.isValid())
        return false;
    QDate date = parsed.date();
    if (!dateFormat.contains(QStringLiteral("yyyy")) && dateFormat.contains(QStringLiteral("yy"))) {
        // A two-digit year reads as 19xx: take the century that puts it nearest to this year.
        const int thisYear = ToQDate(Now()).year();
        int year = date.year();
        while (year < thisYear - 50)
            year += 100;
        while (year > thisYear + 49)
            year -= 100;
        date = QDate(year, date.month(), date.day());
        if (!date.isValid())
            return false;
    }
    result = FromQDate(date) + FromQTime(parsed.time());
    return true;
}

QString DateTimeToStoredStr(TDateTime value)
{
    const QDateTime local = ToQDateTime(value);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

bool TryStoredStrToDateTime(const QString &text, TDateTime &result)
{
    return TryStoredStrToDateTime(text, QLocale::system(), result);
}

bool TryStoredStrToDateTime(const QString &text, const QLocale &system, TDateTime &result)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate); iso.isValid()) {
        result = FromQDateTime(iso.timeSpec() == Qt::LocalTime ? iso : iso.toLocalTime());
        return true;
    }
    if (TryStrToDateTime(trimmed, system, result))
        return true;
    // Written in another locale: every format that reads it gives a candidate. Some read it the
    // other way round (day and month swapped); the latest moment that is not yet to come is the
    // one the text most likely stands for.
    const TDateTime latest = Now() + OneSecond;
    std::optional<TDateTime> best;
    QSet<QString> tried;
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &locale : locales) {
        // Locales of one language and script that share the formats read alike (their month
        // names, digits and AM/PM texts are the language's).
        const QString format = QString::number(int(locale.language())) + QLatin1Char('|') +
                               QString::number(int(locale.script())) + QLatin1Char('|') +
                               locale.dateFormat(QLocale::ShortFormat) + QLatin1Char('|') +
                               locale.timeFormat(QLocale::LongFormat);
        if (tried.contains(format))
            continue;
        tried.insert(format);
        TDateTime value = 0;
        if (TryStrToDateTime(trimmed, locale, value) && value <= latest && (!best || value > *best))
            best = value;
    }
    if (!best)
        return false;
    result = *best;
    return true;
}

} // namespace lumidor
