// The installer of a downloaded update: refused archives, a failure at every step leaving the
// previous program in place and runnable, a new program that does not come up taken back, a
// kill at every step of the swap leaving a whole program, and a signed archive installed end to
// end by two real processes (the old one installs and ends, the new one starts with "restarted",
// takes the lock and says it is up). The real program's updates are tested with the window
// (tests/app/update/test_real_program_update.cpp).

#include "program/update_installer.h"

#include "comm/log.h"
#include "comm/version.h"
#include "program/build_settings.h"
#include "program/program_prompt.h"
#include "program/update_check.h"

#include "program/update_fixture.h"

#include "support/recording_prompt.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <vector>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

const QByteArray OldProgram = "#!/bin/sh\necho old program\n";
// Started by the installer (its channel in the environment) it notes how it was started and says
// it is up; run by hand it says which program it is.
const QByteArray NewProgram = "#!/bin/sh\n"
                              "if [ -n \"$LUMIDOR_UP_FD\" ]; then\n"
                              "  echo \"$* in $PWD\" >> \"$LUMIDOR_TEST_STARTS\"\n"
                              "  echo up >&\"$LUMIDOR_UP_FD\"\n"
                              "  exit 0\n"
                              "fi\n"
                              "echo new program\n";

ino_t Inode(const QString &fileName)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_ino : 0;
}

// Whether a line of the log says exactly `message`.
bool Logged(const QString &message)
{
    for (const QString &line : PendingLogLines()) {
        if (line.endsWith(QStringLiteral(" : ") + message))
            return true;
    }
    return false;
}

// What the program file prints when it is run: the proof that it is still a working program.
QByteArray RunProgram(const QString &fileName)
{
    QProcess process;
    process.start(fileName, {});
    if (!process.waitForFinished(20000))
        return "<did not run>";
    return process.readAllStandardOutput();
}

class Installer : public ::testing::Test
{
protected:
    Installer()
    {
        programFolder = root.filePath(QStringLiteral("installed"));
        downloads = root.filePath(QStringLiteral("downloads"));
        QDir().mkpath(programFolder);
        QDir().mkpath(downloads);
        program = QDir(programFolder).filePath(ProgramFileName);
        EXPECT_TRUE(WriteFile(program, OldProgram, true));
        options.ProgramFile = program;
        options.ArchiveFile = QDir(downloads).filePath(QStringLiteral("Lumidor.zip"));
        options.SignatureFile = options.ArchiveFile + QStringLiteral(".sig");
        options.PublicKey = keys.Public;
        options.OfferedVersion = Offered;
        options.CurrentVersion = QStringLiteral("1.2.0.57");
        options.ReportLimit = std::chrono::seconds(20);
        options.ReleaseInstance = [this] { ++released; };
        options.StartProgram = [this](const QString &file, const QStringList &arguments,
                                      const QString &folder) {
            restarted.append(file + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                             QStringLiteral(" in ") + folder);
            return startResult;
        };
        options.ShowError = [this](const QString &text) { errors.append(text); };
        qputenv("LUMIDOR_TEST_STARTS", QFile::encodeName(startsFile));
    }
    ~Installer() override { qunsetenv("LUMIDOR_TEST_STARTS"); }

