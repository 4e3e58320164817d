/*
 * Checks the conversions between calendar fields, Qt date types, texts and TDateTime, a double
 * whose whole part counts days and whose fraction is the time of day. Most tests encode known
 * fields, decode them again and compare, exactly where the value must match to the bit and rounded
 * to minutes or seconds where sums leave tiny errors. The tests that depend on the present moment
 * install a clock of their own through SetClock. That clock is a local object, so each such test
 * ends by passing nullptr, before the pointer would dangle. The stored-text test also changes the
 * process's TZ and puts it back.
 */
#include "comm/datetime.h"
#include "comm/exception.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

using namespace lumidor;

namespace {

// One calendar date with its expected day number, used in both directions. The table crosses day 0
// and both ends of the year range. For example, 1 March 1900 is 61, because 1 January is 2 and
// January and February add 31 and 28 days: 1900 has no leap day.
struct TDateCase
{
    int year, month, day;
    double value;
};

// Day numbers fixed by the house documents: day 0 is 30 December 1899, days before it count
// down.
const TDateCase kDates[] = {
    {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},      {1899, 12, 29, -1},
    {1900, 3, 1, 61},   {2000, 1, 1, 36526},     {2024, 2, 29, 45351}, {2026, 12, 17, 46373},
    {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
};

TEST(DateTime, DatesEncodeToTheirDayNumbersAndBack)
{
    for (const TDateCase &c : kDates) {
        SCOPED_TRACE(QStringLiteral("%1-%2-%3").arg(c.year).arg(c.month).arg(c.day).toStdString());
        // Whole day numbers of this size are exact in a double, so plain equality is right here
        // and no tolerance is needed.
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.value);
        int y = 0, m = 0, d = 0;
        DecodeDate(c.value, y, m, d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(ToQDate(c.value), QDate(c.year, c.month, c.day));
        EXPECT_EQ(FromQDate(QDate(c.year, c.month, c.day)), c.value);
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused)
{
    // A value that no call here would produce. It must still be there after the failed calls, so
    // callers can rely on a refused encode leaving their variable alone.
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(2025, 2, 29, out));
    EXPECT_FALSE(TryEncodeDate(2026, 13, 1, out));
    // Years run from 1 to 9999, so 0 and 10000 are the nearest refused ones on either side.
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, out));
    // Fields are not carried over: 24:00 does not become the next midnight, nor 1000 ms another
    // second.
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_FALSE(TryEncodeTime(12, 60, 0, 0, out));
    EXPECT_FALSE(TryEncodeTime(12, 0, 0, 1000, out));
    EXPECT_EQ(out, 123);
    // The Encode functions refuse by throwing what their Try counterparts report as false.
    EXPECT_THROW(EncodeDate(2025, 2, 29), Exception);
    EXPECT_THROW(EncodeTime(-1, 0), Exception);
}

// Every minute of the day must read back as itself however the value was computed: sums of
// date and time, the minute count divided out, and values a hair below or above.
TEST(DateTime, EveryMinuteOfTheDayReadsBackExactly)
{
    // Central European clocks skip the hour from 2:00 on this date. All 1440 minutes must still
    // decode, because a TDateTime holds plain fields and knows no zone.
    const TDateTime day = EncodeDate(2026, 3, 29);
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const TDateTime t = EncodeTime(minute / 60, minute % 60);
        // Truncating would lose a minute on the values just below: 6:30 is 390 / 1440, and one
        // step less times 1440 may come out under 390. At minute 0 the last variant is -1e-12,
        // which must read as minute 0 and not as 23:59.
        const TDateTime variants[] = {t,
                                      MinutesToTime(minute),
                                      minute / 1440.0,
                                      std::nextafter(t, 0.0),
                                      std::nextafter(t, 2.0),
                                      t * 1440.0 / 1440.0 - 1e-12};
        for (TDateTime v : variants) {
            ASSERT_EQ(MinuteOfTheDay(v), minute) << v;
            // Adding the day number costs precision. Near 46110 doubles are about 7e-12 apart, so
            // the sum can differ from the true minute by more than the variants do alone.
            ASSERT_EQ(MinuteOfTheDay(day + v), minute) << v;
            ASSERT_EQ(TimeToMinutes(v), minute) << v;
            // Starting at -1 makes a field that DecodeTime fails to write show up as an error.
            int h = -1, m = -1, s = -1, ms = -1;
            DecodeTime(day + v, h, m, s, ms);
            ASSERT_EQ(h * 60 + m, minute);
            // The value has to be rounded to a whole millisecond before it is split. Splitting
            // first would turn a hair below 6:30 into 6:29:59.999.
            ASSERT_EQ(s, 0);
            ASSERT_EQ(ms, 0);
        }
    }
}

