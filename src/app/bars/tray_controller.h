#pragma once

// The program's tray icon as the user meets it: its picture (controller active or not), its
// menu with the house's rooms, units and macros rebuilt each time it opens, its balloons, and
// minimising to it. Without a notification area there is no icon: the window minimises to the
// taskbar and every balloon text goes to the log, so none is lost. A notification area that comes
// later gets the icon, and a minimised window goes into it as "Minimize to tray" says; one that
// goes away gives a window hidden in it back to the taskbar.

#include "comm/x10.h"
#include "platform/ui/tray_icon.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;

namespace lumidor {

class THouse;
class THouseCommands;

// What the tray needs of the main window. Main thread.
class ITrayWindow
{
public:
    virtual ~ITrayWindow() = default;
    virtual void AppMinimize() = 0;
    virtual void AppRestore() = 0;
    // The window (or its log window) is shown with nothing visible above it: the open command
    // then hides it instead of bringing it forward.
    virtual bool ShownOnTop() const = 0;
    // The window is minimised, to the taskbar or into the tray.
    virtual bool Minimized() const = 0;
    virtual bool ControllerExists() const = 0;
};

// The actions the tray menu shows below the house; nullptr in a list is a separator.
struct TTrayMenuActions
{
    QList<QAction *> House;    // all lights on, all lights off, all units off
    QList<QAction *> Extended; // the "Extended" submenu
    QList<QAction *> Windows;  // statistics, network connections, sunrises and sunsets, ...
    QAction *About = nullptr;
    QAction *Exit = nullptr;
    // The pictures of the first item ("Lumidor") and of each room's "All lights on" and
    // "All lights off".
    QIcon Open;
    QIcon RoomLightsOn;
    QIcon RoomLightsOff;
};

class TTrayController final : public QObject
{
    Q_OBJECT

public:
    static inline const QString Title = QStringLiteral("Lumidor");
    static constexpr int BalloonTimeoutMs = 5000;
    // The notification area shows at most 255 characters of a balloon.
    static constexpr int BalloonTextLimit = 256;

    // `icon` may be nullptr (no notification area). The program's house commands give the house
    // and run the room commands.
    TTrayController(std::unique_ptr<ITrayIcon> icon, ITrayWindow &window, THouseCommands &commands);
    ~TTrayController() override;

    // Builds the fixed part of the menu around the house's submenus.
    void SetActions(const TTrayMenuActions &actions);

    ITrayIcon *Icon() const { return m_icon.get(); }
    QMenu *Menu() const { return m_menu.get(); }
    QMenu *RoomMenu() const { return m_roomMenu; }
    QMenu *DeviceMenu() const { return m_deviceMenu; }
    QMenu *MacroMenu() const { return m_macroMenu; }

    // The tray icon's picture: the controller is active or not.
    void SetActive(bool active);
    bool Active() const { return m_active; }
    // Shows or hides the icon ("Minimize to tray").
    void SetMinimizeToTray(bool on);
    // The icon is in the notification area now.
    bool IconShown() const { return m_icon && m_icon->Visible() && m_icon->Available(); }
    // True when minimising hides the window into the tray; false: it goes to the taskbar.
    bool MinimizesToTray() const { return m_minimizeToTray && m_icon && m_icon->Available(); }

    // A balloon over the icon, or a log line where there is none.
    void ShowBalloon(const QString &text);
    // The text a balloon shows: at most 255 characters, a longer one ending in ".....".
    static QString BalloonText(const QString &text);

    // Fills the Room, Unit and Macro submenus from the house as it is now (the menu's popup).
    void FillMenus();
    // The icon's double click and the menu's first item: hides a window on top, else shows it.
    void OpenLumidorClick();

private:
    QIcon Picture(bool active) const;
    // The notification area came or went: a minimised window goes where minimising takes it now.
    void AvailabilityChanged();

    std::unique_ptr<ITrayIcon> m_icon;
    ITrayWindow &m_window;
    THouseCommands &m_commands;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QMenu> m_roomMenu;
    QPointer<QMenu> m_deviceMenu;
    QPointer<QMenu> m_macroMenu;
    QIcon m_roomLightsOn;
    QIcon m_roomLightsOff;
    bool m_active = false;
    bool m_minimizeToTray = true;
};

} // namespace lumidor
