// Known houses and the images built from them. Every image, its resolution search, its macro
// addresses and the computer's plan of the same house are kept in tests/data/eeprom: a change to
// the builder that alters any of them, by a single byte, shows here. The houses cover fixed,
// dusk and dawn edges, weekdays, date ranges over the summer-time changes and the new year,
// security and repeated edges, dim levels, macros shared by timers and macro units, the three
// optimisation levels, houses that need the resolution search and images that do not fit; three
// hundred more houses are drawn from seeds.
//
// After a deliberate change of the image, write the new data with LUMIDOR_WRITE_GOLDEN=1 set,
// and look at the difference before committing it.
#include "eeprom_fixture.h"

#include <QCryptographicHash>
#include <QFile>

#include <map>
#include <random>
#include <string>

using namespace lumidor;
using namespace lumidor::test;

namespace {

constexpr TUnitType Appliance = 1; // On and Off only
constexpr TUnitType Dimmer = 7;    // Dim and Bright, no extended codes
constexpr TUnitType Preset = 6;    // preset dim level
constexpr TUnitType Shutter = 14;  // shutter level

constexpr std::uint8_t Weekdays = 0b0111110;
constexpr std::uint8_t Weekend = 0b1000001;

TMacroAction Action(THouseCode house, TUnitCode unit, TX10Function function, int delayMinutes = 0,
                    TDimLevel dims = 0)
{
    return TMacroAction(house, unit, function, TExtendedCode::PresetDimLevel, dims, TDimDuration::Seconds3_7,
                        false, MinutesToTime(delayMinutes));
}

// A timer of the device with neither edge set; the cases set what they need.
TX10Timer &NewTimer(TTestHouse &house, const TFakeDevice &device, std::uint8_t days, QDate from, QDate to)
{
    TX10Timer &t = *house.TimersOf(device).AddNew();
    t.Days = days;
    t.FromDate = FromQDate(from);
    t.ToDate = FromQDate(to);
    t.On->TimeSetting = TTimeSetting::None;
    t.Off->TimeSetting = TTimeSetting::None;
    return t;
}

TX10Timer &YearTimer(TTestHouse &house, const TFakeDevice &device, std::uint8_t days = AllWeekdays)
{
    return NewTimer(house, device, days, QDate(2026, 1, 1), QDate(2026, 12, 31));
}

void Fixed(TSingleTimer &edge, int h, int m)
{
    edge.TimeSetting = TTimeSetting::Time;
    edge.Time = EncodeTime(h, m);
}

// A dusk or dawn edge; a negative delay counts before the sun time.
void Sun(TSingleTimer &edge, TTimeSetting setting, int delayMinutes, int notEarlier = 0,
         int notLater = 24 * 60 - 1)
{
    edge.TimeSetting = setting;
    edge.Delay = MinutesToTime(std::abs(delayMinutes));
    edge.DelayDirection = delayMinutes < 0 ? DelayBefore : DelayAfter;
    edge.NotEarlierThan = MinutesToTime(notEarlier);
    edge.NotLaterThan = MinutesToTime(notLater) + 59 * OneSecond;
}

THouseCode HouseOf(int i)
{
    return THouseCode('A' + i / 16);
}

TUnitCode UnitOf(int i)
{
    return TUnitCode(1 + i % 16);
}

// Fixed edges: weekdays, date ranges over the summer-time changes, the skipped hour, edges that
// move over midnight and over the new year, security and repeated edges, the dim rows, an
// inactive device, an edge the computer keeps, 29 February, and pairs the joins take together.
void FixedEdges(TTestHouse &house)
{
    TFakeDevice &a1 = house.Add('A', 1, Appliance, QStringLiteral("Porch"));
    TX10Timer &workdays = YearTimer(house, a1, Weekdays);
    Fixed(*workdays.On, 6, 30);
    Fixed(*workdays.Off, 8, 0);
    TX10Timer &weekend = YearTimer(house, a1, Weekend);
    Fixed(*weekend.On, 9, 0);
    Fixed(*weekend.Off, 23, 30);
    weekend.Off->Security = true;
    // The same action on Monday and on Wednesday, and on Fridays in two adjoining halves.
    Fixed(*NewTimer(house, a1, 1 << 1, QDate(2026, 5, 1), QDate(2026, 5, 31)).On, 12, 0);
    Fixed(*NewTimer(house, a1, 1 << 3, QDate(2026, 5, 1), QDate(2026, 5, 31)).On, 12, 0);
    Fixed(*NewTimer(house, a1, 1 << 5, QDate(2026, 1, 1), QDate(2026, 6, 30)).On, 13, 0);
    Fixed(*NewTimer(house, a1, 1 << 5, QDate(2026, 7, 1), QDate(2026, 12, 31)).On, 13, 0);

    TFakeDevice &a2 = house.Add('A', 2, Dimmer, QStringLiteral("Hall"));
    TX10Timer &spring = NewTimer(house, a2, AllWeekdays, QDate(2026, 3, 1), QDate(2026, 4, 30));
    spring.DimLevel = 40;
    Fixed(*spring.On, 2, 30);  // the skipped hour of 29 March
    Fixed(*spring.Off, 0, 20); // an hour earlier in summer: the day before

    TFakeDevice &a3 = house.Add('A', 3, Preset, QStringLiteral("Desk"));
    a3.Duration = TDimDuration::Minute1;
    TX10Timer &autumn = NewTimer(house, a3, AllWeekdays, QDate(2026, 10, 15), QDate(2026, 11, 15));
    autumn.DimLevel = 70;
    Fixed(*autumn.On, 18, 0);
    autumn.On->Multiple = true;
    Fixed(*autumn.Off, 23, 50);
    autumn.Off->Security = true; // late: its macro waits an hour instead

    TFakeDevice &a4 = house.Add('A', 4, Shutter, QStringLiteral("Blind"));
    TX10Timer &blind = YearTimer(house, a4);
    blind.DimLevel = 50;
    Fixed(*blind.On, 7, 15);
    Fixed(*blind.Off, 21, 0);

    TFakeDevice &a5 = house.Add('A', 5, Dimmer, QStringLiteral("Night light"));
    TX10Timer &night = YearTimer(house, a5, 0b0010101);
    night.Relative = true;
    night.DimLevel = -30;
    night.BrightenFirst = true;
    Fixed(*night.On, 0, 10);
    night.On->Security = true; // before midnight, and before the new year from 1 January

    TFakeDevice &a6 = house.Add('A', 6, Dimmer, QStringLiteral("Reading"));
    TX10Timer &reading = NewTimer(house, a6, 0b0010100, QDate(2026, 6, 1), QDate(2026, 8, 31));
    reading.Relative = true;
    reading.DimLevel = 30;
    Fixed(*reading.On, 19, 0);
    Fixed(*reading.Off, 22, 45);
    reading.Off->Multiple = true;

    TFakeDevice &a7 = house.Add('A', 7, Appliance, QStringLiteral("Pump"));
    TX10Timer &pump = YearTimer(house, a7);
    Fixed(*pump.On, 5, 0);
    pump.On->StoreInInterface = false;
    Fixed(*pump.Off, 22, 0);

    TFakeDevice &a8 = house.Add('A', 8, Appliance, QStringLiteral("Unplugged"));
    a8.Active = false;
    Fixed(*YearTimer(house, a8).On, 10, 0);

    TFakeDevice &a9 = house.Add('A', 9, Appliance, QStringLiteral("Leap"));
    TX10Timer &leap = NewTimer(house, a9, AllWeekdays, QDate(2024, 2, 29), QDate(2024, 3, 2));
    Fixed(*leap.On, 8, 0);

    TFakeDevice &a10 = house.Add('A', 10, Appliance, QStringLiteral("Late"));
    TX10Timer &late = NewTimer(house, a10, 1 << 6, QDate(2026, 12, 1), QDate(2026, 12, 31));
    Fixed(*late.On, 23, 40);
    late.On->Security = true;
    late.Off->Security = true; // kept in the record though the Off edge is not set
}

// Dusk and dawn at a real place: delays before and after, both limits, part-year ranges, sun and
// fixed edges in one timer, security on a sun edge.
void SunEdges(TTestHouse &house)
{
    TFakeDevice &b1 = house.Add('B', 1, Appliance, QStringLiteral("Garden"));
    TX10Timer &garden = YearTimer(house, b1);
    Sun(*garden.On, TTimeSetting::Dusk, -20);
    Fixed(*garden.Off, 23, 0);

    TFakeDevice &b2 = house.Add('B', 2, Dimmer, QStringLiteral("Path"));
    TX10Timer &path = YearTimer(house, b2);
    path.DimLevel = 60;
    Sun(*path.On, TTimeSetting::Dusk, 15, 0, 20 * 60);    // never later than 20:00
    Sun(*path.Off, TTimeSetting::Dawn, -30, 6 * 60 + 30); // never earlier than 6:30

    TFakeDevice &b3 = house.Add('B', 3, Appliance, QStringLiteral("Coop"));
    TX10Timer &coop = NewTimer(house, b3, Weekdays, QDate(2026, 2, 10), QDate(2026, 9, 20));
    Sun(*coop.On, TTimeSetting::Dawn, 0, 0, 7 * 60);
    Sun(*coop.Off, TTimeSetting::Dusk, 45, 19 * 60, 22 * 60 + 30);

    TFakeDevice &b4 = house.Add('B', 4, Appliance, QStringLiteral("Sign"));
    TX10Timer &sign = NewTimer(house, b4, Weekend, QDate(2026, 11, 1), QDate(2026, 12, 31));
    Sun(*sign.On, TTimeSetting::Dusk, -60);
    sign.On->Security = true;
    Sun(*sign.Off, TTimeSetting::Dawn, 120);

    // The same sun edge on two devices that a macro unit also switches.
    TFakeDevice &b5 = house.Add('B', 5, Appliance, QStringLiteral("Left"));
    TFakeDevice &b6 = house.Add('B', 6, Appliance, QStringLiteral("Right"));
    for (TFakeDevice *d : {&b5, &b6}) {
        TX10Timer &t = YearTimer(house, *d);
        Sun(*t.On, TTimeSetting::Dusk, 0);
        Sun(*t.Off, TTimeSetting::Dawn, 0);
    }
    TFakeDevice &b7 = house.Add('B', 7, UnitTypeMacro, QStringLiteral("Both"));
    b7.OnMacro.Add(Action('B', 5, TX10Function::On));
    b7.OnMacro.Add(Action('B', 6, TX10Function::On));
    b7.OnMacro.OffIsOn = true;
}

// Macros shared by timers and macro units: one macro unit started by several timers, equal
// macros of several units merged with their initiators (more than seven of them), a macro the
// computer keeps, an unstorable one, edges that fold into one record and edges too far apart, and
// a macro that starts with a delay.
void SharedMacros(TTestHouse &house)
{
    for (int i = 0; i < 6; ++i)
        house.Add('C', TUnitCode(1 + i), i % 2 ? Dimmer : Appliance, QStringLiteral("C%1").arg(1 + i));
    TFakeDevice &scene = house.Add('D', 1, UnitTypeMacro, QStringLiteral("Evening"));
    scene.OnMacro.Add(Action('C', 1, TX10Function::On));
    scene.OnMacro.Add(Action('C', 3, TX10Function::On));
    scene.OnMacro.Add(Action('C', 2, TX10Function::Dim, 10, 40));
    scene.OnMacro.OffIsOn = true;
    scene.OffMacro.Add(Action('C', 5, TX10Function::Off)); // unused: the On macro serves as Off
    for (const auto &[h, m] : {std::pair{17, 0}, std::pair{18, 30}, std::pair{21, 45}})
        Fixed(*YearTimer(house, scene, h == 18 ? Weekdays : AllWeekdays).On, h, m);

    // Nine units with one and the same On macro: one macro, nine start initiators.
    for (int i = 0; i < 9; ++i) {
        TFakeDevice &unit =
            house.Add('E', TUnitCode(1 + i), UnitTypeMacro, QStringLiteral("All off %1").arg(i));
        unit.OnMacro.Add(Action('C', 1, TX10Function::Off));
        unit.OnMacro.Add(Action('C', 4, TX10Function::Off));
        unit.OffMacro.Add(Action('C', 6, TX10Function::On, 3));
    }
    TFakeDevice &kept = house.Add('D', 2, UnitTypeMacro, QStringLiteral("Computer's"));
    kept.OnMacro.Add(Action('C', 6, TX10Function::On, 0));
    kept.OnMacro.Add(Action('C', 6, TX10Function::Off, 200));
    kept.OnMacro.StoreInInterface = false;
    Fixed(*YearTimer(house, kept).On, 6, 0); // its timer still stores the macro
    TFakeDevice &unstorable = house.Add('D', 3, UnitTypeMacro, QStringLiteral("Everything"));
    unstorable.OnMacro.Add(Action('C', 1, TX10Function::AllUnitsOn));
    Fixed(*YearTimer(house, unstorable).On, 7, 0);
    TFakeDevice &delayed = house.Add('D', 4, UnitTypeMacro, QStringLiteral("Later"));
    delayed.OnMacro.Add(Action('C', 5, TX10Function::On, 30));
    delayed.OnMacro.Add(Action('C', 5, TX10Function::Off, 30));

    // Edges two hours apart fold into one record; an edge five hours later stays apart. Two
    // units switched at the same minute merge into one action.
    Fixed(*YearTimer(house, scene).Off, 6, 5);
    const auto device = [&house](int i) -> const TFakeDevice & {
        return static_cast<const TFakeDevice &>(*house.Devices()[std::size_t(i)].Device);
    };
    Fixed(*YearTimer(house, device(0)).On, 6, 0);
    Fixed(*YearTimer(house, device(2)).On, 6, 0);
    Fixed(*YearTimer(house, device(4)).On, 8, 0);
    Fixed(*YearTimer(house, device(4)).Off, 13, 0);
    TX10Timer &dim = YearTimer(house, device(1), Weekend);
    dim.DimLevel = 100;
    Fixed(*dim.On, 9, 0);
    Fixed(*dim.Off, 11, 59);
    dim.On->Security = dim.Off->Security = true;
    TX10Timer &bright = YearTimer(house, device(3), Weekend);
    bright.Relative = true;
    bright.DimLevel = 100;
    Fixed(*bright.On, 10, 0);
    bright.On->Security = true;
}

// Every weekday a dusk and a dawn edge on each of `count` devices, as the benchmark has it.
void ManySunTimers(TTestHouse &house, int count)
{
    for (int i = 0; i < count; ++i) {
        TFakeDevice &device = house.Add(HouseOf(i), UnitOf(i), Appliance, QStringLiteral("Device %1").arg(i));
        TX10Timer &t = YearTimer(house, device);
        Sun(*t.On, TTimeSetting::Dusk, -(i % 30));
        Sun(*t.Off, TTimeSetting::Dawn, i % 20);
    }
}

// Sun edges with limits and part-year ranges, enough of them to need a coarse resolution.
void LimitedSunTimers(TTestHouse &house)
{
    for (int i = 0; i < 24; ++i) {
        TFakeDevice &device =
            house.Add(HouseOf(i), UnitOf(i), i % 3 ? Appliance : Dimmer, QStringLiteral("Device %1").arg(i));
        TX10Timer &t = NewTimer(house, device, std::uint8_t(i % 4 ? AllWeekdays : Weekdays),
                                QDate(2026, 1 + i % 6, 1 + i % 20), QDate(2026, 7 + i % 6, 10 + i % 19));
        t.DimLevel = std::int8_t(i % 3 ? 0 : 25);
        Sun(*t.On, TTimeSetting::Dusk, (i % 5 - 2) * 15, 17 * 60, 21 * 60 + (i % 4) * 15);
        if (i % 2)
            Sun(*t.Off, TTimeSetting::Dawn, i % 7 * 10, 5 * 60 + i % 3 * 30, 8 * 60);
        else
            Fixed(*t.Off, 23, i % 60);
    }
}

// More records than the memory holds: fixed edges on their own dates that nothing joins, and one
// dusk edge, so the search goes down to one range and the image is still full.
void TooManyTimers(TTestHouse &house)
{
    const QDate first(2026, 1, 1);
    for (int i = 0; i < 120; ++i) {
        TFakeDevice &device = house.Add(HouseOf(i), UnitOf(i), Appliance, QStringLiteral("Device %1").arg(i));
        TX10Timer &t = NewTimer(house, device, AllWeekdays, first.addDays(3 * i), first.addDays(3 * i + 1));
        Fixed(*t.On, i % 24, i % 60);
    }
    TX10Timer &dusk = YearTimer(house, static_cast<const TFakeDevice &>(*house.Devices()[0].Device));
    Sun(*dusk.On, TTimeSetting::Dusk, 0);
}

struct HouseCase
{
    const char *name;
    const char *zone;
    // The place of the real sun (latitude north, longitude east in whole degrees), or none for
    // the fake sun (7:00 and 17:00 universal time).
    std::optional<std::pair<int, int>> place;
    TOptimizationLevel level;
    std::function<void(TTestHouse &)> fill;
};

const HouseCase kCases[] = {
    {"empty", "Europe/Amsterdam", std::nullopt, TOptimizationLevel::Full, [](TTestHouse &) {}},
    {"fixed edges", "Europe/Amsterdam", std::nullopt, TOptimizationLevel::Full, FixedEdges},
    {"fixed edges medium", "Europe/Amsterdam", std::nullopt, TOptimizationLevel::Medium, FixedEdges},
    {"fixed edges none", "Europe/Amsterdam", std::nullopt, TOptimizationLevel::None, FixedEdges},
    {"fixed edges in Sydney", "Australia/Sydney", std::nullopt, TOptimizationLevel::Full, FixedEdges},
    {"sun edges", "Europe/Amsterdam", std::pair{52, 5}, TOptimizationLevel::Full, SunEdges},
    {"sun edges in Sydney", "Australia/Sydney", std::pair{-34, 151}, TOptimizationLevel::Full, SunEdges},
    {"shared macros", "UTC", std::nullopt, TOptimizationLevel::Full, SharedMacros},
    {"shared macros medium", "UTC", std::nullopt, TOptimizationLevel::Medium, SharedMacros},
    {"shared macros none", "Europe/Amsterdam", std::nullopt, TOptimizationLevel::None, SharedMacros},
    {"fifty sun timers", "Europe/Amsterdam", std::pair{52, 5}, TOptimizationLevel::Full,
     [](TTestHouse &h) { ManySunTimers(h, 50); }},
    {"twelve sun timers", "Europe/Amsterdam", std::pair{52, 5}, TOptimizationLevel::Full,
     [](TTestHouse &h) { ManySunTimers(h, 12); }},
    {"fifty sun timers medium", "America/New_York", std::pair{41, -74}, TOptimizationLevel::Medium,
     [](TTestHouse &h) { ManySunTimers(h, 50); }},
    {"limited sun timers", "Europe/Amsterdam", std::pair{60, 25}, TOptimizationLevel::Full, LimitedSunTimers},
    {"limited sun timers none", "Australia/Sydney", std::pair{-34, 151}, TOptimizationLevel::None,
     LimitedSunTimers},
    {"too many timers", "Europe/Amsterdam", std::pair{52, 5}, TOptimizationLevel::Full, TooManyTimers},
};

// A house drawn from a seed: devices of every kind, timers with any mix of edges, weekdays, dates,
// delays, limits and flags, macro units whose macros mix stored and computer-side functions, in a
// zone and at a place drawn as well. The draws use the generator's own numbers only, so a seed
// gives the same house with every standard library.
class TRandomHouse
{
public:
    explicit TRandomHouse(std::uint32_t seed) : m_random(seed) {}

