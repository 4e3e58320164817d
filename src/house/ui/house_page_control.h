#pragma once

// The house as tabs: one TRoomTabSheet per room, in the room order of the house. It shows a house
// model that the program owns and outlives it, and follows its room signals (added, removed,
// moved, renamed).
//
// The tabs take drops: a room's tab dragged (left button, 5 pixels) onto another tab moves the
// room there; a device panel dropped on another room's tab moves the device into that room. A
// right press on a tab makes it the active one, so that the room menu acts on that room.
// Main thread only.

#include "house/house.h"
#include "house/ui/device_panel.h"
#include "house/ui/room_tab_sheet.h"

#include <QTabWidget>

#include <functional>

class QMimeData;

namespace lumidor {

class THousePageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit THousePageControl(THouse &house, QWidget *parent = nullptr);
    ~THousePageControl() override;

    THouse &House() const { return m_house; }
    // The active page, and the page of a room index (nullptr when out of range).
    TRoomTabSheet *ActivePage() const;
    void SetActivePage(TRoomTabSheet *page) { setCurrentWidget(page); }
    TRoomTabSheet *RoomPage(int index) const;
    // The active page's room (nullptr without rooms).
    TRoom *ActiveRoom() const;

    // Dropping on the tab at `tab` (-1: not on a tab): whether it is taken, and the drop itself
    // (false when refused; nothing changes then).
    bool CanDropDevice(const TDevicePanel *panel, int tab) const;
    bool DropDevice(TDevicePanel &panel, int tab);
    bool CanDropRoom(int tab) const;
    bool DropRoom(int tab);
    // Starting a room's drag; the default runs a platform drag. Tests replace it.
    void SetRoomDragStarter(std::function<void()> starter) { m_roomDragStarter = std::move(starter); }
    // The MIME type of a dragged room tab.
    static const QString RoomDragMimeType;
    // How far the cursor moves on a pressed tab before the room is dragged.
    static constexpr int RoomDragDistance = 5;

    // The window's colours and continent filter for every panel.
    const TPanelStyle &PanelStyle() const { return m_style; }
    void SetPanelStyle(const TPanelStyle &style);

signals:
    void TimerEditorRequested(TDevice *device, int timer, int page);
    void MacroEditorRequested(TDevice *device);
    void TypePropertiesRequested(TUnitType type);
    void ProgramRequested(TDevice *device);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InsertRoomPage(int index);
    bool DocumentMode() const;
    // What a drag over the tab bar at `pos` would do: accepted or not.
    bool AcceptsDragAt(const QMimeData *mime, QPoint pos) const;
    void StartRoomDrag();

    THouse &m_house;
    TPanelStyle m_style;
    std::function<void()> m_roomDragStarter;
    QPoint m_tabPressPoint;
    bool m_tabPressed = false;
    bool m_draggingRoom = false;
};

} // namespace lumidor
