#pragma once

#include <QWidget>

#include <functional>

namespace lumidor {

// The main window as the widget code below the application knows it. The application sets it
// once the window exists (and clears it when the window goes); until then dialogs centre on the
// screen. Main thread only.
void SetMainWidget(QWidget *widget);
// The main window, or nullptr when there is none (yet, or any more).
QWidget *MainWidget();

// The main window's handler for every dialog that is shown (it hides the application's
// taskbar entry while the program lives in the tray). Empty by default.
void SetDialogShowHandler(std::function<void(QWidget *dialog)> handler);
// Runs the handler, when one is set and the main window exists.
void RunDialogShowHandler(QWidget *dialog);

// Moves a top-level widget so that its centre lies on the centre of `owner` (its frame), or of
// the screen's available area when there is no visible owner.
void CenterOverOwner(QWidget *widget, const QWidget *owner);

} // namespace lumidor
