// lumidor-test: threaded
#include "comm/cm10a.h"
#include "comm/cm11a.h"
#include "comm/cp10.h"
#include "comm/time_zone.h"
#include "platform/clock.h"

#include "support/fake_clock.h"
#include "support/serial_driver_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

namespace lumidor {
namespace {

using sim::Model;
using Bytes = std::vector<uint8_t>;
using Bench = test::TDriverBench<TX10_CM11A>;

using test::AddressCode;
using test::FunctionCode;
uint16_t UnitBit(int unit)
{
    return static_cast<uint16_t>(1u << UnitCodeToX10(static_cast<TUnitCode>(unit)));
}

bool On(TX10_CM11A &d, TUnitSet units, TX10Function f = TX10Function::On, TDimLevel dims = 0)
{
    return d.DeviceFunction(QStringLiteral("test"), 'A', units, f, TExtendedCode::PresetDimLevel, dims,
                            TDimDuration::Seconds3_7, false, false);
}

// Each row: what the computer does against a CM11A simulator and the exact bytes it sends.
struct TraceCase
{
    const char *name;
    std::function<void(Bench &)> setUp;
    std::function<bool(Bench &)> act;
    bool result;
    Bytes sent;
    std::function<void(Bench &)> check;
};

class CM11ATrace : public ::testing::TestWithParam<TraceCase>
{
};

TEST_P(CM11ATrace, SendsExactly)
{
    const TraceCase &c = GetParam();
    // The controller's clock stands, so its status reply is known to the second.
    const test::TScopedFakeClock clock(test::TFakeClock::TSteady::Runs);
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    if (c.setUp)
        c.setUp(b);
    EXPECT_EQ(c.act(b), c.result);
    EXPECT_EQ(b.Sent(), c.sent);
    if (c.check)
        c.check(b);
}

const TraceCase kTraceCases[] = {
    {"OnTwiceSendsTheAddressOnce",
     nullptr,
     [](Bench &b) { return On(*b.driver, {1}) && On(*b.driver, {1}); },
     true,
     {0x04, AddressCode('A', 1), 0x00, 0x06, FunctionCode('A', TX10Function::On), 0x00, 0x06,
      FunctionCode('A', TX10Function::On), 0x00},
     [](Bench &b) { EXPECT_EQ(b.driver->AddressedUnits('A'), (TUnitSet{1})); }},
    {"ResendAddressForcesTheAddress",
     nullptr,
     [](Bench &b) {
         return On(*b.driver, {1}) &&
                b.driver->DeviceFunction(QString(), 'A', {1}, TX10Function::On, TExtendedCode::PresetDimLevel,
                                         0, TDimDuration::Seconds3_7, true, false);
     },
     true,
     {0x04, AddressCode('A', 1), 0x00, 0x06, FunctionCode('A', TX10Function::On), 0x00, 0x04,
      AddressCode('A', 1), 0x00, 0x06, FunctionCode('A', TX10Function::On), 0x00},
     nullptr},
    {"SecondAddressFailingLeavesNothingAddressed",
     [](Bench &b) {
         // Every checksum after the first address goes wrong.
         b.simulator.SetOnPowerLine([&b](const sim::PowerLineFrame &f) {
             if (f.text == QLatin1String("A1"))
                 b.simulator.SetWrongChecksums(-1);
         });
     },
     [](Bench &b) {
         return On(*b.driver, {1, 3});
     },
     false,
     {0x04, AddressCode('A', 1), 0x00, 0x04, AddressCode('A', 3), 0x04, AddressCode('A', 3), 0x04,
      AddressCode('A', 3)},
     [](Bench &b) {
         EXPECT_TRUE(b.driver->AddressedUnits('A').Empty());
         EXPECT_FALSE(b.driver->UnitState('A', 1).On);
         // The next command sends every address again.
         b.simulator.SetOnPowerLine(nullptr);
         b.simulator.SetWrongChecksums(0);
         b.simulator.ClearTrace();
         EXPECT_TRUE(On(*b.driver, {1, 3}));
         EXPECT_EQ(b.Sent(), (Bytes{0x04, AddressCode('A', 1), 0x00, 0x04, AddressCode('A', 3), 0x00, 0x06,
                                    FunctionCode('A', TX10Function::On), 0x00}));
         EXPECT_TRUE(b.driver->UnitState('A', 3).On);
     }},
    {"Dim50SendsHeader5E",
     nullptr,
     [](Bench &b) { return On(*b.driver, {1}, TX10Function::Dim, 50); },
     true,
     {0x04, AddressCode('A', 1), 0x00, 0x5E, FunctionCode('A', TX10Function::Dim), 0x00},
     nullptr},
    {"Bright100SendsTheFullCount",
     nullptr,
     [](Bench &b) { return On(*b.driver, {}, TX10Function::Bright, 100); },
     true,
     {0xB6, FunctionCode('A', TX10Function::Bright), 0x00},
     nullptr},
    {"PresetDimIsOneExtendedTransmission",
     nullptr,
     [](Bench &b) {
         return b.driver->DeviceFunction(QString(), 'A', {2}, TX10Function::ExtendedCode,
                                         TExtendedCode::PresetDimLevel, 50, TDimDuration::Minute1, false,
                                         false);
     },
     true,
     {0x07, 0x67, UnitCodeToX10(2), 31 + 2 * 64, 0x31, 0x00},
     nullptr},
    {"WrongChecksumIsSentAgainWithoutZero",
     [](Bench &b) { b.simulator.SetWrongChecksums(1); },
     [](Bench &b) { return On(*b.driver, {1}); },
     true,
     {0x04, AddressCode('A', 1), 0x04, AddressCode('A', 1), 0x00, 0x06, FunctionCode('A', TX10Function::On),
      0x00},
     [](Bench &b) {
         EXPECT_TRUE(b.log.Contains(QStringLiteral("Checksum error, expected: 106, received: 107")));
         ASSERT_EQ(b.simulator.PowerLine().size(), 2u);
         EXPECT_EQ(b.simulator.PowerLine()[0].text, QStringLiteral("A1"));
     }},
    {"ThreeWrongChecksumsFail",
     [](Bench &b) { b.simulator.SetWrongChecksums(-1); },
     [](Bench &b) { return On(*b.driver, {1}); },
     false,
     {0x04, AddressCode('A', 1), 0x04, AddressCode('A', 1), 0x04, AddressCode('A', 1)},
     [](Bench &b) { EXPECT_TRUE(b.simulator.PowerLine().empty()); }},
    {"AllLightsOffIsHouseWide",
     nullptr,
     [](Bench &b) {
         return b.driver->GlobalFunction(QString(), 'C', TX10Function::AllLightsOff,
                                         TExtendedCode::PresetDimLevel);
     },
     true,
     {0x06, FunctionCode('C', TX10Function::AllLightsOff), 0x00},
     nullptr},
    {"UnitFunctionIsNoGlobalFunction",
     nullptr,
     [](Bench &b) {
         return b.driver->GlobalFunction(QString(), 'C', TX10Function::On, TExtendedCode::PresetDimLevel);
     },
     false,
     {},
     nullptr},
    {"RingEnable",
     nullptr,
     [](Bench &b) { return b.driver->SerialRing(true); },
     true,
     {0xEB, 0x00},
     [](Bench &b) { EXPECT_TRUE(b.simulator.RingEnabled()); }},
    {"StatusColdRestartMonitoredB",
     [](Bench &b) {
         sim::StatusFields s;
         s.batteryMinutes = 0xFFFF;
         s.monitoredHouse = 'B';
         s.firmwareRevision = 7;
         s.addressed = UnitBit(7);
         s.onOff = UnitBit(7) | UnitBit(2);
         s.dim = UnitBit(2);
         s.dayOfYear = 2;
         s.hour = 13;
         s.minute = 4;
         s.second = 5;
         b.simulator.SetStatus(s);
     },
     [](Bench &b) { return b.driver->StatusRequest(); },
     true,
     // Not active yet: the serial ring follows (off), then the hail request on the active house.
     {0x8B, 0xDB, 0x00, 0x06, FunctionCode('A', TX10Function::HailRequest), 0x00},
     [](Bench &b) {
         const TInterfaceStatus st = b.driver->InterfaceStatus();
         EXPECT_EQ(st.BatteryMinutes, 65535);
         EXPECT_EQ(st.MonitoredHouse, 'B');
         EXPECT_EQ(st.FirmwareRevision, 7);
         EXPECT_EQ(st.InterfaceDayOfYear, 2);
         EXPECT_EQ(st.InterfaceHour, 13);
         EXPECT_EQ(st.InterfaceMinute, 4);
         EXPECT_EQ(st.InterfaceSecond, 5);
         EXPECT_EQ(b.driver->AddressedUnits('B'), (TUnitSet{7}));
         EXPECT_TRUE(b.driver->AddressedUnits('A').Empty());
         EXPECT_EQ(b.driver->LastAddressedHouse(), 'B');
         EXPECT_TRUE(b.driver->UnitState('B', 7).On);
         EXPECT_TRUE(b.driver->UnitState('B', 2).On);
         EXPECT_EQ(b.driver->UnitState('B', 2).DimLevel, 50);
         EXPECT_FALSE(b.driver->UnitState('A', 7).On);
         EXPECT_TRUE(b.log.Contains(QStringLiteral("Cold restart occured")));
     }},
    {"StatusBatteryByte5AIsData",
     [](Bench &b) {
         sim::StatusFields s;
         s.batteryMinutes = 0x015A;
         b.simulator.SetStatus(s);
         b.driver->SetActive(true); // no ring or hail after it
     },
     [](Bench &b) { return b.driver->StatusRequest(); },
     true,
     {0x8B},
     [](Bench &b) {
         EXPECT_EQ(b.driver->InterfaceStatus().BatteryMinutes, 0x015A);
         b.driver->SetActive(false);
     }},
};

INSTANTIATE_TEST_SUITE_P(Driver, CM11ATrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A reply with an invalid clock is repaired: the clock is set, read back a moment later, and the
// read-back decides the result.
TEST(CM11AStatus, InvalidClockIsRepairedAndReadBack)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    Bytes reply = sim::ControllerSimulator::EncodeStatus({}, Model::CM11A);
    reply[4] = 13; // hour 26
    b.simulator.SetRawStatusReply(reply);
    b.simulator.SetOnTrace([&b](const sim::TraceEntry &e) {
        if (e.direction == sim::Direction::FromHost && e.byte == 0x9B)
            b.simulator.SetRawStatusReply({});
    });
    b.driver->SetActive(true);
    EXPECT_TRUE(b.driver->StatusRequest());
    EXPECT_EQ(b.simulator.ClockSets(), 1);
    const Bytes sent = b.Sent();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0], 0x8B);
    EXPECT_EQ(sent[1], 0x9B);
    EXPECT_EQ(sent[8], 0x8B);
    EXPECT_TRUE(b.log.Contains(QStringLiteral("Current time is not valid")));
    b.simulator.SetOnTrace(nullptr);
    b.driver->SetActive(false);
}

