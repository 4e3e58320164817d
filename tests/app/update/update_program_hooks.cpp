// Built together with the program's own main.cpp into a test program: the real program block,
// whose message boxes are answered OK (and written to the error output) so that none blocks,
// and, with LUMIDOR_TEST_UPDATE_URL, a loopback update server and a test key, its update
// dialog answered by pressing its buttons as a user would (Download, then Upgrade once it is
// offered). It says once when the main window is shown, with its process id (a restarted
// program is not the test's child: the test ends it by that id).
//
//   LUMIDOR_TEST_UPDATE_URL   the update server's base address
//   LUMIDOR_TEST_UPDATE_KEY   the public key, 64 hexadecimal digits
// (taken out of the environment, so that the programs it starts do not inherit them).

#include "program/build_settings.h"
#include "app/update/update_box.h"

#include "platform/ui/message_dlg.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void PressUpdateButtons()
{
    lumidor::TUpdateBox *box = lumidor::UpdateBox();
    if (!box || !box->isVisible() || !box->cmdDownload->isEnabled())
        return;
    // Disabled while the download runs.
    const QString caption = box->cmdDownload->text();
    if (caption == QStringLiteral("Download") || caption == QStringLiteral("Upgrade")) {
        std::fprintf(stderr, "update test: pressing %s\n", qPrintable(box->cmdDownload->text()));
        box->cmdDownload->click();
    }
}

void SayWhenTheWindowShows()
{
    static bool said = false;
    if (said)
        return;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("lumidor::TMainForm") && widget->isVisible()) {
            said = true;
            std::fprintf(stderr, "update test: main window shown (pid %d)\n", int(::getpid()));
            return;
        }
    }
}

void InstallHooks()
{
    lumidor::MessageDlgHook::SetResponder([](const lumidor::TMessageDlgRequest &request) {
        std::fprintf(stderr, "update test: message box: %s\n", qPrintable(request.Text));
        return int(lumidor::mrOk);
    });
    const QByteArray url = qgetenv("LUMIDOR_TEST_UPDATE_URL");
    if (!url.isEmpty())
        lumidor::SetUpdateSettingsForTests(QUrl(QString::fromUtf8(url)),
                                           QByteArray::fromHex(qgetenv("LUMIDOR_TEST_UPDATE_KEY")));
    // For this process alone: a program it starts (the update it installs, the previous program
    // started again) finds no update to offer.
    qunsetenv("LUMIDOR_TEST_UPDATE_URL");
    qunsetenv("LUMIDOR_TEST_UPDATE_KEY");
    // Once events run (in the main loop, or in a dialog's own loop before it).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pressButtons = !url.isEmpty()] {
            auto *timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, timer, [pressButtons] {
                SayWhenTheWindowShows();
                if (pressButtons)
                    PressUpdateButtons();
            });
            timer->start(20);
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallHooks)
