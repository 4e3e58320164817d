#pragma once

// Text written without allocating and without locks, for a signal handler: a fixed buffer to
// append to, and the log's date and time formatted by hand from what was prepared beforehand.
//
// Local time: localtime_r is not async-signal-safe, so the UTC offset comes from a table of the
// time zone's offsets and transitions for the two years after the preparation, and is added to
// the time given (clock_gettime(CLOCK_REALTIME) in the handler). The date and time are then
// written in the locale's own format (its short date and long time, as the log writes them),
// with its names and digits copied beforehand.

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumidor {

// Copies `text` (UTF-8, zero-terminated) into a fixed field of `capacity` bytes, cut at the
// start of a character when it does not fit.
void CopyUtf8(const QString &text, char *field, std::size_t capacity);

// Appends to a fixed buffer; what does not fit is dropped.
struct TFixedText
{
    char *Data;
    std::size_t Capacity;
    std::size_t Length = 0;

    void Add(const char *text, std::size_t length)
    {
        const std::size_t n = std::min(length, Capacity - Length);
        std::memcpy(Data + Length, text, n);
        Length += n;
    }
    void Add(const char *text) { Add(text, std::strlen(text)); }
    void Hex(std::uint64_t value, int minDigits)
    {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < 16);
        for (; n < minDigits; ++n)
            digits[n] = '0';
        while (n > 0)
            Add(&digits[--n], 1);
    }
    void Dec(std::uint64_t value, int minDigits = 1)
    {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 20);
        for (; n < minDigits; ++n)
            digits[n] = '0';
        while (n > 0)
            Add(&digits[--n], 1);
    }
};

// The log's date-and-time text (the locale's short date, a blank, its long time) and the crash
// log's "yyyy-mm-dd hh-mm-ss", formatted by hand without allocating: prepared from a locale and
// a time zone, then usable in a signal handler.
class TSignalSafeTimeFormat
{
public:
    // Prepares the formats, names and digits of `locale` and the offsets of `zone` from
    // `fromMSecs` (milliseconds since the epoch) on, for two years.
    void Prepare(const QLocale &locale, const QTimeZone &zone, qint64 fromMSecs);

    // Each writes at most `capacity` bytes of UTF-8 (no terminator) and returns how many.
    std::size_t LogTime(qint64 msecs, char *out, std::size_t capacity) const;
    std::size_t FileStamp(qint64 msecs, char *out, std::size_t capacity) const;

    struct TToken
    {
        char Field = 0;           // 0: literal text
        std::uint8_t Repeat = 0;  // the field's width (1 to 4); AM/PM: 0 as written, 1 upper, 2 lower
        std::uint16_t Offset = 0; // literal: where its text starts in m_literals
        std::uint16_t Length = 0; // literal: its length
    };
    struct TPattern
    {
        static constexpr int Capacity = 48;
        TToken Tokens[Capacity];
        int Count = 0;
        bool TwelveHour = false;
    };
    struct TOffset
    {
        std::int64_t FromSecs = 0; // in force from this moment (seconds since the epoch)
        std::int32_t Offset = 0;   // seconds east of UTC
        char Abbreviation[24] = {};
    };

private:
    struct TBrokenDown;
    const TOffset &OffsetAt(std::int64_t secs) const;
    TBrokenDown BreakDown(qint64 msecs) const;
    std::size_t Format(const TPattern &pattern, const TBrokenDown &time, char *out,
                       std::size_t capacity) const;
    void Parse(const QString &format, bool date, TPattern &pattern);
    bool AddLiteral(const QString &text, TPattern &pattern);

    static constexpr int kNameBytes = 64;
    TPattern m_date;
    TPattern m_time;
    char m_literals[512] = {};
    std::size_t m_literalsUsed = 0;
    char m_digits[10][8] = {};
    char m_monthNames[2][12][kNameBytes] = {}; // short, long
    char m_dayNames[2][7][kNameBytes] = {};    // short, long; Monday first
    char m_amPm[3][2][kNameBytes] = {};        // as written, upper case, lower case; am, pm
    TOffset m_offsets[16];
    int m_offsetCount = 0;
};

} // namespace lumidor
