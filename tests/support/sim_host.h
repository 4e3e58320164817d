#pragma once

#include "platform/serial_port.h"
#include "sim/controller_simulator.h"

#include <chrono>
#include <memory>
#include <vector>

namespace lumidor::test {

// A started controller simulator (no waits, no repeats unless asked) and the computer's end of
// its pseudo-terminal as a bare port, for tests that speak raw bytes to the simulator.
class SimHost
{
public:
    explicit SimHost(sim::Model model = sim::Model::CM11A, sim::Timing timing = sim::Timing::ZeroDelay());
    ~SimHost();

    sim::ControllerSimulator &Sim() { return *m_sim; }
    SerialPort &Port() { return m_port; }
    bool Ok() const { return m_ok; }

    bool Send(const std::vector<uint8_t> &bytes);
    // What arrives within the timeout, up to n bytes (fewer when the time ran out).
    std::vector<uint8_t> Receive(std::size_t n,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

private:
    std::unique_ptr<sim::ControllerSimulator> m_sim;
    SerialPort m_port;
    bool m_ok = false;
};

} // namespace lumidor::test
