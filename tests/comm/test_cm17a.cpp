// lumidor-test: threaded
// The CM17A radio transmitter: the line states it drives are decoded back into frames, the
// dimming word counts, refused functions, the state update, the reset before activation, and
// the waits between line changes on the real wait primitive.
#include "comm/cm17a.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "platform/control_lines.h"
#include "sim/pty.h"
#include "support/gateway_fixture.h"
#include "support/recording_log.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <unistd.h>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;
using F = TX10Function;
using X = TExtendedCode;
using D = TDimDuration;
using ns = std::chrono::nanoseconds;
using steady = std::chrono::steady_clock;

namespace {

constexpr TUnitType LM12 = 7;

// The control lines and the waits of the transmitter in one stream, so a decoder sees which
// state each wait held.
class TLineTrace final : public IControlLines
{
public:
    struct Event
    {
        bool wait;
        char line; // 'D' or 'R' for a change
        bool high;
        ns duration; // for a wait
        steady::time_point at;
    };

    bool SetDTR() override { return Change('D', true); }
    bool ClearDTR() override { return Change('D', false); }
    bool SetRTS() override { return Change('R', true); }
    bool ClearRTS() override { return Change('R', false); }
    void Wait(ns duration)
    {
        std::lock_guard guard(m_lock);
        m_events.push_back({true, 0, false, duration, steady::now()});
    }
    std::vector<Event> Events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }
    // Run at every line change (before it is recorded).
    std::function<void()> OnChange;

private:
    bool Change(char line, bool high)
    {
        if (OnChange)
            OnChange();
        std::lock_guard guard(m_lock);
        m_events.push_back({false, line, high, ns(0), steady::now()});
        return true;
    }
    mutable std::mutex m_lock;
    std::vector<Event> m_events;
};

// A state of both lines as it was held: the waits asked for in it and the time it lasted.
struct THeld
{
    bool dtr, rts;
    ns waited;
    ns lasted;
    char Symbol() const { return dtr && rts ? 'S' : (!dtr && !rts ? 'R' : (rts ? '1' : '0')); }
};

// The states the lines went through from standby on. A state with no wait in it is a passing
// step between two line changes, not a state the transmitter was meant to see (unless the
// trace comes from real waits, which record none).
std::vector<THeld> HeldStates(const std::vector<TLineTrace::Event> &events, bool realWaits)
{
    std::vector<THeld> held;
    THeld current{true, true, ns(0), ns(0)};
    std::optional<steady::time_point> since;
    const auto close = [&](steady::time_point at) {
        current.lasted = since ? at - *since : ns(0);
        if (current.waited > ns(0) || (realWaits && since))
            held.push_back(current);
    };
    for (const auto &e : events) {
        if (e.wait) {
            current.waited += e.duration;
            continue;
        }
        THeld next = current;
        (e.line == 'D' ? next.dtr : next.rts) = e.high;
        if (next.dtr == current.dtr && next.rts == current.rts)
            continue;
        close(e.at);
        current = {next.dtr, next.rts, ns(0), ns(0)};
        since = e.at;
    }
    if (!events.empty())
        close(events.back().at);
    return held;
}

