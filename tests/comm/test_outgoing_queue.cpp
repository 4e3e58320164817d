// lumidor-test: threaded
// The blocking queue, the outgoing thread and the controller's activity: dispatch order,
// status-request coalescing, clock handling, deactivation, and freeing an active controller.
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/outgoing_thread.h"
#include "support/gateway_fixture.h"
#include "support/recording_messages.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;
using F = TX10Function;
using X = TExtendedCode;
using Op = TFakeDriver::Op;

namespace {

// Queues commands on a fake gateway, activates it, and checks which calls reach the driver, in
// what order, and what the clients and the main thread are told. Most tests finish a step with a
// marker command: once the driver has recorded it, the commands queued earlier are done with. The
// test thread plays the main thread, so the outgoing thread's synchronous notifications stay
// blocked until this thread serves them. Waiting through WaitUntil serves them, while WaitForCalls
// and plain sleeping do not, and several tests use that difference to hold the outgoing thread at
// a chosen point.
constexpr TUnitType LM12 = 7;
const QString kSource = QStringLiteral("192.168.1.10");

class OutgoingThread : public ::testing::Test
{
protected:
    TGatewayRig rig;
    // Bound from rig, so it must be declared after it. The reference dangles once a test resets
    // rig.gateway; later checks have to go through rig.
    TFakeDriver &g = *rig.gateway;

    // Queues a house function from the source "marker" and waits until the driver saw it:
    // everything queued before it has been carried out.
    bool Settle()
    {
        // Old markers stay in the driver's record, so the wait is for one more than are there now:
        // a second Settle in a test starts at 1 and waits for 2.
        const int before = int(g.Calls().count(kMarker));
        g.QueueGlobalFunction(QStringLiteral("marker"), 'P', F::AllUnitsOff, X::PresetDimLevel);
        return WaitUntil([&] { return g.Calls().count(kMarker) > before; });
    }
    QStringList CallsWithoutMarkers() const
    {
        // The markers are removed from a copy. The driver's own record keeps them, and Settle goes
        // on counting there.
        QStringList calls = g.Calls();
        calls.removeAll(kMarker);
        return calls;
    }
    // Must equal the text the fake driver records for the call queued in Settle. If either changes
    // alone, the count never grows and Settle cannot succeed.
    const QString kMarker = QStringLiteral("GlobalFunction marker P All units off Preset dim level");
};

} // namespace

TEST(SyncQueue, EventFollowsTheItemsAndStopFlag)
{
    TSyncQueue<int> q;
    q.Push(std::make_unique<int>(1));
    q.Push(std::make_unique<int>(2));
    q.Push(nullptr); // ignored
    EXPECT_EQ(q.Size(), 2u);
    EXPECT_EQ(*q.Pop(), 1);
    // Peek shows the head without taking it, so the same 2 is still there for PopFront.
    EXPECT_TRUE(q.Peek([](const int *v) { return v && *v == 2; }));
    EXPECT_EQ(*q.PopFront(), 2);
    // On an empty queue PopFront returns null at once, where Pop would wait.
    EXPECT_EQ(q.PopFront(), nullptr);

    // A consumer waiting in Pop wakes for an item, for SetEvent (empty) and for its stop flag.
    std::atomic<bool> stop{false};
    std::unique_ptr<int> got;
    // The push may come before or after the consumer starts waiting; both orders must deliver the
    // 3. Reading got is race-free because join comes first.
    std::thread consumer([&] { got = q.Pop([&] { return stop.load(); }); });
    q.Push(std::make_unique<int>(3));
    consumer.join();
    EXPECT_EQ(*got, 3);

    consumer = std::thread([&] { got = q.Pop(); });
    // This can run before the consumer reaches Pop, so the event has to stay set until someone
    // waits on it. Otherwise the join below would hang.
    q.SetEvent();
    consumer.join();
    EXPECT_EQ(got, nullptr);

    q.Push(std::make_unique<int>(4));
    stop = true;
    EXPECT_EQ(q.Pop([&] { return stop.load(); }), nullptr); // told to stop: takes nothing
    // The 4 is still queued, which shows that the stop flag is looked at before the items.
    EXPECT_EQ(q.Drain(), 1u);
}

