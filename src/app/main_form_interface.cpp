// Controller hosting: the window's actions and bars, the one controller object of the process
// with its four callbacks, the enabling of the actions by the controller's capabilities, the
// interface clock check and the interface-memory operations with their progress dialog.

#include "app/house_commands.h"
#include "app/main_form.h"
#include "app/mru.h"
#include "app/pc_macro_status.h"
#include "app/room_bar.h"
#include "app/progress_form.h"
#include "app/tray_controller.h"

#include "comm/cm10a.h"
#include "comm/cm11a.h"
#include "comm/cm15a.h"
#include "comm/cm17a.h"
#include "comm/cp10.h"
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/macro_runner.h"
#include "house/room.h"
#include "house/ui/device_pictures.h"
#include "house/ui/house_page_control.h"
#include "platform/serial_port_list.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <cmath>

namespace lumidor {

// What the controller object reaches of the window. It outlives neither: the window clears it
// before the controller goes, and every call after that does nothing.
class TMainWindowServices final : public IMainServices
{
public:
    explicit TMainWindowServices(TMainForm *form) : m_form(form), m_localIP(form->LocalIP()) {}
    void Detach()
    {
        std::lock_guard guard(m_lock);
        m_form = nullptr;
    }
    void ShowBalloon(const QString &text) override
    {
        std::lock_guard guard(m_lock);
        if (m_form != nullptr)
            m_form->QueueBalloon(text);
    }
    void Say(const QString &text) override
    {
        std::lock_guard guard(m_lock);
        if (m_form != nullptr)
            m_form->QueueSpeech(text);
    }
    QString GetLocalIPAddress() const override
    {
        std::lock_guard guard(m_lock);
        return m_localIP;
    }
    // The address of the connection that last opened (any thread).
    void SetLocalIPAddress(const QString &address)
    {
        std::lock_guard guard(m_lock);
        m_localIP = address;
    }
    void UpdateInterfaceActions() override
    {
        if (TMainForm *form = Form())
            form->UpdateInterfaceActions();
    }
    void StopRunningShownPCMacros() override
    {
        if (TMainForm *form = Form())
            form->StopRunningShownPCMacros();
    }

private:
    TMainForm *Form() const
    {
        std::lock_guard guard(m_lock);
        return m_form;
    }
    mutable std::mutex m_lock;
    TMainForm *m_form;
    QString m_localIP;
};

namespace {

const QString Root;

QAction *MakeAction(QObject *owner, const QString &name, const QString &text, const QString &hint = QString())
{
    auto *action = new QAction(text, owner);
    action->setObjectName(name);
    action->setToolTip(hint.isEmpty() ? QString(text).remove(QLatin1Char('&')) : hint);
    return action;
}

// The controller's timers are purged with its clock only when the clock was more than 5 whole
// minutes off: a small correction keeps what the controller holds.
bool ClockTooFarOff(TDateTime difference)
{
    return THouseCommands::PurgeTimers(difference);
}

} // namespace

void TMainForm::StopRunningShownPCMacros()
{
    if (m_macroRunner)
        m_macroRunner->StopPCMacroThreads(TPCMacroKind::Shown);
}

// ---- Actions and bars --------------------------------------------------------------------------

void TMainForm::CreateActions()
{
    QStyle *st = style();
    NewAction =
        MakeAction(this, QStringLiteral("NewAction"), QStringLiteral("&New"), QStringLiteral("New house"));
    NewAction->setShortcut(QKeySequence::New);
    NewAction->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    OpenAction = MakeAction(this, QStringLiteral("OpenAction"), QStringLiteral("&Open..."),
                            QStringLiteral("Open a house"));
    OpenAction->setShortcut(QKeySequence::Open);
    OpenAction->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    SaveAction = MakeAction(this, QStringLiteral("SaveAction"), QStringLiteral("&Save"),
                            QStringLiteral("Save the house"));
    SaveAction->setShortcut(QKeySequence::Save);
    SaveAction->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    SaveAsAction = MakeAction(this, QStringLiteral("SaveAsAction"), QStringLiteral("Save &As..."));
    CloseAction = MakeAction(this, QStringLiteral("CloseAction"), QStringLiteral("&Close"),
                             QStringLiteral("Close the house"));
    ExitAction = MakeAction(this, QStringLiteral("ExitAction"), QStringLiteral("E&xit"));
    ExitAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    ReopenResetAction = MakeAction(this, QStringLiteral("ReopenResetAction"), QStringLiteral("&Reset"));
    LoggingAction = MakeAction(this, QStringLiteral("LoggingAction"), QStringLiteral("&Logging"),
                               QStringLiteral("Show the log"));
    LoggingAction->setCheckable(true);
    LoggingAction->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    AddRoomAction = MakeAction(this, QStringLiteral("AddRoomAction"), QStringLiteral("Add &room"),
                               QStringLiteral("Add a room"));
    AddRoomAction->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));

    StatusRequestAction =
        MakeAction(this, QStringLiteral("StatusRequestAction"), QStringLiteral("Status &request"),
                   QStringLiteral("Ask the controller for its status"));
    StatusRequestAction->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    SetClockAction = MakeAction(this, QStringLiteral("SetClockAction"), QStringLiteral("Set &clock"),
                                QStringLiteral("Set the controller's clock"));
    HailRequestAction =
        MakeAction(this, QStringLiteral("HailRequestAction"), QStringLiteral("&Hail request"));
    SerialRingAction = MakeAction(this, QStringLiteral("SerialRingAction"), QStringLiteral("Serial r&ing"));
    SerialRingAction->setCheckable(true);
    RelayAction = MakeAction(this, QStringLiteral("RelayAction"), QStringLiteral("R&elay"));
    NewBatteriesPlacedAction =
        MakeAction(this, QStringLiteral("NewBatteriesPlacedAction"), QStringLiteral("New &batteries placed"));
    AllLightsOnAction =
        MakeAction(this, QStringLiteral("AllLightsOnAction"), QStringLiteral("All lights o&n"));
    AllLightsOnAction->setIcon(st->standardIcon(QStyle::SP_DialogYesButton));
    AllUnitsOffAction =
        MakeAction(this, QStringLiteral("AllUnitsOffAction"), QStringLiteral("All units o&ff"));
    AllUnitsOffAction->setIcon(st->standardIcon(QStyle::SP_DialogNoButton));
    AllLightsOffAction =
        MakeAction(this, QStringLiteral("AllLightsOffAction"), QStringLiteral("All &lights off"));
    ClearAction = MakeAction(this, QStringLiteral("ClearAction"), QStringLiteral("Cl&ear interface"));
    DownloadAction =
        MakeAction(this, QStringLiteral("DownloadAction"), QStringLiteral("&Download to interface"));
    DownloadAction->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
    WakeUpServerAction =
        MakeAction(this, QStringLiteral("WakeUpServerAction"), QStringLiteral("&Wake up server"));

    connect(NewAction, &QAction::triggered, this, [this] { NewActionExecute(); });
    connect(OpenAction, &QAction::triggered, this, [this] { OpenActionExecute(); });
    connect(SaveAction, &QAction::triggered, this, [this] { SaveActionExecute(); });
    connect(SaveAsAction, &QAction::triggered, this, [this] { SaveAsActionExecute(); });
    connect(CloseAction, &QAction::triggered, this, [this] { CloseActionExecute(); });
    connect(ExitAction, &QAction::triggered, this, [this] { ExitActionExecute(); });
    connect(ReopenResetAction, &QAction::triggered, this, [this] { m_mru->Clear(); });
    connect(LoggingAction, &QAction::toggled, this, [this](bool on) {
        Settings().WriteBool(Root, QStringLiteral("Logging"), on);
        ShowLoggingForm(on && isVisible());
    });
    connect(AddRoomAction, &QAction::triggered, this, [this] {
        if (m_pageControl) {
            m_pageControl->House().AddRoom();
            m_pageControl->setCurrentIndex(m_pageControl->count() - 1);
            SetModified(true);
        }
    });
    connect(StatusRequestAction, &QAction::triggered, this, [this] {
        if (m_gateway)
            m_gateway->QueueStatusRequest();
    });
    connect(SetClockAction, &QAction::triggered, this, [this] { m_houseCommands->SetClock(); });
    RelayAction->setCheckable(true);
    RelayAction->setChecked(true);
    connect(RelayAction, &QAction::triggered, this, [this](bool open) { m_houseCommands->Relay(open); });
    connect(NewBatteriesPlacedAction, &QAction::triggered, this,
            [this] { m_houseCommands->NewBatteriesPlaced(); });
    connect(HailRequestAction, &QAction::triggered, this, [this] {
        if (m_gateway)
            m_gateway->QueueHailRequest();
    });
    connect(SerialRingAction, &QAction::toggled, this, [this](bool on) {
        m_serialRing = on;
        Settings().WriteBool(Root, QStringLiteral("Serial ring"), on);
        if (m_gateway && m_gateway->Active())
            m_gateway->QueueSerialRing(on);
    });
    connect(AllLightsOnAction, &QAction::triggered, this,
            [this] { HouseCommand(TX10Function::AllLightsOn); });
    connect(AllUnitsOffAction, &QAction::triggered, this,
            [this] { HouseCommand(TX10Function::AllUnitsOff); });
    connect(AllLightsOffAction, &QAction::triggered, this,
            [this] { HouseCommand(TX10Function::AllLightsOff); });
    connect(ClearAction, &QAction::triggered, this, [this] { ClearInterface(); });
    connect(DownloadAction, &QAction::triggered, this, [this] { DownloadInterface(); });

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(NewAction);
    file->addAction(OpenAction);
    ReopenMenu = file->addMenu(QStringLiteral("&Reopen"));
    ReopenMenu->setObjectName(QStringLiteral("ReopenMenu"));
    ReopenMenu->addAction(ReopenResetAction);
    file->addAction(SaveAction);
    file->addAction(SaveAsAction);
    file->addAction(CloseAction);
    file->addSeparator();
    file->addAction(ExitAction);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(AddRoomAction);
    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(LoggingAction);
    QMenu *house = menuBar()->addMenu(QStringLiteral("&House"));
    house->addAction(AllLightsOnAction);
    house->addAction(AllLightsOffAction);
    house->addAction(AllUnitsOffAction);
    QMenu *controller = menuBar()->addMenu(QStringLiteral("&Interface"));
    controller->addAction(StatusRequestAction);
    controller->addAction(SetClockAction);
    controller->addAction(HailRequestAction);
    controller->addAction(SerialRingAction);
    controller->addAction(RelayAction);
    controller->addAction(NewBatteriesPlacedAction);
    controller->addSeparator();
    controller->addAction(ClearAction);
    controller->addAction(DownloadAction);
    controller->addSeparator();
    controller->addAction(WakeUpServerAction);
}

