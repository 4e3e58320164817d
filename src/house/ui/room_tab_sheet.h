#pragma once

// The page of one room: a vertically scrolling area holding the room's device panels in the
// room's order, laid out as a grid by Arrange whenever the area is resized or the room's list
// changes. Main thread only.

#include "house/room.h"
#include "house/ui/device_panel.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QScrollArea;

namespace lumidor {

class TDevice;

class TRoomTabSheet : public QWidget
{
    Q_OBJECT

public:
    explicit TRoomTabSheet(TRoom &room, const TPanelStyle *style = nullptr, QWidget *parent = nullptr);
    ~TRoomTabSheet() override;

    TRoom *Room() const { return m_room.data(); }
    QScrollArea *ScrollBox() const { return m_scrollBox; }
    int PanelCount() const { return int(m_panels.size()); }
    TDevicePanel *Panel(int index) const { return m_panels.at(index); }
    TDevicePanel *PanelOf(const TDevice *device) const;
    void SetPanelStyle(const TPanelStyle *style);
    // How panels find the room to duplicate into.
    void SetActiveRoomSource(std::function<TRoom *()> source);

    // Places the panels as a grid in the area's width (rows grow downwards; the vertical scroll
    // bar appears when the rows do not fit).
    void Arrange();
    // Where panels of the given sizes go in a client area `clientWidth` wide: left to right,
    // a new row whenever the next panel would not leave room for one more of its width.
    static QList<QPoint> ArrangePositions(int clientWidth, const QList<QSize> &sizes);

signals:
    void TimerEditorRequested(TDevice *device, int timer, int page);
    void MacroEditorRequested(TDevice *device);
    void TypePropertiesRequested(TUnitType type);
    void ProgramRequested(TDevice *device);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InsertPanel(int index);
    void TakePanel(int index);

    QPointer<TRoom> m_room;
    const TPanelStyle *m_style;
    std::function<TRoom *()> m_activeRoom;
    QScrollArea *m_scrollBox;
    QWidget *m_content;
    QList<TDevicePanel *> m_panels;
    bool m_arranging = false;
};

} // namespace lumidor
