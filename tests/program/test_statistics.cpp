// The statistics as the program reads them, without a window: every text for a controller with
// every capability and one with none, the edges of memory, batteries, file and network, the
// stored time of the last download, and the program's own source read through its core.
#include "program/statistics.h"

#include "comm/gateway.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/room.h"
#include "house/timers.h"
#include "platform/clock.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"
#include "program/fake_statistics_source.h"
#include "program/program_core.h"
#include "support/fake_clock.h"
#include "support/fake_driver.h"
#include "support/recording_prompt.h"
#include "support/test_env.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace D = keys::Desktop;

// Runs the reading against the fake source, settings and clock that the base class sets up. A test
// changes just the fields it cares about, so an expected value that the test never sets, such as
// the 12 actions sent or the 312 bytes of memory, comes from the base's defaults. Changing those
// defaults breaks the texts expected here.
class StatisticsTest : public test::TStatisticsTestBase
{
protected:
    // Reads anew at each call, so a test may change the source or move the clock between two
    // calls. When there is no result, the failure is recorded and blank statistics are returned;
    // the test then runs on and its text checks fail too, instead of an empty optional being used.
    TStatistics Read() const
    {
        const std::optional<TStatistics> statistics = ReadStatistics(*source, Settings(), Now());
        EXPECT_TRUE(statistics);
        return statistics.value_or(TStatistics{});
    }
};

// Fills the source so that no line falls back to N/A, then compares each text. Times and dates are
// expected through the same locale functions the reading uses, so the test does not depend on the
// user's locale.
TEST_F(StatisticsTest, LocalControllerWithEveryCapability)
{
    source->status.FirmwareRevision = 7;
    source->status.BatteryMinutes = 125;
    // The index is the house code counted from A, so 0 is A and 2 is C. House B stays empty and
    // must not appear in either list.
    source->addressed[0] = TUnitSet{TUnitCode(1), TUnitCode(3)};
    source->addressed[2] = TUnitSet{TUnitCode(2)};
    // The last number of an entry is its active timers: 2 + 0 + 1 + 0 gives the expected "Timers:
    // 3", so the timer of the macro counts along with those of the units.
    source->devices = {{1, 'A', 1, 2}, {1, 'A', 2, 0}, {UnitTypeMacro, 'B', 1, 1}, {1, 'C', 5, 0}};
    source->sun = std::make_pair(Today() + EncodeTime(6, 5, 0), Today() + EncodeTime(21, 30, 0));
    // The difference is added to the computer's time, so a negative one means that the interface
    // is behind: 12:00:00 less 1:30 gives the 11:58:30 expected below.
    source->clockDifference = -EncodeTime(0, 1, 30);
    source->clients = 2;
    // A date counts in days, so this is 400 days before the fake clock's time.
    Settings().Write(D::BatteriesPlacedOn, Now() - 400);
    // Stored in the fixed format, shown in the locale's.
    Settings().Write(keys::Controller::LastEepromDownload,
                     DateTimeToStoredStr(EncodeDateTime(2026, 3, 1, 10, 0, 0)));

    const TStatistics s = Read();

    EXPECT_EQ(s.InterfaceName, QStringLiteral("CM11A"));
    EXPECT_EQ(s.Units, QStringLiteral("Units: 2"));
    EXPECT_EQ(s.Macros, QStringLiteral("Macros: 1"));
    EXPECT_EQ(s.Timers, QStringLiteral("Timers: 3"));
    EXPECT_EQ(s.FileSize, QStringLiteral("File size: unknown"));
    EXPECT_EQ(s.Firmware, QStringLiteral("Firmware revision: 7"));
    EXPECT_EQ(s.EepromUse, QStringLiteral("Eeprom use: 312B / 1024B"));
    // The bar takes the plain number of bytes on a scale that ends at 1024, not a percentage.
    EXPECT_EQ(s.EepromBar, 312);
    EXPECT_TRUE(s.EepromBarEnabled);
    EXPECT_EQ(s.EepromDownload,
              QStringLiteral("Eeprom programmed on: ") + DateTimeToStr(EncodeDateTime(2026, 3, 1, 10, 0, 0)));
    // 125 minutes are 2 * 60 + 5.
    EXPECT_EQ(s.Batteries, QStringLiteral("Batteries used for: 2 hour(s) and 5 minute(s)"));
    EXPECT_EQ(s.BatteriesPlacedOn, QStringLiteral("Batteries placed on: ") + DateTimeToStr(Now() - 400));
    // With a year of 365 days, 400 days would leave 35. The expected 34 fits a year of 365.25
    // days, which leaves 34.75, cut to whole days.
    EXPECT_EQ(s.BatteriesAge, QStringLiteral("Age of batteries: 1 year(s) 34 day(s)"));
    EXPECT_EQ(s.Resolution, QStringLiteral("Dusk / dawn resolution: 4"));
    EXPECT_EQ(s.Sunrise, QStringLiteral("Today's sunrise: ") + TimeToStr(Today() + EncodeTime(6, 5, 0)));
    EXPECT_EQ(s.Sunset, QStringLiteral("Today's sunset: ") + TimeToStr(Today() + EncodeTime(21, 30, 0)));
    EXPECT_EQ(s.ActionsSent, QStringLiteral("Actions sent: 12"));
    EXPECT_EQ(s.UpdatesReceived, QStringLiteral("Updates received: 34"));
    EXPECT_EQ(s.TimeInterface, QStringLiteral("Time on CM11A: ") + TimeToStr(EncodeTime(11, 58, 30)));
    EXPECT_EQ(s.TimePC, QStringLiteral("Time on PC: ") + TimeToStr(EncodeTime(12, 0, 0)));
    EXPECT_EQ(s.ProgramUptime, QStringLiteral("Program uptime: 1 day(s) 2 hour(s) 3 minute(s) 4 second(s)"));
    EXPECT_EQ(s.SystemUptime, QStringLiteral("System uptime: 1 day(s) 2 hour(s) 3 minute(s) 4 second(s)"));
    EXPECT_EQ(s.Network, QStringLiteral("Network - 2 client(s) connected"));
    // The two texts run in parallel: the first group of units, 1+3, belongs to house A and the
    // second, 2, to house C. A plus sign joins units of one house, a comma separates houses.
    EXPECT_EQ(s.HouseCodes, QStringLiteral("House code(s): A, C"));
    EXPECT_EQ(s.UnitCodes, QStringLiteral("Unit code(s): 1+3, 2"));
}