    HouseCase Case(const QString &name)
    {
        static const char *const zones[] = {"Europe/Amsterdam", "Australia/Sydney", "America/New_York", "UTC",
                                            "Asia/Tokyo"};
        static const TOptimizationLevel levels[] = {TOptimizationLevel::Full, TOptimizationLevel::Full,
                                                    TOptimizationLevel::Full, TOptimizationLevel::Medium,
                                                    TOptimizationLevel::None};
        m_name = name.toStdString();
        HouseCase c{m_name.c_str(), zones[Below(5)], std::nullopt, levels[Below(5)], {}};
        if (Chance(50))
            c.place = std::pair{int(Below(131)) - 65, int(Below(359)) - 179};
        const std::uint32_t houseSeed = Below(0xffffffffu);
        c.fill = [houseSeed](TTestHouse &house) { TRandomHouse(houseSeed).Fill(house); };
        return c;
    }

private:
    std::uint32_t Below(std::uint32_t bound) { return m_random() % bound; }
    bool Chance(std::uint32_t percent) { return Below(100) < percent; }

    TMacroAction RandomAction(const std::vector<TX10Address> &addresses)
    {
        static const TX10Function functions[] = {
            TX10Function::On,          TX10Function::On,           TX10Function::Off,
            TX10Function::Off,         TX10Function::Dim,          TX10Function::Bright,
            TX10Function::AllUnitsOff, TX10Function::AllLightsOn,  TX10Function::ExtendedCode,
            TX10Function::AllUnitsOn,  TX10Function::AllLightsOff, TX10Function::StatusRequest};
        const TX10Address at = addresses[Below(std::uint32_t(addresses.size()))];
        TMacroAction a(at.House, at.Unit, functions[Below(12)], TExtendedCode(Below(2)),
                       TDimLevel(Below(101)), TDimDuration(Below(4)), Chance(30), 0);
        a.SetDelayMinutes(Chance(60) ? 0 : int(Below(300)) + 1);
        return a;
    }

