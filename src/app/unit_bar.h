#pragma once

// The unit bar as the user meets it: one device-add action per unit type (grouped by category,
// sorted by name within it), the continents whose types the bar offers, switching a continent
// without disturbing the user's own order, separators kept tidy, and the bar's popup menu with
// the unit type's properties. The bar's widget belongs to the window; its layout file is read and
// written by the main actions, which take the default layout from here.

#include "app/unit_bar_layout.h"

#include <QList>
#include <QObject>
#include <QPoint>

#include <array>
#include <functional>

class QAction;
class QMenu;
class QToolBar;

namespace lumidor {

class THouse;
class TRoom;

// What the bar needs of the program. Main thread.
class IUnitBarHost
{
public:
    virtual ~IUnitBarHost() = default;
    // The house and its active room (nullptr when there is none).
    virtual THouse *House() const = 0;
    virtual TRoom *ActiveRoom() const = 0;
    virtual void SetModified() = 0;
    // The unit type's properties, shown modally.
    virtual void ShowTypeProperties(TUnitType type) = 0;
};

class TUnitBar final : public QObject
{
    Q_OBJECT

public:
    // Creates the device-add actions and the continent actions (children of `bar`'s window) and
    // reads the chosen continents. The bar itself is filled by ShowItems or the layout loading.
    TUnitBar(QToolBar &bar, IUnitBarHost &host);
    ~TUnitBar() override;

    // Every device-add action, in the order of DeviceAddOrder.
    const QList<QAction *> &DeviceAddActions() const { return m_deviceAddActions; }
    QAction *DeviceAddAction(TUnitType type) const;
    // The checkable items of the View menu's "Continents" submenu (America, Europe).
    QList<QAction *> ContinentActions() const;
    QAction *ContinentAction(TContinent continent) const;
    TContinents Continents() const { return m_continents; }

    // The default bar of the chosen continents (nullptr: a separator); only these actions may
    // stand on the bar.
    QList<QAction *> DefaultLayout() const;
    // What the bar shows now, and showing a layout on it.
    TUnitBarItems Items() const;
    void ShowItems(const TUnitBarItems &items);
    // After the user customised the bar: two separators become one, none at the ends.
    void TidySeparators();

    // The bar's popup menu: "&Properties" (for the type under `pos`, in the bar's coordinates;
    // hidden over a separator or nothing), a separator and `customize`.
    QMenu *PopupMenu() const { return m_popup; }
    QAction *PropertiesItem() const { return m_properties; }
    void SetCustomizeAction(QAction *customize);
    void PreparePopup(const QPoint &pos);

    // Runs when the default layout changed (a continent was switched).
    std::function<void()> OnDefaultLayoutChanged;

    // The device-add action's command: a device of the type in the active room.
    void AddDevice(TUnitType type);
    // A continent item was switched (its check mark already toggled).
    void ContinentToggled(TContinent continent, bool checked);

private:
    QToolBar &m_bar;
    IUnitBarHost &m_host;
    QList<TUnitType> m_order;
    QList<QAction *> m_deviceAddActions;
    std::array<QAction *, 2> m_continentActions{};
    TContinents m_continents;
    QMenu *m_popup = nullptr;
    QAction *m_properties = nullptr;
    QAction *m_customize = nullptr;
};

} // namespace lumidor
