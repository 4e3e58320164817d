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
    if (arguments.size() < 3 || arguments.size() > 4 || arguments[0] != CrashReportModeWord ||
        (arguments[2] != kReporterAskLogging && arguments[2] != kReporterLogKept))
        return 0;
    // An error number: the crash log could not be written whole, and nothing of it is left.
    const bool saved = arguments.size() == 3;
    bool isNumber = true;
    const int error = saved ? 0 : arguments[3].toInt(&isNumber);
    if (!saved && (!isNumber || error <= 0))
        return 0;
    if (options.DataFolder.isEmpty())
        options.DataFolder = ProgramDataFolder();
    const QFileInfo crashLog(arguments[1]);
    const QString name = crashLog.fileName();
    if (!name.startsWith(QStringLiteral("CrashLog ")) || !name.endsWith(QStringLiteral(".txt")))
        return 0;
    // Only a crash log that is there, in the data folder and no link is ever attached to a mail;
    // one that could not be saved is only named.
    const QDir folder(options.DataFolder);
    if (saved ? !crashLog.isFile() || crashLog.isSymLink() ||
                    crashLog.absoluteDir().canonicalPath() != folder.canonicalPath()
              : crashLog.absolutePath() != folder.absolutePath())
        return 0;

    const bool ownSettings = !SettingsExist();
    if (ownSettings)
        CreateSettings();
    const bool wasLogging = SaveLogToFile();
    TCrashHandler handler(std::move(options));
    const QString notStored =
        handler.AskAfterCrash({crashLog.absoluteFilePath(), saved ? QString() : qt_error_string(error)},
                              arguments[2] == kReporterAskLogging);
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
