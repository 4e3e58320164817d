// lumidor-test: threaded
// The program's start without a window, driven through the core with a recording prompt and the
// CM11A simulator on a pseudo-terminal: the document the command line names (else the last one;
// a network client ignores it) opens before its command is queued, and the command is sent once
// the controller connects; the window shows before the program says it is up, then the box of
// an update that was taken back or the check for updates at start; the command lines of the
// start and of later starts; what a crashed worker ends with.

#include "program/program_start.h"

#include "program/fake_speech.h"
#include "program/program_core.h"
#include "program/program_mode.h"
#include "program/update_check.h"

#include "comm/cm11a.h"
#include "comm/commands.h"
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"
#include "support/loopback_http_server.h"
#include "support/recording_prompt.h"
#include "support/recording_simulator.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <bit>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// What the start asks of a window, recorded in `Calls` (with what the test adds there).
class TRecordingStartWindow final : public IStartWindow
{
public:
    QStringList &Calls;
    // Runs when the program has started, before the controller connects.
    std::function<void()> OnStarted;

    explicit TRecordingStartWindow(QStringList &calls) : Calls(calls) {}
    void ProgramStarted() override
    {
        Calls << QStringLiteral("started");
        if (OnStarted)
            OnStarted();
    }
    void ShowAtStart(bool minimized) override
    {
        Calls << (minimized ? QStringLiteral("minimized") : QStringLiteral("restored"));
    }
};

class ProgramStart : public ::testing::Test, public TRecordingSimulator
{
protected:
    ProgramStart()
    {
        xdg = std::make_unique<TempXdg>();
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        SetRestartRequested(false);
        QDir().mkpath(xdg->root() + QStringLiteral("/docs"));
        Settings().Write(keys::Interface::Kind, 1);
        Settings().Write(keys::Interface::ComPort, sim.SlavePath());
    }
    ~ProgramStart() override
    {
        Close();
        sim.Stop();
        SetRestartRequested(false);
        FreeSettings();
        ResetLogForTests();
    }

    // The program started with `arguments` (relative names from the current folder), shown by
    // `window` when there is one; the controller connects at the end when `connect`.
    TProgramCore &Open(QStringList arguments = {}, bool connect = false, IStartWindow *window = nullptr)
    {
        TProgramOptions options;
        options.ConfigureController = [](TX10_Gateway &gateway) {
            if (auto *serial = dynamic_cast<TX10_CM11A *>(&gateway))
                serial->SetDriverTimings(TCM11ATimings::Fast(std::chrono::seconds(5)));
        };
        options.SpeechOutput = [] {
            return std::make_unique<TFakeSpeechOutput>(std::make_shared<TFakeSpeechLog>());
        };
        options.PowerEvents = [] { return std::unique_ptr<IPowerEvents>(); };
        options.KeepAwake = [] { return std::unique_ptr<IKeepAwake>(); };
        options.ClockChanges = [] { return std::unique_ptr<IClockChanges>(); };
        options.UpdateServer = updateServer;
        core = std::make_unique<TProgramCore>(std::move(options), prompt);
        TStartOptions startOptions;
        startOptions.Arguments = std::move(arguments);
        startOptions.WorkingFolder = QDir::currentPath();
        startOptions.Connect = connect;
        start = std::make_unique<TProgramStart>(*core, window, std::move(startOptions));
        start->Run();
        return *core;
    }
    void Close()
    {
        start.reset();
        core.reset();
    }

    // A document (`name` in the test's folder) of one room with lamp modules (LM12) from A1 on.
    QString WriteDocument(const QString &name, const QString &room, int lamps)
    {
        const QString fileName = xdg->root() + QLatin1Char('/') + name;
        THouse house;
        house.SetDataFolder(QFileInfo(fileName).absolutePath());
        TRoom *added = house.AddRoom(room);
        for (int i = 0; i < lamps; ++i)
            house.CreateDevice(*added, TUnitType(7));
        const THouseFileResult result = SaveHouseFile(house, fileName);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        return fileName;
    }

    QStringList RoomNames() const
    {
        QStringList names;
        for (int i = 0; i < core->House()->RoomCount(); ++i)
            names.append(core->House()->Room(i)->Name());
        return names;
    }

