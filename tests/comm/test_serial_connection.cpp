// lumidor-test: threaded
#include "comm/serial_connection.h"

#include "support/fake_clock.h"
#include "support/recording_log.h"
#include "support/sim_host.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace lumidor {
namespace {

using namespace std::chrono_literals;
using sim::ControllerSimulator;
using sim::Direction;
using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kReadTimeout = 300;

QString OpenLines(const QString &path)
{
    return QStringLiteral("Connecting to com port: ") + path + QStringLiteral("\nOpening serial connection");
}

class SerialConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Start());
        m_port = Connect(m_sim.SlavePath());
        ASSERT_TRUE(m_port->Connected());
    }

    std::unique_ptr<TSerialConnection> Connect(const QString &name, bool ignoreBreakFrame = false)
    {
        TSerialOptions options;
        options.Log = m_log.Sink();
        options.ShowError = [this](const QString &text) { m_shown.append(text); };
        options.IgnoreBreakFrameTweak = ignoreBreakFrame;
        return std::make_unique<TSerialConnection>(name, kReadTimeout, options);
    }

    static long long MsSince(SteadyClock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    }

    // The controller's clock stands, so its status reply is known to the second.
    test::TScopedFakeClock m_clock{test::TFakeClock::TSteady::Runs};
    ControllerSimulator m_sim{sim::Model::CM11A, sim::Timing::ZeroDelay()};
    test::RecordingLog m_log;
    QStringList m_shown;
    std::unique_ptr<TSerialConnection> m_port;
};

TEST_F(SerialConnectionTest, OpensRaw4800EightNoneOne)
{
    EXPECT_EQ(m_log.Lines().join(QLatin1Char('\n')), OpenLines(m_sim.SlavePath()));
    EXPECT_EQ(m_port->PortPath(), m_sim.SlavePath());
    EXPECT_FALSE(m_port->PollTimeoutsActive());

    const int fd = ::open(m_sim.SlavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetispeed(&t), speed_t(B4800));
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B4800));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & (CREAD | CLOCAL), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialConnectionTest, WritesAndReadsWithHexLogLines)
{
    m_log.Clear();
    // Address A1 is answered with its checksum 4 + E6 = EA.
    const uint8_t address[] = {0x04, 0xE6};
    ASSERT_TRUE(m_port->Write(address));
    uint8_t b = 0;
    ASSERT_TRUE(m_port->ReadByte(b));
    EXPECT_EQ(b, 0xEA);
    ASSERT_TRUE(m_port->WriteByte(0x00));
    ASSERT_TRUE(m_port->ReadByte(b));
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(m_log.Lines(), (QStringList{"Sent via serial: 4, E6", "Received via serial: EA",
                                          "Sent via serial: 0", "Received via serial: 55"}));

    // A status request comes back as one block of 14 bytes.
    ASSERT_TRUE(m_port->WriteByte(0x8B));
    std::vector<uint8_t> reply(14);
    ASSERT_TRUE(m_port->ReadBlock(reply));
    EXPECT_EQ(reply, ControllerSimulator::EncodeStatus(m_sim.Status(), sim::Model::CM11A));
}

