// lumidor-test: threaded dbus
// The running program without a window, driven through its core with a recording prompt and the
// CM11A simulator on pseudo-terminals: applying the options moves the controller to another port
// and the web control follows it; a sleep of the computer (a mock logind on the test's private
// bus) closes the controller and waking up opens it again.

#include "program/program_core.h"
#include "program/program_start.h"

#include "program/fake_speech.h"
#include "program/options/options_applier.h"
#include "program/options/options_values.h"
#include "program/update_check.h"
#include "program/build_settings.h"
#include "program/web_client.h"
#include "program/web/web_server.h"

#include "comm/base64.h"
#include "comm/cm11a.h"
#include "comm/log.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/house.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "platform/clock.h"
#include "house/house_file.h"
#include "house/room.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"
#include "platform/serial_port.h"
#include "sim/controller_simulator.h"
#include "support/fake_clock.h"
#include "support/loopback_peer.h"
#include "support/mock_logind.h"
#include "support/network_rig.h"
#include "support/recording_prompt.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace lumidor::test {
namespace {

class ProgramCore : public ::testing::Test
{
protected:
    ProgramCore()
        : first(sim::Model::CM11A, sim::Timing::ZeroDelay()),
          second(sim::Model::CM11A, sim::Timing::ZeroDelay())
    {
        xdg = std::make_unique<TempXdg>();
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        second.SetOnPowerLine([this](const sim::PowerLineFrame &frame) {
            std::lock_guard guard(m_lock);
            m_frames.append(frame.text);
        });
        QString error;
        started = first.Start(&error) && second.Start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        Settings().Write(keys::Interface::Kind, 1);
        Settings().Write(keys::Interface::ComPort, first.SlavePath());
    }
    ~ProgramCore() override
    {
        core.reset();
        first.Stop();
        second.Stop();
        SetClock(nullptr);
        FreeSettings();
        ResetLogForTests();
    }

    // The program on the first simulator with a house of one appliance at A1, started and
    // connected. Without `logind` it reaches no power manager.
    TProgramCore &Open(quint16 webPort = 0, bool logind = false)
    {
        TProgramOptions options;
        options.ConfigureController = [](TX10_Gateway &gateway) {
            if (auto *serial = dynamic_cast<TX10_CM11A *>(&gateway))
                // The simulator answers at once; the read time-out only bounds a reply a
                // loaded machine holds back, so it is long.
                serial->SetDriverTimings(TCM11ATimings::Fast(std::chrono::seconds(5)));
        };
        options.ConfigureServer = [](TNetworkServerOptions &server) {
            server.Port = 0;
            server.LoopbackOnly = true;
            server.Timings = ShortNetworkTimings();
        };
        options.ConfigureWebServer = [webPort](TWebServerOptions &web) {
            web.Port = webPort;
            web.LoopbackOnly = true;
            web.RequestPause = std::chrono::milliseconds(0);
        };
        options.SpeechOutput = [this] {
            return std::make_unique<TFakeSpeechOutput>(spoken);
        };
        if (!logind) {
            options.PowerEvents = [] { return std::unique_ptr<IPowerEvents>(); };
            options.KeepAwake = [] { return std::unique_ptr<IKeepAwake>(); };
            options.ClockChanges = [] { return std::unique_ptr<IClockChanges>(); };
        }
        if (configure)
            configure(options);
        core = std::make_unique<TProgramCore>(std::move(options), prompt);
        house = core->House();
        house->CreateDevice(*house->AddRoom(QStringLiteral("Hall")), 1);
        core->Start();
        core->Connect();
        return *core;
    }

    // What the options dialog opens with: the settings, and the controller's own values.
    TOptionsEdit Opening() const
    {
        TOptionsEdit edit;
        edit.Values = ReadOptionsValues(Settings(), first.SlavePath());
        edit.MonitoredHouse = core->Gateway()->MonitoredHouse();
        edit.PowerStripHouse = core->Gateway()->PowerStripHouse();
        edit.PowerStripUnit = core->Gateway()->PowerStripUnit();
        return edit;
    }

    QStringList Frames()
    {
        std::lock_guard guard(m_lock);
        return m_frames;
    }
    static int StatusRequests(const sim::ControllerSimulator &simulator)
    {
        const std::vector<uint8_t> sent = simulator.BytesFrom(sim::Direction::FromHost);
        return int(std::count(sent.begin(), sent.end(), uint8_t(0x8B)));
    }
    // The log lines so far without their time stamps.
    QStringList Logged()
    {
        for (const QString &line : TakePendingLogLines())
            m_log << line.section(QStringLiteral(" : "), 1);
        return m_log;
    }

