// The channel on which a freshly installed program says it is up: the program takes only the
// write end of a pipe named in its environment (and leaves anything else alone), takes the
// variable out of its environment, keeps the descriptor from what it starts, says "up" once and
// survives a reader that has gone; the installer's end of the pipe reaches the new program alone.

#include "program/start_report.h"

#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// What can be read from `fd` at once.
QByteArray ReadNow(int fd)
{
    QByteArray got;
    pollfd watched = {fd, POLLIN, 0};
    while (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN)) {
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, qsizetype(n));
    }
    return got;
}

bool Open(int fd)
{
    return ::fcntl(fd, F_GETFD) >= 0;
}

bool CloseOnExec(int fd)
{
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

class StartReport : public ::testing::Test
{
protected:
    StartReport()
    {
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_GT(ends[1], STDERR_FILENO);
    }
    ~StartReport() override
    {
        for (const int fd : ends) {
            if (fd >= 0 && Open(fd))
                ::close(fd);
        }
        qunsetenv(StartReportVariable);
    }
    int ends[2] = {-1, -1};
};

TEST_F(StartReport, TheProgramTakesOnlyAPipesWriteEndAndSaysUpOnce)
{
    QTemporaryDir folder;
    QFile regular(folder.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    const struct
    {
        const char *What;
        QByteArray Value;
    } refused[] = {
        {"not a number", "up"},
        {"a sign", "+" + QByteArray::number(ends[1])},
        {"blanks", " " + QByteArray::number(ends[1])},
        {"a standard stream", "2"},
        {"the read end", QByteArray::number(ends[0])},
        {"a file", QByteArray::number(regular.handle())},
        {"a closed descriptor", "999"},
        {"too large", "99999999999"},
        {"empty", ""},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.What);
        qputenv(StartReportVariable, r.Value);
        TakeStartReportChannel();
        EXPECT_FALSE(qEnvironmentVariableIsSet(StartReportVariable));
        ReportStarted();
        EXPECT_EQ(ReadNow(ends[0]), QByteArray());
        EXPECT_TRUE(Open(ends[1]));
        EXPECT_FALSE(CloseOnExec(ends[1]));
        EXPECT_TRUE(Open(regular.handle()));
    }

    qputenv(StartReportVariable, QByteArray::number(ends[1]));
    TakeStartReportChannel();
    // Nothing the program starts inherits the variable or the descriptor.
    EXPECT_FALSE(qEnvironmentVariableIsSet(StartReportVariable));
    EXPECT_TRUE(CloseOnExec(ends[1]));
    ReportStarted();
    EXPECT_EQ(ReadNow(ends[0]), QByteArray("up\n"));
    EXPECT_FALSE(Open(ends[1])) << "the channel stays open";
    ends[1] = -1;
    ReportStarted();
    EXPECT_EQ(ReadNow(ends[0]), QByteArray());
}

// An installer that has gone (killed while the new program started) must not take the new
// program with it: the word goes nowhere and the program goes on.
TEST_F(StartReport, AReaderThatHasGoneDoesNotEndTheProgram)
{
    ::close(ends[0]);
    ends[0] = -1;
    qputenv(StartReportVariable, QByteArray::number(ends[1]));
    TakeStartReportChannel();
    ReportStarted();
    EXPECT_FALSE(Open(ends[1]));
    ends[1] = -1;
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// The installer's end stays with the installer, the new program's end reaches the new program
// alone, as the descriptor its variable names; its word is heard.
TEST(StartReportInstaller, TheNewProgramAloneHoldsItsEndAndIsHeard)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("new"));
    const QString seen = folder.filePath(QStringLiteral("seen"));
    // How many of its descriptors are the channel's pipe, and what the channel's pipe is.
    ASSERT_TRUE(WriteFile(program,
                          "#!/bin/sh\n"
                          "channel=$(readlink /proc/$$/fd/\"$LUMIDOR_UP_FD\")\n"
                          "echo \"$LUMIDOR_UP_FD $(readlink /proc/$$/fd/* | grep -cxF \"$channel\") $channel $PWD $*\" > \"$1\"\n"
                          "echo up >&\"$LUMIDOR_UP_FD\"\n",
                          true));
    QString failure;
    std::unique_ptr<TReportingStart> started = TReportingStart::Start(program, {seen}, folder.path(), failure);
    ASSERT_TRUE(started) << failure.toStdString();
    const TStartReport report = started->AwaitReport(20s);
    EXPECT_TRUE(report.Up) << report.Failure.toStdString();
    const QList<QByteArray> words = ReadFile(seen).trimmed().split(' ');
    ASSERT_EQ(words.size(), 5) << ReadFile(seen).toStdString();
    EXPECT_EQ(words[0], "3");
    EXPECT_EQ(words[1], "1") << "the new program holds the installer's end too";
    EXPECT_TRUE(words[2].startsWith("pipe:")) << words[2].toStdString();
    EXPECT_EQ(words[3], QFile::encodeName(folder.path()));
    EXPECT_EQ(words[4], QFile::encodeName(seen));
    // Here only the installer's end, close-on-exec.
    int mine = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd);
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && words[2] == target) {
            ++mine;
            EXPECT_TRUE(CloseOnExec(fd.toInt()));
        }
    }
    EXPECT_EQ(mine, 1);
    // It said up and goes on by itself (here it ends): the installer does not wait for it.
    const pid_t pid = started->Pid();
    started.reset();
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

} // namespace
} // namespace lumidor::test
