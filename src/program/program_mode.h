#pragma once

// The words the program's own processes start one another with, read here alone. The first
// argument decides the mode of a process:
//   "update"      the updater: a short-lived copy of the new program that puts itself in place of
//                 the installed program file, starts it with "restart" and ends;
//   "restarted"   the freshly installed program: it waits until the installing instance has let
//                 go of its lock, then starts as usual and says it is up; followed by
//                 "updatenotinstalled" and the reason, it is the previous program, put back after
//                 an update that did not start, and says so in a box (and does not check for
//                 updates at once);
//   "crashreport" the crash reporter that the fatal-signal handler starts: it asks the crash
//                 questions and ends, with no window and no single-instance lock;
//   anything else (or nothing): the ordinary start.
// "restart" is an ordinary start, whose list a running instance takes as the updater's restart
// call: it sets the restart request, and nothing else in that list is carried out.
// The words are compared exactly, case included ("Update" is an ordinary start).

#include <QString>
#include <QStringList>

#include <optional>

namespace lumidor {

enum class TProgramMode
{
    Ordinary,
    Update,
    Restarted,
    CrashReport,
};

inline const QString UpdateModeWord = QStringLiteral("update");
inline const QString RestartedModeWord = QStringLiteral("restarted");
inline const QString CrashReportModeWord = QStringLiteral("crashreport");
inline const QString RestartWord = QStringLiteral("restart");
// The word that follows "restarted" when the previous program is started again after an update
// that could not be installed; the reason follows it.
inline const QString UpdateNotInstalledWord = QStringLiteral("updatenotinstalled");

TProgramMode ProgramMode(const QStringList &arguments);

// The mode word a list handed to the running program (or its own at start) begins with: true
// when it is one, and nothing else in the list is to be carried out. "restart" sets the restart
// request; the freshly installed program's "restarted" is the program block's, which has done
// with it.
bool TakeModeWord(const QStringList &arguments);

// Set when the word "restart" arrives (in practice handed over by a second start, the updater's
// restart call). Main thread.
bool RestartRequested();
void SetRestartRequested(bool value);

// The box the previous program shows when it was started so (its arguments): the update could
// not be installed, why, and that the previous version runs. None for any other arguments.
std::optional<QString> UpdateNotInstalledNotice(const QStringList &arguments);

} // namespace lumidor
