#pragma once

// Where the small modeless windows open: the place stored as "Top" and "Left" in their own
// section, or the screen's centre while both are 0.

#include "comm/settings_keys.h"

class QWidget;

namespace lumidor {

// Moves `window` (sized already) to its stored place, else centres it on the screen of `parent`.
void RestoreWindowPlace(QWidget &window, const QWidget *parent, const keys::TWindowPlaceSettings &place);
// Stores the window's place (nothing while no settings are installed).
void StoreWindowPlace(const QWidget &window, const keys::TWindowPlaceSettings &place);

} // namespace lumidor
