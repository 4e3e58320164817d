// lumidor-test: threaded
#include "sim/controller_simulator.h"
#include "sim/upload.h"

#include "support/fake_clock.h"
#include "support/sim_host.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace lumidor {
namespace {

using namespace std::chrono_literals;
using sim::Direction;
using sim::Model;
using Bytes = std::vector<uint8_t>;

constexpr auto kSilence = 80ms; // how long "nothing comes" is watched

class SimulatorTest : public ::testing::Test
{
protected:
    void Start(Model model, sim::Timing timing = sim::Timing::ZeroDelay())
    {
        m_host = std::make_unique<test::SimHost>(model, timing);
        ASSERT_TRUE(m_host->Ok());
    }
    void SetUp() override { Start(Model::CM11A); }
    sim::ControllerSimulator &Sim() { return m_host->Sim(); }
    Bytes Exchange(const Bytes &out, std::size_t n)
    {
        EXPECT_TRUE(m_host->Send(out));
        return m_host->Receive(n);
    }
    Bytes Nothing() { return m_host->Receive(1, kSilence); }
    // Sends and checks that no answer follows.
    bool Unanswered(const Bytes &out) { return m_host->Send(out) && Nothing().empty(); }

    // The controller's clock counts with the process's: it stands unless a test moves it.
    test::TScopedFakeClock m_clock;
    std::unique_ptr<test::SimHost> m_host;
};

// Each transmission is answered with the sum of its bytes; only the computer's $00 gets the
// $55 and puts the transmission on the power line.
TEST_F(SimulatorTest, ChecksumThenReadyAfterZero)
{
    struct Case
    {
        Bytes sent;
        uint8_t checksum;
        const char *powerLine;
    };
    const Case cases[] = {
        {{0x04, 0x66}, 0x6A, "A1"},
        {{0x06, 0x62}, 0x68, "A On"},
        {{0x5E, 0x64}, 0xC2, "A Dim 11/22"},
        {{0x06, 0xE3}, 0xE9, "B Off"},
        {{0x07, 0x67, 0x06, 0x1F, 0x31}, 0xC4, "A1 Extended 31 49"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.powerLine);
        Sim().ClearTrace();
        EXPECT_EQ(Exchange(c.sent, 1), Bytes{c.checksum});
        EXPECT_TRUE(Nothing().empty()); // no $55 before the $00
        EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
        const auto frames = Sim().PowerLine();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].text, QString::fromLatin1(c.powerLine));
        EXPECT_EQ(frames[0].bytes, c.sent);
    }
}

TEST_F(SimulatorTest, FaultKnobs)
{
    Sim().SetWrongChecksums(1);
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6B}); // off by one
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6A}); // only the first was wrong

    Sim().SetDropReady(1);
    EXPECT_TRUE(Unanswered({0x00}));
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6A});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});

    Sim().SetSilent(true);
    Sim().ClearTrace();
    EXPECT_TRUE(Unanswered({0x8B}));
    EXPECT_EQ(Sim().BytesFrom(Direction::FromHost), Bytes{0x8B}); // heard, not answered
    Sim().SetSilent(false);
}

