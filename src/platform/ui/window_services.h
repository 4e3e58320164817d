#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace lumidor {

// Waits the given number of milliseconds (measured on the process clock's steady time) while
// the application keeps handling its events: sleep 100 ms, handle what is pending, until the
// time has passed. Used where a long exchange must not freeze the window.
void DelayWithMessages(int milliseconds);

// One top-level window in the stacking order, as IsWindowOnTop weighs it.
struct TStackedWindow
{
    const void *Id = nullptr;
    bool Visible = false;
    bool Minimized = false;
    QString Title;
};

// Walks `topDown` from the topmost window: reaching `window` (or the end of the list) gives
// true; meeting first a window that is visible, not minimised and has a non-empty title other
// than "Start" gives false.
bool IsWindowOnTop(const QList<TStackedWindow> &topDown, const void *window);

// Whether `window` is on top of the screen, as far as the program can see the stacking: while
// another application is active its window counts as lying above; otherwise the program's
// stay-on-top windows, then its active window lie above `window`.
bool IsWindowOnTop(const QWidget *window);

} // namespace lumidor
