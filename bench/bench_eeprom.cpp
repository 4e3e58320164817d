// A full image build (the resolution search with all its builds) for a house of 50 devices, each
// with one timer whose On edge follows dusk and whose Off edge follows dawn, at a real location
// with summer time. The counter "search_ms" is the figure of the builder's own result line.
#include "comm/time_zone.h"
#include "house/eeprom.h"
#include "house/sun_time.h"
#include "support/fake_eeprom_house.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace lumidor;

void BM_FullBuildFiftySunTimers(benchmark::State &state)
{
    RefreshTimeZoneInfo(QTimeZone("Europe/Amsterdam"), QDate::currentDate().year());
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    sun.SetLatitude({52, 22, 0, TCompassDirection::North});
    sun.SetLongitude({4, 54, 0, TCompassDirection::East});
    test::TTestHouse house;
    for (int i = 0; i < 50; ++i) {
        test::TFakeDevice &device =
            house.Add(THouseCode('A' + i / 16), TUnitCode(1 + i % 16), 1, QStringLiteral("Device %1").arg(i));
        TX10Timer &t = *house.TimersOf(device).AddNew();
        t.Days = AllWeekdays;
        t.FromDate = EncodeDate(2026, 1, 1);
        t.ToDate = EncodeDate(2026, 12, 31);
        t.On->TimeSetting = TTimeSetting::Dusk;
        t.On->Delay = EncodeTime(0, i % 30);
        t.Off->TimeSetting = TTimeSetting::Dawn;
        t.Off->Delay = EncodeTime(0, i % 20);
        t.Off->DelayDirection = DelayAfter;
    }
    test::TTestHost host;
    TEeprom eeprom(house, host, sun);
    for (auto _ : state) {
        eeprom.BuildImage(false);
        state.counters["search_ms"] = double(eeprom.LastSearchMilliseconds());
        state.counters["resolution"] = eeprom.TimerResolution();
        state.counters["steps"] = eeprom.LastSearchSteps();
        state.counters["image_size"] = eeprom.ImageSize();
    }
}
BENCHMARK(BM_FullBuildFiftySunTimers)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(1))->Repetitions(bench::Repetitions(7));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(&argc, argv);
}
