// lumidor-test: threaded
#include "comm/cm11a.h"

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
using Bench = test::TDriverBench<TX10_CM11A>;

constexpr TUnitType kLM14A = 21; // On, Off, Dim, Bright, preset dim, status

using test::AddressCode;
using test::FunctionCode;

void RegisterDevices(TX10_Gateway &g)
{
    TGatewayTimings timings = g.Timings();
    timings.UnitPause = 0ms;
    g.SetTimings(timings);
    for (char house : {'A', 'B', 'P'})
        for (int unit = 1; unit <= 16; ++unit)
            g.SetUnitDevice(house, static_cast<TUnitCode>(unit), kLM14A,
                            UnitTypeTable[kLM14A].StandardFunctions, QString());
}

// Lets the driver take the byte the simulator sent by itself after `sentBefore` bytes, as the
// reader does.
bool TakePoll(Bench &b, std::size_t sentBefore)
{
    if (!b.simulator.WaitForBytes(Direction::ToHost, sentBefore + 1, 2s))
        return false;
    return b.driver->ReaderPass().GotByte;
}

struct UploadCase
{
    const char *name;
    std::function<void(Bench &)> before; // optional
    Bytes maskAndData;
    std::vector<TX10Address> on;
    std::vector<TX10Address> off;
    const char *logLine; // optional: a line the decoding logs
    int updates;         // updates counted
};

class UploadDecoding : public ::testing::TestWithParam<UploadCase>
{
};

TEST_P(UploadDecoding, AppliesWhatWasHeard)
{
    const UploadCase &c = GetParam();
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    RegisterDevices(*b.driver);
    b.driver->SetActive(true);
    if (c.before)
        c.before(b);
    const auto updatesBefore = b.driver->UpdatesReceived();
    const std::size_t sentBefore = b.simulator.BytesFrom(Direction::ToHost).size();
    b.simulator.InjectUploadBytes(c.maskAndData);
    ASSERT_TRUE(TakePoll(b, sentBefore));
    for (const TX10Address a : c.on)
        EXPECT_TRUE(b.driver->UnitState(a.House, a.Unit).On) << AddressText(a).toStdString();
    for (const TX10Address a : c.off)
        EXPECT_FALSE(b.driver->UnitState(a.House, a.Unit).On) << AddressText(a).toStdString();
    if (c.logLine) {
        EXPECT_TRUE(b.log.Contains(QLatin1String(c.logLine))) << b.log.Lines().join(u'\n').toStdString();
    }
    EXPECT_EQ(b.driver->UpdatesReceived() - updatesBefore, static_cast<uint32_t>(c.updates));
    EXPECT_EQ(b.simulator.PendingUploads(), 0u);
    b.driver->SetActive(false);
}

const UploadCase kUploads[] = {
    {"AddressThenOn",
     nullptr,
     {0x02, AddressCode('A', 1), FunctionCode('A', TX10Function::On)},
     {{'A', 1}},
     {{'A', 2}},
     "House code: A Unit code: 1",
     1},
    {"TwoAddressesThenOnSwitchBoth",
     nullptr,
     {0x04, AddressCode('A', 1), AddressCode('A', 2), FunctionCode('A', TX10Function::On)},
     {{'A', 1}, {'A', 2}},
     {{'A', 3}},
     nullptr,
     1},
    {"AddressAfterFunctionStartsANewSet",
     [](Bench &b) { b.driver->SetUnitStatus('A', 1, false, false, 0); },
     {0x0A, AddressCode('A', 1), FunctionCode('A', TX10Function::On), AddressCode('A', 2),
      FunctionCode('A', TX10Function::Off)},
     {{'A', 1}},
     {{'A', 2}},
     nullptr,
     2},
    {"AddressesOfOtherHouseCodesStayApart",
     nullptr,
     {0x08, AddressCode('A', 1), AddressCode('B', 2), AddressCode('B', 3),
      FunctionCode('B', TX10Function::On)},
     {{'B', 2}, {'B', 3}},
     {{'A', 1}},
     nullptr,
     1},
    {"DimAmount105IsHalf",
     nullptr,
     {0x02, AddressCode('A', 4), FunctionCode('A', TX10Function::Dim), 105},
     {},
     {},
     "Dim level: -50%",
     1},
    {"DimAmountAbove210IsFull",
     nullptr,
     {0x02, AddressCode('A', 4), FunctionCode('A', TX10Function::Bright), 240},
     {},
     {},
     "Dim level: +100%",
     1},
    {"FunctionWithoutAddressIsNotApplied",
     nullptr,
     {0x01, FunctionCode('A', TX10Function::On)},
     {},
     {{'A', 1}},
     "Unit update received with an incomplete address",
     1},
    {"StatusOnGoesToTheRequestedUnit",
     [](Bench &b) {
         ASSERT_TRUE(b.driver->DeviceFunction(QString(), 'B', {7}, TX10Function::StatusRequest,
                                              TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                                              false, false));
     },
     {0x01, FunctionCode('B', TX10Function::StatusOn)},
     {{'B', 7}},
     {{'B', 1}},
     nullptr,
     1},
    {"PresetDimExtendedCode",
     nullptr,
     {0x02, AddressCode('A', 5), FunctionCode('A', TX10Function::ExtendedCode), 0x20, 0x31},
     {},
     {},
     "Extended code type: 3 Extended code type: 1 Data: 32",
     1},
    {"IncompleteExtendedCode",
     nullptr,
     {0x02, AddressCode('A', 5), FunctionCode('A', TX10Function::ExtendedCode), 0x20},
     {},
     {},
     "Incomplete extended code received. This update is ignored",
     0},
    {"HailAcknowledgeOnlyCounts",
     nullptr,
     {0x01, FunctionCode('C', TX10Function::HailAcknowledge)},
     {},
     {},
     nullptr,
     1},
    {"TooLongUploadIsDroppedWhole",
     nullptr,
     {0xFF, FunctionCode('A', TX10Function::On), FunctionCode('A', TX10Function::On),
      FunctionCode('A', TX10Function::On), FunctionCode('A', TX10Function::On),
      FunctionCode('A', TX10Function::On), FunctionCode('A', TX10Function::On),
      FunctionCode('A', TX10Function::On), FunctionCode('A', TX10Function::On),
      FunctionCode('A', TX10Function::On)},
     {},
     {{'A', 1}},
     "Unexpected amount of bytes received: 10",
     0},
};