    // Nothing queued for the controller.
    bool NothingQueued() const
    {
        return core->Gateway()->OutgoingQueue().Peek([](const TCommand *command) { return command == nullptr; });
    }

    // More options of a test, applied last.
    std::function<void(TProgramOptions &)> configure;
    // Installed by the tests that move time; the workers have ended before it goes.
    TFakeClock clock{TFakeClock::TSteady::Runs};
    const QByteArray credentials = Base64Encode("User name:" + DefaultPassword().toUtf8());
    std::unique_ptr<TempXdg> xdg;
    sim::ControllerSimulator first;
    sim::ControllerSimulator second;
    bool started = false;
    // The program's house (once it is open).
    THouse *house = nullptr;
    TRecordingPrompt prompt;
    // What the program said aloud (in the main thread).
    std::shared_ptr<TFakeSpeechLog> spoken = std::make_shared<TFakeSpeechLog>();
    std::unique_ptr<TProgramCore> core;

    std::mutex m_lock;
    QStringList m_frames;

private:
    QStringList m_log;
};

TEST_F(ProgramCore, ApplyMovesTheControllerToAnotherPortAndTheWebControlFollowsIt)
{
    ASSERT_TRUE(started);
    Settings().Write(keys::WebServer::Enabled, true);
    TProgramCore &program = Open();
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));
    ASSERT_NE(program.WebServer(), nullptr);
    TWebClient before(program.WebServer()->Port());
    ASSERT_TRUE(before.Get(QString(), credentials));
    ASSERT_EQ(before.Read().Status, "HTTP/1.0 200 OK");

    TOptionsEdit stored = Opening();
    TOptionsEdit edited = stored;
    edited.Values.ComPort = second.SlavePath();
    EXPECT_EQ(TOptionsApplier(program.OptionsTargets()).Apply(stored, edited), TApplyOutcome::Applied);

    // The web control let go of the old controller before it went: its connection has ended.
    EXPECT_TRUE(before.WaitClosed());
    // The new controller asks the second simulator for its status and comes up there; the first
    // port is free again.
    ASSERT_TRUE(WaitUntil([&] { return StatusRequests(second) > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway() && program.Gateway()->Active(); }));
    EXPECT_EQ(Settings().Read(keys::Interface::ComPort, QString()), second.SlavePath());
    {
        SerialPort probe;
        EXPECT_EQ(probe.Open(first.SlavePath()), 0);
    }

    // The web control serves again, on the new controller: a click on A1 reaches the second
    // simulator's power line.
    ASSERT_NE(program.WebServer(), nullptr);
    TWebClient after(program.WebServer()->Port());
    ASSERT_TRUE(after.Get(QStringLiteral("on_A1"), credentials));
    EXPECT_EQ(after.Read().Status, "HTTP/1.0 200 OK");
    EXPECT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A On")); }))
        << Frames().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

// A network client that goes says so as its connection ends; the controller that takes its place
// must not take that as its own: a command given at once to the CM11A that follows is sent, not
// dropped by the controller going inactive.
TEST_F(ProgramCore, TheNoticesOfAReplacedNetworkClientDoNotReachTheControllerAfterIt)
{
    ASSERT_TRUE(started);
    TNetworkServer server(LoopbackServerOptions(DefaultPassword().toUtf8()));
    server.SetDocument(std::make_shared<TFakeNetworkDocument>());
    ASSERT_TRUE(server.StartServer());
    Settings().Write(keys::Interface::Kind, int(TInterfaceKind::Network));
    Settings().Write(keys::Network::IPAddress, QStringLiteral("127.0.0.1"));
    Settings().Write(keys::Network::ClientPort, int(server.Port()));
    configure = [](TProgramOptions &options) {
        options.ConfigureClient = [](TNetworkClientOptions &client) { client.Timings = ShortNetworkTimings(); };
    };
    TProgramCore &program = Open();
    ASSERT_TRUE(WaitUntil([&] {
        auto *client = dynamic_cast<TX10_Network *>(program.Gateway());
        return client && client->LoggedIn() && client->Active();
    }));

    TOptionsEdit stored = Opening();
    TOptionsEdit edited = stored;
    edited.Values.Kind = TInterfaceKind::CM11A;
    edited.Values.ComPort = second.SlavePath();
    ASSERT_EQ(TOptionsApplier(program.OptionsTargets()).Apply(stored, edited), TApplyOutcome::Applied);
    ASSERT_NE(dynamic_cast<TX10_CM11A *>(program.Gateway()), nullptr);
    // A main thread still busy after OK (laying out, painting) while the CM11A comes up; then the
    // user's first click, before anything posted meanwhile has been handled.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!program.Gateway()->Active() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(program.Gateway()->Active());
    program.HouseCommands().ActiveHouseFunction(TX10Function::AllUnitsOff);
    EXPECT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A All units off")); }, std::chrono::seconds(5)))
        << Frames().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(program.Gateway()->Active());
    server.StopServer();
}

