/*
 * Drives a tray icon and its menu for a window reached through ITrayWindow. SetActions builds the
 * fixed frame of the menu and leaves three submenus empty; FillMenus fills these from the house
 * whenever the menu is about to open, so changes to rooms and units need no tracking in between.
 * Icon clicks, balloon clicks and changes of availability come in through callbacks set in the
 * constructor and cleared in the destructor. The icon may be missing: the menu is still built and
 * the settings are still kept.
 */
#include "app/bars/tray_controller.h"

#include "comm/log.h"
#include "house/device.h"
#include "house/house.h"
#include "house/macros.h"
#include "house/room.h"
#include "house/ui/device_pictures.h"
#include "program/house_commands.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace lumidor {

namespace {

// The room submenu's four commands: caption, function.
struct TRoomCommand
{
    const char *Caption;
    TX10Function Function;
};
const TRoomCommand RoomCommands[] = {
    {"All lights on", TX10Function::AllLightsOn},
    {"All lights off", TX10Function::AllLightsOff},
    {"All units on", TX10Function::AllUnitsOn},
    {"All units off", TX10Function::AllUnitsOff},
};

// A null entry stands for a separator. The menu does not take over the actions added here; they
// stay with their owner, so clearing the menu does not delete them.
void AddActions(QMenu &menu, const QList<QAction *> &actions)
{
    for (QAction *action : actions) {
        if (action)
            menu.addAction(action);
        else
            menu.addSeparator();
    }
}

} // namespace

TTrayController::TTrayController(std::unique_ptr<ITrayIcon> icon, ITrayWindow &window,
                                 THouseCommands &commands)
    : m_icon(std::move(icon)), m_window(window), m_commands(commands), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("mnuTrayIcon"));
    // Must run before the menu can open, because FillMenus clears the three submenus without
    // checking that they exist.
    SetActions({});
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { FillMenus(); });
    if (m_icon) {
        m_icon->SetIcon(Picture(false));
        m_icon->SetToolTip(Title);
        m_icon->SetMenu(m_menu.get());
        m_icon->SetVisible(false);
        m_icon->OnActivated = [this] { OpenLumidorClick(); };
        m_icon->OnBalloonClicked = [this] { m_window.AppRestore(); };
        m_icon->OnAvailabilityChanged = [this] { AvailabilityChanged(); };
    }
}

TTrayController::~TTrayController()
{
    if (m_icon) {
        // The callbacks capture this, and the icon was handed a bare pointer to the menu; both are
        // taken back before the members go.
        m_icon->SetMenu(nullptr);
        m_icon->OnActivated = nullptr;
        m_icon->OnBalloonClicked = nullptr;
        m_icon->OnAvailabilityChanged = nullptr;
    }
}

void TTrayController::SetActions(const TTrayMenuActions &actions)
{
    m_menu->clear();
    m_roomLightsOn = actions.RoomLightsOn;
    m_roomLightsOff = actions.RoomLightsOff;
    QAction *open = m_menu->addAction(actions.Open, QStringLiteral("&Lumidor"));
    open->setObjectName(QStringLiteral("LumidorMenuItem"));
    connect(open, &QAction::triggered, this, [this] { OpenLumidorClick(); });
    m_menu->setDefaultAction(open);
    m_menu->addSeparator();
    m_roomMenu = m_menu->addMenu(QStringLiteral("&Room"));
    m_roomMenu->setObjectName(QStringLiteral("RoomMenuItem"));
    m_deviceMenu = m_menu->addMenu(QStringLiteral("&Unit"));
    m_deviceMenu->setObjectName(QStringLiteral("DeviceMenuItem"));
    m_macroMenu = m_menu->addMenu(QStringLiteral("&Macro"));
    m_macroMenu->setObjectName(QStringLiteral("MacroMenuItem"));
    m_menu->addSeparator();
    AddActions(*m_menu, actions.House);
    if (!actions.Extended.isEmpty()) {
        QMenu *extended = m_menu->addMenu(QStringLiteral("Extended"));
        extended->setObjectName(QStringLiteral("ExtendedMenuItem"));
        AddActions(*extended, actions.Extended);
    }
    if (!actions.Windows.isEmpty()) {
        m_menu->addSeparator();
        AddActions(*m_menu, actions.Windows);
    }
    if (actions.About) {
        m_menu->addSeparator();
        m_menu->addAction(actions.About);
    }
    if (actions.Exit) {
        m_menu->addSeparator();
        m_menu->addAction(actions.Exit);
    }
}

QIcon TTrayController::Picture(bool active) const
{
    const QPixmap lamp = DefaultDevicePicture(TUnitType(7), 32); // a lamp module
    if (active)
        return QIcon(lamp);
    // The greyed pixmap becomes the normal picture of a new icon, so the lamp looks grey without
    // the icon having to be drawn as disabled.
    return QIcon(QIcon(lamp).pixmap(32, 32, QIcon::Disabled));
}

