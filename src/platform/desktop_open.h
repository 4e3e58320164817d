#pragma once

// Shows a folder in the desktop's file manager, or opens a web or mail address in the desktop's
// browser or mail program: `xdg-open` with the folder or address as its one argument, never
// through a shell. A desktop where no program takes it leaves xdg-open missing or has it end
// with failure; the caller then learns so, later, and can tell the user where the folder is or
// which address to open by hand.

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace lumidor {

// Returns at once. `failed` runs later in the main thread when no program took the folder or
// address: xdg-open could not be started, crashed or ended with failure. xdg-open may keep
// running as long as the program it started; it belongs to `owner` (and ends with it, without
// `failed`).
void OpenFolder(const QString &folder, QObject &owner, std::function<void()> failed);
// The same for an absolute address (http:, https:, mailto:); any other is refused at once.
void OpenAddress(const QUrl &address, QObject &owner, std::function<void()> failed);

} // namespace lumidor
