// lumidor-test: gui
#include "app/statistics_form.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/room.h"
#include "house/timers.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_driver.h"
#include "support/fake_eeprom_house.h"
#include "support/test_env.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace D = keys::Desktop;

class FakeSource final : public IStatisticsSource
{
public:
    bool HasController() const override { return controller; }
    QString InterfaceName() const override { return name; }
    TInterfaceCapabilities Capabilities() const override { return caps; }
    TInterfaceStatus InterfaceStatus() const override { return status; }
    std::uint32_t ActionsSent() const override { return actions; }
    std::uint32_t UpdatesReceived() const override { return updates; }
    TUnitSet AddressedUnits(THouseCode house) const override { return addressed[std::size_t(house - 'A')]; }
    TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const override
    {
        return house == 'A' && unit <= 2 ? TFunctionSet{TX10Function::On, TX10Function::Off}
                                         : TFunctionSet{TX10Function::Off};
    }
    std::vector<TStatisticsDevice> Devices() const override { return devices; }
    std::optional<TStatisticsMemory> InterfaceMemory() const override { return memory; }
    std::optional<std::pair<TDateTime, TDateTime>> TodaysSunTimes() const override { return sun; }
    TDateTime StartTime() const override { return start; }
    TDateTime InterfaceClockDifference() const override { return clockDifference; }
    std::optional<double> SystemUptimeSeconds() const override { return uptime; }
    int ConnectedClients() const override { return clients; }

    bool controller = true;
    QString name = QStringLiteral("CM11A");
    TInterfaceCapabilities caps = DriverCapabilities(TInterfaceKind::CM11A);
    TInterfaceStatus status;
    std::uint32_t actions = 12, updates = 34;
    std::array<TUnitSet, HouseCodeCount> addressed{};
    std::vector<TStatisticsDevice> devices;
    std::optional<TStatisticsMemory> memory = TStatisticsMemory{312, 4};
    std::optional<std::pair<TDateTime, TDateTime>> sun;
    TDateTime start = 0, clockDifference = 0;
    std::optional<double> uptime = 93784;
    int clients = 0;
};

class StatisticsTest : public ::testing::Test
{
protected:
    StatisticsTest()
    {
        SetClock(&clock);
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        source = std::make_shared<FakeSource>();
        source->start = Now() - 1 - EncodeTime(2, 3, 4);
    }
    ~StatisticsTest() override
    {
        delete form.data();
        FreeSettings();
        SetClock(nullptr);
    }
    TStatisticsForm &Open()
    {
        StatisticsActionExecute(nullptr, source);
        form = StatisticsForm();
        return *form;
    }

    test::TempXdg xdg; // fresh settings for every test
    test::TFakeClock clock;
    std::shared_ptr<FakeSource> source;
    QPointer<TStatisticsForm> form;
};

