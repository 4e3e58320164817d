#pragma once

// The place and size a window keeps in the settings between runs ("Top", "Left", "Height" and
// "Width" of its own section). Main thread only.

#include <QLatin1String>
#include <QString>

class QWidget;

namespace lumidor {

// The setting names of one window's bounds (the constants of comm/settings_keys.h).
struct TWindowBoundsKeys
{
    QLatin1String Section;
    QLatin1String Top;
    QLatin1String Left;
    QLatin1String Height;
    QLatin1String Width;
};

struct TWindowBounds
{
    int Top = 0;
    int Left = 0;
    int Height = 0;
    int Width = 0;
};

// Reads the bounds. When all four are the defaults the window was never placed: it keeps its
// size and is centred on the screen. Otherwise it goes where it was, never smaller than its
// layout needs.
void RestoreWindowBounds(QWidget &window, const TWindowBoundsKeys &keys, const TWindowBounds &defaults);
// Writes the bounds. A settings file that cannot be written is logged ("Saving the " + `what` +
// "'s bounds failed: " and the reason), never thrown: windows save from their destructors.
void SaveWindowBounds(const QWidget &window, const TWindowBoundsKeys &keys, const QString &what);

} // namespace lumidor
