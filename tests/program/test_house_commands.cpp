// lumidor-test: threaded
#include "program/house_commands.h"
#include "comm/settings.h"
#include "house/device.h"
#include "house/house.h"
#include "support/fake_house_services.h"
#include "support/gateway_fixture.h"
#include "support/wait_until.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

using F = TX10Function;
using X = TExtendedCode;
// An address from the block reserved for documentation, so it belongs to no real host. The fake
// host returns it as the local address and Global() expects it in the driver's call text, which
// shows that a command passes the host's address on as its source.
const QString kSource = QStringLiteral("192.0.2.5");

// Stands in for the window: a test sets the public fields before it runs a command, and they are
// read again at each call, so a change between two commands takes effect at once.
class TFakeCommandHost final : public IHouseCommandHost
{
public:
    TX10_Gateway *gateway = nullptr;
    THouse *house = nullptr;
    bool answer = true;
    QStringList questions;
    // In days, as a TDateTime counts; the sign tells which way the clock is off.
    TDateTime clockDifference = 0;
    THouse *House() const override { return house; }
    TX10_Gateway *Gateway() const override { return gateway; }
    QString LocalIPAddress() const override { return kSource; }
    bool Confirm(const QString &question) override
    {
        // Recorded before the answer is given, so a refused question shows up in the list as well.
        questions << question;
        return answer;
    }
    TDateTime InterfaceClockDifference() const override { return clockDifference; }
    TRoom *ActiveRoom() const override { return nullptr; }
    void SetModified() override {}
    void CheckSync() override {}
};

// Runs commands against a fake driver that works on another thread, so a test reads the outcome
// through Sent() instead of right after the call.
class HouseCommands : public ::testing::Test
{
protected:
    HouseCommands()
    {
        host.gateway = rig.gateway.get();
        // A controller with a relay as well.
        TInterfaceCapabilities caps = g.Capabilities();
        // The set is copied, extended and written back whole, so the rig's own capabilities stay
        // in place beside the relay.
        caps.Insert(TInterfaceCapability::capRelay);
        g.SetCapabilities(caps);
        g.SetActive(true);
    }
    // The body runs before the members are destroyed, so the driver is switched off while `rig`
    // still owns it.
    ~HouseCommands() override { g.SetActive(false); }
    // What the driver carried out of the commands queued by `run`.
    QStringList Sent(const std::function<void()> &run)
    {
        // Also drops the marker of an earlier call in the same test; if it stayed, the wait below
        // would end at once, before the new commands went out.
        g.ClearCalls();
        run();
        // A marker after them: once the driver saw it, everything before it went out.
        g.QueueGlobalFunction(QStringLiteral("marker"), 'P', F::AllUnitsOff, X::PresetDimLevel);
        // Must match the driver's text for the marker exactly. Its source "marker" and house code
        // P keep it apart from the tested calls, which carry kSource and A, so removeAll() below
        // can't take away a real AllUnitsOff.
        const QString marker = QStringLiteral("GlobalFunction marker P ") + FunctionName(F::AllUnitsOff) +
                               QLatin1Char(' ') + ExtendedCodeName(X::PresetDimLevel);
        // A timeout only records a failure: the calls seen so far are still returned and compared
        // by the caller.
        EXPECT_TRUE(WaitUntil([&] { return g.Calls().contains(marker); }));
        QStringList calls = g.Calls();
        calls.removeAll(marker);
        return calls;
    }
    // Builds the text expected for a function sent to house code A. A command that isn't extended
    // is expected to carry PresetDimLevel, hence the default for `ext`.
    static QString Global(F function, X ext = X::PresetDimLevel)
    {
        return QStringLiteral("GlobalFunction ") + kSource + QStringLiteral(" A ") + FunctionName(function) +
               QLatin1Char(' ') + ExtendedCodeName(ext);
    }

    // The order of these members matters: `g` refers to the gateway `rig` owns, and `commands` is
    // built on `host`, so each must come after what it uses.
    TGatewayRig rig;
    TFakeDriver &g = *rig.gateway;
    TFakeCommandHost host;
    THouseCommands commands{host};
};

} // namespace

TEST_F(HouseCommands, EachCommandQueuesItsFunctionForTheActiveHouseCode)
{
    const struct
    {
        const char *name;
        // Takes the commands as a parameter, so the lambdas in the table capture nothing and the
        // loop passes in the fixture's object.
        std::function<void(THouseCommands &)> run;
        QString sent;
    } cases[] = {
        {"all lights on", [](THouseCommands &c) { c.ActiveHouseFunction(F::AllLightsOn); },
         Global(F::AllLightsOn)},
        {"all lights off", [](THouseCommands &c) { c.ActiveHouseFunction(F::AllLightsOff); },
         Global(F::AllLightsOff)},
        {"all units off", [](THouseCommands &c) { c.ActiveHouseFunction(F::AllUnitsOff); },
         Global(F::AllUnitsOff)},
        {"all units on (extended)",
         [](THouseCommands &c) { c.ActiveHouseFunction(F::ExtendedCode, X::AllUnitsOnExtended); },
         Global(F::ExtendedCode, X::AllUnitsOnExtended)},
        {"close all shutters (all)",
         [](THouseCommands &c) { c.ActiveHouseFunction(F::ExtendedCode, X::CloseAllShuttersAllHouseCodes); },
         Global(F::ExtendedCode, X::CloseAllShuttersAllHouseCodes)},
        {"hail request", [](THouseCommands &c) { c.HailRequest(); }, QStringLiteral("HailRequest")},
        {"status request", [](THouseCommands &c) { c.StatusRequest(); }, QStringLiteral("StatusRequest")},
        {"relay open", [](THouseCommands &c) { c.Relay(true); }, QStringLiteral("Relay 1")},
        {"relay closed", [](THouseCommands &c) { c.Relay(false); }, QStringLiteral("Relay 0")},
    };
    // The whole list is compared, so a command that queues a second call fails just like one that
    // queues none.
    for (const auto &c : cases)
        EXPECT_EQ(Sent([&] { c.run(commands); }), QStringList{c.sent}) << c.name;
}

