// The fatal-signal handler: real faults (a protected page, a stack overflow in the main thread
// and in a worker, an abort, an illegal instruction, a bus error) and a signal sent from outside,
// each in a child process: the child ends by its signal, the log file gets the report's lines,
// the crash log (owner-only, never written through an existing name) holds the header, the
// recent log lines and the report, and the reporter runs with the crash log and the logging
// word, with none of the crashed process's descriptors and in a session of its own. Standard
// error that blocks (a full pipe or socket, a stopped terminal) holds none of it back. A crash
// log the disk does not take whole is removed, and the note and the reporter's arguments say why.

#include "comm/fatal_signal.h"
#include "comm/thread.h"

#include "support/full_disk.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumidor {
namespace {

using namespace std::chrono_literals;

// ---- Faults ----------------------------------------------------------------------------------------

volatile int g_never = -1;

int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == g_never)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

void WriteToAProtectedPage()
{
    void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

void OverflowTheStack()
{
    Recurse(0);
}

void OverflowAWorkersStack()
{
    class TDeepThread final : public TThread
    {
    public:
        TDeepThread() : TThread(QStringLiteral("deep"), QStringLiteral("Deep worker has crashed: ")) {}
        ~TDeepThread() override { Stop(); }

    protected:
        void Execute() override { Recurse(0); }
    };
    TDeepThread thread;
    thread.Start();
    thread.WaitFor();
}

void Abort()
{
    std::abort();
}

void ExecuteAnIllegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_trap(); // ud2
#else
    ::raise(SIGILL);
#endif
}

// Reading a mapped page beyond the end of its file.
void ReadBeyondAMappedFile()
{
    char name[] = "/tmp/lumidor-bus-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    [[maybe_unused]] const char byte = *static_cast<volatile char *>(page);
}

// As `kill -FPE` sends it (an integer division by zero is stopped by the sanitizer first).
void SendArithmeticSignal()
{
    ::raise(SIGFPE);
}

QStringList Lines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

