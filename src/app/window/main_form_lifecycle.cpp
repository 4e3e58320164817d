// The main window's creation and destruction, its bounds, the toolbar layouts, minimising and
// restoring, the close question, the end of the session (also by a crashed worker) and dropped
// files.

#include "app/bars/customize_toolbar_dialog.h"
#include "app/window/document_controller.h"
#include "app/main/file_association.h"
#include "app/dialogs/logging_form.h"
#include "app/dialogs/progress_form.h"
#include "app/window/main_actions.h"
#include "app/window/main_form.h"
#include "app/window/minimize_target.h"
#include "app/window/panel_colors.h"
#include "app/bars/room_bar.h"

#include "comm/exception.h"
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/ui/house_page_control.h"
#include "house/ui/sun_rise_set_box.h"
#include "platform/desktop_integration.h"
#include "platform/ui/main_widget.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>

namespace lumidor {

TMainForm::TMainForm(TProgramCore &core, TMainFormOptions options)
    : m_core(&core), m_options(std::move(options))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(TDocumentController::ApplicationTitle);

    // The running program exists (the settings, the log, the image builder, the controller):
    // everything that shows it.
    m_core->SetView(this);
    FollowCore();

    // Message boxes centre over the window from here on.
    m_documents = std::make_unique<TDocumentController>(static_cast<IDocumentHost &>(*this),
                                                        m_core->Document(), DataFolder());
    SetMainWidget(this);

    CreateActions();
    CreateDialogActions();
    CreateTray();
    WirePartActions();
    CreateStatusBar();
    m_actions->LoadLayouts(DataFolder());
    ReadViewSettings();
    ReadBounds();

    CreateHousePageControl();
    CreateRoomBar();
    WireDialogs();

    m_documents->CreateRecentFiles(m_actions->Menu(TMenuId::Reopen), this);
}

void TMainForm::ProgramStarted()
{
    UpdateInterfaceActions();
    SetMinimizeToTray(Settings().Read(keys::Window::MinimizeToTray));
    UpdateStatusBar();
    CheckFileType(DesktopIntegration(), ProgramPath());
    setAcceptDrops(true);
}

TMainForm::~TMainForm()
{
    m_destroying = true;
    FreeParts();
    FreeDialogs();
    setAcceptDrops(false);
    ShowLoggingForm(false);
    // Every worker first: nothing reaches the house or a window once they are joined.
    m_core->Stop();
    MainThread::Forget(this);
    // The pages go before the program's house.
    delete m_pageControl;
    m_pageControl = nullptr;
    try {
        WriteBounds();
    } catch (const std::exception &e) {
        AddToLog(ExceptionText(e));
    }
    // The document's dialogs, caption and recent list let go of the program's document first.
    m_documents.reset();
    // The program goes after the window, which no longer follows it.
    QObject::disconnect(m_core, nullptr, this, nullptr);
    m_core->SetView(nullptr);
    SetMainWidget(nullptr);
}

void TMainForm::FollowCore()
{
    TProgramCore &core = *m_core;
    connect(&core, &TProgramCore::StatusUpdated, this, [this] { ShowStatus(); });
    connect(&core, &TProgramCore::InterfaceActionsChanged, this, [this] { UpdateInterfaceActions(); });
    connect(&core, &TProgramCore::ActionsChanged, this, [this] {
        if (!m_destroying)
            UpdateActions();
    });
    connect(&core, &TProgramCore::BalloonShown, this, [this](const QString &text) {
        if (m_tray)
            m_tray->ShowBalloon(text);
    });
    connect(&core, &TProgramCore::OptionsRequested, this, &TMainForm::ShowOptionsPage);
    // A crashed worker without a crash handler ends the program: no close question.
    connect(&core, &TProgramCore::Ending, this, [this] { m_endingSession = true; });
    // The progress dialog shows the interface-memory operation's lines and position (sent from its
    // thread, queued here) while it is open.
    connect(&core, &TProgramCore::ProgressLineAdded, this, [this](const QString &line) {
        if (m_progressForm != nullptr)
            m_progressForm->AddLine(line);
    });
    connect(&core, &TProgramCore::ProgressPositionChanged, this, [this](int position) {
        if (m_progressForm != nullptr)
            m_progressForm->SetPosition(position);
    });
    connect(&core, &TProgramCore::InterfaceMemoryDone, this, [this] {
        if (m_progressForm != nullptr)
            m_progressForm->SetClosable(true);
    });
    connect(&core, &TProgramCore::MinimizeToTrayChanged, this, [this](bool on) { SetMinimizeToTray(on); });
    connect(&core, &TProgramCore::UpdateBoxRequested, this, &TMainForm::ShowUpdateBox);
    connect(&core, &TProgramCore::SunChartChanged, this, [] {
        if (TSunRiseSetBox *box = SunRiseSetBox())
            box->RefreshChart();
    });
}

// ---- Settings read at creation ---------------------------------------------------------------

void TMainForm::ReadViewSettings()
{
    TThreadRegistryIniFile &settings = Settings();
    // The colours, and the swatches of their actions painted in them.
    m_panelStyle = ReadPanelColors();
    for (const TPanelColorInfo &info : PanelColorTable())
        Action(TActionId(int(TActionId::DefaultBackgroundColorSelect) + int(info.Which)))
            ->setIcon(QIcon(ColorSwatch(StyleColor(m_panelStyle, info.Which))));

    Action(TActionId::Logging)->setChecked(settings.Read(keys::MainWindow::Logging));
    Action(TActionId::SerialRing)->setChecked(m_core->SerialRing());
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
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 1920, 1080);
    const int width = settings.Read(keys::MainWindow::Width);
    const int height = settings.Read(keys::MainWindow::Height);
    const int top = std::min(settings.Read(keys::MainWindow::Place.Top), screen.height() - 100);
    const int left = std::min(settings.Read(keys::MainWindow::Place.Left), screen.width() - 100);
    resize(width, height);
    move(left, top);
}

void TMainForm::WriteBounds()
{
    TThreadRegistryIniFile &settings = Settings();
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
    return m_core->Document().CloseForExit();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_endingSession) {
        event->accept();
        return;
    }
    if (m_closeByExit == false && Settings().Read(keys::Window::MinimizeOnClose)) {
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
    if (MinimizeTarget(Settings().Read(keys::Window::MinimizeToTray), TrayIconShown()) ==
        TMinimizeTarget::Tray)
        hide();
    UpdateStatusBar();
}

void TMainForm::AppRestore()
{
    if (m_endingSession || m_destroying)
        return;
    showNormal();
    UpdateStatusBar();
    if (Action(TActionId::Logging)->isChecked() && !m_loggingForm)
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
                    [this] { Action(TActionId::Logging)->setChecked(false); });
            m_loggingForm->SnapLogToMainWindow();
            m_loggingForm->show();
            SetLogWindowShown(true);
            RequestPendingLogLines();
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

// The log window keeps to the main window's right edge.
void TMainForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_loggingForm)
        m_loggingForm->SnapLogToMainWindow();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_loggingForm)
        m_loggingForm->SnapLogToMainWindow();
}

bool TMainForm::event(QEvent *event)
{
    // A modal window over the main window blocks it: Exit waits until it has gone.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
        Action(TActionId::Exit)->setEnabled(event->type() == QEvent::WindowUnblocked);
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
    m_core->Document().DropFiles(paths);
}

} // namespace lumidor

#include "moc_main_form.cpp"
