// lumidor-test: threaded
#include "comm/time_zone.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumidor;

namespace {

TDateTime At(int y, int mo, int d, int h, int mi = 0)
{
    return EncodeDateTime(y, mo, d, h, mi);
}

std::string Text(TDateTime t)
{
    return ToQDateTime(t).toString(Qt::ISODate).toStdString();
}

QTimeZone Zone(const char *id)
{
    const QTimeZone zone{QByteArray(id)};
    EXPECT_TRUE(zone.isValid()) << id << ": install the tzdata package";
    return zone;
}

struct TZoneCase
{
    const char *id;
    TDateTime dstStart, dstEnd;
    int dstBias;      // minutes, signed as the usual daylight bias
    int timeZoneBias; // minutes: universal time = local standard time + bias
};

// 2026's changes, as local wall-clock time just before each change.
const TZoneCase kZones[] = {
    {"Europe/Amsterdam", At(2026, 3, 29, 2), At(2026, 10, 25, 3), -60, -60},
    {"Australia/Sydney", At(2026, 10, 4, 2), At(2026, 4, 5, 3), -60, -600},
    {"America/New_York", At(2026, 3, 8, 2), At(2026, 11, 1, 2), -60, 300},
    {"Australia/Lord_Howe", At(2026, 10, 4, 2), At(2026, 4, 5, 2), -30, -630},
    // Its zone data calls winter a negative daylight period; the usual biases still result.
    {"Europe/Dublin", At(2026, 3, 29, 1), At(2026, 10, 25, 2), -60, 0},
    {"UTC", 0, 0, 0, 0},
    {"Asia/Kolkata", 0, 0, 0, -330},
    {"Asia/Tokyo", 0, 0, 0, -540},
};

void ExpectBias(TDateTime bias, bool positive, int minutes)
{
    EXPECT_EQ(TimeToMinutes(bias), std::abs(minutes));
    EXPECT_EQ(positive, minutes >= 0);
}

TEST(TimeZone, ReadsChangesAndBiasesFromTheZone)
{
    for (const TZoneCase &c : kZones) {
        SCOPED_TRACE(c.id);
        const TTimeZoneInfo info = ReadTimeZoneInfo(Zone(c.id), 2026);
        EXPECT_EQ(Text(info.DSTStart), Text(c.dstStart));
        EXPECT_EQ(Text(info.DSTEnd), Text(c.dstEnd));
        ExpectBias(info.DSTBias, info.DSTBiasPositive, c.dstBias);
        ExpectBias(info.TimeZoneBias, info.TimeZoneBiasPositive, c.timeZoneBias);
        EXPECT_FALSE(info.TimeZoneText.isEmpty());
        EXPECT_EQ(info.TimeZoneText.contains(QLatin1String(" + ")), info.HasDST())
            << info.TimeZoneText.toStdString();
    }
}

TEST(TimeZone, NamesTheStandardAndDaylightTime)
{
    const TTimeZoneInfo info = ReadTimeZoneInfo(Zone("Europe/Amsterdam"), 2026);
    const QStringList names = info.TimeZoneText.split(QStringLiteral(" + "));
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);
}

TEST(TimeZone, InvalidZoneGivesZerosAndItsText)
{
    const TTimeZoneInfo info = ReadTimeZoneInfo(QTimeZone(), 2026);
    EXPECT_EQ(info.TimeZoneText, QStringLiteral("Invalid time zone"));
    EXPECT_EQ(info.DSTStart, 0);
    EXPECT_EQ(info.DSTEnd, 0);
    EXPECT_EQ(info.DSTBias, 0);
    EXPECT_EQ(info.TimeZoneBias, 0);
    EXPECT_TRUE(info.DSTBiasPositive);
    EXPECT_TRUE(info.TimeZoneBiasPositive);
}

