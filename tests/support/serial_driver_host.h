#pragma once

#include "comm/cm11a.h"
#include "comm/serial_connection.h"
#include "sim/controller_simulator.h"
#include "support/recording_log.h"

#include <memory>
#include <vector>

namespace lumidor::test {

// A serial driver with its port opened on a started simulator and no reader thread, so that a
// test sees only the bytes of the operations it calls. Connect() would start the reader.
template <typename Driver> class TAttachedDriver final : public Driver
{
public:
    using Driver::SetPort;
    TAttachedDriver(sim::ControllerSimulator &simulator, const TCM11ATimings &timings, RecordingLog &log)
        : Driver(simulator.SlavePath(), 'A', {})
    {
        TCM11AHooks hooks;
        hooks.Log = log.Sink();
        this->SetHooks(hooks);
        this->SetDriverTimings(timings);
        TSerialOptions options;
        options.Log = log.Sink();
        this->SetPort(std::make_unique<TSerialConnection>(
            simulator.SlavePath(), static_cast<uint32_t>(timings.ReadTimeout.value_or(std::chrono::milliseconds(300)).count()),
            options));
    }
    ~TAttachedDriver() override
    {
        // The port goes before the simulator that serves it.
        this->SetPort(nullptr);
    }
};

// A simulator and a driver attached to it.
template <typename Driver> struct TDriverBench
{
    explicit TDriverBench(sim::Model model, const TCM11ATimings &timings = TCM11ATimings::Fast(),
                          sim::Timing simTiming = sim::Timing::ZeroDelay())
        : simulator(model, simTiming)
    {
        ok = simulator.Start();
        if (ok)
            driver = std::make_unique<TAttachedDriver<Driver>>(simulator, timings, log);
        ok = ok && driver->PortConnected();
    }
    ~TDriverBench() { driver.reset(); }

    std::vector<uint8_t> Sent() const { return simulator.BytesFrom(sim::Direction::FromHost); }

    sim::ControllerSimulator simulator;
    RecordingLog log;
    std::unique_ptr<TAttachedDriver<Driver>> driver;
    bool ok = false;
};

} // namespace lumidor::test