// The rounding under every conversion is the library's to the bit, halves and the doubles next to
// them included, on both sides of zero and up to where every double is whole.
TEST(DateTime, RoundingToWholeIsTheLibrarys)
{
    // From 2^52 on doubles are at least 1 apart, so there is nothing left to round. Just below it
    // they are 0.5 apart, which makes big - 0.5 the largest value with a half. The list also holds
    // 0.49999999999999994, the double just under 0.5: adding 0.5 and taking the floor would give
    // 1, where llround gives 0.
    const double big = 4503599627370496.0; // 2^52
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  -1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  1e-300,
                                  -1e-300,
                                  big,
                                  -big,
                                  big - 0.5,
                                  -(big - 0.5),
                                  big + 1,
                                  2 * big + 2,
                                  -(2 * big + 2),
                                  4e18,
                                  -4e18,
                                  1e15 + 0.5};
    for (double v : {0.5, 1.5, 2.5, 86399999.5, 1439.5, 123456789.5, big / 2 + 0.5}) {
        for (double x : {v, -v}) {
            // The first step goes toward zero and the second away from it. Using 2 * x as the
            // target keeps that true for negative x as well.
            values.push_back(std::nextafter(x, 0.0));
            values.push_back(std::nextafter(x, 2 * x));
        }
    }
    // Minutes and milliseconds of many days as the conversions form them.
    for (int m = -3000; m <= 3000; m += 7) {
        // The step of 7 spreads the minutes over about two days on each side of zero. The products
        // are whole in theory but can miss by a few bits, as they do inside the conversions.
        values.push_back(MinutesToTime(m) * MinsPerDay);
        values.push_back(MinutesToTime(m) * double(MSecsPerDay));
        values.push_back((46000 + MinutesToTime(m)) * double(MSecsPerDay));
    }
    for (const double v : values) {
        // Seventeen significant digits identify a double uniquely, so a failure names the exact
        // value.
        SCOPED_TRACE(QString::number(v, 'g', 17).toStdString());
        // llround takes halves away from zero, whatever the current rounding mode: 2.5 gives 3 and
        // -2.5 gives -3.
        EXPECT_EQ(RoundToWhole(v), std::llround(v));
    }
}

TEST(DateTime, WholeMinuteDurationsRoundInsteadOfTruncating)
{
    // 6:30 built from a difference of two moments is a hair below 6:30 as a double.
    const TDateTime from = EncodeDateTime(2026, 6, 1, 17, 10);
    // From 17:10 to 23:40 is 6 hours 30, or 390 minutes. The difference is less than a day, so
    // duration and minute of the day must agree.
    const TDateTime to = EncodeDateTime(2026, 6, 1, 23, 40);
    EXPECT_EQ(TimeToMinutes(to - from), 390);
    EXPECT_EQ(MinuteOfTheDay(to - from), 390);
    // A negative duration keeps its sign and rounds to the nearest minute too.
    EXPECT_EQ(TimeToMinutes(-MinutesToTime(90)), -90);
    EXPECT_EQ(TimeToMinutes(MinutesToTime(4 * 60)), 240);
}