void TMainForm::CreateToolBars()
{
    ActionToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    ActionToolBar->setObjectName(QStringLiteral("ActionToolBar"));
    ActionToolBar->setIconSize(QSize(16, 16));
    ActionToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, ActionToolBar);
    m_toolBarDefault = {NewAction,      OpenAction,        SaveAction,        nullptr, AddRoomAction,
                        nullptr,        AllLightsOnAction, AllUnitsOffAction, nullptr, StatusRequestAction,
                        DownloadAction, nullptr,           LoggingAction};
    DeviceAddActionToolBar = new QToolBar(QStringLiteral("Unit bar"), this);
    DeviceAddActionToolBar->setObjectName(QStringLiteral("DeviceAddActionToolBar"));
    DeviceAddActionToolBar->setIconSize(QSize(32, 32));
    DeviceAddActionToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(Qt::LeftToolBarArea, DeviceAddActionToolBar);
}

void TMainForm::CreateDeviceAddActions()
{
    // One action per unit type sold in a continent the user wants to see.
    bool wanted[3] = {};
    for (int c = 0; c < 3; ++c)
        wanted[c] = Settings().ReadBool(QStringLiteral("Continents"), ContinentName(TContinent(c)), true);
    for (int type = 0; type < UnitTypeCount; ++type) {
        const TUnitTypeInfo *info = FindUnitTypeInfo(type);
        if (info == nullptr)
            continue;
        bool shown = false;
        for (int c = 0; c < 3; ++c)
            shown = shown || (wanted[c] && info->Continents.Contains(TContinent(c)));
        if (!shown)
            continue;
        const QString name = UnitTypeName(type);
        auto *action = new QAction(QIcon(DefaultDevicePicture(TUnitType(type), 64)), name, this);
        action->setObjectName(QStringLiteral("DeviceAdd_") + name);
        action->setToolTip(QStringLiteral("Add ") + name);
        connect(action, &QAction::triggered, this, [this, type] {
            if (!m_pageControl || m_pageControl->ActiveRoom() == nullptr)
                return;
            if (m_pageControl->House().CreateDevice(*m_pageControl->ActiveRoom(), TUnitType(type)) != nullptr)
                SetModified(true);
        });
        m_deviceAddActions.append(action);
    }
}

