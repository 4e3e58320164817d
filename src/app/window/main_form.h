#pragma once

// The main window: it shows the running program (program/program_core.h), which the program
// block creates before it and frees after it (app/main/running_program.h), and asks the user what
// the program asks. It follows the program's signals and calls its public functions; its parts (main_actions.h, status_bar_view.h,
// document_controller.h, the tray, the bars, the dialogs) reach it through the small interfaces
// they define, which it implements. Main thread only.

#include "app/window/document_controller.h"
#include "app/window/main_actions.h"
#include "app/bars/tray_controller.h"
#include "app/bars/unit_bar.h"
#include "house/ui/device_panel.h"
#include "house/ui/timer_form.h"
#include "program/program_core.h"
#include "program/program_start.h"
#include "program/program_view.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumidor {

class TCustomizeToolBarDialog;
class THousePageControl;
class TLoggingForm;
class TOptionsPagesDlg;
class TProgressForm;
class TRoomBar;
class TStatusBarPanels;

// How the window is set up; the program takes the defaults, tests give fakes.
struct TMainFormOptions
{
    // The tray icon (none: the desktop's, or no icon where there is no notification area).
    std::function<std::unique_ptr<ITrayIcon>()> TrayIcon;
    // Opens a web address in the desktop's browser (tests record it).
    std::function<void(const QUrl &)> OpenUrl;
    // The serial ports the options list (none: the system's).
    std::function<QStringList()> ComPorts;
};

