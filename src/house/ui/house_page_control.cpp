#include "house/ui/house_page_control.h"

#include "house/room.h"

#include <QTabBar>

namespace lumidor {

THousePageControl::THousePageControl(QWidget *parent) : QTabWidget(parent), m_house(std::make_unique<THouse>())
{
    setObjectName(QStringLiteral("HousePageControl"));
    for (int i = 0; i < m_house->RoomCount(); ++i)
        InsertRoomPage(i);
    connect(m_house.get(), &THouse::RoomAdded, this, &THousePageControl::InsertRoomPage);
    connect(m_house.get(), &THouse::RoomAboutToBeRemoved, this, [this](int index) {
        QWidget *page = widget(index);
        removeTab(index);
        delete page;
    });
    connect(m_house.get(), &THouse::RoomMoved, this, [this](int from, int to) { tabBar()->moveTab(from, to); });
    // The house relaid every panel: the active page stays as it was.
    connect(m_house.get(), &THouse::LayoutDone, this, [this] { setCurrentIndex(currentIndex()); });
}

THousePageControl::~THousePageControl()
{
    disconnect(m_house.get(), nullptr, this, nullptr);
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
    TRoom *room = m_house->Room(index);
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

} // namespace lumidor
