// One state change on a server with 100 logged-in clients: the time until every client has
// read its device-status message. Arg 1: a queued item wakes the client's thread at once;
// arg 0: it waits for the end of the idle wait (500 ms), as a pass that finds nothing to read
// comes only then.
#include "comm/base64.h"
#include "comm/main_thread.h"
#include "comm/network_server.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;

namespace {

constexpr int ClientCount = 100;

void BM_BroadcastToHundredClients(benchmark::State &state)
{
    const bool wake = state.range(0) != 0;
    TNetworkServerRig net(TInterfaceKind::CM11A, [&](TNetworkServerOptions &o) {
        o.ConnectionLimits.MaxConnections = ClientCount;
        o.ConnectionLimits.MaxPerAddress = ClientCount;
        o.Timings = TNetworkTimings{};
        o.WakeOnQueue = wake;
    });
    std::vector<std::unique_ptr<TLoopbackPeer>> peers;
    for (int i = 0; i < ClientCount; ++i) {
        auto peer = net.Connect(true);
        if (!peer) {
            state.SkipWithError("a client could not log in");
            return;
        }
        peers.push_back(std::move(peer));
    }
    while (net.server->ClientCount() < ClientCount)
        std::this_thread::sleep_for(1ms);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        net.server->BroadcastDeviceStatus('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                          QStringLiteral("PLC"));
        int done = 0;
        for (auto &peer : peers) {
            const auto result = peer->Read(10s);
            if (result.Ok() && std::holds_alternative<TUpdateCommandMessage>(result.Message))
                ++done;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        if (done != ClientCount) {
            state.SkipWithError("a client did not get the update");
            return;
        }
    }
}

BENCHMARK(BM_BroadcastToHundredClients)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Iterations(1))
    ->Repetitions(bench::Repetitions(25))
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MainThread::BeginShutdown();
    return bench::RunBenchmarks(&argc, argv);
}
