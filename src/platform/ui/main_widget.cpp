#include "platform/ui/main_widget.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace lumidor {

namespace {
// A guarded pointer, so a window that is deleted without clearing it reads as none.
QPointer<QWidget> g_mainWidget;
std::function<void(QWidget *)> g_dialogShowHandler;
} // namespace

void SetMainWidget(QWidget *widget)
{
    g_mainWidget = widget;
}

QWidget *MainWidget()
{
    return g_mainWidget.data();
}

void SetDialogShowHandler(std::function<void(QWidget *dialog)> handler)
{
    g_dialogShowHandler = std::move(handler);
}

void RunDialogShowHandler(QWidget *dialog)
{
    if (g_mainWidget && g_dialogShowHandler)
        g_dialogShowHandler(dialog);
}

void CenterOverOwner(QWidget *widget, const QWidget *owner)
{
    QRect area;
    if (owner && owner->isVisible() && !owner->isMinimized())
        area = owner->frameGeometry();
    else if (const QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = widget->frameGeometry();
    frame.moveCenter(area.center());
    widget->move(frame.topLeft());
}

} // namespace lumidor
