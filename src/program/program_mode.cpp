/*
 * Sorts an argument list by its first word, both for a process choosing its mode and for a list to
 * be carried out, and holds the one restart flag, which lasts as long as the process.
 */
#include "program/program_mode.h"

#include "comm/services.h"

namespace lumidor {

namespace {

bool g_restartRequested = false;

} // namespace

TProgramMode ProgramMode(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return TProgramMode::Ordinary;
    if (arguments.first() == UpdateModeWord)
        return TProgramMode::Update;
    if (arguments.first() == RestartedModeWord)
        return TProgramMode::Restarted;
    if (arguments.first() == CrashReportModeWord)
        return TProgramMode::CrashReport;
    return TProgramMode::Ordinary;
}

bool TakeModeWord(const QStringList &arguments)
{
    // An empty list counts as taken, so the caller looks for no X10 command in it.
    if (arguments.isEmpty())
        return true;
    if (arguments.first() == RestartWord) {
        SetRestartRequested(true);
        return true;
    }
    return arguments.first() == RestartedModeWord;
}

bool RestartRequested()
{
    return g_restartRequested;
}

void SetRestartRequested(bool value)
{
    g_restartRequested = value;
}

std::optional<QString> UpdateNotInstalledNotice(const QStringList &arguments)
{
    // The size is tested first, so the three indexes below are valid; a list with a fourth word
    // gives no notice.
    if (arguments.size() != 3 || arguments[0] != RestartedModeWord || arguments[1] != UpdateNotInstalledWord)
        return std::nullopt;
    return QStringLiteral("The update could not be installed: the new version of Lumidor did not start (") +
           PrintableText(arguments[2], 200) +
           QStringLiteral(").\nThe previous version has been put back and is running again.");
}

} // namespace lumidor
