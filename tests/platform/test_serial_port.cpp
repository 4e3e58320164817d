// lumidor-test: threaded
#include "platform/serial_port.h"

#include "support/sim_host.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lumidor {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

long long MsSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

TEST(SerialPortNames, DeviceNamesAndAbsolutePathsOnly)
{
    struct Case
    {
        const char *name;
        const char *path;
    };
    const Case cases[] = {
        {"ttyS0", "/dev/ttyS0"},
        {"ttyUSB10", "/dev/ttyUSB10"},
        {"/dev/serial/by-id/usb-controller-if00", "/dev/serial/by-id/usb-controller-if00"},
        {"/tmp/lumidor-sim", "/tmp/lumidor-sim"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"../ttyS0", ""},
        {"pts/3", ""},
        {"/dev/../etc/shadow", ""},
        {"/dev/./ttyS0", ""},
        {"/dev//ttyS0", ""},
        {"/", ""},
        {"tty\tS0", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SerialPort::DevicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path)) << c.name;
}

class SerialPortReadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_host.Ok()); }
    test::SimHost m_host;
};

// The interval timer only runs once a byte came; the total counts per requested byte.
TEST_F(SerialPortReadTest, IntervalAndTotalDeadlinesEndAShortRead)
{
    struct Case
    {
        const char *what;
        bool oneByteWaiting;
        SerialTimeouts timeouts;
        std::size_t got;
        long long minimumMs;
    };
    const Case cases[] = {
        {"the gap after the last byte", true, {60, 0, 5000, 0, 0}, 1, 60},
        {"the total with nothing arriving", false, {5000, 10, 40, 0, 0}, 0, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.oneByteWaiting) {
            m_host.Sim().ClearTrace();
            m_host.Sim().SendRaw({0x5A});
            ASSERT_TRUE(m_host.Sim().WaitForBytes(sim::Direction::ToHost, 1, 2s));
        }
        std::vector<uint8_t> buffer(3);
        std::size_t got = 0;
        const auto start = SteadyClock::now();
        ASSERT_EQ(m_host.Port().Read(buffer, c.timeouts, got), 0);
        const auto waited = MsSince(start);
        EXPECT_EQ(got, c.got);
        EXPECT_GE(waited, c.minimumMs);
        EXPECT_LT(waited, 2000);
    }
}

TEST_F(SerialPortReadTest, ReturnAtOnceTakesWhatIsWaiting)
{
    m_host.Sim().SendRaw({1, 2});
    ASSERT_TRUE(m_host.Sim().WaitForBytes(sim::Direction::ToHost, 2, 2s));
    std::vector<uint8_t> buffer(5);
    std::size_t got = 0;
    const auto start = SteadyClock::now();
    ASSERT_EQ(m_host.Port().Read(buffer, {SerialTimeouts::kReturnAtOnce, 0, 0, 0, 0}, got), 0);
    EXPECT_LT(MsSince(start), 150);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
}

TEST_F(SerialPortReadTest, HangUpIsAnErrorNotATimeout)
{
    m_host.Sim().HangUp();
    std::vector<uint8_t> buffer(1);
    std::size_t got = 0;
    EXPECT_EQ(m_host.Port().Read(buffer, {100, 0, 100, 0, 0}, got), EIO);
    uint32_t mask = 0;
    EXPECT_EQ(m_host.Port().TakeLineErrors(mask), EIO);
}

} // namespace
} // namespace lumidor
