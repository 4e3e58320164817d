#include "app/crash/crash_reporter.h"

#include "app/main/program_block.h"

#include "comm/fatal_signal.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/version.h"
#include "platform/data_folder.h"
#include "platform/ui/message_dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumidor {

bool InstallFatalSignalReport()
{
    TFatalSignalOptions options;
    options.CrashLogFolder = ProgramDataFolder();
    options.HeaderLines = {ProgramTitleAndVersion(), OsVersionString()};
    options.ReporterProgram = QCoreApplication::applicationFilePath();
    options.ReporterArguments = {CrashReportModeWord};
    return InstallFatalSignalHandlers(options);
}

int RunCrashReporter(const QStringList &arguments, TCrashHandlerOptions options)
{
    if (arguments.size() != 3 || arguments[0] != CrashReportModeWord ||
        (arguments[2] != kReporterAskLogging && arguments[2] != kReporterLogKept))
        return 0;
    if (options.DataFolder.isEmpty())
        options.DataFolder = ProgramDataFolder();
    const QFileInfo crashLog(arguments[1]);
    const QString name = crashLog.fileName();
    if (!crashLog.isFile() || crashLog.isSymLink() || !name.startsWith(QStringLiteral("CrashLog ")) ||
        !name.endsWith(QStringLiteral(".txt")) ||
        crashLog.absoluteDir().canonicalPath() != QDir(options.DataFolder).canonicalPath())
        return 0;

    const bool ownSettings = !SettingsExist();
    if (ownSettings)
        CreateSettings();
    const bool wasLogging = SaveLogToFile();
    TCrashHandler handler(std::move(options));
    const QString notStored =
        handler.AskAfterCrash(crashLog.absoluteFilePath(), arguments[2] == kReporterAskLogging);
    if (!notStored.isEmpty())
        CenteredMessageDlg(kReporterLoggingNotStored + notStored, TMsgDlgType::mtError, mbOK);
    // File logging switched on here goes on in the next start.
    if (!wasLogging)
        StopLogFile();
    if (ownSettings)
        FreeSettings();
    return 0;
}

} // namespace lumidor
