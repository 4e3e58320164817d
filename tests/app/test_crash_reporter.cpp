// lumidor-test: gui
// A fatal signal end to end: the built program on the CM11A simulator gets `kill -SEGV`; it ends
// by that signal after logging it and writing its crash log, the crash reporter (the program in
// its reporter mode, answered through the box hook) asks the crash questions and writes the
// answer, and a new start takes the single-instance lock at once, also when the program's standard
// error is a full pipe. When its disk is full, no crash log is left, and its note and the
// reporter say that the crash information could not be saved. The reporter mode as a program of
// its own says so when the settings file cannot take the answer. Then the reporter mode in this
// process: what it refuses, the mail it sends, the question it leaves out.
// Not run under the thread sanitizer: the program is a child process, which the sanitizer does
// not allow once threads run.

#include "program/build_settings.h"
#include "app/crash/crash_reporter.h"
#include "app/window/main_form.h"
#include "app/main/program_block.h"
#include "platform/single_instance.h"

#include "comm/fatal_signal.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/version.h"
#include "platform/ui/message_dlg.h"

#include "recording_simulator.h"
#include "support/fake_xdg_email.h"
#include "support/full_disk.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// One box a program answered through the hook.
struct TAsked
{
    qint64 Pid = 0;
    QString Answer;
    QString Text;
};

QList<TAsked> Asked(const QString &answersFile)
{
    QList<TAsked> boxes;
    const QByteArray data = ReadFile(answersFile + QStringLiteral(".asked"));
    if (data == "<missing>")
        return boxes;
    for (const QByteArray &line : data.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        QString text;
        const QString escaped = QString::fromUtf8(fields[2]);
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == QLatin1Char('\\') && i + 1 < escaped.size()) {
                text += escaped[i + 1] == QLatin1Char('n') ? QLatin1Char('\n') : escaped[i + 1];
                ++i;
            } else {
                text += escaped[i];
            }
        }
        boxes.append({fields[0].toLongLong(), QString::fromUtf8(fields[1]), text});
    }
    return boxes;
}

