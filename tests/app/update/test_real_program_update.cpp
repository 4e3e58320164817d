// The real program's updates: its check at start, its update dialog's Download and Upgrade, its
// end and the installation, a release that cannot run taken back with the previous program
// running again and saying so, and a restarted program that keeps the previous one.

#include "program/update_installer.h"

#include "real_program_fixture.h"

#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

TEST_F(RealProgram, AnUpgradeFromTheDialogOfTheCheckAtStartEndsTheProgramAndInstalls)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    LoopbackHttpServer server;
    OfferUpdate(server, Keys(), ReportingProgram);
    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Ok("What is new"));
    // Installed for its owner and group alone, beside the update before.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
    ASSERT_TRUE(WriteFile(QDir(folder).filePath(OldProgramFileName), "the update before"));
    Start({});

    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    ExpectRestartedAs(ReportingProgram);
    EXPECT_EQ(FileMode(program), 0750);
    EXPECT_EQ(ReadFile(QDir(folder).filePath(OldProgramFileName)), ReadFile(source));
}

// The real program as the new one: the update counts as installed once it holds the lock and
// has shown its window (and only then does the previous program become ".lumidor.old").
TEST_F(RealProgram, AnUpdateCountsAsInstalledOnceTheNewProgramHasItsLockAndItsWindow)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    AdoptedProcesses adopted;
    LoopbackHttpServer server;
    // The release runs the real program (as itself, with the installer's channel).
    const QByteArray release = "#!/bin/sh\nexec '" + QFile::encodeName(source) + "' \"$@\"\n";
    const qint64 first = StartUpgradeTo(server, release);

    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const pid_t fresh = AnotherWindowShown(SaidFile(), first, "pressing Upgrade", 60s);
    if (fresh != 0)
        adopted.EndLater(fresh);
    ASSERT_NE(fresh, 0) << ReadFile(SaidFile()).toStdString();
    EXPECT_EQ(ReadFile(program), release);
    EXPECT_EQ(ReadFile(QDir(folder).filePath(OldProgramFileName)), ReadFile(source));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{OldProgramFileName, ProgramFileName}));
    // The old program waited for it: the new one had started before the update counted.
    const QByteArray log = LogFile();
    const qsizetype installed = log.indexOf("Update installed, the new program has started");
    EXPECT_GE(installed, 0) << log.toStdString();
    EXPECT_LT(log.indexOf("Starting Lumidor", log.indexOf("Starting Lumidor") + 1), installed) << log.toStdString();
    EXPECT_GE(log.indexOf("Starting Lumidor", log.indexOf("Starting Lumidor") + 1), 0) << log.toStdString();
    EXPECT_TRUE(adopted.End(fresh)) << "the new program did not run on";
}

// The previous program has ended before the new one starts: the new program's instance server
// gets its port (the previous one held it until its end) and "Server" stays on, and the previous
// program's "Exiting Lumidor" comes before the new one's "Starting Lumidor".
TEST_F(RealProgram, ThePreviousProgramHasEndedBeforeTheNewOneStartsSoTheNewOnesServerListens)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    AdoptedProcesses adopted;
    LoopbackHttpServer server;
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString ini = root.filePath(QStringLiteral("config/Lumidor/Lumidor.ini"));
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Server"), 1);
        settings.setValue(QStringLiteral("Server port"), port);
    }
    const QByteArray release = "#!/bin/sh\nexec '" + QFile::encodeName(source) + "' \"$@\"\n";
    const qint64 first = StartUpgradeTo(server, release);

    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    const pid_t fresh = AnotherWindowShown(SaidFile(), first, "pressing Upgrade", 60s);
    if (fresh != 0)
        adopted.EndLater(fresh);
    ASSERT_NE(fresh, 0) << ReadFile(SaidFile()).toStdString();
    const QByteArray said = ReadFile(SaidFile());
    EXPECT_FALSE(said.contains("Server could not be started")) << said.toStdString();
    // Only the new program runs: what listens on the port is its server.
    const QByteArray log = LogFile();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(client.waitForConnected(10000)) << client.errorString().toStdString() << "\n"
                                                << log.toStdString();
    client.abort();
    EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Server")).toBool());
    const qsizetype exiting = log.indexOf("Exiting Lumidor");
    const qsizetype starting = log.indexOf("Starting Lumidor", log.indexOf("Starting Lumidor") + 1);
    EXPECT_GE(exiting, 0) << log.toStdString();
    EXPECT_GE(starting, 0) << log.toStdString();
    EXPECT_LT(exiting, starting) << log.toStdString();
    EXPECT_TRUE(log.contains("Update installed, the new program has started")) << log.toStdString();
    EXPECT_TRUE(adopted.End(fresh)) << "the new program did not run on";
}

