// lumidor-test: threaded
#include "comm/cm10a.h"
#include "comm/cp10.h"
#include "comm/settings.h"

#include "support/serial_driver_host.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumidor {
namespace {

using namespace std::chrono_literals;
using sim::Direction;
using sim::Model;
using Bytes = std::vector<uint8_t>;
using CP10Bench = test::TDriverBench<TX10_CP10>;
using CM10ABench = test::TDriverBench<TX10_CM10A>;

struct CP10Case
{
    const char *name;
    std::function<bool(CP10Bench &)> act;
    Bytes sent; // the first bytes the computer sends
    std::function<void(CP10Bench &)> check;
};

class CP10Trace : public ::testing::TestWithParam<CP10Case>
{
};

TEST_P(CP10Trace, SendsExactly)
{
    const CP10Case &c = GetParam();
    CP10Bench b(Model::CP10);
    ASSERT_TRUE(b.ok);
    EXPECT_TRUE(c.act(b));
    const Bytes sent = b.Sent();
    ASSERT_GE(sent.size(), c.sent.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(c.sent.size())), c.sent);
    if (c.check)
        c.check(b);
}

const CP10Case kCP10Cases[] = {
    {"RelayOpen",
     [](CP10Bench &b) { return b.driver->Relay(true); },
     {0xBB, 0x00},
     [](CP10Bench &b) { EXPECT_EQ(b.simulator.RelayOpen(), std::optional<bool>(true)); }},
    {"RelayClose",
     [](CP10Bench &b) { return b.driver->Relay(false); },
     {0xAB, 0x00},
     [](CP10Bench &b) { EXPECT_EQ(b.simulator.RelayOpen(), std::optional<bool>(false)); }},
    {"PowerUpTimer30And4",
     [](CP10Bench &b) { return b.driver->PowerUpTimer(30, 4); },
     {0xCB, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x20, 0x00},
     [](CP10Bench &b) { EXPECT_EQ(b.simulator.PowerUpTimer(), (std::pair<int, int>(30, 4))); }},
    {"ClockCarriesThePowerStripAddress",
     [](CP10Bench &b) {
         b.driver->SetPowerStrip('B', 3);
         return b.driver->SetInterfaceClock({});
     },
     {0x7B},
     [](CP10Bench &b) {
         const Bytes sent = b.Sent();
         ASSERT_EQ(sent.size(), 8u);
         EXPECT_EQ(sent[7], 0xE2);
         EXPECT_EQ(b.simulator.Status().powerStripHouse, 'B');
         EXPECT_EQ(b.simulator.Status().powerStripUnit, 3);
     }},
    {"StatusReadsThePowerStripAddress",
     [](CP10Bench &b) {
         sim::StatusFields s;
         s.powerStripHouse = 'C';
         s.powerStripUnit = 5;
         b.simulator.SetStatus(s);
         return b.driver->StatusRequest();
     },
     // Not active yet: ring off and the hail request follow at once.
     {0x6B, 0xDB, 0x00, 0x06, 0x68, 0x00},
     [](CP10Bench &b) {
         EXPECT_EQ(b.driver->PowerStripHouse(), 'C');
         EXPECT_EQ(b.driver->PowerStripUnit(), 5);
         EXPECT_TRUE(b.log.Contains(QStringLiteral("PowerStrip Unit code: 5")));
     }},
};

INSTANTIATE_TEST_SUITE_P(Driver, CP10Trace, ::testing::ValuesIn(kCP10Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CP10, ClockRequestA6IsAnsweredWithClockAndStatus)
{
    CP10Bench b(Model::CP10);
    ASSERT_TRUE(b.ok);
    b.driver->SetActive(true);
    b.simulator.SendPowerFail();
    ASSERT_TRUE(b.simulator.WaitForBytes(Direction::ToHost, 1, 2s));
    EXPECT_TRUE(b.driver->ReaderPass().GotByte);
    EXPECT_EQ(b.simulator.ClockSets(), 1);
    const Bytes sent = b.Sent();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0], 0x7B);
    EXPECT_EQ(sent[8], 0x6B);
    b.driver->SetActive(false);
}

TEST(CP10, InputFilterCompromisedIsEchoed)
{
    CP10Bench b(Model::CP10);
    ASSERT_TRUE(b.ok);
    b.driver->SetActive(true);
    b.simulator.SendInputFilterCompromised();
    ASSERT_TRUE(b.simulator.WaitForBytes(Direction::ToHost, 1, 2s));
    EXPECT_TRUE(b.driver->ReaderPass().GotByte);
    EXPECT_TRUE(b.simulator.WaitForBytes(Direction::FromHost, 1, 2s));
    EXPECT_EQ(b.Sent(), Bytes{0xF3});
    b.driver->SetActive(false);
}

TEST(CM10A, StatusRequestFailsWithoutSending)
{
    CM10ABench b(Model::CM10A);
    ASSERT_TRUE(b.ok);
    EXPECT_FALSE(b.driver->StatusRequest());
    EXPECT_TRUE(b.Sent().empty());
    EXPECT_EQ(b.driver->Capabilities().Bits(), 0x1CA67u);
    EXPECT_EQ(b.driver->InterfaceKind(), TInterfaceKind::CM10A);
}

// Its initialisation request is answered by clearing it: $FB and 42 zero bytes.
TEST(CM10A, InitialisationRequestClearsTheMemory)
{
    CM10ABench b(Model::CM10A);
    ASSERT_TRUE(b.ok);
    b.driver->SetActive(true);
    b.driver->SetAddressedUnits('A', {1});
    b.simulator.SendPowerFail();
    ASSERT_TRUE(b.simulator.WaitForBytes(Direction::ToHost, 1, 2s));
    EXPECT_TRUE(b.driver->ReaderPass().GotByte);
    Bytes expected{0xFB};
    expected.resize(43, 0x00);
    expected.push_back(0x00);
    EXPECT_EQ(b.Sent(), expected);
    EXPECT_EQ(b.simulator.MemoryBlocksWritten(), 1);
    EXPECT_TRUE(b.driver->AddressedUnits('A').Empty());
    b.driver->SetActive(false);
}

// The reader brings a CM10A up by resetting it through RTS, whatever it says meanwhile, and
// without any answer from it.
TEST(CM10A, ActivatedByTogglingRTS)
{
    TCM11ATimings timings = TCM11ATimings::Fast(50ms);
    timings.RtsHigh = 50ms; // the controller's start-up noise arrives meanwhile
    CM10ABench b(Model::CM10A, timings);
    ASSERT_TRUE(b.ok);
    b.simulator.SetResetNoise({0x12, 0x34, 0x56});
    b.driver->SetControlLines(
        std::shared_ptr<IControlLines>(&b.simulator.ControlLines(), [](IControlLines *) {}));
    b.driver->SetPort(nullptr);
    b.driver->Connect();
    ASSERT_TRUE(test::WaitUntil([&] { return b.driver->Active(); }, 5s));
    EXPECT_EQ(b.simulator.Resets(), 1);
    EXPECT_TRUE(b.log.Contains(QStringLiteral("Toggling RTS to initialize CM10A")));
    // Give a pass the chance to misread the reset noise.
    test::WaitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(b.log.Lines().join(u'\n').contains(QLatin1String("Unexpected message from interface")));
    EXPECT_TRUE(b.Sent().empty());
    b.driver->Disconnect();
    EXPECT_FALSE(b.driver->Active());
}

} // namespace
} // namespace lumidor