    void RandomMacro(TMacroActionList &macro, const std::vector<TX10Address> &addresses)
    {
        const std::uint32_t count = Below(5) + 1;
        for (std::uint32_t i = 0; i < count; ++i)
            macro.Add(RandomAction(addresses));
        macro.StoreInInterface = Chance(80);
    }

    void RandomEdge(TSingleTimer &edge)
    {
        static const TTimeSetting settings[] = {TTimeSetting::None, TTimeSetting::Time, TTimeSetting::Time,
                                                TTimeSetting::Dusk, TTimeSetting::Dawn};
        edge.TimeSetting = settings[Below(5)];
        edge.Time = MinutesToTime(int(Below(24 * 60)));
        edge.Delay = MinutesToTime(int(Below(241)));
        edge.DelayDirection = std::uint8_t(Below(2));
        const int earliest = Chance(30) ? int(Below(12 * 60)) : 0;
        const int latest = Chance(30) ? earliest + int(Below(24 * 60 - earliest)) : 24 * 60 - 1;
        edge.NotEarlierThan = MinutesToTime(earliest);
        edge.NotLaterThan = MinutesToTime(latest) + 59 * OneSecond;
        edge.Security = Chance(15);
        edge.Multiple = Chance(10);
        edge.StoreInInterface = Chance(85);
    }

