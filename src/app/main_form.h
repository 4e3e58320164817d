#pragma once

// The main window: an assembler of parts. It builds every process-wide object in a fixed order
// when it is created (settings first, the controller's connection last) and frees them in the
// reverse order when it goes (worker threads stopped and joined before the house and the
// controller object are freed, the log file closed last), and holds one pointer to each part:
//   controller_host.h        the controller object, the network server and client
//   document_controller.h    new, open, save, close, recent files, change mark, caption
//   interface_memory_host.h  the image builder, the computer-run timers, the sun times
//   main_actions.h           the actions' table, menus, toolbars and their layout files
//   status_bar_presenter.h   each status panel's text, picture and colour (status_bar_view.h
//                            shows them)
//   worker_message_pump.h    the private messages, their queues and boxes
// The window's own files wire them: main_form_lifecycle.cpp (creation, shut-down, bounds,
// minimising, dropped files), main_form_interface.cpp (the controller's wiring, actions and
// status bar), main_form_messages.cpp, main_form_documents.cpp, main_form_eeprom.cpp (each
// part's adapter), main_form_shell.cpp (what the house asks of the window),
// main_form_dialogs.cpp (the editors and information windows the window opens).
//
// Main thread only, except for the services marked "any thread".

#include "app/document_controller.h"
#include "app/main_actions.h"
#include "app/status_bar_presenter.h"
#include "comm/datetime.h"
#include "comm/gateway.h"
#include "comm/interface_memory.h"
#include "house/eeprom.h"
#include "house/house_services.h"
#include "house/my_sun_time.h"
#include "house/ui/device_panel.h"
#include "house/ui/timer_form.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolBar;

namespace lumidor {

class TadpMRU;
class TGatewayHouseController;
class THouse;
class THousePageControl;
class TLoggingForm;
struct TNetworkClientOptions;
struct TNetworkServerOptions;
class TMacroRunner;
class TControllerHost;
class TNetworkServer;
class TProgressForm;
class TProgressThread;
class TMainFormWebHost;
class TMainFormMessageHost;
class IWorkerMessageHost;
class TWorkerMessagePump;
class TWebServer;
struct TWebServerOptions;
class TSpeech;
class TOptionsPagesDlg;
class TStatusBarPanels;
class TInterfaceMemoryHost;
class TUpdateChecker;
class ISpeechOutput;
class ISpeechRecognizer;
class ITrayIcon;
class IPowerEvents;
class IClockChanges;
class IKeepAwake;
class TTrayController;
class TPowerEventHandler;
class TPCMacroStatus;
class TMainFormPartsHost;
class THouseCommands;
class TRoomBar;
class TUnitBar;
class TCustomizeToolBarDialog;

// How the window is set up; the program takes the defaults, tests shorten the waits.
struct TMainFormOptions
{
    // The command line's arguments 1 to n.
    QStringList Arguments;
    // Driver waits for the serial controllers (none: the drivers' own).
    std::function<void(TX10_Gateway &)> ConfigureController;
    // The interface-memory image the serial controllers download and clear (none: the window's
    // own image builder).
    std::shared_ptr<IInterfaceMemory> InterfaceMemory;
    // Connect the controller at the end of creation (tests may connect it themselves).
    bool Connect = true;
    // Changes the web server's options read from the settings (tests: loopback, a free port).
    std::function<void(TWebServerOptions &)> ConfigureWebServer;
    // Adjust the network server's and the network client's options read from the settings
    // (tests: loopback, a free port, short waits).
    std::function<void(TNetworkServerOptions &)> ConfigureServer;
    std::function<void(TNetworkClientOptions &)> ConfigureClient;
    // The speech engines (none: the desktop's text-to-speech and the program's recogniser).
    std::function<std::unique_ptr<ISpeechOutput>()> SpeechOutput;
    std::function<std::unique_ptr<ISpeechRecognizer>()> SpeechRecognizer;
    // The update server's base address (none: the build setting).
    std::optional<QUrl> UpdateServer;
    // The tray icon (none: the desktop's, or no icon where there is no notification area).
    std::function<std::unique_ptr<ITrayIcon>()> TrayIcon;
    // The power manager's sleep notifications and keep-awake, and the clock-change watcher (none:
    // logind and the system's clock).
    std::function<std::unique_ptr<IPowerEvents>()> PowerEvents;
    std::function<std::unique_ptr<IKeepAwake>()> KeepAwake;
    std::function<std::unique_ptr<IClockChanges>()> ClockChanges;
    // Where the wake-up packet goes when it is broadcast (tests: the loopback address).
    QString WakeOnLanBroadcastAddress = QStringLiteral("255.255.255.255");
    // Opens a web address in the desktop's browser (tests record it).
    std::function<void(const QUrl &)> OpenUrl;
    // The serial ports the options list (none: the system's).
    std::function<QStringList()> ComPorts;
};

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(TMainFormOptions options = {});
    ~TMainForm() override;

