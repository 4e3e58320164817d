#pragma once

// The crash reporter. After a fatal signal the signal handler (comm/fatal_signal.h) has logged
// the crash and written its crash log; it then starts the program itself as
//     lumidor crashreport <crash log> asklogging|logkept [<error number>]
// which asks the crash handler's questions (mail the crash log; switch file logging on, when
// neither the log window nor file logging was on in the crashed program), writes the answers'
// settings and ends; an answer that cannot be stored is said in a box. The error number (errno)
// says that the crash log could not be written whole, and why: nothing is left of it, and the
// first box says so in place of the mail question. It shows no main window and takes no
// single-instance lock, so the program can start again at once, even while the questions are
// open.

#include "app/crash/crash_handler.h"

#include <QStringList>

namespace lumidor {

// The reporter's box when the answer Yes to the logging question cannot be stored (the settings
// file cannot be written); the failure follows.
inline const QString kReporterLoggingNotStored =
    QStringLiteral("File logging stays off: your answer could not be stored.\n");

// Prepares the running program's fatal-signal handler: the crash logs go into the data folder
// with the log's header lines, and this program is the reporter. False when a handler could
// not be installed.
bool InstallFatalSignalReport();

// The reporter mode, with the program's arguments (the mode word first). Arguments that do not
// name a crash log in the data folder (one that exists, unless an error number follows) end it
// at once: it mails nothing else. Returns the exit code.
int RunCrashReporter(const QStringList &arguments, TCrashHandlerOptions options = {});

} // namespace lumidor