QStringList Lines(const QString &fileName)
{
    QString text = QString::fromUtf8(ReadFile(fileName));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// A pipe whose read end this process holds and never reads.
class TPipe
{
public:
    ~TPipe()
    {
        for (int end : m_ends)
            if (end >= 0)
                ::close(end);
    }
    bool Open() { return ::pipe2(m_ends, O_CLOEXEC) == 0; }
    int WriteEnd() const { return m_ends[1]; }
    // What was written into the pipe so far (and not read before), without waiting.
    QByteArray Written() const
    {
        ::fcntl(m_ends[0], F_SETFL, ::fcntl(m_ends[0], F_GETFL) | O_NONBLOCK);
        QByteArray text;
        char block[4096];
        ssize_t n = 0;
        while ((n = ::read(m_ends[0], block, sizeof block)) > 0)
            text.append(block, n);
        return text;
    }
    // Fills the pipe through an open file description of its own, so that the writers of the
    // write end still block.
    bool Fill() const
    {
        const int filler =
            ::open(("/proc/self/fd/" + std::to_string(m_ends[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (filler < 0)
            return false;
        const char block[4096] = {};
        while (::write(filler, block, sizeof block) > 0) {
        }
        const bool full = errno == EAGAIN;
        ::close(filler);
        return full;
    }

private:
    int m_ends[2] = {-1, -1};
};

// The built program in folders of its own, started and reaped by this process, which also
// reaps what the program leaves behind (the crash reporter outlives the crashed program).
class ProgramCrash : public ::testing::Test, public TRecordingSimulator
{
protected:
    void SetUp() override
    {
        ::getrlimit(RLIMIT_CORE, &savedCoreLimit);
        program = qEnvironmentVariable("LUMIDOR_PROGRAM");
        if (program.isEmpty() || !QFileInfo(program).isExecutable())
            GTEST_SKIP() << "LUMIDOR_PROGRAM is not set";
        if (!MessageDlgHook::EnvironmentAnswersAvailable())
            GTEST_SKIP() << "this build answers no boxes from a file";
        ASSERT_TRUE(started);
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The crashed program ends by its signal: no core file.
        struct rlimit none = {0, savedCoreLimit.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    void TearDown() override
    {
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        ::setrlimit(RLIMIT_CORE, &savedCoreLimit);
    }

    void MakeFolders()
    {
        root = std::make_unique<QTemporaryDir>();
        for (const char *name : {"config", "data/Lumidor", "cache", "runtime"}) {
            QDir().mkpath(Path(name));
            QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    QString Path(const QString &name) const { return root->filePath(name); }
    QString Data(const QString &name) const { return Path(QStringLiteral("data/Lumidor/") + name); }
    QString Ini() const { return Path(QStringLiteral("config/Lumidor/Lumidor.ini")); }

    // Starts the program with `arguments` and `answers` for its boxes (one per line in the file
    // `answersFile`), its standard error `standardError` when given.
    pid_t Start(const QString &answersFile, const QStringList &answers, const QStringList &arguments = {},
                int standardError = -1)
    {
        WriteFile(answersFile, answers.join(QLatin1Char('\n')).toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QString::fromLatin1(MessageDlgHook::kAnswersVariable), answersFile);
        // A sanitizer's own SIGSEGV handler must make way for the program's (its default).
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":allow_user_segv_handler=1"));
        std::vector<QByteArray> texts;
        for (const QString &entry : environment.toStringList())
            texts.push_back(entry.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &text : texts)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        QByteArray path = QFile::encodeName(program);
        std::vector<QByteArray> argumentTexts;
        for (const QString &argument : arguments)
            argumentTexts.push_back(argument.toLocal8Bit());
        std::vector<char *> argv{path.data()};
        for (QByteArray &text : argumentTexts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (standardError >= 0)
            ::posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        children.append(pid);
        return pid;
    }

    // The wait status once `pid` (a child of this process) has ended; none after `limit`.
    std::optional<int> WaitForEnd(pid_t pid, std::chrono::milliseconds limit = 60s)
    {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit))
            return std::nullopt;
        children.removeAll(pid);
        return status;
    }

    // The boxes that the crash reporter answered from `answers`, once it has ended on its own
    // (with exit code 0); its process id in *pid.
    QList<TAsked> ReporterBoxes(const QString &answers, qint64 *pid)
    {
        if (!WaitUntil([&] { return !Asked(answers).isEmpty(); }, 60s)) {
            ADD_FAILURE() << "the crash reporter asked nothing";
            return {};
        }
        *pid = Asked(answers).first().Pid;
        children.append(pid_t(*pid));
        const std::optional<int> status = WaitForEnd(pid_t(*pid));
        EXPECT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << status.value_or(-1);
        return Asked(answers);
    }

    qint64 LockHolder() const
    {
        return ReadFile(Path(QStringLiteral("runtime/")) + TSingleInst::LockFileName)
            .split('\n')
            .first()
            .toLongLong();
    }
    // The program holds the lock and answers on its socket (a crashed one's socket is left behind).
    bool Running(pid_t pid)
    {
        return WaitUntil(
            [&] {
                if (LockHolder() != pid)
                    return false;
                QLocalSocket socket;
                socket.connectToServer(Path(QStringLiteral("runtime/")) + TSingleInst::SocketName);
                return socket.waitForConnected(200);
            },
            60s);
    }

    QString program;
    std::unique_ptr<QTemporaryDir> root;
    QList<pid_t> children;
    struct rlimit savedCoreLimit = {};
};

TEST_F(ProgramCrash, KillSegvIsLoggedLeavesACrashLogAsksTheQuestionsAndANewStartTakesTheLock)
{
    // Without a support address the first box says where the crash log is.
    const bool mail = !SupportMailAddress().isEmpty();
    struct Case
    {
        const char *What;
        bool FileLogging;
        // Once the program runs, its standard error blocks every write, as a terminal stopped
        // with Ctrl-S does.
        bool FullStandardError;
    };
    const Case cases[] = {{"file logging off", false, false},
                          {"file logging on", true, false},
                          {"standard error a full pipe that nobody reads", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        MakeFolders();
        TPipe standardError;
        if (c.FullStandardError) {
            ASSERT_TRUE(standardError.Open());
        }
        {
            TThreadRegistryIniFile settings(Ini());
            settings.Write(keys::Interface::Kind, 1);
            settings.Write(keys::Interface::ComPort, sim.SlavePath());
            settings.Write(keys::Logging::SaveLogToFile, c.FileLogging);
        }
        sim.ClearTrace();
        const QString answers = Path(QStringLiteral("answers"));
        const pid_t crashing =
            Start(answers, {mail ? QStringLiteral("No") : QStringLiteral("OK"), QStringLiteral("Yes")}, {},
                  standardError.WriteEnd());
        ASSERT_GT(crashing, 0);
        // Up, and talking to the controller.
        ASSERT_TRUE(Running(crashing));
        ASSERT_TRUE(WaitUntil([&] { return !sim.BytesFrom(sim::Direction::FromHost).empty(); }, 60s));
        if (c.FullStandardError) {
            ASSERT_TRUE(standardError.Fill());
        }

        ASSERT_EQ(::kill(crashing, SIGSEGV), 0);
        const std::optional<int> status = WaitForEnd(crashing);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
        EXPECT_EQ(WTERMSIG(*status), SIGSEGV);

        // A new start at once, while the reporter may still ask: it takes the lock, and removes
        // the change request's log that an earlier run left.
        ASSERT_TRUE(WriteFile(Data(QStringLiteral("Logging.txt")), "an earlier request"));
        const pid_t next = Start(Path(QStringLiteral("next-answers")), {});
        ASSERT_GT(next, 0);
        EXPECT_TRUE(Running(next));
        EXPECT_FALSE(QFile::exists(Data(QStringLiteral("Logging.txt"))));
        ASSERT_EQ(::kill(next, SIGTERM), 0);
        const std::optional<int> nextStatus = WaitForEnd(next);
        ASSERT_TRUE(nextStatus.has_value());
        EXPECT_TRUE(WIFEXITED(*nextStatus) && WEXITSTATUS(*nextStatus) == 0) << "status " << *nextStatus;

        // The crash log: the header, the program's log up to the crash, the report.
        const QStringList logs =
            QDir(Data(QString())).entryList({QStringLiteral("CrashLog *.txt")}, QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^CrashLog \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt$"))
                .match(logs[0])
                .hasMatch())
            << logs[0].toStdString();
        const QString crashLog = Data(logs[0]);
        EXPECT_EQ(FileMode(crashLog), 0600);
        const QStringList lines = Lines(crashLog);
        ASSERT_GE(lines.size(), 8);
        EXPECT_EQ(lines[0], ProgramTitleAndVersion());
        EXPECT_EQ(lines[1], OsVersionString());
        const QString text = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(QStringLiteral(" : Starting Lumidor\n")));
        EXPECT_TRUE(text.contains(QStringLiteral(" : Connecting to com port: ") + sim.SlavePath()));
        const QStringList report{
            QStringLiteral(" : Unhandled exception: SIGSEGV (segmentation fault)"),
            QStringLiteral(" : Exception code: 0x000B"), QStringLiteral(" : Exception flags: 0x0000"),
            QStringLiteral(" : Number of parameters: 0"), QStringLiteral(" : Exception address: 0x0000")};
        const QStringList tail = lines.mid(lines.size() - report.size());
        for (qsizetype i = 0; i < report.size(); ++i)
            EXPECT_TRUE(tail[i].endsWith(report[i])) << tail[i].toStdString();
        // With file logging on, the log file has the report too.
        if (c.FileLogging) {
            EXPECT_TRUE(
                ReadFile(Data(QStringLiteral("Log.txt"))).contains(QByteArray(report[0].toUtf8() + '\n')));
        }

        // The reporter's questions: the mail (or where the crash log is), then, with no log kept,
        // whether to log to a file next time; it ends on its own.
        qint64 reporter = 0;
        const QList<TAsked> asked = ReporterBoxes(answers, &reporter);
        EXPECT_NE(reporter, crashing);
        EXPECT_NE(reporter, next);
        ASSERT_EQ(asked.size(), c.FileLogging ? 1 : 2);
        if (mail)
            EXPECT_EQ(asked[0].Text, TCrashHandler::CrashQuestion);
        else
            EXPECT_TRUE(asked[0].Text.contains(crashLog)) << asked[0].Text.toStdString();
        if (!c.FileLogging) {
            EXPECT_EQ(asked[1].Pid, reporter);
            EXPECT_EQ(asked[1].Text, TCrashHandler::LoggingQuestion);
        }
        // Yes to the logging question: the next start logs to its file.
        EXPECT_TRUE(TThreadRegistryIniFile(Ini()).ReadBool(keys::Logging::Section,
                                                           keys::Logging::SaveLogToFile.Key, false));
        EXPECT_EQ(FileMode(Data(QStringLiteral("Log.txt"))), 0600);
    }
}

// The disk fills while the program runs, then it crashes: nothing of its crash log is left, the
// note on standard error says it could not be written and why, and the reporter's first box says
// that the crash information could not be saved, offering no mail whatever the build's support
// address; the logging question follows.
TEST_F(ProgramCrash, OnAFullDiskNoCrashLogIsLeftAndTheNoteAndTheReporterSaySo)
{
    MakeFolders();
    TPipe standardError;
    ASSERT_TRUE(standardError.Open());
    {
        TThreadRegistryIniFile settings(Ini());
        settings.Write(keys::Interface::Kind, 1);
        settings.Write(keys::Interface::ComPort, sim.SlavePath());
        settings.Write(keys::Logging::SaveLogToFile, false);
    }
    const QString answers = Path(QStringLiteral("answers"));
    // A write beyond the disk's end fails, as on a full disk, and ends no process.
    const TFileSizeSignalIgnored signalIgnored;
    const pid_t crashing =
        Start(answers, {QStringLiteral("OK"), QStringLiteral("No")}, {}, standardError.WriteEnd());
    ASSERT_GT(crashing, 0);
    ASSERT_TRUE(Running(crashing));
    ASSERT_TRUE(WaitUntil([&] { return !sim.BytesFrom(sim::Direction::FromHost).empty(); }, 60s));
    // Room for the record of the reporter's two boxes that the hook keeps for this test (some 300
    // bytes), not for the crash log (the log of the start alone takes more than a KiB).
    ASSERT_TRUE(FillTheDiskOf(crashing, 512));

    ASSERT_EQ(::kill(crashing, SIGSEGV), 0);
    const std::optional<int> status = WaitForEnd(crashing);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << "status " << *status;

    qint64 reporter = 0;
    const QList<TAsked> asked = ReporterBoxes(answers, &reporter);
    EXPECT_NE(reporter, crashing);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].Text.startsWith(TCrashHandler::CrashLogNotSaved + Data(QStringLiteral("CrashLog "))))
        << asked[0].Text.toStdString();
    EXPECT_TRUE(asked[0].Text.endsWith(QStringLiteral(".txt\": File too large.")))
        << asked[0].Text.toStdString();
    EXPECT_EQ(asked[1].Text, TCrashHandler::LoggingQuestion);

    EXPECT_EQ(QDir(Data(QString())).entryList({QStringLiteral("CrashLog *")}, QDir::Files | QDir::System),
              QStringList());
    const QString noted = QString::fromLocal8Bit(standardError.Written());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Lumidor: SIGSEGV \\(segmentation fault\\); the crash log "
                                                  "could not be written: ") +
                                   QRegularExpression::escape(Data(QStringLiteral("CrashLog "))) +
                                   QStringLiteral("[-0-9 ]+\\.txt: File too large\n"))
                    .match(noted)
                    .hasMatch())
        << noted.toStdString();
}

TEST_F(ProgramCrash, TheReporterSaysWhenTheLoggingAnswerCannotBeStoredAndEnds)
{
    MakeFolders();
    // The settings file cannot be written, not even by root: a folder has its name.
    ASSERT_TRUE(QDir().mkpath(Ini()));
    const QString crashLog = Data(QStringLiteral("CrashLog 2026-03-04 05-06-07.txt"));
    ASSERT_TRUE(WriteFile(crashLog, "the crash\n"));
    const QString answers = Path(QStringLiteral("answers"));
    const pid_t reporter =
        Start(answers,
              {SupportMailAddress().isEmpty() ? QStringLiteral("OK") : QStringLiteral("No"),
               QStringLiteral("Yes"), QStringLiteral("OK")},
              {CrashReportModeWord, crashLog, kReporterAskLogging});
    ASSERT_GT(reporter, 0);
    const std::optional<int> status = WaitForEnd(reporter);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    const QList<TAsked> asked = Asked(answers);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[1].Text, TCrashHandler::LoggingQuestion);
    EXPECT_TRUE(asked[2].Text.startsWith(kReporterLoggingNotStored)) << asked[2].Text.toStdString();
    EXPECT_TRUE(asked[2].Text.contains(QStringLiteral("\"Logging/SaveLogToFile\"")))
        << asked[2].Text.toStdString();
}