class FatalSignal : public ::testing::Test
{
protected:
    // The children end by their signals: no core files.
    void SetUp() override
    {
        ::getrlimit(RLIMIT_CORE, &savedCoreLimit);
        struct rlimit none = {0, savedCoreLimit.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    void TearDown() override { ::setrlimit(RLIMIT_CORE, &savedCoreLimit); }

    QString Folder() const { return dir.filePath(QStringLiteral("data")); }
    QString In(const QString &name) const { return dir.filePath(name); }

    // In the child: the handler as the program prepares it, with a shell script as the reporter.
    // The script records what it was given even on the test's full disk (a file size limit,
    // which it inherits and lifts).
    void Install()
    {
        TFatalSignalOptions options;
        options.CrashLogFolder = Folder();
        options.HeaderLines = {QStringLiteral("Header one"), QStringLiteral("Header two")};
        options.ReporterProgram = QStringLiteral("/bin/sh");
        const QString script = QStringLiteral("ulimit -f unlimited 2>/dev/null\n"
                                              "d='%1'\n"
                                              "ls /proc/self/fd > \"$d/fds.tmp\"\n"
                                              "cut -d' ' -f6 /proc/$$/stat > \"$d/session.tmp\"\n"
                                              "readlink /proc/$$/fd/2 > \"$d/stderr.tmp\"\n"
                                              "printf '%s\\n' \"$$\" \"$@\" > \"$d/args.tmp\"\n"
                                              "mv \"$d/fds.tmp\" \"$d/fds\"; mv \"$d/session.tmp\" "
                                              "\"$d/session\"; mv \"$d/stderr.tmp\" \"$d/stderr\"; "
                                              "mv \"$d/args.tmp\" \"$d/args\"\n")
                                   .arg(dir.path());
        options.ReporterArguments = {QStringLiteral("-c"), script, QStringLiteral("reporter")};
        ASSERT_TRUE(InstallFatalSignalHandlers(options));
    }

    QTemporaryDir dir;
    struct rlimit savedCoreLimit = {};
};

TEST_F(FatalSignal, EachFaultIsLoggedLeavesAnOwnerOnlyCrashLogStartsTheReporterAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    enum TLogState
    {
        NoLog,
        LogFile,
        LogWindow
    };
    struct Case
    {
        const char *What;
        void (*Fault)();
        int Signal;
        TLogState Log;
        bool NameTaken; // every crash-log name of the next seconds exists, as links
    };
    const Case cases[] = {
        {"write to a protected page", WriteToAProtectedPage, SIGSEGV, LogFile, false},
        {"stack overflow", OverflowTheStack, SIGSEGV, NoLog, false},
        {"stack overflow in a worker", OverflowAWorkersStack, SIGSEGV, LogWindow, false},
        {"abort", Abort, SIGABRT, NoLog, true},
        {"illegal instruction", ExecuteAnIllegalInstruction, SIGILL, LogFile, false},
        {"bus error", ReadBeyondAMappedFile, SIGBUS, NoLog, false},
        {"arithmetic signal sent", SendArithmeticSignal, SIGFPE, LogWindow, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        const QString logFile = In(QStringLiteral("Log.txt"));
        const QString target = In(QStringLiteral("elsewhere.txt"));
        const QDateTime started = QDateTime::currentDateTime();
        if (c.NameTaken) {
            ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
            for (int s = 0; s < 30; ++s)
                QFile::link(target, QDir(Folder()).filePath(started.addSecs(s).toString(
                                        QStringLiteral("'CrashLog 'yyyy-MM-dd hh-mm-ss'.txt'"))));
        }

        EXPECT_EXIT(
            {
                Install();
                FatalSignalRecordLogLine(QStringLiteral("a line before"));
                FatalSignalRecordLogLine(QStringLiteral("the last line before"));
                // Not closed on exec: the reporter must not get it all the same.
                FatalSignalSetLogFile(c.Log == LogFile ? ::open(QFile::encodeName(logFile).constData(),
                                                                O_WRONLY | O_CREAT | O_APPEND, 0600)
                                                       : -1);
                FatalSignalSetLogWindowShown(c.Log == LogWindow);
                c.Fault();
            },
            ::testing::KilledBySignal(c.Signal),
            QByteArray(FatalSignalText(c.Signal)).split(' ').first().constData());

        // The crash log.
        QStringList logs = QDir(Folder()).entryList({QStringLiteral("CrashLog *.txt")},
                                                    QDir::Files | QDir::System, QDir::Name);
        if (c.NameTaken)
            logs = logs.filter(QStringLiteral(" (2).txt"));
        ASSERT_EQ(logs.size(), 1);
        const QString crashLog = QDir(Folder()).filePath(logs[0]);
        EXPECT_FALSE(QFileInfo(crashLog).isSymLink());
        EXPECT_EQ(test::FileMode(crashLog), 0600);
        const QDateTime stamp =
            QDateTime::fromString(logs[0].left(28), QStringLiteral("'CrashLog 'yyyy-MM-dd hh-mm-ss"));
        ASSERT_TRUE(stamp.isValid()) << logs[0].toStdString();
        EXPECT_LE(std::abs(stamp.secsTo(started)), 30) << logs[0].toStdString();
        if (c.NameTaken) {
            EXPECT_EQ(QFileInfo(target).size(), 0);
        }

        const QStringList lines = Lines(crashLog);
        const QStringList report{
            QStringLiteral("Unhandled exception: ") + QString::fromLatin1(FatalSignalText(c.Signal)),
            QString::asprintf("Exception code: 0x%04X", c.Signal), QStringLiteral("Exception flags: 0x"),
            QStringLiteral("Number of parameters: 0"), QStringLiteral("Exception address: 0x")};
        ASSERT_EQ(lines.size(), 4 + report.size()) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.mid(0, 4),
                  (QStringList{QStringLiteral("Header one"), QStringLiteral("Header two"),
                               QStringLiteral("a line before"), QStringLiteral("the last line before")}));
        for (qsizetype i = 0; i < report.size(); ++i)
            EXPECT_TRUE(lines[4 + i].contains(QStringLiteral(" : ") + report[i]))
                << lines[4 + i].toStdString();
        // The log file gets the same report; without one, nothing is written anywhere else.
        if (c.Log == LogFile) {
            EXPECT_EQ(Lines(logFile), lines.mid(4));
        } else {
            EXPECT_FALSE(QFile::exists(logFile));
        }

        // The reporter: the crash log and the word; only the standard descriptors (and the
        // listing's own); a session of its own.
        ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(In(QStringLiteral("args"))); }, 20s));
        const QStringList args = Lines(In(QStringLiteral("args")));
        ASSERT_EQ(args.size(), 3);
        EXPECT_EQ(args[1], crashLog);
        EXPECT_EQ(args[2], c.Log == NoLog ? kReporterAskLogging : kReporterLogKept);
        EXPECT_EQ(Lines(In(QStringLiteral("session"))), QStringList{args[0]});
        EXPECT_EQ(Lines(In(QStringLiteral("fds"))), (QStringList{QStringLiteral("0"), QStringLiteral("1"),
                                                                 QStringLiteral("2"), QStringLiteral("3")}));
        // Standard error that takes output is the reporter's too.
        EXPECT_NE(Lines(In(QStringLiteral("stderr"))), QStringList{QStringLiteral("/dev/null")});
    }
}

