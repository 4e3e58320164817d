// lumidor-test: threaded
// The CM15A driver against a fake SDK control: the action texts it sends, the status request
// with its retries, received actions, the control's failures, and the hand-over of every call
// to the main thread (also while the main thread joins the worker that sends).
#include "comm/cm15a.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "support/fake_activehome_sdk.h"
#include "support/gateway_fixture.h"
#include "support/recording_messages.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;
using F = TX10Function;
using X = TExtendedCode;
using D = TDimDuration;

namespace {

// Each number is an index into UnitTypeTable, from which Register takes the standard functions of
// the unit, so the tests depend on the order of that table.
constexpr TUnitType LM12 = 7, LM14A = 21, S4022 = 50, SW12 = 51; // lamps, radio-only switch, shutter

// Gives each test a fresh driver for house code A, wired to a fake control that records what it is
// sent. Settings and log are global, so they are reset on both sides of a test to keep one test's
// switches and log lines out of the next.
class CM15A : public ::testing::Test
{
protected:
    CM15A()
    {
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        ResetLogForTests();
        hooks.QueryRetryPause = 1000ms;
        // The driver's pauses are noted instead of slept, so retries cost no test time and a test
        // can check how many pauses there were and how long each was.
        hooks.Wait = [this](std::chrono::milliseconds d) { waits.push_back(d); };
        // Of the four callbacks only the first is filled, and it counts refreshes. The factory
        // belongs to the fake, so each control the driver creates reports to the same sdk object,
        // even after the driver frees and recreates it.
        driver = std::make_unique<TX10_CM15A>(
            QString(), 'A', TGatewayCallbacks{[this] { ++refreshes; }, {}, {}, {}}, sdk->Factory());
        driver->SetWaits(hooks);
    }
    ~CM15A() override
    {
        // The driver goes first because it reads the global settings and writes to the log; both
        // must still exist while it shuts down.
        driver.reset();
        FreeSettings();
        ResetLogForTests();
    }

    void Register(THouseCode house, TUnitCode unit, TUnitType type, TDimLevel level = 0)
    {
        // The device is set before its level. The level matters for shutters: an On command opens
        // them to the stored value when the shutter tweak is set.
        driver->SetUnitDevice(house, unit, type, UnitTypeTable[type].StandardFunctions,
                              QStringLiteral("Unit"));
        driver->SetUnitDimLevel(house, unit, level);
    }
    void SetBool(QLatin1String section, QLatin1String key, bool value)
    {
        Settings().WriteBool(section, key, value);
    }
    // Creates the control without the status request of Connect.
    void ConnectQuietly()
    {
        SetBool(keys::Controller::Section, keys::Controller::HailRequest.Key, false);
        driver->Connect();
        // Connecting leaves its own calls and log lines behind. Dropping them here lets a test
        // compare the complete list of calls with what it caused itself.
        sdk->ClearCalls();
        TGatewayRig::TakeLogMessages();
    }

    // Members are built in this order and destroyed in reverse, so the temporary directories exist
    // before anything else in the fixture and outlive it.
    TempXdg xdg;
    // The test keeps its own share of the fake, so calls and counters can still be read after the
    // driver has disconnected and freed its control.
    std::shared_ptr<TFakeSdkBackend> sdk = std::make_shared<TFakeSdkBackend>();
    TCM15AWaits hooks;
    std::vector<std::chrono::milliseconds> waits;
    std::atomic<int> refreshes{0};
    std::unique_ptr<TX10_CM15A> driver;
};

} // namespace

// ---- What the control is sent ---------------------------------------------------------------

