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
//      gets the header lines, the most recent log lines and those lines;
//   3. the crash reporter (the program itself in its reporter mode, which asks the user the
//      crash questions) is started by fork and exec, in a session of its own, with no
//      descriptor of the crashed process but the standard three;
//   4. the signal's default action ends the process, so its parent sees it killed by the
//      signal. A second thread that faults meanwhile waits for the first one to finish.
//
// Local time after a signal: localtime_r is not async-signal-safe, so the handler adds to
// clock_gettime(CLOCK_REALTIME) the UTC offset in force, looked up in a table of the system
// time zone's offsets and transitions for the next two years, made when the handler is
// installed. The date and the time are then formatted by hand.
//
// The handler runs on an alternate signal stack, so that a stack overflow is reported too: the
// installing thread gets one for good, and every worker thread one while it runs
// (TAltSignalStack).

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <csignal>
#include <cstddef>
#include <cstdint>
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
    // and one of the two words below. No program: none is started.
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

// ---- Parts, for the handler and its tests ----------------------------------------------------

// The log's date-and-time text (the locale's short date, a blank, its long time) and the crash
// log's "yyyy-mm-dd hh-mm-ss", formatted by hand without allocating: prepared from a locale and
// a time zone, then usable in a signal handler.
class TSignalSafeTimeFormat
{
public:
    // Prepares the formats, names and digits of `locale` and the offsets of `zone` from
    // `fromMSecs` (milliseconds since the epoch) on, for two years.
    void Prepare(const QLocale &locale, const QTimeZone &zone, qint64 fromMSecs);

    // Each writes at most `capacity` bytes of UTF-8 (no terminator) and returns how many.
    std::size_t LogTime(qint64 msecs, char *out, std::size_t capacity) const;
    std::size_t FileStamp(qint64 msecs, char *out, std::size_t capacity) const;

    struct TToken
    {
        char Field = 0;           // 0: literal text
        std::uint8_t Repeat = 0;  // the field's width (1 to 4)
        std::uint16_t Offset = 0; // literal: where its text starts in m_literals
        std::uint16_t Length = 0; // literal: its length
    };
    struct TPattern
    {
        static constexpr int Capacity = 48;
        TToken Tokens[Capacity];
        int Count = 0;
        bool TwelveHour = false;
    };
    struct TOffset
    {
        std::int64_t FromSecs = 0; // in force from this moment (seconds since the epoch)
        std::int32_t Offset = 0;   // seconds east of UTC
        char Abbreviation[24] = {};
    };

private:
    struct TBrokenDown;
    const TOffset &OffsetAt(std::int64_t secs) const;
    TBrokenDown BreakDown(qint64 msecs) const;
    std::size_t Format(const TPattern &pattern, const TBrokenDown &time, char *out,
                       std::size_t capacity) const;
    void Parse(const QString &format, bool date, TPattern &pattern);
    bool AddLiteral(const QString &text, TPattern &pattern);

    static constexpr int kNameBytes = 64;
    TPattern m_date;
    TPattern m_time;
    char m_literals[512] = {};
    std::size_t m_literalsUsed = 0;
    char m_digits[10][8] = {};
    char m_monthNames[2][12][kNameBytes] = {}; // short, long
    char m_dayNames[2][7][kNameBytes] = {};    // short, long; Monday first
    char m_amPm[3][2][kNameBytes] = {};        // as written, upper case, lower case; am, pm
    TOffset m_offsets[16];
    int m_offsetCount = 0;
};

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
