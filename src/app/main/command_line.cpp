#include "app/main/command_line.h"

#include "app/main/program_block.h"
#include "program/program_arguments.h"
#include "program/program_core.h"

#include "comm/log.h"

namespace lumidor {

namespace {

// The mode words of the self-update hand-shake: true when the list is one, with nothing else to
// do. "restart" sets the restart request; the freshly installed program's "restarted" is the
// program block's, which has done with it.
bool TakeModeWord(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return true;
    if (arguments.first() == QStringLiteral("restart")) {
        SetRestartRequested(true);
        return true;
    }
    return arguments.first() == QStringLiteral("restarted");
}

void RunCommand(TProgramCore &core, const QStringList &arguments, qsizetype start)
{
    if (start < arguments.size())
        core.RunX10Command(arguments, start);
}

} // namespace

void ProcessStartArguments(TProgramCore &core, const QStringList &arguments, const QString &workingFolder)
{
    if (!arguments.isEmpty())
        AddToLog(QStringLiteral("Param(s): ") + CommaText(arguments));
    // No mode word names a document, so the document comes first.
    const qsizetype start = core.Document().OpenStartDocument(arguments, workingFolder);
    if (!TakeModeWord(arguments))
        RunCommand(core, arguments, start);
}

void ProcessCommandLine(TProgramCore &core, const QStringList &arguments, const QString &workingFolder)
{
    if (!TakeModeWord(arguments))
        RunCommand(core, arguments, core.Document().OpenArgumentDocument(arguments, workingFolder));
}

void ProcessHandedOverParams(TProgramCore &core, const QStringList &arguments, const QString &workingFolder)
{
    AddToLog(QStringLiteral("Param(s) received: ") + CommaText(arguments));
    ProcessCommandLine(core, arguments, workingFolder);
}

} // namespace lumidor