TEST_F(CM15A, SendsTheActionTextsOfEachCommand)
{
    ConnectQuietly();
    Register('A', 3, LM12, 40);
    Register('A', 4, LM12);
    Register('A', 5, S4022);
    Register('A', 6, SW12, 60);
    // With this tweak an On command to a shutter becomes an extended code that carries the stored
    // level. Unit 6 was registered at 60, and 60% of the 25 shutter steps is 15, hence "ExtCode 01
    // 0F".
    SetBool(keys::Tweaks::Section, keys::Tweaks::ShutterOnTweak.Key, true);

    // Each row is one command with its return value and the exact texts expected, in order. The
    // code and data after ExtCode are hexadecimal. A preset dim packs the level, scaled to 0-63,
    // into the low six bits and the duration into the top two: 50% gives 31 (1F), and the 30
    // second duration adds 40, so 5F. At 100% with the shortest duration the byte is 3F.
    const struct
    {
        const char *name;
        // Chooses GlobalFunction, which takes no units, dims or duration; those fields are then
        // ignored. House-wide texts are still addressed to a unit, and the driver uses unit 1, as
        // in "b1 allunitsoff".
        bool global;
        THouseCode house;
        TUnitSet units;
        F function;
        // Only matters when the function is ExtendedCode. The other rows need some value here and
        // pass PresetDimLevel, which does not show up in their texts.
        X ext;
        TDimLevel dims;
        D duration;
        bool result;
        QStringList sent;
    } cases[] = {
        {"on", false, 'A', {3}, F::On, X::PresetDimLevel, 0, D::Seconds3_7, true, {"sendplc a3 on"}},
        {"off to two units",
         false,
         'A',
         {3, 4},
         F::Off,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendplc a3 off", "sendplc a4 off"}},
        {"dim", false, 'A', {3}, F::Dim, X::PresetDimLevel, 30, D::Seconds3_7, true, {"sendplc a3 dim 30"}},
        {"bright",
         false,
         'A',
         {3},
         F::Bright,
         X::PresetDimLevel,
         20,
         D::Seconds3_7,
         true,
         {"sendplc a3 bright 20"}},
        {"radio-only unit",
         false,
         'A',
         {5},
         F::On,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendRF a5 on"}},
        {"radio-only unit, dim",
         false,
         'A',
         {5},
         F::Dim,
         X::PresetDimLevel,
         10,
         D::Seconds3_7,
         true,
         {"sendRF a5 dim 10"}},
        {"shutter opened to its level, lamp on",
         false,
         'A',
         {4, 6},
         F::On,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendplc a4 on", "sendplc a6 ExtCode 01 0F"}},
        {"preset dim with duration",
         false,
         'A',
         {3},
         F::ExtendedCode,
         X::PresetDimLevel,
         50,
         D::Seconds30,
         true,
         {"sendplc a3 ExtCode 31 5F"}},
        {"preset dim to 100",
         false,
         'A',
         {3},
         F::ExtendedCode,
         X::PresetDimLevel,
         100,
         D::Seconds3_7,
         true,
         {"sendplc a3 ExtCode 31 3F"}},
        {"open shutter",
         false,
         'A',
         {6},
         F::ExtendedCode,
         X::OpenShutter,
         60,
         D::Seconds3_7,
         true,
         {"sendplc a6 ExtCode 01 0F"}},
        {"close all shutters",
         false,
         'A',
         {6},
         F::ExtendedCode,
         X::CloseAllShutters,
         0,
         D::Seconds3_7,
         true,
         {"sendplc a6 ExtCode 0B 00"}},
        {"status request to a unit",
         false,
         'C',
         {12},
         F::StatusRequest,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendplc c12 statusrequest"}},
        {"no text for preset dim 1",
         false,
         'A',
         {3},
         F::PresetDim1,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         false,
         {}},
        {"no text for all units on",
         false,
         'A',
         {3},
         F::AllUnitsOn,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         false,
         {}},
        {"all units off",
         true,
         'B',
         {},
         F::AllUnitsOff,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendplc b1 allunitsoff"}},
        {"all lights on",
         true,
         'P',
         {},
         F::AllLightsOn,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendplc p1 alllightson"}},
        {"all lights off",
         true,
         'A',
         {},
         F::AllLightsOff,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         true,
         {"sendplc a1 alllightsoff"}},
        {"house-wide extended code",
         true,
         'D',
         {},
         F::ExtendedCode,
         X::AllUnitsOffExtended,
         0,
         D::Seconds3_7,
         true,
         {"sendplc d1 ExtCode 34 00"}},
        {"a unit function is not house-wide",
         true,
         'A',
         {},
         F::On,
         X::PresetDimLevel,
         0,
         D::Seconds3_7,
         false,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sdk->ClearCalls();
        // The counter runs on over all rows, so each row compares with its own starting value.
        const std::uint32_t before = driver->ActionsSent();
        const bool result = c.global ? driver->GlobalFunction(QString(), c.house, c.function, c.ext)
                                     : driver->DeviceFunction(QString(), c.house, c.units, c.function, c.ext,
                                                              c.dims, c.duration, false, true);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sdk->CallTexts(), c.sent);
        for (const auto &call : sdk->Calls())
            EXPECT_TRUE(call.onMainThread);
        // The counter goes up once per command, not per text: "off to two units" sends two texts
        // and adds 1. A device command without a text still counts although it returns false,
        // while a refused house-wide command does not.
        EXPECT_EQ(driver->ActionsSent(), before + (c.global && !c.result ? 0u : 1u));
    }
}

TEST_F(CM15A, FailedSendStopsAtThatUnitAndTablesChangeOnlyWithLocalUpdateTweak)
{
    ConnectQuietly();
    Register('A', 1, LM12);
    Register('A', 2, LM12);
    Register('A', 3, LM12);
    // A negative answer means the send failed. Only texts for unit 2 get it, so the failure falls
    // in the middle of the three units.
    sdk->SetAnswer([](const QString &, const QString &p) { return QVariant(p.startsWith("a2") ? -1 : 0); });
    EXPECT_FALSE(driver->DeviceFunction(QString(), 'A', {1, 2, 3}, F::On, X::PresetDimLevel, 0, D::Seconds3_7,
                                        false, true));
    // Units are sent in ascending order and the first failure ends the command, so unit 3 gets
    // nothing. Unit 1 has already been switched by then; nothing is sent to take that back.
    EXPECT_EQ(sdk->CallTexts(), (QStringList{"sendplc a1 on", "sendplc a2 on"}));
    EXPECT_FALSE(driver->UnitState('A', 1).On);

    // An empty function puts the fake back to its default answer, which the driver takes as
    // success.
    sdk->SetAnswer({});
    EXPECT_TRUE(
        driver->DeviceFunction(QString(), 'A', {1}, F::On, X::PresetDimLevel, 0, D::Seconds3_7, false, true));
    EXPECT_FALSE(driver->UnitState('A', 1).On) << "without the tweak only received actions change the tables";

    SetBool(keys::Tweaks::Section, keys::Tweaks::LocalUpdateTweak.Key, true);
    // Empties the log so that the tweak's message can only come from the send that follows.
    TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(
        driver->DeviceFunction(QString(), 'A', {1}, F::On, X::PresetDimLevel, 0, D::Seconds3_7, false, true));
    EXPECT_TRUE(driver->UnitState('A', 1).On);
    EXPECT_TRUE(TGatewayRig::TakeLogMessages().contains("Local update tweak in action"));
}

TEST_F(CM15A, SendLogsTheFunction)
{
    ConnectQuietly();
    Register('B', 7, LM12);
    driver->DeviceFunction(QString(), 'B', {7}, F::Dim, X::PresetDimLevel, 30, D::Seconds3_7, false, true);
    const QStringList log = TGatewayRig::TakeLogMessages();
    // The heading and the details are separate log entries. indexOf gives -1 when the heading is
    // missing, so both assertions must hold before the entry at + 1 is read.
    const int at = log.indexOf("X10 Function");
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, log.size());
    EXPECT_EQ(log[at + 1], "House code: B Unit code: 7, Function: " + FunctionName(F::Dim) +
                               ", Extended code: " + ExtendedCodeName(X::PresetDimLevel) +
                               ", Dims: 30%, Dim duration: " + DimDurationName(D::Seconds3_7));
}

TEST_F(CM15A, IdentityAndDetailedLogging)
{
    EXPECT_EQ(driver->InterfaceName(), "CM15A");
    EXPECT_EQ(driver->InterfaceKind(), TInterfaceKind::CM15A);
    // Compares the whole set of capability bits, so adding or removing a single capability makes
    // this fail.
    EXPECT_EQ(driver->Capabilities().Bits(), 0xBD827u);
    EXPECT_TRUE(driver->IsDirect());

    ConnectQuietly();
    Settings().Write(keys::Logging::DetailedLogging, true);
    // The answer 1 is valid for both queries of a unit: "on" for the On query and a level of 1 for
    // the Dim query. No query is repeated, and the request runs through to the last one, a16 Dim.
    sdk->SetAnswer(
        [](const QString &action, const QString &) { return QVariant(action == "queryplc" ? 1 : 0); });
    EXPECT_TRUE(driver->StatusRequest());
    const QStringList log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains("SendAction: queryplc a1 On"));
    EXPECT_TRUE(log.contains("queryplc a1 On: 1"));
    EXPECT_TRUE(log.contains("queryplc a16 Dim: 1"));
    EXPECT_TRUE(log.contains("Status request"));
}

// ---- The control's failures -------------------------------------------------------------------

TEST_F(CM15A, FailingControlIsRecreatedAndTriedOnceMore)
{
    ConnectQuietly();
    ASSERT_EQ(sdk->Created(), 1);
    // The next call to the control throws. The driver catches it, frees the control, creates a new
    // one and repeats the action once, so the caller sees only the successful answer 0.
    sdk->FailNext(1);
    EXPECT_EQ(driver->SendSdkAction("sendplc", "a1 on"), 0);
    EXPECT_EQ(sdk->Created(), 2);
    // Two controls were created but one is alive, which shows that the failed one was released and
    // not just replaced in a variable.
    EXPECT_EQ(sdk->Alive(), 1);
    const QStringList log = TGatewayRig::TakeLogMessages();
    const QStringList expected{"Failure communicating with the ActiveHome Pro SDK (the fake control failed)",
                               "Retrying...", "Freeing X10 SDK object", "Creating X10 SDK object"};
    for (const QString &line : expected)
        EXPECT_TRUE(log.contains(line)) << line.toStdString();

    // Now the repeat fails as well. There is no third attempt: the driver logs both failures and
    // returns -1.
    sdk->FailNext(2);
    EXPECT_EQ(driver->SendSdkAction("sendplc", "a1 on"), -1);
    EXPECT_EQ(TGatewayRig::TakeLogMessages().count(
                  "Failure communicating with the ActiveHome Pro SDK (the fake control failed)"),
              2);
    // The fake records failed calls too. Two attempts in the first send and two in the second make
    // four.
    EXPECT_EQ(sdk->Calls().size(), 4u);
}

TEST_F(CM15A, NoSdkOnThisSystemLeavesTheControllerInactive)
{
    // No factory is passed, so the driver has only its default way to get a control. The test
    // expects that to find nothing on the machine it runs on.
    TX10_CM15A plain(QString(), 'A', {});
    plain.Connect();
    EXPECT_FALSE(plain.Active());
    EXPECT_FALSE(plain.HasControl());
    const QStringList log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains("Connecting to CM15A"));
    EXPECT_TRUE(log.contains("Creating X10 SDK object"));
    EXPECT_TRUE(log.contains("SDK location: not found"));
    // Without a control each command must report failure by its return value: -1 from the raw
    // action, false from the others.
    EXPECT_EQ(plain.SendSdkAction("sendplc", "a1 on"), -1);
    EXPECT_FALSE(
        plain.DeviceFunction(QString(), 'A', {1}, F::On, X::PresetDimLevel, 0, D::Seconds3_7, false, true));
    EXPECT_FALSE(plain.StatusRequest());
}

TEST_F(CM15A, ControlThatCannotBeCreatedIsLoggedAndLeavesItInactive)
{
    // The factory itself throws, which is a different path from a control that fails later.
    // Connect must catch the exception, put its text in the log line and return normally.
    TX10_CM15A broken(QString(), 'A', {}, []() -> std::unique_ptr<IActiveHomeSdk> {
        throw std::runtime_error("class not registered");
    });
    TGatewayRig::TakeLogMessages();
    broken.Connect();
    EXPECT_FALSE(broken.Active());
    EXPECT_FALSE(broken.HasControl());
    const QStringList log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains("Failure communicating with the ActiveHome Pro SDK (class not registered)"));
    EXPECT_TRUE(log.contains("SDK location: not found"));
}

TEST_F(CM15A, ConnectLogsTheServerAndActivatesOnAnsweredStatus)
{
    sdk->SetServer(QStringLiteral("/opt/sdk/ahscript.so"), QStringLiteral("3.2.1"));
    SetBool(keys::Controller::Section, keys::Controller::HailRequest.Key, false);
    driver->Connect();
    EXPECT_TRUE(driver->Active());
    QStringList log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains("SDK location: /opt/sdk/ahscript.so"));
    EXPECT_TRUE(log.contains("SDK version: 3.2.1"));

    // Disconnect frees the control at once instead of keeping it for the next Connect, so the
    // count of living controls drops to 0.
    driver->Disconnect();
    EXPECT_FALSE(driver->Active());
    EXPECT_FALSE(driver->HasControl());
    EXPECT_EQ(sdk->Alive(), 0);

    // A server path without a version is the case where the file cannot be read; the log then says
    // "file not found" in place of a number.
    sdk->SetServer(QStringLiteral("/opt/sdk/ahscript.so"), std::nullopt);
    sdk->SetAnswer([](const QString &, const QString &) { return QVariant(-1); });
    driver->Connect();
    EXPECT_FALSE(driver->Active()) << "a status request that fails leaves it inactive";
    log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains("SDK version: file not found"));
}