TEST_F(SimulatorTest, DelaysAreHonoured)
{
    Start(Model::CM11A, {40ms, 60ms, 0ms});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6A});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(SimulatorUpload, TextBecomesMaskAndData)
{
    struct Case
    {
        const char *text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"A1 On", {0x02, 0x66, 0x62}},
        {"B Dim 30", {0x03, 0xE4, 0x3F}},
        {"b bright 100%", {0x03, 0xE5, 0xD2}},
        {"A1 A2 Off", {0x04, 0x66, 0x6E, 0x63}},
        {"C All lights on", {0x01, 0x21}},
        {"P16 Status request", {0x02, 0xCC, 0xCF}},
        {"D5 Extended 31 0x31", {0x0E, 0xA1, 0xA7, 0x1F, 0x31}},
        {"A1 On A2 Off", {0x0A, 0x66, 0x62, 0x6E, 0x63}},
    };
    for (const Case &c : cases) {
        const auto bytes = sim::ParseUpload(QString::fromLatin1(c.text));
        ASSERT_TRUE(bytes) << c.text;
        EXPECT_EQ(*bytes, c.bytes) << c.text;
    }
    EXPECT_EQ(sim::DescribeUpload({0x03, 0xE4, 0x3F}), QStringLiteral("B Dim 30%"));
    EXPECT_EQ(sim::DescribeUpload({0x04, 0x66, 0x6E, 0x63}), QStringLiteral("A1, A2, A Off"));

    for (const char *bad : {"", "On", "Q1 On", "A17 On", "A Dim", "A Dim 101", "A1 Blink",
                            "A1 A2 A3 A4 A5 A6 A7 A8 A9", "A1 Extended 300 1"}) {
        QString error;
        EXPECT_FALSE(sim::ParseUpload(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST_F(SimulatorTest, PollThenUploadAfterC3)
{
    ASSERT_TRUE(Sim().InjectUpload(QStringLiteral("A1 On")));
    ASSERT_TRUE(Sim().InjectUpload(QStringLiteral("B Dim 30")));
    EXPECT_EQ(m_host->Receive(1), Bytes{0x5A});
    EXPECT_EQ(Exchange({0xC3}, 4), (Bytes{0x03, 0x02, 0x66, 0x62}));
    // The second upload gets a poll of its own.
    EXPECT_EQ(m_host->Receive(1), Bytes{0x5A});
    EXPECT_EQ(Exchange({0xC3}, 4), (Bytes{0x03, 0x03, 0xE4, 0x3F}));
    EXPECT_EQ(Sim().PendingUploads(), 0u);
    // A $C3 without a poll is ignored.
    EXPECT_TRUE(Unanswered({0xC3}));

    // Raw uploads may break the protocol's length limit on purpose.
    Sim().InjectUploadBytes(Bytes(10, 0x66));
    EXPECT_EQ(m_host->Receive(1), Bytes{0x5A});
    const Bytes upload = Exchange({0xC3}, 11);
    ASSERT_EQ(upload.size(), 11u);
    EXPECT_EQ(upload[0], 10);
}

// While heard traffic waits, the controller ignores every request and polls in its place (once:
// it repeats its poll on its own time, not for each request); after the upload the same request
// is answered as usual.
TEST_F(SimulatorTest, PendingUploadAnswersAnyRequestWithAPoll)
{
    struct Case
    {
        const char *name;
        Bytes request;
        uint8_t answer; // the first byte of the answer once the upload is read
    } cases[] = {
        {"address", {0x04, 0x66}, 0x6A},
        {"clock setting", {0x9B, 1, 2, 3, 4, 5, 6}, 21},
        {"serial ring", {0xEB}, 0xEB},
        {"memory block", {0xFB, 0, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 152},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Sim().HoldUpload(QStringLiteral("A1 On")));
        EXPECT_EQ(Exchange(c.request, 1), Bytes{0x5A});
        EXPECT_TRUE(Unanswered(c.request));
        EXPECT_EQ(Exchange({0xC3}, 4), (Bytes{0x03, 0x02, 0x66, 0x62}));
        // The handshake is left unfinished: the next request starts afresh.
        EXPECT_EQ(Exchange(c.request, 1), Bytes{c.answer});
    }
    EXPECT_TRUE(Sim().PowerLine().empty());
    EXPECT_EQ(Sim().ClockSets(), 1);
}

// While heard traffic waits, a status request is not answered: the controller polls instead
// (once) and replies only after the upload. The reply then shows what was heard on the monitored
// house code, as what was sent.
TEST_F(SimulatorTest, StatusRequestWaitsForTheUploadAndShowsWhatWasHeard)
{
    const auto onOff = [](const Bytes &reply) { return uint16_t(reply.at(10) | reply.at(11) << 8); };
    const uint16_t a1 = uint16_t(1u << 6), a2 = uint16_t(1u << 14); // X10 unit codes 6 and 14
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6A});              // A1
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(Exchange({0x06, 0x62}, 1), Bytes{0x68}); // A On
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(onOff(Exchange({0x8B}, 14)), a1);

    ASSERT_TRUE(Sim().HoldUpload(QStringLiteral("A1 Off A2 Dim 30")));
    EXPECT_EQ(Exchange({0x8B}, 1), Bytes{0x5A});
    EXPECT_TRUE(Unanswered({0x8B}));
    EXPECT_EQ(Exchange({0xC3}, 1), Bytes{0x06});
    EXPECT_EQ(m_host->Receive(6).size(), 6u);
    EXPECT_EQ(onOff(Exchange({0x8B}, 14)), a2);
    // Traffic heard on another house code leaves the status alone.
    ASSERT_TRUE(Sim().InjectUpload(QStringLiteral("B1 B2 On")));
    EXPECT_EQ(m_host->Receive(1), Bytes{0x5A});
    EXPECT_EQ(Exchange({0xC3}, 5).size(), 5u);
    EXPECT_EQ(onOff(Exchange({0x8B}, 14)), a2);
}

TEST_F(SimulatorTest, PollIsRepeatedUntilAnswered)
{
    Start(Model::CM11A, {0ms, 0ms, 30ms});
    ASSERT_TRUE(Sim().InjectUpload(QStringLiteral("A1 On")));
    EXPECT_EQ(m_host->Receive(3), (Bytes{0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(Exchange({0xC3}, 4), (Bytes{0x03, 0x02, 0x66, 0x62}));
}

TEST_F(SimulatorTest, StatusReplyEncodesTheFields)
{
    sim::StatusFields s;
    s.batteryMinutes = 0xFFFF;
    s.second = 7;
    s.minute = 5;
    s.hour = 13;
    s.dayOfYear = 300;
    s.weekdayBits = 0x10;
    s.monitoredHouse = 'B';
    s.firmwareRevision = 3;
    s.addressed = 0x0041;
    s.onOff = 0x8001;
    s.dim = 0x0100;
    Sim().SetStatus(s);
    EXPECT_EQ(Exchange({0x8B}, 14),
              (Bytes{0xFF, 0xFF, 7, 65, 6, 43, 0x90, 0xE3, 0x41, 0x00, 0x01, 0x80, 0x00, 0x01}));

    Sim().SetRawStatusReply({1, 2, 3});
    EXPECT_EQ(Exchange({0x8B}, 3), (Bytes{1, 2, 3}));
}

TEST_F(SimulatorTest, ClockSetIsAnsweredWithItsChecksumOnly)
{
    // 10:31:20 on day 300 (zero-based 299), Thursday, monitored house B, timer purge.
    const Bytes clock = {20, 91, 5, 43, 0x80 | 0x10, 0xE4};
    uint8_t sum = 0;
    for (uint8_t b : clock)
        sum = static_cast<uint8_t>(sum + b);
    Bytes sent = {0x9B};
    sent.insert(sent.end(), clock.begin(), clock.end());
    EXPECT_EQ(Exchange(sent, 1), Bytes{sum});
    EXPECT_TRUE(Nothing().empty());
    const sim::StatusFields s = Sim().Status();
    EXPECT_EQ(s.hour, 11);
    EXPECT_EQ(s.minute, 31);
    EXPECT_EQ(s.second, 20);
    EXPECT_EQ(s.dayOfYear, 300);
    EXPECT_EQ(s.monitoredHouse, 'B');
    EXPECT_EQ(Sim().TimerPurges(), 1);
    EXPECT_EQ(Sim().ClockSets(), 1);
}

// The controller's clock runs on from when the computer set it: the status reply tells the time
// the process's clock has moved on since, across midnight with the next day and weekday; a
// clock put back leaves the controller's where it was.
TEST_F(SimulatorTest, TheClockRunsOnFromWhenItWasSet)
{
    // 23:58:30 on day 300 (zero-based 299), Thursday, monitored house B.
    const Bytes clock = {30, 58 + 60, 11, 43, 0x80 | 0x10, 0xE0};
    Bytes sent = {0x9B};
    sent.insert(sent.end(), clock.begin(), clock.end());
    ASSERT_EQ(Exchange(sent, 1).size(), 1u);
    const QDateTime setAt = m_clock.Fake.Now();
    struct Case
    {
        qint64 later;
        int hour, minute, second, dayOfYear;
        uint8_t weekday;
    };
    const Case cases[] = {
        {0, 23, 58, 30, 300, 0x10},
        {29, 23, 58, 59, 300, 0x10},
        {90, 0, 0, 0, 301, 0x20},
        {2 * 86400, 23, 58, 30, 302, 0x40},
        {2 * 86400 + 3600, 0, 58, 30, 303, 0x01},
        {3 * 86400, 23, 58, 30, 303, 0x01},
        {-3600, 23, 58, 30, 300, 0x10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.later);
        m_clock.Fake.Set(setAt.addSecs(c.later));
        const Bytes reply = Exchange({0x8B}, 14);
        const sim::StatusFields s = Sim().Status();
        EXPECT_EQ(reply, sim::ControllerSimulator::EncodeStatus(s, Model::CM11A));
        EXPECT_EQ((std::array{s.hour, s.minute, s.second, s.dayOfYear}),
                  (std::array{c.hour, c.minute, c.second, c.dayOfYear}));
        EXPECT_EQ(s.weekdayBits, c.weekday);
        EXPECT_EQ(s.monitoredHouse, 'B');
    }
    // The controller knows no year: after day 366 comes day 1.
    sim::StatusFields last;
    last.hour = 23;
    last.minute = 59;
    last.second = 59;
    last.dayOfYear = 366;
    last.weekdayBits = 0x40;
    const sim::StatusFields next = sim::ControllerSimulator::ClockMovedOn(last, 1);
    EXPECT_EQ((std::array{next.hour, next.minute, next.second, next.dayOfYear, int(next.weekdayBits)}),
              (std::array{0, 0, 0, 1, 0x01}));
}

TEST_F(SimulatorTest, RingMemoryMacroAndPowerFail)
{
    EXPECT_EQ(Exchange({0xEB}, 1), Bytes{0xEB});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_TRUE(Sim().RingEnabled());
    EXPECT_EQ(Exchange({0xDB}, 1), Bytes{0xDB});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_FALSE(Sim().RingEnabled());

    Bytes block = {0xFB, 0x03, 0xF0};
    uint8_t sum = 0x03 + 0xF0;
    for (int i = 0; i < 16; ++i) {
        block.push_back(static_cast<uint8_t>(i * 3));
        sum = static_cast<uint8_t>(sum + i * 3);
    }
    EXPECT_EQ(Exchange(block, 1), Bytes{sum});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    const auto memory = Sim().Memory();
    EXPECT_TRUE(std::equal(block.begin() + 3, block.end(), memory.begin() + 0x3F0));
    EXPECT_EQ(Sim().MemoryBlocksWritten(), 1);

    Sim().SendMacroReport(0x123, 5);
    EXPECT_EQ(m_host->Receive(3), (Bytes{0x5B, 0x51, 0x23}));

    // The power-fail request is repeated until the clock is set.
    Sim().SetTiming({0ms, 0ms, 30ms});
    Sim().SendPowerFail();
    EXPECT_EQ(m_host->Receive(2), (Bytes{0xA5, 0xA5}));
    EXPECT_EQ(Exchange({0x9B, 0, 0, 0, 0, 0, 0x60}, 1), Bytes{0x60});
    EXPECT_TRUE(Nothing().empty());
}

TEST_F(SimulatorTest, TraceHasDirectionsAndOrderedTimes)
{
    Sim().ClearTrace();
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6A});
    const auto trace = Sim().Trace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].direction, Direction::FromHost);
    EXPECT_EQ(trace[2].direction, Direction::ToHost);
    EXPECT_EQ(trace[2].byte, 0x6A);
    EXPECT_LE(trace[0].at, trace[1].at);
    EXPECT_LE(trace[1].at, trace[2].at);
}