// The controller polls where the answer to a request should begin, in either order: its poll
// already waits when the request goes out, or traffic is heard as the request arrives and the
// poll goes out in place of the answer. Either way the controller ignored the request. The poll is
// answered, its upload applied, and the request sent again: the answer is read in step, nothing
// heard is lost, and no needless clock setting follows.
template <typename Driver> struct TCrossedRequest
{
    const char *name;
    Model model;
    std::function<bool(Driver &)> act;
    std::size_t requestLength; // the bytes of the request, sent twice with $C3 between
    Bytes tail;                // what follows the second request
    int clockSets;
    // A clock setting first answers what waits already: a poll before it is answered before it.
    bool answersWaitingFirst;
    std::function<void(test::TDriverBench<Driver> &)> check;
};

bool Logged(const test::RecordingLog &log, const QString &text)
{
    return !log.Lines().filter(text).isEmpty();
}

template <typename Driver> void RequestCrossedByAPoll(const TCrossedRequest<Driver> &r)
{
    for (const bool pollFirst : {true, false}) {
        SCOPED_TRACE(std::string(r.name) +
                     (pollFirst ? ", poll before the request" : ", request before the poll"));
        test::TDriverBench<Driver> b(r.model);
        ASSERT_TRUE(b.ok);
        sim::StatusFields s;
        s.batteryMinutes = 300;
        s.hour = 10;
        s.minute = 20;
        s.dayOfYear = 40;
        b.simulator.SetStatus(s);
        b.driver->SetActive(true); // no ring or hail after a status reply
        if (pollFirst) {
            ASSERT_TRUE(b.simulator.InjectUpload(QStringLiteral("B3 On")));
            ASSERT_TRUE(b.simulator.WaitForBytes(sim::Direction::ToHost, 1, std::chrono::seconds(5)));
        } else {
            ASSERT_TRUE(b.simulator.HoldUpload(QStringLiteral("B3 On")));
        }
        EXPECT_TRUE(r.act(*b.driver));
        const Bytes sent = b.Sent();
        const std::size_t n = r.requestLength;
        if (pollFirst && r.answersWaitingFirst) {
            ASSERT_EQ(sent.size(), 1 + n + r.tail.size()) << ::testing::PrintToString(sent);
            EXPECT_EQ(sent[0], 0xC3);
        } else {
            ASSERT_EQ(sent.size(), 2 * n + 1 + r.tail.size()) << ::testing::PrintToString(sent);
            EXPECT_EQ(Bytes(sent.begin(), sent.begin() + n),
                      Bytes(sent.begin() + n + 1, sent.begin() + 2 * n + 1));
            EXPECT_EQ(sent[n], 0xC3);
        }
        EXPECT_EQ(Bytes(sent.end() - static_cast<std::ptrdiff_t>(r.tail.size()), sent.end()), r.tail);
        EXPECT_EQ(b.simulator.PendingUploads(), 0u);
        EXPECT_TRUE(b.driver->UnitState('B', 3).On);
        EXPECT_EQ(b.simulator.ClockSets(), r.clockSets);
        EXPECT_FALSE(Logged(b.log, QStringLiteral("Checksum error")));
        // A crossing is no failed attempt.
        EXPECT_FALSE(Logged(b.log, QStringLiteral("No checksum received")));
        if (r.check)
            r.check(b);
        b.driver->SetActive(false);
    }
}