    // The device commands waiting in the controller's queue, as text (taken off the queue).
    QStringList Queued()
    {
        QStringList texts;
        while (std::unique_ptr<TCommand> command = core->Gateway()->OutgoingQueue().PopFront()) {
            if (auto *device = dynamic_cast<TDeviceFunctionCommand *>(command.get()))
                texts.append(QStringLiteral("%1%2 %3 ext %4 level %5 from %6")
                                 .arg(QChar::fromLatin1(device->House))
                                 .arg(device->Units.Bits() == 0 ? 0 : std::countr_zero(device->Units.Bits()))
                                 .arg(FunctionName(device->Function))
                                 .arg(int(device->ExtCode))
                                 .arg(device->Dims)
                                 .arg(device->Source));
            else if (auto *global = dynamic_cast<TGlobalFunctionCommand *>(command.get()))
                texts.append(QStringLiteral("%1 %2 ext %3 from %4")
                                 .arg(QChar::fromLatin1(global->House))
                                 .arg(FunctionName(global->Function))
                                 .arg(int(global->ExtCode))
                                 .arg(global->Source));
        }
        return texts;
    }

    static QString Log() { return PendingLogLines().join(QLatin1Char('\n')); }

    std::unique_ptr<TempXdg> xdg;
    TRecordingPrompt prompt;
    std::optional<QUrl> updateServer = QUrl();
    std::unique_ptr<TProgramCore> core;
    std::unique_ptr<TProgramStart> start;
};

// ---- The order of the start ----------------------------------------------------------------------

TEST_F(ProgramStart, TheNamedDocumentOpensThenItsCommandIsQueuedAndSentOnceTheControllerConnects)
{
    ASSERT_TRUE(started);
    const QString doc = WriteDocument(QStringLiteral("docs/house.x10"), QStringLiteral("Hall"), 2);
    THouseDocument::SetLastOpenedFile(
        WriteDocument(QStringLiteral("docs/last.x10"), QStringLiteral("Last"), 1));
    QStringList calls;
    TRecordingStartWindow window(calls);
    window.OnStarted = [&] {
        // The program has started: the document is open and its command waits in the queue;
        // nothing has reached the controller yet.
        EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Hall")});
        EXPECT_EQ(core->Document().FileName(), doc);
        EXPECT_TRUE(core->Gateway()->OutgoingQueue().Peek([](const TCommand *command) {
            const auto *device = dynamic_cast<const TDeviceFunctionCommand *>(command);
            return device != nullptr && device->House == 'A' && device->Units.Bits() == (1u << 2) &&
                   device->Function == TX10Function::On;
        })) << "the command is not the first one queued";
        EXPECT_TRUE(sim.BytesFrom(sim::Direction::FromHost).empty());
        EXPECT_TRUE(Frames().isEmpty());
    };
    Settings().Write(keys::Startup::StartMinimized, true);
    TProgramCore &program =
        Open({doc, QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("On")}, true, &window);
    EXPECT_EQ(calls, QStringList{QStringLiteral("started")});
    EXPECT_TRUE(Log().contains(QStringLiteral("Param(s): ") + doc + QStringLiteral(",A,2,On")))
        << Log().toStdString();

    // Connected: the command goes out, the address first.
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A On")); }))
        << Frames().join(QLatin1Char('|')).toStdString();
    const QStringList frames = Frames();
    EXPECT_GE(frames.indexOf(QStringLiteral("A2")), 0) << frames.join(QLatin1Char('|')).toStdString();
    EXPECT_LT(frames.indexOf(QStringLiteral("A2")), frames.indexOf(QStringLiteral("A On")));
    EXPECT_TRUE(program.Gateway()->Active());
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);

    // Then the window shows ("Start minimized"), and only then is the program up.
    start->Show([&] { calls << QStringLiteral("up"); });
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("started"), QStringLiteral("minimized"), QStringLiteral("up")}));
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

