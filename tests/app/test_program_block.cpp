// lumidor-test: gui
// The program block: its mode words, the updater's file swap (in process and through the built
// program), the restart request, and the main window interpreting command lines of its own and
// handed over.

#include "app/main/command_line.h"
#include "app/main/program_block.h"
#include "comm/commands.h"

#include "main_form_fixture.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <bit>
#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

QString Show(const QStringList &list)
{
    return QLatin1Char('[') + list.join(QStringLiteral("|")) + QLatin1Char(']');
}

TEST(CommandLine, ModeWordsAreComparedWithCase)
{
    struct Case
    {
        QStringList Arguments;
        TProgramMode Expected;
    };
    const Case cases[] = {
        {{}, TProgramMode::Ordinary},
        {{QStringLiteral("update"), QStringLiteral("/a/"), QStringLiteral("/b/")}, TProgramMode::Update},
        {{QStringLiteral("Update"), QStringLiteral("/a/"), QStringLiteral("/b/")}, TProgramMode::Ordinary},
        {{QStringLiteral("restarted")}, TProgramMode::Restarted},
        {{QStringLiteral("Restarted")}, TProgramMode::Ordinary},
        {{QStringLiteral("restart")}, TProgramMode::Ordinary},
        {{QStringLiteral("A"), QStringLiteral("update")}, TProgramMode::Ordinary},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramMode(c.Arguments), c.Expected) << Show(c.Arguments).toStdString();
}

class Updater : public ::testing::Test
{
protected:
    Updater()
    {
        fresh = root.filePath(QStringLiteral("new"));
        target = root.filePath(QStringLiteral("installed"));
        QDir().mkpath(fresh);
        QDir().mkpath(target);
        hooks.StartProgram = [this](const QString &program, const QStringList &arguments,
                                    const QString &folder) {
            started.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                           QStringLiteral(" in ") + folder);
            return true;
        };
        hooks.ShowError = [this](const QString &text) { errors.append(text); };
    }
    QString In(const QString &folder, const QString &name) const { return QDir(folder).filePath(name); }

    QTemporaryDir root;
    QString fresh;
    QString target;
    TUpdaterHooks hooks;
    QStringList started;
    QStringList errors;
};

TEST_F(Updater, SwapsTheProgramFilesKeepsTheOldOneHiddenAndStartsTheNewOneWithRestart)
{
    ASSERT_TRUE(WriteFile(In(target, ProgramFileName), "old program"));
    ASSERT_TRUE(WriteFile(In(target, OldProgramFileName), "the update before"));
    ASSERT_TRUE(WriteFile(In(fresh, ProgramFileName), "new program"));

    // Folders as the program writes them, with their trailing separator.
    EXPECT_TRUE(RunUpdater(fresh + QLatin1Char('/'), target + QLatin1Char('/'), hooks));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(ReadFile(In(target, ProgramFileName)), "new program");
    EXPECT_EQ(ReadFile(In(target, OldProgramFileName)), "old program");
    EXPECT_FALSE(QFile::exists(In(fresh, ProgramFileName)));
    EXPECT_EQ(started, QStringList{In(target, ProgramFileName) + QStringLiteral(" restart in ") + target});
}

