// The main window's creation and destruction, its bounds, the toolbar layouts, minimising and
// restoring, the close question, the end of the session and dropped files.

#include "app/command_line.h"
#include "app/file_association.h"
#include "app/house_commands.h"
#include "app/logging_form.h"
#include "app/main_form.h"
#include "app/minimize_target.h"
#include "app/mru.h"
#include "app/pc_macro_status.h"
#include "app/power_event_handler.h"
#include "app/room_bar.h"
#include "app/speech.h"
#include "app/tray_controller.h"
#include "app/update/update_check.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/services.h"
#include "comm/settings.h"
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

TMainForm *g_mainForm = nullptr;

const QString Root;

// The layout files start with this tag and a version, so that a file of something else is
// refused before Qt reads it.
constexpr quint32 LayoutMagic = 0x4C4D4C59; // "LMLY"
constexpr quint32 LayoutVersion = 1;

QColor ColorSetting(const QString &section, const QString &ident, int def)
{
    // Colours are stored as $BBGGRR.
    const int value = Settings().ReadInteger(section, ident, def);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

TMainForm *MainForm()
{
    return g_mainForm;
}

QString TMainForm::DataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Lumidor");
}

TMainForm::TMainForm(TMainFormOptions options) : m_options(std::move(options))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ApplicationTitle);
    QDir().mkpath(DataFolder());

    // The settings first: everything below reads them.
    if (!SettingsExist())
        CreateSettings();
    m_localIP = GetLocalIPAddress();

    // Logging: the file when wanted. The pending list exists from the start.
    if (Settings().ReadBool(QStringLiteral("Logging"), QStringLiteral("SaveLogToFile"), false))
        StartLogFile();

    m_startTime = Now();
    m_statesEstimatedUntil = LastEepromDownload(Now() - 365.0);
    m_loading = false;
    m_modified = false;
    m_picturesRenamed = false;

    // The window's private messages reach it from here on; message boxes centre over it.
    g_mainForm = this;
    SetMainWindowTarget(this);
    SetMainWidget(this);
    m_macroRunner = std::make_unique<TMacroRunner>(*this);
    m_macroRunner->OnCountsChanged = [this](int, int) { UpdatePCMacroStatus(); };
    CreateTray();

    CreateActions();
    CreateToolBars();
    CreateDialogActions();
    CreateDeviceAddActions();
    CreateStatusBar();
    LoadUnitBarLayout();
    LoadToolbarLayout();
    CreateSunTime();
    ReadViewSettings();
    ReadBounds();

    AddToLog(QStringLiteral("Starting Lumidor"));
    RefreshTimeZoneInfo();
    CreateEeprom();
    m_tray->SetActions(
        {{AllLightsOnAction, AllLightsOffAction, AllUnitsOffAction},
         {},
         {StatisticsAction, NetworkConnectionsAction, ShowSunRiseSetAction, TimerOverviewAction},
         AboutAction,
         ExitAction});

    MigrateControllerSetting();
    CreateController();
    CreateHousePageControl();
    CreateRoomBar();
    WireDialogs();
    WireController();

    m_mru = new TadpMRU(this);
    m_mru->SetMaxItems(9);
    m_mru->SetRegistryPath(QStringLiteral("MRU"));
    m_mru->SetParentMenuItem(ReopenMenu);
    m_mru->SetShowFullPath(false);
    m_mru->OnClick = [this](const QString &fileName) { OpenRecentFile(fileName); };

    if (!m_options.Arguments.isEmpty())
        AddToLog(QStringLiteral("Param(s): ") + CommaText(m_options.Arguments));
    const bool namesDocument = HasDocumentParameter(m_options.Arguments, QDir::currentPath());
    if (!namesDocument && m_gateway && m_gateway->HasCapability(TInterfaceCapability::capDocumentMode))
        OpenHouseFile(true);
    ProcessParameters(m_options.Arguments);
    CreateSpeech();

    UpdateInterfaceActions();
    SetMinimizeToTray(Settings().ReadBool(Root, QStringLiteral("Minimize to tray"), true));
    CreatePowerHandling();
    CheckSync();
    UpdateStatusBar();
    StartWebServerAtStart();
    AddToLog(LogLocation());
    CreateUpdateChecker();
    CheckFileType(DesktopIntegration(), ProgramPath());
    setAcceptDrops(true);

    if (m_gateway && m_options.Connect)
        m_gateway->Connect();
    // The server starts with the connection.
    UpdateDialogActions();
}