    // How the installer started new programs (as NewProgram notes it).
    QStringList Spawned() const
    {
        QFile file(startsFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The previous program started again after the new one did not come up, with `why`.
    QString RestartedBecause(const QString &why) const
    {
        return program + QStringLiteral(" restarted ") + UpdateNotInstalledWord + QLatin1Char(' ') + why +
               QStringLiteral(" in ") + programFolder;
    }
    QStringList FolderHolds() const
    {
        return QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A signed archive with the new program (and a harmless second entry).
    void Publish(const QByteArray &archive, const QByteArray &signature)
    {
        ASSERT_TRUE(WriteFile(options.ArchiveFile, archive));
        ASSERT_TRUE(WriteFile(options.SignatureFile, signature));
    }
    void PublishGood()
    {
        const QByteArray archive = MakeZip({{ProgramFileName, NewProgram, S_IFREG | 0755},
                                            {QStringLiteral("README.txt"), "notes", S_IFREG | 0644}});
        Publish(archive, keys.Sign(Offered, archive));
    }
    // A signed release of `newProgram`.
    void PublishProgram(const QByteArray &newProgram)
    {
        const QByteArray archive = MakeZip({{ProgramFileName, newProgram, S_IFREG | 0755}});
        Publish(archive, keys.Sign(Offered, archive));
    }
    // The previous program is in place, runs, and nothing of the attempt is left beside it.
    void ExpectPreviousProgramKept(const char *what)
    {
        EXPECT_EQ(ReadFile(program), OldProgram) << what;
        EXPECT_EQ(RunProgram(program), "old program\n") << what;
        EXPECT_EQ(QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{ProgramFileName})
            << what;
    }

    const QString Offered = QStringLiteral("1.2.0.58");
    TempXdg xdg;
    QTemporaryDir root;
    QString programFolder;
    QString downloads;
    QString program;
    Keys keys;
    QString startsFile = root.filePath(QStringLiteral("starts.txt"));
    TInstallOptions options;
    QStringList restarted;
    QStringList errors;
    int released = 0;
    bool startResult = true;
};

TEST_F(Installer, ASignedArchiveReplacesTheProgramKeepsTheOldOneAsideAndStartsTheNewOne)
{
    ASSERT_TRUE(WriteFile(QDir(programFolder).filePath(OldProgramFileName), "the update before"));
    PublishGood();
    const TInstallResult result = InstallUpdate(options);
    ASSERT_TRUE(result.Installed) << result.Error.toStdString();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(ReadFile(program), NewProgram);
    EXPECT_EQ(RunProgram(program), "new program\n");
    EXPECT_EQ(ReadFile(QDir(programFolder).filePath(OldProgramFileName)), OldProgram);
    // Started once, with this instance's lock let go first; nothing else started.
    EXPECT_EQ(Spawned(), QStringList{QStringLiteral("restarted in ") + programFolder});
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_EQ(FolderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
    // Only the program's entry was extracted; the download is gone.
    EXPECT_FALSE(QFile::exists(QDir(programFolder).filePath(QStringLiteral("README.txt"))));
    EXPECT_FALSE(QFile::exists(options.ArchiveFile));
    EXPECT_FALSE(QFile::exists(options.SignatureFile));
}

// The program's own installation takes the build's key and the download folder's archive, and
// asks its one error box through the program's prompt: an error, centred, with OK alone.
TEST_F(Installer, TheProgramsOwnInstallationAsksItsErrorBoxThroughThePrompt)
{
    PublishGood();
    TRecordingPrompt prompt;
    const TInstallOptions own = DefaultInstallOptions(program, downloads, Offered, prompt);
    EXPECT_EQ(own.ArchiveFile, options.ArchiveFile);
    EXPECT_EQ(own.SignatureFile, options.SignatureFile);
    EXPECT_EQ(own.OfferedVersion, Offered);
    EXPECT_EQ(own.PublicKey, UpdatePublicKey());

    // Signed with a key of the test's, never the build's: refused before anything changes.
    const TInstallResult result = InstallUpdate(own);
    EXPECT_EQ(result.FailedStep, TInstallStep::VerifySignature) << result.Error.toStdString();
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Error);
    EXPECT_EQ(prompt.Requests[0].Text, UpdateNotVerifiedText);
    EXPECT_EQ(prompt.Requests[0].Buttons, TPromptButtons(PromptOk));
    EXPECT_TRUE(prompt.Requests[0].Centered);
    ExpectPreviousProgramKept("another key");
    EXPECT_FALSE(QFile::exists(options.ArchiveFile));
}

TEST_F(Installer, ArchivesThatAreNotTheMakersOrThatReachOutsideAreRefusedBeforeAnythingChanges)
{
    const QByteArray good = MakeZip({{ProgramFileName, NewProgram, S_IFREG | 0755}});
    QByteArray tampered = good;
    tampered[tampered.indexOf("new program")] = 'N';
    Keys other;
    const QString outside = root.filePath(QStringLiteral("escaped"));
    struct Case
    {
        const char *What;
        QByteArray Archive;
        std::optional<QByteArray> Signature; // none: no signature file
        TInstallStep Step;
    };
    const auto signedZip = [&](const std::vector<ZipEntry> &entries) {
        const QByteArray archive = MakeZip(entries);
        return Case{"", archive, keys.Sign(Offered, archive), TInstallStep::OpenArchive};
    };
    std::vector<Case> cases = {
        {"unsigned", good, std::nullopt, TInstallStep::VerifySignature},
        {"empty signature", good, QByteArray(), TInstallStep::VerifySignature},
        {"tampered after signing", tampered, keys.Sign(Offered, good), TInstallStep::VerifySignature},
        {"signed with another key", good, other.Sign(Offered, good), TInstallStep::VerifySignature},
        {"the archive alone signed", good, keys.SignBytes(good), TInstallStep::VerifySignature},
        {"not an archive", "just text", keys.Sign(Offered, "just text"), TInstallStep::OpenArchive},
    };
    Case c = signedZip({{ProgramFileName, NewProgram}, {QStringLiteral("../escaped/evil"), "x"}});
    c.What = "a path that climbs out";
    cases.push_back(c);
    c = signedZip({{ProgramFileName, NewProgram}, {outside + QStringLiteral("/evil"), "x"}});
    c.What = "an absolute path";
    cases.push_back(c);
    c = signedZip({{ProgramFileName, "/bin/sh", S_IFLNK | 0777}});
    c.What = "the program as a link";
    cases.push_back(c);
    c = signedZip({{ProgramFileName, NewProgram}, {QStringLiteral("lib"), "/etc", S_IFLNK | 0777}});
    c.What = "a link beside the program";
    cases.push_back(c);
    c = signedZip({{QStringLiteral("README.txt"), "notes"}});
    c.What = "no program";
    cases.push_back(c);
    c = signedZip({{ProgramFileName, {}, 0, true}});
    c.What = "the program as a folder";
    cases.push_back(c);

    for (const Case &k : cases) {
        errors.clear();
        ASSERT_TRUE(WriteFile(options.ArchiveFile, k.Archive));
        QFile::remove(options.SignatureFile);
        if (k.Signature) {
            ASSERT_TRUE(WriteFile(options.SignatureFile, *k.Signature));
        }
        const TInstallResult result = InstallUpdate(options);
        EXPECT_FALSE(result.Installed) << k.What;
        EXPECT_EQ(result.FailedStep, k.Step) << k.What << ": " << result.Error.toStdString();
        EXPECT_EQ(errors, QStringList{UpdateNotVerifiedText}) << k.What;
        ExpectPreviousProgramKept(k.What);
        EXPECT_FALSE(QFileInfo::exists(outside)) << k.What;
    }
    EXPECT_TRUE(Spawned().isEmpty());
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_EQ(released, 0);
    // Without the program's key nothing is ever installed.
    PublishGood();
    options.PublicKey.clear();
    EXPECT_EQ(InstallUpdate(options).FailedStep, TInstallStep::VerifySignature);
    ExpectPreviousProgramKept("no key");
}

TEST_F(Installer, AFailureAtEveryStepPutsThePreviousProgramBackBeforeItsErrorBoxOrItsRestart)
{
    const TInstallStep beforeTheSwap[] = {TInstallStep::ReadArchive, TInstallStep::VerifySignature,
                                          TInstallStep::OpenArchive, TInstallStep::Extract,
                                          TInstallStep::Recheck,     TInstallStep::MoveAside,
                                          TInstallStep::MoveIn};
    for (TInstallStep failing : beforeTheSwap) {
        PublishGood();
        errors.clear();
        // The box comes only once the previous program is back.
        options.ShowError = [&](const QString &text) {
            errors.append(text);
            EXPECT_EQ(ReadFile(program), OldProgram) << "when the box shows, step " << int(failing);
        };
        options.BeforeStep = [failing](TInstallStep step, const QString &) { return step != failing; };
        const TInstallResult result = InstallUpdate(options);
        EXPECT_FALSE(result.Installed) << int(failing);
        EXPECT_EQ(result.FailedStep, failing);
        EXPECT_EQ(errors.size(), 1) << int(failing);
        ExpectPreviousProgramKept("a failing step");
        EXPECT_FALSE(QFile::exists(options.ArchiveFile)) << int(failing);
    }
    EXPECT_TRUE(Spawned().isEmpty());
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_EQ(released, 0);

    // After the swap the new program is in place: it is taken back, and the previous program,
    // back first, starts again to tell the user (no box here).
    const TInstallStep afterTheSwap[] = {TInstallStep::Start, TInstallStep::AwaitReport};
    for (TInstallStep failing : afterTheSwap) {
        PublishGood();
        errors.clear();
        restarted.clear();
        options.StartProgram = [&](const QString &file, const QStringList &arguments, const QString &) {
            EXPECT_EQ(ReadFile(program), OldProgram) << "when it starts again, step " << int(failing);
            restarted.append(file + QLatin1Char(' ') + arguments.mid(0, 2).join(QLatin1Char(' ')));
            return true;
        };
        options.BeforeStep = [failing](TInstallStep step, const QString &) { return step != failing; };
        const TInstallResult result = InstallUpdate(options);
        EXPECT_FALSE(result.Installed) << int(failing);
        EXPECT_EQ(result.FailedStep, failing);
        EXPECT_TRUE(errors.isEmpty()) << int(failing);
        EXPECT_EQ(restarted, QStringList{program + QStringLiteral(" restarted ") + UpdateNotInstalledWord})
            << int(failing);
        ExpectPreviousProgramKept("a failing step after the swap");
    }
}

TEST_F(Installer, RealFailuresKeepThePreviousProgram)
{
    // The extracted file changed between extraction and swap.
    PublishGood();
    options.BeforeStep = [](TInstallStep step, const QString &staged) {
        if (step == TInstallStep::Recheck) {
            EXPECT_TRUE(WriteFile(staged, "#!/bin/sh\necho someone else\n", true));
        }
        return true;
    };
    TInstallResult result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::Recheck);
    EXPECT_EQ(errors, QStringList{UpdateNotVerifiedText});
    ExpectPreviousProgramKept("changed before the swap");

    // The new program cannot be executed: the previous one is back and starts again.
    options.BeforeStep = nullptr;
    errors.clear();
    PublishProgram("#!/no/such/interpreter/of/lumidor\n");
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::Start);
    EXPECT_EQ(result.Error, QStringLiteral("it cannot be started: No such file or directory"));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(restarted, QStringList{RestartedBecause(result.Error)});
    ExpectPreviousProgramKept("no start");
    // When the previous program cannot start again either, this one says it in its box.
    startResult = false;
    restarted.clear();
    PublishProgram("#!/no/such/interpreter/of/lumidor\n");
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::Start);
    EXPECT_EQ(restarted.size(), 1);
    EXPECT_EQ(errors, QStringList{*UpdateNotInstalledNotice(
                          {QStringLiteral("restarted"), UpdateNotInstalledWord, result.Error})});
    ExpectPreviousProgramKept("no start, no restart");

