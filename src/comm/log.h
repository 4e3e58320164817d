#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QIODevice;

namespace lumidor {

// Appends a time-stamped line to the shared log from any thread: the pending list (capped),
// a note to a shown log window, and the log file when file logging is on.
void AddToLog(const QString &message);

// Puts a crash text on the error list and tells the main window, which raises it in the main
// thread.
void AddToErrorLog(const QString &message);

// ---- Lines ---------------------------------------------------------------------------------

// "<short date> <long time> : <message>" in the system locale, at the clock's current time.
QString LogLine(const QString &message);
// The date-and-time part of a log line.
QString LogTimeText(const QDateTime &when);

// The pending list never reaches this many lines: at this size the oldest kPendingLogTrim lines
// go and the new first line reads "...".
inline constexpr int kPendingLogCap = 1000;
inline constexpr int kPendingLogTrim = 100;

// The lines not yet shown, taken off the list (the main window's log-lines message moves them
// into the log window).
QStringList TakePendingLogLines();
// A copy of the lines not yet shown (the crash log).
QStringList PendingLogLines();

// Whether the log window is shown; while it is, every new line is announced (LinesPending). The
// main window sets it with its logging action.
void SetLogWindowShown(bool shown);
bool LogWindowShown();

// The log as its window follows it: a thread-safe log that the window subscribes to. Lines are
// added in any thread; LinesPending is emitted in the main thread, once for every line added
// while the log window is shown and once for every RequestPendingLogLines, and the subscriber
// then takes the lines (TakePendingLogLines). Lines that arrive meanwhile come with the next one.
class TLogSignals final : public QObject
{
    Q_OBJECT

signals:
    void LinesPending();
};
TLogSignals &LogSignals();
// Any thread: LinesPending soon, in the main thread (the log window asks so when it opens).
// Nothing without an application object.
void RequestPendingLogLines();

// The oldest crash text not yet raised, taken off the error list (the main window's handler of
// private message 18); none when the list is empty.
std::optional<QString> TakeThreadError();

// ---- The log file ---------------------------------------------------------------------------

// $XDG_DATA_HOME/Lumidor/Log.txt
QString LogFileName();

// Opens (appending) or creates the log file and writes its header: the "Start logging to file"
// line, the program title and version, and the system's version. On failure file logging stays
// off and the error reporter gets "Opening log file failed with error: <why>.". Returns whether
// file logging is on. Starting while the file is open already does nothing.
bool StartLogFile();
// Writes "Stop logging to file" and closes the file; file logging is off afterwards. Failures
// are ignored. Does nothing when the file is not open.
void StopLogFile();
// Whether log lines go to the file (the file is open).
bool SaveLogToFile();

// Shows the message of a failed StartLogFile (the application wires a message box here). Called
// in the thread that called StartLogFile, with no log lock held. Empty: the text goes to stderr.
void SetLogFileErrorReporter(std::function<void(const QString &text)> reporter);

// Opens the log file's device for appending; it must come back open for writing or throw
// lumidor::Exception. Tests put a failing device here. Empty: the real file.
using LogFileOpener = std::function<std::unique_ptr<QIODevice>(const QString &fileName)>;
void SetLogFileOpener(LogFileOpener opener);

// ---- Header texts ---------------------------------------------------------------------------

// "Linux <distribution> Version <kernel release> (64-bit)": the system line of log headers.
QString OsVersionString();

// "Location: N01 02 03, W04 05 06"-like text of the "Location" settings (degrees, minutes and
// seconds with at least two digits). Reads the installed settings.
QString LogLocation();

// ---- Tests ----------------------------------------------------------------------------------

// Empties the pending and error lists, closes the log file without a line, forgets the window
// flag, the reporter and the opener.
void ResetLogForTests();

} // namespace lumidor