TMainForm::~TMainForm()
{
    m_destroying = true;
    // No sleep or clock change is handled while the window goes.
    FreePowerHandling();
    FreeDialogs();
    setAcceptDrops(false);
    ShowLoggingForm(false);
    StopWebServer();
    // Every worker first: the computer-side macros, the controller's outgoing and reader threads.
    // Nothing below may be used by a thread any more once they are joined.
    if (m_macroRunner)
        m_macroRunner->StopAndWait(TPCMacroKind::All);
    if (m_gateway) {
        m_gateway->SetActive(false);
        m_gateway->Disconnect();
    }
    StopNetwork();
    MainThread::Forget(this);
    // The rooms, then the page control with the house.
    // The bar follows the rooms that go now; the tabs keep no pointer to it.
    if (m_pageControl && m_roomBar)
        m_pageControl->setCornerWidget(nullptr, Qt::TopRightCorner);
    delete m_roomBar;
    if (m_pageControl) {
        if (m_gateway)
            m_gateway->SetHouseLookup(nullptr);
        m_pageControl->House().ClearRooms();
        delete m_pageControl;
        m_pageControl = nullptr;
    }
    StopSpeech();
    try {
        WriteBounds();
    } catch (const std::exception &e) {
        AddToLog(ExceptionText(e));
    }
    delete m_mru; // writes the list back
    m_mru = nullptr;
    m_macroRunner.reset();
    FreeEeprom();
    FreeController();
    FreeSunTime();
    FreeSpeech();
    m_pcMacroStatus.reset();
    m_houseCommands.reset();
    m_tray.reset();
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
    TPanelStyle style;
    style.DefaultBackground = ColorSetting(Root, QStringLiteral("Color"), 0xC0DCC0);
    style.DefaultText = ColorSetting(QStringLiteral("Colors"), QStringLiteral("Text default"), 0);
    style.OnBackground = ColorSetting(QStringLiteral("Colors"), QStringLiteral("Background on"), 0xC0DCC0);
    style.OnText = ColorSetting(QStringLiteral("Colors"), QStringLiteral("Text on"), 0);
    style.OffBackground = ColorSetting(QStringLiteral("Colors"), QStringLiteral("Background off"), 0xC0DCC0);
    style.OffText = ColorSetting(QStringLiteral("Colors"), QStringLiteral("Text off"), 0);
    m_panelStyle = style;

    LoggingAction->setChecked(settings.ReadBool(Root, QStringLiteral("Logging"), false));
    SerialRingAction->setChecked(settings.ReadBool(Root, QStringLiteral("Serial ring"), true));
    m_serialRing = SerialRingAction->isChecked();
    statusBar()->setVisible(settings.ReadBool(Root, QStringLiteral("Show statusbar"), true));
    ActionToolBar->setVisible(settings.ReadBool(Root, QStringLiteral("Show toolbar"), true));
    DeviceAddActionToolBar->setVisible(settings.ReadBool(Root, QStringLiteral("Show devicebar"), true));
}

void TMainForm::ReadBounds()
{
    TThreadRegistryIniFile &settings = Settings();
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 1920, 1080);
    const int width = settings.ReadInteger(Root, QStringLiteral("Width"), 800);
    const int height = settings.ReadInteger(Root, QStringLiteral("Heigth"), 600);
    const int top = std::min(settings.ReadInteger(Root, QStringLiteral("Top"), 0), screen.height() - 100);
    const int left = std::min(settings.ReadInteger(Root, QStringLiteral("Left"), 0), screen.width() - 100);
    resize(width, height);
    move(left, top);
}

void TMainForm::WriteBounds()
{
    TThreadRegistryIniFile &settings = Settings();
    const QRect frame = frameGeometry();
    settings.WriteInteger(Root, QStringLiteral("Width"), width());
    settings.WriteInteger(Root, QStringLiteral("Heigth"), height());
    settings.WriteInteger(Root, QStringLiteral("Top"), frame.top());
    settings.WriteInteger(Root, QStringLiteral("Left"), frame.left());
}

void TMainForm::MigrateControllerSetting()
{
    TThreadRegistryIniFile &settings = Settings();
    if (!settings.ValueExists(Root, QStringLiteral("Serial")))
        return;
    const int old = settings.ReadInteger(Root, QStringLiteral("Serial"), 1);
    settings.WriteInteger(Root, QStringLiteral("Serialv2"), old > 1 ? old + 1 : old);
    settings.DeleteKey(Root, QStringLiteral("Serial"));
}