TEST_F(ProgramCore, AReplacedControllerTakesTheAddressTheProgramLastSaw)
{
    ASSERT_TRUE(started);
    Settings().Write(keys::Controller::Server, true);
    // Only the program's own commands are spoken.
    Settings().Write(keys::Controller::TextToSpeechCommands, true);
    Settings().Write(keys::Controller::TextToSpeechUpdates, false);
    TProgramCore &program = Open();
    ASSERT_TRUE(WaitUntil([&] {
        return program.Gateway()->Active() && program.NetworkServer() && program.NetworkServer()->Running();
    }));
    const QString loopback = QStringLiteral("127.0.0.1");
    if (program.LocalIP() == loopback)
        GTEST_SKIP() << "the computer has no address besides the loopback one";
    // A client's connection tells the program the address it was reached at.
    {
        std::unique_ptr<TLoopbackPeer> client = TLoopbackPeer::Connect(program.NetworkServer()->Port());
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return program.LocalIP() == loopback; }));
    }

    TOptionsEdit stored = Opening();
    TOptionsEdit edited = stored;
    edited.Values.ComPort = second.SlavePath();
    ASSERT_EQ(TOptionsApplier(program.OptionsTargets()).Apply(stored, edited), TApplyOutcome::Applied);
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway() && program.Gateway()->Active(); }));

    // A command of the program's own, from that address, is known as one by the new controller.
    // Said from the controller's thread: spoken in this one.
    program.HouseCommands().ActiveHouseFunction(TX10Function::AllUnitsOff);
    EXPECT_TRUE(WaitUntil([&] { return spoken->Spoken.contains(QStringLiteral("A: All units off")); }))
        << spoken->Spoken.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(program.LocalIP(), loopback);
}

TEST_F(ProgramCore, AWebControlPortThatCannotBeOpenedIsAskedAboutAndTurnsTheSettingOff)
{
    ASSERT_TRUE(started);
    TLoopbackListener taken;
    Settings().Write(keys::WebServer::Enabled, true);

    TProgramCore &program = Open(taken.Port());
    EXPECT_EQ(program.WebServer(), nullptr);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Error);
    EXPECT_EQ(prompt.Requests[0].Text, WebServerStartFailedText);
    EXPECT_EQ(prompt.Requests[0].Buttons, TPromptButtons(PromptOk));
    EXPECT_FALSE(Settings().Read(keys::WebServer::Enabled));
}

TEST_F(ProgramCore, WithoutAServerOfItsOwnOptionsTheProgramAsksTheBuildsUpdateServer)
{
    ASSERT_TRUE(started);
    const QUrl built(QStringLiteral("http://127.0.0.1:9/updates/"));
    SetUpdateSettingsForTests(built);
    TProgramCore &program = Open();
    SetUpdateSettingsForTests(std::nullopt);
    EXPECT_EQ(program.UpdateServer(), built);
    ASSERT_NE(program.UpdateChecker(), nullptr);
    EXPECT_TRUE(program.UpdateChecker()->HasServer());
}

