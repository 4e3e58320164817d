// The installer of a downloaded update: refused archives, a failure at every step leaving the
// previous program in place and runnable, a signed archive installed end to end by two real
// processes (the old one installs and ends, the new one starts with "restarted" and takes the
// lock), and the real program: its check at start, its update dialog's Download and Upgrade,
// its end and the installation, and a restarted program that keeps the previous one.

#include "app/update/update_installer.h"

#include "app/main/program_block.h"
#include "comm/version.h"

#include "update_fixture.h"

#include "support/test_env.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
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

    // The previous update's file cannot be removed.
    startResult = true;
    errors.clear();
    started.clear();
    PublishGood();
    ASSERT_TRUE(QDir().mkpath(QDir(programFolder).filePath(OldProgramFileName + QStringLiteral("/inside"))));
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::MoveAside);
    EXPECT_EQ(ReadFile(program), OldProgram);
    EXPECT_EQ(RunProgram(program), "old program\n");
    EXPECT_FALSE(QFile::exists(QDir(programFolder).filePath(QStringLiteral(".lumidor.new"))));
    EXPECT_TRUE(started.isEmpty());

    // No download at all.
    QDir(QDir(programFolder).filePath(OldProgramFileName)).removeRecursively();
    errors.clear();
    result = InstallUpdate(options);
    EXPECT_EQ(result.FailedStep, TInstallStep::ReadArchive);
    ExpectPreviousProgramKept("no download");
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

    // The version file as a maker writes it, line end included: only its first line is signed.
    const QString versionFile = root.filePath(QStringLiteral("Lumidor.version"));
    ASSERT_TRUE(WriteFile(versionFile, Offered.toUtf8() + "\r\nnotes after the version\n"));
    ASSERT_TRUE(WriteFile(options.ArchiveFile, MakeZip({{ProgramFileName, NewProgram, S_IFREG | 0755}})));
    ASSERT_EQ(run({QStringLiteral("sign"), secret, versionFile, options.ArchiveFile}), 0);
    EXPECT_EQ(run({QStringLiteral("verify"), QString::fromLatin1(publicHex), versionFile, options.ArchiveFile}), 0);
    EXPECT_EQ(QFileInfo(options.SignatureFile).size(), 64);

    options.PublicKey = QByteArray::fromHex(publicHex);
    const TInstallResult result = InstallUpdate(options);
    EXPECT_TRUE(result.Installed) << result.Error.toStdString();
    EXPECT_EQ(ReadFile(program), NewProgram);
}

// ---- The real program -----------------------------------------------------------------------

// A copy of a program built from the program's own main.cpp in a program folder of its own,
// started in fresh XDG folders on the offscreen platform.
class RealProgram : public ::testing::Test
{
protected:
    // Copies the program named by `variable` in as the installed program; false to skip.
    bool Install(const char *variable)
    {
        source = qEnvironmentVariable(variable);
        if (source.isEmpty() || !QFileInfo(source).isExecutable())
            return false;
        folder = root.filePath(QStringLiteral("installed"));
        runtime = root.filePath(QStringLiteral("runtime"));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QDir().mkpath(runtime));
        QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = QDir(folder).filePath(ProgramFileName);
        EXPECT_TRUE(QFile::copy(source, program));
        QFile(program).setPermissions(QFile(program).permissions() | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return true;
    }
    void WriteSettings(int checkForUpdates)
    {
        QSettings settings(root.filePath(QStringLiteral("config/Lumidor/Lumidor.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Check for updates"), checkForUpdates);
        // No serial device of this computer is touched: the controller's port does not exist.
        settings.setValue(QStringLiteral("Com port"), root.filePath(QStringLiteral("no-such-port")));
    }
    void Start(const QStringList &arguments)
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(20000));
    }
    // Whether it ended by itself within `limit` (else it is killed).
    bool Ended(std::chrono::milliseconds limit)
    {
        if (process.waitForFinished(int(limit.count())))
            return true;
        process.kill();
        process.waitForFinished(20000);
        return false;
    }
    ~RealProgram() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(20000);
        }
    }

    QTemporaryDir root;
    QString source;
    QString folder;
    QString runtime;
    QString program;
    QProcessEnvironment env;
    QProcess process;
};

TEST_F(RealProgram, AnUpgradeFromTheDialogOfTheCheckAtStartEndsTheProgramAndInstalls)
{
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";
    LoopbackHttpServer server;
    Keys keys;
    const QString offered = BuildPlus(ProgramVersion().Version, 1);
    // The new program says how it was started.
    const QByteArray fresh = "#!/bin/sh\necho \"$@\" > started.tmp && mv started.tmp started.txt\n";
    const QByteArray archive = MakeZip({{ProgramFileName, fresh, S_IFREG | 0755}});
    Publish(server, offered.toUtf8(), archive, keys.Sign(offered, archive));
    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Ok("What is new"));
    WriteSettings(1); // at start
    env.insert(QStringLiteral("LUMIDOR_TEST_UPDATE_URL"), server.Url(QStringLiteral("/updates/")).toString());
    env.insert(QStringLiteral("LUMIDOR_TEST_UPDATE_KEY"), QString::fromLatin1(keys.Public.toHex()));
    Start({});

    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(ReadFile(program), fresh);
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(OldProgramFileName)).size(), QFileInfo(source).size());
    const QString started = QDir(folder).filePath(QStringLiteral("started.txt"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(started); }, 20s));
    EXPECT_EQ(ReadFile(started), "restarted\n");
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
