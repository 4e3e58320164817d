#pragma once

// Where the small modeless windows open: the place stored as "Top" and "Left" in their own
// section, or the screen's centre while both are 0.

#include <QLatin1String>

class QWidget;

namespace lumidor {

// Moves `window` (sized already) to its stored place, else centres it on the screen of `parent`.
void RestoreWindowPlace(QWidget &window, const QWidget *parent, QLatin1String section);
// Stores the window's place (nothing while no settings are installed).
void StoreWindowPlace(const QWidget &window, QLatin1String section);

} // namespace lumidor
