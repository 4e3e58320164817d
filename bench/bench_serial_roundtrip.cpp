// One checksum handshake (address bytes, checksum, $00, $55) through the serial connection
// against the zero-delay controller simulator: the cost of our own serial path per transmission.
#include "comm/serial_connection.h"
#include "sim/controller_simulator.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumidor;

void BM_ChecksumHandshake(benchmark::State &state)
{
    sim::ControllerSimulator simulator(sim::Model::CM11A, sim::Timing::ZeroDelay());
    if (!simulator.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    TSerialOptions options;
    options.Log = [](const QString &) {};
    TSerialConnection port(simulator.SlavePath(), 5000, options);
    const uint8_t address[] = {0x04, 0x66};
    uint8_t reply = 0;
    for (auto _ : state) {
        if (!port.Write(address) || !port.ReadByte(reply) || !port.WriteByte(0) || !port.ReadByte(reply)) {
            state.SkipWithError("handshake failed");
            break;
        }
        simulator.ClearTrace(); // keep the trace from growing across iterations
    }
}
BENCHMARK(BM_ChecksumHandshake)->Repetitions(bench::Repetitions(5))->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    return lumidor::bench::RunBenchmarks(&argc, argv);
}
