#pragma once

// The house as tabs: one TRoomTabSheet per room, in the room order of the house. It owns the
// house model and follows its room signals (added, removed, moved, renamed). Main thread only.

#include "house/house.h"
#include "house/ui/device_panel.h"
#include "house/ui/room_tab_sheet.h"

#include <QTabWidget>

#include <memory>

namespace lumidor {

class THousePageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit THousePageControl(QWidget *parent = nullptr);
    ~THousePageControl() override;

    THouse &House() const { return *m_house; }
    // The active page, and the page of a room index (nullptr when out of range).
    TRoomTabSheet *ActivePage() const;
    void SetActivePage(TRoomTabSheet *page) { setCurrentWidget(page); }
    TRoomTabSheet *RoomPage(int index) const;
    // The active page's room (nullptr without rooms).
    TRoom *ActiveRoom() const;

    // The window's colours and continent filter for every panel.
    const TPanelStyle &PanelStyle() const { return m_style; }
    void SetPanelStyle(const TPanelStyle &style);

signals:
    void TimerEditorRequested(TDevice *device, int timer, int page);
    void MacroEditorRequested(TDevice *device);
    void TypePropertiesRequested(TUnitType type);
    void ProgramRequested(TDevice *device);

private:
    void InsertRoomPage(int index);

    std::unique_ptr<THouse> m_house;
    TPanelStyle m_style;
};

} // namespace lumidor