TEST_F(HouseCommands, ClockIsSetWithTimerPurgeOnlyBeyondFiveWholeMinutes)
{
    const struct
    {
        // Only the last digit of the expected text changes: 1 when the timers are purged. 359
        // seconds are five whole minutes and give 0, 360 are six and give 1, whichever way the
        // clock is off.
        int seconds;
        const char *sent;
    } cases[] = {
        {0, "SetInterfaceClock 000"},
        {5 * 60 + 59, "SetInterfaceClock 000"},
        {6 * 60, "SetInterfaceClock 001"},
        {-(6 * 60), "SetInterfaceClock 001"},
        {-(5 * 60 + 59), "SetInterfaceClock 000"},
    };
    for (const auto &c : cases) {
        // Seconds become a fraction of a day: 360 / 86400 is 1/240.
        host.clockDifference = c.seconds / 86400.0;
        // The controller asks for its status after its clock is set: only the clock counts here.
        EXPECT_EQ(Sent([&] { commands.SetClock(); }).filter(QStringLiteral("SetInterfaceClock")),
                  QStringList{QString::fromLatin1(c.sent)})
            << c.seconds;
    }
}

TEST(PurgeTimers, OnlyAClockSixWholeMinutesOffOrMoreIsPurged)
{
    // Whole minutes count, and a difference of doubles that is six minutes must count as six.
    const TDateTime minute = OneMinute;
    const TDateTime second = OneSecond;
    const struct
    {
        const char *name;
        // The differences taken between larger values can come out a hair under six minutes in
        // doubles, and plain truncation would then count five. The 5:59.999 row bounds the
        // tolerance from the other side: it has to stay below a millisecond.
        TDateTime difference;
        bool purged;
    } cases[] = {
        {"in time", 0, false},
        {"5:59 ahead", 5 * minute + 59 * second, false},
        {"5:59.999 ahead", 5 * minute + 59.999 * second, false},
        {"6:00 ahead", 6 * minute, true},
        {"6:00 as two clock readings apart", EncodeTime(12, 6, 0) - EncodeTime(12, 0, 0), true},
        {"6:00 as sixty-six minutes less an hour", 66 * minute - 60 * minute, true},
        {"5:59 behind", -(5 * minute + 59 * second), false},
        {"6:00 behind", -6 * minute, true},
        {"a day off", 1.0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(THouseCommands::PurgeTimers(c.difference), c.purged) << c.name;
}

TEST_F(HouseCommands, NewBatteriesOnlyWhenConfirmed)
{
    host.answer = false;
    // With the marker removed an empty list means that nothing at all was queued, not just no
    // clock command.
    EXPECT_TRUE(Sent([&] { commands.NewBatteriesPlaced(); }).isEmpty());
    // Relies on the setting being absent when the test starts.
    EXPECT_FALSE(Settings().ValueExists(QString(), QStringLiteral("Batteries placed on")));

    host.answer = true;
    const TDateTime before = Now();
    // The controller asks for its status after its clock is set: only the clock counts here.
    EXPECT_EQ(Sent([&] { commands.NewBatteriesPlaced(); }).filter(QStringLiteral("SetInterfaceClock")),
              QStringList{QStringLiteral("SetInterfaceClock 100")});
    // A missing setting reads as 0 and fails here. The one second of slack lets a time stored
    // without its fraction pass.
    EXPECT_GE(Settings().ReadDateTime(QString(), QStringLiteral("Batteries placed on"), 0),
              before - 1.0 / 86400);
    EXPECT_EQ(host.questions, (QStringList{QStringLiteral("New batteries placed?"),
                                           QStringLiteral("New batteries placed?")}));
}

TEST(HouseCommandsPictures, PicturesGoBackToTheirDefaultsOnlyWhenConfirmed)
{
    QTemporaryDir dataDir;
    // Declared before the house, which is given pointers to both, so that they are destroyed after
    // it.
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    house.SetController(&controller);
    house.SetShell(&shell);
    house.SetDataFolder(dataDir.path());
    TDevice *lamp = house.CreateDevice(*house.AddRoom(QStringLiteral("Hall")), 7);
    // QImage::save() creates no folders, so this one has to exist first.
    ASSERT_TRUE(QDir(dataDir.path()).mkpath(QStringLiteral("Images")));
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), "BMP"));
    // The name is written with a backslash although the file was saved with a slash; the check
    // after the refusal expects it back unchanged.
    lamp->OnImage.SetFileName(QStringLiteral("Images\\A1_On.bmp"));
    TFakeCommandHost host;
    host.house = &house;
    THouseCommands commands(host);

    host.answer = false;
    commands.ResetDefaultPictures();
    EXPECT_EQ(lamp->OnImage.FileName, QStringLiteral("Images\\A1_On.bmp"));
    host.answer = true;
    commands.ResetDefaultPictures();
    // An empty file name stands for the default picture.
    EXPECT_TRUE(lamp->OnImage.FileName.isEmpty());
    EXPECT_EQ(host.questions,
              (QStringList{THouseCommands::ResetPicturesQuestion, THouseCommands::ResetPicturesQuestion}));
}