    void Fill(TTestHouse &house)
    {
        static const TUnitType types[] = {Appliance, Appliance,     Dimmer, Dimmer, Preset,
                                          Shutter,   UnitTypeMacro, 11,     51};
        // Mostly a few devices; now and then many, so that the image fills up.
        const std::uint32_t count = Chance(85) ? Below(30) + 1 : Below(80) + 20;
        const std::uint32_t first = Below(256), step = 2 * Below(100) + 1; // distinct addresses
        std::vector<TX10Address> addresses;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t at = (first + i * step) % 256;
            addresses.push_back({THouseCode('A' + at / 16), TUnitCode(1 + at % 16)});
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            TFakeDevice &device = house.Add(addresses[i].House, addresses[i].Unit, types[Below(9)],
                                            QStringLiteral("Device %1").arg(i));
            device.Active = Chance(90);
            device.Duration = TDimDuration(Below(4));
            if (device.Type == UnitTypeMacro) {
                RandomMacro(device.OnMacro, addresses);
                device.OnMacro.OffIsOn = Chance(30);
                if (Chance(50))
                    RandomMacro(device.OffMacro, addresses);
            }
            const std::uint32_t timers = Below(4);
            for (std::uint32_t t = 0; t < timers; ++t) {
                const int from = int(Below(365));
                const int to = std::min(364, from + int(Below(365)));
                const QDate start = Chance(5) ? QDate(2024, 2, 29) : QDate(2026, 1, 1).addDays(from);
                TX10Timer &timer = NewTimer(house, device, std::uint8_t(Chance(10) ? 0 : Below(127) + 1),
                                            start, std::max(start, QDate(2026, 1, 1).addDays(to)));
                timer.DimLevel = std::int8_t(int(Below(201)) - 100);
                timer.Relative = Chance(40);
                timer.BrightenFirst = Chance(30);
                RandomEdge(*timer.On);
                RandomEdge(*timer.Off);
            }
        }
    }

