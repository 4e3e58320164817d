#include "comm/signal_safe_text.h"

#include <QDateTime>

#include <climits>

namespace lumidor {

namespace {

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t &year, int &month, int &day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The text of a quoted part of a date or time format, as the toolkit reads it ('' is a quote).
QString ReadQuoted(const QString &format, qsizetype &i)
{
    ++i;
    if (i == format.size())
        return {};
    if (format.at(i) == QLatin1Char('\'')) {
        ++i;
        return QStringLiteral("'");
    }
    QString text;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                text += QLatin1Char('\'');
                i += 2;
            } else {
                break;
            }
        } else {
            text += format.at(i++);
        }
    }
    if (i < format.size())
        ++i;
    return text;
}

bool ContainsAmPm(const QString &format)
{
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            ReadQuoted(format, i);
            continue;
        }
        if (format.at(i).toLower() == QLatin1Char('a'))
            return true;
        ++i;
    }
    return false;
}

} // namespace

void CopyUtf8(const QString &text, char *field, std::size_t capacity)
{
    QByteArray bytes = text.toUtf8();
    std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), capacity - 1);
    while (n > 0 && n < std::size_t(bytes.size()) && (bytes[qsizetype(n)] & 0xC0) == 0x80)
        --n;
    std::memcpy(field, bytes.constData(), n);
    field[n] = '\0';
}

// ---- The prepared time format ------------------------------------------------------------------------

struct TSignalSafeTimeFormat::TBrokenDown
{
    std::int64_t Year = 1970;
    int Month = 1;
    int Day = 1;
    int DayOfWeek = 4; // 1 Monday to 7 Sunday
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
    const TOffset *Zone = nullptr;
};

bool TSignalSafeTimeFormat::AddLiteral(const QString &text, TPattern &pattern)
{
    const QByteArray bytes = text.toUtf8();
    if (pattern.Count >= TPattern::Capacity || m_literalsUsed + std::size_t(bytes.size()) > sizeof m_literals)
        return false;
    TToken &token = pattern.Tokens[pattern.Count++];
    token.Field = 0;
    token.Offset = std::uint16_t(m_literalsUsed);
    token.Length = std::uint16_t(bytes.size());
    std::memcpy(m_literals + m_literalsUsed, bytes.constData(), std::size_t(bytes.size()));
    m_literalsUsed += std::size_t(bytes.size());
    return true;
}

// Reads a date (or time) format the way the toolkit's formatter does: runs of a field letter,
// quoted text, everything else literal.
void TSignalSafeTimeFormat::Parse(const QString &format, bool date, TPattern &pattern)
{
    pattern = TPattern();
    pattern.TwelveHour = !date && ContainsAmPm(format);
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty())
            AddLiteral(literal, pattern);
        literal.clear();
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            literal += ReadQuoted(format, i);
            continue;
        }
        qsizetype repeat = 1;
        while (i + repeat < format.size() && format.at(i + repeat) == c)
            ++repeat;
        const char16_t u = c.unicode();
        int width = 0; // the letters the field takes; 0: not a field
        std::uint8_t value = 0;
        if (date && u == u'y') {
            width = repeat >= 4 ? 4 : repeat >= 2 ? 2 : 0;
            value = std::uint8_t(width);
        } else if (date && (u == u'M' || u == u'd')) {
            width = int(std::min<qsizetype>(repeat, 4));
            value = std::uint8_t(width);
        } else if (!date && (u == u'h' || u == u'H' || u == u'm' || u == u's')) {
            width = int(std::min<qsizetype>(repeat, 2));
            value = std::uint8_t(width);
        } else if (!date && (u == u'a' || u == u'A')) {
            const QChar next = i + 1 < format.size() ? format.at(i + 1) : QChar();
            width = next.toLower() == QLatin1Char('p') ? 2 : 1;
            // "AP" and "A" upper case, "ap" and "a" lower case, mixed as the locale writes it.
            const bool upper = u == u'A' && (width == 1 || next == QLatin1Char('P'));
            const bool lower = u == u'a' && (width == 1 || next == QLatin1Char('p'));
            value = upper ? 1 : lower ? 2 : 0;
        } else if (!date && u == u'z') {
            width = repeat >= 3 ? 3 : 1;
            value = std::uint8_t(width);
        } else if (!date && u == u't') {
            width = 1;
        }
        if (width == 0) {
            literal += QString(repeat, c);
            i += repeat;
            continue;
        }
        flush();
        if (pattern.Count < TPattern::Capacity) {
            TToken &token = pattern.Tokens[pattern.Count++];
            token.Field = char(u);
            token.Repeat = value;
        }
        i += width;
    }
    flush();
}

