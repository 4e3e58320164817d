#include "house/ui/house_page_control.h"

#include "house/room.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>

namespace lumidor {

const QString THousePageControl::RoomDragMimeType = QStringLiteral("application/x-lumidor-room");

THousePageControl::THousePageControl(THouse &house, QWidget *parent) : QTabWidget(parent), m_house(house)
{
    setObjectName(QStringLiteral("HousePageControl"));
    tabBar()->setAcceptDrops(true);
    tabBar()->installEventFilter(this);
    for (int i = 0; i < m_house.RoomCount(); ++i)
        InsertRoomPage(i);
    connect(&m_house, &THouse::RoomAdded, this, &THousePageControl::InsertRoomPage);
    connect(&m_house, &THouse::RoomAboutToBeRemoved, this, [this](int index) {
        QWidget *page = widget(index);
        removeTab(index);
        delete page;
    });
    connect(&m_house, &THouse::RoomMoved, this, [this](int from, int to) { tabBar()->moveTab(from, to); });
    // The house relaid every panel: the active page stays as it was.
    connect(&m_house, &THouse::LayoutDone, this, [this] { setCurrentIndex(currentIndex()); });
}

THousePageControl::~THousePageControl()
{
    tabBar()->removeEventFilter(this);
    disconnect(&m_house, nullptr, this, nullptr);
    // The pages go while their rooms still exist.
    while (count() > 0) {
        QWidget *page = widget(0);
        removeTab(0);
        delete page;
    }
}

TRoomTabSheet *THousePageControl::ActivePage() const
{
    return qobject_cast<TRoomTabSheet *>(currentWidget());
}

TRoomTabSheet *THousePageControl::RoomPage(int index) const
{
    return qobject_cast<TRoomTabSheet *>(widget(index));
}

TRoom *THousePageControl::ActiveRoom() const
{
    TRoomTabSheet *page = ActivePage();
    return page != nullptr ? page->Room() : nullptr;
}

void THousePageControl::SetPanelStyle(const TPanelStyle &style)
{
    m_style = style;
    for (int i = 0; i < count(); ++i) {
        if (TRoomTabSheet *page = RoomPage(i))
            page->SetPanelStyle(&m_style);
    }
}

void THousePageControl::InsertRoomPage(int index)
{
    TRoom *room = m_house.Room(index);
    auto *page = new TRoomTabSheet(*room, &m_style);
    page->SetActiveRoomSource([this] { return ActiveRoom(); });
    connect(room, &TRoom::NameChanged, page, [this, page, room] {
        const int at = indexOf(page);
        if (at >= 0)
            setTabText(at, room->Name());
    });
    connect(page, &TRoomTabSheet::TimerEditorRequested, this, &THousePageControl::TimerEditorRequested);
    connect(page, &TRoomTabSheet::MacroEditorRequested, this, &THousePageControl::MacroEditorRequested);
    connect(page, &TRoomTabSheet::TypePropertiesRequested, this, &THousePageControl::TypePropertiesRequested);
    connect(page, &TRoomTabSheet::ProgramRequested, this, &THousePageControl::ProgramRequested);
    insertTab(index, page, room->Name());
}

// ---- Dragging rooms and devices onto the tabs -----------------------------------------------------

namespace {

// Takes a drag or drop as a move, or refuses it.
void Answer(QDropEvent &event, bool taken)
{
    if (taken) {
        event.setDropAction(Qt::MoveAction);
        event.accept();
    } else {
        event.ignore();
    }
}

} // namespace

bool THousePageControl::DocumentMode() const
{
    return m_house.DocumentMode();
}

bool THousePageControl::CanDropDevice(const TDevicePanel *panel, int tab) const
{
    if (panel == nullptr || panel->Device() == nullptr)
        return false;
    const TRoomTabSheet *page = RoomPage(tab);
    if (page == nullptr || page->Room() == nullptr)
        return false;
    return m_house.CanMoveDeviceToRoom(*panel->Device(), *page->Room());
}

bool THousePageControl::DropDevice(TDevicePanel &panel, int tab)
{
    if (!CanDropDevice(&panel, tab))
        return false;
    // The dragged panel holds the focus and goes: the focus must not pass on to the next
    // panel's caption, where typing would rename that device.
    if (TRoomTabSheet *page = ActivePage())
        page->setFocus(Qt::OtherFocusReason);
    return m_house.MoveDeviceToRoom(*panel.Device(), *RoomPage(tab)->Room());
}

bool THousePageControl::CanDropRoom(int tab) const
{
    return DocumentMode() && tab >= 0 && tab < count() && tab != currentIndex();
}

bool THousePageControl::DropRoom(int tab)
{
    if (!CanDropRoom(tab))
        return false;
    const int from = currentIndex();
    m_house.MoveRoom(from, tab);
    setCurrentIndex(tab);
    m_house.Shell().CheckSync();
    m_house.Shell().SetModified();
    return true;
}

bool THousePageControl::AcceptsDragAt(const QMimeData *mime, QPoint pos) const
{
    const int tab = tabBar()->tabAt(pos);
    if (mime->hasFormat(TDevicePanel::DragMimeType))
        return CanDropDevice(TDevicePanel::DraggedPanel(), tab);
    if (mime->hasFormat(RoomDragMimeType))
        return m_draggingRoom && CanDropRoom(tab);
    return false;
}

void THousePageControl::StartRoomDrag()
{
    m_tabPressed = false;
    m_draggingRoom = true;
    QPointer<THousePageControl> self(this);
    if (m_roomDragStarter) {
        m_roomDragStarter();
    } else {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setData(RoomDragMimeType, tabText(currentIndex()).toUtf8());
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }
    if (self != nullptr)
        m_draggingRoom = false;
}

bool THousePageControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != tabBar())
        return QTabWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int tab = tabBar()->tabAt(mouse->position().toPoint());
        m_tabPressed = false;
        if (tab < 0)
            break;
        if (mouse->button() == Qt::LeftButton) {
            m_tabPressed = true;
            m_tabPressPoint = mouse->position().toPoint();
        } else if (mouse->button() == Qt::RightButton) {
            setCurrentIndex(tab);
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_tabPressed && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - m_tabPressPoint).manhattanLength() >= RoomDragDistance) {
            StartRoomDrag();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_tabPressed = false;
        break;
    case QEvent::DragEnter: {
        // Entering is accepted for any room or device drag: a bar that refused the enter would
        // get no moves, even over the tabs that take the drop.
        auto *drag = static_cast<QDragEnterEvent *>(event);
        const QMimeData *mime = drag->mimeData();
        const bool ours =
            (mime->hasFormat(TDevicePanel::DragMimeType) && TDevicePanel::DraggedPanel() != nullptr) ||
            (mime->hasFormat(RoomDragMimeType) && m_draggingRoom);
        Answer(*drag, ours && DocumentMode());
        return true;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        Answer(*drag, AcceptsDragAt(drag->mimeData(), drag->position().toPoint()));
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *mime = drop->mimeData();
        const int tab = tabBar()->tabAt(drop->position().toPoint());
        bool done = false;
        if (mime->hasFormat(TDevicePanel::DragMimeType) && TDevicePanel::DraggedPanel() != nullptr)
            done = DropDevice(*TDevicePanel::DraggedPanel(), tab);
        else if (mime->hasFormat(RoomDragMimeType) && m_draggingRoom)
            done = DropRoom(tab);
        Answer(*drop, done);
        return true;
    }
    default:
        break;
    }
    return QTabWidget::eventFilter(watched, event);
}

} // namespace lumidor

#include "moc_house_page_control.cpp"
