#include "platform/ui/window_services.h"

#include "platform/clock.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace lumidor {

void DelayWithMessages(int milliseconds)
{
    const auto start = Clock().Steady();
    const auto span = std::chrono::milliseconds(milliseconds);
    while (Clock().Steady() - start < span) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}

bool IsWindowOnTop(const QList<TStackedWindow> &topDown, const void *window)
{
    for (const TStackedWindow &entry : topDown) {
        if (entry.Id == window)
            return true;
        if (entry.Visible && !entry.Minimized && !entry.Title.isEmpty() &&
            entry.Title != QLatin1String("Start"))
            return false;
    }
    return true;
}

namespace {

TStackedWindow Entry(const QWidget *widget)
{
    return {widget, widget->isVisible(), widget->isMinimized(), widget->windowTitle()};
}

// Stands for the active window of another application, which the program cannot see.
const int kOtherApplication = 0;

} // namespace

bool IsWindowOnTop(const QWidget *window)
{
    if (!window)
        return false;
    QList<TStackedWindow> stack;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        stack.append({&kOtherApplication, true, false, QStringLiteral("Other application")});
    // A stay-on-top window lies above every normal one; among windows of the same layer only
    // the active one is known to lie above the others.
    const bool onTopLayer = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != window && !onTopLayer && widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            stack.append(Entry(widget));
    }
    const QWidget *active = QApplication::activeWindow();
    if (active && active != window &&
        (!onTopLayer || active->windowFlags().testFlag(Qt::WindowStaysOnTopHint)))
        stack.append(Entry(active));
    stack.append(Entry(window));
    return IsWindowOnTop(stack, window);
}

} // namespace lumidor
