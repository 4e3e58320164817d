#pragma once

// The one HTML page of the web control: a title, the house-wide buttons, one tab per room, the
// shown room's buttons, one row per device of that room (picture, name, switching buttons, dim
// selection) and a footer with the controller's state. Every button is a link whose path is a web
// command prefixed with the room index, so that the answer shows the same room again; a command
// that is not available now is written disabled. Names of rooms and devices are escaped, and
// characters outside the page's Latin-1 encoding are written as character references.
//
// Main thread only: it reads the house, the main window's actions and the program's status.

#include "program/program_options.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumidor {

class IWebControlHost;

// The page for the room `roomIndex`; an index that names no room becomes 0. Empty when the house
// has no room. The footer links to each of `pages` that has an address.
QStringList BuildWebPage(IWebControlHost &host, int &roomIndex, const TProgramPages &pages = {});
// The page's lines joined with CR LF (each line ends with one), Latin-1 encoded.
QByteArray WebPageBytes(const QStringList &lines);
// The footer's status text (unescaped).
QString WebStatusText(IWebControlHost &host);
// `text` safe inside an element or a double- or single-quoted attribute of the page.
QString HtmlEscape(const QString &text);
// The style sheet "lumidor.css" the page links, as carried by the program.
QByteArray WebStyleSheet();

} // namespace lumidor
