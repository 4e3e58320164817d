#include "program/options/options_applier.h"

#include "comm/log.h"
#include "platform/desktop_integration.h"

namespace lumidor {

namespace {

using C = TInterfaceCapability;

bool IsLocalKind(TInterfaceKind kind)
{
    return DriverCapabilities(kind).Contains(C::capLocalController);
}

} // namespace

TOptionsApplier::TOptionsApplier(TOptionsTargets targets) : m_t(std::move(targets)) {}

TApplyOutcome TOptionsApplier::Apply(TOptionsEdit &stored, TOptionsEdit &edited)
{
    m_reconnect = false;
    m_recheckImage = false;
    m_webServerHeld = false;
    // The close question comes before anything is written: a cancelled close leaves the program
    // and its settings exactly as they were.
    if (edited.Values.Kind != stored.Values.Kind && edited.Values.Kind == TInterfaceKind::Network &&
        !m_t.Program->CloseDocument())
        return TApplyOutcome::Cancelled;

    ApplyGeneral(stored, edited);
    ApplyHouseCodes(stored, edited);
    ApplyCommunication(stored, edited);
    ApplyLocation(stored.Values, edited.Values);
    ApplyRelay(stored, edited);
    ApplySpeech(stored.Values, edited.Values);
    ApplyTweaks(stored.Values, edited.Values);
    ApplyLogging(stored.Values, edited.Values);
    // A changed connection replaces the controller before the servers are looked at, so they
    // end up running on the controller that stays.
    if (m_reconnect)
        ReplaceController(edited.Values, TConnect::Now);
    ApplyServer(stored.Values, edited.Values);
    ApplyWebServer(stored.Values, edited.Values);
    if (m_recheckImage) {
        m_t.Memory->CheckSync();
        m_t.Memory->StopHiddenPCMacros();
        m_t.Memory->SetNextPCTimer();
    }
    m_t.Program->UpdateActions();
    return TApplyOutcome::Applied;
}

void TOptionsApplier::ApplyGeneral(TOptionsEdit &stored, TOptionsEdit &edited)
{
    TOptionsWriter w(*m_t.Settings);
    TOptionsValues &s = stored.Values;
    const TOptionsValues &e = edited.Values;
    if (edited.StartWithSession != stored.StartWithSession) {
        // A session start that cannot be changed stays as it was, without a message.
        if (m_t.Desktop->SetStartWithSession(edited.StartWithSession, m_t.ProgramPath))
            stored.StartWithSession = edited.StartWithSession;
        else
            edited.StartWithSession = stored.StartWithSession;
    }
    w.Write(options::StartMinimized, s, e);
    if (w.Write(options::MinimizeToTray, s, e))
        m_t.Program->SetMinimizeToTray(e.MinimizeToTray);
    w.Write(options::MinimizeOnClose, s, e);
    w.Write(options::AutoAdjustTime, s, e);
    w.Write(options::ShowTrayUpdates, s, e);
    w.Write(options::IncludeTimestamp, s, e);
    if (e.FileTypeRegistered != s.FileTypeRegistered) {
        if (e.FileTypeRegistered) {
            QString error;
            if (!m_t.Desktop->RegisterFileType(QStringLiteral("x10"), m_t.ProgramPath, &error)) {
                m_t.Program->ShowError(error);
                edited.Values.FileTypeRegistered = false;
            }
        } else {
            m_t.Desktop->UnregisterFileType(QStringLiteral("x10"));
        }
        w.Write(options::FileTypeRegistered, s, e);
    }
    w.Write(options::HailRequest, s, e);
    w.Write(options::HailAcknowledge, s, e);
    if (w.Write(options::CheckForUpdates, s, e))
        m_t.Program->SetUpdateCheckTimer(e.CheckForUpdates >= 2);
}

void TOptionsApplier::ApplyHouseCodes(TOptionsEdit &stored, const TOptionsEdit &edited)
{
    TOptionsWriter w(*m_t.Settings);
    IOptionsController &controller = *m_t.Controller;
    const QString &letter = edited.Values.ActiveHouseCode;
    if (const std::optional<THouseCode> house = HouseCodeFromText(letter);
        letter != stored.Values.ActiveHouseCode && house) {
        controller.SetActiveHouse(*house);
        m_t.Program->StatusChanged();
        w.Write(options::ActiveHouseCode, stored.Values, edited.Values);
        if (controller.Capabilities().Contains(C::capHailRequest))
            controller.QueueHailRequest();
    }
    if (controller.Capabilities().Contains(C::capMonitoredHouseCode) &&
        IsValidHouseCode(edited.MonitoredHouse) && edited.MonitoredHouse != controller.MonitoredHouse()) {
        controller.SetMonitoredHouse(edited.MonitoredHouse);
        if (controller.Capabilities().Contains(C::capInterfaceClock))
            controller.QueueSetInterfaceClock({.MonitoredStatusClear = true});
        controller.BroadcastMonitoredHouseCode();
        stored.MonitoredHouse = edited.MonitoredHouse;
    }
    if (controller.Capabilities().Contains(C::capInterfaceMemory) &&
        edited.Values.OptimizationLevel != m_t.Memory->OptimizationLevel()) {
        m_t.Memory->SetOptimizationLevel(edited.Values.OptimizationLevel);
        TOptionsWriter(*m_t.Settings, TOptionsWriter::TMode::Every)
            .Write(options::OptimizationLevel, stored.Values, edited.Values);
        m_recheckImage = true;
    }
}

void TOptionsApplier::ReplaceController(const TOptionsValues &values, TConnect connect)
{
    IOptionsController &controller = *m_t.Controller;
    // The web control holds the controller object: it lets go of it (every connection ends)
    // before the object is freed, and is started again on the new one further on.
    if (m_t.Servers->WebServerRunning()) {
        m_t.Servers->StopWebServer();
        m_webServerHeld = true;
    }
    controller.FreeController();
    controller.CreateController(values.Kind, values.ComPort, values.IPAddress);
    controller.RegisterAllDevices();
    if (connect == TConnect::Now)
        controller.Connect();
    m_reconnect = false;
}

void TOptionsApplier::ApplyCommunication(TOptionsEdit &stored, const TOptionsEdit &edited)
{
    TOptionsWriter w(*m_t.Settings);
    TOptionsValues &s = stored.Values;
    const TOptionsValues &e = edited.Values;
    IOptionsController &controller = *m_t.Controller;

    // The port, address and password the new controller connects with are written first, so a
    // kind change creates it once with them. They concern a network client only.
    const bool network = e.Kind == TInterfaceKind::Network;
    if (w.Write(options::ClientPort, s, e) && network)
        m_reconnect = true;
    if (w.Write(options::IPAddress, s, e) && network)
        m_reconnect = true;
    if (w.Write(options::ClientPassword, s, e) && network)
        m_reconnect = true;
    if (UsesSerialPort(e.Kind) && w.Write(options::ComPort, s, e))
        m_reconnect = true;
    if (e.Kind != s.Kind) {
        // The new controller's threads start only once the house, the views and the estimated
        // states are its own: no support question or replayed timer runs beside them.
        ReplaceController(e, TConnect::Later);
        m_t.Program->UpdateInterfaceActions();
        m_t.Program->CheckInterfaceSupport();
        m_t.Program->LayoutAllDevices();
        m_t.Program->RefreshAll();
        m_t.Memory->CheckSync();
        m_recheckImage = false;
        m_t.Memory->EstimateDeviceStatus();
        controller.Connect();
        w.Write(options::Kind, s, e);
        // The new controller starts with its own monitored house code and power strip.
        stored.MonitoredHouse = controller.MonitoredHouse();
        stored.PowerStripHouse = controller.PowerStripHouse();
        stored.PowerStripUnit = controller.PowerStripUnit();
    }
    w.Write(options::WakeOnLanMac, s, e);
    w.Write(options::WakeOnLanPort, s, e);
    w.Write(options::WakeOnLanBroadcast, s, e);
}

void TOptionsApplier::ApplyLocation(TOptionsValues &stored, const TOptionsValues &edited)
{
    // Only a place on earth reaches the sun times.
    const TAngleSetting latitude = ClampAngle(edited.Latitude, MaxLatitudeDegrees);
    const TAngleSetting longitude = ClampAngle(edited.Longitude, MaxLongitudeDegrees);
    // A stored place beyond the world that the user left alone stays as it is (the sun times
    // count it as the pole or the date line).
    if (latitude == ClampAngle(stored.Latitude, MaxLatitudeDegrees) &&
        longitude == ClampAngle(stored.Longitude, MaxLongitudeDegrees))
        return;
    TOptionsValues placed = edited;
    placed.Latitude = latitude;
    placed.Longitude = longitude;
    TOptionsWriter w(*m_t.Settings, TOptionsWriter::TMode::Every);
    w.Write(options::Latitude, stored, placed);
    w.Write(options::Longitude, stored, placed);
    m_t.Memory->ReadLocation();
    AddToLog(LogLocation());
    m_recheckImage = true;
}

void TOptionsApplier::ApplyRelay(TOptionsEdit &stored, TOptionsEdit &edited)
{
    IOptionsController &controller = *m_t.Controller;
    if (!controller.Capabilities().Contains(C::capRelay))
        return;
    TOptionsWriter w(*m_t.Settings);
    TOptionsValues &s = stored.Values;
    const TOptionsValues &e = edited.Values;
    if (e.PowerUpTimeout != s.PowerUpTimeout || e.PowerDownTimeout != s.PowerDownTimeout) {
        w.Write(options::PowerUpTimeout, s, e);
        w.Write(options::PowerDownTimeout, s, e);
        controller.QueuePowerUpTimer(s.PowerUpTimeout, s.PowerDownTimeout);
    }
    if (IsValidHouseCode(edited.PowerStripHouse) && IsValidUnitCode(edited.PowerStripUnit) &&
        (edited.PowerStripHouse != controller.PowerStripHouse() ||
         edited.PowerStripUnit != controller.PowerStripUnit())) {
        controller.SetPowerStrip(edited.PowerStripHouse, edited.PowerStripUnit);
        controller.QueueSetInterfaceClock({});
        stored.PowerStripHouse = edited.PowerStripHouse;
        stored.PowerStripUnit = edited.PowerStripUnit;
    }
}

void TOptionsApplier::ApplySpeech(TOptionsValues &s, const TOptionsValues &e)
{
    TOptionsWriter w(*m_t.Settings);
    w.Write(options::Voice, s, e);
    w.Write(options::TextToSpeechUpdates, s, e);
    w.Write(options::TextToSpeechCommands, s, e);
    w.Write(options::SpeakOutUnitNames, s, e);
    // Exclusive use is written first, so recognition switched on with it starts exclusive.
    const bool exclusiveChanged = w.Write(options::SpeechRecognitionExclusive, s, e);
    IOptionsProgram &program = *m_t.Program;
    if (e.SpeechRecognition != program.SpeechRecognition()) {
        TOptionsWriter(*m_t.Settings, TOptionsWriter::TMode::Every).Write(options::SpeechRecognition, s, e);
        if (e.SpeechRecognition)
            program.StartSpeechRecognition();
        else
            program.StopSpeechRecognition();
    } else if (exclusiveChanged && program.SpeechRecognition()) {
        program.SetRecognitionExclusive(e.SpeechRecognitionExclusive);
    }
    w.Write(options::Script, s, e);
}

void TOptionsApplier::ApplyTweaks(TOptionsValues &s, const TOptionsValues &e)
{
    TOptionsWriter w(*m_t.Settings);
    w.Write(options::TM13StatusTweak, s, e);
    w.Write(options::ShutterOnTweak, s, e);
    if (w.Write(options::EmulationDimMemoryTweak, s, e))
        m_t.Controller->BroadcastInterface();
    w.Write(options::LocalUpdateTweak, s, e);
    if (UsesSerialPort(e.Kind)) {
        if (w.Write(options::IgnoreBreakFrameTweak, s, e))
            m_reconnect = true;
        if (w.Write(options::TimeoutTweak, s, e))
            m_reconnect = true;
    }
    w.Write(options::DimStep, s, e);
    const TInterfaceCapabilities caps = DriverCapabilities(e.Kind);
    if (caps.Contains(C::capDocumentMode) && !caps.Contains(C::capDirectMacroTrigger) &&
        w.Write(options::AllowMacroAddressesInMacro, s, e))
        m_t.Program->CheckMacroAddresses();
}

void TOptionsApplier::ApplyLogging(TOptionsValues &s, const TOptionsValues &e)
{
    TOptionsWriter w(*m_t.Settings);
    w.Write(options::SaveLogToFile, s, e);
    if (e.SaveLogToFile != m_t.Program->LogFileOpen()) {
        if (e.SaveLogToFile)
            m_t.Program->StartLogFile();
        else
            m_t.Program->StopLogFile();
    }
    if (w.Write(options::DetailedLogging, s, e))
        m_t.Program->SetDetailedLogging(e.DetailedLogging);
}

void TOptionsApplier::ApplyServer(TOptionsValues &s, TOptionsValues &e)
{
    TOptionsWriter w(*m_t.Settings);
    const bool portChanged = w.Write(options::ServerPort, s, e);
    const bool passwordChanged = w.Write(options::ServerPassword, s, e);
    if (!IsLocalKind(e.Kind))
        return;
    IOptionsServers &servers = *m_t.Servers;
    const bool running = servers.NetworkServerRunning();
    // One port serves one server: a port the web server keeps is refused before anything starts.
    const auto start = [&] {
        if (e.WebServer && e.WebServerPort == e.ServerPort) {
            m_t.Program->ShowError(ServerStartFailedText);
            AddToLog(ServerStartFailedText);
            return false;
        }
        return servers.StartNetworkServer();
    };
    bool on = e.Server;
    if (on != running) {
        if (on)
            on = start();
        else
            servers.StopNetworkServer();
    } else if ((portChanged || passwordChanged) && running && on) {
        servers.StopNetworkServer();
        on = start();
    }
    e.Server = on;
    // A failed start has written "Server" false itself.
    w.Reread(options::Server, s);
    w.Write(options::Server, s, e);
}

void TOptionsApplier::ApplyWebServer(TOptionsValues &s, TOptionsValues &e)
{
    TOptionsWriter w(*m_t.Settings);
    // The user name and password are part of what the server starts with: written first, and a
    // change restarts a running server.
    bool restart = w.Write(options::WebServerPort, s, e);
    restart = w.Write(options::WebUserName, s, e) || restart;
    restart = w.Write(options::WebPassword, s, e) || restart;
    IOptionsServers &servers = *m_t.Servers;
    if (!IsLocalKind(e.Kind)) {
        // A network client serves no web control; "Web server" keeps its value.
        if (servers.WebServerRunning())
            servers.StopWebServer();
        m_webServerHeld = false;
        return;
    }
    const bool running = servers.WebServerRunning() || m_webServerHeld;
    const auto start = [&] {
        if (e.Server && servers.NetworkServerRunning() && e.ServerPort == e.WebServerPort) {
            m_t.Program->ShowError(WebServerStartFailedText);
            AddToLog(WebServerStartFailedText);
            return false;
        }
        return servers.StartWebServer();
    };
    bool on = e.WebServer;
    if (on != running) {
        if (on) {
            on = start();
        } else if (servers.WebServerRunning()) {
            servers.StopWebServer();
        }
    } else if (on && (restart || m_webServerHeld)) {
        if (servers.WebServerRunning())
            servers.StopWebServer();
        on = start();
    }
    m_webServerHeld = false;
    e.WebServer = on;
    w.Reread(options::WebServer, s);
    w.Write(options::WebServer, s, e);
}

} // namespace lumidor