void TTrayController::SetActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (m_icon)
        m_icon->SetIcon(Picture(active));
}

void TTrayController::AvailabilityChanged()
{
    // Minimizes an already minimized window again, so that AppMinimize runs with the icon's new
    // availability; a window that is open is left alone.
    if (m_window.Minimized())
        m_window.AppMinimize();
}

void TTrayController::SetMinimizeToTray(bool on)
{
    m_minimizeToTray = on;
    if (m_icon)
        m_icon->SetVisible(on);
}

QString TTrayController::BalloonText(const QString &text)
{
    // The result is always shorter than the limit. Were the limit 100, a text of 99 characters
    // would pass whole and one of 100 would become 94 characters and five dots, 99 in all.
    if (text.size() < BalloonTextLimit)
        return text;
    return text.left(BalloonTextLimit - 6) + QStringLiteral(".....");
}

void TTrayController::ShowBalloon(const QString &text)
{
    // Counts on IconShown being false when there is no icon, as m_icon is used unchecked below.
    // The log gets the text uncut.
    if (IconShown()) {
        m_icon->ShowBalloon(Title, BalloonText(text), BalloonTimeoutMs);
        return;
    }
    AddToLog(QStringLiteral("Balloon: ") + text);
}

void TTrayController::OpenLumidorClick()
{
    if (m_window.ShownOnTop())
        m_window.AppMinimize();
    else
        m_window.AppRestore();
}

void TTrayController::FillMenus()
{
    m_roomMenu->clear();
    m_deviceMenu->clear();
    m_macroMenu->clear();
    THouse *house = m_commands.House();
    if (house == nullptr)
        return;
    // Only the unit items depend on the controller here; macros are listed without one, and the
    // room commands go by SupportsFunction.
    const bool controller = m_window.ControllerExists();
    for (int i = 0; i < house->RoomCount(); ++i) {
        TRoom *room = house->Room(i);
        QMenu *sub = m_roomMenu->addMenu(room->Name());
        for (const TRoomCommand &command : RoomCommands) {
            QAction *item = sub->addAction(QString::fromLatin1(command.Caption));
            if (command.Function == TX10Function::AllLightsOn)
                item->setIcon(m_roomLightsOn);
            else if (command.Function == TX10Function::AllLightsOff)
                item->setIcon(m_roomLightsOff);
            item->setData(i);
            item->setEnabled(room->SupportsFunction(command.Function));
            const TX10Function function = command.Function;
            // By the page's index: an index no longer in the house does nothing.
            connect(item, &QAction::triggered, this,
                    [this, i, function] { m_commands.RoomCommand(i, function); });
        }
        // A line between the items of two rooms, never before the first item.
        bool firstDevice = true, firstMacro = true;
        for (int d = 0; d < room->Count(); ++d) {
            TDevice *device = room->GetDevice(d);
            // A device can be destroyed while its item still exists: the guarded pointer then
            // turns null and the item does nothing.
            QPointer<TDevice> target(device);
            if (device->GetUnitType() == UnitTypeMacro) {
                // The flags restart with each room, so a line comes only before a room's first
                // item, and only if earlier rooms left some. With two macros in the first room,
                // none in the second and one in the third, there is a single line, before the last
                // macro.
                if (firstMacro && !m_macroMenu->isEmpty())
                    m_macroMenu->addSeparator();
                firstMacro = false;
                QMenu *macro = m_macroMenu->addMenu(device->Caption());
                const bool hasOn = device->OnMacro && !device->OnMacro->IsEmpty();
                // Off is offered for a filled Off macro or when a filled On macro has OffIsOn set:
                // with such an On macro and no Off macro, both items are enabled.
                const bool hasOff =
                    (device->OffMacro && !device->OffMacro->IsEmpty()) || (hasOn && device->OnMacro->OffIsOn);
                QAction *on = macro->addAction(QStringLiteral("On"));
                on->setEnabled(hasOn);
                connect(on, &QAction::triggered, this, [target] {
                    if (target)
                        target->OnButtonClick();
                });
                QAction *off = macro->addAction(QStringLiteral("Off"));
                off->setEnabled(hasOff);
                connect(off, &QAction::triggered, this, [target] {
                    if (target)
                        target->OffButtonClick();
                });
            } else if (controller && device->Accepts(TX10Function::On)) {
                if (firstDevice && !m_deviceMenu->isEmpty())
                    m_deviceMenu->addSeparator();
                firstDevice = false;
                QAction *item = m_deviceMenu->addAction(device->Caption());
                connect(item, &QAction::triggered, this, [target] {
                    if (target)
                        target->DeviceClick();
                });
            }
        }
    }
}

} // namespace lumidor

#include "moc_tray_controller.cpp"
