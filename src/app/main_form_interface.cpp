// The window's side of controller hosting: the controller host's wiring, the actions' handlers
// and their enabling, the status bar, the interface clock check and the interface-memory
// operations with their progress dialog.

#include "app/controller_host.h"
#include "app/house_commands.h"
#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/mru.h"
#include "app/progress_form.h"
#include "app/room_bar.h"
#include "app/status_bar_clicks.h"
#include "app/status_bar_view.h"
#include "app/tray_controller.h"
#include "app/unit_bar.h"
#include "app/update/update_check.h"
#include "app/worker_message_pump.h"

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
#include "house/eeprom.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/macro_runner.h"
#include "house/room.h"
#include "house/ui/house_page_control.h"
#include "platform/serial_port_list.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <cmath>

namespace lumidor {

void TMainForm::StopRunningShownPCMacros()
{
    // Only macros of the Shown kind are stopped; hidden ones keep running.
    if (m_macroRunner)
        m_macroRunner->StopPCMacroThreads(TPCMacroKind::Shown);
}

// ---- Actions and bars --------------------------------------------------------------------------

void TMainForm::CreateActions()
{
    // The handlers look up their members when triggered, so actions can be created before the
    // objects they use. The document handlers don't test m_documents, so it must exist before the
    // user can trigger them.
    m_actions = new TMainActions(*this);
    TMainActions &a = *m_actions;
    using A = TActionId;
    a.OnTriggered(A::New, [this] { m_documents->NewActionExecute(); });
    a.OnTriggered(A::Open, [this] { m_documents->OpenActionExecute(); });
    a.OnTriggered(A::Save, [this] { m_documents->SaveActionExecute(); });
    a.OnTriggered(A::SaveAs, [this] { m_documents->SaveAsActionExecute(); });
    a.OnTriggered(A::Close, [this] { m_documents->CloseActionExecute(); });
    a.OnTriggered(A::Exit, [this] { ExitActionExecute(); });
    a.OnTriggered(A::ReopenReset, [this] { m_documents->MRU()->Clear(); });
    // The choice is stored even while the main window is hidden, but the log window is shown only
    // together with a visible main window.
    a.OnToggled(A::Logging, [this](bool on) {
        Settings().Write(keys::MainWindow::Logging, on);
        ShowLoggingForm(on && isVisible());
    });
    a.OnTriggered(A::AddRoom, [this] {
        if (m_pageControl) {
            m_pageControl->House().AddRoom();
            // A room added without an index is expected at the end, so the last tab is selected.
            m_pageControl->setCurrentIndex(m_pageControl->count() - 1);
            SetModified(true);
        }
    });
    a.OnToggled(A::SerialRing, [this](bool on) {
        // Stored before anything is sent: the controller host reads this value through its wiring,
        // so a controller that is not active now can still get the choice later. Only an active
        // one is told at once.
        m_serialRing = on;
        Settings().Write(keys::MainWindow::SerialRing, on);
        if (X10Gateway() && X10Gateway()->Active())
            X10Gateway()->QueueSerialRing(on);
    });
    a.OnTriggered(A::Clear, [this] { ClearInterface(); });
    a.OnTriggered(A::Download, [this] { DownloadInterface(); });
    a.OnTriggered(A::ShowSunRiseSet, [this] { ShowSunRiseSet(); });
}

QAction *TMainForm::Action(TActionId id) const
{
    return m_actions->Action(id);
}

void TMainForm::CreateStatusBar()
{
    m_statusBar = new TStatusBarPanels(
        *statusBar(), [this](TStatusPicture picture) { return StatusPictureIcon(picture, *style()); });
    // The clicks work through the actions, so CreateActions has to run first.
    WireStatusBarClicks(
        *m_statusBar, *m_actions, [this] { UpdateActions(); },
        [this] { return m_macroRunner ? m_macroRunner->ShownCount() : 0; });
}

QLabel *TMainForm::StatusPanel(int index) const
{
    return m_statusBar != nullptr ? m_statusBar->Panel(index) : nullptr;
}

TStatusBarState TMainForm::StatusBarState() const
{
    TStatusBarState s;
    s.ClockText = m_clockText;
    // This reads back the text the panel shows now, so it needs a built status bar.
    // UpdateStatusBar checks for one before it asks for the state.
    s.ShownActiveHouse = StatusPanel(StatusPanels::ActiveHouse)->text();
    s.ShownPCMacros = m_macroRunner ? m_macroRunner->ShownCount() : 0;
    // Without a controller the remaining fields keep their defaults, with HasController unset.
    if (!X10Gateway())
        return s;
    s.HasController = true;
    s.Active = X10Gateway()->Active();
    s.InterfaceName = X10Gateway()->InterfaceName();
    s.Capabilities = X10Gateway()->Capabilities();
    // Only a network client has a far end that can lose its controller; for a controller attached
    // here the cast gives null and the flag stays false.
    const auto *client = dynamic_cast<const TX10_Network *>(X10Gateway());
    s.ServerLostController =
        client != nullptr && client->RemoteInterfaceKind() == TInterfaceKind::NoController;
    // A controller attached here names the network clients it serves.
    s.ServedClients = NetworkServer() && X10Gateway()->IsDirect() ? NetworkServer()->ClientCount() : 0;
    s.ActiveHouse = X10Gateway()->ActiveHouse();
    s.MonitoredHouse = X10Gateway()->MonitoredHouse();
    // The status is fetched once, so the firmware revision and the battery time come from the same
    // reading.
    const TInterfaceStatus status = X10Gateway()->InterfaceStatus();
    s.FirmwareRevision = status.FirmwareRevision;
    s.BatteryMinutes = status.BatteryMinutes;
    // The image fields mean something only when HasImageBuilder is set.
    if (const TEeprom *eeprom = Eeprom()) {
        s.HasImageBuilder = true;
        s.ImageInSync = eeprom->InSync();
        s.ImageFull = eeprom->IsFull();
        s.ImageSize = eeprom->ImageSize();
    }
    return s;
}

void TMainForm::UpdateStatusBar()
{
    // The state is collected first and then turned into panel contents in one go, so callers just
    // report that something changed. The tray icon is handled separately and is updated even
    // without a status bar.
    if (m_statusBar != nullptr)
        m_statusBar->Show(PresentStatusBar(StatusBarState()));
    if (m_tray)
        m_tray->SetActive(X10Gateway() && X10Gateway()->Active());
}

// ---- The controller object ----------------------------------------------------------------------

void TMainForm::CreateControllerHost()
{
    // The host knows the window only through these functions. They capture the window itself, so
    // the host must not be called after the window is gone.
    TControllerHostWiring w;
    w.RefreshDevices = [this] { RefreshDevices(); };
    w.StatusChanged = [this] { UpdateStatusBar(); };
    w.EepromStatus = [this] { UpdateEepromStatus(); };
    w.ClockCheck = [this] { CheckInterfaceClock(); };
    w.ShowBalloon = [this](const QString &text) { QueueBalloon(text); };
    w.Say = [this](const QString &text) { QueueSpeech(text); };
    w.UpdateInterfaceActions = [this] { UpdateInterfaceActions(); };
    w.StopRunningShownPCMacros = [this] { StopRunningShownPCMacros(); };
    w.LocalAddressChanged = [this](const QString &address) {
        // Any thread (the network threads call it): handed over under a lock of ours, and
        // forgotten when the window goes first.
        MainThread::Post(this, [this, address] { m_localIP = address; });
    };
    w.ServerStartFailed = [this] { ServerStartFailed(); };
    w.SerialRing = [this] { return m_serialRing.load(); };
    w.ProgressLine = [this](const QString &line) { ProgressAddLine(line); };
    w.ProgressPosition = [this](int position) { ProgressPosition(position); };
    // The window connects the controller itself; a connect from another thread gets its box
    // from the main thread's event loop.
    w.ShowError = [this](const QString &text) {
        // On the main thread this call runs at once and returns when the box is closed; from
        // another thread it is queued and returns immediately. The text is captured by value
        // because it may be shown after the caller has gone on.
        QMetaObject::invokeMethod(this, [text] { CenteredMessageDlg(text, TMsgDlgType::mtError, mbOK); });
    };
    w.InterfaceMemory = [this] { return ControllerInterfaceMemory(); };
    w.OpenReceivedFile = [this](const QString &fileName) { return OpenReceivedFile(fileName); };
    w.AssignImage = [this](THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg) {
        AssignImage(house, unit, isOn, jpeg);
    };
    w.DataFolder = DataFolder();
    w.ConfigureController = m_options.ConfigureController;
    w.ConfigureServer = m_options.ConfigureServer;
    w.ConfigureClient = m_options.ConfigureClient;
    m_controller = std::make_unique<TControllerHost>(std::move(w), m_localIP);
}

// Null before the host is created and whenever the host has no controller, so every caller tests
// it. NetworkServer and HouseController follow the same rule.
TX10_Gateway *TMainForm::X10Gateway() const
{
    return m_controller ? m_controller->Gateway() : nullptr;
}

TNetworkServer *TMainForm::NetworkServer() const
{
    return m_controller ? m_controller->NetworkServer() : nullptr;
}

TGatewayHouseController *TMainForm::HouseController() const
{
    return m_controller ? m_controller->HouseController() : nullptr;
}

void TMainForm::CreateHousePageControl()
{
    // CreateActions must have run, since the tab handlers are attached to its actions below.
    m_pageControl = new THousePageControl(this);
    m_pageControl->setDocumentMode(true);
    m_pageControl->setMovable(false);
    m_pageControl->SetPanelStyle(m_panelStyle);
    THouse &house = m_pageControl->House();
    house.SetShell(m_shell.get());
    house.SetDataFolder(DataFolder());
    setCentralWidget(m_pageControl);
    // The neighbouring room tabs (toolbar and Ctrl+Right, Ctrl+Left).
    m_actions->OnTriggered(TActionId::NextTab, [this] {
        // Wraps round at the end: with three rooms, tab 2 leads to (2 + 1) % 3 = 0. The lower
        // bound of 1 prevents a division by zero when there are no tabs.
        m_pageControl->setCurrentIndex((m_pageControl->currentIndex() + 1) %
                                       std::max(1, m_pageControl->count()));
    });
    m_actions->OnTriggered(TActionId::PreviousTab, [this] {
        const int n = std::max(1, m_pageControl->count());
        // Adding n keeps the value from going negative at the first tab: with three rooms, tab 0
        // leads to (0 + 3 - 1) % 3 = 2.
        m_pageControl->setCurrentIndex((m_pageControl->currentIndex() + n - 1) % n);
    });
    // The window starts with one room, so there is a tab to work with before a document is opened.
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

TActionConditions TMainForm::ActionConditions() const
{
    // Parts that don't exist yet leave their conditions at the defaults or false, so this can be
    // called at any stage of startup.
    TActionConditions c;
    c.HasController = X10Gateway() != nullptr;
    if (X10Gateway()) {
        c.Capabilities = X10Gateway()->Capabilities();
        c.Active = X10Gateway()->Active();
    }
    c.Modified = m_documents && m_documents->Modified();
    c.ServerRunning = NetworkServer() && NetworkServer()->Running();
    c.HasHouse = m_pageControl != nullptr;
    c.ShownPCMacros = m_macroRunner ? m_macroRunner->ShownCount() : 0;
    c.OwnPictures = HasOwnPictures();
    c.WebServerRunning = WebServer() != nullptr;
    c.HasUpdateServer = m_updateChecker && m_updateChecker->HasServer();
    return c;
}

void TMainForm::UpdateActions()
{
    // EnabledActions decides from the collected conditions alone; Apply then sets the actions. A
    // new rule therefore needs its input in TActionConditions. The actions must already exist.
    m_actions->Apply(EnabledActions(ActionConditions()));
}

void TMainForm::UpdateInterfaceActions()
{
    UpdateActions();
    if (m_roomBar)
        m_roomBar->UpdateActions();
    // Whether the house can be edited follows the controller's document mode capability. With no
    // controller the editing state is left as it was.
    if (m_pageControl && X10Gateway()) {
        if (X10Gateway()->HasCapability(TInterfaceCapability::capDocumentMode))
            m_pageControl->House().EnableEditing();
        else
            m_pageControl->House().DisableEditing();
    }
    if (X10Gateway())
        UpdateStatusBar();
}

void TMainForm::CheckInterfaceClock()
{
    if (!X10Gateway() || !X10Gateway()->Active() ||
        !X10Gateway()->HasCapability(TInterfaceCapability::capInterfaceClock)) {
        // Without an active controller that has a clock there is nothing to compare, so an old
        // difference must not stay on display.
        m_clockText.clear();
        UpdateStatusBar();
        return;
    }
    // The PC time is converted to the interface's time before comparing, so the difference doesn't
    // include the offset between the two.
    const TDateTime pcTime = LocalToInterfaceTime(Now());
    const TInterfaceStatus status = X10Gateway()->InterfaceStatus();
    int year = 0, month = 0, day = 0;
    DecodeDate(pcTime, year, month, day);
    // Starts out equal to the PC time, so a status that gives no valid time results in a
    // difference of zero and causes no adjustment.
    TDateTime interfaceTime = pcTime;
    TDateTime date = 0;
    TDateTime time = 0;
    if (status.InterfaceDayOfYear >= 1 && TryEncodeDate(year, 1, 1, date) &&
        TryEncodeTime(status.InterfaceHour, status.InterfaceMinute, status.InterfaceSecond, 0, time)) {
        // The interface reports a day of the year but no year, so the PC's year is used. Day 1 is
        // 1 January itself, hence the minus one: day 60 is 1 January plus 59 days, which is 1
        // March, or 29 February in a leap year.
        const TDateTime candidate = date + (status.InterfaceDayOfYear - 1) + time;
        int y = 0, m = 0, d = 0;
        DecodeDate(candidate, y, m, d);
        // A day number too high for the year runs into the next one: day 366 of a 365-day year
        // gives 1 January. Such a reading is dropped.
        if (y == year)
            interfaceTime = candidate;
    }
    // Counted in days and positive when the interface is ahead. The sign is kept for PurgeTimers,
    // while the text below uses the absolute value in seconds: 0.001 day is 86.4 seconds.
    m_interfaceClockDifference = interfaceTime - pcTime;
    const double seconds = std::fabs(m_interfaceClockDifference) * 86400.0;
    // The clock is set only when the difference calls for a timer purge and the user allows
    // automatic adjustment. With the setting off, even a large difference is only shown.
    if (THouseCommands::PurgeTimers(m_interfaceClockDifference) &&
        Settings().Read(keys::Window::AutoAdjustTime)) {
        // The command is just queued, so the clock text keeps its previous value until a later
        // check reads the new time.
        X10Gateway()->QueueSetInterfaceClock({.TimerPurge = true});
        AddToLog(QStringLiteral("Time on ") + X10Gateway()->InterfaceName() +
                 QStringLiteral(" adjusted to PC time, since time difference was too big"));
        // Hidden macros are stopped and the next PC timer is looked up afresh from the present
        // time, so that both start again from the adjusted clock. Macros of the Shown kind go on.
        if (m_macroRunner)
            m_macroRunner->StopPCMacroThreads(TPCMacroKind::Hidden);
        if (TEeprom *eeprom = Eeprom())
            eeprom->SetNextPCTimer(Now());
    } else {
        m_clockText = ClockDifferenceText(seconds);
    }
    UpdateStatusBar();
}

// ---- Interface-memory operations ------------------------------------------------------------------

void TMainForm::ClearInterface()
{
    // The action's enabled state is tested as well, so a direct call obeys the same conditions as
    // the menu.
    if (!X10Gateway() || !Action(TActionId::Clear)->isEnabled())
        return;
    if (CenteredMessageDlg(QStringLiteral("Do you want to clear the interface?"), TMsgDlgType::mtConfirmation,
                           mbYesNo) != mrYes)
        return;
    // The thread object is handed over and lives until RunWithProgress returns, which is after the
    // operation has ended.
    RunWithProgress(std::make_unique<TClearInterfaceThread>(*X10Gateway()));
}

void TMainForm::DownloadInterface()
{
    if (!X10Gateway() || !Action(TActionId::Download)->isEnabled())
        return;
    if (CenteredMessageDlg(QStringLiteral("Do you want to download the timers and macros?"),
                           TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return;
    RunWithProgress(std::make_unique<TDownloadInterfaceThread>(*X10Gateway()));
}

// Runs one operation on its own thread while a modal dialog shows its progress, and returns only
// when both are finished. The dialog's event loop keeps the main thread handling messages
// meanwhile, so other window code can run during this call.
void TMainForm::RunWithProgress(std::unique_ptr<TProgressThread> thread)
{
    // Drops lines left over from an earlier operation, so they don't appear in the new dialog.
    m_pump->ProgressLines().Take();
    auto *form = new TProgressForm(this);
    {
        // Worker threads read this pointer under the same lock. It is set before the thread
        // starts, because lines that arrive without a form are thrown away.
        std::lock_guard guard(m_pump->ProgressLines().Lock);
        m_progressForm = form;
    }
    // Has to be assigned before Start, or a quick operation could finish without it. The dialog
    // becomes closable only here, and the sync state is checked again because the operation may
    // have changed the interface's memory.
    thread->AfterOperation = [this, form] {
        form->SetClosable(true);
        CheckSync();
    };
    thread->Start();
    form->setWindowModality(Qt::ApplicationModal);
    form->exec();
    // The thread still holds the form in its closure, so it must have ended before the form is
    // deleted, however the dialog was closed.
    thread->WaitFor();
    {
        // From here on, progress from any thread finds no form and is dropped.
        std::lock_guard guard(m_pump->ProgressLines().Lock);
        m_progressForm = nullptr;
    }
    MoveProgressLines();
    m_pump->ProgressLines().Take();
    // Deleted last, when the thread has ended and no shared pointer leads to the form.
    delete form;
}

// May be called from a worker thread, so it doesn't touch the dialog: the line goes into the
// shared list and a message is posted for the main thread. Without an open dialog the line is
// dropped.
void TMainForm::ProgressAddLine(const QString &line)
{
    std::lock_guard guard(m_pump->ProgressLines().Lock);
    if (m_progressForm == nullptr)
        return;
    m_pump->ProgressLines().Texts.append(line);
    PostToMain(TPrivateMessage::ProgressLines);
}

void TMainForm::ProgressPosition(int position)
{
    std::lock_guard guard(m_pump->ProgressLines().Lock);
    if (m_progressForm == nullptr)
        return;
    // The queued call makes setValue run on the main thread, whichever thread reports the
    // position. The lock keeps the form from being taken away between the test and the posting.
    QMetaObject::invokeMethod(m_progressForm->DownloadProgressBar, "setValue", Qt::QueuedConnection,
                              Q_ARG(int, position));
}

// Moves all waiting lines at once, so one call can serve several posted messages and the later
// ones find the list empty, which is harmless.
void TMainForm::MoveProgressLines()
{
    std::lock_guard guard(m_pump->ProgressLines().Lock);
    if (m_progressForm != nullptr && m_progressForm->memProgress != nullptr) {
        for (const QString &line : std::as_const(m_pump->ProgressLines().Texts))
            m_progressForm->memProgress->appendPlainText(line);
        // Cleared under the same lock that covered the copying, so a line added meanwhile is
        // neither lost nor shown twice.
        m_pump->ProgressLines().Texts.clear();
    }
}

} // namespace lumidor
