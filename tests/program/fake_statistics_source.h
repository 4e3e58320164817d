#pragma once

// The running program as the statistics read it, from plain fields the test sets: a CM11A with
// 312 bytes of interface memory, 12 actions sent and 34 updates received, the units A1 and A2
// taking On and every other unit only Off.

#include "comm/settings.h"
#include "platform/clock.h"
#include "program/statistics.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumidor::test {

class TFakeStatisticsSource final : public IStatisticsSource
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

// Fresh settings, the fake clock at its noon and a program that started 1 day 2:03:04 before.
class TStatisticsTestBase : public ::testing::Test
{
protected:
    TStatisticsTestBase()
    {
        SetClock(&clock);
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        source->start = Now() - 1 - EncodeTime(2, 3, 4);
    }
    ~TStatisticsTestBase() override
    {
        FreeSettings();
        SetClock(nullptr);
    }

    TempXdg xdg; // fresh settings for every test
    TFakeClock clock;
    std::shared_ptr<TFakeStatisticsSource> source = std::make_shared<TFakeStatisticsSource>();
};

} // namespace lumidor::test
