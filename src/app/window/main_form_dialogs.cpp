// The main window's dialogs: the timer editor, the macro editor and module programming that the
// device panels ask for, the timer overview, the statistics and network connections windows, the
// about box, and the rename item of the room tabs' popup menu.

#include "app/dialogs/about_box.h"
#include "app/window/main_actions.h"
#include "app/window/main_form.h"
#include "app/dialogs/network_connections_form.h"
#include "app/dialogs/rename_form.h"
#include "app/dialogs/statistics_form.h"

#include "comm/network_server.h"
#include "house/eeprom.h"
#include "house/house.h"
#include "house/module_programming.h"
#include "house/my_sun_time.h"
#include "house/ui/house_page_control.h"
#include "house/ui/macro_form.h"
#include "house/ui/program_device_form.h"
#include "house/ui/sun_rise_set_box.h"
#include "house/ui/timer_form.h"
#include "house/ui/timer_overview_form.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>

namespace lumidor {

// Opens dialogs for menu actions and for requests from the device panels, fetching what they need
// from the program core when the handler runs. CreateDialogActions works on the actions alone and
// can run before the pages exist, while WireDialogs connects to the page control and its tab bar
// and has to come after them. Room edits go to the document, with the current page's index used as
// the room's index. FreeDialogs takes down the long-lived windows at the start of the window's
// destruction, before the core stops.
TTimerEditorContext TMainForm::TimerEditorContext() const
{
    return {m_core->SunTime(), m_core->Eeprom()};
}

void TMainForm::CreateDialogActions()
{
    TMainActions &a = *m_actions;
    a.OnTriggered(TActionId::Statistics, [this] {
        StatisticsActionExecute(this, std::make_shared<TProgramStatisticsSource>(StatisticsWiring(*m_core)),
                                {Action(TActionId::ShowSunRiseSet), Action(TActionId::TimerOverview),
                                 Action(TActionId::NetworkConnections)});
    });
    a.OnTriggered(TActionId::NetworkConnections, [this] {
        // The source asks the core for the server on each call instead of holding a pointer, so it
        // follows a server that comes or goes while the window is open.
        NetworkConnectionsActionExecute(*this, std::make_shared<TServerClients>([this] {
            return static_cast<const TNetworkServer *>(m_core->NetworkServer());
        }));
    });
    a.OnTriggered(TActionId::TimerOverview, [this] {
        // The form takes the house by reference, so without a house nothing opens.
        if (THouse *house = House())
            TTimerOverviewForm::Execute(*house, TimerEditorContext(), this);
    });
    a.OnTriggered(TActionId::About, [this] { AboutActionExecute(this); });
    a.OnTriggered(TActionId::CheckForUpdate, [this] { CheckForUpdateActionExecute(); });
    CreateOptionsActions();
    // Conditions such as the presence of an update server are read again just before the menu
    // appears, so its entries don't show an older state.
    connect(a.Menu(TMenuId::Help), &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

void TMainForm::WireDialogs()
{
    connect(m_pageControl, &THousePageControl::TimerEditorRequested, this,
            [this](TDevice *device, int timer, int page) {
                // The signal carries a pointer but the form takes a reference, so null has to stop
                // here.
                if (device != nullptr)
                    TTimerForm::Execute(*device, timer, page, TimerEditorContext(), this);
            });
    connect(m_pageControl, &THousePageControl::MacroEditorRequested, this, [this](TDevice *device) {
        if (device != nullptr)
            EditDeviceMacros(*device, this);
    });
    connect(m_pageControl, &THousePageControl::ProgramRequested, this, [this](TDevice *device) {
        if (device == nullptr || !Gateway())
            return;
        // The controller is a local that ends with this handler; ProgramDevice has to be done with
        // it when it returns.
        TGatewayProgrammingController controller(*Gateway());
        ProgramDevice(*device, controller, this);
    });

    // The room tabs' popup menu; it is offered only while the document is edited here.
    m_tabSheetPopUp = new QMenu(this);
    m_tabSheetPopUp->setObjectName(QStringLiteral("TabSheetPopUp"));
    QAction *add = m_tabSheetPopUp->addAction(QStringLiteral("&Add"));
    add->setObjectName(QStringLiteral("AddMenuItem"));
    QAction *remove = m_tabSheetPopUp->addAction(QStringLiteral("&Remove"));
    remove->setObjectName(QStringLiteral("RemoveMenuItem"));
    m_tabSheetPopUp->addSeparator();
    QAction *rename = m_tabSheetPopUp->addAction(QStringLiteral("Re&name"));
    rename->setObjectName(QStringLiteral("RenameMenuItem"));
    THouseDocument &document = m_core->Document();
    // With page 2 active the room is added at 3; with no pages the current index is -1, which
    // gives 0.
    connect(add, &QAction::triggered, this, [this, &document] {
        // The new room goes right after the active one.
        const int added = document.AddRoom(m_pageControl->currentIndex() + 1);
        // A negative result means no room to go to, and the current page stays.
        if (added >= 0)
            m_pageControl->setCurrentIndex(added);
    });
    connect(remove, &QAction::triggered, this,
            [this, &document] { document.RemoveRoom(m_pageControl->currentIndex()); });
    connect(rename, &QAction::triggered, this, [this, &document] {
        // The index is taken before the dialog opens, so the new name goes to this room even if
        // another page becomes current meanwhile.
        const int room = m_pageControl->currentIndex();
        RenameActionExecute(this, *m_pageControl,
                            [&document, room](const QString &name) { document.RenameRoom(room, name); });
    });
    // The document is asked each time the menu opens, as the answers can change with the rooms.
    connect(m_tabSheetPopUp, &QMenu::aboutToShow, this, [&document, add, remove] {
        add->setEnabled(document.CanAddRoom());
        remove->setEnabled(document.CanRemoveRoom());
    });
    QTabBar *tabs = m_pageControl->tabBar();
    tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabs, &QWidget::customContextMenuRequested, this, [this, tabs, &document](const QPoint &at) {
        const int index = tabs->tabAt(at);
        // tabAt gives -1 for a point beside the tabs, where there is no room to act on.
        if (index < 0 || !document.DocumentMode())
            return;
        // Add, Remove and Rename work on the current page, so the clicked tab must become current
        // before the menu opens.
        m_pageControl->setCurrentIndex(index);
        m_tabSheetPopUp->popup(tabs->mapToGlobal(at));
    });
}

// Deleting null does nothing, so a window that isn't open needs no test here.
void TMainForm::FreeDialogs()
{
    // Their places are written to the settings while they still exist; the chart draws from the
    // program's sun times and image builder.
    delete StatisticsForm();
    delete NetworkConnectionsForm();
    delete SunRiseSetBox();
}

} // namespace lumidor