TEST(InterfaceCapabilities, TableOfTheDriversAndTheServedKinds)
{
    using C = TInterfaceCapability;
    // Builds a set from ordinal numbers, so the expected rows below also pin the numeric values of
    // the capabilities.
    auto bits = [](std::initializer_list<int> list) {
        TInterfaceCapabilities set;
        for (int b : list)
            set.Insert(TInterfaceCapability(b));
        return set;
    };
    EXPECT_EQ(DriverCapabilities(TInterfaceKind::CM11A),
              bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16}));
    EXPECT_EQ(DriverCapabilities(TInterfaceKind::CM10A), bits({0, 1, 2, 5, 6, 9, 11, 14, 15, 16}));
    EXPECT_EQ(DriverCapabilities(TInterfaceKind::CM17A), bits({1, 11, 14, 16, 19}));
    EXPECT_EQ(DriverCapabilities(TInterfaceKind::CP10),
              bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(DriverCapabilities(TInterfaceKind::CM15A), bits({0, 1, 2, 5, 11, 12, 14, 15, 16, 17, 19}));
    const struct
    {
        // A plain int rather than the enum, so that a value outside the table, -1, can be tried
        // too. It gets the same set as kinds 5 to 7.
        int kind;
        // Bit n stands for capability n: 0x1C001 is 0, 14, 15 and 16, and 0x1D001 adds 12, the
        // status request.
        std::uint32_t served;
    } served[] = {{0, 0x1C001}, {1, 0x1D001}, {2, 0x9D001}, {3, 0x94000}, {4, 0x1D001},
                  {5, 0x9D001}, {6, 0x9D001}, {7, 0x9D001}, {-1, 0x9D001}};
    for (const auto &s : served)
        EXPECT_EQ(ServedCapabilities(s.kind).Bits(), s.served) << s.kind;
    // Names in the listed order.
    EXPECT_TRUE(DriverCapabilities(TInterfaceKind::CP10).Contains(C::capRelay));
    // The CP10 and CM11A lists above differ in 13 alone, so this pair of checks ties capRelay to
    // that number.
    EXPECT_FALSE(DriverCapabilities(TInterfaceKind::CM11A).Contains(C::capRelay));
    EXPECT_EQ(int(C::capStatusRequest), 12);
    EXPECT_EQ(int(C::capRF), 19);
    // A client of a served controller never counts as attached to this computer.
    for (const TControllerKindRow &row : ControllerKinds())
        EXPECT_FALSE(ServedCapabilities(int(row.Kind)).Contains(C::capLocalController)) << int(row.Kind);
}

TEST_F(OutgoingThread, CommandsQueuedWhileInactiveWaitAndRunInOrder)
{
    g.QueueUnitFunction(kSource, 'A', TUnitSet{5}, F::On);
    // The command names no house; the active one is filled in and shows up as A in the driver call
    // below.
    g.QueueActiveHouseFunction(kSource, F::AllUnitsOff, X::PresetDimLevel);
    g.QueueSerialRing(true);
    g.QueuePowerUpTimer(3, 4);
    g.QueueRelay(true);
    EXPECT_EQ(g.OutgoingQueue().Size(), 5u);
    EXPECT_TRUE(g.Calls().isEmpty());
    g.SetActive(true);
    ASSERT_TRUE(Settle());
    // Five commands went in and three come out: the rig's default kind takes the power-up timer
    // and the relay command without passing them to the driver.
    EXPECT_EQ(CallsWithoutMarkers(),
              (QStringList{
                  QStringLiteral(
                      "DeviceFunction 192.168.1.10 A 5 On Preset dim level 0 3,7 seconds resend=0 trigger=1"),
                  QStringLiteral("GlobalFunction 192.168.1.10 A All units off Preset dim level"),
                  QStringLiteral("SerialRing 1")}));
    // After the device and the house functions (the marker's refresh may still be on its way).
    EXPECT_TRUE(WaitUntil([&] { return rig.refreshes.load() == 3; }));
    // The one update belongs to the activation; carrying out commands adds none.
    EXPECT_EQ(rig.main->InterfaceActionUpdates(), 1);
}