TEST_F(SimulatorTest, Cp10Dialect)
{
    Start(Model::CP10);
    sim::StatusFields s;
    s.powerStripHouse = 'B';
    s.powerStripUnit = 3;
    Sim().SetStatus(s);
    const Bytes reply = Exchange({0x6B}, 15);
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_EQ(reply[8], 0xE2);
    EXPECT_TRUE(Unanswered({0x8B})); // the CM11A's status byte means nothing here

    EXPECT_EQ(Exchange({0xBB}, 1), Bytes{0xBB});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(Sim().RelayOpen(), true);
    EXPECT_EQ(Exchange({0xAB}, 1), Bytes{0xAB});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(Sim().RelayOpen(), false);

    EXPECT_TRUE(m_host->Send({0xCB}));
    EXPECT_EQ(Exchange({0, 0, 0, 0, 0xF0, 0x20}, 1), Bytes{0x10});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(Sim().PowerUpTimer(), std::make_pair(30, 4));

    EXPECT_EQ(Exchange({0x7B, 0, 0, 0, 0, 0, 0x60, 0xE2}, 1), Bytes{0x42});
    EXPECT_EQ(Sim().Status().powerStripUnit, 3);

    Sim().SendPowerFail();
    EXPECT_EQ(m_host->Receive(1), Bytes{0xA6});
    Sim().SendInputFilterCompromised();
    EXPECT_EQ(m_host->Receive(1), Bytes{0xF3});
    EXPECT_TRUE(m_host->Send({0xF3}));
    ASSERT_TRUE(Sim().WaitForBytes(Direction::FromHost, 1, 2s));
    EXPECT_TRUE(Nothing().empty());
    EXPECT_EQ(Sim().InputFilterEchoes(), 1);
}