// ---- Status request ---------------------------------------------------------------------------

TEST_F(CM15A, StatusRequestWritesTheMonitoredHouseAndEndsWithAHail)
{
    ConnectQuietly();
    SetBool(keys::Controller::Section, keys::Controller::HailRequest.Key, true);
    // The monitored house differs from the driver's own house A. The queries must go to C, while
    // the closing hail still uses a1.
    driver->SetMonitoredHouse('C');
    // A level stored beforehand shows whether an answer without a level leaves the old one alone.
    driver->SetUnitDimLevel('C', 4, 77);
    int failuresLeft = 1;
    sdk->SetAnswer([&failuresLeft](const QString &, const QString &p) -> QVariant {
        const QStringList words = p.split(' ');
        const int unit = words[0].mid(1).toInt();
        if (words[1] == "On") {
            // The On query accepts 0 or 1, so 2 counts as a failure. The counter is touched only
            // for unit 5 and lets its first query fail and the repeat succeed.
            if (unit == 5 && failuresLeft-- > 0)
                return 2;
            return unit % 2;
        }
        // Levels above 100 are not stored, so unit 4 keeps its 77 while unit 16 gets 80. The
        // closing hail also ends up here and is answered with 5, which does not make the request
        // fail.
        return unit == 4 ? 101 : unit * 5; // 101: no level
    });
    EXPECT_TRUE(driver->StatusRequest());
    const QStringList calls = sdk->CallTexts();
    // 16 On queries, one repeat for unit 5, 16 Dim queries and the hail.
    ASSERT_EQ(calls.size(), 16 + 1 + 16 + 1);
    EXPECT_EQ(calls[0], "queryplc c1 On");
    EXPECT_EQ(calls[1], "queryplc c1 Dim");
    EXPECT_EQ(calls.count("queryplc c5 On"), 2);
    EXPECT_EQ(calls.last(), "sendplc a1 hailrequest");
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms}));
    for (TUnitCode u = 1; u <= 16; ++u) {
        const TUnitState s = driver->UnitState('C', u);
        EXPECT_EQ(s.On, u % 2 == 1) << int(u);
        EXPECT_EQ(s.DimLevel, u == 4 ? 77 : u * 5) << int(u);
        EXPECT_GT(s.ChangeTime, 0.0);
    }
}

