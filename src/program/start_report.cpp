#include "program/start_report.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lumidor {

namespace {

// The channel taken from the environment (-1: none).
int g_reportChannel = -1;

// The descriptor the child finds its end of the pipe at: a fixed small number, so that any
// program (a shell script included) can write to it.
constexpr int ChildReportFd = 3;
// The installer keeps its own ends above the standard streams and the child's number, so that
// an installer started with a standard stream closed cannot hand the pipe out as one.
constexpr int ParentFdFloor = 10;

// A decimal descriptor number, nothing else.
int ParseDescriptor(const char *text)
{
    if (!text || !*text || std::strlen(text) > 9)
        return -1;
    int value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        value = value * 10 + (*c - '0');
    }
    return value;
}

QString StatusText(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("it ended with exit code ") + QString::number(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("it was ended by signal ") + QString::number(WTERMSIG(status));
    return QStringLiteral("it ended");
}

pid_t WaitForChild(pid_t pid, int *status, int flags)
{
    pid_t done = 0;
    do
        done = ::waitpid(pid, status, flags);
    while (done < 0 && errno == EINTR);
    return done;
}

} // namespace

void TakeStartReportChannel()
{
    const char *value = std::getenv(StartReportVariable);
    if (!value)
        return;
    const int fd = ParseDescriptor(value);
    ::unsetenv(StartReportVariable);
    if (fd <= STDERR_FILENO || g_reportChannel >= 0)
        return;
    struct stat info = {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || flags < 0 || (flags & O_ACCMODE) != O_WRONLY)
        return;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return;
    g_reportChannel = fd;
}

void ReportStarted()
{
    if (g_reportChannel < 0)
        return;
    const int fd = g_reportChannel;
    g_reportChannel = -1;
    // An installer that has gone leaves a pipe without a reader: the write fails, and the signal
    // it raises for this thread is taken back instead of ending the program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written = 0;
    do
        written = ::write(fd, StartReportWord, sizeof StartReportWord - 1);
    while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        const timespec none = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(fd);
}

QString NotReportedText(std::chrono::milliseconds limit)
{
    const double seconds = double(limit.count()) / 1000.0;
    return QStringLiteral("it did not report within ") + QString::number(seconds, 'g', 6) +
           (seconds == 1.0 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

std::unique_ptr<TReportingStart> TReportingStart::Start(const QString &program, const QStringList &arguments,
                                                        const QString &workingFolder, QString &failure)
{
    const auto errorText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        failure = QStringLiteral("it cannot be started: ") + errorText(errno);
        return nullptr;
    }
    const int readEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, ParentFdFloor);
    const int writeEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, ParentFdFloor);
    const int dupError = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    if (readEnd < 0 || writeEnd < 0) {
        if (readEnd >= 0)
            ::close(readEnd);
        if (writeEnd >= 0)
            ::close(writeEnd);
        failure = QStringLiteral("it cannot be started: ") + errorText(dupError);
        return nullptr;
    }

    // Everything the child needs is prepared here: between its creation and the new program
    // only the spawn's own steps run.
    const QByteArray file = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(workingFolder);
    std::vector<QByteArray> argumentBytes{file};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    const std::string variable = std::string(StartReportVariable) + '=';
    std::string channel = variable + std::to_string(ChildReportFd);
    std::vector<char *> envp;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, variable.c_str(), variable.size()) != 0)
            envp.push_back(*entry);
    }
    envp.push_back(channel.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // dup2 clears close-on-exec on the child's copy alone.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, ChildReportFd);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // A session of its own, no blocked signals and default dispositions, as a detached start.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, file.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(writeEnd);
    if (spawned != 0) {
        ::close(readEnd);
        failure = QStringLiteral("it cannot be started: ") + errorText(spawned);
        return nullptr;
    }
    return std::unique_ptr<TReportingStart>(new TReportingStart(pid, readEnd));
}

TReportingStart::~TReportingStart()
{
    ::close(m_readEnd);
}

TStartReport TReportingStart::AwaitReport(std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    // The pipe and the child's end are watched together: the child may end holding nothing back
    // (its end closes with it), or a process it started may keep the pipe open after it ended.
    constexpr std::chrono::milliseconds Slice{25};
    QByteArray said;
    bool open = true;
    const auto saidUp = [&] { return said.startsWith(QByteArray(StartReportWord).trimmed()); };
    const auto readAvailable = [&](int waitMs) {
        pollfd watched = {m_readEnd, POLLIN, 0};
        if (::poll(&watched, 1, waitMs) <= 0)
            return;
        char buffer[64];
        const ssize_t got = ::read(m_readEnd, buffer, sizeof buffer);
        if (got > 0 && said.size() < 64)
            said.append(buffer, qsizetype(got));
        else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            open = false;
    };
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int waitMs = int(std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(0), Slice).count());
        if (open)
            readAvailable(waitMs);
        else
            ::poll(nullptr, 0, waitMs);
        if (saidUp())
            return {true, {}};
        int status = 0;
        if (WaitForChild(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            // What it wrote before it ended still counts.
            while (open && !saidUp()) {
                const qsizetype before = said.size();
                readAvailable(0);
                if (said.size() == before)
                    break;
            }
            if (saidUp())
                return {true, {}};
            return {false, StatusText(status)};
        }
        if (Clock::now() >= deadline) {
            Kill();
            return {false, NotReportedText(limit)};
        }
    }
}

void TReportingStart::Kill()
{
    if (m_reaped)
        return;
    // Its session's process group: what it started before it was given up ends with it.
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    int status = 0;
    WaitForChild(m_pid, &status, 0);
    m_reaped = true;
}

} // namespace lumidor
