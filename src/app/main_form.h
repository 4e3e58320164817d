#pragma once

// The main window: it builds every process-wide object in a fixed order when it is created
// (settings first, the controller's connection last) and frees them in the reverse order when it
// goes (worker threads stopped and joined before the house and the controller object are freed,
// the log file closed last). It hosts the one controller object, shows the house, edits the
// house document and receives the worker threads' private messages.
//
// The concerns live in their own files: main_form_lifecycle.cpp (creation, shut-down, bounds,
// toolbar layouts, minimising, dropped files), main_form_interface.cpp (controller hosting),
// main_form_messages.cpp (private messages), main_form_documents.cpp (documents and recent
// files), main_form_shell.cpp (what the house and the controller ask of the window),
// main_form_eeprom.cpp (interface-memory image, computer-run timers, sun times),
// main_form_dialogs.cpp (the editors and information windows the window opens).
//
// Main thread only, except for the services marked "any thread".

#include "comm/datetime.h"
#include "comm/gateway.h"
#include "comm/interface_memory.h"
#include "house/eeprom.h"
#include "house/eeprom_house.h"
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
class TMainFormClientDocument;
class TMainWindowServices;
class TNetworkServer;
class TProgressForm;
class TProgressThread;
class TMainFormWebHost;
class TWebServer;
struct TWebServerOptions;
class TSpeech;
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
class TMainFormPowerHost;
class THouseCommands;
class TRoomBar;

// The private messages of the worker threads (WM_USER + n).
namespace PrivateMessage {
inline constexpr int LogLines = 1;
inline constexpr int ProgressLines = 2;
inline constexpr int Speak = 3;
inline constexpr int ClientConnected = 4;
inline constexpr int ClientDisconnected = 5;
inline constexpr int ServerClientConnected = 6;
inline constexpr int ServerClientDisconnected = 7;
inline constexpr int NotAuthorized = 9;
inline constexpr int ClientNewer = 10;
inline constexpr int ClientOlder = 11;
inline constexpr int RemoteClientOlder = 12;
inline constexpr int RemoteClientNewer = 13;
inline constexpr int Balloon = 14;
inline constexpr int InputFilterCompromised = 15;
inline constexpr int ConnectionInfo = 16;
inline constexpr int ConnectionTraffic = 17;
inline constexpr int ThreadError = 18;
inline constexpr int SetClockFailed = 19;
inline constexpr int HouseCodeInUse = 20;
} // namespace PrivateMessage

// A string list with its own lock: the hand-over point between a worker and the main window.
class TLockedTexts
{
public:
    void Append(const QString &text)
    {
        std::lock_guard guard(Lock);
        Texts.append(text);
    }
    QStringList Take()
    {
        std::lock_guard guard(Lock);
        QStringList taken;
        taken.swap(Texts);
        return taken;
    }
    std::mutex Lock;
    QStringList Texts;
};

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
    // The tray icon (none: the desktop's, or no icon where there is no notification area).
    std::function<std::unique_ptr<ITrayIcon>()> TrayIcon;
    // The power manager's sleep notifications and keep-awake, and the clock-change watcher (none:
    // logind and the system's clock).
    std::function<std::unique_ptr<IPowerEvents>()> PowerEvents;
    std::function<std::unique_ptr<IKeepAwake>()> KeepAwake;
    std::function<std::unique_ptr<IClockChanges>()> ClockChanges;
    // The update server's base address (none: the build setting).
    std::optional<QUrl> UpdateServer;
};

class TMainForm : public QMainWindow, public IHouseShell, public IEepromHost
{
    Q_OBJECT

public:
    static inline const QString ApplicationTitle = QStringLiteral("Lumidor");
    static inline const QString ToolbarLayoutFile = QStringLiteral("Lumidor.settings");
    static inline const QString UnitBarLayoutFile = QStringLiteral("LumidorUnit.settings");

    explicit TMainForm(TMainFormOptions options = {});
    ~TMainForm() override;