// Before day 0 the fraction still counts forward from midnight, though the number is negative.
// -1.25 is day -1 plus 6 hours, so the date comes from cutting toward zero and the time from the
// size of the fraction. Taking the floor would give day -2 and 18:00. It also means that numeric
// order is not time order within such a day.
TEST(DateTime, TimesBeforeDayZeroKeepTheirTimeOfDay)
{
    const TDateTime t = EncodeDateTime(1899, 12, 29, 6, 0);
    EXPECT_DOUBLE_EQ(t, -1.25);
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(t, h, m, s, ms);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(ToQDate(t), QDate(1899, 12, 29));
    EXPECT_EQ(DateOf(t), -1);
    EXPECT_DOUBLE_EQ(TimeOf(t), 0.25);
    // Going through Qt must give the same double to the bit, so it has to follow the same rule for
    // the fraction.
    EXPECT_EQ(FromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::LocalTime)), t);
}

// The day counts from 1 and the minute from 0. For 29 March 2026 at 2:00 the day is 31 + 28 + 29 =
// 88, and 87 full days plus 2 hours make 125400 minutes. In the leap year 2024 both are one day
// further on. Seconds are dropped: 0:01:59.999 is still minute 1.
TEST(DateTime, DayAndMinuteOfTheYearCountInTheValuesOwnYear)
{
    struct
    {
        TDateTime value;
        int day, minute;
    } const cases[] = {
        {EncodeDateTime(2026, 1, 1, 0, 0), 1, 0},
        {EncodeDateTime(2026, 1, 1, 0, 1, 59, 999), 1, 1},
        {EncodeDateTime(2026, 3, 29, 2, 0), 88, (87 * 24 + 2) * 60},
        {EncodeDateTime(2024, 3, 29, 2, 0), 89, (88 * 24 + 2) * 60},
        {EncodeDateTime(2024, 12, 31, 23, 59), 366, (365 * 24 + 23) * 60 + 59},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DayOfTheYear(c.value), c.day) << DateTimeToStr(c.value).toStdString();
        EXPECT_EQ(MinuteOfTheYear(c.value), c.minute) << DateTimeToStr(c.value).toStdString();
    }
}

TEST(DateTime, QtConversionsKeepTheFieldsAsTheyStand)
{
    const QDateTime local(QDate(2026, 7, 14), QTime(21, 5, 7, 250), Qt::LocalTime);
    const TDateTime value = FromQDateTime(local);
    EXPECT_EQ(ToQDateTime(value), local);
    // Equal QDateTime values only stand for the same moment, so the time spec needs its own check.
    EXPECT_EQ(ToQDateTime(value).timeSpec(), Qt::LocalTime);
    // A universal QDateTime gives its own fields, not the local time of that moment.
    const QDateTime utc(QDate(2026, 7, 14), QTime(21, 5, 7, 250), Qt::UTC);
    EXPECT_EQ(FromQDateTime(utc), value);
    // An invalid QDateTime becomes 0, which is also the value of midnight on day 0; the two cannot
    // be told apart afterwards.
    EXPECT_EQ(FromQDateTime(QDateTime()), 0);
    EXPECT_EQ(ToQTime(value), QTime(21, 5, 7, 250));
    EXPECT_EQ(FromQTime(QTime(18, 0)), 0.75);
}

TEST(DateTime, NowComesFromTheProcessClock)
{
    test::TFakeClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 30, 5), Qt::LocalTime));
    SetClock(&clock);
    EXPECT_EQ(Now(), EncodeDateTime(2026, 12, 17, 6, 30, 5));
    // Exact equality shows that Today carries no time fraction.
    EXPECT_EQ(Today(), EncodeDate(2026, 12, 17));
    EXPECT_EQ(TimeToMinutes(TimeNow() - OneSecond * 5), 6 * 60 + 30);
    SetClock(nullptr);
}