TEST_F(CM15A, StatusRequestGivesUpAtTheThirdFailedQuery)
{
    ConnectQuietly();
    sdk->SetAnswer([](const QString &, const QString &p) -> QVariant {
        if (p == "a2 On")
            return 2;
        return p == "a7 On" ? -5 : 0;
    });
    EXPECT_FALSE(driver->StatusRequest());
    // The first query and two repeats make three failures, and the third ends the request. The
    // units after a2 are not queried.
    EXPECT_EQ(sdk->CallTexts().count("queryplc a2 On"), 3);
    // The pause follows each failure, including the last one, so there are as many waits as
    // failures.
    EXPECT_EQ(waits.size(), 3u) << "about three seconds before giving up";

    // Failures count over the whole request, not per unit.
    waits.clear();
    sdk->ClearCalls();
    // The counter is shared with the answer function, so it lives as long as the fake keeps that
    // function.
    auto n = std::make_shared<int>(0);
    sdk->SetAnswer([n](const QString &, const QString &p) -> QVariant {
        // The counter alternates between a failed and a good answer. Units 2 and 9 each fail once
        // and then answer, and the first failure of unit 12 is the third in total, so the request
        // ends there without a repeat.
        if (p == "a2 On" || p == "a9 On" || p == "a12 On")
            return ((*n)++ % 2 == 0) ? -1 : 1;
        return 0;
    });
    EXPECT_FALSE(driver->StatusRequest());
    EXPECT_EQ(sdk->CallTexts().last(), "queryplc a12 On");
}