TEST_F(OutgoingThread, CapabilitiesDecideWhatIsCarriedOut)
{
    const struct
    {
        TInterfaceKind kind;
        QStringList calls;
    } cases[] = {
        {TInterfaceKind::CP10,
         {QStringLiteral("Relay 1"), QStringLiteral("PowerUpTimer 3 4"), QStringLiteral("SerialRing 0"),
          QStringLiteral("StatusRequest")}},
        // No relay, no serial ring, no status request: each is taken and dropped, and the
        // controller stays active.
        {TInterfaceKind::CM17A, {}},
        {TInterfaceKind::CM10A, {QStringLiteral("SerialRing 0")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ControllerKind(c.kind).Name);
        // Hides the fixture's rig, giving each case a fresh controller of its own kind. Settle
        // would act on the fixture's controller, so the loop queues its own marker.
        TGatewayRig rig(c.kind);
        TFakeDriver &gw = *rig.gateway;
        gw.QueueRelay(true);
        gw.QueuePowerUpTimer(3, 4);
        gw.QueueSerialRing(false);
        gw.QueueStatusRequest();
        gw.QueueGlobalFunction(kSource, 'B', F::AllLightsOn, X::PresetDimLevel); // marker
        gw.SetActive(true);
        ASSERT_TRUE(WaitUntil([&] { return gw.CallCount(Op::GlobalFunction) == 1; }));
        QStringList calls = gw.Calls();
        // The marker was queued last and commands run in order, so the last call is the marker.
        calls.removeLast();
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(gw.Active());
    }
}

TEST_F(OutgoingThread, RunOfStatusRequestsGoesOutOnce)
{
    // Queued before activation so that the thread finds the three requests together. With a
    // running thread the first could go out before the others arrive.
    for (int i = 0; i < 3; ++i)
        g.QueueStatusRequest();
    g.SetActive(true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CallsWithoutMarkers(), QStringList{QStringLiteral("StatusRequest")});
    EXPECT_TRUE(WaitUntil([&] { return rig.refreshes.load() == 2; })); // the status and the marker
    EXPECT_EQ(rig.clockChecks.load(), 1);
    EXPECT_EQ(rig.statusChanges.load(), 1);
    EXPECT_EQ(rig.eepromChecks.load(), 1);
    // The activation reports "Interface" and the answered request reports "Status".
    EXPECT_EQ(rig.clients->Items(), (QStringList{QStringLiteral("Interface"), QStringLiteral("Status")}));
}

TEST_F(OutgoingThread, FailedStatusRequestDeactivatesAndFreesTheQueue)
{
    g.SetResult(Op::StatusRequest, false);
    g.QueueStatusRequest();
    for (TUnitCode u = 1; u <= 3; ++u)
        g.QueueUnitFunction(kSource, 'A', TUnitSet{u}, F::On);
    g.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return !g.Active() && rig.statusChanges.load() == 1; }));
    EXPECT_EQ(g.Calls(), QStringList{QStringLiteral("StatusRequest")});
    // Counts commands freed without being run: the three unit functions behind the failed request.
    EXPECT_EQ(g.DrainedCommands(), 3u);
    EXPECT_EQ(g.OutgoingQueue().Size(), 0u);
    EXPECT_EQ(rig.refreshes.load(), 0);
    // The same count as after a successful request; what a failure leaves out is the refresh.
    EXPECT_EQ(rig.clockChecks.load(), 1);

    // Commands queued afterwards wait for the next activation, and run then.
    g.QueueUnitFunction(kSource, 'A', TUnitSet{9}, F::Off);
    // One update for the activation and one for the thread's own deactivation. Waiting for both
    // means the failure has been reported before the controller is activated again.
    ASSERT_TRUE(WaitUntil([&] { return rig.main->InterfaceActionUpdates() == 2; }));
    EXPECT_EQ(g.OutgoingQueue().Size(), 1u);
    g.SetResult(Op::StatusRequest, true);
    g.SetActive(true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CallsWithoutMarkers().last(),
              QStringLiteral(
                  "DeviceFunction 192.168.1.10 A 9 Off Preset dim level 0 3,7 seconds resend=0 trigger=1"));
    // Still the three from the failure: the command for unit 9 was run, not freed.
    EXPECT_EQ(g.DrainedCommands(), 3u);
}