INSTANTIATE_TEST_SUITE_P(Reader, UploadDecoding, ::testing::ValuesIn(kUploads),
                         [](const auto &info) { return std::string(info.param.name); });

// The bytes of a dropped upload are never read as anything else.
TEST(Reader, TooLongUploadLeavesNothingBehind)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    Bytes upload(10, FunctionCode('A', TX10Function::On));
    upload[0] = 0xFF;
    b.simulator.InjectUploadBytes(upload);
    ASSERT_TRUE(TakePoll(b, 0));
    std::this_thread::sleep_for(20ms); // anything left over has arrived by now
    b.driver->SetActive(true);
    EXPECT_FALSE(b.driver->ReaderPass().GotByte);
    b.driver->SetActive(false);
    EXPECT_FALSE(b.log.Lines().join(u'\n').contains(QLatin1String("Unexpected message from interface")));
}

// A poll that comes while a command waits for its checksum is answered in place, inside the
// command's transaction; that attempt counts as failed and the transmission goes again.
TEST(Reader, PollDuringCommandIsAnsweredInPlace)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    RegisterDevices(*b.driver);
    ASSERT_TRUE(b.simulator.InjectUpload(QStringLiteral("B5 On")));
    ASSERT_TRUE(b.simulator.WaitForBytes(Direction::ToHost, 1, 2s));
    EXPECT_TRUE(b.driver->DeviceFunction(QString(), 'A', {1}, TX10Function::On, TExtendedCode::PresetDimLevel,
                                         0, TDimDuration::Seconds3_7, false, false));
    EXPECT_TRUE(b.driver->UnitState('B', 5).On);
    EXPECT_TRUE(b.driver->UnitState('A', 1).On);
    const Bytes sent = b.Sent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], 0x04);
    EXPECT_EQ(sent[2], 0xC3);
    const Bytes tail(sent.end() - 6, sent.end());
    EXPECT_EQ(tail,
              (Bytes{0x04, AddressCode('A', 1), 0x00, 0x06, FunctionCode('A', TX10Function::On), 0x00}));
    ASSERT_EQ(b.simulator.PowerLine().size(), 2u);
}

// A battery count whose low byte is $5A is status data when the rest follows at once.
TEST(Reader, StatusWhoseFirstByteLooksLikeAPollActivates)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    sim::StatusFields s;
    s.batteryMinutes = 0x005A;
    b.simulator.SetStatus(s);
    const auto pass = b.driver->ReaderPass();
    EXPECT_FALSE(pass.BringUpFailed);
    EXPECT_TRUE(b.driver->Active());
    EXPECT_EQ(b.driver->InterfaceStatus().BatteryMinutes, 0x5A);
    b.driver->SetActive(false);
}

