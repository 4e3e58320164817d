#include "support/sim_host.h"

namespace lumidor::test {

SimHost::SimHost(sim::Model model, sim::Timing timing)
    : m_sim(std::make_unique<sim::ControllerSimulator>(model, timing))
{
    termios settings{};
    m_ok = m_sim->Start() && m_port.Open(m_sim->SlavePath()) == 0 &&
           m_port.BuildLineSettings(settings) == 0 && m_port.ApplyLineSettings(settings) == 0;
}

SimHost::~SimHost()
{
    m_port.Close();
    m_sim->Stop();
}

bool SimHost::Send(const std::vector<uint8_t> &bytes)
{
    std::size_t put = 0;
    return m_port.Write(bytes, {0, 0, 0, 0, 2000}, put) == 0 && put == bytes.size();
}

std::vector<uint8_t> SimHost::Receive(std::size_t n, std::chrono::milliseconds timeout)
{
    std::vector<uint8_t> bytes(n);
    std::size_t got = 0;
    const auto ms = static_cast<uint32_t>(timeout.count());
    m_port.Read(bytes, {0, 0, ms, 0, 0}, got);
    bytes.resize(got);
    return bytes;
}

} // namespace lumidor::test
