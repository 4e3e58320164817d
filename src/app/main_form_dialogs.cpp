// The main window's dialogs: the timer editor, the macro editor and module programming that the
// device panels ask for, the timer overview, the statistics and network connections windows, the
// about box, and the rename item of the room tabs' popup menu.

#include "app/about_box.h"
#include "app/main_form.h"
#include "app/network_connections_form.h"
#include "app/rename_form.h"
#include "app/statistics_form.h"

#include "comm/network_server.h"
#include "house/house.h"
#include "house/module_programming.h"
#include "house/ui/house_page_control.h"
#include "house/ui/macro_form.h"
#include "house/ui/program_device_form.h"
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

namespace {

// The statistics panels: a click opens the statistics window while the panel shows something.
constexpr int FirmwarePanel = 2;
constexpr int MemoryUsePanel = 6;

// Sits as an event filter on one status bar label. The label is also its parent, so Qt deletes the
// filter with the label and the code that creates it keeps no pointer.
class TStatisticsPanelClick final : public QObject
{
public:
    TStatisticsPanelClick(QLabel *panel, QAction *action) : QObject(panel), m_panel(panel), m_action(action)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The text is looked at when the button is released, not when the filter is installed, so
        // the same panel becomes clickable or inert as its content changes. Every other event,
        // including right clicks, goes on to the default handling.
        if (watched == m_panel && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !m_panel->text().isEmpty()) {
            // A disabled action ignores trigger(), yet the click still counts as handled and goes
            // no further.
            m_action->trigger();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *m_panel;
    QAction *m_action;
};

// The action is created unconnected and belongs to the window, which deletes it. One hint serves
// as both tooltip and status bar text.
QAction *DialogAction(TMainForm *owner, const char *name, const QString &caption, const QString &hint,
                      QStyle::StandardPixmap icon)
{
    auto *action = new QAction(owner->style()->standardIcon(icon), caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

} // namespace

TTimerEditorContext TMainForm::TimerEditorContext() const
{
    return {m_sunTime.get(), m_eeprom.get()};
}

// Has to run before WireDialogs, which hands StatisticsAction to the clickable status panels, and
// before UpdateDialogActions, which uses two of these actions without a null check.
void TMainForm::CreateDialogActions()
{
    StatisticsAction = DialogAction(this, "StatisticsAction", QStringLiteral("&Statistics..."),
                                    QStringLiteral("Statistics"), QStyle::SP_FileDialogInfoView);
    NetworkConnectionsAction =
        DialogAction(this, "NetworkConnectionsAction", QStringLiteral("Networ&k connections..."),
                     QStringLiteral("Network connections"), QStyle::SP_DriveNetIcon);
    TimerOverviewAction = DialogAction(this, "TimerOverviewAction", QStringLiteral("&Timer overview..."),
                                       QStringLiteral("Timer overview"), QStyle::SP_FileDialogDetailedView);
    AboutAction = DialogAction(this, "AboutAction", QStringLiteral("A&bout..."), QStringLiteral("About"),
                               QStyle::SP_MessageBoxInformation);

    connect(StatisticsAction, &QAction::triggered, this, [this] {
        // The source gets functions instead of pointers, so each question goes to the controller,
        // house or server the window has at that moment. A pointer copied here would go stale when
        // the controller is replaced while the statistics source lives on.
        TStatisticsWiring wiring;
        wiring.Gateway = [this] { return X10Gateway(); };
        wiring.House = [this] { return House(); };
        wiring.Eeprom = [this] { return Eeprom(); };
        wiring.SunTime = [this] { return MySunTime(); };
        // Having no server counts as zero clients.
        wiring.ConnectedClients = [this] { return NetworkServer() ? NetworkServer()->ClientCount() : 0; };
        wiring.StartTime = [this] { return StartTime(); };
        wiring.InterfaceClockDifference = [this] { return InterfaceClockDifference(); };
        StatisticsActionExecute(this, std::make_shared<TMainStatisticsSource>(std::move(wiring)),
                                {ShowSunRiseSetAction, TimerOverviewAction, NetworkConnectionsAction});
    });
    connect(NetworkConnectionsAction, &QAction::triggered, this, [this] {
        // The list asks for the server on each call, and gets null when there is none. The cast
        // narrows it to read-only access.
        NetworkConnectionsActionExecute(*this, std::make_shared<TServerClients>([this] {
            return static_cast<const TNetworkServer *>(NetworkServer());
        }));
    });
    connect(TimerOverviewAction, &QAction::triggered, this, [this] {
        // There is no house before the page control is created; the action then does nothing.
        if (THouse *house = House())
            TTimerOverviewForm::Execute(*house, TimerEditorContext(), this);
    });
    connect(AboutAction, &QAction::triggered, this, [this] { AboutActionExecute(this); });
    ChangeRequestAction = DialogAction(this, "ChangeRequestAction", QStringLiteral("&Change request..."),
                                       QStringLiteral("Mail a change request with the log to the developer"),
                                       QStyle::SP_DialogHelpButton);
    CheckForUpdateAction =
        DialogAction(this, "CheckForUpdateAction", QStringLiteral("Check for &updates..."),
                     QStringLiteral("Check for a newer version of Lumidor"), QStyle::SP_BrowserReload);
    connect(ChangeRequestAction, &QAction::triggered, this, [this] { ChangeRequestActionExecute(); });
    connect(CheckForUpdateAction, &QAction::triggered, this, [this] { CheckForUpdateActionExecute(); });

    // The Help menu: the windows that tell about the program and the house.
    QMenu *help = nullptr;
    // The match is on the exact title, mnemonic included, so a menu titled "Help" without the
    // ampersand would not be found and a second one would be added. With several matches the last
    // one wins.
    for (QAction *item : menuBar()->actions()) {
        if (item->menu() != nullptr && item->text() == QStringLiteral("&Help"))
            help = item->menu();
    }
    if (help == nullptr)
        help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(StatisticsAction);
    help->addAction(NetworkConnectionsAction);
    help->addAction(TimerOverviewAction);
    help->addSeparator();
    help->addAction(ChangeRequestAction);
    help->addAction(CheckForUpdateAction);
    help->addSeparator();
    help->addAction(AboutAction);
    // The enabled states depend on things that change without notice here, such as the server
    // starting, so they are worked out again each time the menu opens. The toolbar shares the same
    // action objects and changes with them.
    connect(help, &QMenu::aboutToShow, this, [this] { UpdateDialogActions(); });

    // The standard toolbar ends with them.
    m_toolBarDefault.append(nullptr);
    // The entry before these four is a null pointer, so code that walks this list must expect
    // nulls between the actions.
    m_toolBarDefault.append({StatisticsAction, NetworkConnectionsAction, TimerOverviewAction, AboutAction});
}

// Needs the page control and StatisticsAction to exist, and the status bar too: StatusPanel gives
// null without one, and the panel clicks would then silently stay unconnected.
void TMainForm::WireDialogs()
{
    connect(m_pageControl, &THousePageControl::TimerEditorRequested, this,
            [this](TDevice *device, int timer, int page) {
                // A request without a device is ignored. The editor context is built anew for each
                // request and not kept between dialogs.
                if (device != nullptr)
                    TTimerForm::Execute(*device, timer, page, TimerEditorContext(), this);
            });
    connect(m_pageControl, &THousePageControl::MacroEditorRequested, this, [this](TDevice *device) {
        if (device != nullptr)
            EditDeviceMacros(*device, this);
    });
    connect(m_pageControl, &THousePageControl::ProgramRequested, this, [this](TDevice *device) {
        // Programming sends through the controller, so unlike the timer and macro editors it needs
        // one attached at the time of the request.
        if (device == nullptr || !X10Gateway())
            return;
        // A local object built around the current gateway; it is gone as soon as ProgramDevice
        // returns.
        TGatewayProgrammingController controller(*X10Gateway());
        ProgramDevice(*device, controller, this);
    });

    // The room tabs' popup menu; it is offered only while the document is edited here.
    TabSheetPopUp = new QMenu(this);
    TabSheetPopUp->setObjectName(QStringLiteral("TabSheetPopUp"));
    AddMenuItem = TabSheetPopUp->addAction(QStringLiteral("&Add"));
    AddMenuItem->setObjectName(QStringLiteral("AddMenuItem"));
    RemoveMenuItem = TabSheetPopUp->addAction(QStringLiteral("&Remove"));
    RemoveMenuItem->setObjectName(QStringLiteral("RemoveMenuItem"));
    TabSheetPopUp->addSeparator();
    RenameMenuItem = TabSheetPopUp->addAction(QStringLiteral("Re&name"));
    RenameMenuItem->setObjectName(QStringLiteral("RenameMenuItem"));
    connect(AddMenuItem, &QAction::triggered, this, [this] {
        // The new room goes right after the active one.
        const int index = m_pageControl->currentIndex() + 1;
        // With room 2 active the new room becomes index 3. With no active tab currentIndex() is
        // -1, so the room goes to index 0. The room must be added before its index can be
        // selected.
        m_pageControl->House().AddRoom(QStringLiteral("New"), index);
        m_pageControl->setCurrentIndex(index);
        SetModified(true);
    });
    connect(RemoveMenuItem, &QAction::triggered, this, [this] {
        // The last room can't be removed, so the house keeps at least one tab. This repeats the
        // menu's own check, because the action can be triggered without aboutToShow having run.
        if (m_pageControl->count() <= 1 || m_pageControl->currentIndex() < 0)
            return;
        m_pageControl->House().RemoveRoom(m_pageControl->currentIndex());
        SetModified(true);
        CheckSync();
    });
    // The document is marked as modified through the callback, so a rename that is given up can
    // leave it untouched.
    connect(RenameMenuItem, &QAction::triggered, this,
            [this] { RenameActionExecute(this, *m_pageControl, [this] { SetModified(true); }); });
    connect(TabSheetPopUp, &QMenu::aboutToShow, this, [this] {
        // With 254 rooms Add is still enabled and makes the 255th; from then on it is disabled.
        // Remove needs a second room to be left over.
        AddMenuItem->setEnabled(m_pageControl->count() < 255);
        RemoveMenuItem->setEnabled(m_pageControl->count() > 1);
    });
    QTabBar *tabs = m_pageControl->tabBar();
    tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabs, &QWidget::customContextMenuRequested, this, [this, tabs](const QPoint &at) {
        // The position is in the tab bar's own coordinates, which is also why it is mapped to the
        // screen for the popup. A click beside the tabs gives -1 and opens no menu.
        const int index = tabs->tabAt(at);
        if (index < 0 || !X10Gateway() || !X10Gateway()->HasCapability(TInterfaceCapability::capDocumentMode))
            return;
        // The clicked tab is made current before the menu opens, because the menu's handlers work
        // on the current tab and not on the one under the mouse.
        m_pageControl->setCurrentIndex(index);
        TabSheetPopUp->popup(tabs->mapToGlobal(at));
    });

    for (int panel : {FirmwarePanel, MemoryUsePanel}) {
        // The filter is not stored, since the label owns it. A missing panel is skipped.
        if (QLabel *label = StatusPanel(panel))
            new TStatisticsPanelClick(label, StatisticsAction);
    }
}

void TMainForm::UpdateDialogActions()
{
    // The connections window lists the clients of this instance's own server.
    NetworkConnectionsAction->setEnabled(m_gateway &&
                                         m_gateway->HasCapability(TInterfaceCapability::capLocalController) &&
                                         m_networkServer && m_networkServer->Running());
    TimerOverviewAction->setEnabled(m_pageControl != nullptr);
}

// Either window may never have been opened; deleting a null pointer does nothing. The settings
// must still be usable when this is called.
void TMainForm::FreeDialogs()
{
    // Their places are written to the settings while they still exist.
    delete StatisticsForm();
    delete NetworkConnectionsForm();
}

} // namespace lumidor
