// The main window's creation and destruction, its bounds, the toolbar layouts, minimising and
// restoring, the close question, the end of the session and dropped files.

#include "app/command_line.h"
#include "app/controller_host.h"
#include "app/customize_toolbar_dialog.h"
#include "app/document_controller.h"
#include "app/file_association.h"
#include "app/interface_memory_host.h"
#include "app/logging_form.h"
#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/main_form_parts_host.h"
#include "app/minimize_target.h"
#include "app/mru.h"
#include "app/panel_colors.h"
#include "app/pc_macro_status.h"
#include "app/room_bar.h"
#include "app/speech.h"
#include "app/update/update_check.h"
#include "app/worker_message_pump.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/macro_runner.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/main_widget.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>

namespace lumidor {

namespace {

// Builds the main window part by part, keeps its place, visibility and log window up to date while
// it runs, and takes everything apart with the worker threads stopped first. The constructor sets
// this pointer before it creates the parts and the destructor clears it near its end, so code
// reached in between can meet a window that is only partly there. A close passes through
// closeEvent, which minimises, asks CloseQuery or quits, while the end of a session goes through
// QueryEndSession and then EndSession. The flags m_closeByExit, m_endingSession and m_destroying
// choose between these paths.
TMainForm *g_mainForm = nullptr;

} // namespace

// Null before the constructor has set it and again after the destructor has cleared it, so a
// caller that can run at the start or the exit must test the result.
TMainForm *MainForm()
{
    return g_mainForm;
}

// Only works out the path. The constructor creates the folder, and the toolbar layouts are loaded
// from it and saved to it.
QString TMainForm::DataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Lumidor");
}

TMainForm::TMainForm(TMainFormOptions options) : m_options(std::move(options))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(TDocumentController::ApplicationTitle);
    QDir().mkpath(DataFolder());

    // The settings first: everything below reads them.
    if (!SettingsExist())
        CreateSettings();
    m_localIP = GetLocalIPAddress();

    // Logging: the file when wanted. The pending list exists from the start.
    if (Settings().Read(keys::Logging::SaveLogToFile))
        StartLogFile();

    m_startTime = Now();
    m_statesEstimatedUntil = TInterfaceMemoryHost::LastEepromDownload(Now() - 365.0);

    // The window's private messages reach it from here on; message boxes centre over it.
    g_mainForm = this;
    // The pump comes before the other parts because QueueSpeech and QueueBalloon use it without a
    // null test; a part that queued a text earlier would crash.
    CreateMessagePump();
    CreateDocumentController();
    SetMainWindowTarget(this);
    SetMainWidget(this);
    CreateShell();
    // The runner is built on the shell, so CreateShell must have run before this.
    m_macroRunner = std::make_unique<TMacroRunner>(*m_shell);
    m_macroRunner->OnCountsChanged = [this](int, int) { UpdatePCMacroStatus(); };

    CreateHouseCommands();
    CreateActions();
    CreateDialogActions();
    CreateTray();
    WirePartActions();
    CreateStatusBar();
    // The layouts load before ReadViewSettings, so the toolbar visibility stored in the settings
    // has the last word.
    m_actions->LoadLayouts(DataFolder());
    CreateInterfaceMemoryHost();
    ReadViewSettings();
    ReadBounds();

    AddToLog(QStringLiteral("Starting Lumidor"));
    RefreshTimeZoneInfo();
    CreateImageBuilder();

    // The stored controller setting is migrated before Create runs without arguments, so that the
    // controller is not made from the older form.
    TControllerHost::MigrateControllerSetting();
    CreateControllerHost();
    m_controller->Create();
    CreateHousePageControl();
    CreateRoomBar();
    WireDialogs();
    // Wiring needs the house, which comes with the page control, so CreateHousePageControl has to
    // come first.
    m_controller->Wire(House());

    m_documents->CreateRecentFiles(m_actions->Menu(TMenuId::Reopen), this);

    if (!m_options.Arguments.isEmpty())
        AddToLog(QStringLiteral("Param(s): ") + CommaText(m_options.Arguments));
    // The last document is reopened only when the command line names none and the controller has
    // document mode. With a named document, ProcessParameters below is left to deal with it, so
    // two documents are not opened in a row.
    const bool namesDocument = HasDocumentParameter(m_options.Arguments, QDir::currentPath());
    if (!namesDocument && X10Gateway() && X10Gateway()->HasCapability(TInterfaceCapability::capDocumentMode))
        m_documents->OpenHouseFile(true);
    ProcessParameters(m_options.Arguments);
    CreateSpeech();

    UpdateInterfaceActions();
    SetMinimizeToTray(Settings().Read(keys::Window::MinimizeToTray));
    CheckSync();
    UpdateStatusBar();
    StartWebServerAtStart();
    AddToLog(LogLocation());
    CreateUpdateChecker();
    CheckFileType(DesktopIntegration(), ProgramPath());
    // Drops are let in only now, because DropFiles uses the document controller and the gateway.
    setAcceptDrops(true);
    CreatePowerHandling();

    // Connecting waits until the parts exist, since a live controller reports back into them. The
    // caller can hold it back through the Connect option.
    if (X10Gateway() && m_options.Connect)
        X10Gateway()->Connect();
    // The server starts with the connection.
    UpdateActions();
}