    // ---- Process-wide objects ---------------------------------------------------------------
    TX10_Gateway *X10Gateway() const;
    THousePageControl *HousePageControl() const { return m_pageControl; }
    THouse *House() const;
    QString LocalIP() const { return m_localIP; }
    TDateTime StartTime() const { return m_startTime; }
    TDateTime StatesEstimatedUntil() const { return m_statesEstimatedUntil; }
    TDateTime InterfaceClockDifference() const { return m_interfaceClockDifference; }
    // The folder of the layouts, the pictures and the log ($XDG_DATA_HOME/Lumidor).
    static QString DataFolder();

    // ---- Window lifecycle ---------------------------------------------------------------------
    void AppMinimize();
    void AppRestore();
    // A tray icon is shown, through which a hidden window comes back.
    bool TrayIconShown() const;
    // The end of the session (SIGTERM, the desktop's logout): the window goes without the close
    // question; the event loop ends and the caller destroys the window.
    void EndSession();
    // The desktop asks whether the session may end: runs the close question; false refuses.
    bool QueryEndSession();
    // A file dropped on the window (also the handler of a drop event).
    void DropFiles(const QStringList &paths);
    // Closes the window through the close question, never diverted to minimising.
    void ExitActionExecute();
    // Stops the computer-side macros the window shows.
    void StopRunningShownPCMacros();
    // The running computer-side macros changed: their status panel, the keep-awake request and
    // the stop command follow.
    void UpdatePCMacroStatus();
    // Shows or hides the tray icon ("Minimize to tray").
    void SetMinimizeToTray(bool on);

    // ---- Tray, sleep and clock changes, keep-awake, bars (main_form_power.cpp) -----------------
    TTrayController *Tray() const { return m_tray.get(); }
    TPowerEventHandler *PowerEventHandler() const { return m_power.get(); }
    TPCMacroStatus *PCMacroStatus() const { return m_pcMacroStatus.get(); }
    TRoomBar *RoomBar() const;
    TUnitBar *UnitBar() const { return m_unitBar; }
    // The customise dialog of the standard toolbar or of the unit bar while it is shown.
    TCustomizeToolBarDialog *CustomizeDialog() const;
    // The exit code the program ends with (non-zero after a worker crashed).
    int ExitCode() const { return m_exitCode; }

    // The log window while it exists.
    TLoggingForm *LoggingForm() const;

    // ---- Controller hosting -------------------------------------------------------------------
    // The actions' enabling and the house's editing from the controller's state.
    void UpdateInterfaceActions();
    // The actions' enabling alone.
    void UpdateActions();
    void CheckInterfaceClock();
    void UpdateEepromStatus();
    void UpdateStatusBar();
    // Runs one interface-memory operation with the modal progress dialog; returns when the dialog
    // has closed and the thread has ended. Takes the thread.
    void RunWithProgress(std::unique_ptr<TProgressThread> thread);
    // Any thread: a line for the progress dialog while it is shown.
    void ProgressAddLine(const QString &line);
    void ProgressPosition(int position);
    TProgressForm *ProgressForm() const { return m_progressForm; }
    // The clear and download commands: after their question, with the progress dialog.
    void ClearInterface();
    void DownloadInterface();

    // ---- Web control (main_form_web.cpp) --------------------------------------------------------
    // Starts the web server (a box tells the user when its port cannot be opened); stopping waits
    // for every connection.
    void StartWebServer();
    void StopWebServer();
    TWebServer *WebServer() const { return m_webServer.get(); }

