/*
 * Carries out argument lists, the program's own at start and those handed over later. Both take
 * the same path: a mode word is tried first, and only without one does RunX10Command read, plan
 * and queue a command from the words after the document. Run has to come before Show, as it starts
 * the core whose settings-driven update check and prompt Show then uses.
 */
#include "program/program_start.h"

#include "program/program_arguments.h"
#include "program/program_core.h"
#include "program/program_mode.h"
#include "program/program_prompt.h"
#include "program/update_check.h"

#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/house.h"

#include <optional>

namespace lumidor {

// The core is held by reference and the window by plain pointer, so both must outlive this object.
TProgramStart::TProgramStart(TProgramCore &core, IStartWindow *window, TStartOptions options)
    : m_core(core), m_window(window), m_options(std::move(options))
{
}

void TProgramStart::Run()
{
    const QStringList &arguments = m_options.Arguments;
    if (!arguments.isEmpty())
        AddToLog(QStringLiteral("Param(s): ") + CommaText(arguments));
    // No mode word names a document, so the document comes first.
    const qsizetype commandStart = m_core.Document().OpenStartDocument(arguments, m_options.WorkingFolder);
    // True for an empty list too, so a start without arguments skips the command.
    if (!TakeModeWord(arguments))
        RunX10Command(m_core, arguments, commandStart);

    m_core.Start();
    if (m_window != nullptr)
        m_window->ProgramStarted();
    if (m_options.Connect)
        m_core.Connect();
}

void TProgramStart::Show(const std::function<void()> &shown)
{
    if (m_window != nullptr)
        m_window->ShowAtStart(Settings().Read(keys::Startup::StartMinimized));
    // The default is an empty std::function, and calling that would throw.
    if (shown)
        shown();
    // Put back after an update that did not start: said so, and that update is not offered
    // again at once.
    if (const std::optional<QString> notice = UpdateNotInstalledNotice(m_options.Arguments))
        m_core.Prompt().Tell(TPromptKind::Warning, *notice);
    else if (Settings().Read(keys::Startup::CheckForUpdates) > CheckNever &&
             m_core.UpdateChecker() != nullptr)
        m_core.UpdateChecker()->CheckForUpdateAutomatic();
}

void ProcessCommandLine(TProgramCore &core, const QStringList &arguments, const QString &workingFolder)
{
    // The document is opened while the call's arguments are evaluated, so a list with a mode word
    // opens none, unlike in Run.
    if (!TakeModeWord(arguments))
        RunX10Command(core, arguments, core.Document().OpenArgumentDocument(arguments, workingFolder));
}

void ProcessHandedOverParams(TProgramCore &core, const QStringList &arguments, const QString &workingFolder)
{
    AddToLog(QStringLiteral("Param(s) received: ") + CommaText(arguments));
    ProcessCommandLine(core, arguments, workingFolder);
}

void RunX10Command(TProgramCore &core, const QStringList &arguments, qsizetype start)
{
    // With one argument and a start of 1, nothing is left to read.
    if (start >= arguments.size())
        return;
    const TX10CommandWords words = ReadX10Command(arguments, start);
    // Reading errors do not end the command: they are logged, even without a controller, and
    // planning goes on.
    for (const QString &error : words.Errors)
        AddToLog(QStringLiteral("Command line: ") + error);
    TX10_Gateway *gateway = core.Gateway();
    if (!gateway)
        return;
    TCommandLineLookup lookup;
    lookup.UnitFunctions = [gateway](THouseCode h, TUnitCode u) {
        return gateway->UnitState(h, u).Functions;
    };
    // No house, or no device at that address, gives no duration.
    lookup.DeviceDimDuration = [&core](THouseCode h, TUnitCode u) -> std::optional<TDimDuration> {
        if (const TDevice *device = core.House() ? core.House()->FindDevice(h, u) : nullptr)
            return device->DimDuration;
        return std::nullopt;
    };
    const TCommandLinePlan plan = PlanX10Command(words, lookup);
    if (!plan.Error.isEmpty())
        AddToLog(QStringLiteral("Command line: ") + plan.Error);
    QueueX10Command(*gateway, plan, core.LocalIP());
}

} // namespace lumidor