// Two moments match when day, hour and minute agree, not when they lie less than a minute apart:
// 11:59:59.999 is one millisecond before noon but belongs to another minute.
TEST(DateTime, SameMinuteIgnoresSecondsOnly)
{
    const TDateTime noon = EncodeDateTime(2026, 5, 1, 12, 0);
    EXPECT_TRUE(SameMinute(noon, EncodeDateTime(2026, 5, 1, 12, 0, 59, 999)));
    // The sum may differ from the encoded 12:01 in its last bits, so comparing the doubles
    // themselves would not do.
    EXPECT_TRUE(SameMinute(noon + OneMinute, EncodeDateTime(2026, 5, 1, 12, 1)));
    EXPECT_FALSE(SameMinute(noon, EncodeDateTime(2026, 5, 1, 11, 59, 59, 999)));
    EXPECT_FALSE(SameMinute(noon, noon + 1));
    // These are -1.5 and 0.5. Their times of day are equal, so the day has to take part in the
    // comparison.
    EXPECT_FALSE(SameMinute(EncodeDateTime(1899, 12, 29, 12, 0), EncodeDateTime(1899, 12, 30, 12, 0)));
    EXPECT_EQ(TruncateToMinute(EncodeDateTime(2026, 5, 1, 12, 0, 59, 999)), noon);
}

TEST(DateTime, TextsCarryNoZoneName)
{
    const TDateTime t = EncodeDateTime(2026, 12, 17, 6, 30, 5);
    const QString text = DateTimeToStr(t);
    EXPECT_EQ(text, DateToStr(t) + QLatin1Char(' ') + TimeToStr(t));
    EXPECT_TRUE(TimeToStr(t).contains(QLatin1String("30")));
    // Dropping a zone name must not leave the blank that stood beside it.
    EXPECT_EQ(TimeToStr(t), TimeToStr(t).trimmed());
    EXPECT_FALSE(TimeToStr(t).contains(QLatin1String("UTC")));
    EXPECT_TRUE(text.contains(QLatin1String("2026"))) << text.toStdString();
}

// What DateTimeToStr writes (the controller's "Last Eeprom download") reads back to the second
// in locales of every shape (two-digit years, AM/PM before or after the time, dots in the time,
// the year first, other scripts): morning and evening, and years that a two-digit year could put
// in the wrong century.
TEST(DateTime, TextsReadBackInLocalesOfEveryShape)
{
    // Fixes today's date, so a reading that depends on it gives the same result on every run.
    test::TFakeClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 30, 5), Qt::LocalTime));
    SetClock(&clock);
    const TDateTime values[] = {
        EncodeDateTime(2026, 12, 17, 6, 30, 5), EncodeDateTime(2026, 3, 1, 23, 59, 59),
        EncodeDateTime(2001, 2, 3, 12, 0, 0),   EncodeDateTime(1990, 10, 31, 0, 0, 1),
        EncodeDateTime(2060, 7, 4, 13, 5, 0),
    };
    // Failures are gathered over all 80 texts and reported together, so one bad locale does not
    // hide the others.
    QStringList failed;
    const char *const names[] = {"C",     "en_US", "en_GB", "de_DE", "fr_FR", "fi_FI", "nl_NL", "hu_HU",
                                 "ko_KR", "ja_JP", "zh_CN", "ru_RU", "pt_BR", "sv_SE", "el_GR", "he_IL"};
    for (const char *name : names) {
        const QLocale locale(QString::fromLatin1(name));
        for (const TDateTime value : values) {
            const QString text = DateTimeToStr(value, locale);
            TDateTime back = 0;
            // The difference in days is turned into seconds and rounded, which forgives rounding
            // errors but not a whole second. A wrong century or a swapped AM and PM is far outside
            // that.
            if (!TryStrToDateTime(text, locale, back) || std::llround((back - value) * SecsPerDay) != 0)
                failed.append(locale.name() + QStringLiteral(": ") + text);
        }
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " texts, such as "
                                  << failed.mid(0, 10).join(QStringLiteral(" | ")).toStdString();

    // The last text has a valid date but hour 25. It must be refused as a whole, without handing
    // out the date alone.
    TDateTime untouched = 7;
    for (const char *text : {"", "yesterday", "17.12.2026 25:00:00"})
        EXPECT_FALSE(TryStrToDateTime(QString::fromLatin1(text), QLocale(QLocale::German), untouched))
            << text;
    EXPECT_EQ(untouched, 7);
    SetClock(nullptr);
}

