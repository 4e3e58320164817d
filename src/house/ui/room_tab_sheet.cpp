#include "house/ui/room_tab_sheet.h"

#include "house/device.h"
#include "house/room.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace lumidor {

TRoomTabSheet::TRoomTabSheet(TRoom &room, const TPanelStyle *style, QWidget *parent)
    : QWidget(parent), m_room(&room), m_style(style)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("ScrollBox"));
    m_scrollBox->setFrameShape(QFrame::NoFrame);
    m_scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollBox->setWidgetResizable(false);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("RoomContent"));
    m_scrollBox->setWidget(m_content);
    m_scrollBox->viewport()->installEventFilter(this);
    layout->addWidget(m_scrollBox);

    for (int i = 0; i < room.Count(); ++i)
        InsertPanel(i);
    connect(&room, &TRoom::DeviceAdded, this, [this](int index) {
        InsertPanel(index);
        Arrange();
    });
    connect(&room, &TRoom::DeviceAboutToBeRemoved, this, &TRoomTabSheet::TakePanel);
    connect(&room, &TRoom::DeviceRemoved, this, &TRoomTabSheet::Arrange);
    connect(&room, &TRoom::DeviceMoved, this, [this](int from, int to) {
        if (from < 0 || from >= m_panels.size() || to < 0 || to >= m_panels.size())
            return;
        m_panels.move(from, to);
        Arrange();
        setFocus(Qt::OtherFocusReason);
    });
    Arrange();
}

TRoomTabSheet::~TRoomTabSheet() = default;

TDevicePanel *TRoomTabSheet::PanelOf(const TDevice *device) const
{
    for (TDevicePanel *panel : m_panels) {
        if (panel->Device() == device)
            return panel;
    }
    return nullptr;
}

void TRoomTabSheet::SetPanelStyle(const TPanelStyle *style)
{
    m_style = style;
    for (TDevicePanel *panel : std::as_const(m_panels))
        panel->SetPanelStyle(style);
}

void TRoomTabSheet::SetActiveRoomSource(std::function<TRoom *()> source)
{
    m_activeRoom = std::move(source);
    for (TDevicePanel *panel : std::as_const(m_panels))
        panel->SetActiveRoomSource(m_activeRoom);
}

void TRoomTabSheet::InsertPanel(int index)
{
    TDevice *device = m_room->GetDevice(index);
    auto *panel = new TDevicePanel(*device, m_style, m_content);
    panel->SetActiveRoomSource(m_activeRoom);
    connect(panel, &TDevicePanel::TimerEditorRequested, this, [this, panel](int timer, int page) {
        if (panel->Device() != nullptr)
            emit TimerEditorRequested(panel->Device(), timer, page);
    });
    connect(panel, &TDevicePanel::MacroEditorRequested, this, [this, panel] {
        if (panel->Device() != nullptr)
            emit MacroEditorRequested(panel->Device());
    });
    connect(panel, &TDevicePanel::ProgramRequested, this, [this, panel] {
        if (panel->Device() != nullptr)
            emit ProgramRequested(panel->Device());
    });
    connect(panel, &TDevicePanel::TypePropertiesRequested, this, &TRoomTabSheet::TypePropertiesRequested);
    m_panels.insert(index, panel);
    panel->show();
}

void TRoomTabSheet::TakePanel(int index)
{
    if (index < 0 || index >= m_panels.size())
        return;
    // The panel may be the one whose menu removed its device, or the one being dragged onto
    // another room's tab: it goes once that handler or that drag has ended.
    m_panels.takeAt(index)->Discard();
}

QList<QPoint> TRoomTabSheet::ArrangePositions(int clientWidth, const QList<QSize> &sizes)
{
    QList<QPoint> positions;
    int x = 0;
    int y = 0;
    for (const QSize &size : sizes) {
        positions.append(QPoint(x, y));
        if (clientWidth < x + 2 * size.width()) {
            y += size.height();
            x = 0;
        } else {
            x += size.width();
        }
    }
    return positions;
}

void TRoomTabSheet::Arrange()
{
    if (m_arranging)
        return;
    m_arranging = true;
    QScrollBar *bar = m_scrollBox->verticalScrollBar();
    const int count = int(m_panels.size());
    const QSize cell =
        count > 0 ? m_panels.first()->size() : QSize(TDevicePanel::PanelSide, TDevicePanel::PanelSide);
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // The area's width with no bar shown is the client width plus the bar's when it is shown;
    // it is taken from the area itself, as the viewport follows a new bar only later.
    const QRect area = m_scrollBox->contentsRect();
    const int usable = area.width();
    int columns = std::max(1, usable / std::max(1, cell.width()));
    int rows = count == 0 ? 1 : (count + columns - 1) / columns;
    const bool showBar = count > 0 && cell.height() * rows > area.height();
    m_scrollBox->setVerticalScrollBarPolicy(showBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

    const int clientWidth = usable - (showBar ? barWidth : 0);
    columns = std::max(1, clientWidth / std::max(1, cell.width()));
    rows = count == 0 ? 1 : (count + columns - 1) / columns;
    QList<QSize> sizes;
    for (TDevicePanel *panel : std::as_const(m_panels))
        sizes.append(panel->size());
    const QList<QPoint> positions = ArrangePositions(clientWidth, sizes);
    int height = 0;
    for (int i = 0; i < count; ++i) {
        m_panels[i]->move(positions[i]);
        height = std::max(height, positions[i].y() + sizes[i].height());
    }
    m_content->resize(clientWidth, showBar ? std::max(height, cell.height() * rows) : area.height());
    m_arranging = false;
}

bool TRoomTabSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollBox->viewport() && event->type() == QEvent::Resize)
        Arrange();
    return QWidget::eventFilter(watched, event);
}

} // namespace lumidor

#include "moc_room_tab_sheet.cpp"