void StatusReadInStep(const TX10_Gateway &d)
{
    const TInterfaceStatus status = d.InterfaceStatus();
    EXPECT_EQ(status.BatteryMinutes, 300);
    EXPECT_EQ(status.InterfaceHour, 10);
    EXPECT_EQ(status.InterfaceMinute, 20);
    EXPECT_EQ(status.InterfaceDayOfYear, 40);
}

TEST(CM11ARequests, APollCrossingAnyRequestIsAnsweredAndTheRequestSentAgain)
{
    using CM11A = test::TDriverBench<TX10_CM11A>;
    using CP10 = test::TDriverBench<TX10_CP10>;
    using CM10A = test::TDriverBench<TX10_CM10A>;
    const TCrossedRequest<TX10_CM11A> cm11a[] = {
        {"status request",
         Model::CM11A,
         [](TX10_CM11A &d) { return d.StatusRequest(); },
         1,
         {},
         0,
         false,
         [](CM11A &b) { StatusReadInStep(*b.driver); }},
        {"clock setting",
         Model::CM11A,
         [](TX10_CM11A &d) { return d.SetInterfaceClock({}); },
         7,
         {},
         1,
         true,
         nullptr},
        {"serial ring",
         Model::CM11A,
         [](TX10_CM11A &d) { return d.SerialRing(true); },
         1,
         {0x00},
         0,
         false,
         [](CM11A &b) { EXPECT_TRUE(b.simulator.RingEnabled()); }},
        {"address and function",
         Model::CM11A,
         [](TX10_CM11A &d) { return On(d, {1}); },
         2,
         {0x00, 0x06, FunctionCode('A', TX10Function::On), 0x00},
         0,
         false,
         [](CM11A &b) { EXPECT_TRUE(b.driver->UnitState('A', 1).On); }},
    };
    for (const auto &r : cm11a)
        RequestCrossedByAPoll(r);
    const TCrossedRequest<TX10_CP10> cp10[] = {
        {"CP10 status request",
         Model::CP10,
         [](TX10_CP10 &d) { return d.StatusRequest(); },
         1,
         {},
         0,
         false,
         [](CP10 &b) { StatusReadInStep(*b.driver); }},
        {"CP10 clock setting",
         Model::CP10,
         [](TX10_CP10 &d) { return d.SetInterfaceClock({}); },
         8,
         {},
         1,
         true,
         nullptr},
        {"CP10 relay",
         Model::CP10,
         [](TX10_CP10 &d) { return d.Relay(true); },
         1,
         {0x00},
         0,
         false,
         [](CP10 &b) { EXPECT_EQ(b.simulator.RelayOpen(), std::optional<bool>(true)); }},
        {"CP10 power-up timer",
         Model::CP10,
         [](TX10_CP10 &d) { return d.PowerUpTimer(10, 20); },
         7,
         {0x00},
         0,
         false,
         [](CP10 &b) { EXPECT_EQ(b.simulator.PowerUpTimer(), (std::pair<int, int>(10, 20))); }},
    };
    for (const auto &r : cp10)
        RequestCrossedByAPoll(r);
    const TCrossedRequest<TX10_CM10A> cm10a[] = {
        {"memory block",
         Model::CM10A,
         [](TX10_CM10A &d) { return d.WriteEepromImage({}, false); },
         43,
         {0x00},
         0,
         false,
         [](CM10A &b) { EXPECT_EQ(b.simulator.MemoryBlocksWritten(), 1); }},
    };
    for (const auto &r : cm10a)
        RequestCrossedByAPoll(r);
}