// Capabilities decide what is shown, not the data: the source still holds the base's memory
// figures, yet the lines for memory, batteries, clock and addressed units must read N/A.
TEST_F(StatisticsTest, TransmitterWithoutCapabilitiesShowsNotAvailable)
{
    source->name = QStringLiteral("CM17A");
    source->caps = DriverCapabilities(TInterfaceKind::CM17A);
    source->clients = 3;
    const TStatistics s = Read();
    EXPECT_EQ(s.Firmware, QStringLiteral("Firmware revision: N/A"));
    EXPECT_EQ(s.EepromUse, QStringLiteral("Eeprom use: N/A"));
    // The bar must be both empty and disabled, or it would still show the 312 bytes that the
    // source reports.
    EXPECT_EQ(s.EepromBar, 0);
    EXPECT_FALSE(s.EepromBarEnabled);
    EXPECT_EQ(s.EepromDownload, QStringLiteral("Eeprom programmed on: N/A"));
    EXPECT_EQ(s.Batteries, QStringLiteral("Batteries used for: N/A"));
    EXPECT_EQ(s.BatteriesPlacedOn, QStringLiteral("Batteries placed on: N/A"));
    EXPECT_EQ(s.BatteriesAge, QStringLiteral("Age of batteries: N/A"));
    EXPECT_EQ(s.Resolution, QStringLiteral("Dusk / dawn resolution: N/A"));
    EXPECT_EQ(s.TimeInterface, QStringLiteral("Time on CM17A: N/A"));
    // The label changes along with the value: "House code" here, "House code(s)" once there is a
    // list to show.
    EXPECT_EQ(s.HouseCodes, QStringLiteral("House code: N/A"));
    EXPECT_EQ(s.UnitCodes, QStringLiteral("Unit code: N/A"));
    // A local controller: the clients are counted.
    EXPECT_EQ(s.Network, QStringLiteral("Network - 3 client(s) connected"));
}