// ---- The reporter mode in this process ---------------------------------------------------------------

class CrashReporter : public ::testing::Test
{
protected:
    CrashReporter()
    {
        xdg = std::make_unique<TempXdg>();
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        MessageDlgHook::Reset();
        QDir().mkpath(TMainForm::DataFolder());
        crashLog = QDir(TMainForm::DataFolder()).filePath(QStringLiteral("CrashLog 2026-03-04 05-06-07.txt"));
        WriteFile(crashLog, "the crash\n");
    }
    ~CrashReporter() override
    {
        MessageDlgHook::Reset();
        StopLogFile();
        ResetLogForTests();
        FreeSettings();
    }
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TMessageDlgRequest &request : MessageDlgHook::Requests())
            texts.append(request.Text);
        return texts;
    }
    TCrashHandlerOptions Options()
    {
        TCrashHandlerOptions options;
        options.SupportAddress = QStringLiteral("support@lumidor.example");
        options.OpenUrl = [](const QUrl &) { return true; };
        return options;
    }

    std::unique_ptr<TempXdg> xdg;
    QString crashLog;
};

TEST_F(CrashReporter, AsksOnlyAboutACrashLogOfTheDataFolder)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("CrashLog 2026-03-04 05-06-07.txt"));
    WriteFile(outside, "not ours");
    const QString notALog = QDir(TMainForm::DataFolder()).filePath(QStringLiteral("Lumidor.ini"));
    WriteFile(notALog, "secret");
    const QString link = QDir(TMainForm::DataFolder()).filePath(QStringLiteral("CrashLog link.txt"));
    QFile::link(outside, link);
    const QStringList refused[] = {
        {CrashReportModeWord},
        {CrashReportModeWord, crashLog},
        {CrashReportModeWord, crashLog, QStringLiteral("maybe")},
        {CrashReportModeWord, outside, kReporterAskLogging},
        {CrashReportModeWord, notALog, kReporterAskLogging},
        {CrashReportModeWord, link, kReporterAskLogging},
        {CrashReportModeWord, crashLog + QStringLiteral(".gone"), kReporterAskLogging},
        // A crash log that could not be saved: its error number is a positive number, and it is
        // named in the data folder all the same.
        {CrashReportModeWord, crashLog, kReporterAskLogging, QStringLiteral("full")},
        {CrashReportModeWord, crashLog, kReporterAskLogging, QStringLiteral("0")},
        {CrashReportModeWord, outside, kReporterAskLogging, QStringLiteral("28")},
        {CrashReportModeWord, notALog, kReporterAskLogging, QStringLiteral("28")},
        {CrashReportModeWord, crashLog, kReporterAskLogging, QStringLiteral("28"), QStringLiteral("28")},
    };
    for (const QStringList &arguments : refused) {
        FakeXdgEmail mailer;
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrYes); });
        EXPECT_EQ(RunCrashReporter(arguments, Options()), 0);
        EXPECT_TRUE(BoxTexts().isEmpty()) << arguments.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(mailer.Arguments().isEmpty());
        MessageDlgHook::Reset();
    }
}

TEST_F(CrashReporter, MailsTheCrashLogAndAsksAboutLoggingOnlyWhenNoLogWasKept)
{
    struct Case
    {
        const char *What;
        QString Word;
        QStringList Boxes;
    };
    const Case cases[] = {
        {"no log kept", kReporterAskLogging, {TCrashHandler::CrashQuestion, TCrashHandler::LoggingQuestion}},
        {"log kept", kReporterLogKept, {TCrashHandler::CrashQuestion}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        Settings().Write(keys::Logging::SaveLogToFile, false);
        FakeXdgEmail mailer;
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrYes); });
        EXPECT_EQ(RunCrashReporter({CrashReportModeWord, crashLog, c.Word}, Options()), 0);
        EXPECT_EQ(BoxTexts(), c.Boxes);
        EXPECT_EQ(mailer.Arguments(), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                                   TCrashHandler::CrashSubject, QStringLiteral("--attach"),
                                                   crashLog, QStringLiteral("support@lumidor.example")}));
        EXPECT_EQ(Settings().ReadBool(keys::Logging::Section, keys::Logging::SaveLogToFile.Key, false),
                  c.Word == kReporterAskLogging);
        MessageDlgHook::Reset();
    }
}

} // namespace
} // namespace lumidor::test