// ---- Toolbar layouts ---------------------------------------------------------------------------

namespace {

// The names of a tool bar's actions in order ("" for a separator).
QStringList BarItems(const QToolBar *bar)
{
    QStringList names;
    for (const QAction *action : bar->actions())
        names.append(action->isSeparator() ? QString() : action->objectName());
    return names;
}

QByteArray LayoutBytes(const QByteArray &state, const QStringList &items)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << LayoutMagic << LayoutVersion << state << items;
    return bytes;
}

// Reads a layout file; throws lumidor::Exception when it cannot be read or is not one.
void ReadLayout(const QString &fileName, QByteArray &state, QStringList &items)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (magic != LayoutMagic || version != LayoutVersion)
        throw Exception(QStringLiteral("not a layout file"));
    in >> state >> items;
    if (in.status() != QDataStream::Ok)
        throw Exception(QStringLiteral("layout file is damaged"));
}

void WriteLayout(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Saving ") + QFileInfo(fileName).fileName() +
                        QStringLiteral(" failed with error: ") + file.errorString());
}

// Lays a bar out anew: the actions in order, a separator for each nullptr.
void FillBar(QToolBar *bar, const QList<QAction *> &actions)
{
    bar->clear();
    for (QAction *action : actions) {
        if (action == nullptr)
            bar->addSeparator();
        else
            bar->addAction(action);
    }
}

// The actions of the saved names ("" = separator); false when a name has no action among
// `known`.
bool ResolveItems(const QStringList &items, const QList<QAction *> &known, QList<QAction *> &actions)
{
    bool all = true;
    for (const QString &name : items) {
        QAction *found = nullptr;
        for (QAction *action : known) {
            if (action != nullptr && action->objectName() == name)
                found = action;
        }
        all = all && (name.isEmpty() || found != nullptr);
        actions.append(found);
    }
    return all;
}

} // namespace

void TMainForm::ResetUnitBar()
{
    FillBar(DeviceAddActionToolBar, m_deviceAddActions);
}

void TMainForm::ResetToolBar()
{
    FillBar(ActionToolBar, m_toolBarDefault);
}

void TMainForm::LoadUnitBarLayout()
{
    const QString fileName = DataFolder() + QLatin1Char('/') + UnitBarLayoutFile;
    ResetUnitBar();
    if (!QFileInfo::exists(fileName))
        return;
    QString problem;
    try {
        QByteArray state;
        QStringList items;
        ReadLayout(fileName, state, items);
        // Every named item must be one of the unit bar's own actions.
        QList<QAction *> actions;
        if (!ResolveItems(items, m_deviceAddActions, actions)) {
            problem = QStringLiteral(
                "Inconsistency found in the unit bar settings. Unit bar has been restored to default.");
        } else if (items.isEmpty()) {
            problem = QStringLiteral("Problem encountered during loading the unit bar settings. Unit bar has "
                                     "been restored to default.");
        } else {
            FillBar(DeviceAddActionToolBar, actions);
        }
    } catch (const std::exception &) {
        problem =
            QStringLiteral("Problem reading the unit bar settings. Unit bar has been restored to default.");
    }
    if (!problem.isEmpty()) {
        ResetUnitBar();
        CenteredMessageDlg(problem, TMsgDlgType::mtError, mbOK);
    }
}

void TMainForm::LoadToolbarLayout()
{
    const QString fileName = DataFolder() + QLatin1Char('/') + ToolbarLayoutFile;
    ResetToolBar();
    if (QFileInfo::exists(fileName)) {
        try {
            QByteArray state;
            QStringList items;
            ReadLayout(fileName, state, items);
            QList<QAction *> actions;
            if (!ResolveItems(items, findChildren<QAction *>(Qt::FindDirectChildrenOnly), actions))
                throw Exception(QStringLiteral("unknown action in the toolbar"));
            FillBar(ActionToolBar, actions);
            if (!restoreState(state))
                throw Exception(QStringLiteral("tool bar positions unreadable"));
        } catch (const std::exception &) {
            ResetToolBar();
            CenteredMessageDlg(
                QStringLiteral("Problem reading the toolbar settings. Toolbar has been restored to default."),
                TMsgDlgType::mtError, mbOK);
        }
    }
    // The main menu is never taken from a file.
    menuBar()->setVisible(true);
}