// Without a named document the last one opens (in document mode); a network client opens none
// and says that it ignores a named one, and still reads the command.
TEST_F(ProgramStart, TheLastDocumentWhenNoneIsNamedAndANetworkClientIgnoresTheNamedOne)
{
    const QString last = WriteDocument(QStringLiteral("docs/last.x10"), QStringLiteral("Last"), 1);
    const QString named = WriteDocument(QStringLiteral("docs/named.x10"), QStringLiteral("Named"), 1);
    const QString on = QStringLiteral("A1 On ext 0 level 0 from ");
    struct Case
    {
        const char *Name;
        QStringList Arguments;
        bool Client;
        QString Room;   // the only room afterwards
        QString Opened; // "Last opened file" afterwards
        bool Queued;    // "A1 On" is queued
        QString Box;    // empty: none
    } cases[] = {
        {"no arguments", {}, false, QStringLiteral("Last"), last, false, QString()},
        {"a command only",
         {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
         false,
         QStringLiteral("Last"),
         last,
         true,
         QString()},
        {"a document and a command",
         {named, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
         false,
         QStringLiteral("Named"),
         named,
         true,
         QString()},
        {"the restart word",
         {QStringLiteral("restart"), named},
         false,
         QStringLiteral("Last"),
         last,
         false,
         QString()},
        {"a network client named a document",
         {named, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
         true,
         QStringLiteral("New"),
         last,
         false,
         THouseDocument::NetworkModeText},
        {"a network client without arguments", {}, true, QStringLiteral("New"), last, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Settings().Write(keys::Interface::Kind, c.Client ? 5 : 1);
        THouseDocument::SetLastOpenedFile(last);
        SetRestartRequested(false);
        prompt.Requests.clear();
        ResetLogForTests();
        Open(c.Arguments);
        EXPECT_EQ(RoomNames(), QStringList{c.Room});
        EXPECT_EQ(THouseDocument::LastOpenedFile(), c.Opened);
        EXPECT_EQ(Queued(), c.Queued ? QStringList{on + core->LocalIP()} : QStringList());
        EXPECT_EQ(RestartRequested(), c.Arguments.value(0) == QStringLiteral("restart"));
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(prompt.Requests.size(), 1);
            EXPECT_EQ(prompt.Requests[0].Text, c.Box);
            EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Information);
        }
        if (c.Client && !c.Arguments.isEmpty()) {
            // The client knows no device at A1 yet: the command is read, refused and said so.
            EXPECT_TRUE(Log().contains(QStringLiteral("Command line: A1 does not accept")))
                << Log().toStdString();
        }
        Close();
    }
}

// After the window has shown and the program is up: the box of an update that was taken back,
// else the check for updates when "Check for updates" is above "Never".
TEST_F(ProgramStart, TheUpdateCheckAtStartRunsAboveNeverButNotRightAfterAnUpdateWasTakenBack)
{
    LoopbackHttpServer server;
    server.SetResponse(LoopbackHttpServer::Ok("0.1.0.999"));
    updateServer = server.Url(QStringLiteral("/updates/"));
    const QStringList takenBack{RestartedModeWord, UpdateNotInstalledWord,
                                QStringLiteral("it ended with exit code 1")};
    struct Case
    {
        const char *Name;
        int Setting;
        QStringList Arguments;
        bool Checks;
    } cases[] = {
        {"never", CheckNever, {}, false},
        {"at startup", CheckAtStartup, {}, true},
        {"daily", CheckDaily, {}, true},
        {"weekly", CheckWeekly, {}, true},
        {"monthly", CheckMonthly, {}, true},
        {"a program just installed", CheckAtStartup, {RestartedModeWord}, true},
        {"put back after an update that did not start", CheckDaily, takenBack, false},
        {"put back, and never checking", CheckNever, takenBack, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Settings().Write(keys::Startup::CheckForUpdates, c.Setting);
        QStringList calls;
        TRecordingStartWindow window(calls);
        prompt.Requests.clear();
        prompt.WhileOpen = [&] { calls << QStringLiteral("box"); };
        ResetLogForTests();
        const qsizetype asked = server.Requests().size();
        TProgramCore &program = Open(c.Arguments, false, &window);
        QStringList offered;
        QObject::connect(&program, &TProgramCore::UpdateBoxRequested,
                         [&](const QString &message, bool downloadEnabled, const QString &version) {
                             EXPECT_TRUE(downloadEnabled);
                             EXPECT_EQ(version, QStringLiteral("0.1.0.999"));
                             offered << message;
                         });
        start->Show([&] { calls << QStringLiteral("up"); });

        const bool takenBackNow = c.Arguments == takenBack;
        QStringList expected{QStringLiteral("started"), QStringLiteral("restored"), QStringLiteral("up")};
        if (takenBackNow)
            expected << QStringLiteral("box");
        EXPECT_EQ(calls, expected);
        if (takenBackNow) {
            ASSERT_EQ(prompt.Requests.size(), 1);
            EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Warning);
            EXPECT_EQ(prompt.Requests[0].Text, *UpdateNotInstalledNotice(takenBack));
        }
        if (c.Checks) {
            EXPECT_TRUE(Log().contains(QStringLiteral("Checking for program update (automatic)")));
            EXPECT_TRUE(WaitUntil([&] { return !offered.isEmpty(); }, 10s));
            EXPECT_EQ(offered, QStringList{TUpdateChecker::AvailableText});
        } else {
            EXPECT_FALSE(Log().contains(QStringLiteral("Checking for program update")));
            EXPECT_EQ(server.Requests().size(), asked);
        }
        EXPECT_EQ(prompt.Requests.size(), takenBackNow ? 1 : 0);
        Close();
        prompt.WhileOpen = nullptr;
    }
}

// ---- The command line, at start and handed over ---------------------------------------------------

using ProgramCommandLine = ProgramStart;

TEST_F(ProgramCommandLine, ADocumentAndACommandAtStartOpenTheDocumentAndQueueTheCommand)
{
    const QString doc =
        WriteDocument(QStringLiteral("docs/house.x10"), QStringLiteral("Hall"), 2); // LM12 on A1 and A2
    TProgramCore &program =
        Open({doc, QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("Dim"), QStringLiteral("40")});
    ASSERT_NE(program.House()->FindDevice('A', 2), nullptr);
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);
    EXPECT_EQ(Queued(), QStringList{QStringLiteral("A2 Dim ext 0 level 40 from ") + program.LocalIP()});
    EXPECT_TRUE(Log().contains(QStringLiteral("Param(s): ") + doc + QStringLiteral(",A,2,Dim,40")));
}

TEST_F(ProgramCommandLine, AHandedOverListTakesItsDocumentFromTheSendersFolder)
{
    TProgramCore &program = Open();
    ASSERT_TRUE(QDir().mkpath(xdg->root() + QStringLiteral("/elsewhere")));
    WriteDocument(QStringLiteral("elsewhere/other.x10"), QStringLiteral("Den"), 1);
    ProcessCommandLine(program, {QStringLiteral("other.x10"), QStringLiteral("all units OFF")},
                       xdg->root() + QStringLiteral("/elsewhere"));
    EXPECT_EQ(THouseDocument::LastOpenedFile(), xdg->root() + QStringLiteral("/elsewhere/other.x10"));
    ASSERT_NE(program.House()->FindDevice('A', 1), nullptr);
    EXPECT_EQ(Queued(), QStringList{QStringLiteral("A All units off ext 0 from ") + program.LocalIP()});
}

TEST_F(ProgramCommandLine, AHandedOverListIsLoggedWithItsBlanksQuotedAndQueuesItsCommand)
{
    const QString doc = WriteDocument(QStringLiteral("docs/house.x10"), QStringLiteral("Hall"), 1);
    TProgramCore &program = Open({doc});
    ResetLogForTests();
    ProcessHandedOverParams(
        program,
        {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("All units off"), QStringLiteral("x\ny")},
        QDir::rootPath());
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Param(s) received: A,1,\"All units off\",\"x?y\"")))
        << log.toStdString();
    // A house-wide function with a unit goes nowhere; the stray word is reported.
    EXPECT_TRUE(log.contains(QStringLiteral("Command line: Argument ignored: \"x?y\""))) << log.toStdString();
    EXPECT_TRUE(Queued().isEmpty());
    ProcessHandedOverParams(program, {QStringLiteral("A"), QStringLiteral("All units off")},
                            QDir::rootPath());
    EXPECT_EQ(Queued(), QStringList{QStringLiteral("A All units off ext 0 from ") + program.LocalIP()});
}

