#pragma once

// Where the main window goes when it is minimised (on start with "Start minimized", on close
// with "Minimize on close", or by its own minimise). A hidden window can only come back through
// the tray icon, so it hides into the tray only when "Minimize to tray" is on and a tray icon is
// actually shown; otherwise it minimises to the taskbar.

namespace lumidor {

enum class TMinimizeTarget
{
    Taskbar, // minimised, with its taskbar button
    Tray,    // hidden; the tray icon brings it back
};

constexpr TMinimizeTarget MinimizeTarget(bool minimizeToTray, bool trayIconShown)
{
    return minimizeToTray && trayIconShown ? TMinimizeTarget::Tray : TMinimizeTarget::Taskbar;
}

} // namespace lumidor