class TMainForm final : public QMainWindow,
                        public IStartWindow,
                        private IProgramView,
                        private IDocumentHost,
                        private ITrayWindow,
                        private IUnitBarHost
{
    Q_OBJECT

public:
    // Shows `core`, which outlives it.
    explicit TMainForm(TProgramCore &core, TMainFormOptions options = {});
    ~TMainForm() override;

    TProgramCore &Core() const { return *m_core; }
    THousePageControl *HousePageControl() const { return m_pageControl; }
    THouse *House() const override;
    static QString DataFolder() { return TProgramCore::DataFolder(); }

    // ---- Lifecycle (main_form_lifecycle.cpp) ----
    void ProgramStarted() override;
    void ShowAtStart(bool minimized) override { minimized ? AppMinimize() : AppRestore(); }
    void AppMinimize() override;
    void AppRestore() override;
    // The end of the session (SIGTERM, logout): no close question; the event loop ends.
    void EndSession();
    bool QueryEndSession();                     // the close question: false refuses the end of the session
    void DropFiles(const QStringList &paths);   // also the drop event's handler
    void ExitActionExecute();                   // through the close question, never minimising instead
    TLoggingForm *LoggingForm() const;

    // ---- Tray, bars, view (main_form_bars.cpp) ----
    TTrayController *Tray() const { return m_tray.get(); }
    // A tray icon is shown, through which a hidden window comes back.
    bool TrayIconShown() const;
    // Shows or hides the tray icon ("Minimize to tray").
    void SetMinimizeToTray(bool on);
    TRoomBar *RoomBar() const;
    TUnitBar *UnitBar() const { return m_unitBar; }
    // The customise dialog of the standard toolbar or of the unit bar while it is shown.
    TCustomizeToolBarDialog *CustomizeDialog() const;

    // ---- Actions, status bar, interface memory (main_form_interface.cpp) ----
    TMainActions &Actions() const { return *m_actions; }
    QAction *Action(TActionId id) const;
    // The room tabs' popup menu (items "AddMenuItem", "RemoveMenuItem", "RenameMenuItem").
    QMenu *TabSheetPopUp() const { return m_tabSheetPopUp; }
    QLabel *StatusPanel(int index) const;
    // The actions' enabling, the room bar and the status bar from the controller's state.
    void UpdateInterfaceActions();
    void UpdateActions();
    void UpdateStatusBar();
    void ShowStatus();
    void StopRunningShownPCMacros();
    // The clear and download commands: the program's, after its question, with the modal progress
    // dialog until both have ended.
    void ClearInterface();
    void DownloadInterface();
    TProgressForm *ProgressForm() const { return m_progressForm; }
    // Opens the sunrise and sunset chart (or brings it forward) with a fresh chart.
    void ShowSunRiseSet();

    // ---- Options, web control page (main_form_options.cpp) ----
    // The options dialog on page `page`; it applies what the user changes to the program.
    std::unique_ptr<TOptionsPagesDlg> CreateOptionsDialog(int page = 0);
    void OptionsActionExecute(int page = 0);
    // Opens the web control page in the browser (or says which address to open by hand).
    void WebControlActionExecute();

    // ---- Update check (main_form_update.cpp); the change request is a Help link ----
    // At start when "Check for updates" is above 0.
    void CheckForUpdateAutomatic();
    // The Help menu's check (also the Yes of the network version boxes).
    void CheckForUpdateActionExecute();

    // ---- Documents (main_form_documents.cpp) ----
    TDocumentController &Documents() const { return *m_documents; }
    bool Modified() const;
    void SetModified(bool value);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // ---- IProgramView (main_form_web.cpp) ----
    TRoom *ActiveRoom() const override;
    bool OptionsShown() const override { return m_optionsShown; }
    QImage Icon(TWebIcon icon) const override;
    QImage DefaultPicture(TUnitType type) const override;
    // ---- What the program's notices ask of the window ----
    // The options on the page the program asks for, through the options action
    // (main_form_options.cpp).
    void ShowOptionsPage(TOptionsPageId page);
    // ---- IDocumentHost (main_form_documents.cpp) ----
    THousePageControl *PageControl() const override { return m_pageControl; }
    QWidget *Window() override { return this; }
    void ModifiedChanged() override;
    void SetCloseTag(int tag) override;
    // ---- ITrayWindow, IUnitBarHost (main_form_bars.cpp) ----
    bool ShownOnTop() const override;
    bool Minimized() const override { return isMinimized(); }
    bool ControllerExists() const override { return Gateway() != nullptr; }
    void SetModified() override { SetModified(true); }
    void ShowTypeProperties(TUnitType type) override;

    TX10_Gateway *Gateway() const { return m_core->Gateway(); }

    // Creation, in its order, and the way back.
    void FollowCore();
    void CreateActions();
    void CreateStatusBar();
    void ReadViewSettings();
    void ReadBounds();
    void CreateHousePageControl();
    void CreateDialogActions();
    void CreateOptionsActions();
    void CreateTray();
    void CreateRoomBar();
    void WirePartActions();
    void WireDialogs();
    void FreeParts();
    void FreeDialogs();
    bool CloseQuery();
    void WriteBounds();
    void ShowLoggingForm(bool show);
    void ShowUpdateBox(const QString &message, bool downloadEnabled, const QString &offeredVersion);
    TTimerEditorContext TimerEditorContext() const;
    TActionConditions ActionConditions() const;
    // Starts an interface-memory operation (`start`: false when it did not start) and shows its
    // progress dialog until the dialog is closed and the operation has ended.
    void RunWithProgress(const std::function<bool()> &start);
    void ShowDevicebar(bool show);
    void Customize(QToolBar *bar);
    void SelectColor(int which);

    TProgramCore *const m_core;
    TMainFormOptions m_options;
    bool m_endingSession = false;
    bool m_closeByExit = false;
    bool m_destroying = false;
    TPanelStyle m_panelStyle;
    TMainActions *m_actions = nullptr;
    QMenu *m_tabSheetPopUp = nullptr;
    THousePageControl *m_pageControl = nullptr;
    std::unique_ptr<TDocumentController> m_documents;
    QPointer<TLoggingForm> m_loggingForm;
    TStatusBarPanels *m_statusBar = nullptr;
    TProgressForm *m_progressForm = nullptr;
    std::unique_ptr<TTrayController> m_tray;
    TUnitBar *m_unitBar = nullptr; // owned by the unit bar's widget
    QPointer<TRoomBar> m_roomBar;  // owned by the page control
    QPointer<TCustomizeToolBarDialog> m_customize;
    bool m_optionsShown = false;
};

} // namespace lumidor