// The frames of a trace as upper-case hexadecimal bytes ("D5 AA 60 00 AD").
QStringList Frames(const std::vector<THeld> &held)
{
    QStringList frames;
    std::uint64_t bits = 0;
    int count = 0;
    for (const THeld &h : held) {
        const char s = h.Symbol();
        if (s != '0' && s != '1')
            continue;
        bits = (bits << 1) | (s == '1' ? 1 : 0);
        if (++count == 40) {
            QStringList bytes;
            for (int i = 4; i >= 0; --i)
                bytes.append(
                    QStringLiteral("%1").arg((bits >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
            frames.append(bytes.join(' '));
            bits = 0;
            count = 0;
        }
    }
    EXPECT_EQ(count, 0) << "a frame was cut short";
    return frames;
}

class CM17A : public ::testing::Test
{
protected:
    explicit CM17A(QString port = QString())
    {
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        ResetLogForTests();
        driver = std::make_unique<TX10_CM17A>(port, 'A', TGatewayCallbacks{});
        TDriverHooks hooks;
        hooks.Log = log.Sink();
        driver->SetHooks(hooks);
        driver->SetControlLines(lines);
        TCM11ATimings timings = TCM11ATimings::Fast();
        driver->SetDriverTimings(timings);
        waits.Wait = [this](ns d) { lines->Wait(d); };
        driver->SetWaits(waits);
    }
    ~CM17A() override
    {
        driver.reset();
        FreeSettings();
        ResetLogForTests();
    }

    QStringList SentFrames() const { return Frames(HeldStates(lines->Events(), false)); }
    bool Device(THouseCode house, TUnitSet units, F function, TDimLevel dims = 0)
    {
        return driver->DeviceFunction(QString(), house, units, function, X::PresetDimLevel, dims,
                                      D::Seconds3_7, false, true);
    }

    TempXdg xdg;
    RecordingLog log;
    std::shared_ptr<TLineTrace> lines = std::make_shared<TLineTrace>();
    TCM17AWaits waits;
    std::unique_ptr<TX10_CM17A> driver;
};

QStringList Repeat(const QString &frame, int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(frame);
    return list;
}

} // namespace

// ---- Frames on the lines ----------------------------------------------------------------------

TEST_F(CM17A, LineStatesDecodeIntoTheFrames)
{
    const struct
    {
        const char *name;
        THouseCode house;
        TUnitSet units;
        F function;
        TDimLevel dims;
        QStringList frames;
    } cases[] = {
        {"A1 On", 'A', {1}, F::On, 0, {"D5 AA 60 00 AD"}},
        {"A1 Off", 'A', {1}, F::Off, 0, {"D5 AA 60 20 AD"}},
        {"A2 On", 'A', {2}, F::On, 0, {"D5 AA 60 10 AD"}},
        {"A9 On", 'A', {9}, F::On, 0, {"D5 AA 64 00 AD"}},
        {"P5 On", 'P', {5}, F::On, 0, {"D5 AA 30 40 AD"}},
        {"M16 Off", 'M', {16}, F::Off, 0, {"D5 AA 04 78 AD"}},
        {"P16 Off", 'P', {16}, F::Off, 0, {"D5 AA 34 78 AD"}},
        {"two units, in unit order", 'E', {7, 3}, F::On, 0, {"D5 AA 80 08 AD", "D5 AA 80 48 AD"}},
        {"C5 dim 50 by 5",
         'C',
         {5},
         F::Dim,
         50,
         QStringList{"D5 AA 40 40 AD"} + Repeat("D5 AA 40 98 AD", 10)},
        {"A1 bright 10 by 5",
         'A',
         {1},
         F::Bright,
         10,
         QStringList{"D5 AA 60 00 AD"} + Repeat("D5 AA 60 88 AD", 2)},
        {"dim 0: only the On word", 'A', {1}, F::Dim, 0, {"D5 AA 60 00 AD"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lines->Clear();
        EXPECT_TRUE(Device(c.house, c.units, c.function, c.dims));
        EXPECT_EQ(SentFrames(), c.frames);
    }

    const struct
    {
        THouseCode house;
        F function;
        const char *frame;
    } global[] = {
        {'M', F::AllLightsOn, "D5 AA 00 90 AD"},
        {'A', F::AllUnitsOff, "D5 AA 60 80 AD"},
        {'B', F::AllLightsOff, "D5 AA 70 A0 AD"},
    };
    for (const auto &g : global) {
        SCOPED_TRACE(g.frame);
        lines->Clear();
        EXPECT_TRUE(driver->GlobalFunction(QString(), g.house, g.function, X::PresetDimLevel));
        EXPECT_EQ(SentFrames(), QStringList{g.frame});
    }
}

TEST_F(CM17A, EachBitIsHeldAndFollowedByStandbyAndFramesArePaused)
{
    driver->Standby();
    lines->Clear();
    EXPECT_TRUE(Device('A', {1}, F::On));
    const std::vector<THeld> held = HeldStates(lines->Events(), false);
    ASSERT_EQ(held.size(), 80u);
    for (std::size_t i = 0; i < held.size(); i += 2) {
        EXPECT_NE(held[i].Symbol(), 'S') << i;
        EXPECT_EQ(held[i].waited, waits.BitHold) << i;
        EXPECT_EQ(held[i + 1].Symbol(), 'S') << i;
        // The last standby also carries the second standby and the pause after the frame.
        EXPECT_EQ(held[i + 1].waited, i + 2 < held.size() ? waits.Idle : 2 * waits.Idle + waits.FramePause)
            << i;
    }
    EXPECT_TRUE(log.Contains("Code: A1, Function: " + FunctionName(F::On)));
    EXPECT_TRUE(log.Contains("Sent bitstream: 1101010110101010 0110000000000000 10101101"));
}

TEST_F(CM17A, RealWaitsAreNeverShorterThanTheLineTimes)
{
    TCM17AWaits real; // no wait hook: the platform's sleep
    real.FramePause = 30ms;
    driver->SetWaits(real);
    driver->Standby();
    lines->Clear();
    EXPECT_TRUE(driver->GlobalFunction(QString(), 'A', F::AllUnitsOff, X::PresetDimLevel));
    const auto after = steady::now();
    const std::vector<THeld> held = HeldStates(lines->Events(), true);
    EXPECT_EQ(Frames(held), QStringList{"D5 AA 60 80 AD"});
    ASSERT_EQ(held.size(), 80u);
    // Every state but the last lasted until the next change: at least its wait.
    for (std::size_t i = 0; i + 1 < held.size(); ++i)
        EXPECT_GE(held[i].lasted, i % 2 == 0 ? real.BitHold : real.Idle) << i;
    EXPECT_GE(after - lines->Events().back().at, real.Idle + real.FramePause);
    const TCM17AWaits defaults;
    EXPECT_EQ(defaults.BitHold, 1ms);
    EXPECT_EQ(defaults.Idle, 1ms);
    EXPECT_EQ(defaults.Reset, 50ms);
    EXPECT_EQ(defaults.FramePause, 600ms);
}

// ---- Dimming ----------------------------------------------------------------------------------

TEST_F(CM17A, DimWordsRoundHalvesToEvenAndTheStepIsClamped)
{
    const struct
    {
        TDimLevel dims;
        int step;
        int words;
    } cases[] = {
        {50, 5, 10},  {25, 10, 2}, {35, 10, 4}, {15, 10, 2}, {14, 10, 1}, {16, 10, 2},  {0, 5, 0},
        {100, 20, 5}, {1, 2, 0},   {3, 2, 2},   {10, 0, 5},  {10, -3, 5}, {50, 100, 2}, {70, 100, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TX10_CM17A::DimWordCount(c.dims, c.step), c.words) << int(c.dims) << " by " << c.step;

    const struct
    {
        std::optional<int> setting;
        int step;
    } settings[] = {{std::nullopt, 5}, {10, 10}, {0, 2}, {1, 2}, {-5, 2}, {21, 20}, {1000, 20}};
    for (const auto &s : settings) {
        if (s.setting)
            Settings().Write(keys::Tweaks::DimStep, *s.setting);
        EXPECT_EQ(TX10_CM17A::DimStepSetting(), s.step) << s.setting.value_or(-999);
    }
}

TEST_F(CM17A, DimStepOfZeroInTheSettingsSendsClampedWords)
{
    Settings().Write(keys::Tweaks::DimStep, 0);
    EXPECT_TRUE(Device('A', {1}, F::Dim, 10));
    EXPECT_EQ(SentFrames(), QStringList{"D5 AA 60 00 AD"} + Repeat("D5 AA 60 98 AD", 5));
    EXPECT_EQ(log.Lines().count("Code: A1, Function: " + FunctionName(F::Dim) + ", Dims: 2"), 5);
}

// ---- Refusals ---------------------------------------------------------------------------------

TEST_F(CM17A, FunctionsWithoutARadioFormSendNothing)
{
    for (F f : {F::AllUnitsOff, F::AllLightsOn, F::AllLightsOff, F::ExtendedCode, F::HailRequest,
                F::StatusRequest, F::PresetDim1, F::AllUnitsOn, F::Play}) {
        EXPECT_FALSE(Device('A', {1}, f)) << FunctionName(f).toStdString();
    }
    for (F f :
         {F::On, F::Off, F::Dim, F::Bright, F::ExtendedCode, F::HailRequest, F::AllUnitsOn, F::Execute}) {
        log.Clear();
        EXPECT_FALSE(driver->GlobalFunction(QString(), 'A', f, X::AllUnitsOffExtended))
            << FunctionName(f).toStdString();
        EXPECT_TRUE(log.Contains("Function not available by radio: " + FunctionName(f)));
    }
    EXPECT_EQ(driver->InterfaceName(), "CM17A");
    EXPECT_EQ(driver->InterfaceKind(), TInterfaceKind::CM17A);
    EXPECT_EQ(driver->Capabilities().Bits(), 0x94802u);
    EXPECT_FALSE(driver->StatusRequest());
    EXPECT_FALSE(driver->HailRequest());
    EXPECT_FALSE(
        driver->SetInterfaceClock({.BatteryClear = true, .MonitoredStatusClear = true, .TimerPurge = true}));
    EXPECT_FALSE(driver->SerialRing(true));
    EXPECT_FALSE(driver->Relay(true));
    EXPECT_FALSE(driver->PowerUpTimer(1, 1));
    EXPECT_FALSE(driver->WriteEepromImage(QByteArray(1024, 0), true));
    driver->ClearInterface();
    driver->DownloadInterface();
    EXPECT_TRUE(lines->Events().empty());
    EXPECT_EQ(driver->ActionsSent(), 0u);
}

// ---- State update -----------------------------------------------------------------------------

TEST_F(CM17A, SentFunctionsUpdateTheTables)
{
    driver->SetUnitDevice('B', 3, LM12, UnitTypeTable[LM12].StandardFunctions, QStringLiteral("Lamp"));
    driver->SetUnitDevice('B', 4, LM12, UnitTypeTable[LM12].StandardFunctions, QStringLiteral("Lamp 2"));
    TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(Device('B', {3, 4}, F::On));
    EXPECT_TRUE(driver->UnitState('B', 3).On);
    EXPECT_TRUE(driver->UnitState('B', 4).On);
    EXPECT_EQ(TGatewayRig::UpdateLines(TGatewayRig::TakeLogMessages()).size(), 2);
    EXPECT_EQ(driver->LastAddressedHouse(), 'B');

    EXPECT_TRUE(driver->GlobalFunction(QString(), 'B', F::AllUnitsOff, X::PresetDimLevel));
    EXPECT_FALSE(driver->UnitState('B', 3).On);
    EXPECT_EQ(driver->ActionsSent(), 2u);
}

// ---- Connection -------------------------------------------------------------------------------

namespace {

// The pseudo-terminal the driver's port is opened on: a base, so it exists before the driver.
struct TPtyHolder
{
    sim::PseudoTerminal pty;
    QString Open()
    {
        EXPECT_TRUE(pty.Open());
        return pty.SlavePath();
    }
};

class CM17AOnPort : protected TPtyHolder, public CM17A
{
protected:
    CM17AOnPort() : CM17A(Open()) {}
    ~CM17AOnPort() override { driver.reset(); }
};

} // namespace

TEST_F(CM17AOnPort, ConnectResetsUnderThePortLockAndThenActivates)
{
    struct Seen
    {
        bool active;
        bool portLockHeld;
    };
    std::vector<Seen> seen;
    lines->OnChange = [&] {
        // Another thread can take the port lock only when no one holds it.
        const bool held = !std::async(std::launch::async, [&] {
                               const bool got = driver->PortLock.try_lock();
                               if (got)
                                   driver->PortLock.unlock();
                               return got;
                           }).get();
        seen.push_back({driver->Active(), held});
    };
    driver->Connect();
    lines->OnChange = nullptr;
    EXPECT_TRUE(driver->Active());
    ASSERT_EQ(seen.size(), 4u);
    for (const Seen &s : seen) {
        EXPECT_FALSE(s.active);
        EXPECT_TRUE(s.portLockHeld);
    }
    const std::vector<THeld> held = HeldStates(lines->Events(), false);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].Symbol(), 'R');
    EXPECT_EQ(held[0].waited, waits.Reset);
    EXPECT_EQ(held[1].Symbol(), 'S');
    EXPECT_EQ(held[1].waited, waits.Idle);
    EXPECT_TRUE(log.Contains("Resetting CM17A"));
    EXPECT_TRUE(driver->ReaderRunning());

    // Queued commands are clocked out by the outgoing thread.
    lines->Clear();
    driver->QueueUnitFunction(QString(), 'A', {2}, F::On);
    ASSERT_TRUE(WaitUntil([&] { return HeldStates(lines->Events(), false).size() >= 80; }));
    EXPECT_EQ(SentFrames(), QStringList{"D5 AA 60 10 AD"});

    // The transmitter has no data channel: nothing ever went over the port's data line.
    char byte = 0;
    EXPECT_EQ(::read(pty.Master(), &byte, 1), -1);

    driver->Disconnect();
    EXPECT_FALSE(driver->Active());
    EXPECT_FALSE(driver->ReaderRunning());
}

TEST_F(CM17A, ConnectWithoutAPortStaysInactiveAndTouchesNoLine)
{
    driver->Connect();
    EXPECT_FALSE(driver->Active());
    ASSERT_TRUE(WaitUntil([&] { return !driver->ReaderRunning(); }));
    EXPECT_FALSE(driver->Active());
    EXPECT_TRUE(lines->Events().empty());
}