void TMainForm::SaveLayouts()
{
    const QString folder = DataFolder();
    QDir().mkpath(folder);
    WriteLayout(folder + QLatin1Char('/') + ToolbarLayoutFile,
                LayoutBytes(saveState(), BarItems(ActionToolBar)));
    WriteLayout(folder + QLatin1Char('/') + UnitBarLayoutFile,
                LayoutBytes(QByteArray(), BarItems(DeviceAddActionToolBar)));
}

// ---- Closing -------------------------------------------------------------------------------------

bool TMainForm::CloseQuery()
{
    // A layout that cannot be written is logged; the document still gets its question.
    try {
        SaveLayouts();
    } catch (const std::exception &e) {
        AddToLog(ExceptionText(e));
    }
    const QString lastOpened = LastOpenedFile();
    bool canClose = true;
    CloseAction->setData(0);
    if (CloseAction->isEnabled())
        canClose = CloseActionExecute();
    SetLastOpenedFile(lastOpened);
    return canClose;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_endingSession) {
        event->accept();
        return;
    }
    if (m_closeByExit == false && Settings().ReadBool(Root, QStringLiteral("Minimize on close"), false)) {
        event->ignore();
        AppMinimize();
        return;
    }
    m_closeByExit = false;
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    if (m_loggingForm)
        m_loggingForm->hide();
    event->accept();
    hide();
    QApplication::quit();
}

TLoggingForm *TMainForm::LoggingForm() const
{
    return m_loggingForm;
}

void TMainForm::ExitActionExecute()
{
    m_closeByExit = true;
    close();
    m_closeByExit = false;
}

bool TMainForm::QueryEndSession()
{
    return CloseQuery();
}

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
    if (MinimizeTarget(Settings().ReadBool(Root, QStringLiteral("Minimize to tray"), true),
                       TrayIconShown()) == TMinimizeTarget::Tray)
        hide();
    UpdateStatusBar();
}

bool TMainForm::TrayIconShown() const
{
    return m_tray && m_tray->Icon() != nullptr && m_tray->Icon()->Visible();
}

void TMainForm::AppRestore()
{
    if (m_endingSession || m_destroying)
        return;
    showNormal();
    UpdateStatusBar();
    if (LoggingAction->isChecked() && !m_loggingForm)
        ShowLoggingForm(true);
    raise();
    activateWindow();
}

void TMainForm::ShowLoggingForm(bool show)
{
    if (show) {
        if (m_loggingForm)
            return;
        try {
            m_loggingForm = new TLoggingForm(this, this);
            connect(m_loggingForm, &TLoggingForm::ExitRequested, this,
                    [this] { LoggingAction->setChecked(false); });
            m_loggingForm->SnapLogToMainWindow();
            m_loggingForm->show();
            SetLogWindowShown(true);
            PostToMain(PrivateMessage::LogLines);
            activateWindow();
        } catch (const std::exception &) {
            delete m_loggingForm;
            m_loggingForm = nullptr;
            CenteredMessageDlg(QStringLiteral("Logging window cannot be created."), TMsgDlgType::mtError,
                               mbOK);
        }
    } else if (m_loggingForm) {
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
        ExitAction->setEnabled(event->type() == QEvent::WindowUnblocked);
    return QMainWindow::event(event);
}

// ---- Dropped files ----------------------------------------------------------------------------------

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        paths.append(url.toLocalFile());
    event->acceptProposedAction();
    DropFiles(paths);
}

void TMainForm::DropFiles(const QStringList &paths)
{
    AddToLog(QStringLiteral("Files are being dropped on Lumidor"));
    AddToLog(QStringLiteral("Dropping ") + QString::number(paths.size()) + QStringLiteral(" file(s)"));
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
    if (!name.endsWith(QStringLiteral(".x10")) && !name.endsWith(QStringLiteral(".X10"))) {
        CenteredMessageDlg(QStringLiteral("Please drop only .x10 files on Lumidor."), TMsgDlgType::mtWarning,
                           mbOK);
        return;
    }
    if (!m_gateway || !m_gateway->HasCapability(TInterfaceCapability::capDocumentMode))
        return; // a network client shows its server's document only
    SetLastOpenedFile(path);
    m_mru->AddItem(path);
    OpenRecentFile(path);
}

} // namespace lumidor