void TSignalSafeTimeFormat::Prepare(const QLocale &locale, const QTimeZone &zone, qint64 fromMSecs)
{
    m_literalsUsed = 0;
    Parse(locale.dateFormat(QLocale::ShortFormat), true, m_date);
    AddLiteral(QStringLiteral(" "), m_date);
    Parse(locale.timeFormat(QLocale::LongFormat), false, m_time);
    for (int digit = 0; digit < 10; ++digit)
        CopyUtf8(locale.toString(digit), m_digits[digit], sizeof m_digits[digit]);
    for (int month = 1; month <= 12; ++month) {
        CopyUtf8(locale.monthName(month, QLocale::ShortFormat), m_monthNames[0][month - 1], kNameBytes);
        CopyUtf8(locale.monthName(month, QLocale::LongFormat), m_monthNames[1][month - 1], kNameBytes);
    }
    for (int day = 1; day <= 7; ++day) {
        CopyUtf8(locale.dayName(day, QLocale::ShortFormat), m_dayNames[0][day - 1], kNameBytes);
        CopyUtf8(locale.dayName(day, QLocale::LongFormat), m_dayNames[1][day - 1], kNameBytes);
    }
    const QString am = locale.amText();
    const QString pm = locale.pmText();
    const QString texts[3][2] = {{am, pm}, {am.toUpper(), pm.toUpper()}, {am.toLower(), pm.toLower()}};
    for (int form = 0; form < 3; ++form)
        for (int half = 0; half < 2; ++half)
            CopyUtf8(texts[form][half], m_amPm[form][half], kNameBytes);

    // The offsets in force now and after each transition of the next two years.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMSecs, QTimeZone::utc());
    m_offsetCount = 1;
    m_offsets[0].FromSecs = INT64_MIN;
    m_offsets[0].Offset = zone.isValid() ? zone.offsetFromUtc(from) : 0;
    CopyUtf8(zone.isValid() ? zone.abbreviation(from) : QStringLiteral("UTC"), m_offsets[0].Abbreviation,
             sizeof m_offsets[0].Abbreviation);
    if (zone.isValid() && zone.hasTransitions()) {
        for (const QTimeZone::OffsetData &transition : zone.transitions(from, from.addYears(2))) {
            if (m_offsetCount >= int(std::size(m_offsets)))
                break;
            TOffset &entry = m_offsets[m_offsetCount++];
            entry.FromSecs = transition.atUtc.toSecsSinceEpoch();
            entry.Offset = transition.offsetFromUtc;
            CopyUtf8(transition.abbreviation, entry.Abbreviation, sizeof entry.Abbreviation);
        }
    }
}

const TSignalSafeTimeFormat::TOffset &TSignalSafeTimeFormat::OffsetAt(std::int64_t secs) const
{
    int found = 0;
    for (int i = 1; i < m_offsetCount; ++i) {
        if (m_offsets[i].FromSecs <= secs)
            found = i;
    }
    return m_offsets[found];
}

