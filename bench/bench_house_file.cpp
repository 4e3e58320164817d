// Loading and saving a full house: 256 devices, each with 10 timers and an On and an Off macro of
// 20 actions (about 1.5 MB of document).
#include "comm/log.h"
#include "house/device.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"
#include "support/fake_house_services.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

struct TFullHouse
{
    TFullHouse()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(folder.path());
        for (int r = 0; r < 16; ++r) {
            TRoom *room = house.AddRoom(QStringLiteral("Room %1").arg(r + 1));
            for (int u = 1; u <= 16; ++u) {
                TDevice *device =
                    room->AddDevice(TDevice::CreateAt(house, 11, THouseCode('A' + r), TUnitCode(u)));
                device->SetCaption(QStringLiteral("Lamp %1%2").arg(QChar('A' + r)).arg(u));
                for (int t = 0; t < 10; ++t) {
                    TX10Timer *timer = device->Timers->AddNew();
                    timer->Days = AllWeekdays;
                    timer->On->TimeSetting = TTimeSetting::Time;
                    timer->On->Time = MinutesToTime(6 * 60 + t);
                    timer->Off->TimeSetting = TTimeSetting::Dusk;
                    timer->Off->Delay = MinutesToTime(t);
                }
                for (TMacroActionList *macro : {device->OnMacro.get(), device->OffMacro.get()}) {
                    for (int a = 0; a < 20; ++a)
                        macro->Add(TMacroAction(THouseCode('A' + (a % 16)), TUnitCode(1 + a % 16),
                                                TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                                TDimDuration::Seconds3_7, false, MinutesToTime(a % 3)));
                }
            }
        }
    }
    QTemporaryDir folder;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
};

void BM_SaveFullHouse(benchmark::State &state)
{
    TFullHouse full;
    const QString path = full.folder.filePath(QStringLiteral("house.x10"));
    for (auto _ : state) {
        const THouseFileResult result = SaveHouseFile(full.house, path);
        if (!result.Ok)
            state.SkipWithError(result.Error.toUtf8().constData());
    }
    QByteArray document;
    WriteHouseDocument(full.house, document);
    state.counters["bytes"] = double(document.size());
}
BENCHMARK(BM_SaveFullHouse)->Unit(benchmark::kMillisecond)->Repetitions(bench::Repetitions(9))->ReportAggregatesOnly(true);

void BM_LoadFullHouse(benchmark::State &state)
{
    TFullHouse full;
    const QString path = full.folder.filePath(QStringLiteral("house.x10"));
    SaveHouseFile(full.house, path);
    for (auto _ : state) {
        state.PauseTiming();
        full.house.ClearRooms();
        TakePendingLogLines();
        full.controller.ClearCalls();
        state.ResumeTiming();
        const THouseFileResult result = LoadHouseFile(full.house, path);
        if (!result.Ok)
            state.SkipWithError(result.Error.toUtf8().constData());
    }
}
BENCHMARK(BM_LoadFullHouse)->Unit(benchmark::kMillisecond)->Repetitions(bench::Repetitions(9))->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(&argc, argv);
}