TEST_F(ProgramCore, AnInterfaceMemoryDownloadIsAskedForAndReachesTheController)
{
    ASSERT_TRUE(started);
    TProgramCore &program = Open();
    // A timer of A1 that the controller is to run: the image holds it.
    TX10Timer &timer = *house->FindDevice('A', 1)->Timers->AddNew();
    timer.Days = AllWeekdays;
    timer.On->TimeSetting = TTimeSetting::Time;
    timer.On->Time = EncodeTime(6, 30);
    timer.On->StoreInInterface = true;
    timer.Off->TimeSetting = TTimeSetting::None;
    program.TimersChanged();
    program.CheckSync();
    ASSERT_TRUE(WaitUntil([&] {
        return program.Gateway()->Active() &&
               program.Gateway()->HasCapability(TInterfaceCapability::capInterfaceMemory);
    }));
    ASSERT_NE(program.Eeprom(), nullptr);
    EXPECT_FALSE(program.Eeprom()->InSync());
    QStringList lines;
    int done = 0;
    // The lines come from the operation's thread: recorded in this one.
    QObject::connect(&program, &TProgramCore::ProgressLineAdded, &program,
                     [&lines](const QString &line) { lines << line; });
    QObject::connect(&program, &TProgramCore::InterfaceMemoryDone, &program, [&done] { ++done; });
    const int blocksBefore = first.MemoryBlocksWritten();

    // Refused: nothing reaches the controller.
    prompt.Answers = {PromptNo};
    EXPECT_FALSE(program.Execute(TProgramCommand::Download));
    EXPECT_EQ(first.MemoryBlocksWritten(), blocksBefore);

    EXPECT_TRUE(program.Execute(TProgramCommand::Download));
    ASSERT_TRUE(WaitUntil([&] { return done == 1 && lines.contains(QStringLiteral("Ready!")); }))
        << lines.join(QLatin1Char('|')).toStdString();
    program.WaitForInterfaceMemory();
    // The first block cleared, then all 64 blocks; the controller holds what "Eeprom.bin" holds.
    EXPECT_EQ(first.MemoryBlocksWritten() - blocksBefore, 65);
    const std::array<uint8_t, 1024> memory = first.Memory();
    QFile saved(TEeprom::ImageFileName());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(memory.data()), 1024), saved.readAll());
    EXPECT_TRUE(program.Eeprom()->InSync());
    const QString question = QStringLiteral("Do you want to download the timers and macros?");
    EXPECT_EQ(prompt.Texts(), (QStringList{question, question}));
    EXPECT_EQ(prompt.Requests[1].Kind, TPromptKind::Confirmation);
}

TEST_F(ProgramCore, TheLastDocumentIsReadIntoTheProgramsHouse)
{
    ASSERT_TRUE(started);
    const QString fileName = xdg->root() + QStringLiteral("/den.x10");
    {
        // Two appliances, at A1 and A2.
        THouse saved;
        TRoom &den = *saved.AddRoom(QStringLiteral("Den"));
        saved.CreateDevice(den, 1);
        saved.CreateDevice(den, 1);
        ASSERT_TRUE(SaveHouseFile(saved, fileName).Ok);
    }
    THouseDocument::SetLastOpenedFile(fileName);
    TProgramCore &program = Open();
    ASSERT_EQ(program.House(), house);

    EXPECT_TRUE(program.Document().OpenLastDocument());
    // The document replaced what the house held.
    ASSERT_EQ(house->RoomCount(), 1);
    EXPECT_EQ(house->Room(0)->Name(), QStringLiteral("Den"));
    EXPECT_EQ(house->Room(0)->Count(), 2);
    EXPECT_NE(house->FindDevice('A', 2), nullptr);
    EXPECT_EQ(program.Document().FileName(), fileName);
    EXPECT_FALSE(program.Document().Modified());
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();

    // A file that cannot be read leaves an empty house, and the user is told.
    QFile damaged(fileName);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a house");
    damaged.close();
    EXPECT_FALSE(program.Document().OpenLastDocument());
    EXPECT_EQ(house->RoomCount(), 1);
    EXPECT_EQ(house->Room(0)->Count(), 0);
    EXPECT_EQ(prompt.Texts(), QStringList{THouseDocument::LoadErrorText});
}

