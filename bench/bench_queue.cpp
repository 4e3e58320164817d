// From QueueDeviceFunction to the driver's DeviceFunction call, with an idle queue and the
// outgoing thread waiting: the latency a click adds before the controller is driven.
#include "comm/gateway.h"
#include "comm/main_thread.h"
#include "support/fake_driver.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace lumidor;
using namespace lumidor::test;

namespace {

void BM_QueueToDriver(benchmark::State &state)
{
    // The refresh after each command would wait for a main thread that is busy measuring:
    // in shutdown mode the synchronous calls return at once.
    MainThread::BeginShutdown();
    TFakeDriver driver;
    std::mutex lock;
    std::condition_variable called;
    std::uint64_t calls = 0;
    driver.SetHook([&](TFakeDriver::Op) {
        {
            std::lock_guard guard(lock);
            ++calls;
        }
        called.notify_one();
    });
    driver.SetActive(true);
    const QString source = QStringLiteral("192.168.1.10");
    std::uint64_t expected = 0;
    for (auto _ : state) {
        driver.QueueDeviceFunction(source, 'A', TUnitSet{1}, TX10Function::On, TExtendedCode::PresetDimLevel,
                                   0, TDimDuration::Seconds3_7, true);
        ++expected;
        std::unique_lock guard(lock);
        called.wait(guard, [&] { return calls >= expected; });
        if ((expected & 1023) == 0)
            driver.ClearCalls(); // keeps the recorder small
    }
    driver.SetActive(false);
    MainThread::EndShutdown();
}
BENCHMARK(BM_QueueToDriver)->UseRealTime()->Repetitions(bench::Repetitions(9))->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(&argc, argv);
}
