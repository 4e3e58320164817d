#include "support/recording_main_window.h"

#include "comm/main_thread.h"

#include <QCoreApplication>

namespace lumidor::test {

RecordingMainWindow::RecordingMainWindow()
{
    SetMainWindowTarget(this);
}

RecordingMainWindow::~RecordingMainWindow()
{
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
}

int RecordingMainWindow::Count(TPrivateMessage message)
{
    QCoreApplication::sendPostedEvents(this);
    return int(messages.count(message));
}

bool RecordingMainWindow::event(QEvent *e)
{
    if (e->type() >= QEvent::User) {
        messages.append(TPrivateMessage(int(e->type()) - int(QEvent::User)));
        return true;
    }
    return QObject::event(e);
}

} // namespace lumidor::test