TEST_F(OutgoingThread, SelfDeactivatedThreadNeverTouchesTheNextThreadsCommands)
{
    // The failing thread waits in its notification while a new thread already runs.
    g.SetResult(Op::StatusRequest, false);
    g.QueueStatusRequest();
    g.SetActive(true);
    // WaitForCalls leaves the synchronous call unserved, which keeps the failing thread alive
    // inside its notification.
    ASSERT_TRUE(g.WaitForCalls(1));
    // The main thread does not serve the old thread's synchronous call yet.
    while (g.Active())
        std::this_thread::yield();
    g.SetActive(true);
    for (TUnitCode u = 1; u <= 4; ++u)
        g.QueueUnitFunction(kSource, 'B', TUnitSet{u}, F::On);
    // WaitUntil now serves the old thread's call, so that thread resumes and ends while the new
    // one is working through the queue.
    ASSERT_TRUE(WaitUntil([&] { return g.CallCount(Op::DeviceFunction) == 4; }));
    // A thread that deactivated itself must not empty the queue on its way out, since the commands
    // in it now belong to its successor.
    EXPECT_EQ(g.DrainedCommands(), 0u);
    EXPECT_TRUE(g.Active());
    EXPECT_TRUE(g.OutgoingThreadRunning());
}

TEST_F(OutgoingThread, ClockSettingReadsTheClockBackOrTellsTheProgram)
{
    RecordingMessages target;
    // The driver prints the flags as digits: the two set here give the ones in 101, and the flag
    // left out is the zero.
    g.QueueSetInterfaceClock({.BatteryClear = true, .TimerPurge = true});
    g.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return g.CallCount(Op::StatusRequest) == 1; }));
    EXPECT_EQ(g.Calls(),
              (QStringList{QStringLiteral("SetInterfaceClock 101"), QStringLiteral("StatusRequest")}));

    g.SetResult(Op::SetInterfaceClock, false);
    g.QueueSetInterfaceClock({.MonitoredStatusClear = true});
    ASSERT_TRUE(WaitUntil([&] { return target.Count(TPrivateMessage::SetClockFailed) >= 1; }));
    ASSERT_TRUE(Settle());
    // Still the read-back of the first, successful setting. A failed one posts a message instead
    // and, unlike a failed status request, leaves the controller active.
    EXPECT_EQ(g.CallCount(Op::StatusRequest), 1);
    EXPECT_TRUE(g.Active());

    // A controller without a clock drops the command.
    g.SetKind(TInterfaceKind::CM17A);
    g.QueueSetInterfaceClock({});
    ASSERT_TRUE(Settle());
    // The successful and the failed attempt; the dropped command adds no call.
    EXPECT_EQ(g.CallCount(Op::SetInterfaceClock), 2);
}