TEST_F(StatisticsTest, EdgesOfMemoryBatteriesFileAndNetwork)
{
    QTemporaryDir dir;
    QFile document(dir.path() + QStringLiteral("/house.x10"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(QByteArray(777, 'x'));
    // QFile buffers what is written. Closing puts the 777 bytes on disk, where the reading looks
    // up the size by the name stored in the next line.
    document.close();
    Settings().Write(D::LastOpenedFile, document.fileName());
    // One byte more than the 1024 that fit, the smallest size that must read as full.
    source->memory = TStatisticsMemory{1025, 1};
    source->caps = ServedCapabilities(int(TInterfaceKind::CM11A)); // a network client: no local clients
    // Memory and battery timer are added back to the served set so that their lines show the edge
    // cases below and not N/A.
    source->caps.Insert(TInterfaceCapability::capInterfaceMemory);
    source->caps.Insert(TInterfaceCapability::capBatteryTimer);
    source->clients = 4;

    const TStatistics s = Read();
    EXPECT_EQ(s.FileSize, QStringLiteral("File size: 777 bytes"));
    EXPECT_EQ(s.EepromUse, QStringLiteral("Eeprom use: Full"));
    // The bar stops at its end: 1025 is cut to 1024.
    EXPECT_EQ(s.EepromBar, 1024);
    // The settings hold no download time and no battery date in this test, so this line and the
    // two after it show the texts for a missing entry.
    EXPECT_EQ(s.EepromDownload, QStringLiteral("Eeprom not programmed yet"));
    EXPECT_EQ(s.BatteriesPlacedOn, QStringLiteral("Batteries placed on: unknown"));
    EXPECT_EQ(s.BatteriesAge, QStringLiteral("Age of batteries: unknown"));
    // Four clients are set in the source, but the count is left out because these are the
    // capabilities of a network client.
    EXPECT_EQ(s.Network, QStringLiteral("Network"));

    // The statistics follow the clock and the controller.
    clock.AddSecs(5);
    // The source is changed in place between two readings; a cached result would still show the 12
    // actions and 12:00:00 of the first.
    source->actions = 13;
    const TStatistics later = Read();
    EXPECT_EQ(later.ActionsSent, QStringLiteral("Actions sent: 13"));
    EXPECT_EQ(later.TimePC, QStringLiteral("Time on PC: ") + TimeToStr(EncodeTime(12, 0, 5)));
    // Without a controller object there are none.
    source->controller = false;
    // Calls the function directly, because the helper above counts a missing result as a failure.
    EXPECT_FALSE(ReadStatistics(*source, Settings(), Now()));
}

// "Last Eeprom download" is read by the interface memory's own reading of it: the fixed format
// and an older version's locale text are shown in the user's format, anything else as it stands.
TEST_F(StatisticsTest, TheLastDownloadIsShownAsTheInterfaceMemoryReadsIt)
{
    // The seconds are zero, so a locale format that leaves them out loses nothing when the text is
    // read back.
    const TDateTime when = EncodeDateTime(2025, 11, 30, 8, 15, 0);
    const QString shown = QStringLiteral("Eeprom programmed on: ") + DateTimeToStr(when);
    const struct
    {
        const char *name;
        QString stored;
        QString expected;
    } cases[] = {
        {"the fixed format", DateTimeToStoredStr(when), shown},
        {"an older version's locale text", DateTimeToStr(when, QLocale::system()), shown},
        {"a text that does not read", QStringLiteral("last Tuesday"),
         QStringLiteral("Eeprom programmed on: last Tuesday")},
        {"none", QString(), QStringLiteral("Eeprom not programmed yet")},
    };
    // Each round overwrites the same setting, so a case does not depend on the ones before it. The
    // empty text must give the same line as an entry that was never written.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Settings().Write(keys::Controller::LastEepromDownload, c.stored);
        EXPECT_EQ(Read().EepromDownload, c.expected);
    }
}

// Builds the source from plain functions and checks that each call reaches the object those
// functions return at that moment, rather than one kept from construction.
TEST(ProgramStatisticsSourceTest, ReadsTheControllerAndTheHouseOfTheMoment)
{
    // The driver is declared first, then the controller that refers to it, then the house that
    // refers to the controller. Destruction runs in reverse, so none of them outlives what it
    // uses.
    test::TFakeDriver gateway;
    // The house on the controller, as in the program: a timer counts only where its unit takes On.
    TGatewayHouseController controller(gateway);
    THouse house;
    house.SetController(&controller);
    TRoom *room = house.AddRoom(QStringLiteral("Hall"));
    TDevice *lamp = house.CreateDevice(*room, 1);
    // Stops the test here if no device was made, since everything below goes through this pointer.
    ASSERT_TRUE(lamp);
    // One timer that does something, one that does nothing.
    TX10Timer *active = lamp->Timers->AddNew();
    // Weekdays and a time for On make this timer count. The second one stays as it was created, so
    // two timers give one active timer.
    active->Days = AllWeekdays;
    active->On->TimeSetting = TTimeSetting::Time;
    lamp->Timers->AddNew();
    // Tells the driver that the lamp's unit accepts On. Without it the first timer would not count
    // either, and the expected number of active timers would be 0.
    gateway.SetUnitDevice(lamp->House, lamp->Unit, 1, TFunctionSet{TX10Function::On}, QStringLiteral("Lamp"));
    gateway.SetAddressedUnits('C', TUnitSet{TUnitCode(4)});
    gateway.CountActionSent();

    // Captured by reference below, so assigning the driver later is enough for the same source to
    // find a controller.
    TX10_Gateway *current = nullptr;
    // The entries are given by position. The two empty ones are functions left unset, which the
    // source must take as "not there" instead of calling them.
    const TProgramStatisticsSource source({[&] { return current; },
                                           [&] { return &house; },
                                           {},
                                           {},
                                           [] { return 5; },
                                           [] { return TDateTime(7); },
                                           [] { return TDateTime(0.5); }});
    // Without a controller the source must still answer, with an empty set of capabilities.
    EXPECT_FALSE(source.HasController());
    EXPECT_TRUE(source.Capabilities().Empty());
    current = &gateway;
    EXPECT_TRUE(source.HasController());
    EXPECT_EQ(source.InterfaceName(), gateway.InterfaceName());
    EXPECT_EQ(source.Capabilities(), gateway.Capabilities());
    EXPECT_EQ(source.ActionsSent(), 1u);
    EXPECT_EQ(source.AddressedUnits('C'), TUnitSet{TUnitCode(4)});
    EXPECT_TRUE(source.UnitFunctions(lamp->House, lamp->Unit).Contains(TX10Function::On));
    const auto devices = source.Devices();
    // Must stop the test on a mismatch, because the lines below index the first entry.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].House, lamp->House);
    EXPECT_EQ(devices[0].Unit, lamp->Unit);
    EXPECT_EQ(devices[0].ActiveTimers, 1);
    // Objects the window has not been given read as absent.
    EXPECT_FALSE(source.InterfaceMemory());
    EXPECT_FALSE(source.TodaysSunTimes());
    EXPECT_EQ(source.ConnectedClients(), 5);
    EXPECT_EQ(source.StartTime(), 7);
    EXPECT_EQ(source.InterfaceClockDifference(), 0.5);
}

// The program's statistics are those of its core: its controller, house, image builder, sun times
// and start, read anew each time.
TEST(ProgramStatisticsSourceTest, ReadsTheProgramThroughItsCore)
{
    // The temporary environment comes first, and the settings are freed and created again inside
    // it, so nothing left from an earlier test is read.
    test::TempXdg xdg;
    FreeSettings();
    CreateSettings();
    Settings().Write(keys::Interface::Kind, int(TInterfaceKind::CM11A));
    // A path inside the temporary directory that does not exist: the core gets a controller object
    // without any real device, and that is enough for the source.
    Settings().Write(keys::Interface::ComPort, xdg.root() + QStringLiteral("/no-such-port"));
    test::TRecordingPrompt prompt;
    TProgramOptions options;
    // These three hand out null pointers, so the core runs without the system's power, wake and
    // clock notifications.
    options.PowerEvents = [] { return std::unique_ptr<IPowerEvents>(); };
    options.KeepAwake = [] { return std::unique_ptr<IKeepAwake>(); };
    options.ClockChanges = [] { return std::unique_ptr<IClockChanges>(); };
    {
        // The inner block ends the life of the core before the settings are freed. The source is
        // declared after the core and so goes before it.
        TProgramCore core(std::move(options), prompt);
        const TProgramStatisticsSource source(StatisticsWiring(core));
        ASSERT_TRUE(source.HasController());
        EXPECT_EQ(source.InterfaceName(), core.Gateway()->InterfaceName());
        EXPECT_EQ(source.StartTime(), core.StartTime());
        EXPECT_EQ(source.ConnectedClients(), 0);
        ASSERT_TRUE(source.InterfaceMemory());
        EXPECT_EQ(source.InterfaceMemory()->ImageSize, core.Eeprom()->ImageSize());
        EXPECT_TRUE(source.TodaysSunTimes());
        EXPECT_TRUE(source.Devices().empty());
        // The same source object reports no devices before this line and one after it, which shows
        // that the house is read at each call.
        core.House()->CreateDevice(*core.House()->Room(0), 1);
        EXPECT_EQ(source.Devices().size(), 1u);
        const std::optional<TStatistics> statistics = ReadStatistics(source, Settings(), Now());
        ASSERT_TRUE(statistics);
        EXPECT_EQ(statistics->InterfaceName, core.Gateway()->InterfaceName());
        core.Stop();
    }
    // Checked after the core is gone, so it covers start, reading and shutdown: not even the
    // missing port may raise a question.
    EXPECT_TRUE(prompt.Requests.isEmpty());
    FreeSettings();
}

TEST(StatisticsTextsTest, UptimeAndAddressedUnits)
{
    // Units that are zero are still written out.
    EXPECT_EQ(UptimeText(0), QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) 0 second(s)"));
    // The last second before a day rolls over: 345599 seconds, one short of four full days.
    EXPECT_EQ(UptimeText(3 * 86400 + 23 * 3600 + 59 * 60 + 59),
              QStringLiteral("3 day(s) 23 hour(s) 59 minute(s) 59 second(s)"));
    std::array<TUnitSet, HouseCodeCount> none{};
    // With nothing addressed the labels stay and the lists are empty; this is not the N/A of a
    // controller that lacks the capability.
    EXPECT_EQ(AddressedUnitsTexts(none),
              std::make_pair(QStringLiteral("House code(s): "), QStringLiteral("Unit code(s): ")));
    std::array<TUnitSet, HouseCodeCount> some{};
    // House P is filled before B, yet B must come first: the order follows the array, not the
    // assignments. Unit 16 occurs in both houses and is listed for each.
    some[15] = TUnitSet{TUnitCode(16)};
    some[1] = TUnitSet{TUnitCode(1), TUnitCode(2), TUnitCode(16)};
    EXPECT_EQ(AddressedUnitsTexts(some), std::make_pair(QStringLiteral("House code(s): B, P"),
                                                        QStringLiteral("Unit code(s): 1+2+16, 16")));
}

} // namespace
} // namespace lumidor
