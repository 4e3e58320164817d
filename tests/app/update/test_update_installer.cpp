// The installer of a downloaded update: refused archives, a failure at every step leaving the
// previous program in place and runnable, and a signed archive installed end to end by two real
// processes (the old one installs and ends, the new one starts with "restarted" and takes the
// lock).

#include "app/update/update_installer.h"

#include "app/program_block.h"

#include "support/test_env.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <vector>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

const QByteArray OldProgram = "#!/bin/sh\necho old program\n";
const QByteArray NewProgram = "#!/bin/sh\necho new program\n";

struct ZipEntry
{
    QString Name;
    QByteArray Data;
    mode_t Mode = 0; // Unix mode recorded in the archive (0: none)
    bool Directory = false;
};

QByteArray MakeZip(const std::vector<ZipEntry> &entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    if (!archive)
        return {};
    std::vector<QByteArray> keep; // the sources read the bytes only when the archive closes
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.Name.toUtf8();
        zip_int64_t index = -1;
        if (entry.Directory) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.push_back(entry.Data);
            zip_source_t *source =
                zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        EXPECT_GE(index, 0) << name.constData();
        if (index >= 0 && entry.Mode != 0)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(entry.Mode) << 16);
    }
    EXPECT_EQ(zip_close(archive), 0);
    QFile file(dir.filePath(QStringLiteral("a.zip")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Keys
{
public:
    Keys()
    {
        EXPECT_GE(sodium_init(), 0);
        Public.resize(crypto_sign_PUBLICKEYBYTES);
        m_secret.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(Public.data()),
                            reinterpret_cast<unsigned char *>(m_secret.data()));
    }
    QByteArray Sign(const QByteArray &data) const
    {
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char *>(m_secret.constData()));
        return signature;
    }
    QByteArray Public;

private:
    QByteArray m_secret;
};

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
        Publish(archive, keys.Sign(archive));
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
    RemoveOldProgramFile(program);
    EXPECT_FALSE(QFile::exists(QDir(programFolder).filePath(OldProgramFileName)));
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
        return Case{"", archive, keys.Sign(archive), TInstallStep::OpenArchive};
    };
    std::vector<Case> cases = {
        {"unsigned", good, std::nullopt, TInstallStep::VerifySignature},
        {"empty signature", good, QByteArray(), TInstallStep::VerifySignature},
        {"tampered after signing", tampered, keys.Sign(good), TInstallStep::VerifySignature},
        {"signed with another key", good, other.Sign(good), TInstallStep::VerifySignature},
        {"not an archive", "just text", keys.Sign("just text"), TInstallStep::OpenArchive},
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
    Publish(archive, keys.Sign(archive));

    QProcess old;
    old.setWorkingDirectory(programFolder);
    old.setProcessChannelMode(QProcess::ForwardedChannels);
    old.start(program, {QStringLiteral("install"), options.ArchiveFile, options.SignatureFile,
                        QString::fromLatin1(keys.Public.toHex())});
    ASSERT_TRUE(old.waitForFinished(60000));
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0);

    const QString report = QDir(programFolder).filePath(QStringLiteral("restarted.txt"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(report); }, 40s));
    EXPECT_EQ(ReadFile(report), "took the lock\nold removed\n");
    EXPECT_TRUE(ReadFile(program).endsWith("LUMIDOR-TEST-BUILD-2\n"));
    EXPECT_FALSE(QFile::exists(QDir(programFolder).filePath(OldProgramFileName)));
    EXPECT_FALSE(QFile::exists(options.ArchiveFile));
}

} // namespace
} // namespace lumidor::test