    std::mt19937 m_random;
    std::string m_name;
};

class KnownImagesTest : public EepromTest
{
public:
    // What the data file keeps of one house: the search, the image, the macros and a digest of
    // the computer's plan.
    QString Record(const HouseCase &c)
    {
        eeprom.reset();
        house = TTestHouse();
        UseZone(c.zone);
        TSunTime real;
        real.SetUseSysTimeZone(false);
        if (c.place) {
            const auto [lat, lon] = *c.place;
            real.SetLatitude(
                {std::abs(lat), 0, 0, lat < 0 ? TCompassDirection::South : TCompassDirection::North});
            real.SetLongitude(
                {std::abs(lon), 0, 0, lon < 0 ? TCompassDirection::West : TCompassDirection::East});
            sun.sunrise = [&real](TDateTime d) { return real.SunriseOn(d); };
            sun.sunset = [&real](TDateTime d) { return real.SunsetOn(d); };
        } else {
            sun = TFakeSun();
        }
        c.fill(house);
        TEeprom &builder = Eeprom();
        builder.SetOptimizationLevel(c.level);
        builder.BuildImage(false);

        QStringList lines;
        lines << QStringLiteral("== %1").arg(QLatin1String(c.name));
        lines << QStringLiteral("resolution %1 steps %2 size %3")
                     .arg(builder.TimerResolution())
                     .arg(builder.LastSearchSteps())
                     .arg(builder.ImageSize());
        const TImageBuffer &image = builder.NewImage();
        // The image to its last non-zero byte, 32 bytes a line.
        int end = InterfaceMemorySize;
        while (end > 0 && image[std::size_t(end - 1)] == 0)
            --end;
        for (int offset = 0; offset < end; offset += 32) {
            const QByteArray bytes(reinterpret_cast<const char *>(image.data()) + offset,
                                   std::min(32, InterfaceMemorySize - offset));
            lines << QStringLiteral("%1: %2")
                         .arg(offset, 4, 16, QLatin1Char('0'))
                         .arg(QString::fromLatin1(bytes.toHex(' ')));
        }
        QStringList macros;
        for (int i = 0; i < builder.Macros().Count(); ++i) {
            const TMacroActionList &m = *builder.Macros().GetMacro(i);
            macros << QStringLiteral("%1 %2 %3/%4/%5")
                          .arg(m.ImageAddress)
                          .arg(m.Name.isEmpty() ? QStringLiteral("-") : m.Name)
                          .arg(m.TimerParts.size())
                          .arg(m.StartInitiators.Count())
                          .arg(m.StopInitiators.Count());
        }
        lines << QStringLiteral("macros ") + macros.join(QStringLiteral(", "));

        // The computer's collection and passes at one range a day (as it plans and estimates).
        QCryptographicHash plan(QCryptographicHash::Sha256);
        builder.SetTimerResolution(365);
        builder.CollectTimersAndMacros(true);
        builder.ExpandSunTimers();
        builder.AdjustSunTimers();
        builder.ConvertFixedEdges();
        builder.ShiftSecurityEdges();
        builder.WrapDays();
        for (const auto &t : builder.Timers()) {
            QString line = QStringLiteral("%1 %2 %3 %4")
                               .arg(t->Days)
                               .arg(DayOfTheYear(t->FromDate))
                               .arg(DayOfTheYear(t->ToDate))
                               .arg(t->Device->GetUnit());
            for (const TSingleTimer *edge : {t->On.get(), t->Off.get()}) {
                const TMacroActionList *macro = builder.MacroOfTimerPart(edge);
                line += QStringLiteral(" %1 %2 %3")
                            .arg(int(edge->TimeSetting))
                            .arg(edge->IsSet() ? TimeToMinutes(edge->Time) : 0)
                            .arg(macro ? macro->Count() : -1);
            }
            plan.addData(QByteArray(line.toUtf8() + '\n'));
        }
        lines << QStringLiteral("plan %1 timers %2")
                     .arg(builder.Timers().size())
                     .arg(QString::fromLatin1(plan.result().toHex()));
        eeprom.reset(); // the real sun goes with this scope
        return lines.join(u'\n');
    }
};

