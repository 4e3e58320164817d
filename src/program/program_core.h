#pragma once

// The running program without its window. It owns the program's services, created in one order
// and freed in the reverse one: the macro runs, the sun times and the interface-memory image
// builder with the computer-run timers, the controller object with its network server or
// client, the house document with the house, then speech, the web control, the update check and
// the sleep and clock handling; and the state they share: the computer's address, when the
// device states were last brought up to date, the controller clock's difference.
//
// It is the house's services, the target of applying the options and the host of the sleep and
// clock handling itself. It asks the user through IProgramPrompt, reads what only the window
// knows through IProgramView, and tells what changed through its signals, which the window
// follows. Tests drive it with a recording prompt and no window.
//
// Main thread only, except where marked.

#include "comm/datetime.h"
#include "comm/x10.h"
#include "house/house_services.h"
#include "program/options/options_applier.h"
#include "program/house_commands.h"
#include "program/house_document.h"
#include "program/interface_memory_operation.h"
#include "program/options/options_target.h"
#include "program/power_event_handler.h"
#include "program/program_commands.h"
#include "program/program_options.h"
#include "program/program_view.h"
#include "program/status_panels.h"
#include "program/worker_notices.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace lumidor {

class IProgramPrompt;
class IProgramView;
class THouse;
class TControllerHost;
class TEeprom;
class TGatewayHouseController;
class TInterfaceMemoryHost;
class TLocalAddress;
class TMacroRunner;
class TMySunTime;
class TNetworkServer;
class TPCMacroStatus;
class TProgramWebHost;
class TSpeech;
class TUpdateChecker;
class TWebServer;
class TX10_Gateway;

