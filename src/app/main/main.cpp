// The program: one main window, the message loop, and the end of the session on SIGTERM or when
// the desktop session ends.

#include "app/main_form.h"

#include "comm/main_thread.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumidor"));
    QApplication::setApplicationVersion(QStringLiteral(LUMIDOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    int exitCode = 0;
    {
        lumidor::TMainFormOptions options;
        options.Arguments = arguments;
        auto *form = new lumidor::TMainForm(std::move(options));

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

        form->show();
        form->AppRestore();
        exitCode = QApplication::exec();
        if (form->ExitCode() != 0)
            exitCode = form->ExitCode();
        delete form;
    }
    return exitCode;
}
