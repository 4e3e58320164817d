// lumidor-test: threaded
#include "comm/datetime.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/my_sun_time.h"
#include "house/sun_time.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace lumidor;

namespace {

constexpr TCompassDirection N = TCompassDirection::North;
constexpr TCompassDirection S = TCompassDirection::South;
constexpr TCompassDirection E = TCompassDirection::East;
constexpr TCompassDirection W = TCompassDirection::West;

// Date-times are compared as plain numbers of days, so a failing check would print a bare day
// count; this makes the value readable in the message.
std::string Text(TDateTime value)
{
    return ToQDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
}

// Published sunrise and sunset times in universal time (almanac tables and the aviation
// daylight tables of the Netherlands, rounded to the minute).
struct SunCase
{
    const char *place;
    // Degrees, minutes and seconds are given without a sign; the direction supplies it, so {33,
    // 52, 0, S} lies at about -33.87 degrees.
    TSunAngle latitude;
    TSunAngle longitude;
    int year, month, day;
    // The date belongs to the expected value because an event may fall on the neighbouring
    // universal date: Sydney's sunrise for 21 June is 20:59 on 20 June.
    TDateTime sunrise; // date and time, UT
    TDateTime sunset;
};

const SunCase kSunCases[] = {
    {"equator at the March equinox",
     {0, 0, 0, N},
     {0, 0, 0, E},
     2024,
     3,
     20,
     EncodeDateTime(2024, 3, 20, 6, 3),
     EncodeDateTime(2024, 3, 20, 18, 12)},
    {"Amsterdam, midsummer",
     {52, 22, 0, N},
     {4, 54, 0, E},
     2024,
     6,
     21,
     EncodeDateTime(2024, 6, 21, 3, 18),
     EncodeDateTime(2024, 6, 21, 20, 6)},
    {"Amsterdam, midwinter",
     {52, 22, 0, N},
     {4, 54, 0, E},
     2024,
     12,
     21,
     EncodeDateTime(2024, 12, 21, 7, 48),
     EncodeDateTime(2024, 12, 21, 15, 29)},
    // Far east: the sun rises on the universal date before.
    {"Sydney, midwinter",
     {33, 52, 0, S},
     {151, 12, 0, E},
     2024,
     6,
     21,
     EncodeDateTime(2024, 6, 20, 20, 59),
     EncodeDateTime(2024, 6, 21, 6, 55)},
};

TEST(SunTime, MatchesPublishedTimesWithinTwoMinutes)
{
    for (const SunCase &c : kSunCases) {
        SCOPED_TRACE(c.place);
        TSunTime sun;
        // A new object follows the system zone, which would shift the results by the machine's
        // offset. With that off and the zone left at 0, the times come out in universal time, as
        // the table has them.
        sun.SetUseSysTimeZone(false);
        sun.SetLatitude(c.latitude);
        sun.SetLongitude(c.longitude);
        sun.SetDate(EncodeDateTime(c.year, c.month, c.day, 17, 45)); // the time of day plays no part
        const TDateTime sunrise = sun.Sunrise();
        const TDateTime sunset = sun.Sunset();
        EXPECT_NEAR(sunrise, c.sunrise, 2 * OneMinute) << Text(sunrise);
        EXPECT_NEAR(sunset, c.sunset, 2 * OneMinute) << Text(sunset);
        EXPECT_EQ(sun.Events(sun.Date()).Kind, TSunDay::Normal);
    }
}

// At four minutes per degree, 157.85 degrees west delay noon by about 10 h 31 min. Half of the 13
// h 26 min day on either side puts sunrise near 15:50 UT and sunset near 05:15 UT, so only the
// sunset changes date.
TEST(SunTime, FarWestSetsOnTheNextUniversalDate)
{
    // 157°51'W: local noon is near 22:30 UT, so the sunset falls after midnight UT.
    const TSunEvents events =
        TSunTime::ComputeUniversal(21.3, -157.85, TSunTime::OfficialZenith, EncodeDate(2024, 6, 21));
    EXPECT_EQ(DateOf(events.Sunrise), EncodeDate(2024, 6, 21)) << Text(events.Sunrise);
    EXPECT_EQ(DateOf(events.Sunset), EncodeDate(2024, 6, 22)) << Text(events.Sunset);
    EXPECT_NEAR(events.Sunset - events.Sunrise, 13 * OneHour + 26 * OneMinute, 3 * OneMinute);
}

// Inside the polar circles: no NaN, and a day of full or of no length about solar noon.
struct PolarCase
{
    const char *place;
    double latitude, longitude;
    int month, day;
    TSunDay kind;
};

// South and west are negative here, since the static calculation takes signed degrees. The two
// poles are the hardest rows: the cosine of the latitude, a divisor in the usual hour angle
// formula, vanishes there.
const PolarCase kPolarCases[] = {
    {"69.65N in June", 69.65, 18.95, 6, 21, TSunDay::PolarDay},
    {"69.65N in December", 69.65, 18.95, 12, 21, TSunDay::PolarNight},
    {"77.8S in June", -77.8, 166.7, 6, 21, TSunDay::PolarNight},
    {"77.8S in December", -77.8, 166.7, 12, 21, TSunDay::PolarDay},
    {"the north pole in June", 90, 0, 6, 21, TSunDay::PolarDay},
    {"the south pole in June", -90, 0, 6, 21, TSunDay::PolarNight},
};

TEST(SunTime, PolarDayAndNightGiveDefinedTimes)
{
    for (const PolarCase &c : kPolarCases) {
        SCOPED_TRACE(c.place);
        const TSunEvents events = TSunTime::ComputeUniversal(
            c.latitude, c.longitude, TSunTime::OfficialZenith, EncodeDate(2024, c.month, c.day));
        // The assert ends the test at the first value that is not finite, so the comparisons below
        // work on real numbers.
        ASSERT_TRUE(std::isfinite(events.Sunrise) && std::isfinite(events.Sunset) &&
                    std::isfinite(events.SolarNoon));
        EXPECT_EQ(events.Kind, c.kind);
        // Solar noon lies near 12:00 minus four minutes per degree east.
        EXPECT_NEAR(TimeOf(events.SolarNoon + c.longitude / 360.0), 0.5, 20 * OneMinute)
            << Text(events.SolarNoon);
        // A polar day runs from half a day before solar noon to half a day after it, while a polar
        // night puts both events on noon itself. At 18.95 degrees east noon is near 10:44 UT, so
        // the June day runs from about 22:44 to 22:44.
        const double halfDay = c.kind == TSunDay::PolarDay ? 0.5 : 0.0;
        EXPECT_NEAR(events.Sunrise, events.SolarNoon - halfDay, OneSecond) << Text(events.Sunrise);
        EXPECT_NEAR(events.Sunset, events.SolarNoon + halfDay, OneSecond) << Text(events.Sunset);
    }
}

TEST(SunTime, EveryDayOfAYearIsFiniteAndOrderedFromEquatorToPole)
{
    // Includes the days around the polar circles' edges, where the hour angle just exists.
    for (double latitude : {0.0, 45.0, 66.0, 67.5, 68.5, 72.0, -66.5, -68.0}) {
        // 2024 is a leap year, hence 366 days.
        for (int d = 0; d < 366; ++d) {
            const TDateTime day = EncodeDate(2024, 1, 1) + d;
            const TSunEvents e = TSunTime::ComputeUniversal(latitude, 10, TSunTime::OfficialZenith, day);
            // Asserts stop at the first bad day; otherwise one fault could be reported for up to 8
            // x 366 days.
            ASSERT_TRUE(std::isfinite(e.Sunrise) && std::isfinite(e.Sunset)) << latitude << " " << d;
            // Equality has to pass, because sunrise and sunset coincide in a polar night. The next
            // check likewise admits a span of exactly one day, which a polar day has.
            ASSERT_LE(e.Sunrise, e.Sunset) << latitude << " " << Text(day);
            ASSERT_LE(e.Sunset - e.Sunrise, 1.0) << latitude << " " << Text(day);
        }
    }
}

TEST(SunTime, OutOfRangeInputGivesDefinedTimes)
{
    const TDateTime day = EncodeDate(2024, 6, 21);
    // Longitudes one turn apart are the same place; a latitude past the pole is the pole.
    EXPECT_NEAR(TSunTime::ComputeUniversal(52, 364.9, TSunTime::OfficialZenith, day).Sunrise,
                TSunTime::ComputeUniversal(52, 4.9, TSunTime::OfficialZenith, day).Sunrise, OneSecond);
    EXPECT_EQ(TSunTime::ComputeUniversal(95, 0, TSunTime::OfficialZenith, day).Kind, TSunDay::PolarDay);
    // With not-a-number for latitude, longitude and zenith, no particular time is expected, only
    // that the results are finite.
    const TSunEvents nan = TSunTime::ComputeUniversal(std::nan(""), std::nan(""), std::nan(""), day);
    EXPECT_TRUE(std::isfinite(nan.Sunrise) && std::isfinite(nan.Sunset));
}

TEST(SunTime, TimeZoneShiftsTheResultsUnlessItIsTheSystemOne)
{
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    sun.SetLatitude({52, 22, 0, N});
    sun.SetLongitude({4, 54, 0, E});
    sun.SetDate(EncodeDate(2024, 12, 21));
    const TDateTime universal = sun.Sunrise();
    // The zone is in hours and is added to the universal result. Below, Amsterdam's midsummer
    // sunrise of 03:18 UT therefore becomes 05:18.
    sun.SetTimeZone(2);
    EXPECT_NEAR(sun.Sunrise(), universal + 2 * OneHour, OneSecond);
    // SunriseOn leaves the set date alone.
    EXPECT_NEAR(sun.SunriseOn(EncodeDate(2024, 6, 21)), EncodeDateTime(2024, 6, 21, 5, 18), 2 * OneMinute);
    EXPECT_EQ(sun.Date(), EncodeDate(2024, 12, 21));
}

TEST(SunTime, ComponentDefaults)
{
    TSunTime sun;
    EXPECT_TRUE(sun.UseSysTimeZone());
    // The 50 arc minutes beyond 90 degrees cover the refraction at the horizon and the radius of
    // the solar disc.
    EXPECT_DOUBLE_EQ(sun.Zenith(), 90.0 + 50.0 / 60.0);
    EXPECT_DOUBLE_EQ(sun.TimeZone(), 0);
}

TEST(SunTime, WorkersComputeWhileTheMainThreadChangesTheLocation)
{
    // The image builder asks from worker threads while the options move the location.
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    // The worker only raises this flag; the verdict is given on the main thread after the join.
    std::atomic<bool> bad{false};
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            const TDateTime sunrise = sun.SunriseOn(EncodeDate(2024, 3, 20));
            // Either place's sunrise, never a mix of the two: 6:04 at 0°/0°, 5:47 at 0°/4°E.
            const TDateTime t = TimeOf(sunrise);
            // Four degrees of longitude move sunrise by 16 minutes, so the two windows, 6:02 to
            // 6:06 and 5:46 to 5:50, cannot overlap.
            if (!(std::abs(t - EncodeTime(6, 4)) < 2 * OneMinute ||
                  std::abs(t - EncodeTime(5, 48)) < 2 * OneMinute))
                bad = true;
        }
    });
    for (int i = 0; i < 2000; ++i)
        sun.SetLongitude({i % 2 ? 4 : 0, 0, 0, E});
    // The join must come before the flag is read and before the locals the worker refers to go
    // away; destroying a thread that is still joinable would end the program.
    worker.join();
    EXPECT_FALSE(bad);
}

