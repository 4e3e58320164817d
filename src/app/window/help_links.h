#pragma once

// The Help menu's ways out of the program: the log folder in the file manager, the program's
// home page, community page and web control page in the browser, and the change request to the
// maker's support address in the mail program. Where no program takes the folder, page or mail,
// a box says where the folder is or which address to use by hand. An entry with nowhere to go is
// hidden (a page or a support address the build does not name), as are the donation entries,
// for which the program has no page.

#include "app/crash/crash_handler.h"
#include "program/program_options.h"

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace lumidor {

class TMainActions;

// `crashHost`: what the change request needs of the window (its log, its document).
// `openUrl` opens a web address (none: the desktop's browser, with the box when none opens it).
void WireHelpLinks(TMainActions &actions, const TProgramPages &pages, const QString &logFolder,
                   TCrashHost crashHost, std::function<void(const QUrl &)> openUrl);

// Opens `address` with `openUrl` (none: in the desktop's browser, and when no browser opens it, a
// box gives the address to open by hand, later). The browser's start belongs to `owner`.
void OpenPage(const QUrl &address, QObject &owner, const std::function<void(const QUrl &)> &openUrl);

// The boxes' texts: no file manager opened the log folder; no browser opened a page; neither a
// mail program nor a "mailto:" link took the change request.
QString LogFolderNotOpenedText(const QString &folder);
QString PageNotOpenedText(const QUrl &address);
QString ChangeRequestNotSentText(const QString &supportAddress);

} // namespace lumidor