TEST_F(OutgoingThread, MacroUnitCommandsOnALocalController)
{
    g.SetUnitDevice('A', 3, UnitTypeMacro, UnitTypeTable[UnitTypeMacro].StandardFunctions,
                    QStringLiteral("Scene"));
    g.SetUnitDevice('A', 5, LM12, UnitTypeTable[LM12].StandardFunctions, QStringLiteral("Lamp"));
    rig.house->SetDevice('A', 3, {});
    g.SetActive(true);

    // The lowest unit is the macro unit: only its macro runs.
    g.QueueDeviceFunction(kSource, 'A', TUnitSet{5, 3}, F::On, X::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                          true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(rig.house->MacroRuns(), QStringList{QStringLiteral("A3 On 192.168.1.10")});
    // Unit 5 was in the set as well, yet it gets no command: the macro replaces the whole set.
    EXPECT_EQ(g.CallCount(Op::DeviceFunction), 0);

    // Without TriggerMacro, or on the network client, the set goes to the driver as one.
    g.QueueDeviceFunction(kSource, 'A', TUnitSet{5, 3}, F::On, X::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                          false);
    // The thread may not have taken the previous command yet. That does not matter, because
    // without TriggerMacro it goes to the driver in either mode.
    g.SetDirect(false);
    g.QueueDeviceFunction(kSource, 'A', TUnitSet{5, 3}, F::On, X::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                          true);
    // An empty set is dropped.
    g.QueueDeviceFunction(kSource, 'A', TUnitSet{}, F::On, X::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                          true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(
        CallsWithoutMarkers(),
        (QStringList{
            QStringLiteral(
                "DeviceFunction 192.168.1.10 A 3,5 On Preset dim level 0 3,7 seconds resend=0 trigger=0"),
            QStringLiteral(
                "DeviceFunction 192.168.1.10 A 3,5 On Preset dim level 0 3,7 seconds resend=0 trigger=1")}));
    EXPECT_EQ(rig.house->MacroRuns().size(), 1);
}

TEST_F(OutgoingThread, ActivityIsIdempotent)
{
    // The controller starts inactive, so this changes nothing and no client is told.
    g.SetActive(false);
    EXPECT_TRUE(rig.clients->Items().isEmpty());
    g.SetActive(true);
    g.SetActive(true);
    EXPECT_TRUE(g.OutgoingThreadRunning());
    EXPECT_EQ(rig.clients->Items(), QStringList{QStringLiteral("Interface")});
    g.SetActive(false);
    EXPECT_FALSE(g.OutgoingThreadRunning());
    // One item for each real change: the activation and this deactivation. The repeated calls
    // added none.
    EXPECT_EQ(rig.clients->Items().size(), 2);
    EXPECT_EQ(rig.main->InterfaceActionUpdates(), 2);
}

TEST_F(OutgoingThread, DeactivatingWhileTheThreadWaitsForTheMainThreadFinishes)
{
    g.SetActive(true);
    g.QueueUnitFunction(kSource, 'A', TUnitSet{1}, F::On);
    g.QueueUnitFunction(kSource, 'A', TUnitSet{2}, F::On);
    // The thread carries out the first command and then waits in its synchronous refresh,
    // which only this (main) thread can serve.
    ASSERT_TRUE(g.WaitForCalls(1));
    // The driver records the call before the refresh begins, so the pause gives the thread time to
    // get there. Sleeping does not serve the refresh.
    std::this_thread::sleep_for(20ms);
    {
        TWatchdog watchdog("SetActive(false) against a thread inside MainThread::Sync");
        // Has to serve the pending refresh while it waits for the thread to end; otherwise the two
        // threads would wait for each other forever.
        g.SetActive(false);
    }
    EXPECT_FALSE(g.OutgoingThreadRunning());
    EXPECT_EQ(rig.refreshes.load(), 1); // the waiting refresh was served, not lost
    EXPECT_EQ(g.CallCount(Op::DeviceFunction), 1);
    // Unit 1 was carried out and unit 2 was freed unrun, which accounts for both queued commands.
    EXPECT_EQ(g.DrainedCommands(), 1u);
}

TEST_F(OutgoingThread, FreeingAnActiveControllerStopsItsThreadFirst)
{
    g.SetActive(true);
    // Holds the thread inside its first driver call, so the controller is freed in the middle of a
    // command.
    g.CloseGate();
    for (TUnitCode u = 1; u <= 5; ++u)
        g.QueueUnitFunction(kSource, 'A', TUnitSet{u}, F::On);
    ASSERT_TRUE(g.WaitForCalls(1)); // inside the driver, the rest queued
    {
        TWatchdog watchdog("freeing an active controller");
        rig.gateway.reset();
    }
    // Checked on rig.main, which outlives the gateway; g is no longer valid here.
    EXPECT_EQ(rig.main->PCMacroStops(), 1);
}

TEST_F(OutgoingThread, FreeingWhileTheThreadWaitsInSyncAndQueueKeepsFilling)
{
    g.SetActive(true);
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        TUnitCode u = 1;
        while (!stop) {
            g.QueueUnitFunction(kSource, 'C', TUnitSet{u}, F::Off);
            // Cycles through units 1 to 16: 15 gives 16, and 16 gives 16 % 16 + 1 = 1.
            u = TUnitCode(u % 16 + 1);
            std::this_thread::yield();
        }
    });
    // The result is kept and asserted after the join. A failing ASSERT_TRUE returns at once, and
    // destroying a std::thread that is still joinable ends the program.
    const bool carried = WaitUntil([&] { return g.CallCount(Op::DeviceFunction) >= 3; });
    stop = true;
    // The producer uses the gateway, so it must have ended before the reset below.
    producer.join();
    ASSERT_TRUE(carried);
    {
        TWatchdog watchdog("freeing with a full queue");
        rig.gateway.reset();
    }
}

TEST_F(OutgoingThread, CrashOfTheThreadReachesTheErrorList)
{
    // Set before activation, so the hook is in place when the thread makes its first call.
    g.SetHook([](Op op) {
        if (op == Op::HailRequest)
            throw std::runtime_error("driver broke");
    });
    g.SetActive(true);
    g.QueueHailRequest();
    std::optional<QString> error;
    // The assignment keeps the error from the poll that found it, for the text check below.
    ASSERT_TRUE(WaitUntil([&] { return (error = TakeThreadError()).has_value(); }));
    EXPECT_TRUE(error->endsWith(QStringLiteral(" : Outgoing comm worker has crashed: driver broke")))
        << error->toStdString();
}
