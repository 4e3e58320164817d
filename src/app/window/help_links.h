#pragma once

// The Help menu's ways out of the program: the log folder in the file manager (where no file
// manager opens folders, a box says where the folder is), and the program's home page and
// community page in the browser where the build names them. An entry with nowhere to go is
// hidden, as are the donation entries, for which the program has no page.

#include "program/program_options.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace lumidor {

class TMainActions;

// `openUrl` opens a web address (none: the desktop's browser).
void WireHelpLinks(TMainActions &actions, const TProgramPages &pages, const QString &logFolder,
                   std::function<void(const QUrl &)> openUrl);

// The box's text when no file manager opened the log folder.
QString LogFolderNotOpenedText(const QString &folder);

} // namespace lumidor
