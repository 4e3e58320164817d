// lumidor-test: gui
// The program block's updater: its file swap, in process and through the built program.

#include "app/main/program_block.h"

#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// Runs the updater's file swap between a folder with the new program and one with the installed
// program, both temporary. In process, the hooks take the place of starting a program and showing
// an error, and record each call in started and errors, which the tests compare along with the
// files. The last test launches the built program as a separate process, where the hooks don't
// reach, so the installed script itself leaves the record of its start.
class Updater : public ::testing::Test
{
protected:
    Updater()
    {
        fresh = root.filePath(QStringLiteral("new"));
        target = root.filePath(QStringLiteral("installed"));
        QDir().mkpath(fresh);
        QDir().mkpath(target);
        // Program, arguments and folder go into a single string, so one comparison covers all
        // three. Returning true reports a successful start.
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
    // A file kept from an earlier update must not block the swap; the program replaced now takes
    // its name.
    ASSERT_TRUE(WriteFile(In(target, OldProgramFileName), "the update before"));
    ASSERT_TRUE(WriteFile(In(fresh, ProgramFileName), "new program"));
    // Installed for its owner and group alone: the new program keeps that.
    ASSERT_EQ(::chmod(QFile::encodeName(In(target, ProgramFileName)).constData(), 0750), 0);

    // Folders as the program writes them, with their trailing separator.
    EXPECT_TRUE(RunUpdater(fresh + QLatin1Char('/'), target + QLatin1Char('/'), hooks));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(ReadFile(In(target, ProgramFileName)), "new program");
    // The new file was written without these permissions, so 0750 can only come from the program
    // it replaces.
    EXPECT_EQ(FileMode(In(target, ProgramFileName)), 0750);
    EXPECT_FALSE(QFile::exists(In(target, QStringLiteral(".lumidor.new"))));
    EXPECT_EQ(ReadFile(In(target, OldProgramFileName)), "old program");
    // The new program is moved and not merely copied: nothing stays behind in its source folder.
    EXPECT_FALSE(QFile::exists(In(fresh, ProgramFileName)));
    // The folder was passed with a trailing separator, yet the start must name it without one.
    // Comparing the whole list also shows that the program was started exactly once.
    EXPECT_EQ(started, QStringList{In(target, ProgramFileName) + QStringLiteral(" restart in ") + target});
}

TEST_F(Updater, EachFailingStepShowsTheErrorOnceAndStartsNothing)
{
    // Each case spoils one condition and leaves the others good, so a failure points at a single
    // step.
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
        // New folders for each case, so files of one case can't influence the next.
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
            // A directory with something in it takes the old file's name; it can be removed
            // neither as a file nor as an empty directory.
            ASSERT_TRUE(QDir().mkpath(In(In(t, OldProgramFileName), QStringLiteral("inside"))));
        }
        // The hooks append to the fixture's lists, so without clearing them the error of one case
        // would be counted again in the next.
        errors.clear();
        started.clear();
        EXPECT_FALSE(RunUpdater(n, t, hooks)) << c.What;
        // Comparing the whole list proves that there was one message, not just at least one.
        EXPECT_EQ(errors, QStringList{UpdaterErrorText}) << c.What;
        EXPECT_TRUE(started.isEmpty()) << c.What;
        // The installed program stays where it was, and nothing is left beside it.
        if (c.Installed) {
            // Matters most where the old file can't be deleted: both programs are there, and the
            // installed one must still not be touched.
            EXPECT_EQ(ReadFile(In(t, ProgramFileName)), "old") << c.What;
        }
        EXPECT_FALSE(QFile::exists(In(t, QStringLiteral(".lumidor.new")))) << c.What;
    }
    EXPECT_EQ(UpdaterErrorText,
              QStringLiteral("Error upgrading, please check the access permissions of the directory "
                             "where Lumidor is located.\nNow exiting program."));
}

TEST_F(Updater, TheBuiltProgramInUpdaterModeInstallsAndStartsTheNewProgram)
{
    // The path of the built program comes from the environment; without an executable there, the
    // test is skipped before it writes anything.
    const QString program = qEnvironmentVariable("LUMIDOR_PROGRAM");
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        GTEST_SKIP() << "LUMIDOR_PROGRAM is not set";
    ASSERT_TRUE(WriteFile(In(target, ProgramFileName), "old program", true));
    // The "new program" records how it was started.
    ASSERT_TRUE(WriteFile(
        In(fresh, ProgramFileName),
        "#!/bin/sh\necho \"$*\" > started.tmp && pwd >> started.tmp && mv started.tmp started.txt\n", true));
    QProcess updater;
    // The mode word comes first, then the new and the installed folder in the order RunUpdater
    // takes them.
    updater.start(program, {QStringLiteral("update"), fresh + QLatin1Char('/'), target + QLatin1Char('/')});
    ASSERT_TRUE(updater.waitForFinished(60000));
    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(ReadFile(In(target, OldProgramFileName)), "old program");
    EXPECT_TRUE(ReadFile(In(target, ProgramFileName)).startsWith("#!/bin/sh"));
    // The updater may end before the program it started has written its record, so this needs a
    // wait of its own. The script writes under another name and renames at the end, so once the
    // file exists it is complete.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(In(target, QStringLiteral("started.txt"))); }, 20s));
    // The first line holds the script's arguments, the second its working folder.
    const QList<QByteArray> lines = ReadFile(In(target, QStringLiteral("started.txt"))).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "restart");
    // The temporary folder may be reached through a symbolic link, and pwd may print either form,
    // so both paths are resolved before comparing.
    EXPECT_EQ(QDir(QString::fromUtf8(lines[1])).canonicalPath(), QDir(target).canonicalPath());
}

} // namespace
} // namespace lumidor::test
