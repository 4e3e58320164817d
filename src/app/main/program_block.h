#pragma once

// What the process runs from its entry to its end. The first argument decides the mode
// (program/program_mode.h): the updater, the freshly installed program, the crash reporter, or
// the ordinary start, which hands the arguments to an instance that already runs, or else
// creates the program and its main window (running_program.h) and runs the event loop.

#include "program/program_mode.h"

#include "program/update_installer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace lumidor {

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

// The updater mode: keeps the installed program file of `targetFolder` under its hidden name,
// puts the new program file of `newFolder` in its place and starts it with "restart". A whole
// program stays at the program's path at every instant: the new file is staged beside it (with
// its mode) and takes its place in one rename, the installed file having got its second name
// first. The first failing step shows the error and ends the updater, leaving the installed
// program where it was. True when every step up to the start succeeded (the start's own result
// is ignored).
bool RunUpdater(const QString &newFolder, const QString &targetFolder, const TUpdaterHooks &hooks);

} // namespace lumidor