// The location as the options dialog stores it.
struct LocationCase
{
    const char *what;
    // Directions are stored as numbers whose meaning differs per axis: for latitude 0 is north and
    // 1 south, for longitude 0 is west and 1 east. Other numbers fall back to north and west.
    int latDeg, latMin, latSec, latDir;
    int lonDeg, lonMin, lonSec, lonDir;
    double latitude, longitude;
};

// The expected values are signed decimal degrees: 33 degrees 52 minutes 30 seconds with latitude
// direction 1 gives -33.875.
const LocationCase kLocationCases[] = {
    {"north and east", 52, 22, 0, 0, 4, 54, 0, 1, 52 + 22 / 60.0, 4.9},
    {"south and east", 33, 52, 30, 1, 151, 12, 36, 1, -(33 + 52 / 60.0 + 30 / 3600.0),
     151 + 12 / 60.0 + 36 / 3600.0},
    {"north and west", 40, 42, 46, 0, 74, 0, 22, 0, 40 + 42 / 60.0 + 46 / 3600.0, -(74 + 22 / 3600.0)},
    {"an unknown direction counts as the default", 10, 0, 0, 7, 20, 0, 0, 2, 10, -20},
};

TEST(MySunTime, ReadLocationTakesDegreesMinutesSecondsAndDirections)
{
    test::TempXdg xdg;
    for (const LocationCase &c : kLocationCases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new settings object and writes all eight keys, so nothing depends on the
        // row before.
        TThreadRegistryIniFile settings;
        namespace K = keys::Location;
        settings.Write(K::LatitudeDegrees, c.latDeg);
        settings.Write(K::LatitudeMinutes, c.latMin);
        settings.Write(K::LatitudeSeconds, c.latSec);
        settings.Write(K::LatitudeDirection, c.latDir);
        settings.Write(K::LongitudeDegrees, c.lonDeg);
        settings.Write(K::LongitudeMinutes, c.lonMin);
        settings.Write(K::LongitudeSeconds, c.lonSec);
        settings.Write(K::LongitudeDirection, c.lonDir);
        // The constructor already reads the location from the settings it is given; no
        // ReadLocation call is needed.
        TMySunTime sun(settings);
        EXPECT_NEAR(sun.Latitude().Value(), c.latitude, 1e-9);
        EXPECT_NEAR(sun.Longitude().Value(), c.longitude, 1e-9);
        EXPECT_FALSE(sun.UseSysTimeZone());
    }
}