// ---- Received actions -------------------------------------------------------------------------

TEST_F(CM15A, ReceivedActionsEnterTheStateUpdate)
{
    ConnectQuietly();
    Register('B', 7, LM14A);
    Register('A', 6, SW12);
    // Builds the seven values of a received action. The last two stay empty because no row of the
    // table uses them.
    const auto values = [](const char *kind, const char *address, const char *word, QVariant n1 = {},
                           QVariant n2 = {}) {
        return IActiveHomeSdk::TRecvValues{QString(kind), QString(address), QString(word), n1, n2,
                                           QVariant(),    QVariant()};
    };
    // The rows run in order on one driver. House, unit, on and level are checked only where
    // updated is true. Received extended codes are decimal, unlike the sent ones: 49 is the preset
    // dim command that is sent as 31, and 63 of 63 steps gives level 100.
    const struct
    {
        const char *name;
        IActiveHomeSdk::TRecvValues values;
        bool updated;
        THouseCode house;
        TUnitCode unit;
        bool on;
        TDimLevel level;
    } cases[] = {
        {"on", values("recvplc", "B7", "on"), true, 'B', 7, true, 0},
        {"off, any case", values("RECVPLC", "b7", "Off"), true, 'B', 7, false, 0},
        {"preset dim 63 of 63", values("recvplc", "B7", "extcode", "49", "63"), true, 'B', 7, false, 100},
        {"open shutter 25 of 25", values("recvplc", "A6", "extcode", "01", "25"), true, 'A', 6, false, 100},
        {"not power line", values("recvrf", "B7", "on"), false, 'B', 7, false, 100},
        {"bad address", values("recvplc", "Q7", "on"), false, 'B', 7, false, 100},
        {"dim out of range", values("recvplc", "B7", "dim", 101), false, 'B', 7, false, 100},
        {"unknown word", values("recvplc", "B7", "toggle"), false, 'B', 7, false, 100},
        {"unknown extended command", values("recvplc", "B7", "extcode", "7", "1"), false, 'B', 7, false, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t received = driver->UpdatesReceived();
        const int refreshed = refreshes;
        ASSERT_TRUE(sdk->Fire(c.values));
        const QStringList log = TGatewayRig::TakeLogMessages();
        // Every received action is counted and logged first, even one that is then rejected for
        // its kind, address, word or range.
        EXPECT_EQ(driver->UpdatesReceived(), received + 1);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.first().startsWith("RecvAction: ")) << log.first().toStdString();
        EXPECT_EQ(!TGatewayRig::UpdateLines(log).isEmpty(), c.updated);
        // The refresh callback must run for accepted actions only, so a rejected one causes no
        // redraw.
        EXPECT_EQ(refreshes > refreshed, c.updated);
        if (c.updated) {
            const TUnitState s = driver->UnitState(c.house, c.unit);
            // A unit may be marked as on or only as commanded on, and either is accepted. A level
            // above 0 also implies on, which is why the preset dim row expects it although its on
            // field is false.
            EXPECT_EQ(s.On || s.CommandedOn, c.on || c.level > 0);
            // A level of 0 in the table means the level is not checked.
            if (c.level > 0) {
                EXPECT_EQ(s.DimLevel, c.level);
            }
        }
    }
    // The last accepted action was for house A, but rejected actions for B7 came after it, and the
    // address they carry still counts.
    EXPECT_EQ(driver->LastAddressedHouse(), 'B');
}