TEST_F(Updater, EachFailingStepShowsTheErrorOnceAndStartsNothing)
{
    struct Case
    {
        const char *What;
        bool Installed;
        bool New;
        bool OldIsFolder; // an old file that cannot be deleted
    };
    const Case cases[] = {
        {"no installed program", false, true, false},
        {"no new program", true, false, false},
        {"old file cannot be deleted", true, true, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir r;
        const QString n = r.filePath(QStringLiteral("n"));
        const QString t = r.filePath(QStringLiteral("t"));
        QDir().mkpath(n);
        QDir().mkpath(t);
        if (c.Installed) {
            ASSERT_TRUE(WriteFile(In(t, ProgramFileName), "old"));
        }
        if (c.New) {
            ASSERT_TRUE(WriteFile(In(n, ProgramFileName), "new"));
        }
        if (c.OldIsFolder) {
            ASSERT_TRUE(QDir().mkpath(In(In(t, OldProgramFileName), QStringLiteral("inside"))));
        }
        errors.clear();
        started.clear();
        EXPECT_FALSE(RunUpdater(n, t, hooks)) << c.What;
        EXPECT_EQ(errors, QStringList{UpdaterErrorText}) << c.What;
        EXPECT_TRUE(started.isEmpty()) << c.What;
    }
    EXPECT_EQ(UpdaterErrorText,
              QStringLiteral("Error upgrading, please check the access permissions of the directory "
                             "where Lumidor is located.\nNow exiting program."));
}

TEST_F(Updater, TheBuiltProgramInUpdaterModeInstallsAndStartsTheNewProgram)
{
    const QString program = qEnvironmentVariable("LUMIDOR_PROGRAM");
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        GTEST_SKIP() << "LUMIDOR_PROGRAM is not set";
    ASSERT_TRUE(WriteFile(In(target, ProgramFileName), "old program", true));
    // The "new program" records how it was started.
    ASSERT_TRUE(WriteFile(
        In(fresh, ProgramFileName),
        "#!/bin/sh\necho \"$*\" > started.tmp && pwd >> started.tmp && mv started.tmp started.txt\n", true));
    QProcess updater;
    updater.start(program, {QStringLiteral("update"), fresh + QLatin1Char('/'), target + QLatin1Char('/')});
    ASSERT_TRUE(updater.waitForFinished(60000));
    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(ReadFile(In(target, OldProgramFileName)), "old program");
    EXPECT_TRUE(ReadFile(In(target, ProgramFileName)).startsWith("#!/bin/sh"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(In(target, QStringLiteral("started.txt"))); }, 20s));
    const QList<QByteArray> lines = ReadFile(In(target, QStringLiteral("started.txt"))).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "restart");
    EXPECT_EQ(QDir(QString::fromUtf8(lines[1])).canonicalPath(), QDir(target).canonicalPath());
}

class CommandLineWindow : public MainFormTest
{
protected:
    CommandLineWindow()
    {
        SetRestartRequested(false);
        QDir().mkpath(xdg->root() + QStringLiteral("/docs"));
    }
    ~CommandLineWindow() override { SetRestartRequested(false); }

    // The device commands waiting in the controller's queue, as text.
    QStringList Queued()
    {
        QStringList texts;
        while (std::unique_ptr<TCommand> command = form->Core().Gateway()->OutgoingQueue().PopFront()) {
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
};

TEST_F(CommandLineWindow, ADocumentAndACommandAtStartOpenTheDocumentAndQueueTheCommand)
{
    const QString doc = WriteHouseDocument(xdg->root() + QStringLiteral("/docs/house.x10"),
                                           {{QStringLiteral("Hall"), {7, 7}}}); // LM12 on A1 and A2
    TMainForm &w =
        Open({doc, QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("Dim"), QStringLiteral("40")});
    ASSERT_NE(w.House()->FindDevice('A', 2), nullptr);
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);
    EXPECT_EQ(Queued(), QStringList{QStringLiteral("A2 Dim ext 0 level 40 from ") + w.Core().LocalIP()});
    EXPECT_TRUE(PendingLogLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Param(s): ") + doc + QStringLiteral(",A,2,Dim,40")));
}

TEST_F(CommandLineWindow, AHandedOverListTakesItsDocumentFromTheSendersFolder)
{
    TMainForm &w = Open();
    ASSERT_TRUE(QDir().mkpath(xdg->root() + QStringLiteral("/elsewhere")));
    WriteHouseDocument(xdg->root() + QStringLiteral("/elsewhere/other.x10"), {{QStringLiteral("Den"), {7}}});
    ProcessCommandLine(w.Core(), {QStringLiteral("other.x10"), QStringLiteral("all units OFF")},
                       xdg->root() + QStringLiteral("/elsewhere"));
    EXPECT_EQ(THouseDocument::LastOpenedFile(), xdg->root() + QStringLiteral("/elsewhere/other.x10"));
    ASSERT_NE(w.House()->FindDevice('A', 1), nullptr);
    EXPECT_EQ(Queued(), QStringList{QStringLiteral("A All units off ext 0 from ") + w.Core().LocalIP()});
}

TEST_F(CommandLineWindow, AHandedOverListIsLoggedWithItsBlanksQuotedAndQueuesItsCommand)
{
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/docs/house.x10"), {{QStringLiteral("Hall"), {7}}});
    TMainForm &w = Open({doc});
    ResetLogForTests();
    ProcessHandedOverParams(
        w.Core(),
        {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("All units off"), QStringLiteral("x\ny")},
        QDir::rootPath());
    const QString log = PendingLogLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Param(s) received: A,1,\"All units off\",\"x?y\"")))
        << log.toStdString();
    // A house-wide function with a unit goes nowhere; the stray word is reported.
    EXPECT_TRUE(log.contains(QStringLiteral("Command line: Argument ignored: \"x?y\""))) << log.toStdString();
    EXPECT_TRUE(Queued().isEmpty());
    ProcessHandedOverParams(w.Core(), {QStringLiteral("A"), QStringLiteral("All units off")},
                            QDir::rootPath());
    EXPECT_EQ(Queued(), QStringList{QStringLiteral("A All units off ext 0 from ") + w.Core().LocalIP()});
}

