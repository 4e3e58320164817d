// A full image build (the resolution search with all its builds) for a house of 50 devices, each
// with one timer whose On edge follows dusk and whose Off edge follows dawn, at a real location
// with summer time. The counter "search_ms" is the figure of the builder's own result line.
#include "comm/time_zone.h"
#include "house/eeprom.h"
#include "house/sun_time.h"
#include "support/fake_macro_services.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace lumidor;

class BenchHouse final : public IEepromHouse
{
public:
    BenchHouse()
    {
        for (int i = 0; i < 50; ++i) {
            auto device =
                std::make_unique<test::TFakeDevice>(THouseCode('A' + i / 16), TUnitCode(1 + i % 16), 1);
            auto timers = std::make_unique<TTimerList>(device.get());
            TX10Timer &t = *timers->AddNew();
            t.Days = AllWeekdays;
            t.FromDate = EncodeDate(2026, 1, 1);
            t.ToDate = EncodeDate(2026, 12, 31);
            t.On->TimeSetting = TTimeSetting::Dusk;
            t.On->Delay = EncodeTime(0, i % 30);
            t.Off->TimeSetting = TTimeSetting::Dawn;
            t.Off->Delay = EncodeTime(0, i % 20);
            t.Off->DelayDirection = DelayAfter;
            m_timers.push_back(std::move(timers));
            m_devices.push_back(std::move(device));
        }
    }
    std::vector<TEepromDevice> Devices() const override
    {
        std::vector<TEepromDevice> list;
        for (std::size_t i = 0; i < m_devices.size(); ++i)
            list.push_back({m_devices[i].get(), m_timers[i].get(), QStringLiteral("Device %1").arg(i)});
        return list;
    }
    const IDeviceInfo *FindDevice(THouseCode house, TUnitCode unit) const override
    {
        for (const auto &d : m_devices) {
            if (d->House == house && d->Unit == unit)
                return d.get();
        }
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<test::TFakeDevice>> m_devices;
    std::vector<std::unique_ptr<TTimerList>> m_timers;
};

class BenchHost final : public IEepromHost
{
public:
    TInterfaceCapabilities Capabilities() const override
    {
        return {TInterfaceCapability::capLocalController, TInterfaceCapability::capInterfaceMemory};
    }
    IMacroController &MacroController() override { return controller; }
    test::TRecordingController controller;
};

void BM_FullBuildFiftySunTimers(benchmark::State &state)
{
    RefreshTimeZoneInfo(QTimeZone("Europe/Amsterdam"), QDate::currentDate().year());
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    sun.SetLatitude({52, 22, 0, TCompassDirection::North});
    sun.SetLongitude({4, 54, 0, TCompassDirection::East});
    BenchHouse house;
    BenchHost host;
    TEeprom eeprom(house, host, sun);
    for (auto _ : state) {
        eeprom.BuildImage(false);
        state.counters["search_ms"] = double(eeprom.LastSearchMilliseconds());
        state.counters["resolution"] = eeprom.TimerResolution();
        state.counters["steps"] = eeprom.LastSearchSteps();
        state.counters["image_size"] = eeprom.ImageSize();
    }
}
BENCHMARK(BM_FullBuildFiftySunTimers)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
