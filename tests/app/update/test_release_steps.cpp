// The README's release steps as a maker runs them from a fresh clone, in their order: configure
// a release build, build the release tool, make the key pair, give the build the key, build,
// pack the program, sign and check; then the real program finds that release on its update
// server and installs it. And the configure step's refusal of a key that is not one.
//
// Cost: one configure of a fresh build folder (without tests) and one of the release tool's
// compilation, some 10 s on two cores. The one step not run is the program's own build
// (minutes): a stand-in program is put where that build puts the program.

#include "real_program_fixture.h"
#include "program/update_fixture.h"

#include "comm/version.h"

#include "support/test_files.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

const QString ReleaseSection = QStringLiteral("### Signing and publishing a release");
// The program's own build in the README's steps (replaced by the stand-in, see above).
const QString ProgramBuild = QStringLiteral("cmake --build build/publish");

// The shell blocks of the README's release section, in order.
QStringList ReleaseBlocks(const QString &readme)
{
    const qsizetype start = readme.indexOf(ReleaseSection);
    if (start < 0)
        return {};
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start);
    const QString section = readme.mid(start, end < 0 ? -1 : end - start);
    QStringList blocks;
    static const QRegularExpression fenced(QStringLiteral("```sh\\n(.*?)```"),
                                           QRegularExpression::DotMatchesEverythingOption);
    for (auto match = fenced.globalMatch(section); match.hasNext();)
        blocks.append(match.next().captured(1));
    return blocks;
}

// What a fresh clone holds for a build without tests.
bool CopyClone(const QString &from, const QString &to)
{
    for (const QString &name : {QStringLiteral("CMakeLists.txt"), QStringLiteral("README.md")}) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    for (const QString &folder : {QStringLiteral("cmake"), QStringLiteral("src"), QStringLiteral("tools")}) {
        QDirIterator it(QDir(from).filePath(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = QDir(to).filePath(QDir(from).relativeFilePath(file));
            if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file, copy))
                return false;
            QFile(copy).setPermissions(QFile(file).permissions());
        }
    }
    return true;
}

class ReleaseSteps : public RealProgram
{
protected:
    ReleaseSteps()
    {
        sourceDir = qEnvironmentVariable("LUMIDOR_SOURCE_DIR");
        cmake = qEnvironmentVariable("LUMIDOR_CMAKE");
    }
    bool Ready() const { return !sourceDir.isEmpty() && !cmake.isEmpty() && QFileInfo(cmake).isExecutable(); }
    // Runs `command` with `arguments`; the exit code (-1: did not end within `limit`), its output
    // in `output`.
    int Run(const QString &command, const QStringList &arguments, const QString &workingFolder,
            const QProcessEnvironment &environment, std::chrono::milliseconds limit, QByteArray *output)
    {
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(workingFolder);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(command, arguments);
        if (!run.waitForStarted(20000))
            return -1;
        const bool ended = run.waitForFinished(int(limit.count()));
        if (!ended) {
            run.kill();
            run.waitForFinished(20000);
        }
        *output = run.readAll();
        return ended && run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

    QString sourceDir;
    QString cmake;
    QTemporaryDir work;
};

TEST_F(ReleaseSteps, TheConfigureStepRefusesAKeyThatIsNotOne)
{
    if (!Ready())
        GTEST_SKIP() << "LUMIDOR_SOURCE_DIR or LUMIDOR_CMAKE is not set";
    const QString build = work.filePath(QStringLiteral("build"));
    const QString digits = QStringLiteral("0123456789abcdef").repeated(4);
    const struct
    {
        const char *What;
        QString Key;
    } keys[] = {
        {"the placeholder pasted", QStringLiteral("<printed key>")},
        {"too short", digits.left(63)},
        {"too long", digits + QLatin1Char('0')},
        {"not hexadecimal", digits.left(63) + QLatin1Char('g')},
        {"two keys", digits + QLatin1Char(' ') + digits},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.What);
        QByteArray said;
        const int code = Run(cmake,
                             {QStringLiteral("-S"), sourceDir, QStringLiteral("-B"), build,
                              QStringLiteral("-DLUMIDOR_BUILD_TESTS=OFF"),
                              QStringLiteral("-DLUMIDOR_UPDATE_PUBLIC_KEY=") + k.Key},
                             work.path(), QProcessEnvironment::systemEnvironment(), 240s, &said);
        EXPECT_NE(code, 0) << said.toStdString();
        EXPECT_TRUE(said.contains("LUMIDOR_UPDATE_PUBLIC_KEY")) << said.toStdString();
        EXPECT_TRUE(said.contains("64 hexadecimal digits")) << said.toStdString();
        EXPECT_FALSE(QFile::exists(QDir(build).filePath(QStringLiteral("Makefile"))));
        EXPECT_FALSE(QFile::exists(QDir(build).filePath(QStringLiteral("build.ninja"))));
    }
}