TEST_F(ProgramCore, ACommandLineX10CommandSwitchesTheUnitOnTheController)
{
    ASSERT_TRUE(started);
    first.SetOnPowerLine([this](const sim::PowerLineFrame &frame) {
        std::lock_guard guard(m_lock);
        m_frames.append(frame.text);
    });
    TProgramCore &program = Open();
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));

    // Read past the document's name.
    RunX10Command(program,
                  {QStringLiteral("/h/house.x10"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
                  1);
    EXPECT_TRUE(WaitUntil([&] {
        return Frames().contains(QStringLiteral("A1")) && Frames().contains(QStringLiteral("A On"));
    })) << Frames().join(QStringLiteral(" | ")).toStdString();
    RunX10Command(program, {QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("On")}, 0);
    EXPECT_TRUE(
        Logged().contains(QStringLiteral("Command line: House code must be an upper-case letter A to P: \"b\"")));
}

TEST_F(ProgramCore, SleepClosesTheControllerAndWakingUpOpensItAgain)
{
    ASSERT_TRUE(started);
    TMockLogind logind;
    const QString sleepDelay =
        QStringLiteral("sleep Lumidor Suspending communication with the interface delay");
    TProgramCore &program = Open(0, true);
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));
    EXPECT_EQ(logind.Inhibitors(), QStringList{sleepDelay});
    // A macro the user started waits five minutes on the computer.
    auto macro = std::make_unique<TMacroActionList>();
    macro->Add(TMacroAction('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                            false, MinutesToTime(5)));
    program.Shell().ExecuteMacro(std::move(macro), program.LocalIP(), TMacroHead::InThread);
    ASSERT_TRUE(WaitUntil([&] { return program.MacroRunner()->ShownCount() == 1; }));
    const TDateTime goingToSleep = Now();

    logind.EmitPrepareForSleep(true);
    ASSERT_TRUE(WaitUntil([&] { return Logged().contains(QStringLiteral("Going to sleep; finished")); }));
    EXPECT_FALSE(program.Gateway()->Active());
    // The shown macros are stopped by the program's stop command, without a window.
    EXPECT_TRUE(Logged().contains(QStringLiteral("Stopping all running PC macros")));
    EXPECT_TRUE(WaitUntil([&] { return program.MacroRunner()->ShownCount() == 0; }));
    EXPECT_GE(program.StatesEstimatedUntil(), goingToSleep);
    // The computer may sleep now: the delay is let go.
    EXPECT_TRUE(WaitUntil([&] { return logind.Inhibitors().isEmpty(); }));

    const int requestsBefore = StatusRequests(first);
    logind.EmitPrepareForSleep(false);
    ASSERT_TRUE(WaitUntil([&] { return Logged().contains(QStringLiteral("Resume from sleep; finished")); }));
    // The controller comes back on the simulator: its first status request makes it active.
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));
    EXPECT_GT(StatusRequests(first), requestsBefore);
    EXPECT_EQ(logind.Inhibitors(), QStringList{sleepDelay});
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

// The controller keeps its own time: minutes after the program set its clock, the two still
// agree, so the program neither sets it again nor purges the timers it stored there.
TEST_F(ProgramCore, TheControllersClockKeepsTimeAndItsTimersAfterTheProgramSetIt)
{
    ASSERT_TRUE(started);
    SetClock(&clock);
    TProgramCore &program = Open();
    // The simulator's clock starts far from the computer's: the program sets it (and purges).
    ASSERT_TRUE(WaitUntil([&] { return first.ClockSets() == 1; }));
    const int purges = first.TimerPurges();
    ASSERT_TRUE(WaitUntil([&] { return program.ShownClockDifference().has_value(); }));

    clock.AddSecs(6 * 60 + 30);
    ASSERT_TRUE(program.Gateway()->StatusRequestNow());
    program.CheckInterfaceClock();
    // Whatever the check queued has gone out before a status request queued after it.
    const int requests = StatusRequests(first);
    program.Gateway()->QueueStatusRequest();
    ASSERT_TRUE(WaitUntil([&] { return StatusRequests(first) > requests; }));

    EXPECT_EQ(first.ClockSets(), 1);
    EXPECT_EQ(first.TimerPurges(), purges);
    ASSERT_TRUE(program.ShownClockDifference().has_value());
    EXPECT_LT(*program.ShownClockDifference(), 2.0);
    EXPECT_EQ(Logged().filter(QStringLiteral("adjusted to PC time")).size(), 1) << Logged().join('|').toStdString();
}

