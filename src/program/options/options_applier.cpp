#include "program/options/options_applier.h"

#include "comm/base64.h"
#include "comm/log.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/desktop_integration.h"

namespace lumidor {

namespace {

using C = TInterfaceCapability;

// Writes one setting when the edited value differs from the stored one, and remembers it.
class TWriter
{
public:
    explicit TWriter(TThreadRegistryIniFile &settings) : m_settings(settings) {}

    bool Bool(QLatin1String section, QLatin1String ident, bool &stored, bool edited)
    {
        if (stored == edited)
            return false;
        m_settings.WriteBool(section, ident, edited);
        stored = edited;
        return true;
    }
    bool Int(QLatin1String section, QLatin1String ident, int &stored, int edited)
    {
        if (stored == edited)
            return false;
        m_settings.WriteInteger(section, ident, edited);
        stored = edited;
        return true;
    }
    bool String(QLatin1String section, QLatin1String ident, QString &stored, const QString &edited)
    {
        if (stored == edited)
            return false;
        m_settings.WriteString(section, ident, edited);
        stored = edited;
        return true;
    }
    // A password the dialog could not read and the user did not enter stays as stored.
    bool Password(QLatin1String ident, std::optional<QString> &stored, const std::optional<QString> &edited)
    {
        if (!edited || stored == edited)
            return false;
        WritePasswordSetting(m_settings, keys::Passwords::Section, ident, Base64EncodeText(*edited));
        stored = edited;
        return true;
    }

private:
    TThreadRegistryIniFile &m_settings;
};

bool IsLocalKind(TControllerKindSetting kind)
{
    return KindCapabilities(kind).Contains(C::capLocalController);
}

bool IsSerialKind(TControllerKindSetting kind)
{
    return kind != TControllerKindSetting::CM15A && kind != TControllerKindSetting::Network;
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
    if (edited.Values.Kind != stored.Values.Kind && edited.Values.Kind == TControllerKindSetting::Network &&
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
    TWriter w(*m_t.Settings);
    TOptionsValues &s = stored.Values;
    const TOptionsValues &e = edited.Values;
    if (edited.StartWithSession != stored.StartWithSession) {
        // A session start that cannot be changed stays as it was, without a message.
        if (m_t.Desktop->SetStartWithSession(edited.StartWithSession, m_t.ProgramPath))
            stored.StartWithSession = edited.StartWithSession;
        else
            edited.StartWithSession = stored.StartWithSession;
    }
    w.Bool(keys::Startup::Section, keys::Startup::StartMinimized, s.StartMinimized, e.StartMinimized);
    if (w.Bool(keys::Window::Section, keys::Window::MinimizeToTray, s.MinimizeToTray, e.MinimizeToTray))
        m_t.Program->SetMinimizeToTray(e.MinimizeToTray);
    w.Bool(keys::Window::Section, keys::Window::MinimizeOnClose, s.MinimizeOnClose, e.MinimizeOnClose);
    w.Bool(keys::Window::Section, keys::Window::AutoAdjustTime, s.AutoAdjustTime, e.AutoAdjustTime);
    w.Bool(keys::Controller::Section, keys::Controller::ShowTrayUpdates, s.ShowTrayUpdates,
           e.ShowTrayUpdates);
    w.Bool(keys::Controller::Section, keys::Controller::IncludeTimestamp, s.IncludeTimestamp,
           e.IncludeTimestamp);
    if (e.FileTypeRegistered != s.FileTypeRegistered) {
        bool registered = e.FileTypeRegistered;
        if (registered) {
            QString error;
            if (!m_t.Desktop->RegisterFileType(QStringLiteral("x10"), m_t.ProgramPath, &error)) {
                m_t.Program->ShowError(error);
                registered = false;
                edited.Values.FileTypeRegistered = false;
            }
        } else {
            m_t.Desktop->UnregisterFileType(QStringLiteral("x10"));
        }
        w.Bool(keys::Desktop::Section, keys::Desktop::FileTypeRegistered, s.FileTypeRegistered, registered);
    }
    w.Bool(keys::Controller::Section, keys::Controller::HailRequest, s.HailRequest, e.HailRequest);
    w.Bool(keys::Controller::Section, keys::Controller::HailAcknowledge, s.HailAcknowledge,
           e.HailAcknowledge);
    if (w.Int(keys::Startup::Section, keys::Startup::CheckForUpdates, s.CheckForUpdates, e.CheckForUpdates))
        m_t.Program->SetUpdateCheckTimer(e.CheckForUpdates >= 2);
}

void TOptionsApplier::ApplyHouseCodes(TOptionsEdit &stored, const TOptionsEdit &edited)
{
    TWriter w(*m_t.Settings);
    IOptionsController &controller = *m_t.Controller;
    const QString &letter = edited.Values.ActiveHouseCode;
    if (letter != stored.Values.ActiveHouseCode && letter.size() == 1 &&
        IsValidHouseCode(char(letter.at(0).unicode()))) {
        controller.SetActiveHouse(char(letter.at(0).unicode()));
        m_t.Program->StatusChanged();
        w.String(keys::Controller::Section, keys::Controller::ActiveHousecode, stored.Values.ActiveHouseCode,
                 letter);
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
        m_t.Settings->WriteInteger(keys::Eeprom::Section, keys::Eeprom::OptimizationLevel,
                                   edited.Values.OptimizationLevel);
        stored.Values.OptimizationLevel = edited.Values.OptimizationLevel;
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
    controller.CreateController(InterfaceKindOf(values.Kind), values.ComPort, values.IPAddress);
    controller.RegisterAllDevices();
    if (connect == TConnect::Now)
        controller.Connect();
    m_reconnect = false;
}

void TOptionsApplier::ApplyCommunication(TOptionsEdit &stored, const TOptionsEdit &edited)
{
    TWriter w(*m_t.Settings);
    TOptionsValues &s = stored.Values;
    const TOptionsValues &e = edited.Values;
    IOptionsController &controller = *m_t.Controller;
    namespace I = keys::Interface;
    namespace N = keys::Network;
    namespace Wol = keys::WakeOnLan;

    // The port, address and password the new controller connects with are written first, so a
    // kind change creates it once with them. They concern a network client only.
    const bool network = e.Kind == TControllerKindSetting::Network;
    if (w.Int(N::Section, N::ClientPort, s.ClientPort, e.ClientPort) && network)
        m_reconnect = true;
    if (w.String(N::Section, N::IPAddress, s.IPAddress, e.IPAddress) && network)
        m_reconnect = true;
    if (w.Password(keys::Passwords::ClientPassword, s.ClientPassword, e.ClientPassword) && network)
        m_reconnect = true;
    if (IsSerialKind(e.Kind) && w.String(I::Section, I::ComPort, s.ComPort, e.ComPort))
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
        int kind = int(s.Kind);
        w.Int(I::Section, I::Kind, kind, int(e.Kind));
        s.Kind = e.Kind;
        // The new controller starts with its own monitored house code and power strip.
        stored.MonitoredHouse = controller.MonitoredHouse();
        stored.PowerStripHouse = controller.PowerStripHouse();
        stored.PowerStripUnit = controller.PowerStripUnit();
    }
    w.String(Wol::Section, Wol::Mac, s.WakeOnLanMac, e.WakeOnLanMac);
    w.Int(Wol::Section, Wol::Port, s.WakeOnLanPort, e.WakeOnLanPort);
    w.Bool(Wol::Section, Wol::Broadcast, s.WakeOnLanBroadcast, e.WakeOnLanBroadcast);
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
    namespace L = keys::Location;
    TThreadRegistryIniFile &settings = *m_t.Settings;
    settings.WriteInteger(L::Section, L::LatitudeDegrees, latitude.Degrees);
    settings.WriteInteger(L::Section, L::LatitudeMinutes, latitude.Minutes);
    settings.WriteInteger(L::Section, L::LatitudeSeconds, latitude.Seconds);
    settings.WriteInteger(L::Section, L::LatitudeDirection, latitude.Direction);
    settings.WriteInteger(L::Section, L::LongitudeDegrees, longitude.Degrees);
    settings.WriteInteger(L::Section, L::LongitudeMinutes, longitude.Minutes);
    settings.WriteInteger(L::Section, L::LongitudeSeconds, longitude.Seconds);
    settings.WriteInteger(L::Section, L::LongitudeDirection, longitude.Direction);
    stored.Latitude = latitude;
    stored.Longitude = longitude;
    m_t.Memory->ReadLocation();
    AddToLog(LogLocation());
    m_recheckImage = true;
}

void TOptionsApplier::ApplyRelay(TOptionsEdit &stored, TOptionsEdit &edited)
{
    IOptionsController &controller = *m_t.Controller;
    if (!controller.Capabilities().Contains(C::capRelay))
        return;
    TWriter w(*m_t.Settings);
    TOptionsValues &s = stored.Values;
    const TOptionsValues &e = edited.Values;
    if (e.PowerUpTimeout != s.PowerUpTimeout || e.PowerDownTimeout != s.PowerDownTimeout) {
        w.Int(keys::Relay::Section, keys::Relay::PowerUpTimeout, s.PowerUpTimeout, e.PowerUpTimeout);
        w.Int(keys::Relay::Section, keys::Relay::PowerDownTimeout, s.PowerDownTimeout, e.PowerDownTimeout);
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
    TWriter w(*m_t.Settings);
    namespace Ctl = keys::Controller;
    namespace S = keys::Speech;
    w.String(S::Section, S::Voice, s.Voice, e.Voice);
    w.Bool(Ctl::Section, Ctl::TextToSpeechUpdates, s.TextToSpeechUpdates, e.TextToSpeechUpdates);
    w.Bool(Ctl::Section, Ctl::TextToSpeechCommands, s.TextToSpeechCommands, e.TextToSpeechCommands);
    w.Bool(Ctl::Section, Ctl::SpeakOutUnitNames, s.SpeakOutUnitNames, e.SpeakOutUnitNames);
    // Exclusive use is written first, so recognition switched on with it starts exclusive.
    const bool exclusiveChanged = w.Bool(S::Section, S::SpeechRecognitionExclusive,
                                         s.SpeechRecognitionExclusive, e.SpeechRecognitionExclusive);
    IOptionsProgram &program = *m_t.Program;
    if (e.SpeechRecognition != program.SpeechRecognition()) {
        m_t.Settings->WriteBool(S::Section, S::SpeechRecognition, e.SpeechRecognition);
        s.SpeechRecognition = e.SpeechRecognition;
        if (e.SpeechRecognition)
            program.StartSpeechRecognition();
        else
            program.StopSpeechRecognition();
    } else if (exclusiveChanged && program.SpeechRecognition()) {
        program.SetRecognitionExclusive(e.SpeechRecognitionExclusive);
    }
    w.String(keys::Scripting::Section, keys::Scripting::Script, s.Script, e.Script);
}

void TOptionsApplier::ApplyTweaks(TOptionsValues &s, const TOptionsValues &e)
{
    TWriter w(*m_t.Settings);
    namespace T = keys::Tweaks;
    w.Bool(T::Section, T::TM13StatusTweak, s.TM13StatusTweak, e.TM13StatusTweak);
    w.Bool(T::Section, T::ShutterOnTweak, s.ShutterOnTweak, e.ShutterOnTweak);
    if (w.Bool(T::Section, T::EmulationDimMemoryTweak, s.EmulationDimMemoryTweak, e.EmulationDimMemoryTweak))
        m_t.Controller->BroadcastInterface();
    w.Bool(T::Section, T::LocalUpdateTweak, s.LocalUpdateTweak, e.LocalUpdateTweak);
    if (IsSerialKind(e.Kind)) {
        if (w.Bool(T::Section, T::IgnoreBreakFrameTweak, s.IgnoreBreakFrameTweak, e.IgnoreBreakFrameTweak))
            m_reconnect = true;
        if (w.Bool(T::Section, T::TimeoutTweak, s.TimeoutTweak, e.TimeoutTweak))
            m_reconnect = true;
    }
    w.Int(T::Section, T::DimStep, s.DimStep, e.DimStep);
    const TInterfaceCapabilities caps = KindCapabilities(e.Kind);
    if (caps.Contains(C::capDocumentMode) && !caps.Contains(C::capDirectMacroTrigger) &&
        w.Bool(T::Section, T::AllowMacroAddressesInMacro, s.AllowMacroAddressesInMacro,
               e.AllowMacroAddressesInMacro))
        m_t.Program->CheckMacroAddresses();
}

void TOptionsApplier::ApplyLogging(TOptionsValues &s, const TOptionsValues &e)
{
    TWriter w(*m_t.Settings);
    namespace Lg = keys::Logging;
    w.Bool(Lg::Section, Lg::SaveLogToFile, s.SaveLogToFile, e.SaveLogToFile);
    if (e.SaveLogToFile != m_t.Program->LogFileOpen()) {
        if (e.SaveLogToFile)
            m_t.Program->StartLogFile();
        else
            m_t.Program->StopLogFile();
    }
    if (w.Bool(Lg::Section, Lg::DetailedLogging, s.DetailedLogging, e.DetailedLogging))
        m_t.Program->SetDetailedLogging(e.DetailedLogging);
}

void TOptionsApplier::ApplyServer(TOptionsValues &s, TOptionsValues &e)
{
    TWriter w(*m_t.Settings);
    namespace N = keys::Network;
    const bool portChanged = w.Int(N::Section, N::ServerPort, s.ServerPort, e.ServerPort);
    const bool passwordChanged =
        w.Password(keys::Passwords::ServerPassword, s.ServerPassword, e.ServerPassword);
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
    s.Server = m_t.Settings->ReadBool(keys::Controller::Section, keys::Controller::Server, s.Server);
    w.Bool(keys::Controller::Section, keys::Controller::Server, s.Server, on);
}

void TOptionsApplier::ApplyWebServer(TOptionsValues &s, TOptionsValues &e)
{
    TWriter w(*m_t.Settings);
    namespace Web = keys::WebServer;
    // The user name and password are part of what the server starts with: written first, and a
    // change restarts a running server.
    bool restart = w.Int(Web::Section, Web::Port, s.WebServerPort, e.WebServerPort);
    restart = w.String(Web::Section, Web::UserName, s.WebUserName, e.WebUserName) || restart;
    restart = w.Password(keys::Passwords::WebPassword, s.WebPassword, e.WebPassword) || restart;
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
    s.WebServer = m_t.Settings->ReadBool(Web::Section, Web::Enabled, s.WebServer);
    w.Bool(Web::Section, Web::Enabled, s.WebServer, on);
}

} // namespace lumidor
