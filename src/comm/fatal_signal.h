#pragma once

// What happens when the operating system ends the program for a fault (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) or the program aborts (SIGABRT): the report of an unhandled exception, as far as a
// crashed process can still give it. Everything the handler needs is prepared while the program
// runs normally (the crash log's folder and header, the reporter's command line, the log's time
// format with its names and digits, a table of the local time's UTC offsets); after the signal
// it makes only async-signal-safe calls:
//   1. the log lines "Unhandled exception: SIGSEGV (segmentation fault)" and the signal's
//      details go to the log file when file logging is on;
//   2. the crash log "CrashLog yyyy-mm-dd hh-mm-ss.txt" (owner-only, never an existing file)
//      gets the header lines, the most recent log lines and those lines; should any write or
//      the close fail (a full disk), what was written of it is removed;
//   3. the crash reporter (the program itself in its reporter mode, which asks the user the
//      crash questions) is started by fork and exec, in a session of its own, with no
//      descriptor of the crashed process but the standard three (standard error replaced by
//      /dev/null when it cannot take output); a crash log that could not be written whole is
//      passed on with the error number, so that the reporter says so instead of offering it;
//   4. a note naming the signal and the crash log, or saying that the crash log could not be
//      written and why, goes to standard error, as far as it takes it without blocking (a
//      terminal stopped with Ctrl-S or a full pipe takes nothing);
//   5. the signal's default action ends the process, so its parent sees it killed by the
//      signal. A second thread that faults meanwhile waits for the first one to finish; should
//      the report hang (a stuck file system), an alarm ends the process by the same signal
//      after 30 seconds.
//
// The time stamps (the crash log's name, the log lines) come from clock_gettime and a table of
// the system time zone's offsets made at installation, formatted by hand (signal_safe_text.h);
// the texts of the error numbers are looked up at installation too.
//
// The handler runs on an alternate signal stack, so that a stack overflow is reported too: the
// installing thread gets one for good, and every worker thread one while it runs
// (TAltSignalStack).

#include "comm/signal_safe_text.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstddef>
#include <signal.h>

namespace lumidor {

inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct TFatalSignalOptions
{
    // Where the crash logs go.
    QString CrashLogFolder;
    // The first lines of every crash log (the program's title and version, the system's line).
    QStringList HeaderLines;
    // The reporter: a program and its first arguments; the handler adds the crash log's path
    // and one of the two words below, and, when the crash log could not be written whole, the
    // error number (errno) that says why. No program: none is started.
    QString ReporterProgram;
    QStringList ReporterArguments;
};

// The reporter's last argument: whether neither the log window nor file logging was on when the
// program crashed (then the reporter asks whether to switch file logging on).
inline const QString kReporterAskLogging = QStringLiteral("asklogging");
inline const QString kReporterLogKept = QStringLiteral("logkept");

// Prepares everything and installs the handlers of kFatalSignals (a later call prepares again).
// Also gives the calling thread an alternate signal stack for good. False when a handler could
// not be installed.
bool InstallFatalSignalHandlers(const TFatalSignalOptions &options);

// "SIGSEGV (segmentation fault)" and the like for the handled signals; nullptr for others.
const char *FatalSignalText(int signal);

// ---- Fed by the log -------------------------------------------------------------------------

// Keeps `line` among the recent log lines that a crash log holds (the last 256 KiB). One writer
// at a time: the log calls it under its lock.
void FatalSignalRecordLogLine(const QString &line);
// The open log file's descriptor (-1: file logging is off).
void FatalSignalSetLogFile(int fd);
// Whether the log window is shown.
void FatalSignalSetLogWindowShown(bool shown);

// An alternate signal stack for the calling thread while the object lives (the previous one
// comes back afterwards); none is set when the thread has one at least as large already.
class TAltSignalStack
{
public:
    TAltSignalStack();
    ~TAltSignalStack();
    TAltSignalStack(const TAltSignalStack &) = delete;
    TAltSignalStack &operator=(const TAltSignalStack &) = delete;

    // Leaves the stack in place for good (the installing thread's).
    void Keep() { m_keep = true; }

private:
    void *m_memory = nullptr;
    std::size_t m_size = 0;
    stack_t m_previous = {};
    bool m_keep = false;
};

} // namespace lumidor