// Without a window the web page's footer shows the program's status: the connection, the
// controller's clock, firmware, house codes, memory and battery, and the running shown macros,
// with the texts the status bar shows; its house-wide buttons are enabled as the program's
// commands are.
TEST_F(ProgramCore, TheWebPageShowsTheStatusWithoutAWindow)
{
    ASSERT_TRUE(started);
    sim::StatusFields status;
    status.batteryMinutes = 125;
    status.firmwareRevision = 7;
    first.SetStatus(status);
    Settings().Write(keys::WebServer::Enabled, true);
    TProgramCore &program = Open();
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));
    // The program has set the controller's clock and measured it again.
    ASSERT_TRUE(WaitUntil([&] { return program.ShownClockDifference().has_value(); }));
    ASSERT_NE(program.WebServer(), nullptr);
    // The page's lines as the footer was last read.
    QStringList lines;
    const auto footer = [&] {
        TWebClient client(program.WebServer()->Port());
        EXPECT_TRUE(client.Get(QString(), credentials));
        const TWebAnswer answer = client.Read();
        EXPECT_EQ(answer.Status, "HTTP/1.0 200 OK");
        lines = QString::fromLatin1(answer.Body).split(QStringLiteral("\r\n"));
        const QStringList found =
            lines.filter(QRegularExpression(QStringLiteral("^<td>(Connected|Disconnected)")));
        return found.value(0);
    };

    const QString memory = QStringLiteral("Eeprom usage: ") + QString::number(program.Eeprom()->ImageSize()) +
                           QStringLiteral("B / 1024B");
    const QRegularExpression connected(
        QStringLiteral("^<td>Connected \\(CM11A\\) \\| Time difference: \\d+s \\| Firmware revision: 7 \\| "
                       "Active house code: A \\| Monitored house code: A \\| Eeprom out sync \\| ") +
        QRegularExpression::escape(memory) + QStringLiteral(" \\| Battery usage: 2h:5m</td>$"));
    QString line = footer();
    EXPECT_TRUE(connected.match(line).hasMatch()) << line.toStdString();
    // The house-wide buttons follow the program's commands.
    const QString allUnitsOff = QStringLiteral("onclick=\"location.href='0_all_units_off'\">All units off</button>");
    EXPECT_TRUE(lines.contains(QStringLiteral("<button ") + allUnitsOff)) << lines.join('\n').toStdString();
    // The status bar shows the same panels.
    EXPECT_EQ(program.StatusBar()[StatusPanels::Connection].Text, QStringLiteral("Connected (CM11A)"));
    EXPECT_EQ(program.StatusBar()[StatusPanels::Battery].Text, QStringLiteral("2h:5m"));

    // A shown macro that waits a minute before its first step runs on the computer.
    TDevice *macro = house->CreateDevice(*house->Room(0), UnitTypeMacro);
    ASSERT_NE(macro, nullptr);
    macro->OnMacro->Add(TMacroAction('B', 2, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                     TDimDuration::Seconds3_7, false, MinutesToTime(1)));
    macro->OnButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return program.MacroRunner()->ShownCount() == 1; }));
    line = footer();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" | Battery usage: 2h:5m | Macro running on PC...</td>")))
        << line.toStdString();
    EXPECT_EQ(program.StatusBar()[StatusPanels::PCMacros].Text, QStringLiteral("Macro running on PC..."));

    // The controller goes (its line is cut, so the reader cannot bring it up again): its state
    // leaves the line and the status bar, the running macros stay.
    first.HangUp();
    ASSERT_TRUE(WaitUntil([&] {
        return program.StatusBar()[StatusPanels::Connection].Text == QStringLiteral("Disconnected (CM11A)");
    }));
    EXPECT_EQ(footer(), QStringLiteral("<td>Disconnected (CM11A) | Macro running on PC...</td>"));
    EXPECT_TRUE(lines.contains(QStringLiteral("<button disabled ") + allUnitsOff));
    EXPECT_TRUE(program.StatusBar()[StatusPanels::Battery].Text.isEmpty());
    program.StopRunningShownPCMacros();
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