TEST_F(SerialConnectionTest, TimeoutsAreDeadlines)
{
    m_log.Clear();
    uint8_t b = 0;

    // Nothing waiting: the poll returns at once.
    auto start = SteadyClock::now();
    EXPECT_FALSE(m_port->PollByte(b));
    EXPECT_LT(MsSince(start), 150); // well below the read time-out
    EXPECT_TRUE(m_port->PollTimeoutsActive());

    // A read without restoring keeps the return-at-once time-outs.
    start = SteadyClock::now();
    EXPECT_FALSE(m_port->ReadByteEx(b, false));
    EXPECT_LT(MsSince(start), 150); // well below the read time-out

    // A block read after a poll first restores the blocking time-outs, then waits for the whole
    // block: here it runs into the total (ReadTimeout + 1 ms per byte).
    std::vector<uint8_t> block(4);
    start = SteadyClock::now();
    EXPECT_FALSE(m_port->ReadBlock(block));
    const auto waited = MsSince(start);
    EXPECT_FALSE(m_port->PollTimeoutsActive());
    EXPECT_GE(waited, kReadTimeout);
    EXPECT_LT(waited, kReadTimeout + 500);

    // One byte of two: the gap after it ends the read, about ReadTimeout later.
    m_sim.SendRaw({0x5A});
    ASSERT_TRUE(m_sim.WaitForBytes(Direction::ToHost, 1, 2s));
    std::vector<uint8_t> two(2);
    start = SteadyClock::now();
    EXPECT_FALSE(m_port->ReadBlock(two));
    EXPECT_GE(MsSince(start), kReadTimeout);

    // Time-outs and short reads leave no log line and keep the port.
    EXPECT_TRUE(m_log.Lines().isEmpty()) << m_log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_port->Connected());
}

TEST_F(SerialConnectionTest, ByteArrivedBetweenPollsIsTakenByTheNextPoll)
{
    m_sim.SendRaw({0x5A});
    ASSERT_TRUE(m_sim.WaitForBytes(Direction::ToHost, 1, 2s));
    uint8_t b = 0;
    ASSERT_TRUE(m_port->PollByte(b));
    EXPECT_EQ(b, 0x5A);
    EXPECT_FALSE(m_port->PollByte(b));
}

TEST_F(SerialConnectionTest, SecondOpenOfAHeldPortIsRefused)
{
    m_log.Clear();
    auto second = Connect(m_sim.SlavePath());
    EXPECT_FALSE(second->Connected());
    EXPECT_TRUE(m_log.Contains(QStringLiteral("CreateFile failed with error: Device or resource busy (16)")))
        << m_log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_shown, QStringList{TSerialConnection::kAccessDeniedText});
    // The first keeps working, and once it is closed the port can be opened again.
    EXPECT_TRUE(m_port->WriteByte(0x00));
    m_port.reset();
    EXPECT_TRUE(Connect(m_sim.SlavePath())->Connected());
}

TEST_F(SerialConnectionTest, BadPortNamesFailWithTheOpenLogLines)
{
    QTemporaryFile plainFile;
    ASSERT_TRUE(plainFile.open());
    const QString invalid = QStringLiteral("CreateFile failed with error: Invalid argument (22)");
    struct Case
    {
        QString name;
        QString error;
        bool invalidName;
    };
    const Case cases[] = {
        {QStringLiteral("../../etc/passwd"), invalid, true},
        {QStringLiteral("/dev/../etc/passwd"), invalid, true},
        {QStringLiteral("pts/../ptmx"), invalid, true},
        {QStringLiteral("serial/ttyS0"), invalid, true},
        {QStringLiteral(""), invalid, true},
        {QStringLiteral("ttyS0\n"), invalid, true},
        {QStringLiteral("/dev/lumidor-no-such-port"),
         QStringLiteral("CreateFile failed with error: No such file or directory (2)"), false},
        {QStringLiteral("lumidor-no-such-port"),
         QStringLiteral("CreateFile failed with error: No such file or directory (2)"), false},
        {plainFile.fileName(),
         QStringLiteral("CreateFile failed with error: Inappropriate ioctl for device (25)"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        m_log.Clear();
        auto port = Connect(c.name);
        EXPECT_FALSE(port->Connected());
        const QStringList lines = m_log.Lines();
        ASSERT_EQ(lines.size(), c.invalidName ? 4 : 3) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.first(),
                  QStringLiteral("Connecting to com port: ") +
                      (c.invalidName ? QString(c.name).replace(QLatin1Char('\n'), QLatin1Char('?'))
                                     : SerialPort::DevicePath(c.name)));
        EXPECT_EQ(lines.last(), c.error);
        // A port that never opened stays quiet.
        uint8_t b = 0;
        EXPECT_FALSE(port->WriteByte(1));
        EXPECT_FALSE(port->PollByte(b));
        EXPECT_FALSE(port->CheckErrors());
        EXPECT_FALSE(port->SetRTS());
        EXPECT_FALSE(port->Flush());
        EXPECT_EQ(m_log.Lines().size(), lines.size());
    }
    EXPECT_TRUE(m_shown.isEmpty());
}

TEST_F(SerialConnectionTest, PseudoTerminalIsNotReportedEverySecond)
{
    m_log.Clear();
    EXPECT_FALSE(m_port->HasModemLines());
    EXPECT_FALSE(m_port->HasErrorCounters());
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(m_port->CheckErrors());
        EXPECT_FALSE(m_port->SetDTR());
        EXPECT_FALSE(m_port->ClearDTR());
        EXPECT_FALSE(m_port->SetRTS());
        EXPECT_FALSE(m_port->ClearRTS());
    }
    EXPECT_TRUE(m_log.Lines().isEmpty()) << m_log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_port->Flush());
    EXPECT_EQ(m_log.Lines(), QStringList{"Flushing serial connection"});
}