// ---- Standard error that blocks --------------------------------------------------------------------

// Fills `fd` (a pipe's or a socket's end that only this process holds) until it takes no more.
void Fill(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

// Standard error that blocks every write, as the named thing does; -1 when it cannot be made.
// The other end stays open and unread.
int BlockingStderr(const char *what)
{
    int ends[2] = {-1, -1};
    if (std::strcmp(what, "pipe") == 0) {
        if (::pipe(ends) != 0)
            return -1;
        Fill(ends[1]);
        return ends[1];
    }
    if (std::strcmp(what, "socket") == 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return -1;
        Fill(ends[1]);
        return ends[1];
    }
    // A terminal whose output is stopped, as Ctrl-S stops it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return -1;
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::tcflow(terminal, TCOOFF) != 0)
        return -1;
    return terminal;
}

TEST_F(FatalSignal, StandardErrorThatBlocksHoldsNothingBackAndTheProcessEndsByItsSignal)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const char *const cases[] = {"pipe", "socket", "stopped terminal"};
    for (const char *what : cases) {
        SCOPED_TRACE(what);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        const QString logFile = In(QStringLiteral("Log.txt"));
        EXPECT_EXIT(
            {
                const int blocking = BlockingStderr(what);
                if (blocking < 0 || ::dup2(blocking, STDERR_FILENO) < 0)
                    std::_Exit(2);
                Install();
                FatalSignalRecordLogLine(QStringLiteral("the last line before"));
                FatalSignalSetLogFile(::open(QFile::encodeName(logFile).constData(),
                                             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
                WriteToAProtectedPage();
            },
            ::testing::KilledBySignal(SIGSEGV), "");

        // The log line, the crash log, the reporter (with standard error it can write to).
        EXPECT_TRUE(Lines(logFile).value(0).endsWith(
            QStringLiteral(" : Unhandled exception: SIGSEGV (segmentation fault)")))
            << Lines(logFile).join(QLatin1Char('\n')).toStdString();
        const QStringList logs = QDir(Folder()).entryList({QStringLiteral("CrashLog *.txt")}, QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        const QString crashLog = QDir(Folder()).filePath(logs[0]);
        EXPECT_EQ(Lines(crashLog).value(2), QStringLiteral("the last line before"));
        ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(In(QStringLiteral("args"))); }, 20s));
        EXPECT_EQ(Lines(In(QStringLiteral("args"))).value(1), crashLog);
        EXPECT_EQ(Lines(In(QStringLiteral("stderr"))), QStringList{QStringLiteral("/dev/null")});
    }
}