TMainForm::~TMainForm()
{
    // From here AppMinimize, AppRestore, OpenReceivedFile and AssignImage return at once, so a
    // late event cannot reach parts that are being freed.
    m_destroying = true;
    FreeParts();
    FreeDialogs();
    setAcceptDrops(false);
    ShowLoggingForm(false);
    StopWebServer();
    // Every worker first: the computer-side macros, the controller's outgoing and reader threads.
    // Nothing below may be used by a thread any more once they are joined.
    if (m_macroRunner)
        m_macroRunner->StopAndWait(TPCMacroKind::All);
    if (X10Gateway()) {
        X10Gateway()->SetActive(false);
        X10Gateway()->Disconnect();
    }
    m_controller->StopNetwork();
    MainThread::Forget(this);
    // The rooms, then the page control with the house.
    if (m_pageControl) {
        // The controller is freed further down and so outlives the house; its lookup is cut first,
        // or it could still reach a deleted house.
        if (X10Gateway())
            X10Gateway()->SetHouseLookup(nullptr);
        m_pageControl->House().ClearRooms();
        delete m_pageControl;
        // OpenReceivedFile and AssignImage test this pointer, so it must not keep the old address.
        m_pageControl = nullptr;
    }
    StopSpeech();
    // An exception that left a destructor would end the program at once, so a failed write is
    // logged and the rest of the teardown still runs.
    try {
        WriteBounds();
    } catch (const std::exception &e) {
        AddToLog(ExceptionText(e));
    }
    m_documents->FreeRecentFiles();
    m_macroRunner.reset();
    FreeImageBuilder();
    m_controller->Free(House());
    m_memoryHost.reset();
    FreeSpeech();
    AddToLog(QStringLiteral("Exiting Lumidor"));
    SetMainWindowTarget(nullptr);
    SetMainWidget(nullptr);
    g_mainForm = nullptr;
    // The log file last.
    StopLogFile();
}

// ---- Settings read at creation ---------------------------------------------------------------

void TMainForm::ReadViewSettings()
{
    TThreadRegistryIniFile &settings = Settings();
    // The colours, and the swatches of their actions painted in them.
    m_panelStyle = ReadPanelColors();
    // The action's number is the first colour action's number plus the colour's own number: colour
    // 0 gets DefaultBackgroundColorSelect itself, colour 2 the action two places after it. The two
    // enumerations must therefore keep the same order without gaps; reordering one alone paints
    // swatches on the wrong actions.
    for (const TPanelColorInfo &info : PanelColorTable())
        Action(TActionId(int(TActionId::DefaultBackgroundColorSelect) + int(info.Which)))
            ->setIcon(QIcon(ColorSwatch(StyleColor(m_panelStyle, info.Which))));

    Action(TActionId::Logging)->setChecked(settings.Read(keys::MainWindow::Logging));
    Action(TActionId::SerialRing)->setChecked(settings.Read(keys::MainWindow::SerialRing));
    m_serialRing = Action(TActionId::SerialRing)->isChecked();
    // One value sets both the bar and its check mark, so the two cannot start out different. The
    // toolbar below follows the same pattern.
    const bool statusShown = settings.Read(keys::MainWindow::ShowStatusbar);
    statusBar()->setVisible(statusShown);
    Action(TActionId::ShowStatusbar)->setChecked(statusShown);
    const bool toolBarShown = settings.Read(keys::MainWindow::ShowToolbar);
    m_actions->ActionToolBar()->setVisible(toolBarShown);
    Action(TActionId::ShowToolBar)->setChecked(toolBarShown);
    ShowDevicebar(settings.Read(keys::MainWindow::ShowDevicebar));
}

