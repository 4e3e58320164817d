#pragma once

// The room bar: the four commands on the devices of the active room and "Remove all units",
// pictures only, in the corner of the room tabs. Each command is enabled while the active room
// offers it; the bar is updated when the room, its devices or the controller change.

#include <QPointer>
#include <QToolBar>

#include <functional>

class QAction;

namespace lumidor {

class THouseCommands;
class TRoom;

class TRoomBar final : public QToolBar
{
    Q_OBJECT

public:
    TRoomBar(THouseCommands &commands, std::function<TRoom *()> activeRoom, QWidget *parent = nullptr);

    // Enables each command by what the active room offers now; follows the room's devices.
    void UpdateActions();

    QAction *AllLightsOnRoomAction = nullptr;
    QAction *AllLightsOffRoomAction = nullptr;
    QAction *AllUnitsOnRoomAction = nullptr;
    QAction *AllUnitsOffRoomAction = nullptr;
    QAction *RemoveAllUnitsRoomAction = nullptr;

private:
    THouseCommands &m_commands;
    std::function<TRoom *()> m_activeRoom;
    QPointer<TRoom> m_watched;
};

} // namespace lumidor