    // An earlier update's file (left by an installation that ended half-way) cannot be removed.
    startResult = true;
    errors.clear();
    restarted.clear();
    PublishGood();
    const QString previous = QDir(programFolder).filePath(OldProgramFileName);
    const QString leftOver = previous + QStringLiteral(".kept");
    ASSERT_TRUE(WriteFile(previous, "the update before"));
    ASSERT_TRUE(QDir().mkpath(leftOver + QStringLiteral("/inside")));
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::MoveAside);
    EXPECT_EQ(ReadFile(program), OldProgram);
    EXPECT_EQ(RunProgram(program), "old program\n");
    EXPECT_EQ(ReadFile(previous), "the update before");
    EXPECT_FALSE(QFile::exists(QDir(programFolder).filePath(QStringLiteral(".lumidor.new"))));
    EXPECT_TRUE(Spawned().isEmpty());
    EXPECT_TRUE(restarted.isEmpty());

    // No download at all.
    QDir(leftOver).removeRecursively();
    QFile::remove(previous);
    errors.clear();
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::ReadArchive);
    ExpectPreviousProgramKept("no download");
}

// The previous update's ".lumidor.old" is the way back until an update has succeeded, and the
// new program gets the mode of the file it replaces (a 0750 install stays 0750).
TEST_F(Installer, AFailedUpdateKeepsThePreviousUpdatesFileAndEveryUpdateKeepsTheProgramsMode)
{
    const QString previous = QDir(programFolder).filePath(OldProgramFileName);
    const auto prepare = [&](const QByteArray &newProgram) {
        ASSERT_TRUE(WriteFile(program, OldProgram));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
        ASSERT_TRUE(WriteFile(previous, "the update before"));
        PublishProgram(newProgram);
        errors.clear();
        restarted.clear();
    };
    const struct
    {
        const char *What;
        TInstallStep Failing;
        QByteArray NewProgram;
    } failures[] = {
        {"the new program cannot be put in place", TInstallStep::MoveIn, NewProgram},
        {"the new program ends at once", TInstallStep::AwaitReport, "#!/bin/sh\nexit 1\n"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.What);
        prepare(f.NewProgram);
        options.BeforeStep = [&](TInstallStep step, const QString &) {
            return !(step == TInstallStep::MoveIn && f.Failing == TInstallStep::MoveIn);
        };
        const TInstallResult result = InstallUpdate(options);
        EXPECT_EQ(result.FailedStep, f.Failing);
        EXPECT_EQ(ReadFile(program), OldProgram);
        EXPECT_EQ(FileMode(program), 0750);
        EXPECT_EQ(RunProgram(program), "old program\n");
        EXPECT_EQ(ReadFile(previous), "the update before");
        EXPECT_EQ(FolderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
    }

    // The update that succeeds: the new program with the old one's mode; the old one is the
    // way back now.
    prepare(NewProgram);
    options.BeforeStep = nullptr;
    const TInstallResult result = InstallUpdate(options);
    ASSERT_TRUE(result.Installed) << result.Error.toStdString();
    EXPECT_EQ(ReadFile(program), NewProgram);
    EXPECT_EQ(FileMode(program), 0750);
    EXPECT_EQ(RunProgram(program), "new program\n");
    EXPECT_EQ(ReadFile(previous), OldProgram);
    EXPECT_EQ(FileMode(previous), 0750);
    EXPECT_EQ(FolderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
}

// An update counts as installed only once the new program says it is up. A real new program
// that ends, crashes, cannot be executed or stays silent is taken back: the previous program
// file, the same file with its mode, is at the program's path again, the previous update's
// ".lumidor.old" is as it was, the log says why, nothing of the new program runs on, and the
// previous program is started again with the reason.
TEST_F(Installer, ANewProgramThatDoesNotSayItIsUpIsTakenBackAndThePreviousOneStartsAgain)
{
    AdoptedProcesses adopted;
    // The new programs of earlier tests that came up were left to run (and end) by themselves.
    ASSERT_TRUE(AdoptedProcesses::ReapAll(20s));
    const QString helperFile = root.filePath(QStringLiteral("helper.pid"));
    qputenv("LUMIDOR_TEST_HELPER", QFile::encodeName(helperFile));
    const QString previous = QDir(programFolder).filePath(OldProgramFileName);
    const struct
    {
        const char *What;
        QByteArray NewProgram;
        std::chrono::milliseconds Limit;
        TInstallStep Step;
        QString Why;
    } cases[] = {
        {"it ends at once", "#!/bin/sh\nexit 1\n", 20s, TInstallStep::AwaitReport,
         QStringLiteral("it ended with exit code 1")},
        {"it crashes before it is up", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n", 20s, TInstallStep::AwaitReport,
         QStringLiteral("it was ended by signal 11")},
        {"it cannot be executed", "#!/no/such/interpreter/of/lumidor\n", 20s, TInstallStep::Start,
         QStringLiteral("it cannot be started: No such file or directory")},
        {"it says something else and ends", "#!/bin/sh\necho down >&\"$LUMIDOR_UP_FD\"\n", 20s,
         TInstallStep::AwaitReport, QStringLiteral("it ended with exit code 0")},
        // A process it started holds the channel open after it ended: its end is seen all the same.
        {"it ends while a process it started runs on",
         "#!/bin/sh\nsleep 20 &\necho $! > \"$LUMIDOR_TEST_HELPER\"\nexit 3\n", 20s, TInstallStep::AwaitReport,
         QStringLiteral("it ended with exit code 3")},
        {"it stays silent", "#!/bin/sh\nexec sleep 60\n", 300ms, TInstallStep::AwaitReport,
         QStringLiteral("it did not report within 0.3 seconds")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(WriteFile(program, OldProgram));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
        ASSERT_TRUE(WriteFile(previous, "the update before"));
        const ino_t inode = Inode(program);
        QFile::remove(helperFile);
        PublishProgram(c.NewProgram);
        errors.clear();
        restarted.clear();
        released = 0;
        options.ReportLimit = c.Limit;

        const TInstallResult result = InstallUpdate(options);
        EXPECT_FALSE(result.Installed);
        EXPECT_EQ(result.FailedStep, c.Step);
        EXPECT_EQ(result.Error, c.Why);
        EXPECT_EQ(ReadFile(program), OldProgram);
        EXPECT_EQ(Inode(program), inode);
        EXPECT_EQ(FileMode(program), 0750);
        EXPECT_EQ(RunProgram(program), "old program\n");
        EXPECT_EQ(ReadFile(previous), "the update before");
        EXPECT_EQ(FolderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
        EXPECT_TRUE(Logged(QStringLiteral("The new program did not start: ") + c.Why));
        EXPECT_EQ(released, 1);
        EXPECT_EQ(restarted, QStringList{RestartedBecause(c.Why)});
        EXPECT_TRUE(errors.isEmpty());
        // The new program was reaped (or killed first): none of it runs on but the helper.
        if (QFile::exists(helperFile)) {
            const pid_t helper = pid_t(ReadFile(helperFile).trimmed().toInt());
            ASSERT_GT(helper, 0);
            EXPECT_EQ(::kill(helper, SIGKILL), 0);
        }
        const std::optional<std::vector<int>> reaped = AdoptedProcesses::ReapAll(10s);
        ASSERT_TRUE(reaped.has_value());
        EXPECT_EQ(reaped->size(), QFile::exists(helperFile) ? 1u : 0u);
    }
    qunsetenv("LUMIDOR_TEST_HELPER");
}

// What an installation ended half-way (a kill, a power cut) left beside the program is tidied
// by the next one, which here fails once it has tidied, so that what it made of them shows.
TEST_F(Installer, TheNextInstallationTidiesWhatAnInterruptedOneLeft)
{
    const QDir folder(programFolder);
    const QString previous = folder.filePath(OldProgramFileName);
    const QString linked = folder.filePath(QStringLiteral(".lumidor.old.next"));
    const QString kept = folder.filePath(QStringLiteral(".lumidor.old.kept"));
    const QString staged = folder.filePath(QStringLiteral(".lumidor.new"));
    const struct
    {
        const char *What;
        std::function<void()> Leave;
        QByteArray Previous; // what ".lumidor.old" holds afterwards
    } cases[] = {
        {"a staged program", [&] { ASSERT_TRUE(WriteFile(staged, "half of a program")); }, "the update before"},
        {"the program's own second name",
         [&] { ASSERT_EQ(::link(QFile::encodeName(program).constData(), QFile::encodeName(linked).constData()), 0); },
         "the update before"},
        {"the previous program of an installation ended after its swap",
         [&] { ASSERT_TRUE(WriteFile(linked, "the program before", true)); }, "the program before"},
        {"an earlier version's set-aside file beside the previous update's",
         [&] { ASSERT_TRUE(WriteFile(kept, "an older update")); }, "the update before"},
        {"an earlier version's set-aside file alone",
         [&] {
             ASSERT_TRUE(QFile::remove(previous));
             ASSERT_TRUE(WriteFile(kept, "the update before"));
         },
         "the update before"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(WriteFile(previous, "the update before"));
        c.Leave();
        PublishGood();
        options.BeforeStep = [](TInstallStep step, const QString &) { return step != TInstallStep::MoveIn; };
        EXPECT_EQ(InstallUpdate(options).FailedStep, TInstallStep::MoveIn);
        EXPECT_EQ(ReadFile(program), OldProgram);
        EXPECT_EQ(ReadFile(previous), c.Previous);
        EXPECT_EQ(FolderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
    }
}

TEST_F(Installer, TwoProcessesTheOldInstallsAndEndsTheNewOneWaitsForItsLockAndStarts)
{
    const QString probe = qEnvironmentVariable("LUMIDOR_UPDATE_PROBE");
    if (probe.isEmpty() || !QFileInfo(probe).isExecutable())
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROBE is not set";
    // The installed program is a copy of the probe; the update is the probe with a build mark.
    QFile::remove(program);
    ASSERT_TRUE(QFile::copy(probe, program));
    QFile(program).setPermissions(QFile(program).permissions() | QFile::ExeOwner);
    const QByteArray fresh = ReadFile(probe) + "\nLUMIDOR-TEST-BUILD-2\n";
    const QByteArray archive = MakeZip({{ProgramFileName, fresh, S_IFREG | 0755}});
    const QString offered = BuildPlus(ProgramVersion().Version, 1);
    Publish(archive, keys.Sign(offered, archive));

    QProcess old;
    old.setWorkingDirectory(programFolder);
    old.setProcessChannelMode(QProcess::ForwardedChannels);
    old.start(program, {QStringLiteral("install"), options.ArchiveFile, options.SignatureFile,
                        QString::fromLatin1(keys.Public.toHex()), offered});
    ASSERT_TRUE(old.waitForFinished(60000));
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0);

    const QString report = QDir(programFolder).filePath(QStringLiteral("restarted.txt"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(report); }, 40s));
    EXPECT_EQ(ReadFile(report), "took the lock\n");
    EXPECT_TRUE(ReadFile(program).endsWith("LUMIDOR-TEST-BUILD-2\n"));
    // The previous program stays beside the new one until the next update: the user can go back.
    EXPECT_EQ(ReadFile(QDir(programFolder).filePath(OldProgramFileName)), ReadFile(probe));
    EXPECT_EQ(QDir(programFolder).entryList({QStringLiteral(".lumidor*")}, QDir::Files | QDir::Hidden),
              QStringList{OldProgramFileName});
    EXPECT_FALSE(QFile::exists(options.ArchiveFile));
}

// A kill (or a power cut) at any step of an installation leaves a whole program with the
// user's mode at the program's path, the old one or the new one, and the next installation
// succeeds and tidies what the killed one left. The installing process is the probe, which
// kills itself right before the step named.
TEST_F(Installer, AKillAtEveryStepLeavesAWholeProgramAndTheNextInstallationSucceeds)
{
    const QString probe = qEnvironmentVariable("LUMIDOR_UPDATE_PROBE");
    if (probe.isEmpty() || !QFileInfo(probe).isExecutable())
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROBE is not set";
    AdoptedProcesses adopted;
    const QByteArray before = ReadFile(probe);
    const QByteArray fresh = before + "\nLUMIDOR-TEST-BUILD-2\n";
    const QByteArray archive = MakeZip({{ProgramFileName, fresh, S_IFREG | 0755}});
    const QString offered = BuildPlus(ProgramVersion().Version, 1);
    const QByteArray signature = keys.Sign(offered, archive);
    const QString previous = QDir(programFolder).filePath(OldProgramFileName);
    // Runs the installed program's installation; how it ended. Whatever it started has ended
    // (and is reaped) before this returns.
    const auto install = [&](const QString &killAt, bool newProgramEnds) {
        Publish(archive, signature);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!killAt.isEmpty())
            environment.insert(QStringLiteral("LUMIDOR_TEST_KILL_AT_STEP"), killAt);
        if (newProgramEnds)
            environment.insert(QStringLiteral("LUMIDOR_TEST_PROBE_ENDS"), QStringLiteral("1"));
        QProcess old;
        old.setProcessEnvironment(environment);
        old.setWorkingDirectory(programFolder);
        old.setProcessChannelMode(QProcess::ForwardedChannels);
        old.start(program, {QStringLiteral("install"), options.ArchiveFile, options.SignatureFile,
                            QString::fromLatin1(keys.Public.toHex()), offered});
        EXPECT_TRUE(old.waitForFinished(60000));
        const std::optional<std::vector<int>> reaped = AdoptedProcesses::ReapAll(40s);
        EXPECT_TRUE(reaped.has_value()) << "a program it started ran on";
        // A new program started before the kill takes the free lock, says it is up to nobody
        // (which must not end it) and ends.
        for (const int status : reaped.value_or(std::vector<int>{}))
            EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || newProgramEnds)) << status;
        return old.exitStatus() == QProcess::NormalExit ? old.exitCode() : -1;
    };
    const struct
    {
        const char *Step;
        bool NewProgramEnds; // the new program does not come up, so that it is taken back
    } kills[] = {
        {"MoveAside", false},   {"MoveIn", false},       {"Start", false},
        {"AwaitReport", false}, {"KeepPrevious", false}, {"PutBack", true},
    };
    for (const auto &k : kills) {
        SCOPED_TRACE(k.Step);
        for (const QString &name : QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFile::remove(QDir(programFolder).filePath(name)));
        ASSERT_TRUE(QFile::copy(probe, program));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
        ASSERT_TRUE(WriteFile(previous, "the update before"));

        EXPECT_EQ(install(QString::fromLatin1(k.Step), k.NewProgramEnds), -1) << "it was not killed";
        const QByteArray left = ReadFile(program);
        EXPECT_TRUE(left == before || left == fresh) << (left == "<missing>" ? "no program" : "another file");
        EXPECT_EQ(FileMode(program), 0750);

        // The program left there runs: it is the next installation's installer.
        EXPECT_EQ(install({}, false), 0) << "the next installation failed";
        EXPECT_EQ(ReadFile(program), fresh);
        EXPECT_EQ(FileMode(program), 0750);
        EXPECT_EQ(ReadFile(previous), left);
        EXPECT_EQ(QDir(programFolder).entryList({QStringLiteral(".lumidor*")}, QDir::Files | QDir::Hidden),
                  QStringList{OldProgramFileName});
    }
}

TEST_F(Installer, AReleaseSignedWithTheReleaseToolIsInstalled)
{
    const QString tool = qEnvironmentVariable("LUMIDOR_SIGN_TOOL");
    if (tool.isEmpty() || !QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "LUMIDOR_SIGN_TOOL is not set";
    const auto run = [&](const QStringList &arguments, QByteArray *out = nullptr) {
        QProcess process;
        process.start(tool, arguments);
        if (!process.waitForFinished(20000))
            return -1;
        if (out)
            *out = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    };
    const QString secret = root.filePath(QStringLiteral("release.key"));
    QByteArray printed;
    ASSERT_EQ(run({QStringLiteral("keygen"), secret}, &printed), 0);
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_NE(run({QStringLiteral("keygen"), secret}), 0) << "an existing key is never overwritten";
    const QByteArray publicHex = printed.trimmed();
    ASSERT_EQ(publicHex.size(), 64);

    // The version file as the build folder holds it: one line without a line end.
    const QString versionFile = root.filePath(QStringLiteral("Lumidor.version"));
    ASSERT_TRUE(WriteFile(versionFile, Offered.toUtf8()));
    ASSERT_TRUE(WriteFile(options.ArchiveFile, MakeZip({{ProgramFileName, NewProgram, S_IFREG | 0755}})));
    ASSERT_EQ(run({QStringLiteral("sign"), secret, versionFile, options.ArchiveFile}), 0);
    EXPECT_EQ(run({QStringLiteral("verify"), QString::fromLatin1(publicHex), versionFile, options.ArchiveFile}), 0);
    EXPECT_EQ(QFileInfo(options.SignatureFile).size(), 64);
    const QByteArray signature = ReadFile(options.SignatureFile);

    // The tool reads a version text as the program does: what the program cannot read as a
    // version is neither signed nor said to hold (a signature over its first line would be
    // refused by the program, or bind another line than the one the check reads).
    const struct
    {
        const char *What;
        QByteArray Text;
    } texts[] = {
        {"a build number", "1.2.0.58"},
        {"a line end", "1.2.0.58\n"},
        {"a line end of two characters", "1.2.0.58\r\n"},
        {"the first line signed, the last one read", "1.2.0.58\n1.2.0.99"},
        {"notes after the version", "1.2.0.58\r\nnotes after the version\n"},
        {"a zero byte", QByteArray("1.2.0.58\0", 9)},
        {"no number after the dot", "1.2.0."},
        {"a letter", "1.2.0.58b"},
        {"nothing", ""},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.What);
        const bool programReads = BuildNumber(QString::fromUtf8(t.Text)).has_value();
        EXPECT_EQ(programReads, t.Text == "1.2.0.58");
        ASSERT_TRUE(WriteFile(versionFile, t.Text));
        // The signature of the good text, checked against this one.
        ASSERT_TRUE(WriteFile(options.SignatureFile, signature));
        EXPECT_EQ(run({QStringLiteral("verify"), QString::fromLatin1(publicHex), versionFile,
                       options.ArchiveFile}) == 0,
                  programReads);
        QFile::remove(options.SignatureFile);
        EXPECT_EQ(run({QStringLiteral("sign"), secret, versionFile, options.ArchiveFile}) == 0, programReads);
        EXPECT_EQ(QFile::exists(options.SignatureFile), programReads);
    }

    // The release as signed installs.
    ASSERT_TRUE(WriteFile(options.SignatureFile, signature));
    options.PublicKey = QByteArray::fromHex(publicHex);
    const TInstallResult result = InstallUpdate(options);
    EXPECT_TRUE(result.Installed) << result.Error.toStdString();
    EXPECT_EQ(ReadFile(program), NewProgram);
}

} // namespace
} // namespace lumidor::test
