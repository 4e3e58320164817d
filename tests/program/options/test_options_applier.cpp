// Applying the options to a recorded program: the order of the steps, what is written, and the
// faults mended on the way (a cancelled close question, a place outside the world, a controller
// freed while the web control holds it, a server port the other server uses).
#include "program/options/options_applier.h"

#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "program/options/options_fakes.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace K = keys;

// Runs the applier on a recorded program and on settings in a temporary directory. A test sets
// fields in `edited`, calls Apply(), and then looks at the recorded calls, the settings, and both
// edits. `stored` and `edited` start out equal, so the only differences an apply sees are those a
// test makes itself.
class OptionsApplier : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the temporary directories are in place when
    // the settings are installed.
    OptionsApplier()
    {
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        // Nothing is stored yet, so this reads the defaults, with the second argument as the
        // serial port. The settings have to be installed first, because Settings() is used here.
        stored.Values = ReadOptionsValues(Settings(), QStringLiteral("/dev/ttyS0"));
        edited = stored;
    }
    // The body runs before the members are destroyed, so the settings are freed while the
    // temporary directories still exist.
    ~OptionsApplier() override { FreeSettings(); }

    // Can be called several times in one test. `stored`, `edited`, the settings and the state of
    // the recorded program carry over, while the list of calls starts empty each time. The applier
    // may change both edits: after a run `stored` holds what was applied, and a server that could
    // not start is unticked in `edited`.
    TApplyOutcome Apply()
    {
        program.Calls.clear();
        TOptionsApplier applier(program.Targets());
        return applier.Apply(stored, edited);
    }
    // The calls that replace or touch the controller and the servers, in order.
    QStringList Calls(const QStringList &only) const
    {
        // Picks by prefix and keeps the recorded order, so "Connect" or "QueueSet" can stand for a
        // call with arguments. A call that matched two of the prefixes would be listed twice, so
        // the prefixes given must not overlap.
        QStringList picked;
        for (const QString &call : program.Calls)
            for (const QString &prefix : only)
                if (call.startsWith(prefix))
                    picked << call;
        return picked;
    }
    // Every stored key and value.
    static QStringList Stored()
    {
        // Values without a section are read by the empty name and listed bare. Those in a section
        // get its name in front, so equal names in two sections stay apart.
        QStringList all = Settings().ReadSectionValues(QString());
        for (const QString &section : Settings().ReadSections())
            for (const QString &line : Settings().ReadSectionValues(section))
                all << section + QLatin1Char('/') + line;
        return all;
    }
    static QByteArray IniText()
    {
        // A file that cannot be opened gives empty bytes, not a failed test.
        QFile file(Settings().FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::TempXdg xdg;
    test::TRecordingProgram program;
    TOptionsEdit stored;
    TOptionsEdit edited;
};

// A new port needs a new controller, but the kind stays the same. "UpdateInterface" is among the
// prefixes to show that the interface actions are not updated for it.
TEST_F(OptionsApplier, ChangingOnlyTheSerialPortReplacesTheControllerOnTheNewPort)
{
    edited.Values.ComPort = QStringLiteral("/dev/ttyUSB1");
    ASSERT_EQ(Apply(), TApplyOutcome::Applied);
    EXPECT_EQ(
        Calls({"FreeController", "CreateController", "RegisterAllDevices", "Connect", "UpdateInterface"}),
        (QStringList{"FreeController", "CreateController 1 /dev/ttyUSB1 127.0.0.1", "RegisterAllDevices",
                     "Connect"}));
    EXPECT_EQ(Settings().ReadString(K::Interface::Section, K::Interface::ComPort.Key, {}), "/dev/ttyUSB1");
    // After a successful apply the stored edit has caught up, which is what lets the next run find
    // no differences.
    EXPECT_EQ(stored, edited);
}

// The serial port is changed along with the kind to show two things: the controller is created
// with the new port, but the port is not written for a network client.
TEST_F(OptionsApplier, SwitchingToTheNetworkClosesTheDocumentAndRunsEveryStepOnce)
{
    edited.Values.Kind = TInterfaceKind::Network;
    edited.Values.ComPort = QStringLiteral("/dev/ttyUSB1");
    edited.Values.IPAddress = QStringLiteral("127.0.0.2");
    edited.Values.ClientPort = 2000;
    ASSERT_EQ(Apply(), TApplyOutcome::Applied);
    // The client's address and port are written before the controller is created, so it is
    // created once, with them; it connects only after the house, the views and the estimated
    // states have been brought to it.
    EXPECT_EQ(program.Calls.mid(0, 12),
              (QStringList{"CloseDocument", "FreeController", "CreateController 5 /dev/ttyUSB1 127.0.0.2",
                           "RegisterAllDevices", "UpdateInterfaceActions", "CheckInterfaceSupport",
                           "LayoutAllDevices", "RefreshAll", "CheckSync", "EstimateDeviceStatus", "Connect",
                           "UpdateActions"}));
    // 5 is the stored number of TInterfaceKind::Network. The defaults given here, 1 and 0, differ
    // from the expected values, so a key that was not written fails.
    EXPECT_EQ(Settings().ReadInteger(K::Interface::Section, K::Interface::Kind.Key, 1), 5);
    EXPECT_EQ(Settings().ReadInteger(K::Network::Section, K::Network::ClientPort.Key, 0), 2000);
    // A network client keeps the stored serial port for later.
    EXPECT_FALSE(Settings().ValueExists(K::Interface::Section, K::Interface::ComPort.Key));
}

// Closing the document is the first step, and a refusal there must end the run before anything is
// freed, written or copied to the stored edit. StartMinimized has nothing to do with the
// controller and is changed to show that it is held back too.
TEST_F(OptionsApplier, CancellingTheCloseQuestionChangesAndWritesNothing)
{
    edited.Values.Kind = TInterfaceKind::Network;
    edited.Values.StartMinimized = true;
    edited.Values.IPAddress = QStringLiteral("127.0.0.2");
    program.CloseAnswer = false;
    const TOptionsEdit before = stored;
    EXPECT_EQ(Apply(), TApplyOutcome::Cancelled);
    EXPECT_EQ(program.Calls, QStringList{"CloseDocument"});
    EXPECT_EQ(stored, before);
    // StartMinimized is kept among the values without a section, so it would show up here if it
    // had been written.
    EXPECT_TRUE(Settings().ReadSection(QString()).isEmpty());
}

// The first run makes the stored edit equal to the edited one. The second run then has nothing to
// write, even for the fields the first one changed.
TEST_F(OptionsApplier, ASecondApplyWritesOnlyWhatChanged)
{
    edited.Values.StartMinimized = true;
    edited.Values.TM13StatusTweak = false;
    edited.Values.Voice = QStringLiteral("Alto");
    edited.Values.WebPassword = QStringLiteral("new web password");
    Apply();
    // Shows that the first run did write the value, so that the marker put in its place below
    // means something.
    EXPECT_TRUE(Settings().ReadBool(K::Startup::Section, K::Startup::StartMinimized.Key, false));
    // Values changed behind the dialog's back show whether the second run writes them again.
    Settings().WriteString(K::Startup::Section, K::Startup::StartMinimized.Key, QStringLiteral("marker"));
    Settings().Write(K::Speech::Voice, QStringLiteral("marker"));
    // The dim step and the log switch were not changed in either run, so their markers show that
    // untouched fields are left alone as well.
    Settings().WriteString(K::Tweaks::Section, K::Tweaks::DimStep.Key, QStringLiteral("marker"));
    Settings().WriteString(K::Logging::Section, K::Logging::SaveLogToFile.Key, QStringLiteral("marker"));
    const QStringList before = Stored();
    Apply();
    EXPECT_EQ(Stored(), before);
    // The actions are updated even when nothing has changed; every other step needs a reason.
    EXPECT_EQ(program.Calls, QStringList{"UpdateActions"});
}

// The box is ticked in both edits and the server is running, so the password is the only
// difference and the only reason for the restart.
TEST_F(OptionsApplier, AChangedServerPasswordRestartsTheRunningServer)
{
    stored.Values.Server = edited.Values.Server = true;
    program.ServerRunning = true;
    edited.Values.ServerPassword = QStringLiteral("another secret");
    Apply();
    EXPECT_EQ(Calls({"StopNetworkServer", "StartNetworkServer"}),
              (QStringList{"StopNetworkServer", "StartNetworkServer"}));
    // The password reads back in clear through ReadPassword, while the text of the settings file
    // must not contain it.
    EXPECT_EQ(ReadPassword(Settings(), K::Passwords::ServerPassword), QByteArray("another secret"));
    EXPECT_FALSE(IniText().contains("another secret"));
    EXPECT_TRUE(edited.Values.Server);

    // A restart that fails leaves the server stopped and its box unticked.
    program.ServerStarts = false;
    // The first run stored "another secret", so a third password is needed to make a difference
    // again.
    edited.Values.ServerPassword = QStringLiteral("third secret");
    Apply();
    EXPECT_FALSE(program.ServerRunning);
    EXPECT_FALSE(edited.Values.Server);
    // The default is true, so only a stored false passes; a missing key would fail.
    EXPECT_FALSE(Settings().ReadBool(K::Controller::Section, K::Controller::Server.Key, true));
}

// A failed start has to reach three places: the box in the dialog, the stored edit and the
// settings. If one of them kept the tick, the dialog and the program would disagree about the
// server.
TEST_F(OptionsApplier, AWebServerThatCannotStartIsUntickedAndStoredOff)
{
    edited.Values.WebServer = true;
    program.WebStarts = false;
    Apply();
    // The start is tried once and not repeated.
    EXPECT_EQ(Calls({"StartWebServer"}), QStringList{"StartWebServer"});
    EXPECT_FALSE(edited.Values.WebServer);
    EXPECT_FALSE(stored.Values.WebServer);
    EXPECT_FALSE(Settings().ReadBool(K::WebServer::Section, K::WebServer::Enabled.Key, true));
    EXPECT_TRUE(Settings().ValueExists(K::WebServer::Section, K::WebServer::Enabled.Key));
}

TEST_F(OptionsApplier, APortTheOtherServerUsesIsRefusedBeforeAnythingStarts)
{
    // The web server keeps 2000; the instance server is switched on with it.
    stored.Values.WebServer = edited.Values.WebServer = true;
    // The web server's port is equal in both edits, so the web server has no change of its own and
    // keeps running on it.
    stored.Values.WebServerPort = edited.Values.WebServerPort = 2000;
    program.WebRunning = true;
    edited.Values.Server = true;
    edited.Values.ServerPort = 2000;
    Apply();
    // The clash is found by comparing the ports, before the instance server is asked to start. The
    // user gets the same error text as for a failed start, and the box is unticked.
    EXPECT_TRUE(Calls({"StartNetworkServer"}).isEmpty());
    EXPECT_TRUE(program.Calls.contains(QStringLiteral("ShowError ") + ServerStartFailedText));
    EXPECT_FALSE(edited.Values.Server);
    EXPECT_FALSE(Settings().ReadBool(K::Controller::Section, K::Controller::Server.Key, false));
    EXPECT_TRUE(program.WebRunning);

    // And the other way round: the running instance server keeps its port.
    program.Calls.clear();
    stored.Values.WebServer = edited.Values.WebServer = false;
    program.WebRunning = false;
    stored.Values.Server = edited.Values.Server = true;
    program.ServerRunning = true;
    // Neither port is set again: both still hold 2000 from the first half, so ticking the web
    // server brings the same clash from the other side.
    edited.Values.WebServer = true;
    Apply();
    EXPECT_TRUE(Calls({"StartWebServer"}).isEmpty());
    EXPECT_TRUE(program.Calls.contains(QStringLiteral("ShowError ") + WebServerStartFailedText));
    EXPECT_FALSE(edited.Values.WebServer);
    EXPECT_TRUE(program.ServerRunning);
}

// The web server works with the controller, so it has to stop before the controller is freed and
// may start again only after the new one has connected.
TEST_F(OptionsApplier, TheWebControlLetsGoOfAControllerBeforeItIsFreed)
{
    stored.Values.WebServer = edited.Values.WebServer = true;
    program.WebRunning = true;
    edited.Values.ComPort = QStringLiteral("/dev/ttyUSB1");
    Apply();
    EXPECT_EQ(Calls({"StopWebServer", "FreeController", "CreateController", "Connect", "StartWebServer"}),
              (QStringList{"StopWebServer", "FreeController", "CreateController 1 /dev/ttyUSB1 127.0.0.1",
                           "Connect", "StartWebServer"}));
    EXPECT_TRUE(program.WebRunning);

    // A network client serves no web control: stopped, and "Web server" keeps its value.
    edited.Values.Kind = TInterfaceKind::Network;
    Apply();
    // Only the prefixes of interest are compared. StartWebServer is among them to show that it
    // does not follow the new controller this time.
    EXPECT_EQ(Calls({"StopWebServer", "FreeController", "StartWebServer"}),
              (QStringList{"StopWebServer", "FreeController"}));
    EXPECT_FALSE(program.WebRunning);
    // Stopping for a network client is not the same as a failed start: the setting must not be
    // turned off, so that the web server is wanted again with another kind of controller.
    EXPECT_TRUE(Settings().ReadBool(K::WebServer::Section, K::WebServer::Enabled.Key, true));
}

// A place as entered in the dialog, and the place expected in the settings after the apply.
struct LocationCase
{
    TAngleSetting latitude;
    TAngleSetting longitude;
    TAngleSetting storedLatitude;
    TAngleSetting storedLongitude;
};

// The cases share one fixture, and each place differs from the one before it, so the location
// steps run every time. After the limits are applied, the second and third cases differ only in
// their directions.
TEST_F(OptionsApplier, OnlyAPlaceOnEarthIsStoredAndReachesTheSunTimes)
{
    // 359 degrees of latitude become 90 and 200 degrees 10 minutes of longitude become 180 degrees
    // 0 minutes. At exactly 90 or 180 degrees the minutes are dropped too, since they would lie
    // beyond the limit. The direction is kept.
    const LocationCase cases[] = {
        {{52, 5, 30, 0}, {4, 59, 1, 1}, {52, 5, 30, 0}, {4, 59, 1, 1}},
        // A degree field that wrapped at 359 stored a latitude beyond the pole.
        {{359, 0, 0, 1}, {200, 10, 0, 0}, {90, 0, 0, 1}, {180, 0, 0, 0}},
        {{90, 30, 15, 0}, {180, 1, 0, 1}, {90, 0, 0, 0}, {180, 0, 0, 1}},
    };
    for (const LocationCase &c : cases) {
        SCOPED_TRACE(c.latitude.Degrees);
        edited.Values.Latitude = c.latitude;
        edited.Values.Longitude = c.longitude;
        Apply();
        namespace L = K::Location;
        // No valid place contains -1, so a key that was not written fails.
        EXPECT_EQ(Settings().ReadInteger(L::Section, L::LatitudeDegrees.Key, -1), c.storedLatitude.Degrees);
        EXPECT_EQ(Settings().ReadInteger(L::Section, L::LatitudeMinutes.Key, -1), c.storedLatitude.Minutes);
        EXPECT_EQ(Settings().ReadInteger(L::Section, L::LatitudeDirection.Key, -1),
                  c.storedLatitude.Direction);
        EXPECT_EQ(Settings().ReadInteger(L::Section, L::LongitudeDegrees.Key, -1), c.storedLongitude.Degrees);
        EXPECT_EQ(Settings().ReadInteger(L::Section, L::LongitudeMinutes.Key, -1), c.storedLongitude.Minutes);
        EXPECT_EQ(Settings().ReadInteger(L::Section, L::LongitudeDirection.Key, -1),
                  c.storedLongitude.Direction);
        // The new place is read first; the timers that depend on it are set again afterwards.
        EXPECT_EQ(Calls({"ReadLocation", "CheckSync", "StopHiddenPCMacros", "SetNextPCTimer"}),
                  (QStringList{"ReadLocation", "CheckSync", "StopHiddenPCMacros", "SetNextPCTimer"}));
    }
    // A place beyond the world stored by hand and left alone in the dialog is not touched.
    stored.Values.Latitude = edited.Values.Latitude = {200, 0, 0, 0};
    edited.Values.StartMinimized = true;
    Apply();
    EXPECT_TRUE(Calls({"ReadLocation"}).isEmpty());
    EXPECT_EQ(stored.Values.Latitude.Degrees, 200);
}

// The monitored house code is a member of the edit itself and not of its Values, so it is brought
// to the controller and not looked up in the settings here.
TEST_F(OptionsApplier, HouseCodesReachTheControllerByItsCapabilities)
{
    edited.Values.ActiveHouseCode = QStringLiteral("C");
    edited.MonitoredHouse = 'D';
    Apply();
    EXPECT_EQ(Calls({"SetActiveHouse", "StatusChanged", "QueueHailRequest", "SetMonitoredHouse", "QueueSet",
                     "Broadcast"}),
              (QStringList{"SetActiveHouse C", "StatusChanged", "QueueHailRequest", "SetMonitoredHouse D",
                           "QueueSetInterfaceClock 0 1 0", "BroadcastMonitoredHouseCode"}));
    EXPECT_EQ(Settings().ReadString(K::Controller::Section, K::Controller::ActiveHousecode.Key, {}), "C");

    // A radio transmitter has no hail request and no monitored house code.
    program.Kind = TInterfaceKind::CM17A;
    edited.Values.ActiveHouseCode = QStringLiteral("E");
    edited.MonitoredHouse = 'F';
    Apply();
    EXPECT_EQ(Calls({"SetActiveHouse", "QueueHailRequest", "SetMonitoredHouse"}),
              QStringList{"SetActiveHouse E"});
}

TEST_F(OptionsApplier, TheSliderTheRelayAndTheSpeechSwitchesRunTheirSteps)
{
    program.Kind = TInterfaceKind::CP10;
    // The kind agrees in the program and both edits, so the controller is kept and only the steps
    // of the changed fields run.
    stored.Values.Kind = edited.Values.Kind = TInterfaceKind::CP10;
    edited.Values.OptimizationLevel = 2;
    edited.Values.PowerUpTimeout = 4;
    edited.PowerStripHouse = 'B';
    edited.PowerStripUnit = 7;
    edited.Values.SpeechRecognition = true;
    edited.Values.SpeechRecognitionExclusive = true;
    Apply();
    // House B and unit 7 arrive joined as B7, and the exclusive switch is passed along with the
    // start of the recognition instead of causing a step of its own.
    EXPECT_EQ(Calls({"SetOptimizationLevel", "QueuePowerUpTimer", "SetPowerStrip", "QueueSet", "StartSpeech",
                     "CheckSync", "StopHidden", "SetNextPCTimer"}),
              (QStringList{"SetOptimizationLevel 2", "QueuePowerUpTimer 4 0", "SetPowerStrip B7",
                           "QueueSetInterfaceClock 0 0 0", "StartSpeechRecognition exclusive=1", "CheckSync",
                           "StopHiddenPCMacros", "SetNextPCTimer"}));
    EXPECT_EQ(Settings().ReadInteger(K::Eeprom::Section, K::Eeprom::OptimizationLevel.Key, 0), 2);
    EXPECT_EQ(Settings().ReadInteger(K::Relay::Section, K::Relay::PowerUpTimeout.Key, 0), 4);
}

// The tweaks take effect through a new controller, created here on the unchanged port /dev/ttyS0.
TEST_F(OptionsApplier, SerialTweaksReconnectOnlyASerialController)
{
    edited.Values.TimeoutTweak = true;
    Apply();
    EXPECT_EQ(Calls({"FreeController", "CreateController"}),
              (QStringList{"FreeController", "CreateController 1 /dev/ttyS0 127.0.0.1"}));

    program.Kind = TInterfaceKind::Network;
    // Again the kind agrees everywhere, so a freed controller could only come from the tweak. For
    // a network client the tweak is not written either.
    stored.Values.Kind = edited.Values.Kind = TInterfaceKind::Network;
    edited.Values.IgnoreBreakFrameTweak = true;
    Apply();
    EXPECT_TRUE(Calls({"FreeController"}).isEmpty());
    EXPECT_FALSE(Settings().ValueExists(K::Tweaks::Section, K::Tweaks::IgnoreBreakFrameTweak.Key));
}

} // namespace
} // namespace lumidor