TEST_F(SimulatorTest, Cm10aDialect)
{
    Start(Model::CM10A);
    EXPECT_TRUE(Unanswered({0x8B})); // no status
    EXPECT_EQ(Exchange({0x04, 0x66}, 1), Bytes{0x6A});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});

    // Its memory is cleared with $FB and 42 zero bytes.
    Sim().SendPowerFail();
    EXPECT_EQ(m_host->Receive(1), Bytes{0xA5});
    Bytes clear(43, 0);
    clear[0] = 0xFB;
    EXPECT_EQ(Exchange(clear, 1), Bytes{0x00});
    EXPECT_EQ(Exchange({0x00}, 1), Bytes{0x55});
    EXPECT_EQ(Sim().MemoryBlocksWritten(), 1);

    // A raised RTS after a lowered one resets it; raising alone does not.
    Sim().SetResetNoise({0x12, 0x34});
    IControlLines &lines = Sim().ControlLines();
    EXPECT_TRUE(lines.SetRTS());
    EXPECT_EQ(Sim().Resets(), 0);
    EXPECT_TRUE(lines.ClearRTS());
    EXPECT_TRUE(lines.SetRTS());
    EXPECT_EQ(Sim().Resets(), 1);
    EXPECT_EQ(m_host->Receive(2), (Bytes{0x12, 0x34}));
}

} // namespace
} // namespace lumidor