TEST_F(CommandLineWindow, ANetworkClientRefusesTheDocumentOnceAndStillReadsTheCommand)
{
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/docs/house.x10"), {{QStringLiteral("Hall"), {7}}});
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 5);
    Settings().WriteString(QString(), QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1"));
    MessageDlgHook::SetNextAnswer(mrOk);
    TMainForm &w = Open({doc, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")});
    const QList<TMessageDlgRequest> boxes = MessageDlgHook::Requests();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(
        boxes[0].Text,
        QStringLiteral("You're running in network mode. Files passed to Lumidor as parameter are ignored."));
    EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtInformation);
    EXPECT_NE(THouseDocument::LastOpenedFile(), doc);
    // The command is read; the client knows no device at A1 yet, so it is refused and said so.
    EXPECT_TRUE(PendingLogLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Command line: A1 does not accept")));
    EXPECT_TRUE(Queued().isEmpty());
    EXPECT_FALSE(w.Core().Gateway()->HasCapability(TInterfaceCapability::capDocumentMode));
}

TEST_F(CommandLineWindow, RestartSetsTheRequestAndNothingElse)
{
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/docs/house.x10"), {{QStringLiteral("Hall"), {7}}});
    TMainForm &w = Open();
    ProcessCommandLine(
        w.Core(), {QStringLiteral("Restart"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
        QDir::rootPath());
    EXPECT_FALSE(RestartRequested()) << "the word is compared with case";
    ProcessCommandLine(
        w.Core(),
        {QStringLiteral("restart"), doc, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
        QDir::rootPath());
    EXPECT_TRUE(RestartRequested());
    EXPECT_TRUE(Queued().isEmpty());
    ResetLogForTests();
    ProcessCommandLine(w.Core(), {QStringLiteral("restarted")}, QDir::rootPath());
    EXPECT_FALSE(PendingLogLines().join(QLatin1Char('\n')).contains(QStringLiteral("Command line:")));
    EXPECT_NE(THouseDocument::LastOpenedFile(), doc);
}

TEST_F(CommandLineWindow, BadCommandsAreLoggedAndQueueNothing)
{
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/docs/house.x10"), {{QStringLiteral("Hall"), {7}}});
    TMainForm &w = Open({doc});
    ProcessCommandLine(w.Core(), {QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("On")},
                       QDir::rootPath());
    ProcessCommandLine(w.Core(), {QStringLiteral("C"), QStringLiteral("4"), QStringLiteral("On")},
                       QDir::rootPath());
    // An upper-case X10 ending is no document: the words are read as a command.
    ProcessCommandLine(w.Core(), {xdg->root() + QStringLiteral("/docs/HOUSE.X10")}, QDir::rootPath());
    EXPECT_TRUE(Queued().isEmpty());
    const QString log = PendingLogLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Command line: House code must be an upper-case letter A to P: \"b\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Command line: C4 does not accept the function \"On\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Command line: Unknown X10 function: ")));
}

} // namespace
} // namespace lumidor::test