TEST(TimeZone, LogLinesShowTheChangesOrTheirAbsence)
{
    const TTimeZoneInfo amsterdam = ReadTimeZoneInfo(Zone("Europe/Amsterdam"), 2026);
    EXPECT_EQ(TimeZoneLogLines(amsterdam),
              QStringList({QStringLiteral("Time zone: ") + amsterdam.TimeZoneText,
                           QStringLiteral("DST time: ") + DateTimeToStr(At(2026, 3, 29, 2)),
                           QStringLiteral("Standard time: ") + DateTimeToStr(At(2026, 10, 25, 3))}));

    const TTimeZoneInfo kolkata = ReadTimeZoneInfo(Zone("Asia/Kolkata"), 2026);
    EXPECT_EQ(
        TimeZoneLogLines(kolkata),
        QStringList({QStringLiteral("Time zone: ") + kolkata.TimeZoneText,
                     QStringLiteral("Current timezone does not have DST or automatic adjusting of clock "
                                    "for DST has been disabled")}));
    EXPECT_EQ(TimeZoneLogLines(ReadTimeZoneInfo(QTimeZone(), 2026)).first(),
              QStringLiteral("Time zone: Invalid time zone"));
}

struct TConversionCase
{
    const char *id;
    TDateTime local;     // local wall-clock time
    TDateTime interface; // the same moment in standard time
};

const TConversionCase kConversions[] = {
    {"Europe/Amsterdam", At(2026, 7, 1, 12), At(2026, 7, 1, 11)},
    {"Europe/Amsterdam", At(2026, 1, 15, 12), At(2026, 1, 15, 12)},
    {"Europe/Amsterdam", At(2026, 3, 29, 1, 59), At(2026, 3, 29, 1, 59)},
    {"Europe/Amsterdam", At(2026, 3, 29, 3, 0), At(2026, 3, 29, 2, 0)},
    {"Europe/Amsterdam", At(2026, 10, 25, 2, 59), At(2026, 10, 25, 1, 59)},
    {"Europe/Amsterdam", At(2026, 10, 25, 3, 0), At(2026, 10, 25, 3, 0)},
    // The period is applied as the same calendar span in other years.
    {"Europe/Amsterdam", At(2031, 8, 1, 12), At(2031, 8, 1, 11)},
    {"Australia/Sydney", At(2026, 1, 15, 12), At(2026, 1, 15, 11)},
    {"Australia/Sydney", At(2026, 12, 31, 23, 30), At(2026, 12, 31, 22, 30)},
    {"Australia/Sydney", At(2026, 7, 1, 12), At(2026, 7, 1, 12)},
    {"Australia/Sydney", At(2026, 4, 5, 3, 0), At(2026, 4, 5, 3, 0)},
    {"Australia/Sydney", At(2026, 10, 4, 3, 0), At(2026, 10, 4, 2, 0)},
    {"UTC", At(2026, 7, 1, 12), At(2026, 7, 1, 12)},
    {"Asia/Kolkata", At(2026, 7, 1, 12), At(2026, 7, 1, 12)},
};

TEST(TimeZone, LocalAndInterfaceTimeConvertByTheDaylightBias)
{
    for (const TConversionCase &c : kConversions) {
        SCOPED_TRACE(std::string(c.id) + " " + Text(c.local));
        RefreshTimeZoneInfo(Zone(c.id), 2026);
        EXPECT_EQ(Text(LocalToInterfaceTime(c.local)), Text(c.interface));
        EXPECT_EQ(Text(InterfaceToLocalTime(c.interface)), Text(c.local));
    }
}

// Universal noon of every day of the year converts to the local time that the zone data gives.
// Noon keeps clear of the night-time changes, where standard and local time overlap.
TEST(TimeZone, UniversalToLocalAgreesWithTheZoneAllYear)
{
    const char *zones[] = {"Europe/Amsterdam",    "Australia/Sydney", "America/New_York",
                           "Australia/Lord_Howe", "Europe/Dublin",    "UTC",
                           "Asia/Kolkata",        "Africa/Casablanca"};
    for (const char *id : zones) {
        SCOPED_TRACE(id);
        const QTimeZone zone = Zone(id);
        RefreshTimeZoneInfo(zone, 2026);
        for (QDate day(2026, 1, 1); day.year() == 2026; day = day.addDays(1)) {
            const QDateTime utc(day, QTime(12, 0), Qt::UTC);
            const TDateTime expected = FromQDateTime(utc.toTimeZone(zone));
            ASSERT_EQ(Text(UniversalToLocalTime(FromQDateTime(utc))), Text(expected))
                << day.toString().toStdString();
        }
    }
}