void TMainForm::ReadBounds()
{
    TThreadRegistryIniFile &settings = Settings();
    // There may be no primary screen at all, so a fixed size stands in to keep the limits below
    // computable.
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 1920, 1080);
    const int width = settings.Read(keys::MainWindow::Width);
    const int height = settings.Read(keys::MainWindow::Height);
    // The upper limit keeps the window's corner at least 100 pixels inside the screen's far edges.
    // On 1920 by 1080 the top is at most 980 and the left at most 1820, so a stored left of 2500
    // becomes 1820.
    const int top = std::min(settings.Read(keys::MainWindow::Place.Top), screen.height() - 100);
    const int left = std::min(settings.Read(keys::MainWindow::Place.Left), screen.width() - 100);
    resize(width, height);
    move(left, top);
}

void TMainForm::WriteBounds()
{
    TThreadRegistryIniFile &settings = Settings();
    // Size is stored without the frame and position with it, because resize and move in ReadBounds
    // take them that way. Storing the inner top instead would shift the window down by its title
    // bar at each start.
    const QRect frame = frameGeometry();
    settings.Write(keys::MainWindow::Width, width());
    settings.Write(keys::MainWindow::Height, height());
    settings.Write(keys::MainWindow::Place.Top, frame.top());
    settings.Write(keys::MainWindow::Place.Left, frame.left());
}

// ---- Closing -------------------------------------------------------------------------------------

bool TMainForm::CloseQuery()
{
    // A layout that cannot be written is logged; the document still gets its question.
    try {
        m_actions->SaveLayouts(DataFolder());
    } catch (const std::exception &e) {
        AddToLog(ExceptionText(e));
    }
    // Closing the document can change the remembered file. It is put back afterwards, whatever the
    // answer was, so that the next start can reopen the same document.
    const QString lastOpened = TDocumentController::LastOpenedFile();
    bool canClose = true;
    QAction *close = Action(TActionId::Close);
    close->setData(0);
    // A disabled Close action means there is nothing to ask about, and the window may close.
    if (close->isEnabled())
        canClose = m_documents->CloseActionExecute();
    TDocumentController::SetLastOpenedFile(lastOpened);
    return canClose;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The session is already ending, so nothing may be asked or turned into a minimise here.
    if (m_endingSession) {
        event->accept();
        return;
    }
    // Only a close that did not come from the Exit action is turned into a minimise; otherwise
    // Exit could never end the program while this setting is on.
    if (m_closeByExit == false && Settings().Read(keys::Window::MinimizeOnClose)) {
        event->ignore();
        AppMinimize();
        return;
    }
    // Cleared before the question, so after a refused exit the window's close button minimises
    // again.
    m_closeByExit = false;
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    if (m_loggingForm)
        m_loggingForm->hide();
    if (CustomizeDialog())
        CustomizeDialog()->close();
    event->accept();
    hide();
    // Queued: a close that comes before the event loop runs (a dialog of the start) still ends it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

TLoggingForm *TMainForm::LoggingForm() const
{
    return m_loggingForm;
}

void TMainForm::ExitActionExecute()
{
    // close() runs closeEvent before it returns, so the flag is set just for that call. The reset
    // afterwards covers the path where closeEvent returns before clearing it.
    m_closeByExit = true;
    close();
    m_closeByExit = false;
}

// Sets no flag, so when the user refuses, the window carries on as before.
bool TMainForm::QueryEndSession()
{
    return CloseQuery();
}

// Asks nothing itself; the question belongs to QueryEndSession, which has to come first. The flag
// makes closeEvent accept without asking again.
void TMainForm::EndSession()
{
    m_endingSession = true;
    hide();
    QApplication::quit();
}

// ---- Minimise and restore ---------------------------------------------------------------------------

void TMainForm::AppMinimize()
{
    if (m_endingSession || m_destroying)
        return;
    showMinimized();
    // The window is hidden on top of being minimised only when the target is the tray. Whether the
    // icon is shown is part of that choice, as a hidden window without an icon would leave nothing
    // to click.
    if (MinimizeTarget(Settings().Read(keys::Window::MinimizeToTray), TrayIconShown()) ==
        TMinimizeTarget::Tray)
        hide();
    UpdateStatusBar();
}

void TMainForm::AppRestore()
{
    if (m_endingSession || m_destroying)
        return;
    // This also shows a window that was hidden to the tray.
    showNormal();
    UpdateStatusBar();
    // The check mark can be on while no log window exists; the window is then created now.
    if (Action(TActionId::Logging)->isChecked() && !m_loggingForm)
        ShowLoggingForm(true);
    raise();
    activateWindow();
}

// Repeating a call does no harm: showing an existing log window returns at once, and hiding a
// missing one does nothing.
void TMainForm::ShowLoggingForm(bool show)
{
    if (show) {
        if (m_loggingForm)
            return;
        try {
            m_loggingForm = new TLoggingForm(this, this);
            // AppRestore goes by this check mark, so leaving it on would bring the log window back
            // at the next restore.
            connect(m_loggingForm, &TLoggingForm::ExitRequested, this,
                    [this] { Action(TActionId::Logging)->setChecked(false); });
            m_loggingForm->SnapLogToMainWindow();
            m_loggingForm->show();
            SetLogWindowShown(true);
            // Lines may have gathered while no log window existed; this message makes the pump
            // show them in the new one.
            PostToMain(TPrivateMessage::LogLines);
            activateWindow();
        } catch (const std::exception &) {
            // If the constructor threw, the pointer is still null and delete does nothing; if a
            // later step threw, the half-prepared window is removed.
            delete m_loggingForm;
            m_loggingForm = nullptr;
            CenteredMessageDlg(QStringLiteral("Logging window cannot be created."), TMsgDlgType::mtError,
                               mbOK);
        }
    } else if (m_loggingForm) {
        // The log is told first, so that it no longer counts on a window about to be deleted.
        SetLogWindowShown(false);
        delete m_loggingForm;
        m_loggingForm = nullptr;
    }
}

void TMainForm::SnapLoggingForm()
{
    if (m_loggingForm)
        m_loggingForm->SnapLogToMainWindow();
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    SnapLoggingForm();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    SnapLoggingForm();
}

bool TMainForm::event(QEvent *event)
{
    // A modal window over the main window blocks it: Exit waits until it has gone.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
        Action(TActionId::Exit)->setEnabled(event->type() == QEvent::WindowUnblocked);
    // The base class still gets the event, as the test above only watches it.
    return QMainWindow::event(event);
}

// ---- Dropped files ----------------------------------------------------------------------------------

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Number and extension are left to DropFiles, so a wrong file gets an explanation and not just
    // a refused drag.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    // An address that is not a local file gives an empty path. It still counts as one item, and
    // DropFiles then turns it down for its missing extension.
    for (const QUrl &url : event->mimeData()->urls())
        paths.append(url.toLocalFile());
    event->acceptProposedAction();
    DropFiles(paths);
}

