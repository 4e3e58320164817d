#pragma once

#include "comm/cm11a.h"
#include "comm/serial_connection.h"
#include "sim/controller_simulator.h"
#include "support/recording_log.h"

#include <memory>
#include <vector>

namespace lumidor::test {

// The code byte of an address or of a function as the controller's serial protocol carries it.
inline uint8_t AddressCode(char house, int unit)
{
    return static_cast<uint8_t>(HouseCodeToX10(house) << 4 | UnitCodeToX10(static_cast<TUnitCode>(unit)));
}
inline uint8_t FunctionCode(char house, TX10Function f)
{
    return static_cast<uint8_t>(HouseCodeToX10(house) << 4 | static_cast<int>(f));
}

// An interface memory whose image and answers a test sets; it counts what the driver asked.
class TFakeInterfaceMemory final : public IInterfaceMemory
{
public:
    std::recursive_mutex &ImageLock() override { return m_lock; }
    void DeleteImageFile() override { ++deletes; }
    QByteArray ClearImage() override { return EmptyInterfaceImage(); }
    QByteArray BuildImage() override { return built; }
    bool SaveToFile() override { return ++saves, true; }
    bool InSync() const override { return inSync; }
    // A macro with the one start initiator C3, whose local application records its source.
    std::optional<TStoredMacro> FindMacroByAddress(int address) override
    {
        lookedUp = address;
        TStoredMacro m;
        m.StartInitiators = {{'C', 3}};
        m.ApplyGroupLocally = [this](const QString &source) { appliedWith = source; };
        return m;
    }

    QByteArray built = EmptyInterfaceImage();
    bool inSync = true;
    int deletes = 0;
    int saves = 0;
    int lookedUp = -1;
    QString appliedWith;

private:
    std::recursive_mutex m_lock;
};

// A serial driver with its port opened on a started simulator and no reader thread, so that a
// test sees only the bytes of the operations it calls. Connect() would start the reader.
template <typename Driver> class TAttachedDriver final : public Driver
{
public:
    using Driver::SetPort;
    TAttachedDriver(sim::ControllerSimulator &simulator, const TCM11ATimings &timings,
                    const std::function<void(const QString &)> &log)
        : Driver(simulator.SlavePath(), 'A', {})
    {
        TDriverHooks hooks;
        hooks.Log = log;
        this->SetHooks(hooks);
        this->SetDriverTimings(timings);
        TSerialOptions options;
        options.Log = log;
        this->SetPort(std::make_unique<TSerialConnection>(
            simulator.SlavePath(),
            static_cast<uint32_t>(timings.ReadTimeout.value_or(std::chrono::milliseconds(300)).count()),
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
            driver = std::make_unique<TAttachedDriver<Driver>>(simulator, timings, log.Sink());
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