TEST(TimeZone, UniversalToLocalExamples)
{
    RefreshTimeZoneInfo(Zone("Europe/Amsterdam"), 2026);
    EXPECT_EQ(Text(UniversalToLocalTime(At(2026, 7, 1, 10))), Text(At(2026, 7, 1, 12)));
    EXPECT_EQ(Text(UniversalToLocalTime(At(2026, 1, 15, 10))), Text(At(2026, 1, 15, 11)));
    RefreshTimeZoneInfo(Zone("Australia/Sydney"), 2026);
    EXPECT_EQ(Text(UniversalToLocalTime(At(2026, 1, 15, 1))), Text(At(2026, 1, 15, 12)));
    EXPECT_EQ(Text(UniversalToLocalTime(At(2026, 7, 1, 2))), Text(At(2026, 7, 1, 12)));
    RefreshTimeZoneInfo(Zone("America/New_York"), 2026);
    EXPECT_EQ(Text(UniversalToLocalTime(At(2026, 1, 1, 3))), Text(At(2025, 12, 31, 22)));
    RefreshTimeZoneInfo(Zone("UTC"), 2026);
    EXPECT_EQ(Text(UniversalToLocalTime(At(2026, 7, 1, 10))), Text(At(2026, 7, 1, 10)));
}

// The system zone is the one the environment names; a change of it is seen by the next refresh.
TEST(TimeZone, RefreshReadsTheSystemZone)
{
    const QByteArray saved = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Australia/Sydney");
    RefreshTimeZoneInfo();
    const auto sydney = TimeZoneInfo();
    qputenv("TZ", "Asia/Kolkata");
    RefreshTimeZoneInfo();
    const auto kolkata = TimeZoneInfo();
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    RefreshTimeZoneInfo();

    ASSERT_TRUE(sydney->HasDST());
    EXPECT_EQ(ToQDate(sydney->DSTStart).month(), 10);
    EXPECT_EQ(ToQDate(sydney->DSTEnd).month(), 4);
    EXPECT_EQ(ToQDate(sydney->DSTStart).year(), Clock().Now().date().year());
    EXPECT_FALSE(kolkata->HasDST());
    EXPECT_EQ(TimeToMinutes(kolkata->TimeZoneBias), 330);
}

TEST(TimeZone, ZoneWithoutDaylightSavingLeavesEveryTimeAlone)
{
    RefreshTimeZoneInfo(Zone("Asia/Tokyo"), 2026);
    EXPECT_FALSE(TimeZoneInfo()->HasDST());
    EXPECT_EQ(DSTStart(), 0);
    EXPECT_EQ(DSTEnd(), 0);
    for (int month = 1; month <= 12; ++month) {
        const TDateTime t = At(2026, month, 10, 12, 34);
        EXPECT_EQ(LocalToInterfaceTime(t), t);
        EXPECT_EQ(InterfaceToLocalTime(t), t);
    }
}

TEST(TimeZone, CompareTimesIgnoringSeconds)
{
    struct
    {
        TDateTime a, b;
        bool same;
    } const cases[] = {
        {At(2026, 5, 1, 8, 15), EncodeDateTime(2026, 5, 1, 8, 15, 59, 999), true},
        {At(2026, 5, 1, 8, 15), At(2026, 5, 1, 8, 16), false},
        {At(2026, 5, 1, 8, 15), At(2026, 5, 2, 8, 15), false},
        {MinutesToTime(390), EncodeTime(6, 30, 30), true},
        {At(2026, 5, 1, 8, 16) - OneMinute, At(2026, 5, 1, 8, 15), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompareTimesIgnoringSeconds(c.a, c.b), c.same) << Text(c.a) << " " << Text(c.b);
}

// Worker threads read the information while the main thread refreshes it: every answer must
// belong to one of the two zones, never to a mix.
TEST(TimeZone, ReadersSeeWholeSnapshots)
{
    const QTimeZone amsterdam = Zone("Europe/Amsterdam");
    const QTimeZone sydney = Zone("Australia/Sydney");
    RefreshTimeZoneInfo(amsterdam, 2026);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        const TDateTime utc = At(2026, 1, 15, 1);
        const TDateTime inAmsterdam = At(2026, 1, 15, 2);
        const TDateTime inSydney = At(2026, 1, 15, 12);
        while (!stop) {
            const TDateTime local = UniversalToLocalTime(utc);
            if (!SameMinute(local, inAmsterdam) && !SameMinute(local, inSydney))
                ++bad;
        }
    });
    for (int i = 0; i < 100; ++i)
        RefreshTimeZoneInfo(i % 2 ? amsterdam : sydney, 2026);
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