// After a power failure the controller asks for its clock and ignores every other request until
// it has it. A request crossing that clock request, in either order, sets the clock (timers
// purged, read back by a status request), and then the request goes again.
TEST(CM11ARequests, AClockRequestCrossingARequestSetsTheClockAndTheRequestGoesAgain)
{
    struct Case
    {
        const char *name;
        std::function<bool(TX10_CM11A &)> act;
        Bytes request;
        Bytes tail;
    } cases[] = {
        {"status request", [](TX10_CM11A &d) { return d.StatusRequest(); }, {0x8B}, {}},
        {"serial ring", [](TX10_CM11A &d) { return d.SerialRing(true); }, {0xEB}, {0x00}},
        {"address and function",
         [](TX10_CM11A &d) { return On(d, {1}); },
         {0x04, AddressCode('A', 1)},
         {0x00, 0x06, FunctionCode('A', TX10Function::On), 0x00}},
    };
    // One crossing; a failed assertion ends only this one.
    const auto cross = [](const Case &c, bool requestFirst) {
        {
            SCOPED_TRACE(std::string(c.name) + (requestFirst ? ", request first" : ", clock request first"));
            Bench b(Model::CM11A);
            ASSERT_TRUE(b.ok);
            b.driver->SetActive(true); // no ring or hail after a status reply
            if (requestFirst) {
                b.simulator.HoldPowerFail();
            } else {
                b.simulator.SendPowerFail();
                ASSERT_TRUE(b.simulator.WaitForBytes(sim::Direction::ToHost, 1, std::chrono::seconds(5)));
            }
            EXPECT_TRUE(c.act(*b.driver));
            const Bytes sent = b.Sent();
            const auto n = static_cast<std::ptrdiff_t>(c.request.size());
            // The request, the clock setting ($9B and 6 bytes), its read-back, the request again.
            ASSERT_EQ(sent.size(), 2 * c.request.size() + 8 + c.tail.size())
                << ::testing::PrintToString(sent);
            EXPECT_EQ(Bytes(sent.begin(), sent.begin() + n), c.request);
            EXPECT_EQ(sent[c.request.size()], 0x9B);
            EXPECT_EQ(sent[c.request.size() + 7], 0x8B);
            EXPECT_EQ(Bytes(sent.begin() + n + 8, sent.begin() + 2 * n + 8), c.request);
            EXPECT_EQ(Bytes(sent.begin() + 2 * n + 8, sent.end()), c.tail);
            EXPECT_EQ(b.simulator.ClockSets(), 1);
            EXPECT_EQ(b.simulator.TimerPurges(), 1);
            EXPECT_TRUE(b.driver->Active());
            b.driver->SetActive(false);
        }
    };
    for (const Case &c : cases) {
        cross(c, false);
        cross(c, true);
    }
}