TEST_F(CM15A, RecvActionLogLineAndHails)
{
    ConnectQuietly();
    // An empty value leaves nothing between its commas. The pair cannot be turned into text, so
    // the driver logs the conversion error in its place instead of dropping the whole line. Only
    // the start of that error is compared.
    sdk->Fire({QString("recvplc"), QString("C3"), QString("dim"), 30, QVariant(), QString("x"),
               QVariant::fromValue(std::pair<int, int>(1, 2))});
    const QStringList log = TGatewayRig::TakeLogMessages();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.first().startsWith("RecvAction: recvplc, C3, dim, 30, , x, Variant exception ("))
        << log.first().toStdString();

    // A hail from another controller is acknowledged (which has no text for the control).
    SetBool(keys::Controller::Section, keys::Controller::HailAcknowledge.Key, true);
    const std::uint32_t sent = driver->ActionsSent();
    sdk->Fire({QString("recvplc"), QString("A1"), QString("hailrequest"), {}, {}, {}, {}});
    EXPECT_EQ(driver->ActionsSent(), sent + 1);
    EXPECT_TRUE(sdk->Calls().empty());

    // Another controller on our house code is reported to the program, as the CM11A reports it.
    RecordingMessages program;
    // House B is not the driver's own house, so nothing may be reported. The same word on house A
    // is what triggers the message.
    sdk->Fire({QString("recvplc"), QString("B1"), QString("hailacknowledge"), {}, {}, {}, {}});
    EXPECT_EQ(program.Count(TPrivateMessage::HouseCodeInUse), 0);
    sdk->Fire({QString("recvplc"), QString("A1"), QString("hailacknowledge"), {}, {}, {}, {}});
    EXPECT_EQ(program.Count(TPrivateMessage::HouseCodeInUse), 1);
    EXPECT_TRUE(TGatewayRig::TakeLogMessages().contains("Active house code in use by other X10 controller!"));
}