TEST_F(ReleaseSteps, TheReadmesStepsFromAFreshCloneMakeAReleaseTheProgramInstalls)
{
    if (!Ready())
        GTEST_SKIP() << "LUMIDOR_SOURCE_DIR or LUMIDOR_CMAKE is not set";
    if (!Install("LUMIDOR_UPDATE_PROGRAM"))
        GTEST_SKIP() << "LUMIDOR_UPDATE_PROGRAM is not set";

    // A fresh clone whose version is the release's: newer than the installed program.
    const QString clone = work.filePath(QStringLiteral("clone"));
    ASSERT_TRUE(QDir().mkpath(clone));
    ASSERT_TRUE(CopyClone(sourceDir, clone));
    const QString offered = BuildPlus(ProgramVersion().Version, 1);
    QString lists = QString::fromUtf8(ReadFile(QDir(clone).filePath(QStringLiteral("CMakeLists.txt"))));
    static const QRegularExpression version(QStringLiteral("project\\(Lumidor VERSION [0-9.]+"));
    ASSERT_TRUE(lists.contains(version)) << "the README says the version comes from project()";
    lists.replace(version, QStringLiteral("project(Lumidor VERSION ") + offered);
    ASSERT_TRUE(WriteFile(QDir(clone).filePath(QStringLiteral("CMakeLists.txt")), lists.toUtf8()));

    // The README's steps, in order, but for the program's own build.
    const QStringList blocks = ReleaseBlocks(QString::fromUtf8(ReadFile(QDir(sourceDir).filePath(QStringLiteral("README.md")))));
    ASSERT_FALSE(blocks.isEmpty()) << "the README's release section has its steps in sh blocks";
    QStringList lines = blocks.join(QString()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.count(ProgramBuild), 1) << blocks.join(QString()).toStdString();
    const QString standIn = work.filePath(QStringLiteral("new-program"));
    ASSERT_TRUE(WriteFile(standIn, ReportingProgram, true));
    lines.replace(lines.indexOf(ProgramBuild),
                  QStringLiteral("mkdir -p build/publish/src/app && cp \"$RELEASE_TEST_PROGRAM\" build/publish/src/app/lumidor"));
    const QString script = QStringLiteral("set -euxo pipefail\n") + lines.join(QLatin1Char('\n'));

    const QString home = work.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), QFileInfo(cmake).absolutePath() + QLatin1Char(':') +
                                                    environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("RELEASE_TEST_PROGRAM"), standIn);
    QByteArray said;
    ASSERT_EQ(Run(QStringLiteral("bash"), {QStringLiteral("-c"), script}, clone, environment, 240s, &said), 0)
        << said.toStdString();

    // What they made: the version as the program reads it, the key the build was given.
    const QString publish = QDir(clone).filePath(QStringLiteral("build/publish"));
    const QByteArray versionText = ReadFile(QDir(publish).filePath(QStringLiteral("Lumidor.version")));
    EXPECT_EQ(versionText, offered.toUtf8());
    const QByteArray publicHex = ReadFile(QDir(home).filePath(QStringLiteral("lumidor-release.pub"))).trimmed();
    ASSERT_EQ(publicHex.size(), 64);
    EXPECT_TRUE(ReadFile(QDir(publish).filePath(QStringLiteral("CMakeCache.txt")))
                    .contains(QByteArray("LUMIDOR_UPDATE_PUBLIC_KEY:STRING=" + publicHex + "\n")));

    // Published, found and installed by the program.
    LoopbackHttpServer server;
    Publish(server, versionText, ReadFile(QDir(publish).filePath(QStringLiteral("Lumidor.zip"))),
            ReadFile(QDir(publish).filePath(QStringLiteral("Lumidor.zip.sig"))));
    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Ok("What is new"));
    CheckAtStartAgainst(server, QByteArray::fromHex(publicHex));
    Start({});
    ASSERT_TRUE(Ended(90s)) << "the program went on after Upgrade";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    ExpectRestartedAs(ReportingProgram);
}

} // namespace
} // namespace lumidor::test