TEST(Reader, MacroReports)
{
    struct Case
    {
        bool inSync;
        int initiator;
        const char *logLine;
        bool applied;
    };
    const Case cases[] = {
        {true, 1, "On macro address (Macro initiator): 300 (C3)", true},
        // Beyond the macro's one initiator: no single initiator is named.
        {true, 5, "On macro address (Macro initiator): 300", true},
        {false, 1, "Ignored macro initiator as file is not synced with Eeprom", false},
    };
    for (const Case &c : cases) {
        Bench b(Model::CM11A);
        ASSERT_TRUE(b.ok);
        b.driver->SetUnitDevice('C', 3, kLM14A, UnitTypeTable[kLM14A].StandardFunctions,
                                QStringLiteral("Hall"));
        auto memory = std::make_shared<test::TFakeInterfaceMemory>();
        memory->inSync = c.inSync;
        b.driver->SetInterfaceMemory(memory);
        b.driver->SetActive(true);
        b.simulator.SendMacroReport(300, c.initiator);
        ASSERT_TRUE(TakePoll(b, 0));
        EXPECT_TRUE(b.log.Contains(QLatin1String(c.logLine))) << c.initiator;
        EXPECT_EQ(memory->appliedWith, c.applied ? QStringLiteral("PLC") : QString());
        if (c.applied && c.initiator == 1) {
            EXPECT_TRUE(b.log.Contains(QStringLiteral("Macro name: Hall")));
            EXPECT_EQ(b.driver->AddressedUnits('C'), (TUnitSet{3}));
        }
        b.driver->SetActive(false);
    }
}

// The reader thread: activation through the first status request, then a power failure whose
// clock request the controller repeats every interval until it has the clock. One clock setting
// answers all of the repeats, and the status request follows it after the settle time.
TEST(ReaderThread, RepeatedClockRequestGetsOneClockSetting)
{
    sim::Timing simTiming = sim::Timing::ZeroDelay();
    simTiming.repeatInterval = 25ms;
    TCM11ATimings timings = TCM11ATimings::Fast();
    timings.PollInterval = 150ms; // several repeats pile up between passes
    timings.ClockSettle = 120ms;
    Bench b(Model::CM11A, timings, simTiming);
    ASSERT_TRUE(b.ok);
    b.driver->SetPort(nullptr);
    b.driver->Connect();
    ASSERT_TRUE(test::WaitUntil([&] { return b.driver->Active(); }, 5s));

    b.simulator.ClearTrace();
    b.simulator.SendPowerFail();
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const Bytes sent = b.Sent();
            return std::count(sent.begin(), sent.end(), 0x8B) >= 1;
        },
        5s));
    // Long enough for a second (wrong) clock setting to show.
    test::WaitUntil([] { return false; }, 400ms);
    EXPECT_EQ(b.simulator.ClockSets(), 1);
    const auto trace = b.simulator.Trace();
    std::optional<std::chrono::steady_clock::time_point> clockSentAt, statusAt;
    int clockCommands = 0, statusCommands = 0, clockBytesLeft = 0;
    for (const auto &e : trace) {
        if (e.direction != Direction::FromHost)
            continue;
        if (clockBytesLeft > 0 && --clockBytesLeft == 0) {
            clockSentAt = e.at;
        } else if (e.byte == 0x9B) {
            ++clockCommands;
            clockBytesLeft = 6;
        } else if (e.byte == 0x8B) {
            ++statusCommands;
            statusAt = e.at;
        }
    }
    EXPECT_EQ(clockCommands, 1);
    EXPECT_EQ(statusCommands, 1);
    ASSERT_TRUE(clockSentAt && statusAt);
    EXPECT_GE(*statusAt - *clockSentAt, 100ms);
    EXPECT_TRUE(b.driver->Active());
    EXPECT_EQ(b.simulator.TimerPurges(), 1);

    b.driver->Disconnect();
    EXPECT_FALSE(b.driver->Active());
    EXPECT_FALSE(b.driver->ReaderRunning());
}

// A controller that never answers keeps the driver inactive; a lost port ends the reader.
TEST(ReaderThread, SilentControllerStaysInactiveAndHangUpEndsTheReader)
{
    Bench b(Model::CM11A, TCM11ATimings::Fast(50ms));
    ASSERT_TRUE(b.ok);
    b.simulator.SetSilent(true);
    b.driver->SetPort(nullptr);
    b.driver->Connect();
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const Bytes sent = b.Sent();
            return std::count(sent.begin(), sent.end(), 0x8B) >= 2;
        },
        5s));
    EXPECT_FALSE(b.driver->Active());
    b.simulator.HangUp();
    EXPECT_TRUE(test::WaitUntil([&] { return !b.driver->ReaderRunning(); }, 5s));
    EXPECT_FALSE(b.driver->Active());
}

} // namespace
} // namespace lumidor