// The disk is full when the program crashes, or fills part-way through the crash log: nothing of
// the crash log is left, the note on standard error says it could not be written and why, and
// the reporter gets the error number after the logging word, so that it offers nothing to mail.
TEST_F(FatalSignal, ACrashLogTheDiskDoesNotTakeWholeIsRemovedAndTheNoteAndTheReporterSaySo)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case
    {
        const char *What;
        rlim_t Room;
    };
    // The header and the log lines take 57 bytes, the report's lines some 300 more.
    const Case cases[] = {{"a full disk", 0}, {"a disk that fills part-way", 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // The child's standard error: a pipe, since the death test's own capture is a file, which
        // the full disk would not take either.
        int note[2] = {-1, -1};
        ASSERT_EQ(::pipe2(note, O_CLOEXEC), 0);
        EXPECT_EXIT(
            {
                ::dup2(note[1], STDERR_FILENO);
                Install();
                FatalSignalRecordLogLine(QStringLiteral("a line before"));
                FatalSignalRecordLogLine(QStringLiteral("the last line before"));
                const test::TFullDisk full(c.Room);
                WriteToAProtectedPage();
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        ::fcntl(note[0], F_SETFL, O_NONBLOCK);
        char written[4096];
        const ssize_t length = ::read(note[0], written, sizeof written);
        ::close(note[0]);
        ::close(note[1]);
        const QString noted = QString::fromUtf8(written, length > 0 ? length : 0);
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^Lumidor: SIGSEGV \\(segmentation fault\\); the crash log "
                                       "could not be written: ") +
                        QRegularExpression::escape(QDir(Folder()).filePath(QStringLiteral("CrashLog "))) +
                        QStringLiteral("[-0-9 ]+\\.txt: File too large\n$"))
                        .match(noted)
                        .hasMatch())
            << noted.toStdString();

        EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList());
        ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(In(QStringLiteral("args"))); }, 20s));
        const QStringList args = Lines(In(QStringLiteral("args")));
        EXPECT_EQ(args.size(), 4) << args.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(args.value(1).startsWith(QDir(Folder()).filePath(QStringLiteral("CrashLog "))))
            << args.value(1).toStdString();
        EXPECT_EQ(args.value(2), kReporterAskLogging);
        EXPECT_EQ(args.value(3), QString::number(EFBIG));
    }
}

TEST_F(FatalSignal, ALongLogKeepsItsMostRecentWholeLinesAfterTheTrimMarker)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // Far more than the crash log keeps, each line 100 bytes with its number.
    const int count = 5000;
    const auto line = [](int n) {
        return QStringLiteral("line %1 ").arg(n, 5, 10, QLatin1Char('0')).leftJustified(99, QLatin1Char('.'));
    };
    EXPECT_EXIT(
        {
            Install();
            for (int n = 0; n < count; ++n)
                FatalSignalRecordLogLine(line(n));
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "SIGSEGV");
    const QStringList logs = QDir(Folder()).entryList({QStringLiteral("CrashLog *.txt")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines = Lines(QDir(Folder()).filePath(logs[0]));
    ASSERT_GT(lines.size(), 2 + 1 + 5);
    EXPECT_EQ(lines[2], QStringLiteral("..."));
    // Whole lines, in order, up to the last one before the crash.
    const QStringList kept = lines.mid(3, lines.size() - 3 - 5);
    const int first = kept.first().mid(5, 5).toInt();
    EXPECT_GT(first, 0);
    for (int i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], line(first + i)) << i;
    EXPECT_EQ(first + kept.size(), count);
    EXPECT_GE(kept.size() * 100, 250 * 1024);
}

} // namespace
} // namespace lumidor