TEST_F(StatisticsTest, LocalControllerWithEveryCapability)
{
    source->status.FirmwareRevision = 7;
    source->status.BatteryMinutes = 125;
    source->addressed[0] = TUnitSet{TUnitCode(1), TUnitCode(3)};
    source->addressed[2] = TUnitSet{TUnitCode(2)};
    source->devices = {{1, 'A', 1, 2}, {1, 'A', 2, 0}, {UnitTypeMacro, 'B', 1, 1}, {1, 'C', 5, 0}};
    source->sun = std::make_pair(Today() + EncodeTime(6, 5, 0), Today() + EncodeTime(21, 30, 0));
    source->clockDifference = -EncodeTime(0, 1, 30);
    source->clients = 2;
    Settings().Write(D::BatteriesPlacedOn, Now() - 400);
    // Stored in the fixed format, shown in the locale's.
    Settings().Write(keys::Controller::LastEepromDownload,
                     DateTimeToStoredStr(EncodeDateTime(2026, 3, 1, 10, 0, 0)));

    TStatisticsForm &f = Open();

    EXPECT_EQ(f.windowTitle(), QStringLiteral("Statistics"));
    EXPECT_EQ(f.gbInterface->title(), QStringLiteral("CM11A"));
    EXPECT_EQ(f.lblDevice->text(), QStringLiteral("Units: 2"));
    EXPECT_EQ(f.lblMacros->text(), QStringLiteral("Macros: 1"));
    EXPECT_EQ(f.lblTimers->text(), QStringLiteral("Timers: 3"));
    EXPECT_EQ(f.lblFileSize->text(), QStringLiteral("File size: unknown"));
    EXPECT_EQ(f.lblFirmware->text(), QStringLiteral("Firmware revision: 7"));
    EXPECT_EQ(f.lblEeprom->text(), QStringLiteral("Eeprom use: 312B / 1024B"));
    EXPECT_EQ(f.EepromProgressBar->value(), 312);
    EXPECT_EQ(f.lblEepromDownload->text(),
              QStringLiteral("Eeprom programmed on: ") + DateTimeToStr(EncodeDateTime(2026, 3, 1, 10, 0, 0)));
    EXPECT_EQ(f.lblBatteries->text(), QStringLiteral("Batteries used for: 2 hour(s) and 5 minute(s)"));
    EXPECT_EQ(f.lblBatteriesReplacedDateTime->text(),
              QStringLiteral("Batteries placed on: ") + DateTimeToStr(Now() - 400));
    EXPECT_EQ(f.lblBatteriesAge->text(), QStringLiteral("Age of batteries: 1 year(s) 34 day(s)"));
    EXPECT_EQ(f.lblResolution->text(), QStringLiteral("Dusk / dawn resolution: 4"));
    EXPECT_EQ(f.lblDawn->text(),
              QStringLiteral("Today's sunrise: ") + TimeToStr(Today() + EncodeTime(6, 5, 0)));
    EXPECT_EQ(f.lblDusk->text(),
              QStringLiteral("Today's sunset: ") + TimeToStr(Today() + EncodeTime(21, 30, 0)));
    EXPECT_EQ(f.lblNrofActions->text(), QStringLiteral("Actions sent: 12"));
    EXPECT_EQ(f.lblNrofUpdates->text(), QStringLiteral("Updates received: 34"));
    EXPECT_EQ(f.lblTimeInterface->text(),
              QStringLiteral("Time on CM11A: ") + TimeToStr(EncodeTime(11, 58, 30)));
    EXPECT_EQ(f.lblTimePC->text(), QStringLiteral("Time on PC: ") + TimeToStr(EncodeTime(12, 0, 0)));
    EXPECT_EQ(f.lblProgramUptime->text(),
              QStringLiteral("Program uptime: 1 day(s) 2 hour(s) 3 minute(s) 4 second(s)"));
    EXPECT_EQ(f.lblSystemUptime->text(),
              QStringLiteral("System uptime: 1 day(s) 2 hour(s) 3 minute(s) 4 second(s)"));
    EXPECT_EQ(f.gbNetwork->title(), QStringLiteral("Network - 2 client(s) connected"));
    EXPECT_EQ(f.lblHouseCode->text(), QStringLiteral("House code(s): A, C"));
    EXPECT_EQ(f.lblDeviceCode->text(), QStringLiteral("Unit code(s): 1+3, 2"));
}

TEST_F(StatisticsTest, TransmitterWithoutCapabilitiesShowsNotAvailable)
{
    source->name = QStringLiteral("CM17A");
    source->caps = DriverCapabilities(TInterfaceKind::CM17A);
    source->clients = 3;
    TStatisticsForm &f = Open();
    EXPECT_EQ(f.lblFirmware->text(), QStringLiteral("Firmware revision: N/A"));
    EXPECT_EQ(f.lblEeprom->text(), QStringLiteral("Eeprom use: N/A"));
    EXPECT_EQ(f.EepromProgressBar->value(), 0);
    EXPECT_FALSE(f.EepromProgressBar->isEnabled());
    EXPECT_EQ(f.lblEepromDownload->text(), QStringLiteral("Eeprom programmed on: N/A"));
    EXPECT_EQ(f.lblBatteries->text(), QStringLiteral("Batteries used for: N/A"));
    EXPECT_EQ(f.lblBatteriesReplacedDateTime->text(), QStringLiteral("Batteries placed on: N/A"));
    EXPECT_EQ(f.lblBatteriesAge->text(), QStringLiteral("Age of batteries: N/A"));
    EXPECT_EQ(f.lblResolution->text(), QStringLiteral("Dusk / dawn resolution: N/A"));
    EXPECT_EQ(f.lblTimeInterface->text(), QStringLiteral("Time on CM17A: N/A"));
    EXPECT_EQ(f.lblHouseCode->text(), QStringLiteral("House code: N/A"));
    EXPECT_EQ(f.lblDeviceCode->text(), QStringLiteral("Unit code: N/A"));
    // A local controller: the clients are counted.
    EXPECT_EQ(f.gbNetwork->title(), QStringLiteral("Network - 3 client(s) connected"));
}