// A clock that stays invalid is reset three times in a row, then the request fails.
TEST(CM11AStatus, ClockRepairGivesUpAfterThreeResets)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    Bytes reply = sim::ControllerSimulator::EncodeStatus({}, Model::CM11A);
    reply[5] = 0xFF;
    reply[6] = 0x80; // day 512
    b.simulator.SetRawStatusReply(reply);
    EXPECT_FALSE(b.driver->StatusRequest());
    EXPECT_EQ(b.simulator.ClockSets(), 3);
    EXPECT_TRUE(b.log.Contains(QStringLiteral("Current date is not valid")));
}

TEST(CM11AClock, ClockBytesOfFixedTimes)
{
    struct Case
    {
        QDateTime time;
        char house;
        bool battery, monitored, purge;
        std::array<uint8_t, 6> bytes;
    };
    const Case cases[] = {
        // Wednesday 4 March 2026, 13:05:09: odd hour adds 60 to the minutes.
        {QDateTime(QDate(2026, 3, 4), QTime(13, 5, 9)), 'B', false, false, true, {9, 65, 6, 62, 0x08, 0xE4}},
        // Tuesday 31 December 2024: day 366 carries its ninth bit in bit 7.
        {QDateTime(QDate(2024, 12, 31), QTime(22, 59, 0)),
         'A',
         true,
         true,
         false,
         {0, 59, 11, 0x6D, 0x84, 0x63}},
        // Sunday 1 January 2023, midnight.
        {QDateTime(QDate(2023, 1, 1), QTime(0, 0, 0)), 'P', false, false, false, {0, 0, 0, 0, 0x01, 0xC0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TX10_CM11A::ClockBytes(FromQDateTime(c.time), c.house, {c.battery, c.monitored, c.purge}),
                  c.bytes)
            << c.time.toString().toStdString();
}

TEST(CM11AClock, SetClockSendsStandardTimeOfNow)
{
    const test::TFakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(13, 5, 9)),
                                 test::TFakeClock::TSteady::Runs);
    SetClock(&clock);
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    const auto bytes =
        TX10_CM11A::ClockBytes(LocalToInterfaceTime(Now()), 'A', {.BatteryClear = true, .TimerPurge = true});
    EXPECT_TRUE(b.driver->SetInterfaceClock({.BatteryClear = true, .TimerPurge = true}));
    Bytes expected{0x9B};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(b.Sent(), expected);
    EXPECT_EQ(b.simulator.TimerPurges(), 1);
    SetClock(nullptr);
}

