#pragma once

// What the process runs from its entry to its end. The first argument decides the mode:
//   "update"    the updater: a short-lived copy of the new program that puts itself in place of
//               the installed program file, starts it with "restart" and ends;
//   "restarted" the freshly installed program: it waits until the installing instance has let go
//               of its lock, then starts as usual and says it is up (start_report.h); followed by
//               "updatenotinstalled" and the reason, it is the previous program, put back after
//               an update that did not start, and says so in a box;
//   "crashreport" the crash reporter that the fatal-signal handler starts (crash_reporter.h):
//               it asks the crash questions and ends, with no window and no single-instance lock;
//   anything else (or nothing): the ordinary start, which hands the arguments to an instance
//               that already runs, or else creates the main window and runs the event loop.
// The mode words are compared exactly, case included ("Update" is an ordinary start).

#include "program/update_installer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace lumidor {

enum class TProgramMode
{
    Ordinary,
    Update,
    Restarted,
    CrashReport,
};

inline const QString CrashReportModeWord = QStringLiteral("crashreport");

TProgramMode ProgramMode(const QStringList &arguments);

struct THandOver;

// The first thing an ordinary start does, before it connects to the window system or sets up
// anything else: when a running instance's window answers at once, hand `arguments` (the
// process's own, as the command line gave them) over to it; the result is then this process's
// exit code. None when no running window answered, in another mode, or when an argument could
// be one of the toolkit's own options (the application object takes those out first, so the
// ordinary start handles that list).
std::optional<int> HandOverBeforeStart(const QStringList &arguments, const QString &workingFolder);
// The exit code of a second start, with the reason on the error output when arguments were not
// handed over.
int SecondStartExitCode(const THandOver &handOver);

// Set when the argument "restart" arrives (in practice forwarded by a second start, the updater's
// restart call); read by the installation's wait for the hand-shake. Main thread.
bool RestartRequested();
void SetRestartRequested(bool value);
// Set when the user accepts a downloaded update; read once after the event loop. Main thread.
bool UpdatePending();
void SetUpdatePending(bool value);
// The version the accepted update installs (what its signature must name). Main thread.
QString PendingUpdateVersion();
void SetPendingUpdateVersion(const QString &version);

// How the updater starts a program and reports a failure (tests record both).
struct TUpdaterHooks
{
    // Starts `program` with `arguments` in `workingFolder`, not waiting for it.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>
        StartProgram;
    // The one error box before the updater ends.
    std::function<void(const QString &text)> ShowError;
};
// The program's own: a detached process and the centred error box.
TUpdaterHooks DefaultUpdaterHooks();

// The updater mode: moves the installed program file of `targetFolder` aside (hidden), moves
// the new program file of `newFolder` in its place and starts it with "restart". The first
// failing step shows the error and ends the updater; nothing is rolled back. True when every
// step up to the start succeeded (the start's own result is ignored).
bool RunUpdater(const QString &newFolder, const QString &targetFolder, const TUpdaterHooks &hooks);

} // namespace lumidor