    // ---- Process-wide objects ---------------------------------------------------------------
    TX10_Gateway *X10Gateway() const { return m_gateway.get(); }
    THousePageControl *HousePageControl() const { return m_pageControl; }
    THouse *House() const;
    TadpMRU *MRU() const { return m_mru; }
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
    // The tray, the sleep and clock-change handling and the running-macro status
    // (main_form_power.cpp).
    TTrayController *Tray() const { return m_tray.get(); }
    TPowerEventHandler *PowerEventHandler() const { return m_power.get(); }
    TPCMacroStatus *PCMacroStatus() const { return m_pcMacroStatus.get(); }
    TRoomBar *RoomBar() const;
    void UpdatePCMacroStatus();
    void SetMinimizeToTray(bool on);
    // The exit code the program ends with (non-zero after a worker crashed).
    int ExitCode() const { return m_exitCode; }

    // The log window while it exists.
    TLoggingForm *LoggingForm() const;

    // ---- Controller hosting -------------------------------------------------------------------
    // Creates the driver of the kind (not freed here, not registered, not connected).
    void CreateInterface(std::uint8_t kind, const QString &comPort, const QString &ipAddress);
    void UpdateInterfaceActions();
    void CheckInterfaceClock();
    void UpdateEepromStatus();
    void RefreshDevices();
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