TEST(CM11AMemory, BlocksGoFrom3FDownTo0AfterTheFirstBlockIsCleared)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    std::vector<int> progress;
    TDriverHooks hooks;
    hooks.Log = b.log.Sink();
    hooks.ProgressPosition = [&](int p) { progress.push_back(p); };
    b.driver->SetHooks(hooks);
    QByteArray image(InterfaceMemorySize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 1);
    b.simulator.SetWrongChecksums(1); // the first block needs a second attempt
    ASSERT_TRUE(b.driver->WriteEepromImage(image, true));

    // Every $FB starts a block: collect their addresses in order.
    const Bytes sent = b.Sent();
    std::vector<int> addresses;
    for (std::size_t i = 0; i + 19 < sent.size();) {
        ASSERT_EQ(sent[i], 0xFB) << "at " << i;
        addresses.push_back(sent[i + 1] << 8 | sent[i + 2]);
        i += 19;
        if (i < sent.size() && sent[i] == 0x00)
            ++i; // acknowledged; a retried block has none
    }
    std::vector<int> expected{0, 0};
    for (int n = 63; n >= 0; --n)
        expected.push_back(n * 16);
    EXPECT_EQ(addresses, expected);
    const auto memory = b.simulator.Memory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), image.begin(),
                           [](uint8_t m, char i) { return m == static_cast<uint8_t>(i); }));
    ASSERT_EQ(progress.size(), 64u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 63);
}

