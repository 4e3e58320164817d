/*
 * Turns a toolbar into a palette of unit types: triggering one of its actions creates a device of
 * that type in the host's active room. The actions are made once, in the constructor, and outlive
 * every rearrangement. The layout is kept in the toolbar's own action list, which Items() reads
 * and ShowItems() replaces, while the rules for layouts work on plain item lists without widgets.
 * Switching a continent passes through all of this: the list is read, changed, tidied and shown,
 * and then the choice is stored.
 */
#include "app/bars/unit_bar.h"

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/room.h"
#include "house/ui/device_pictures.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

namespace lumidor {

namespace {

constexpr TContinent Switchable[] = {TContinent::America, TContinent::Europe};

// Reads back the number stored with setData(). An action without data would read as type 0, so
// callers first make sure that they hold a device-add action.
TUnitType TypeOf(const QAction *action)
{
    return TUnitType(action->data().toInt());
}

} // namespace

TUnitBar::TUnitBar(QToolBar &bar, IUnitBarHost &host)
    : QObject(&bar), m_bar(bar), m_host(host), m_order(DeviceAddOrder())
{
    for (const TUnitType type : m_order) {
        const QString name = UnitTypeName(type);
        auto *action = new QAction(QIcon(DefaultDevicePicture(type, 64)), name, &m_bar);
        action->setObjectName(QStringLiteral("DeviceAddAction") + QString::number(type));
        action->setToolTip(name);
        action->setStatusTip(name);
        action->setData(int(type));
        connect(action, &QAction::triggered, this, [this, type] { AddDevice(type); });
        m_deviceAddActions.append(action);
    }

    // "All continents" has no item: it is chosen as long as its setting says so (never written).
    for (int c = 0; c < ContinentCount; ++c) {
        const auto continent = TContinent(c);
        const bool chosen = Settings().Read(keys::Continents::Chosen(continent));
        if (chosen)
            m_continents.Insert(continent);
        if (continent == TContinent::AllContinents)
            continue;
        auto *action = new QAction(ContinentName(continent), this);
        action->setObjectName(ContinentName(continent));
        action->setCheckable(true);
        action->setChecked(chosen);
        action->setData(c);
        // triggered fires for the user's click but not for setChecked(), so code can set the tick
        // without changing the bar or the settings.
        connect(action, &QAction::triggered, this,
                [this, continent](bool checked) { ContinentToggled(continent, checked); });
        m_continentActions[std::size_t(c)] = action;
    }

    m_popup = new QMenu(&m_bar);
    m_properties = m_popup->addAction(QStringLiteral("&Properties"));
    m_properties->setObjectName(QStringLiteral("DevicePropertiesToolBarMenuItem"));
    m_properties->setStatusTip(QStringLiteral("Show the properties of the selected unit type"));
    m_properties->setToolTip(m_properties->statusTip());
    connect(m_properties, &QAction::triggered, this,
            [this] { m_host.ShowTypeProperties(TUnitType(m_properties->data().toInt())); });
    // QMenu by default hides a separator at its start or end, so this one shows only with
    // Properties above it and the customize action below it.
    m_popup->addSeparator();
    m_bar.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_bar, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PreparePopup(pos);
        m_popup->popup(m_bar.mapToGlobal(pos));
    });
}

TUnitBar::~TUnitBar() = default;

QAction *TUnitBar::DeviceAddAction(TUnitType type) const
{
    for (QAction *action : m_deviceAddActions) {
        if (TypeOf(action) == type)
            return action;
    }
    return nullptr;
}

QList<QAction *> TUnitBar::ContinentActions() const
{
    return {m_continentActions[0], m_continentActions[1]};
}

QAction *TUnitBar::ContinentAction(TContinent continent) const
{
    const auto c = std::size_t(continent);
    return c < m_continentActions.size() ? m_continentActions[c] : nullptr;
}

QList<QAction *> TUnitBar::DefaultLayout() const
{
    QList<QAction *> actions;
    for (const int item : DefaultUnitBar(m_order, m_continents))
        actions.append(item == UnitBarSeparator ? nullptr : DeviceAddAction(TUnitType(item)));
    return actions;
}

// An action that is neither a separator nor a device-add action is left out, so it would not
// survive a round trip through ShowItems().
TUnitBarItems TUnitBar::Items() const
{
    TUnitBarItems items;
    for (const QAction *action : m_bar.actions()) {
        if (action->isSeparator())
            items.append(UnitBarSeparator);
        else if (m_deviceAddActions.contains(action))
            items.append(TypeOf(action));
    }
    return items;
}

void TUnitBar::ShowItems(const TUnitBarItems &items)
{
    // clear() only takes the actions off the bar. The device-add actions are its children and stay
    // alive in m_deviceAddActions, ready to be added again; a type that has no action is skipped.
    m_bar.clear();
    for (const int item : items) {
        if (item == UnitBarSeparator)
            m_bar.addSeparator();
        else if (QAction *action = DeviceAddAction(TUnitType(item)))
            m_bar.addAction(action);
    }
}

void TUnitBar::TidySeparators()
{
    const TUnitBarItems before = Items();
    TUnitBarItems items = before;
    TidyUnitBarSeparators(items);
    if (items != before)
        ShowItems(items);
}

// The previous action leaves the menu first, so repeated calls do not pile up entries. Passing
// nullptr just removes it.
void TUnitBar::SetCustomizeAction(QAction *customize)
{
    if (m_customize)
        m_popup->removeAction(m_customize);
    m_customize = customize;
    if (customize)
        m_popup->addAction(customize);
}

void TUnitBar::PreparePopup(const QPoint &pos)
{
    // Hidden first, so that a click on a separator or an empty part of the bar does not offer the
    // type an earlier popup left in the action's data.
    m_properties->setVisible(false);
    QAction *action = m_bar.actionAt(pos);
    if (action != nullptr && !action->isSeparator() && m_deviceAddActions.contains(action)) {
        m_properties->setData(int(TypeOf(action)));
        m_properties->setVisible(true);
    }
}

// Without a house or an active room the log line is the only effect. The document counts as
// modified only when a device was really created.
void TUnitBar::AddDevice(TUnitType type)
{
    AddToLog(QStringLiteral("Adding device ") + UnitTypeName(type));
    THouse *house = m_host.House();
    TRoom *room = m_host.ActiveRoom();
    if (house == nullptr || room == nullptr)
        return;
    // The house tells the user when no address the type allows is left.
    if (house->CreateDevice(*room, type) != nullptr)
        m_host.SetModified();
}

void TUnitBar::ContinentToggled(TContinent continent, bool checked)
{
    // ContinentChanged() expects the choice as it is after the switch, so the set is updated
    // before the bar is worked out.
    if (checked)
        m_continents.Insert(continent);
    else
        m_continents.Remove(continent);
    // Only the affected types come and go; the user's own order stays.
    TUnitBarItems items = ContinentChanged(Items(), m_order, m_continents, continent, checked);
    TidyUnitBarSeparators(items);
    ShowItems(items);
    if (OnDefaultLayoutChanged)
        OnDefaultLayoutChanged();
    // An unchosen continent is written as false rather than left out, so the constructor finds an
    // explicit value for both at the next start.
    Settings().EraseSection(keys::Continents::Section);
    for (const TContinent c : Switchable)
        Settings().Write(keys::Continents::Chosen(c), m_continents.Contains(c));
}

} // namespace lumidor

#include "moc_unit_bar.cpp"