// A signed release that cannot run is taken back: the new program must say it is up, and one
// that ends, crashes or cannot be executed before that leaves the previous program at the
// program's path (the same file, with its mode), the previous update's file as it was, the
// reason in the log, and the previous program running again, its window shown, saying in a box
// that the update could not be installed.
struct UnrunnableRelease
{
    const char *Name;
    QByteArray NewProgram;
    QString Why;
};

class RealProgramTakingBack : public RealProgram, public ::testing::WithParamInterface<UnrunnableRelease>
{
};

TEST_P(RealProgramTakingBack, AReleaseThatCannotRunIsTakenBackAndThePreviousProgramRunsAgainAndSaysSo)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    // The program the test starts ends; the one it starts again is adopted and ended here.
    AdoptedProcesses adopted;
    LoopbackHttpServer server;
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
    struct stat installed = {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &installed), 0);
    // What both programs say, the one started again included, goes to SaidFile().
    const qint64 first = StartUpgradeTo(server, GetParam().NewProgram);

    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The previous program, started again, shows its window and its box.
    const QByteArray box =
        "update test: message box: " +
        UpdateNotInstalledNotice({RestartedModeWord, UpdateNotInstalledWord, GetParam().Why})->toUtf8();
    const pid_t again = AnotherWindowShown(SaidFile(), first, box, 60s);
    if (again != 0)
        adopted.EndLater(again);
    const QByteArray text = ReadFile(SaidFile());
    EXPECT_NE(again, 0) << text.toStdString();
    EXPECT_TRUE(text.contains("pressing Upgrade")) << text.toStdString();
    EXPECT_FALSE(text.contains(UpdaterErrorText.left(40).toUtf8())) << "a box in the old program";

    struct stat back = {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &back), 0);
    EXPECT_EQ(ReadFile(program), ReadFile(source));
    EXPECT_EQ(back.st_ino, installed.st_ino);
    EXPECT_EQ(FileMode(program), 0750);
    EXPECT_EQ(ReadFile(QDir(folder).filePath(OldProgramFileName)), "the update before");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{OldProgramFileName, ProgramFileName}));
    const QByteArray log = LogFile();
    EXPECT_TRUE(log.contains(("The new program did not start: " + GetParam().Why).toUtf8())) << log.toStdString();
    if (again != 0) {
        EXPECT_TRUE(adopted.End(again)) << "the program started again did not run on";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Releases, RealProgramTakingBack,
    ::testing::Values(UnrunnableRelease{"EndsAtOnce", "#!/bin/sh\nexit 1\n", QStringLiteral("it ended with exit code 1")},
                      UnrunnableRelease{"CrashesBeforeItIsUp", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n",
                                        QStringLiteral("it was ended by signal 11")},
                      UnrunnableRelease{"CannotBeExecuted", "#!/no/such/interpreter/of/lumidor\n",
                                        QStringLiteral("it cannot be started: No such file or directory")}),
    [](const ::testing::TestParamInfo<UnrunnableRelease> &info) { return std::string(info.param.Name); });

TEST_F(RealProgram, ARestartedProgramKeepsThePreviousProgramFileUntilTheNextUpdate)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    const QString old = QDir(folder).filePath(OldProgramFileName);
    ASSERT_TRUE(WriteFile(old, "the previous program", true));
    WriteSettings(0);
    Start({QStringLiteral("restarted")});
    // It listens for later starts once it has the lock and its window.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(QDir(runtime).filePath(QStringLiteral("Lumidor.socket"))); },
                          60s));
    process.terminate();
    Ended(60s);
    EXPECT_EQ(ReadFile(old), "the previous program");
}

} // namespace
} // namespace lumidor::test