TSignalSafeTimeFormat::TBrokenDown TSignalSafeTimeFormat::BreakDown(qint64 msecs) const
{
    TBrokenDown time;
    const std::int64_t secs = FloorDiv(msecs, 1000);
    time.MSec = int(msecs - secs * 1000);
    time.Zone = &OffsetAt(secs);
    const std::int64_t local = secs + time.Zone->Offset;
    const std::int64_t days = FloorDiv(local, 86400);
    const std::int64_t secondOfDay = local - days * 86400;
    CivilFromDays(days, time.Year, time.Month, time.Day);
    time.DayOfWeek = int(((days % 7) + 7 + 3) % 7) + 1; // 1970-01-01 was a Thursday
    time.Hour = int(secondOfDay / 3600);
    time.Minute = int(secondOfDay / 60 % 60);
    time.Second = int(secondOfDay % 60);
    return time;
}

std::size_t TSignalSafeTimeFormat::Format(const TPattern &pattern, const TBrokenDown &time, char *out,
                                          std::size_t capacity) const
{
    TFixedText text{out, capacity};
    const auto number = [&](std::int64_t value, int width) {
        char digits[24];
        int n = 0;
        std::uint64_t magnitude = value < 0 ? std::uint64_t(-value) : std::uint64_t(value);
        do {
            digits[n++] = char(magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 && n < 24);
        for (; n < width; ++n)
            digits[n] = 0;
        if (value < 0)
            text.Add("-");
        while (n > 0)
            text.Add(m_digits[int(digits[--n])]);
    };
    for (int i = 0; i < pattern.Count; ++i) {
        const TToken &token = pattern.Tokens[i];
        const int repeat = token.Repeat;
        switch (token.Field) {
        case 0:
            text.Add(m_literals + token.Offset, token.Length);
            break;
        case 'y':
            number(repeat == 4 ? time.Year : ((time.Year % 100) + 100) % 100, repeat);
            break;
        case 'M':
            if (repeat <= 2)
                number(time.Month, repeat);
            else
                text.Add(m_monthNames[repeat - 3][time.Month - 1]);
            break;
        case 'd':
            if (repeat <= 2)
                number(time.Day, repeat);
            else
                text.Add(m_dayNames[repeat - 3][time.DayOfWeek - 1]);
            break;
        case 'h': {
            int hour = time.Hour;
            if (pattern.TwelveHour) {
                if (hour > 12)
                    hour -= 12;
                else if (hour == 0)
                    hour = 12;
            }
            number(hour, repeat);
            break;
        }
        case 'H':
            number(time.Hour, repeat);
            break;
        case 'm':
            number(time.Minute, repeat);
            break;
        case 's':
            number(time.Second, repeat);
            break;
        case 'a':
        case 'A':
            text.Add(m_amPm[repeat][time.Hour < 12 ? 0 : 1]);
            break;
        case 'z': {
            // Three digits; a single z drops trailing zeros (at most two).
            int msec = time.MSec;
            int width = 3;
            if (repeat == 1) {
                for (int k = 0; k < 2 && msec % 10 == 0; ++k) {
                    msec /= 10;
                    --width;
                }
            }
            number(msec, width);
            break;
        }
        case 't':
            text.Add(time.Zone->Abbreviation);
            break;
        default:
            break;
        }
    }
    return text.Length;
}

std::size_t TSignalSafeTimeFormat::LogTime(qint64 msecs, char *out, std::size_t capacity) const
{
    const TBrokenDown time = BreakDown(msecs);
    std::size_t length = Format(m_date, time, out, capacity);
    length += Format(m_time, time, out + length, capacity - length);
    return length;
}

std::size_t TSignalSafeTimeFormat::FileStamp(qint64 msecs, char *out, std::size_t capacity) const
{
    const TBrokenDown time = BreakDown(msecs);
    TFixedText text{out, capacity};
    text.Dec(std::uint64_t(std::max<std::int64_t>(time.Year, 0)), 4);
    text.Add("-");
    text.Dec(std::uint64_t(time.Month), 2);
    text.Add("-");
    text.Dec(std::uint64_t(time.Day), 2);
    text.Add(" ");
    text.Dec(std::uint64_t(time.Hour), 2);
    text.Add("-");
    text.Dec(std::uint64_t(time.Minute), 2);
    text.Add("-");
    text.Dec(std::uint64_t(time.Second), 2);
    return text.Length;
}

} // namespace lumidor