// ---- Threads ----------------------------------------------------------------------------------

TEST_F(CM15A, WorkerSendsWhileTheMainThreadJoinsIt)
{
    ConnectQuietly();
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
    std::thread worker([&] {
        // Each SDK call of this worker is handed to the main thread and waited for, so the command
        // can finish only if the main thread serves such calls while it is joining.
        result = driver->DeviceFunction(QString(), 'A', {1, 2}, F::On, X::PresetDimLevel, 0, D::Seconds3_7,
                                        false, true);
        // The flag must be set before the wake-up. In the other order the joiner could check,
        // still see false and go back to waiting with no further wake-up coming.
        done = true;
        MainThread::WakeJoiners();
    });
    {
        // A deadlock aborts the program here instead of hanging.
        TWatchdog watchdog("a worker's SDK call while the main thread joins it", 20s);
        MainThread::Join([&] { return done.load(); });
        // By now the worker has no SDK calls left, so a plain join is enough to wait for its end.
        worker.join();
    }
    EXPECT_TRUE(result);
    ASSERT_EQ(sdk->CallTexts(), (QStringList{"sendplc a1 on", "sendplc a2 on"}));
    for (const auto &call : sdk->Calls())
        EXPECT_TRUE(call.onMainThread);
}

TEST_F(CM15A, WorkerCallDuringShutdownFailsWithoutRunning)
{
    ConnectQuietly();
    MainThread::BeginShutdown();
    int result = 0;
    std::thread worker([&] { result = driver->SendSdkAction("sendplc", "a1 on"); });
    // A plain join serves no handed-over calls. It returns only because a call made during
    // shutdown is refused at once with -1 instead of waiting for the main thread.
    worker.join();
    // The shutdown state is global and must be ended here, or handed-over calls in later tests of
    // the same process would be refused too.
    MainThread::EndShutdown();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(sdk->Calls().empty());
}

TEST_F(CM15A, QueuedCommandsGoThroughTheOutgoingThread)
{
    SetBool(keys::Controller::Section, keys::Controller::HailRequest.Key, false);
    driver->Connect();
    ASSERT_TRUE(driver->Active());
    sdk->ClearCalls();
    // Returns without a result; the command is sent later by the outgoing thread, which Connect
    // has started. The test therefore has to wait for the call to appear.
    driver->QueueUnitFunction(QString(), 'A', {9}, F::Off);
    ASSERT_TRUE(WaitUntil([&] { return !sdk->Calls().empty(); }));
    EXPECT_EQ(sdk->CallTexts(), QStringList{"sendplc a9 off"});
    // Although another thread takes the command from the queue, the SDK call itself is still made
    // on the main thread.
    EXPECT_TRUE(sdk->Calls()[0].onMainThread);
    driver->Disconnect();
    // Checked right after Disconnect without any waiting, so Disconnect must have ended the
    // outgoing thread before it returns.
    EXPECT_FALSE(driver->OutgoingThreadRunning());
}