    // ---- Instance-to-instance link (main_form_network.cpp) ----------------------------------
    // The network server of a controller attached here (nullptr for a network client).
    TNetworkServer *NetworkServer() const { return m_networkServer.get(); }
    // The network client's document: the received file replaces the shown one, read-only.
    bool OpenReceivedFile(const QString &fileName);
    void AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg);

    // ---- Worker messages ----------------------------------------------------------------------
    // Any thread.
    void QueueBalloon(const QString &text);
    void QueueSpeech(const QString &text);
    // The balloons shown so far (no tray here: they go to the log window's status only).
    QStringList ShownBalloons() const { return m_shownBalloons; }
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

    // ---- Documents ----------------------------------------------------------------------------
    bool Modified() const { return m_modified; }
    void SetModified(bool value);
    bool QuerySaveChanges();
    void CloseHouse();
    bool OpenHouseFile(bool showErrors);
    bool SaveHouseFile(const QString &fileName);
    void OpenRecentFile(const QString &fileName);
    // The action handlers; the Boolean ones say whether the document was saved or closed.
    void NewActionExecute();
    void OpenActionExecute();
    bool SaveActionExecute();
    bool SaveAsActionExecute();
    bool CloseActionExecute();
    // "Last opened file".
    static QString LastOpenedFile();
    static void SetLastOpenedFile(const QString &fileName);

    // ---- Interface memory, computer-run timers, sun times (main_form_eeprom.cpp) -------------
    TEeprom *Eeprom() const { return m_eeprom.get(); }
    TMySunTime *MySunTime() const { return m_sunTime.get(); }
    // Opens the sunrise and sunset chart (or brings it forward) with a fresh chart.
    void ShowSunRiseSet();
    // "Last Eeprom download" as a date and time; `fallback` when it does not parse.
    static TDateTime LastEepromDownload(TDateTime fallback);
    // ---- IEepromHost (LocalIPAddress and RefreshDevices above) ---------------------------------
    TInterfaceCapabilities Capabilities() const override;
    IMacroController &MacroController() override;
    IMacroShell *MacroShell() override;
    TMacroRunner *MacroRunner() override;
    void RefreshSyncIndicator() override;
    void BroadcastStatus() override;
    void RefreshSunChart() override;

    // ---- Actions -------------------------------------------------------------------------------
    QAction *NewAction = nullptr;
    QAction *OpenAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *SaveAsAction = nullptr;
    QAction *CloseAction = nullptr;
    QAction *ExitAction = nullptr;
    QAction *ReopenResetAction = nullptr;
    QAction *LoggingAction = nullptr;
    QAction *StatusRequestAction = nullptr;
    QAction *SetClockAction = nullptr;
    QAction *HailRequestAction = nullptr;
    QAction *SerialRingAction = nullptr;
    QAction *RelayAction = nullptr;
    QAction *NewBatteriesPlacedAction = nullptr;
    QAction *AllLightsOnAction = nullptr;
    QAction *AllUnitsOffAction = nullptr;
    QAction *AllLightsOffAction = nullptr;
    QAction *ClearAction = nullptr;
    QAction *DownloadAction = nullptr;
    QAction *WakeUpServerAction = nullptr;
    QAction *AddRoomAction = nullptr;
    QAction *ShowSunRiseSetAction = nullptr;
    QAction *StatisticsAction = nullptr;
    QAction *NetworkConnectionsAction = nullptr;
    QAction *TimerOverviewAction = nullptr;
    QAction *AboutAction = nullptr;
    QAction *CheckForUpdateAction = nullptr;
    QAction *ChangeRequestAction = nullptr;
    // The room tabs' popup menu and its items.
    QMenu *TabSheetPopUp = nullptr;
    QAction *AddMenuItem = nullptr;
    QAction *RemoveMenuItem = nullptr;
    QAction *RenameMenuItem = nullptr;
    QMenu *ReopenMenu = nullptr;
    QToolBar *ActionToolBar = nullptr;
    QToolBar *DeviceAddActionToolBar = nullptr;
    QLabel *StatusPanel(int index) const;
    // Keeps the window at least as wide as the status panels' whole texts.
    void FitStatusBar();

    // ---- IHouseShell --------------------------------------------------------------------------
    void SetModified() override { SetModified(true); }
    bool ShowTrayUpdates() const override;
    void ShowBalloon(const QString &text) override { QueueBalloon(text); }
    QString LocalIPAddress() const override { return m_localIP; }
    bool Ask(const QString &question) override;
    void ShowMessage(TMessageKind kind, const QString &text, bool centered = true) override;
    void ForceModified() override;
    void SetPicturesRenamed() override { m_picturesRenamed = true; }
    void CheckSync() override;
    void TimersChanged() override;
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                      TMacroHead head) override;
    bool AllowMacroAddressesInMacro() const override;
    bool EmulationDimMemoryTweak() const override;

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
    friend class TMainFormPowerHost;
    // The tray first (hidden), the power handling once the controller and the image builder exist.
    void CreateTray();
    void CreatePowerHandling();
    void CreateRoomBar();
    void FreePowerHandling();
    // Creation, in its order.
    void CreateActions();
    void CreateToolBars();
    void CreateDeviceAddActions();
    void CreateStatusBar();
    void ReadViewSettings();
    void ReadBounds();
    void MigrateControllerSetting();
    void CreateController();
    void WireController();
    void CreateHousePageControl();
    void ProcessParameters(const QStringList &arguments);
    // The web server when "Web server" is on and the controller is attached to this computer.
    void StartWebServerAtStart();
    void LoadUnitBarLayout();
    void LoadToolbarLayout();
    void ResetUnitBar();
    void ResetToolBar();
    // Shut-down.
    bool CloseQuery();
    void SaveLayouts();
    void WriteBounds();
    void FreeController();
    // The link: the server (or the client's document) wired after the controller, and the
    // server stopped with its threads joined before the house goes.
    std::unique_ptr<TX10_Gateway> CreateNetworkClient(const QString &host, THouseCode house,
                                                      TGatewayCallbacks callbacks);
    void WireNetwork();
    void StopNetwork();
    void SetLocalIP(const QString &address);
    void ServerStartFailed();
    // Logging window.
    void ShowLoggingForm(bool show);
    void SnapLoggingForm();
    // Messages.
    void ShowOnceBox(bool &showing, const QString &text, int kind, unsigned buttons,
                     const std::function<void(int)> &answer = {});
    void ShowBalloons();
    void RaiseThreadError();
    void MoveProgressLines();
    void ConnectionsChanged();
    // Speech (main_form_speech.cpp).
    void CreateSpeech();
    void StopSpeech();
    void FreeSpeech();
    void WMSpeak();
    void UpdateGrammar();
    // Documents.
    void UpdateCaption();
    void EstimateStates();
    bool SaveAsDialog();
    // A house-wide command of the active house code.
    void HouseCommand(TX10Function function);
    // Interface memory and sun times.
    void CreateSunTime();
    void CreateEeprom();
    void FreeEeprom();
    void FreeSunTime();
    std::shared_ptr<IInterfaceMemory> ControllerInterfaceMemory() const;
    // The update checker and its timer, and the update dialog.
    void CreateUpdateChecker();
    void ShowUpdateBox(const QString &message, bool downloadEnabled);
    // Dialogs: the actions before the toolbar layout is read, the page control's requests once
    // it exists; the modeless windows freed while the settings still take their places.
    void CreateDialogActions();
    void WireDialogs();
    void UpdateDialogActions();
    void FreeDialogs();
    TTimerEditorContext TimerEditorContext() const;

    TMainFormOptions m_options;
    QString m_localIP;
    TDateTime m_startTime = 0;
    TDateTime m_statesEstimatedUntil = 0;
    TDateTime m_interfaceClockDifference = 0;
    bool m_loading = false;
    bool m_modified = false;
    bool m_picturesRenamed = false;
    bool m_endingSession = false;
    bool m_closeByExit = false;
    std::atomic<bool> m_serialRing{true};
    TPanelStyle m_panelStyle;
    QList<QAction *> m_deviceAddActions;
    QList<QAction *> m_toolBarDefault; // nullptr: a separator
    bool m_destroying = false;
    int m_exitCode = 0;
    QString m_documentName; // the caption's file name

    std::shared_ptr<TMainWindowServices> m_services;
    std::unique_ptr<TMacroRunner> m_macroRunner;
    std::unique_ptr<TX10_Gateway> m_gateway;
    std::unique_ptr<TGatewayHouseController> m_houseController;
    std::shared_ptr<TMainFormWebHost> m_webHost;
    std::shared_ptr<TMainFormPowerHost> m_powerHost;
    std::unique_ptr<TTrayController> m_tray;
    std::unique_ptr<TPowerEventHandler> m_power;
    std::unique_ptr<TPCMacroStatus> m_pcMacroStatus;
    std::unique_ptr<THouseCommands> m_houseCommands;
    QPointer<TRoomBar> m_roomBar;
    std::shared_ptr<TWebServer> m_webServer;
    std::shared_ptr<TNetworkServer> m_networkServer;
    std::shared_ptr<TMainFormClientDocument> m_clientDocument;
    THousePageControl *m_pageControl = nullptr;
    std::unique_ptr<TMySunTime> m_sunTime;
    std::unique_ptr<TEepromHouse> m_eepromHouse;
    std::shared_ptr<TEeprom> m_eeprom;
    TadpMRU *m_mru = nullptr;
    QPointer<TLoggingForm> m_loggingForm;
    QList<QLabel *> m_statusPanels;

    // The queues of the private messages.
    TLockedTexts m_speechTexts;
    TLockedTexts m_balloonTexts;
    TLockedTexts m_progressLines;
    QStringList m_shownBalloons;
    std::unique_ptr<TSpeech> m_speech;
    std::unique_ptr<TUpdateChecker> m_updateChecker;

    TProgressForm *m_progressForm = nullptr;
    std::function<void(const QString &)> m_crashHandler;
    std::function<void()> m_connectionsChanged;
    // Each true while its message's box is shown.
    bool m_notAuthorizedShown = false;
    bool m_clientNewerShown = false;
    bool m_clientOlderShown = false;
    bool m_remoteOlderShown = false;
    bool m_remoteNewerShown = false;
};

// The main window while it exists (nullptr before and after).
TMainForm *MainForm();

} // namespace lumidor