namespace {

// The pictures in front of the connection state (panel 0) and the clock difference (panel 1).
QString StatusIconName(int panel)
{
    return QStringLiteral("StatusPanelIcon%1").arg(panel);
}

// A status panel as wide as its whole text (plus a little room): it never gives way to a narrow
// window, whose status bar would otherwise cut the texts.
class TStatusPanelLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        return text().isEmpty() ? QSize(0, hint.height())
                                : QSize(fontMetrics().horizontalAdvance(text()) + 10 +
                                            contentsMargins().left() + contentsMargins().right(),
                                        hint.height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

void ShowStatusIcon(QWidget *form, int panel, const QIcon &icon, bool visible)
{
    if (auto *label = form->findChild<QLabel *>(StatusIconName(panel))) {
        label->setPixmap(icon.pixmap(16, 16));
        label->setVisible(visible);
    }
}

} // namespace

void TMainForm::CreateStatusBar()
{
    // The nine panels; their contents belong to the status bar's own duties, the first shows the
    // controller's state from the start.
    for (int i = 0; i < 9; ++i) {
        if (i <= 1) {
            auto *icon = new QLabel(this);
            icon->setObjectName(StatusIconName(i));
            icon->setContentsMargins(4, 0, 0, 0);
            statusBar()->addWidget(icon);
        }
        auto *panel = new TStatusPanelLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        panel->setContentsMargins(4, 0, 4, 0);
        statusBar()->addWidget(panel, i == 0 ? 0 : 0);
        m_statusPanels.append(panel);
    }
    m_statusPanels[0]->setText(QStringLiteral("Connecting..."));
    m_statusPanels[1]->setToolTip(
        QStringLiteral("Difference between the controller's clock and this computer's"));
    ShowStatusIcon(this, 0, style()->standardIcon(QStyle::SP_DialogNoButton), true);
    ShowStatusIcon(this, 1, TimerGlyph(false), false);
}

void TMainForm::FitStatusBar()
{
    // The status bar gives way to a narrow window by cutting its widgets: the window keeps at
    // least the width of every panel's whole text instead.
    if (QLayout *layout = statusBar()->layout()) {
        layout->invalidate();
        statusBar()->setMinimumWidth(layout->totalMinimumSize().width());
    }
}

QLabel *TMainForm::StatusPanel(int index) const
{
    return m_statusPanels.value(index);
}

void TMainForm::UpdateStatusBar()
{
    if (m_statusPanels.isEmpty())
        return;
    auto show = [this](int index, const QString &text) {
        m_statusPanels[index]->setText(text);
        m_statusPanels[index]->setVisible(!text.isEmpty());
    };
    const bool active = m_gateway && m_gateway->Active();
    ShowStatusIcon(this, 0,
                   style()->standardIcon(active ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton),
                   true);
    // A controller attached here names the network clients it serves.
    const int clients =
        m_networkServer && m_gateway && m_gateway->IsDirect() ? m_networkServer->ClientCount() : 0;
    const QString network = clients > 0
                                ? QStringLiteral(" + Network (") + QString::number(clients) + QLatin1Char(')')
                                : QString();
    if (active) {
        const QString name = m_gateway->InterfaceName();
        const TInterfaceStatus status = m_gateway->InterfaceStatus();
        const auto *client = dynamic_cast<const TX10_Network *>(m_gateway.get());
        // Kind 6: the serving instance has lost its own controller.
        if (client != nullptr && client->RemoteInterfaceKind() == 6)
            show(0, QStringLiteral("Connected but server disconnected from interface (") + name +
                        QLatin1Char(')'));
        else
            show(0, QStringLiteral("Connected (") + name + QLatin1Char(')') + network);
        // The active house code stays shown when a controller without house functions follows.
        if (m_gateway->HasCapability(TInterfaceCapability::capHouseFunctions))
            show(3, QStringLiteral("Active house code: ") + QChar(m_gateway->ActiveHouse()));
        show(4, m_gateway->HasCapability(TInterfaceCapability::capMonitoredHouseCode)
                    ? QStringLiteral("Monitored house code: ") + QChar(m_gateway->MonitoredHouse())
                    : QString());
        show(2, m_gateway->HasCapability(TInterfaceCapability::capFirmwareRevision)
                    ? QStringLiteral("Firmware revision: ") + QString::number(status.FirmwareRevision)
                    : QString());
        QString battery;
        if (m_gateway->HasCapability(TInterfaceCapability::capBatteryTimer)) {
            battery = status.BatteryMinutes < 65535
                          ? QString::number(status.BatteryMinutes / 60) + QStringLiteral("h:") +
                                QString::number(status.BatteryMinutes % 60) + QLatin1Char('m')
                          : QStringLiteral("Cold restart has occured, reset battery timer");
        }
        show(7, battery);
    } else {
        show(0, m_gateway ? QStringLiteral("Disconnected (") + m_gateway->InterfaceName() + QLatin1Char(')') +
                                network
                          : QStringLiteral("Disconnected"));
        for (int index : {2, 3, 4, 7})
            show(index, QString());
    }
    show(8, m_pcMacroStatus ? m_pcMacroStatus->PanelText() : QString());
    if (m_tray)
        m_tray->SetActive(active);
    FitStatusBar();
}

// ---- The controller object ----------------------------------------------------------------------

void TMainForm::CreateInterface(std::uint8_t kind, const QString &comPort, const QString &ipAddress)
{
    const QString houseText =
        Settings().ReadString(Root, QStringLiteral("Active Housecode"), QStringLiteral("A"));
    // An empty or foreign letter stands for the default house code.
    const QChar letter = houseText.isEmpty() ? QLatin1Char('A') : houseText.at(0).toUpper();
    const THouseCode house =
        letter >= QLatin1Char('A') && letter <= QLatin1Char('P') ? char(letter.unicode()) : 'A';
    TGatewayCallbacks callbacks;
    callbacks.OnRefreshDevices = [] {
        if (TMainForm *form = MainForm())
            form->RefreshDevices();
    };
    callbacks.OnStatusChanged = [] {
        if (TMainForm *form = MainForm())
            form->UpdateStatusBar();
    };
    callbacks.OnEepromStatus = [] {
        if (TMainForm *form = MainForm())
            form->UpdateEepromStatus();
    };
    callbacks.OnClockCheck = [] {
        if (TMainForm *form = MainForm())
            form->CheckInterfaceClock();
    };
    switch (kind) {
    case 0:
        m_gateway = std::make_unique<TX10_CM10A>(comPort, house, callbacks);
        break;
    case 1:
        m_gateway = std::make_unique<TX10_CM11A>(comPort, house, callbacks);
        break;
    case 2:
        m_gateway = std::make_unique<TX10_CM15A>(comPort, house, callbacks);
        break;
    case 3:
        m_gateway = std::make_unique<TX10_CM17A>(comPort, house, callbacks);
        break;
    case 4:
        m_gateway = std::make_unique<TX10_CP10>(comPort, house, callbacks);
        break;
    case 5:
        m_gateway = CreateNetworkClient(ipAddress, house, callbacks);
        break;
    default:
        Settings().WriteInteger(Root, QStringLiteral("Serialv2"), 1);
        m_gateway = std::make_unique<TX10_CM11A>(comPort, house, callbacks);
        break;
    }
}

void TMainForm::CreateController()
{
    TThreadRegistryIniFile &settings = Settings();
    const auto kind = std::uint8_t(settings.ReadInteger(Root, QStringLiteral("Serialv2"), 1));
    // Without a setting: the computer's first serial port.
    const QString port = settings.ReadString(Root, QStringLiteral("Com port"), GetFirstComPort());
    CreateInterface(
        kind, port,
        settings.ReadString(keys::Network::Section, keys::Network::IPAddress, QStringLiteral("127.0.0.1")));
}

void TMainForm::WireController()
{
    if (!m_gateway)
        return;
    m_services = std::make_shared<TMainWindowServices>(this);
    m_gateway->SetMainServices(m_services);
    if (auto *serial = dynamic_cast<TX10_CM11A *>(m_gateway.get())) {
        TCM11AHooks hooks;
        hooks.SerialRingAction = [this] { return m_serialRing.load(); };
        hooks.ProgressLine = [this](const QString &line) { ProgressAddLine(line); };
        hooks.ProgressPosition = [this](int position) { ProgressPosition(position); };
        // The window connects the controller itself; a connect from another thread gets its box
        // from the main thread's event loop.
        hooks.ShowError = [this](const QString &text) {
            QMetaObject::invokeMethod(this, [text] { CenteredMessageDlg(text, TMsgDlgType::mtError, mbOK); });
        };
        serial->SetHooks(std::move(hooks));
        serial->SetInterfaceMemory(ControllerInterfaceMemory());
    }
    if (m_options.ConfigureController)
        m_options.ConfigureController(*m_gateway);
    m_houseController = std::make_unique<TGatewayHouseController>(*m_gateway);
    if (m_pageControl) {
        THouse &house = m_pageControl->House();
        house.SetController(m_houseController.get());
        m_gateway->SetHouseLookup(house.Lookup());
        house.RegisterAllDevices();
    }
    WireNetwork();
}

void TMainForm::SetLocalIP(const QString &address)
{
    // Any thread: the controller's services answer at once, the window takes it in its turn.
    if (m_services)
        m_services->SetLocalIPAddress(address);
    // Handed over under a lock of ours: the network threads call this.
    MainThread::Post(this, [this, address] { m_localIP = address; });
}

void TMainForm::FreeController()
{
    StopNetwork();
    if (m_services)
        m_services->Detach();
    if (m_pageControl)
        m_pageControl->House().SetController(nullptr);
    if (m_gateway) {
        m_gateway->SetHouseLookup(nullptr);
        m_gateway->SetMainServices(nullptr);
    }
    m_houseController.reset();
    m_gateway.reset();
    m_services.reset();
}

void TMainForm::CreateHousePageControl()
{
    m_pageControl = new THousePageControl(this);
    m_pageControl->setDocumentMode(true);
    m_pageControl->setMovable(false);
    m_pageControl->SetPanelStyle(m_panelStyle);
    THouse &house = m_pageControl->House();
    house.SetShell(this);
    house.SetDataFolder(DataFolder());
    setCentralWidget(m_pageControl);
    auto *next = new QAction(this);
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    connect(next, &QAction::triggered, m_pageControl, [this] {
        m_pageControl->setCurrentIndex((m_pageControl->currentIndex() + 1) %
                                       std::max(1, m_pageControl->count()));
    });
    auto *previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    connect(previous, &QAction::triggered, m_pageControl, [this] {
        const int n = std::max(1, m_pageControl->count());
        m_pageControl->setCurrentIndex((m_pageControl->currentIndex() + n - 1) % n);
    });
    addAction(next);
    addAction(previous);
    house.AddRoom();
}

THouse *TMainForm::House() const
{
    return m_pageControl != nullptr ? &m_pageControl->House() : nullptr;
}

// ---- The four callbacks ----------------------------------------------------------------------

void TMainForm::RefreshDevices()
{
    if (m_pageControl)
        m_pageControl->House().UpdateAllDevices();
}

void TMainForm::UpdateInterfaceActions()
{
    const QList<QAction *> controlled = {RelayAction,       StatusRequestAction, AllLightsOnAction,
                                         AllUnitsOffAction, AllLightsOffAction,  ClearAction,
                                         DownloadAction,    SetClockAction,      NewBatteriesPlacedAction,
                                         HailRequestAction, SerialRingAction,    OpenAction,
                                         SaveAsAction,      CloseAction,         WakeUpServerAction,
                                         NewAction};
    if (!m_gateway) {
        for (QAction *action : controlled)
            action->setEnabled(false);
        ReopenMenu->setEnabled(false);
        DeviceAddActionToolBar->setEnabled(false);
        SaveAction->setEnabled(false);
        return;
    }
    const bool active = m_gateway->Active();
    auto has = [this](TInterfaceCapability cap) { return m_gateway->HasCapability(cap); };
    RelayAction->setEnabled(active && has(TInterfaceCapability::capRelay));
    StatusRequestAction->setEnabled(active && has(TInterfaceCapability::capStatusRequest));
    AllLightsOnAction->setEnabled(active && has(TInterfaceCapability::capHouseFunctions));
    AllUnitsOffAction->setEnabled(active && has(TInterfaceCapability::capHouseFunctions));
    AllLightsOffAction->setEnabled(active && has(TInterfaceCapability::capAllLightsOff));
    ClearAction->setEnabled(active && has(TInterfaceCapability::capClearInterface));
    DownloadAction->setEnabled(active && has(TInterfaceCapability::capInterfaceMemory));
    SetClockAction->setEnabled(active && has(TInterfaceCapability::capInterfaceClock));
    NewBatteriesPlacedAction->setEnabled(active && has(TInterfaceCapability::capBatteryTimer));
    HailRequestAction->setEnabled(active && has(TInterfaceCapability::capHailRequest));
    SerialRingAction->setEnabled(active && has(TInterfaceCapability::capSerialRing));
    const bool documentMode = has(TInterfaceCapability::capDocumentMode);
    for (QAction *action : {NewAction, OpenAction, SaveAsAction, CloseAction})
        action->setEnabled(documentMode);
    ReopenMenu->setEnabled(documentMode);
    DeviceAddActionToolBar->setEnabled(documentMode);
    AddRoomAction->setEnabled(documentMode);
    WakeUpServerAction->setEnabled(!active && !documentMode);
    SaveAction->setEnabled(documentMode && m_modified);
    if (m_pageControl) {
        if (documentMode)
            m_pageControl->House().EnableEditing();
        else
            m_pageControl->House().DisableEditing();
    }
    UpdateDialogActions();
    if (m_roomBar)
        m_roomBar->UpdateActions();
    UpdateStatusBar();
}

void TMainForm::CheckInterfaceClock()
{
    QLabel *panel = StatusPanel(1);
    if (panel == nullptr)
        return;
    if (!m_gateway || !m_gateway->Active() ||
        !m_gateway->HasCapability(TInterfaceCapability::capInterfaceClock)) {
        panel->clear();
        panel->setVisible(false);
        ShowStatusIcon(this, 1, TimerGlyph(false), false);
        return;
    }
    const TDateTime pcTime = LocalToInterfaceTime(Now());
    const TInterfaceStatus status = m_gateway->InterfaceStatus();
    int year = 0, month = 0, day = 0;
    DecodeDate(pcTime, year, month, day);
    TDateTime interfaceTime = pcTime;
    TDateTime date = 0;
    TDateTime time = 0;
    if (status.InterfaceDayOfYear >= 1 && TryEncodeDate(year, 1, 1, date) &&
        TryEncodeTime(status.InterfaceHour, status.InterfaceMinute, status.InterfaceSecond, 0, time)) {
        const TDateTime candidate = date + (status.InterfaceDayOfYear - 1) + time;
        int y = 0, m = 0, d = 0;
        DecodeDate(candidate, y, m, d);
        if (y == year)
            interfaceTime = candidate;
    }
    m_interfaceClockDifference = interfaceTime - pcTime;
    const double seconds = std::fabs(m_interfaceClockDifference) * 86400.0;
    if (ClockTooFarOff(m_interfaceClockDifference) &&
        Settings().ReadBool(Root, QStringLiteral("Auto adjust time"), true)) {
        m_gateway->QueueSetInterfaceClock(false, false, true);
        AddToLog(QStringLiteral("Time on ") + m_gateway->InterfaceName() +
                 QStringLiteral(" adjusted to PC time, since time difference was too big"));
        if (m_macroRunner)
            m_macroRunner->StopPCMacroThreads(TPCMacroKind::Hidden);
        if (m_eeprom)
            m_eeprom->SetNextPCTimer(Now());
    } else {
        const auto whole = std::int64_t(std::floor(seconds + 1e-6)) % 86400;
        panel->setText(QString::number(whole) + QLatin1Char('s'));
    }
    panel->setVisible(!panel->text().isEmpty());
    ShowStatusIcon(this, 1, TimerGlyph(false), !panel->text().isEmpty());
}

void TMainForm::HouseCommand(TX10Function function)
{
    if (m_gateway)
        m_gateway->QueueActiveHouseFunction(m_localIP, function, TExtendedCode(0));
}

// ---- Interface-memory operations ------------------------------------------------------------------

void TMainForm::ClearInterface()
{
    if (!m_gateway || !ClearAction->isEnabled())
        return;
    if (CenteredMessageDlg(QStringLiteral("Do you want to clear the interface?"), TMsgDlgType::mtConfirmation,
                           mbYesNo) != mrYes)
        return;
    RunWithProgress(std::make_unique<TClearInterfaceThread>(*m_gateway));
}

void TMainForm::DownloadInterface()
{
    if (!m_gateway || !DownloadAction->isEnabled())
        return;
    if (CenteredMessageDlg(QStringLiteral("Do you want to download the timers and macros?"),
                           TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return;
    RunWithProgress(std::make_unique<TDownloadInterfaceThread>(*m_gateway));
}

void TMainForm::RunWithProgress(std::unique_ptr<TProgressThread> thread)
{
    m_progressLines.Take();
    auto *form = new TProgressForm(this);
    {
        std::lock_guard guard(m_progressLines.Lock);
        m_progressForm = form;
    }
    thread->AfterOperation = [this, form] {
        form->SetClosable(true);
        CheckSync();
    };
    thread->Start();
    form->setWindowModality(Qt::ApplicationModal);
    form->exec();
    thread->WaitFor();
    {
        std::lock_guard guard(m_progressLines.Lock);
        m_progressForm = nullptr;
    }
    MoveProgressLines();
    m_progressLines.Take();
    delete form;
}

void TMainForm::ProgressAddLine(const QString &line)
{
    std::lock_guard guard(m_progressLines.Lock);
    if (m_progressForm == nullptr)
        return;
    m_progressLines.Texts.append(line);
    PostToMain(PrivateMessage::ProgressLines);
}

void TMainForm::ProgressPosition(int position)
{
    std::lock_guard guard(m_progressLines.Lock);
    if (m_progressForm == nullptr)
        return;
    QMetaObject::invokeMethod(m_progressForm->DownloadProgressBar, "setValue", Qt::QueuedConnection,
                              Q_ARG(int, position));
}

void TMainForm::MoveProgressLines()
{
    std::lock_guard guard(m_progressLines.Lock);
    if (m_progressForm != nullptr && m_progressForm->memProgress != nullptr) {
        for (const QString &line : std::as_const(m_progressLines.Texts))
            m_progressForm->memProgress->appendPlainText(line);
        m_progressLines.Texts.clear();
    }
}

} // namespace lumidor
