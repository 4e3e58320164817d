#pragma once

// The place and size a window keeps in the settings between runs ("Top", "Left", "Height" and
// "Width" of its own section). Main thread only.

#include "comm/settings_keys.h"

#include <QString>

class QWidget;

namespace lumidor {

// Reads the bounds. When all four are the defaults the window was never placed: it keeps its
// size and is centred on the screen. Otherwise it goes where it was, never smaller than its
// layout needs.
void RestoreWindowBounds(QWidget &window, const keys::TWindowBoundsSettings &bounds);
// Writes the bounds. A settings file that cannot be written is logged ("Saving the " + `what` +
// "'s bounds failed: " and the reason), never thrown: windows save from their destructors.
void SaveWindowBounds(const QWidget &window, const keys::TWindowBoundsSettings &bounds, const QString &what);

} // namespace lumidor