TEST_F(StatisticsTest, EdgesOfMemoryBatteriesFileAndNetwork)
{
    QTemporaryDir dir;
    QFile document(dir.path() + QStringLiteral("/house.x10"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(QByteArray(777, 'x'));
    document.close();
    Settings().Write(D::LastOpenedFile, document.fileName());
    source->memory = TStatisticsMemory{1025, 1};
    source->caps = ServedCapabilities(int(TInterfaceKind::CM11A)); // a network client: no local clients
    source->caps.Insert(TInterfaceCapability::capInterfaceMemory);
    source->caps.Insert(TInterfaceCapability::capBatteryTimer);
    source->clients = 4;

    TStatisticsForm &f = Open();
    EXPECT_EQ(f.lblFileSize->text(), QStringLiteral("File size: 777 bytes"));
    EXPECT_EQ(f.lblEeprom->text(), QStringLiteral("Eeprom use: Full"));
    EXPECT_EQ(f.EepromProgressBar->value(), f.EepromProgressBar->maximum());
    EXPECT_EQ(f.lblEepromDownload->text(), QStringLiteral("Eeprom not programmed yet"));
    EXPECT_EQ(f.lblBatteriesReplacedDateTime->text(), QStringLiteral("Batteries placed on: unknown"));
    EXPECT_EQ(f.lblBatteriesAge->text(), QStringLiteral("Age of batteries: unknown"));
    EXPECT_EQ(f.gbNetwork->title(), QStringLiteral("Network"));

    // The refresh follows the clock and the controller once a second.
    clock.AddSecs(5);
    source->actions = 13;
    EXPECT_TRUE(f.TimeTimer->isActive());
    EXPECT_EQ(f.TimeTimer->interval(), 1000);
    f.TimeTimerTimer();
    EXPECT_EQ(f.lblNrofActions->text(), QStringLiteral("Actions sent: 13"));
    EXPECT_EQ(f.lblTimePC->text(), QStringLiteral("Time on PC: ") + TimeToStr(EncodeTime(12, 0, 5)));
    // Without a controller object the texts stay as they were.
    source->controller = false;
    source->actions = 14;
    f.TimeTimerTimer();
    EXPECT_EQ(f.lblNrofActions->text(), QStringLiteral("Actions sent: 13"));
}

TEST_F(StatisticsTest, OneWindowClosedByOkRemembersItsPlace)
{
    QAction overview(QStringLiteral("&Timer overview"));
    int overviews = 0;
    QObject::connect(&overview, &QAction::triggered, &overview, [&] { ++overviews; });
    StatisticsActionExecute(nullptr, source, {nullptr, &overview, nullptr});
    form = StatisticsForm();
    ASSERT_TRUE(form);
    StatisticsActionExecute(nullptr, source);
    EXPECT_EQ(StatisticsForm(), form.data());

    for (QPushButton *button : form->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Timer overview"))
            button->click();
    EXPECT_EQ(overviews, 1);

    form->move(40, 60);
    const QPoint where = form->pos();
    form->cmdOK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(StatisticsForm(), nullptr);
    EXPECT_EQ(Settings().ReadInteger(keys::Statistics::Section, keys::Statistics::Place.Left.Key, 0),
              where.x());
    EXPECT_EQ(Settings().ReadInteger(keys::Statistics::Section, keys::Statistics::Place.Top.Key, 0),
              where.y());
}

TEST(MainStatisticsSourceTest, ReadsTheControllerAndTheHouseOfTheMoment)
{
    test::TFakeDriver gateway;
    // The house on the controller, as in the program: a timer counts only where its unit takes On.
    TGatewayHouseController controller(gateway);
    THouse house;
    house.SetController(&controller);
    TRoom *room = house.AddRoom(QStringLiteral("Hall"));
    TDevice *lamp = house.CreateDevice(*room, 1);
    ASSERT_TRUE(lamp);
    // One timer that does something, one that does nothing.
    TX10Timer *active = lamp->Timers->AddNew();
    active->Days = AllWeekdays;
    active->On->TimeSetting = TTimeSetting::Time;
    lamp->Timers->AddNew();
    gateway.SetUnitDevice(lamp->House, lamp->Unit, 1, TFunctionSet{TX10Function::On}, QStringLiteral("Lamp"));
    gateway.SetAddressedUnits('C', TUnitSet{TUnitCode(4)});
    gateway.CountActionSent();

    TX10_Gateway *current = nullptr;
    const TMainStatisticsSource source({[&] { return current; },
                                        [&] { return &house; },
                                        {},
                                        {},
                                        [] { return 5; },
                                        [] { return TDateTime(7); },
                                        [] { return TDateTime(0.5); }});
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

TEST(StatisticsTextsTest, UptimeAndAddressedUnits)
{
    EXPECT_EQ(UptimeText(0), QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) 0 second(s)"));
    EXPECT_EQ(UptimeText(3 * 86400 + 23 * 3600 + 59 * 60 + 59),
              QStringLiteral("3 day(s) 23 hour(s) 59 minute(s) 59 second(s)"));
    std::array<TUnitSet, HouseCodeCount> none{};
    EXPECT_EQ(AddressedUnitsTexts(none),
              std::make_pair(QStringLiteral("House code(s): "), QStringLiteral("Unit code(s): ")));
    std::array<TUnitSet, HouseCodeCount> some{};
    some[15] = TUnitSet{TUnitCode(16)};
    some[1] = TUnitSet{TUnitCode(1), TUnitCode(2), TUnitCode(16)};
    EXPECT_EQ(AddressedUnitsTexts(some), std::make_pair(QStringLiteral("House code(s): B, P"),
                                                        QStringLiteral("Unit code(s): 1+2+16, 16")));
}

} // namespace
} // namespace lumidor
