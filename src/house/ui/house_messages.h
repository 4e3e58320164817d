#pragma once

// The house's questions and message boxes as the main window shows them (its IHouseShell
// answers through these): modal boxes with an OK button, or Yes and No for a question, centred
// over the main window. They go through CenteredMessageDlg, so tests answer them through its
// hook and never block. Main thread only.

#include "house/house_services.h"

#include <QString>

namespace lumidor {

// An information or error box with an OK button. `centered` is kept for the callers that ask for
// the platform's plain box: it is centred over the main window as well (over the screen while
// there is no main window).
void ShowHouseMessage(TMessageKind kind, const QString &text, bool centered = true);
// A confirmation with Yes and No; true for Yes.
bool AskHouseQuestion(const QString &question);

} // namespace lumidor
