// lumidor-test: gui
// The release tool and the program read a version text alike: every text the tool signs, the
// program's update check offers as it downloads it from a loopback update server, and the
// update dialog then verifies the tool's signature over it; every text the tool refuses, the
// check cannot read. Not run under the thread sanitizer: the network access keeps its own
// threads inside Qt.

#include "app/update/update_box.h"
#include "program/update_check.h"

#include "app/main/program_block.h"
#include "comm/log.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/wait_until.h"
#include "program/update_fixture.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// The release tool of this build (none: the test is skipped).
class ReleaseTool
{
public:
    ReleaseTool() : m_program(qEnvironmentVariable("LUMIDOR_SIGN_TOOL")) {}
    bool Found() const { return !m_program.isEmpty() && QFileInfo(m_program).isExecutable(); }
    // The exit code (-1: it did not end in time; -2: it crashed); `out` gets standard output.
    int Run(const QStringList &arguments, QByteArray *out = nullptr) const
    {
        QProcess process;
        process.start(m_program, arguments);
        if (!process.waitForFinished(20000))
            return -1;
        if (out)
            *out = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

private:
    QString m_program;
};

TEST(ReleaseVersion, TheToolAndTheProgramReadEveryVersionTextAlike)
{
    const ReleaseTool tool;
    if (!tool.Found())
        GTEST_SKIP() << "LUMIDOR_SIGN_TOOL is not set";
    QTemporaryDir root;
    const QString secret = root.filePath(QStringLiteral("release.key"));
    QByteArray printed;
    ASSERT_EQ(tool.Run({QStringLiteral("keygen"), secret}, &printed), 0);
    const QByteArray publicHex = printed.trimmed();
    ASSERT_EQ(publicHex.size(), 64);
    const QString versionFile = root.filePath(QStringLiteral("Lumidor.version"));
    const QString archiveFile = root.filePath(QStringLiteral("Lumidor.zip"));
    const QByteArray archive = MakeZip({{ProgramFileName, "#!/bin/sh\necho new program\n", S_IFREG | 0755}});
    ASSERT_TRUE(WriteFile(archiveFile, archive));
    const QString current = QStringLiteral("1.2.0.57");

    const struct
    {
        const char *What;
        QByteArray Text;
        bool Reads;
    } texts[] = {
        {"a build number", "1.2.0.58", true},
        {"a byte-order mark before it", QByteArray("\xEF\xBB\xBF") + "1.2.0.58", false},
        {"a zero byte, then more", QByteArray("1.2.0.58\0x", 10), false},
        {"a zero byte at its end", QByteArray("1.2.0.58\0", 9), false},
        {"a line end", "1.2.0.58\n", false},
        {"a line end of two characters", "1.2.0.58\r\n", false},
        {"a blank before it (only the build number is read)", " 1.2.0.58", true},
        {"a blank after it", "1.2.0.58 ", false},
        {"a blank in the build number", "1.2.0.5 8", false},
        {"Arabic-Indic digits", "1.2.0.\xD9\xA5\xD9\xA8", false},
        {"full-width digits", "1.2.0.\xEF\xBC\x95\xEF\xBC\x98", false},
        {"a byte that is not UTF-8", QByteArray("\xFF") + "1.2.0.58", false},
        {"an overlong form of a dot", QByteArray("1.2.0\xC0\xAE") + "58", false},
        {"the largest build number", "1.2.0.9223372036854775807", true},
        {"a build number one too large", "1.2.0.9223372036854775808", false},
        {"no number after the dot", "1.2.0.", false},
        {"nothing", "", false},
    };
    LoopbackHttpServer server;
    const QUrl base = server.Url(QStringLiteral("/updates/"));
    for (const auto &t : texts) {
        SCOPED_TRACE(t.What);
        // The tool: sign, then verify what it signed.
        ASSERT_TRUE(WriteFile(versionFile, t.Text));
        QFile::remove(archiveFile + QStringLiteral(".sig"));
        const bool signs = tool.Run({QStringLiteral("sign"), secret, versionFile, archiveFile}) == 0;
        EXPECT_EQ(signs, t.Reads) << "the tool";
        EXPECT_EQ(QFileInfo::exists(archiveFile + QStringLiteral(".sig")), signs);
        if (signs) {
            EXPECT_EQ(tool.Run({QStringLiteral("verify"), QString::fromLatin1(publicHex), versionFile,
                                archiveFile}),
                      0);
        }
        const QByteArray signature = signs ? ReadFile(archiveFile + QStringLiteral(".sig")) : QByteArray();

        // The program: the same bytes, published and checked.
        Publish(server, t.Text, archive, signature);
        ResetLogForTests();
        TUpdateCheck check(base, current, VersionTextLimits(10s));
        check.Start();
        ASSERT_TRUE(WaitUntil([&] { return !check.Running(); }, 20s));
        const TUpdateCheckResult result = check.Result();
        const bool offered = !result.Failed && result.Available;
        const QString log = PendingLogLines().join(QLatin1Char('\n'));
        EXPECT_EQ(offered, signs) << "the program's check: " << log.toStdString();
        if (!offered) {
            EXPECT_TRUE(log.endsWith(
                QStringLiteral(" : Checking failed as available program version cannot be parsed")));
            continue;
        }
        // What is offered is what was signed: the dialog downloads the release and verifies it.
        TUpdateBoxOptions options;
        options.BaseUrl = base;
        options.Route = TUpdateRoute::Install;
        QTemporaryDir downloads;
        options.DownloadFolder = downloads.path();
        options.OfferedVersion = result.OfferedVersion;
        options.CurrentVersion = current;
        options.PublicKey = QByteArray::fromHex(publicHex);
        options.NotesLimits = ReleaseNotesLimits(10s);
        options.SignatureLimits = TUpdateDownloadOptions::DefaultSignatureLimits(10s);
        options.ArchiveLimits = TUpdateDownloadOptions::DefaultArchiveLimits(10s);
        TUpdateBox box(TUpdateChecker::AvailableText, true, options);
        box.cmdDownloadClick();
        ASSERT_TRUE(WaitUntil([&] { return !box.Downloading(); }, 20s));
        EXPECT_TRUE(box.UpgradeOffered()) << box.lblProgress->text().toStdString();
        EXPECT_EQ(ReadFile(QDir(downloads.path()).filePath(UpdateArchiveResource)), archive);
    }
}

} // namespace
} // namespace lumidor::test