TEST_F(SerialConnectionTest, HangUpLosesThePortOnce)
{
    m_sim.HangUp();
    m_log.Clear();
    uint8_t b = 0;
    EXPECT_FALSE(m_port->PollByte(b));
    EXPECT_FALSE(m_port->Connected());
    EXPECT_EQ(m_log.Lines(), QStringList{"ReadFile failed with error: Input/output error (5)"});
    // A lost port refuses everything quietly; a clean line-error query does not revive it.
    EXPECT_FALSE(m_port->WriteByte(0));
    EXPECT_FALSE(m_port->ReadByte(b));
    m_log.Clear();
    EXPECT_FALSE(m_port->CheckErrors());
    EXPECT_FALSE(m_port->Connected());
    m_port->Close();
    EXPECT_EQ(m_log.Lines().last(), QStringLiteral("Closing serial connection"));
}

TEST_F(SerialConnectionTest, HangUpSeenByTheErrorQuery)
{
    m_sim.HangUp();
    m_log.Clear();
    EXPECT_FALSE(m_port->CheckErrors());
    EXPECT_EQ(m_log.Lines(), QStringList{"ClearCommError failed with error: Input/output error (5)"});
}

TEST(SerialLineErrors, MasksAreJudgedByTheTweak)
{
    struct Case
    {
        uint32_t mask;
        bool tweak;
        bool usable;
        const char *line;
    };
    const Case cases[] = {
        {0, false, true, ""},
        {0, true, true, ""},
        {kLineFrame, false, false, "ClearCommError reported error: 8"},
        {kLineFrame, true, true, "Ignore break conditions and framing errors tweak in action"},
        {kLineBreak, true, true, "Ignore break conditions and framing errors tweak in action"},
        {kLineBreak | kLineFrame, true, true, "Ignore break conditions and framing errors tweak in action"},
        {kLineBreak | kLineFrame, false, false, "ClearCommError reported error: 24"},
        {kLineFrame | kLineOverrun, true, false, "ClearCommError reported error: 10"},
        {kLineParity, true, false, "ClearCommError reported error: 4"},
        {kLineRxOverflow, false, false, "ClearCommError reported error: 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        const TLineErrorVerdict verdict = JudgeLineErrors(c.mask, c.tweak);
        EXPECT_EQ(verdict.usable, c.usable);
        EXPECT_EQ(verdict.logLine, QString::fromLatin1(c.line));
    }
}

TEST(SerialHexList, BytesWithoutLeadingZeros)
{
    const uint8_t bytes[] = {0x04, 0xE6, 0x00, 0x5A, 0xFF};
    EXPECT_EQ(HexByteList(bytes), QStringLiteral("4, E6, 0, 5A, FF"));
    EXPECT_EQ(HexByteList({}), QString());
}

} // namespace
} // namespace lumidor