TEST_F(ProgramCommandLine, ANetworkClientRefusesTheDocumentOnceAndStillReadsTheCommand)
{
    const QString doc = WriteDocument(QStringLiteral("docs/house.x10"), QStringLiteral("Hall"), 1);
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 5);
    Settings().WriteString(QString(), QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1"));
    TProgramCore &program = Open({doc, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")});
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(
        prompt.Requests[0].Text,
        QStringLiteral("You're running in network mode. Files passed to Lumidor as parameter are ignored."));
    EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Information);
    EXPECT_NE(THouseDocument::LastOpenedFile(), doc);
    // The command is read; the client knows no device at A1 yet, so it is refused and said so.
    EXPECT_TRUE(Log().contains(QStringLiteral("Command line: A1 does not accept")));
    EXPECT_TRUE(Queued().isEmpty());
    EXPECT_FALSE(program.Gateway()->HasCapability(TInterfaceCapability::capDocumentMode));
}

TEST_F(ProgramCommandLine, RestartSetsTheRequestAndNothingElse)
{
    const QString doc = WriteDocument(QStringLiteral("docs/house.x10"), QStringLiteral("Hall"), 1);
    TProgramCore &program = Open();
    ProcessCommandLine(
        program, {QStringLiteral("Restart"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
        QDir::rootPath());
    EXPECT_FALSE(RestartRequested()) << "the word is compared with case";
    ProcessCommandLine(
        program,
        {QStringLiteral("restart"), doc, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
        QDir::rootPath());
    EXPECT_TRUE(RestartRequested());
    EXPECT_TRUE(Queued().isEmpty());
    ResetLogForTests();
    ProcessCommandLine(program, {QStringLiteral("restarted")}, QDir::rootPath());
    EXPECT_FALSE(Log().contains(QStringLiteral("Command line:")));
    EXPECT_NE(THouseDocument::LastOpenedFile(), doc);
}

TEST_F(ProgramCommandLine, BadCommandsAreLoggedAndQueueNothing)
{
    const QString doc = WriteDocument(QStringLiteral("docs/house.x10"), QStringLiteral("Hall"), 1);
    TProgramCore &program = Open({doc});
    ProcessCommandLine(program, {QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("On")},
                       QDir::rootPath());
    ProcessCommandLine(program, {QStringLiteral("C"), QStringLiteral("4"), QStringLiteral("On")},
                       QDir::rootPath());
    // An upper-case X10 ending is no document: the words are read as a command.
    ProcessCommandLine(program, {xdg->root() + QStringLiteral("/docs/HOUSE.X10")}, QDir::rootPath());
    EXPECT_TRUE(Queued().isEmpty());
    const QString log = Log();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Command line: House code must be an upper-case letter A to P: \"b\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Command line: C4 does not accept the function \"On\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Command line: Unknown X10 function: ")));
}

// ---- What a crashed worker ends with ----------------------------------------------------------------

TEST_F(ProgramStart, ACrashedWorkerReachesTheCrashHandlerElseItEndsTheProgramWithExitCodeOne)
{
    TProgramCore &program = Open();
    int endings = 0;
    QObject::connect(&program, &TProgramCore::Ending, [&] { ++endings; });

    // With a crash handler every text reaches it, oldest first, and the program goes on.
    QStringList raised;
    program.SetCrashHandler([&](const QString &text) { raised.append(text); });
    AddToErrorLog(QStringLiteral("Incoming comm worker has crashed: first"));
    AddToErrorLog(QStringLiteral("Outgoing comm worker has crashed: second"));
    ASSERT_TRUE(WaitUntil([&] { return raised.size() == 2; }));
    EXPECT_TRUE(raised[0].endsWith(QStringLiteral("Incoming comm worker has crashed: first")));
    EXPECT_TRUE(raised[1].endsWith(QStringLiteral("Outgoing comm worker has crashed: second")));
    EXPECT_FALSE(Log().contains(QStringLiteral("has crashed")));
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_EQ(endings, 0);

    // Without one the text is logged and written to the error output, and the event loop ends
    // with exit code 1.
    program.SetCrashHandler(nullptr);
    QTimer::singleShot(0, [] { AddToErrorLog(QStringLiteral("Outgoing comm worker has crashed: third")); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    bound.start(20s);
    testing::internal::CaptureStderr();
    const int ended = QCoreApplication::exec();
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended, 1) << "7: the event loop went on";
    EXPECT_EQ(program.ExitCode(), 1);
    EXPECT_EQ(endings, 1);
    EXPECT_NE(errorOutput.find("Outgoing comm worker has crashed: third"), std::string::npos) << errorOutput;
    EXPECT_EQ(PendingLogLines().filter(QStringLiteral("Outgoing comm worker has crashed: third")).size(), 1)
        << Log().toStdString();
}

} // namespace
} // namespace lumidor::test