TEST(MySunTime, DefaultsAreZeroZeroInUniversalTimeAndReadLocationFollowsChanges)
{
    test::TempXdg xdg;
    // The object built without an argument takes its location from these installed settings, so
    // they must be in place first.
    InstallSettings(std::make_unique<TThreadRegistryIniFile>());
    TMySunTime sun;
    EXPECT_EQ(sun.Latitude().Value(), 0);
    EXPECT_EQ(sun.Longitude().Value(), 0);
    sun.SetDate(EncodeDate(2024, 3, 20));
    EXPECT_NEAR(sun.Sunrise(), EncodeDateTime(2024, 3, 20, 6, 3), 2 * OneMinute);

    // The options change the location; the object follows only when told.
    namespace K = keys::Location;
    // Seconds and latitude direction stay unwritten and keep their defaults, zero and north. The
    // longitude direction has to be written, as its default is west.
    Settings().Write(K::LatitudeDegrees, 52);
    Settings().Write(K::LatitudeMinutes, 22);
    Settings().Write(K::LongitudeDegrees, 4);
    Settings().Write(K::LongitudeMinutes, 54);
    Settings().Write(K::LongitudeDirection, 1);
    // Switched on so that the check after ReadLocation shows that reading the location turns it
    // off again.
    sun.SetUseSysTimeZone(true);
    EXPECT_EQ(sun.Latitude().Value(), 0);
    sun.ReadLocation();
    EXPECT_FALSE(sun.UseSysTimeZone());
    sun.SetDate(EncodeDate(2024, 12, 21));
    EXPECT_NEAR(sun.Sunset(), EncodeDateTime(2024, 12, 21, 15, 29), 2 * OneMinute);
    FreeSettings();
}

} // namespace
