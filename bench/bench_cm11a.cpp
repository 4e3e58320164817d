// One device function (address A1, then On, each with its checksum handshake) through the CM11A
// driver against the zero-delay controller simulator, with every wait of the protocol set to
// zero: the driver's own software time per device function, state update included. On the
// pseudo-terminal the bytes take no wire time.
#include "comm/cm11a.h"
#include "comm/serial_connection.h"
#include "sim/controller_simulator.h"

#include "support/serial_driver_host.h"
#include "bench_support.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace lumidor;

void BM_DeviceFunction(benchmark::State &state)
{
    sim::ControllerSimulator simulator(sim::Model::CM11A, sim::Timing::ZeroDelay());
    if (!simulator.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // The log lines are still formatted; only their storage is left out.
    test::TAttachedDriver<TX10_CM11A> driver(simulator, TCM11ATimings::Fast(std::chrono::milliseconds(5000)),
                                             [](const QString &) {});
    TGatewayTimings timings = driver.Timings();
    timings.UnitPause = std::chrono::milliseconds(0);
    driver.SetTimings(timings);
    for (auto _ : state) {
        if (!driver.DeviceFunction(QString(), 'A', {1}, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                   TDimDuration::Seconds3_7, true, false)) {
            state.SkipWithError("device function failed");
            break;
        }
        simulator.ClearTrace(); // keep the trace from growing across iterations
    }
}
BENCHMARK(BM_DeviceFunction)->Repetitions(bench::Repetitions(5))->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(&argc, argv);
}