    // ---- Options, wake-up and web control (main_form_options.cpp) ------------------------------
    // The options dialog on the page `page`, over the settings and the running program; it
    // applies what the user changes. Shown modally by OptionsActionExecute.
    std::unique_ptr<TOptionsPagesDlg> CreateOptionsDialog(int page = 0);
    void OptionsActionExecute(int page = 0);
    // Sends the wake-up packet to the server's computer (only logged).
    void WakeUpServerActionExecute();
    // Opens the web control page in the browser.
    void WebControlActionExecute();

    // ---- Instance-to-instance link (main_form_network.cpp) ----------------------------------
    // The network server of a controller attached here (nullptr for a network client).
    TNetworkServer *NetworkServer() const;
    // The network client's document: the received file replaces the shown one, read-only.
    bool OpenReceivedFile(const QString &fileName);
    void AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg);

    // ---- Worker messages ----------------------------------------------------------------------
    // Any thread.
    void QueueBalloon(const QString &text);
    void QueueSpeech(const QString &text);
    // The balloons shown so far (no tray here: they go to the log window's status only).
    QStringList ShownBalloons() const;
    // How a raised thread error is handled (default: the installed crash handler; without one it
    // is logged and the program ends with exit code 1).
    void SetCrashHandler(std::function<void(const QString &)> handler)
    {
        m_crashHandler = std::move(handler);
    }
    void SetConnectionsChangedProc(std::function<void()> proc);
    void ClearConnectionsChangedProc();
    // Speech output and recognition (main_form_speech.cpp); nullptr before and after.
    TSpeech *Speech() const { return m_speech.get(); }

    // ---- Update check and change request (main_form_update.cpp) -------------------------------
    TUpdateChecker *UpdateChecker() const { return m_updateChecker.get(); }
    // At start when "Check for updates" is above 0, and by the hourly timer.
    void CheckForUpdateAutomatic();
    // The Help menu's check (also the Yes of the network version boxes).
    void CheckForUpdateActionExecute();
    void ChangeRequestActionExecute();

    // ---- Documents (document_controller.h) ---------------------------------------------------
    TDocumentController &Documents() const { return *m_documents; }
    bool Modified() const;
    void SetModified(bool value);

    // ---- Interface memory, computer-run timers, sun times (interface_memory_host.h) -----------
    TEeprom *Eeprom() const;
    TMySunTime *MySunTime() const;
    // Opens the sunrise and sunset chart (or brings it forward) with a fresh chart.
    void ShowSunRiseSet();
    void RefreshDevices();

    // ---- Actions (main_actions.h) ---------------------------------------------------------------
    TMainActions &Actions() const { return *m_actions; }
    QAction *Action(TActionId id) const;
    // The room tabs' popup menu (items "AddMenuItem", "RemoveMenuItem", "RenameMenuItem").
    QMenu *TabSheetPopUp() const { return m_tabSheetPopUp; }
    QLabel *StatusPanel(int index) const;

    // What the house, the image builder, the macro runs and the web control ask of the window
    // (main_form_shell.cpp).
    IHouseShell &Shell() const { return *m_shell; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void customEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TMainFormWebHost;
    friend class TMainFormOptionsHost;
    friend class TMainFormMessageHost;
    friend class TMainFormDocumentHost;
    friend class TMainFormPartsHost;
    friend class TMainFormShell;
    // The house's services, first of the window's parts.
    void CreateShell();
    // The image is compared with the house again; the computer-run timers are planned again.
    void CheckSync();
    void TimersChanged();
    // Creation, in its order.
    void CreateActions();
    void CreateStatusBar();
    void ReadViewSettings();
    void ReadBounds();
    void CreateControllerHost();
    TGatewayHouseController *HouseController() const;
    void CreateHousePageControl();
    void ProcessParameters(const QStringList &arguments);
    // The web server when "Web server" is on and the controller is attached to this computer.
    void StartWebServerAtStart();
    // Shut-down.
    bool CloseQuery();
    void WriteBounds();
    void ServerStartFailed();
    // Logging window.
    void ShowLoggingForm(bool show);
    void SnapLoggingForm();
    // Messages.
    void CreateMessagePump();
    void RaiseThreadError();
    void MoveProgressLines();
    // Speech (main_form_speech.cpp).
    void CreateSpeech();
    void StopSpeech();
    void FreeSpeech();
    void UpdateGrammar();
    // Documents.
    void CreateDocumentController();
    // True while a document is read.
    bool Loading() const;
    // Interface memory and sun times.
    void CreateInterfaceMemoryHost();
    void CreateImageBuilder();
    void FreeImageBuilder();
    std::shared_ptr<IInterfaceMemory> ControllerInterfaceMemory() const;
    // The update checker and its timer, and the update dialog.
    void CreateUpdateChecker();
    void ShowUpdateBox(const QString &message, bool downloadEnabled, const QString &offeredVersion);
    // Dialogs: the actions before the toolbar layout is read, the page control's requests once
    // it exists; the modeless windows freed while the settings still take their places.
    void CreateDialogActions();
    void CreateOptionsActions();
    void WireDialogs();
    void FreeDialogs();
    TTimerEditorContext TimerEditorContext() const;
    TActionConditions ActionConditions() const;
    // The tray, the house commands, the keep-awake request and the sleep and clock handling
    // (main_form_power.cpp), in the creation order.
    void CreateHouseCommands();
    void CreateTray();
    void CreatePowerHandling();
    void CreateRoomBar();
    void WirePartActions();
    void FreeParts();
    // The view toggles, the bars' customise dialogs and the colours.
    void ShowDevicebar(bool show);
    void Customize(QToolBar *bar);
    void SelectColor(int which);
    bool HasOwnPictures() const;
    TStatusBarState StatusBarState() const;

    TMainFormOptions m_options;
    QString m_localIP;
    TDateTime m_startTime = 0;
    TDateTime m_statesEstimatedUntil = 0;
    TDateTime m_interfaceClockDifference = 0;
    bool m_endingSession = false;
    bool m_closeByExit = false;
    std::atomic<bool> m_serialRing{true};
    TPanelStyle m_panelStyle;
    TMainActions *m_actions = nullptr;
    QMenu *m_tabSheetPopUp = nullptr;
    bool m_destroying = false;
    int m_exitCode = 0;

    std::unique_ptr<IHouseShell> m_shell;
    std::unique_ptr<TMacroRunner> m_macroRunner;
    std::unique_ptr<TControllerHost> m_controller;
    std::shared_ptr<TMainFormWebHost> m_webHost;
    std::shared_ptr<TWebServer> m_webServer;
    THousePageControl *m_pageControl = nullptr;
    std::unique_ptr<TInterfaceMemoryHost> m_memoryHost;
    std::unique_ptr<IDocumentHost> m_documentHost;
    std::unique_ptr<TDocumentController> m_documents;
    QPointer<TLoggingForm> m_loggingForm;
    TStatusBarPanels *m_statusBar = nullptr;
    QString m_clockText; // the clock difference panel's

    // The private messages, their queues and boxes.
    std::unique_ptr<IWorkerMessageHost> m_messageHost;
    std::unique_ptr<TWorkerMessagePump> m_pump;
    std::unique_ptr<TSpeech> m_speech;
    std::unique_ptr<TUpdateChecker> m_updateChecker;

    TProgressForm *m_progressForm = nullptr;
    std::function<void(const QString &)> m_crashHandler;

    // The parts of main_form_power.cpp, reaching the window through their adapter.
    std::unique_ptr<TMainFormPartsHost> m_partsHost;
    std::unique_ptr<THouseCommands> m_houseCommands;
    std::unique_ptr<TTrayController> m_tray;
    std::unique_ptr<TPCMacroStatus> m_pcMacroStatus;
    std::unique_ptr<TPowerEventHandler> m_power;
    TUnitBar *m_unitBar = nullptr; // owned by the unit bar's widget
    QPointer<TRoomBar> m_roomBar;  // owned by the page control
    QPointer<TCustomizeToolBarDialog> m_customize;
};

// The main window while it exists (nullptr before and after).
TMainForm *MainForm();

} // namespace lumidor
