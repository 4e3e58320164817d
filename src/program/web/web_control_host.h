#pragma once

// What the web control needs from the program: the house, the controller object, the enabling
// of the program's house-wide commands, the program's status, the pictures it serves, and a way to run
// macros. The program core implements it; tests plug in a small fake over a house model.

#include "comm/web_request.h"
#include "program/program_commands.h"
#include "program/status_panels.h"

#include <QImage>
#include <QString>

#include <memory>

namespace lumidor {

class IMacroShell;
class TDevice;
class THouse;
class TMacroActionList;
class TX10_Gateway;

class IWebControlHost
{
public:
    virtual ~IWebControlHost() = default;

    // ---- Main thread only ----------------------------------------------------------------------
    // The house (nullptr when there is none any more).
    virtual THouse *House() const = 0;
    // Whether the program's command is enabled now (the page's buttons show it).
    virtual bool CommandEnabled(TProgramCommand command) const = 0;
    // The program's status, as the status bar shows it.
    virtual TStatusBarState Status() const = 0;
    // An icon the page uses.
    virtual QImage Icon(TWebIcon icon) const = 0;
    // The picture the device's panel shows now (its own or its type's default).
    virtual QImage DevicePicture(const TDevice &device) const = 0;
    // The program's macro services (tray notices).
    virtual IMacroShell &MacroShell() = 0;

    // ---- Any thread ----------------------------------------------------------------------------
    // The controller object; the web server is stopped before it goes.
    virtual TX10_Gateway *Gateway() const = 0;
    // Runs a macro on the computer with the empty source: its undelayed head at once in the
    // caller's thread, the rest in a macro thread.
    virtual void ExecuteMacro(std::unique_ptr<TMacroActionList> macro) = 0;
};

} // namespace lumidor
