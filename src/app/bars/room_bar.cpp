/*
 * Builds the bar's five actions and keeps their enabled states in step with the room that the
 * callback returns. The constructor makes the four room commands from one table, adds the remove
 * command after a separator and ends with a first UpdateActions. That method is also the first
 * step of a click, so a click acts on the room as it is then, not as it was at the last refresh.
 * It moves the signal connections from the room watched before to the current one as well.
 */
#include "app/bars/room_bar.h"

#include "program/house_commands.h"
#include "house/room.h"
#include "house/ui/device_pictures.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QStyle>

namespace lumidor {

namespace {

constexpr TUnitType Lamp = 7;      // LM12
constexpr TUnitType Appliance = 1; // AM12

// The "off" commands show the module unlit: its picture darkened, its colours kept, so that an
// enabled "off" never looks like a disabled command (which the style greys).
QIcon Picture(TUnitType type, bool on)
{
    QPixmap picture = DefaultDevicePicture(type, 32);
    if (!on) {
        QPainter p(&picture);
        // SourceAtop keeps the picture's own alpha, so only its drawn pixels darken and the
        // transparent surroundings stay clear. Black at alpha 120 leaves 135/255 of each colour: a
        // channel of 200 comes out near 106.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(picture.rect(), QColor(0, 0, 0, 120));
    }
    return QIcon(picture);
}

} // namespace

TRoomBar::TRoomBar(THouseCommands &commands, std::function<TRoom *()> activeRoom, QWidget *parent)
    : QToolBar(parent), m_commands(commands), m_activeRoom(std::move(activeRoom))
{
    setObjectName(QStringLiteral("RoomActionToolBar"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    // Not customisable: no menu of its own.
    setContextMenuPolicy(Qt::PreventContextMenu);
    const struct
    {
        QAction **Action;
        const char *Name;
        const char *Caption;
        const char *Hint;
        TX10Function Function;
        QIcon Icon;
    } rows[] = {
        {&AllLightsOnRoomAction, "AllLightsOnRoomAction", "All &lights on",
         "Turn on all lights in the active room", TX10Function::AllLightsOn, Picture(Lamp, true)},
        {&AllLightsOffRoomAction, "AllLightsOffRoomAction", "All lights &off",
         "Turn off all lights in the active room", TX10Function::AllLightsOff, Picture(Lamp, false)},
        {&AllUnitsOnRoomAction, "AllUnitsOnRoomAction", "All u&nits on",
         "Turn on all units in the active room", TX10Function::AllUnitsOn, Picture(Appliance, true)},
        {&AllUnitsOffRoomAction, "AllUnitsOffRoomAction", "All &units off",
         "Turn off all units in the active room", TX10Function::AllUnitsOff, Picture(Appliance, false)},
    };
    for (const auto &row : rows) {
        QAction *action = addAction(row.Icon, QString::fromLatin1(row.Caption));
        action->setObjectName(QString::fromLatin1(row.Name));
        action->setToolTip(QString::fromLatin1(row.Hint));
        action->setStatusTip(action->toolTip());
        // Copied out of the row because the table is local to the constructor, while the lambda
        // runs long after it.
        const TX10Function function = row.Function;
        connect(action, &QAction::triggered, this, [this, function] {
            // As a click: only while the room offers it.
            UpdateActions();
            if (TRoom *room = m_activeRoom(); room && room->SupportsFunction(function))
                m_commands.RoomCommand(function);
        });
        *row.Action = action;
    }
    addSeparator();
    RemoveAllUnitsRoomAction =
        addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("&Remove all units"));
    RemoveAllUnitsRoomAction->setObjectName(QStringLiteral("RemoveAllUnitsRoomAction"));
    RemoveAllUnitsRoomAction->setToolTip(QStringLiteral("Remove all units in the active room"));
    connect(RemoveAllUnitsRoomAction, &QAction::triggered, this, [this] {
        UpdateActions();
        if (RemoveAllUnitsRoomAction->isEnabled())
            m_commands.RemoveAllUnits();
        UpdateActions();
    });
    // All five action members must be set by now: UpdateActions uses them without a null check.
    UpdateActions();
}

void TRoomBar::UpdateActions()
{
    TRoom *room = m_activeRoom ? m_activeRoom() : nullptr;
    // m_watched is a QPointer and turns null when its room is destroyed, so a new room at the same
    // address still counts as a change and gets connected. An unchanged room is skipped:
    // connecting again on each call would run the lambdas several times per signal.
    if (room != m_watched) {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = room;
        if (room) {
            connect(room, &TRoom::DeviceAdded, this, [this] { UpdateActions(); });
            connect(room, &TRoom::DeviceRemoved, this, [this] { UpdateActions(); });
        }
    }
    const std::pair<QAction *, TX10Function> commands[] = {
        {AllLightsOnRoomAction, TX10Function::AllLightsOn},
        {AllLightsOffRoomAction, TX10Function::AllLightsOff},
        {AllUnitsOnRoomAction, TX10Function::AllUnitsOn},
        {AllUnitsOffRoomAction, TX10Function::AllUnitsOff},
    };
    for (const auto &[action, function] : commands)
        action->setEnabled(room != nullptr && room->SupportsFunction(function));
    // Goes by the count alone, so units can be removed even where the room supports none of the
    // four functions.
    RemoveAllUnitsRoomAction->setEnabled(room != nullptr && room->Count() > 0);
}

} // namespace lumidor

#include "moc_room_bar.cpp"