void TMainForm::DropFiles(const QStringList &paths)
{
    AddToLog(QStringLiteral("Files are being dropped on Lumidor"));
    AddToLog(QStringLiteral("Dropping ") + QString::number(paths.size()) + QStringLiteral(" file(s)"));
    // Several files are refused as a whole and none of them is opened, while an empty list ends
    // silently below.
    if (paths.size() >= 2) {
        CenteredMessageDlg(QStringLiteral("Please drop only one file on Lumidor."), TMsgDlgType::mtWarning,
                           mbOK);
        return;
    }
    if (paths.size() != 1)
        return;
    const QString &path = paths.first();
    AddToLog(QStringLiteral("File being dropped: ") + path);
    // The file's own name must end in the extension; a dot in a folder's name does not count.
    const QString name = QFileInfo(path).fileName();
    // The extension has a single letter, so these two spellings cover every mix of case. For
    // "plans.x10/readme.txt" the name is "readme.txt" and the file is refused.
    if (!name.endsWith(QStringLiteral(".x10")) && !name.endsWith(QStringLiteral(".X10"))) {
        CenteredMessageDlg(QStringLiteral("Please drop only .x10 files on Lumidor."), TMsgDlgType::mtWarning,
                           mbOK);
        return;
    }
    if (!X10Gateway() || !X10Gateway()->HasCapability(TInterfaceCapability::capDocumentMode))
        return; // a network client shows its server's document only
    TDocumentController::SetLastOpenedFile(path);
    m_documents->MRU()->AddItem(path);
    m_documents->OpenRecentFile(path);
}

} // namespace lumidor