// While a download runs, and after one that fails part way, the controller's first block is the
// empty image's head: its table pointer stays inside the memory and it reads no timers and no
// macros.
TEST(CM11AMemory, FirstBlockIsClearedToTheEmptyImageAndStaysSoWhenTheTransferFails)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    QByteArray image(InterfaceMemorySize, '\x11');
    std::array<uint8_t, 16> duringTransfer{};
    TDriverHooks hooks;
    hooks.ProgressLine = [&](const QString &line) {
        if (line != QStringLiteral("Programming blocks..."))
            return;
        const auto memory = b.simulator.Memory();
        std::copy_n(memory.begin(), duringTransfer.size(), duringTransfer.begin());
        b.simulator.SetWrongChecksums(-1); // no later block gets through
    };
    b.driver->SetHooks(hooks);
    EXPECT_FALSE(b.driver->WriteEepromImage(image, true));

    const std::array<uint8_t, 16> emptyHead{0x00, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(duringTransfer, emptyHead);
    const auto memory = b.simulator.Memory();
    EXPECT_TRUE(std::equal(emptyHead.begin(), emptyHead.end(), memory.begin()));
    // The first block went with address $0000.
    const Bytes sent = b.Sent();
    ASSERT_GE(sent.size(), 19u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), (Bytes{0xFB, 0x00, 0x00}));
    EXPECT_EQ(Bytes(sent.begin() + 3, sent.begin() + 19), Bytes(emptyHead.begin(), emptyHead.end()));
}

// An image too large for the controller is not written at all, and the old saved image stays
// deleted.
TEST(CM11AMemory, FullImageIsNotDownloaded)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    auto memory = std::make_shared<test::TFakeInterfaceMemory>();
    memory->built = QByteArray(InterfaceMemorySize + 1, '\x01');
    b.driver->SetInterfaceMemory(memory);
    QStringList lines;
    TDriverHooks hooks;
    hooks.ProgressLine = [&](const QString &line) { lines.append(line); };
    b.driver->SetHooks(hooks);
    b.driver->DownloadInterface();
    EXPECT_TRUE(b.Sent().empty());
    EXPECT_EQ(memory->deletes, 1);
    EXPECT_EQ(memory->saves, 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("Eeprom full")));

    memory->built = EmptyInterfaceImage();
    b.driver->DownloadInterface();
    EXPECT_EQ(b.simulator.MemoryBlocksWritten(), 65); // the first block cleared, then all 64
    EXPECT_EQ(memory->saves, 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Ready!")));
}

// A clock request the controller repeats just as the clock goes out takes the checksum's place:
// it is read past, and the clock setting still succeeds.
TEST(CM11AClock, RepeatedClockRequestAtTheChecksumIsNotTheChecksum)
{
    // The clock's bytes, and so their checksum, follow the time: a time whose checksum is $A5
    // itself would rightly take the request for the checksum.
    const test::TScopedFakeClock clock(test::TFakeClock::TSteady::Runs);
    const auto clockBytes =
        TX10_CM11A::ClockBytes(LocalToInterfaceTime(Now()), 'A', {.TimerPurge = true});
    ASSERT_NE(std::accumulate(clockBytes.begin(), clockBytes.end(), 0) & 0xFF, 0xA5);
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    // Every answer comes 50 ms late, so the request sent now is still on its way when the
    // clock goes out, and the checksum queues behind it.
    b.simulator.SetTiming(
        {std::chrono::milliseconds(50), std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    b.simulator.SendRaw({0xA5});
    EXPECT_TRUE(b.driver->SetInterfaceClock({.TimerPurge = true}));
    EXPECT_EQ(b.simulator.ClockSets(), 1);
    EXPECT_FALSE(b.log.Lines().join(u'\n').contains(QLatin1String("Checksum error")));
    const Bytes received = b.simulator.BytesFrom(sim::Direction::ToHost);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], 0xA5);
}

TEST(CM11AMemory, ClearWritesTheEmptyImage)
{
    Bench b(Model::CM11A);
    ASSERT_TRUE(b.ok);
    QStringList lines;
    TDriverHooks hooks;
    hooks.ProgressLine = [&](const QString &line) { lines.append(line); };
    b.driver->SetHooks(hooks);
    b.driver->ClearInterface();
    EXPECT_EQ(b.simulator.MemoryBlocksWritten(), 64);
    const auto memory = b.simulator.Memory();
    const QByteArray empty = EmptyInterfaceImage();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), empty.begin(),
                           [](uint8_t m, char i) { return m == static_cast<uint8_t>(i); }));
    EXPECT_TRUE(lines.contains(QStringLiteral("Ready!")));
}

} // namespace
} // namespace lumidor