class TProgramCore final : public QObject,
                           private IHouseShell,
                           private IHouseCommandHost,
                           private IHouseDocumentHost,
                           private IPowerEventHost,
                           private IOptionsController,
                           private IOptionsServers,
                           private IOptionsMemory,
                           private IOptionsProgram,
                           private IWorkerNoticeHost
{
    Q_OBJECT

public:
    // The settings, the computer's address, the log file when wanted, the macro runs, the sun
    // times, "Starting Lumidor", the time zone, the image builder, the controller object of the
    // settings (not connected) and the house, empty with one room, the controller wired to it.
    TProgramCore(TProgramOptions options, IProgramPrompt &prompt);
    // Stop, then everything freed in reverse; "Exiting Lumidor". The log file stays open: the
    // program block closes it last.
    ~TProgramCore() override;
    TProgramCore(const TProgramCore &) = delete;
    TProgramCore &operator=(const TProgramCore &) = delete;

    // The folder of the layouts, the pictures, the log and the image ($XDG_DATA_HOME/Lumidor).
    static QString DataFolder();

    // ---- Lifecycle, in this order (the start's order is program_start.h's) ----------------------
    // The window that shows the program (nullptr: none).
    void SetView(IProgramView *view) { m_view = view; }
    // Speech, the image's sync check, the web control (when "Web server" is on and the
    // controller is attached here), the location line, the update check and the sleep and
    // clock handling.
    void Start();
    // The controller's connection (its network server starts with it when "Server" is on); the
    // actions follow it.
    void Connect() override;
    // Every worker ends: the sleep handling, the web control, the macro runs, the controller's
    // threads and its network server. Nothing reaches the house afterwards.
    void Stop();

    // ---- The services and their state -------------------------------------------------------------
    TX10_Gateway *Gateway() const override;
    TGatewayHouseController *HouseController() const;
    // The network server of a controller attached here (nullptr for a network client).
    TNetworkServer *NetworkServer() const;
    THouse *House() const override { return m_house; }
    // The house document and everything the user does with it (house_document.h).
    THouseDocument &Document() const { return *m_document; }
    TMacroRunner *MacroRunner() const { return m_macroRunner.get(); }
    TEeprom *Eeprom() const;
    TMySunTime *SunTime() const;
    TWebServer *WebServer() const { return m_webServer.get(); }
    TSpeech *Speech() const { return m_speech.get(); }
    TUpdateChecker *UpdateChecker() const { return m_updateChecker.get(); }
    TPowerEventHandler *PowerEventHandler() const { return m_power.get(); }
    TPCMacroStatus *PCMacroStatus() const { return m_pcMacroStatus.get(); }
    IHouseShell &Shell() { return *this; }
    // The house, controller and room commands, run as the window's actions and bars ask.
    THouseCommands &HouseCommands() { return *m_houseCommands; }
    // What applying the options changes: this program, the settings and the desktop.
    TOptionsTargets OptionsTargets();

    // Any thread: the computer's address, found at start and then that of the connection that
    // opened last.
    QString LocalIP() const;
    TDateTime StartTime() const { return m_startTime; }
    TDateTime StatesEstimatedUntil() const override { return m_statesEstimatedUntil; }
    TDateTime InterfaceClockDifference() const override { return m_interfaceClockDifference; }
    // The clock difference the status bar shows, in seconds (none while the controller cannot
    // tell its clock).
    std::optional<double> ShownClockDifference() const { return m_shownClockSeconds; }

    // ---- The status -----------------------------------------------------------------------------
    // The status as the services have it now, the clock difference as the last check left it
    // and panel 3 as the status bar shows it: what the web page shows.
    TStatusBarState Status() const;
    // The status bar's panels as they were last built.
    const TStatusBarView &StatusBar() const { return m_statusBar; }
    // The status bar's panels are built again from the services (StatusUpdated); not once the
    // program ends.
    void UpdateStatus();
    // What a click on the status panel runs, decided from the status now, its question asked
    // through the prompt (nothing when the user says no).
    TStatusClick ClickStatusPanel(int panel) { return AskStatusPanelClick(panel, Status(), m_prompt); }

    // ---- What the program does ----------------------------------------------------------------------
    // The controller's clock against the computer's: shown, or set when it is six minutes off
    // and "Auto adjust time" is on (the hidden macros stop, the computer-run timers are planned
    // again).
    void CheckInterfaceClock();
    // The image is compared with the house again.
    void CheckSync() override;
    // The timers changed: the hidden macros stop, the computer-run timers are planned again.
    void TimersChanged() override;
    // The device states are caught up from the last download to now.
    void EstimateStates() override;
    void RefreshDevices() override;
    void StopRunningShownPCMacros() override;
    // "Serial ring": the serial controllers follow it (any thread reads it); the SerialRing command
    // switches it.
    bool SerialRing() const { return m_serialRing; }
    // The update server asked (the options' or the build's; empty: none).
    QUrl UpdateServer() const { return m_options.UpdateServer.value_or(QUrl()); }
    // The program's own web pages (the build's unless the options named others).
    TProgramPages Pages() const { return m_options.Pages.value_or(TProgramPages()); }
    // The web control with the settings stored now; false when it cannot start (a box has told
    // why and "Web server" is off). Stopping waits for every connection.
    bool StartWebServer() override;
    void StopWebServer() override;
    // The speech recogniser listens for the house as it is now (not while a document is read).
    void UpdateGrammar() override;
    // The wake-up packet for a network client's server computer.
    void WakeUpServer();
    // How the program asks the user.
    IProgramPrompt &Prompt() const { return m_prompt; }

    // ---- The commands ----------------------------------------------------------------------------
    // What the commands' enabling depends on now, and the enabling.
    TCommandConditions CommandConditions() const;
    TCommandEnabling CommandEnabling() const { return EnabledCommands(CommandConditions()); }
    // Runs the command as a click on its action would: nothing while it is disabled or once the
    // program ends. A switching command takes `on` as its new state (Relay: the relay open;
    // SerialRing: the serial ring on); the others ignore it. True when it ran; Clear and Download
    // (after the user confirmed) run in a worker thread: ProgressLineAdded and
    // ProgressPositionChanged report the work, InterfaceMemoryDone says when the controller is done
    // (the image's sync checked again).
    bool Execute(TProgramCommand command, bool on = true);
    // Waits until the interface-memory operation's thread has ended (at once when none runs).
    void WaitForInterfaceMemory();

    // ---- What the workers tell the program (worker_notices.h) -------------------------------------
    // The worker notices reach this program while it exists (PostToMain); it asks its questions
    // through the prompt. Any thread: a tray balloon (BalloonShown follows in the main thread), a
    // text to speak.
    void QueueBalloon(const QString &text);
    void QueueSpeech(const QString &text);
    // The balloons shown so far, at most the last 100.
    QStringList ShownBalloons() const;
    // The network connections window's change procedure: called once at once, then whenever the
    // server's connections, their host names or their traffic change.
    void SetConnectionsChangedProc(std::function<void()> proc);
    void ClearConnectionsChangedProc();
    // Where the text of a crashed worker goes, oldest first: the crash handler when one is set;
    // without one the text is logged and written to the error output, and the program ends
    // (Ending, the event loop ends with exit code 1).
    void SetCrashHandler(std::function<void(const QString &)> handler) { m_crashHandler = std::move(handler); }
    // The program's exit code: 1 once a crashed worker ended it, else 0.
    int ExitCode() const { return m_exitCode; }

signals:
    // The status bar's panels were built again (StatusBar): they follow the controller, the
    // image, the clock and the macro runs.
    void StatusUpdated();
    // The controller turned active or inactive or was replaced (the house's editing followed it):
    // the actions follow it.
    void InterfaceActionsChanged();
    // The actions' enabling is to follow the program's state (the running macros changed).
    void ActionsChanged();
    // The interface-memory operation is done: its dialog may be closed.
    void InterfaceMemoryDone();
    // Any thread: a line and a position for the progress dialog.
    void ProgressLineAdded(const QString &line);
    void ProgressPositionChanged(int position);
    // A balloon to show at the tray icon, one per text.
    void BalloonShown(const QString &text);
    // The program asks for the options dialog on this page, as a click on the options action
    // would open it (the refused client's password); the call returns once the dialog has closed.
    void OptionsRequested(TOptionsPageId page);
    // "Minimize to tray" was switched.
    void MinimizeToTrayChanged(bool toTray);
    // The update check's result for the update dialog, with the version on offer.
    void UpdateBoxRequested(const QString &message, bool downloadEnabled, const QString &offeredVersion);
    // The sun times or the computer-run timers changed: the sunrise and sunset chart follows.
    void SunChartChanged();
    // The program ends without questions (a crashed worker without a crash handler); the event
    // loop ends after this.
    void Ending();

private:
    void CreateControllerHost();
    void CreateSpeech();
    void CreateUpdateChecker();
    void CreatePowerHandling();
    // The controller's tear-down before it is freed or the program ends: the macro runs (they
    // drive it) end, its threads are joined, its network server stops.
    void StopController();
    void ServerStartFailed();
    bool Quiet() const;
    void SetSerialRing(bool on);
    // The controller's memory cleared, or the image's timers and macros downloaded into it, after
    // the user confirmed; false when there is no controller, the user said no or an operation runs
    // already.
    bool StartInterfaceMemory(TInterfaceMemoryOperation operation, const QString &question);
    // The controller turned active or inactive or was replaced: the house is edited here only
    // while the controller keeps the document here; the window's actions follow.
    void InterfaceChanged();
    void FollowControllerEditing();

    // ---- IHouseShell ----
    void SetModified() override { m_document->SetModified(true); }
    bool ShowTrayUpdates() const override;
    void ShowBalloon(const QString &text) override { QueueBalloon(text); }
    QString LocalIPAddress() const override { return LocalIP(); }
    bool Ask(const QString &question) override;
    void ShowMessage(TMessageKind kind, const QString &text, bool centered) override;
    void ForceModified() override { m_document->ForceModified(); }
    void SetPicturesRenamed() override { m_document->SetPicturesRenamed(); }
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                      TMacroHead head) override;
    bool AllowMacroAddressesInMacro() const override;
    bool EmulationDimMemoryTweak() const override;

    // ---- IHouseCommandHost (and the house's services above) ----
    bool Confirm(const QString &question) override { return Ask(question); }
    TRoom *ActiveRoom() const override;

    // ---- IPowerEventHost ----
    void DisconnectController() override;
    void ConnectController() override { Connect(); }
    bool HasInterfaceMemory() const override;
    void ClearAllAddressedUnits() override;
    void ResetChangeTimes() override;
    // Run as commands: only while they are enabled.
    void ExecuteStopRunningShownPCMacros() override { Execute(TProgramCommand::StopRunningShownPCMacros); }
    void ExecuteStatusRequest() override { Execute(TProgramCommand::StatusRequest); }
    void StopPCTimer() override;
    void SetNextPCTimer(TDateTime from) override;
    void EstimateDeviceStatus(TDateTime from, TDateTime to) override;
    void SetStatesEstimatedUntil(TDateTime value) override { m_statesEstimatedUntil = value; }
    void RefreshTimeZone() override;
    void ResumeUpdateCheck() override;
    void UpdateStatusBar() override { UpdateStatus(); }

    // ---- IOptionsController ----
    TInterfaceCapabilities Capabilities() const override;
    void SetActiveHouse(THouseCode house) override;
    void QueueHailRequest() override;
    THouseCode MonitoredHouse() const override;
    void SetMonitoredHouse(THouseCode house) override;
    void QueueSetInterfaceClock(TSetClockOptions options) override;
    void BroadcastMonitoredHouseCode() override;
    THouseCode PowerStripHouse() const override;
    TUnitCode PowerStripUnit() const override;
    void SetPowerStrip(THouseCode house, TUnitCode unit) override;
    void QueuePowerUpTimer(int powerUp, int powerDown) override;
    void BroadcastInterface() override;
    void FreeController() override;
    void CreateController(TInterfaceKind kind, const QString &comPort, const QString &ipAddress) override;
    void RegisterAllDevices() override;

    // ---- IOptionsServers ----
    bool NetworkServerRunning() const override;
    bool StartNetworkServer() override;
    void StopNetworkServer() override;
    bool WebServerRunning() const override { return m_webServer != nullptr; }

    // ---- IOptionsMemory ----
    int OptimizationLevel() const override;
    void SetOptimizationLevel(int level) override;
    void EstimateDeviceStatus() override { EstimateStates(); }
    void ReadLocation() override;
    void StopHiddenPCMacros() override;
    void SetNextPCTimer() override;

    // ---- IOptionsProgram ----
    bool CloseDocument() override;
    void SetMinimizeToTray(bool toTray) override { emit MinimizeToTrayChanged(toTray); }
    void SetUpdateCheckTimer(bool enabled) override;
    void StatusChanged() override { UpdateStatus(); }
    void UpdateInterfaceActions() override { InterfaceChanged(); }
    void CheckInterfaceSupport() override;
    void LayoutAllDevices() override;
    void RefreshAll() override;
    void CheckMacroAddresses() override;
    void UpdateActions() override { InterfaceChanged(); }
    bool SpeechRecognition() const override;
    void StartSpeechRecognition() override;
    void StopSpeechRecognition() override;
    void SetRecognitionExclusive(bool exclusive) override;
    bool LogFileOpen() const override;
    void StartLogFile() override;
    void StopLogFile() override;
    void SetDetailedLogging(bool detailed) override;
    // An error box; a driver's from any thread waits for the main thread's event loop.
    void ShowError(const QString &text) override;

    // ---- IWorkerNoticeHost ----
    void Speak(TLockedTexts &texts) override;
    void SetControllerActive(bool active) override;
    // UpdateStatusBar: the one above (IPowerEventHost), the status built again.
    void RaiseThreadError() override;
    void CheckForUpdate() override;
    void ChangeClientPassword() override { emit OptionsRequested(TOptionsPageId::Communication); }
    bool OptionsShown() const override;
    void ShowTrayBalloon(const QString &text) override { emit BalloonShown(text); }

    TProgramOptions m_options;
    IProgramPrompt &m_prompt;
    IProgramView *m_view = nullptr;
    THouse *m_house = nullptr;

    // The state the services share.
    std::shared_ptr<TLocalAddress> m_localAddress;
    TDateTime m_startTime = 0;
    TDateTime m_statesEstimatedUntil = 0;
    TDateTime m_interfaceClockDifference = 0;
    std::optional<double> m_shownClockSeconds;
    TStatusBarView m_statusBar;
    std::atomic<bool> m_serialRing{true};
    bool m_stopping = false;

    // The services, in their creation order.
    std::unique_ptr<TMacroRunner> m_macroRunner;
    std::unique_ptr<TInterfaceMemoryHost> m_memoryHost;
    std::unique_ptr<TControllerHost> m_controller;
    std::unique_ptr<THouseDocument> m_document;
    std::unique_ptr<TSpeech> m_speech;
    std::shared_ptr<TProgramWebHost> m_webHost;
    std::shared_ptr<TWebServer> m_webServer;
    std::unique_ptr<TUpdateChecker> m_updateChecker;
    std::unique_ptr<TPCMacroStatus> m_pcMacroStatus;
    std::unique_ptr<TPowerEventHandler> m_power;
    std::unique_ptr<TInterfaceMemoryThread> m_memoryOperation;
    std::unique_ptr<THouseCommands> m_houseCommands;
    // The receiver of the worker notices (from the start to the end; none is handled while the
    // program is taken down, as no event loop runs then).
    std::unique_ptr<TWorkerNotices> m_notices;
    std::function<void(const QString &)> m_crashHandler;
    int m_exitCode = 0;
};

} // namespace lumidor
