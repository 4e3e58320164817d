// The installer of a downloaded update: refused archives, a failure at every step leaving the
// previous program in place and runnable, a signed archive installed end to end by two real
// processes (the old one installs and ends, the new one starts with "restarted" and takes the
// lock), and the real program: its check at start, its update dialog's Download and Upgrade,
// its end and the installation, and a restarted program that keeps the previous one.

#include "app/update/update_installer.h"

#include "app/main/program_block.h"
#include "comm/version.h"
#include "program/update_check.h"

#include "real_program_fixture.h"
#include "update_fixture.h"

#include "support/test_env.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

const QByteArray OldProgram = "#!/bin/sh\necho old program\n";
const QByteArray NewProgram = "#!/bin/sh\necho new program\n";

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
        options.StartProgram = [this](const QString &file, const QStringList &arguments,
                                      const QString &folder) {
            started.append(file + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                           QStringLiteral(" in ") + folder);
            return startResult;
        };
        options.ShowError = [this](const QString &text) { errors.append(text); };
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
    TInstallOptions options;
    QStringList started;
    QStringList errors;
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
    EXPECT_EQ(started, QStringList{program + QStringLiteral(" restarted in ") + programFolder});
    // Only the program's entry was extracted; the download is gone.
    EXPECT_FALSE(QFile::exists(QDir(programFolder).filePath(QStringLiteral("README.txt"))));
    EXPECT_FALSE(QFile::exists(options.ArchiveFile));
    EXPECT_FALSE(QFile::exists(options.SignatureFile));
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
    EXPECT_TRUE(started.isEmpty());
    // Without the program's key nothing is ever installed.
    PublishGood();
    options.PublicKey.clear();
    EXPECT_EQ(InstallUpdate(options).FailedStep, TInstallStep::VerifySignature);
    ExpectPreviousProgramKept("no key");
}

TEST_F(Installer, AFailureAtEveryStepPutsThePreviousProgramBackBeforeItsErrorBox)
{
    const TInstallStep steps[] = {TInstallStep::ReadArchive, TInstallStep::VerifySignature,
                                  TInstallStep::OpenArchive, TInstallStep::Extract,
                                  TInstallStep::Recheck,     TInstallStep::MoveAside,
                                  TInstallStep::MoveIn,      TInstallStep::Start};
    for (TInstallStep failing : steps) {
        PublishGood();
        errors.clear();
        started.clear();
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
        EXPECT_TRUE(started.isEmpty()) << int(failing);
        ExpectPreviousProgramKept("a failing step");
        EXPECT_FALSE(QFile::exists(options.ArchiveFile)) << int(failing);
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

    // The new program does not start.
    options.BeforeStep = nullptr;
    errors.clear();
    startResult = false;
    PublishGood();
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::Start);
    EXPECT_EQ(errors, QStringList{UpdaterErrorText});
    EXPECT_EQ(started.size(), 1);
    ExpectPreviousProgramKept("no start");

    // An earlier update's file (left by an installation that ended half-way) cannot be removed.
    startResult = true;
    errors.clear();
    started.clear();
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
    EXPECT_TRUE(started.isEmpty());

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
    const auto prepare = [&] {
        ASSERT_TRUE(WriteFile(program, OldProgram));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
        ASSERT_TRUE(WriteFile(previous, "the update before"));
        PublishGood();
        errors.clear();
        started.clear();
    };
    const auto folderHolds = [&] {
        return QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const struct
    {
        const char *What;
        TInstallStep Failing;
        bool StartFails;
    } failures[] = {
        {"the new program cannot be put in place", TInstallStep::MoveIn, false},
        {"the new program cannot start", TInstallStep::Start, true},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.What);
        prepare();
        startResult = !f.StartFails;
        options.BeforeStep = [&](TInstallStep step, const QString &) { return f.StartFails || step != f.Failing; };
        const TInstallResult result = InstallUpdate(options);
        EXPECT_EQ(result.FailedStep, f.Failing);
        EXPECT_EQ(ReadFile(program), OldProgram);
        EXPECT_EQ(FileMode(program), 0750);
        EXPECT_EQ(RunProgram(program), "old program\n");
        EXPECT_EQ(ReadFile(previous), "the update before");
        EXPECT_EQ(folderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
    }

    // The update that succeeds: the new program with the old one's mode; the old one is the
    // way back now.
    prepare();
    startResult = true;
    options.BeforeStep = nullptr;
    const TInstallResult result = InstallUpdate(options);
    ASSERT_TRUE(result.Installed) << result.Error.toStdString();
    EXPECT_EQ(ReadFile(program), NewProgram);
    EXPECT_EQ(FileMode(program), 0750);
    EXPECT_EQ(RunProgram(program), "new program\n");
    EXPECT_EQ(ReadFile(previous), OldProgram);
    EXPECT_EQ(FileMode(previous), 0750);
    EXPECT_EQ(folderHolds(), (QStringList{OldProgramFileName, ProgramFileName}));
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
    // The previous program stays beside the new one until the next update: the user can go back.
    EXPECT_EQ(ReadFile(report), "took the lock\nold kept\n");
    EXPECT_TRUE(ReadFile(program).endsWith("LUMIDOR-TEST-BUILD-2\n"));
    EXPECT_EQ(ReadFile(QDir(programFolder).filePath(OldProgramFileName)), ReadFile(probe));
    EXPECT_FALSE(QFile::exists(options.ArchiveFile));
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

// ---- The real program -----------------------------------------------------------------------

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

// A signed update whose program cannot start: the program puts itself back, with its mode, and
// the previous update's file stays the way back.
TEST_F(RealProgram, AnUpdateWhoseProgramCannotStartLeavesTheProgramItsModeAndThePreviousUpdate)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    LoopbackHttpServer server;
    OfferUpdate(server, Keys(), "#!/no/such/interpreter/of/lumidor\n");
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
    const QString previous = QDir(folder).filePath(OldProgramFileName);
    ASSERT_TRUE(WriteFile(previous, "the update before"));
    Start({}, QProcess::MergedChannels);

    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    const QByteArray said = process.readAll();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(said.contains("pressing Upgrade")) << said.toStdString();
    EXPECT_TRUE(said.contains(("message box: " + UpdaterErrorText.left(40)).toUtf8())) << said.toStdString();
    EXPECT_EQ(ReadFile(program), ReadFile(source));
    EXPECT_EQ(FileMode(program), 0750);
    EXPECT_EQ(ReadFile(previous), "the update before");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{OldProgramFileName, ProgramFileName}));
}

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