// A click on a status panel is decided from the program's status, its question asked through the
// prompt: the clock is offered while the controller tells its clock, nothing once it is gone.
TEST_F(ProgramCore, AStatusPanelClickIsDecidedFromTheProgramsStatus)
{
    ASSERT_TRUE(started);
    TProgramCore &program = Open();
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));
    prompt.Requests.clear();
    prompt.Answers = {PromptNo, PromptYes};
    EXPECT_EQ(program.ClickStatusPanel(StatusPanels::Clock), TStatusClick{});
    const TStatusClick setClock = program.ClickStatusPanel(StatusPanels::Clock);
    EXPECT_EQ(setClock.Target, TStatusClickTarget::Command);
    EXPECT_EQ(setClock.Command, TProgramCommand::SetClock);
    EXPECT_EQ(program.ClickStatusPanel(StatusPanels::Connection).Command, TProgramCommand::StatusRequest);
    EXPECT_EQ(prompt.Texts(), QStringList(2, QStringLiteral("Do you want to adjust the clock?")));

    first.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return !program.Gateway()->Active(); }));
    prompt.Requests.clear();
    EXPECT_EQ(program.ClickStatusPanel(StatusPanels::Clock), TStatusClick{});
    EXPECT_EQ(program.ClickStatusPanel(StatusPanels::Connection), TStatusClick{});
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

// The computer's clock changes as a test says.
class TTestClockChanges final : public IClockChanges
{
public:
    void Change() { OnClockChanged(); }
};

// Without a window a change of the computer's clock asks the controller for its status, as the
// status request command does: only while the controller is active.
TEST_F(ProgramCore, AClockChangeRunsTheStatusRequestOnlyWhileTheControllerIsActive)
{
    ASSERT_TRUE(started);
    TTestClockChanges *clockChanges = nullptr;
    configure = [&clockChanges](TProgramOptions &options) {
        options.ClockChanges = [&clockChanges] {
            auto changes = std::make_unique<TTestClockChanges>();
            clockChanges = changes.get();
            return std::unique_ptr<IClockChanges>(std::move(changes));
        };
    };
    TProgramCore &program = Open();
    ASSERT_NE(clockChanges, nullptr);
    // The program has set the controller's far-off clock and read it back.
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active() && first.ClockSets() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return program.ShownClockDifference().has_value(); }));

    const int requestsBefore = StatusRequests(first);
    clockChanges->Change();
    EXPECT_TRUE(Logged().contains(QStringLiteral("Time changed event")));
    EXPECT_TRUE(WaitUntil([&] { return StatusRequests(first) > requestsBefore; }));

    // With the controller closed the command is disabled: nothing is queued for it.
    program.Gateway()->Disconnect();
    ASSERT_FALSE(program.Gateway()->Active());
    ASSERT_TRUE(NothingQueued());
    clockChanges->Change();
    EXPECT_EQ(Logged().count(QStringLiteral("Time changed event")), 2);
    EXPECT_TRUE(NothingQueued());
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

// Without a window a house-wide phrase runs the program's command: the units of the active house
// code go off on the controller. While the controller is closed the command is disabled and the
// phrase does nothing.
TEST_F(ProgramCore, ASpokenCommandSwitchesTheUnitsOnTheControllerOnlyWhileItIsEnabled)
{
    ASSERT_TRUE(started);
    first.SetOnPowerLine([this](const sim::PowerLineFrame &frame) {
        std::lock_guard guard(m_lock);
        m_frames.append(frame.text);
    });
    Settings().Write(keys::Speech::SpeechRecognition, true);
    auto engine = std::make_shared<TFakeRecognizerState>();
    TFakeSpeechRecognizer *recognizer = nullptr;
    configure = [&](TProgramOptions &options) {
        options.SpeechRecognizer = [&]() -> std::unique_ptr<ISpeechRecognizer> {
            auto made = std::make_unique<TFakeSpeechRecognizer>(engine);
            recognizer = made.get();
            return made;
        };
    };
    TProgramCore &program = Open();
    ASSERT_NE(recognizer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return program.Gateway()->Active(); }));

    recognizer->Hear(QStringLiteral("All units off"), RecognitionConfidence::High);
    EXPECT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A All units off")); }))
        << Frames().join(QStringLiteral(" | ")).toStdString();

    program.Gateway()->Disconnect();
    ASSERT_FALSE(program.Gateway()->Active());
    ASSERT_TRUE(NothingQueued());
    EXPECT_FALSE(program.CommandEnabling().Enabled(TProgramCommand::AllLightsOn));
    recognizer->Hear(QStringLiteral("All lights on"), RecognitionConfidence::High);
    EXPECT_TRUE(NothingQueued());
    EXPECT_FALSE(program.Execute(TProgramCommand::AllLightsOn));
    EXPECT_TRUE(NothingQueued());
    EXPECT_TRUE(Logged().contains(QStringLiteral("Recognized: All lights on with confidence of: 1")));
}

} // namespace
} // namespace lumidor::test
