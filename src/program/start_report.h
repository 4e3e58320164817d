#pragma once

// How a freshly installed program tells the process that installed it that it is up, so that an
// update counts as installed only once the new program really runs.
//
// The installer starts the new program with the write end of a pipe open as the descriptor
// named in the environment variable LUMIDOR_UP_FD; both ends are close-on-exec everywhere but in
// that one child, whose own copy is not. The program takes the channel first thing (the variable
// is removed and the descriptor made close-on-exec, so nothing it starts inherits either) and,
// once it holds the single-instance lock and has created its main window, writes "up" once and
// closes it. A program that ends, is ended by a signal or stays silent past the bound has not
// started; the installer then puts the previous program back.
//
// Widget-free. Processes are spawned with posix_spawn in a session of their own (as a detached
// start), and a child that has not reported is reaped.

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <sys/types.h>

namespace lumidor {

inline constexpr char StartReportVariable[] = "LUMIDOR_UP_FD";
// What the program writes on the channel.
inline constexpr char StartReportWord[] = "up\n";

// ---- The started program's side -------------------------------------------------------------

// First thing in main, before any thread exists: takes the channel named in the environment.
// The variable is removed whatever it holds; the descriptor is kept (close-on-exec) only when it
// is the write end of a pipe and not a standard stream, else it is left alone.
void TakeStartReportChannel();
// Says "up" on the channel taken, once, and closes it; nothing when there is none. A reader that
// has gone does not end the program (no SIGPIPE).
void ReportStarted();

// ---- The installer's side -------------------------------------------------------------------

// What came of a start.
struct TStartReport
{
    bool Up = false;
    // Why it did not come up: "it ended with exit code 1", "it was ended by signal 11", "it did
    // not report within 30 seconds", "it cannot be started: ...".
    QString Failure;
};

// A program started with the channel, whose report is awaited.
class TReportingStart
{
public:
    // Starts `program` with `arguments` in `workingFolder`; none, with the reason in `failure`,
    // when it cannot be started.
    static std::unique_ptr<TReportingStart> Start(const QString &program, const QStringList &arguments,
                                                  const QString &workingFolder, QString &failure);
    ~TReportingStart();
    TReportingStart(const TReportingStart &) = delete;
    TReportingStart &operator=(const TReportingStart &) = delete;

    // Waits at most `limit` for the program to say it is up. When it ends first, the reason (it is
    // reaped); after `limit` it and its process group are killed and reaped first. A program that
    // said "up" goes on running and is not waited for.
    TStartReport AwaitReport(std::chrono::milliseconds limit);
    // Ends a program whose report is no longer awaited (killed with its process group, reaped).
    void Kill();

    pid_t Pid() const { return m_pid; }

private:
    TReportingStart(pid_t pid, int readEnd) : m_pid(pid), m_readEnd(readEnd) {}

    pid_t m_pid;
    int m_readEnd;
    bool m_reaped = false;
};

// "it did not report within 30 seconds" for a bound of 30 s.
QString NotReportedText(std::chrono::milliseconds limit);

} // namespace lumidor