std::map<QString, QString> ReadRecords(const QString &fileName)
{
    std::map<QString, QString> records;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QString name;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("== ")))
            name = line.mid(3);
        QString &record = records[name];
        if (!record.isEmpty())
            record += u'\n';
        record += line;
    }
    return records;
}

// Compares the records with those of the data file (in tests/data/eeprom), each by its name;
// with LUMIDOR_WRITE_GOLDEN set the file is written from them first.
void ExpectKnownRecords(const QStringList &records, const QString &dataFile)
{
    const QString fileName =
        qEnvironmentVariable("LUMIDOR_TEST_DATA") + QStringLiteral("/eeprom/") + dataFile;
    if (qEnvironmentVariableIsSet("LUMIDOR_WRITE_GOLDEN")) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(records.join(u'\n').toUtf8() + '\n');
    }
    const std::map<QString, QString> known = ReadRecords(fileName);
    ASSERT_EQ(known.size(), std::size_t(records.size())) << "the data in " << fileName.toStdString();
    for (const QString &record : records) {
        const QString name = record.section(u'\n', 0, 0).mid(3);
        SCOPED_TRACE(name.toStdString());
        const auto it = known.find(name);
        ASSERT_NE(it, known.end());
        EXPECT_EQ(record.toStdString(), it->second.toStdString());
    }
}

TEST_F(KnownImagesTest, EveryKnownHouseBuildsItsKnownImage)
{
    QStringList records;
    for (const HouseCase &c : kCases)
        records << Record(c);
    ExpectKnownRecords(records, QStringLiteral("known_images.txt"));
}

// Houses drawn at random, in numbers: each keeps its search and a digest of its image (all 1024
// bytes), its macros and the computer's plan.
TEST_F(KnownImagesTest, EveryDrawnHouseBuildsItsKnownImage)
{
    std::mt19937 seeds(2026);
    QStringList records;
    for (int n = 0; n < 300; ++n) {
        TRandomHouse draw{std::uint32_t(seeds())};
        const QString record = Record(draw.Case(QStringLiteral("drawn %1").arg(n)));
        const QString rest = record.section(u'\n', 2);
        records << record.section(u'\n', 0, 1) + QStringLiteral("\ndigest ") +
                       QString::fromLatin1(
                           QCryptographicHash::hash(rest.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
    ExpectKnownRecords(records, QStringLiteral("drawn_images.txt"));
}

} // namespace
