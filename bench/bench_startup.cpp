// The program's start-up with a full house: from creating the main window (settings, log,
// controller object, the house document of 256 devices in 16 rooms, the controller's connect)
// to the window shown and painted, against the zero-delay CM11A simulator. The process's peak
// resident memory is reported as the counter "peak_MB".
#include "app/main/running_program.h"
#include "app/window/main_form.h"

#include "comm/cm11a.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "house/device.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"
#include "sim/controller_simulator.h"
#include "support/test_env.h"
#include "bench_support.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

using namespace lumidor;

QString WriteFullHouse(const QString &fileName)
{
    THouse house;
    house.SetDataFolder(QFileInfo(fileName).absolutePath());
    for (int r = 0; r < 16; ++r) {
        TRoom *room = house.AddRoom(QStringLiteral("Room %1").arg(r + 1));
        for (int d = 0; d < 16; ++d)
            house.CreateDevice(*room, TUnitType(d % 2 == 0 ? 1 : 7)); // AM12 and LM12
    }
    SaveHouseFile(house, fileName);
    return fileName;
}

void BM_StartupToWindowShown(benchmark::State &state)
{
    test::TempXdg xdg;
    sim::ControllerSimulator simulator(sim::Model::CM11A, sim::Timing::ZeroDelay());
    if (!simulator.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    FreeSettings();
    CreateSettings();
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
    Settings().WriteString(QString(), QStringLiteral("Com port"), simulator.SlavePath());
    QDir().mkpath(xdg.root() + QStringLiteral("/docs"));
    const QString doc = WriteFullHouse(xdg.root() + QStringLiteral("/docs/full.x10"));
    for (auto _ : state) {
        TRunningProgramOptions options;
        options.Arguments = QStringList{doc};
        auto program = std::make_unique<TRunningProgram>(std::move(options));
        TMainForm *form = &program->Window();
        form->resize(1100, 720);
        form->show();
        QApplication::processEvents();
        form->grab(); // painted once
        state.PauseTiming();
        if (form->House()->Devices().size() != 256)
            state.SkipWithError("the house did not load");
        program.reset();
        ResetLogForTests();
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    FreeSettings();
}
BENCHMARK(BM_StartupToWindowShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Iterations(5))
    ->Repetitions(bench::Repetitions(5))
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::RunBenchmarks(&argc, argv);
}
