// The program: the updater mode, the crash reporter, the wait of a freshly installed program,
// or the ordinary start: the hand-over to a running instance, or the program and its main
// window, the message loop, the end of the session on SIGTERM or when the desktop session ends,
// and an accepted update installed once the program has ended.

#include "program/build_settings.h"
#include "program/program_arguments.h"
#include "program/start_report.h"
#include "program/update_installer.h"
#include "app/crash/crash_handler.h"
#include "app/window/crash_host.h"
#include "app/crash/crash_reporter.h"
#include "app/window/message_box_prompt.h"
#include "app/main/program_block.h"
#include "app/main/running_program.h"

#include "comm/log.h"
#include "platform/single_instance.h"
#include "platform/ui/message_dlg.h"

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    // Only the write is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// The arguments as the command line gave them, before the application object exists.
QStringList CommandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return lumidor::ProgramArguments(arguments);
}

} // namespace

int main(int argc, char **argv)
{
    // A freshly installed program's channel to the process that installed it: taken before
    // anything else, so that nothing this process starts inherits it.
    lumidor::TakeStartReportChannel();

    // A second start only hands its command to the running instance: it does so before it
    // touches the window system.
    if (const std::optional<int> exitCode =
            lumidor::HandOverBeforeStart(CommandLineArguments(argc, argv), QDir::currentPath()))
        return *exitCode;

    lumidor::TLumidorApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumidor"));
    QApplication::setApplicationVersion(QStringLiteral(LUMIDOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    lumidor::MessageDlgHook::AnswerFromEnvironment();

    const QStringList arguments = lumidor::ProgramArguments(QApplication::arguments());
    lumidor::SetRestartRequested(false);
    lumidor::SetUpdatePending(false);

    const lumidor::TProgramMode mode = lumidor::ProgramMode(arguments);
    if (mode == lumidor::TProgramMode::CrashReport) {
        lumidor::TCrashHandlerOptions reporterOptions;
        reporterOptions.SupportAddress = lumidor::SupportMailAddress();
        return lumidor::RunCrashReporter(arguments, std::move(reporterOptions));
    }
    if (mode == lumidor::TProgramMode::Update) {
        const lumidor::TUpdaterHooks hooks = lumidor::DefaultUpdaterHooks();
        if (arguments.size() < 3)
            hooks.ShowError(lumidor::UpdaterErrorText);
        else
            lumidor::RunUpdater(arguments[1], arguments[2], hooks);
        return 0;
    }

    lumidor::TSingleInst singleInst;
    if (mode == lumidor::TProgramMode::Restarted) {
        // Started by an installing instance, which lets go of its lock as it starts this one:
        // wait (about 20 seconds at most) until the lock is free.
        singleInst.WaitForLock(200, std::chrono::milliseconds(100));
    }
    lumidor::THandOver handOver;
    if (!singleInst.CanStart(arguments, QDir::currentPath(), handOver.HandedOver)) {
        handOver.Error = singleInst.HandOverError();
        return lumidor::SecondStartExitCode(handOver);
    }
    // A fatal signal from here on is logged, leaves a crash log and starts the crash reporter.
    if (!lumidor::InstallFatalSignalReport())
        lumidor::AddToLog(QStringLiteral("Cannot catch fatal signals"));

    int exitCode = 0;
    {
        // The program first, then its window; the start up to the controller's connection.
        lumidor::TRunningProgramOptions options;
        options.Arguments = arguments;
        lumidor::TRunningProgram program(std::move(options));
        lumidor::TMainForm *form = &program.Window();

        // Every unhandled error from here on reaches one handler.
        lumidor::TCrashHandlerOptions crashOptions;
        crashOptions.SupportAddress = lumidor::SupportMailAddress();
        lumidor::TCrashHandler crashHandler(std::move(crashOptions));
        lumidor::InstallWindowCrashHandler(&crashHandler, *form);
        crashHandler.RemoveChangeRequestLog();

        // SIGTERM ends the session: the window goes without questions, its workers are joined.
        QSocketNotifier *notifier = nullptr;
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
            notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, form);
            QObject::connect(notifier, &QSocketNotifier::activated, form, [form] {
                char byte = 0;
                [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
                form->EndSession();
            });
            struct sigaction action = {};
            action.sa_handler = OnTerminate;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
        }
        // The desktop asks first (the close question may refuse), then the session ends.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, form, [form](QSessionManager &manager) {
            if (manager.allowsInteraction()) {
                if (!form->QueryEndSession())
                    manager.cancel();
                manager.release();
            }
        });
        QObject::connect(&app, &QGuiApplication::saveStateRequest, form, [](QSessionManager &) {});
        QObject::connect(&app, &QCoreApplication::aboutToQuit, form, [form] { form->hide(); });

        // Lists handed over by later starts, interpreted as if given to this instance.
        singleInst.OnParamsReceived = [&program](const lumidor::THandedOverParams &params) {
            lumidor::ProcessHandedOverParams(program.Core(), params.Arguments, params.WorkingFolder);
        };
        if (!singleInst.StartListening())
            lumidor::AddToLog(QStringLiteral("Cannot listen for later starts at ") + singleInst.SocketPath());

        // Shown; then it holds the lock and has its window: a program just installed is up.
        program.Show([] { lumidor::ReportStarted(); });
        exitCode = QApplication::exec();
        if (program.Core().ExitCode() != 0)
            exitCode = program.Core().ExitCode();

        // The program ends before an accepted update is installed: the new program finds the
        // controller's port, the servers' ports and the sleep lock free and the settings
        // written. The log file stays open for the installation's lines and is closed last.
        singleInst.OnParamsReceived = nullptr;
        lumidor::InstallWindowCrashHandler(nullptr, *form);
        program.End();
        if (lumidor::UpdatePending()) {
            lumidor::TMessageBoxPrompt prompt;
            lumidor::TInstallOptions install = lumidor::DefaultInstallOptions(
                QCoreApplication::applicationFilePath(), lumidor::TProgramCore::DataFolder(),
                lumidor::PendingUpdateVersion(), prompt);
            install.ReleaseInstance = [&singleInst] { singleInst.LetGo(); };
            lumidor::InstallUpdate(install);
        }
    }
    return exitCode;
}