// A stored moment ("Last Eeprom download") reads back whatever the locale was when it was
// written: the fixed ISO text in any zone, and the locale texts of older versions also after the
// system's locale changed. Read in Berlin (summer time, +02:00) on 15 June 2026 at noon.
TEST(DateTime, StoredTextsReadBackAfterAChangeOfLocale)
{
    const char *oldZone = std::getenv("TZ");
    // The text behind getenv's pointer may change once the variable is set, so it is copied first.
    // Afterwards oldZone serves only to tell whether TZ was set.
    const QByteArray savedZone = oldZone ? QByteArray(oldZone) : QByteArray();
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the new TZ; local times built from here on are Berlin times.
    tzset();
    class JuneClock final : public IClock
    {
    public:
        QDateTime Now() const override { return QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime); }
        QDateTime NowUtc() const override { return Now().toUTC(); }
        std::chrono::steady_clock::time_point Steady() const override { return {}; }
    } clock;
    SetClock(&clock);

    // Day 12 could also be a month, so reading the fields in the wrong order gives a valid date, 6
    // December, instead of an error.
    const TDateTime written = EncodeDateTime(2026, 6, 12, 18, 45, 7);
    EXPECT_EQ(DateTimeToStoredStr(written).toStdString(), "2026-06-12T18:45:07+02:00");
    struct Case
    {
        const char *what;
        QString text;
        const char *system; // the system locale when it is read
        // Empty means that the text must be refused.
        std::optional<TDateTime> read;
    };
    // The ISO texts name one moment through different offsets: 19:45:07 at +03:00 and 16:45:07 in
    // universal time are both 18:45:07 in Berlin.
    const Case cases[] = {
        {"as it is written now", DateTimeToStoredStr(written), "en_US", written},
        {"written in another zone", QStringLiteral("2026-06-12T19:45:07+03:00"), "de_DE", written},
        {"written in universal time", QStringLiteral("2026-06-12T16:45:07Z"), "ja_JP", written},
        {"German text, read in the same locale", DateTimeToStr(written, QLocale(QStringLiteral("de_DE"))), "de_DE",
         written},
        {"German text, read in American English", DateTimeToStr(written, QLocale(QStringLiteral("de_DE"))),
         "en_US", written},
        {"American text, read in German", DateTimeToStr(written, QLocale(QStringLiteral("en_US"))), "de_DE",
         written},
        // 12/06 read month first would be 6 December, still to come.
        {"British text, read in American English", DateTimeToStr(written, QLocale(QStringLiteral("en_GB"))),
         "en_US", written},
        {"French text, read in Japanese", DateTimeToStr(written, QLocale(QStringLiteral("fr_FR"))), "ja_JP",
         written},
        {"Japanese text, read in French", DateTimeToStr(written, QLocale(QStringLiteral("ja_JP"))), "fr_FR",
         written},
        {"Korean text, read in Finnish", DateTimeToStr(written, QLocale(QStringLiteral("ko_KR"))), "fi_FI", written},
        {"not a time", QStringLiteral("sometime last week"), "en_US", std::nullopt},
        {"empty (never downloaded or cleared)", QString(), "en_US", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text.toStdString());
        TDateTime value = 0;
        const bool read = TryStoredStrToDateTime(c.text, QLocale(QString::fromLatin1(c.system)), value);
        EXPECT_EQ(read, c.read.has_value());
        // Both must hold a value before they are compared; a mismatch has already been reported,
        // and reading an empty optional would be undefined.
        if (read && c.read) {
            EXPECT_EQ(std::llround((value - *c.read) * SecsPerDay), 0) << DateTimeToStr(value).toStdString();
        }
    }

    SetClock(nullptr);
    // A TZ that was set to an empty text is not the same as none, so the two cases are restored
    // differently.
    if (oldZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace
