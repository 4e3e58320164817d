#pragma once

// Shows a folder in the desktop's file manager: `xdg-open` with the folder as its one argument,
// never through a shell. A desktop where no program opens folders leaves xdg-open missing or has
// it end with failure; the caller then learns so, later, and can tell the user where the folder
// is.

#include <QString>

#include <functional>

class QObject;

namespace lumidor {

// Returns at once. `failed` runs later in the main thread when no file manager took the folder:
// xdg-open could not be started, crashed or ended with failure. xdg-open may keep running as long
// as the file manager it started; it belongs to `owner` (and ends with it, without `failed`).
void OpenFolder(const QString &folder, QObject &owner, std::function<void()> failed);

} // namespace lumidor
