#pragma once

#include "comm/controller_kinds.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <QString>

#include <optional>
#include <tuple>

namespace lumidor {

// One degrees-minutes-seconds angle with its direction, as the "Location" section keeps it.
struct TAngleSetting
{
    int Degrees = 0;   // 0 to 359 as stored; the sun-time code checks it against the world
    int Minutes = 0;   // 0 to 59
    int Seconds = 0;   // 0 to 59
    int Direction = 0; // latitude: 0 north, 1 south; longitude: 0 west, 1 east
    bool operator==(const TAngleSetting &) const = default;
};

// Every setting the options dialog edits; a value not read yet is its setting's default. A stored
// value outside its range reads as the default, so the dialog never shows a value it cannot
// hold. Passwords are kept here as plain text only while the dialog runs; they are stored
// protected.
struct TOptionsValues
{
    // General
    bool StartMinimized = keys::Startup::StartMinimized.Default;
    bool MinimizeToTray = keys::Window::MinimizeToTray.Default;
    bool MinimizeOnClose = keys::Window::MinimizeOnClose.Default;
    bool AutoAdjustTime = keys::Window::AutoAdjustTime.Default;
    bool ShowTrayUpdates = keys::Controller::ShowTrayUpdates.Default;
    bool IncludeTimestamp = keys::Controller::IncludeTimestamp.Default;
    bool FileTypeRegistered = keys::Desktop::FileTypeRegistered.Default;
    bool HailRequest = keys::Controller::HailRequest.Default;
    bool HailAcknowledge = keys::Controller::HailAcknowledge.Default;
    int CheckForUpdates = keys::Startup::CheckForUpdates.Default; // 0 never, 1 at start, 2 daily, ...
    QString ActiveHouseCode = keys::Controller::ActiveHousecode.DefaultValue(); // "A" to "P"

    // Communication
    TInterfaceKind Kind = TInterfaceKind(keys::Interface::Kind.Default); // a kind the page offers
    QString ComPort; // missing: the first serial port listed
    QString IPAddress = keys::Network::IPAddress.DefaultValue();
    int ClientPort = keys::Network::ClientPort.Default; // 1 to 65535
    std::optional<QString> ClientPassword; // plain text; none: the stored value could not be read
    QString WakeOnLanMac = keys::WakeOnLan::Mac.DefaultValue();
    int WakeOnLanPort = keys::WakeOnLan::Port.Default; // 1 to 65535
    bool WakeOnLanBroadcast = keys::WakeOnLan::Broadcast.Default;

    // Macro / timer
    int OptimizationLevel = keys::Eeprom::OptimizationLevel.Default; // 0 full, 1 medium, 2 none

    // Server
    bool Server = keys::Controller::Server.Default;
    int ServerPort = keys::Network::ServerPort.Default; // 1 to 65535
    std::optional<QString> ServerPassword; // plain text; none: the stored value could not be read

    // Web server
    bool WebServer = keys::WebServer::Enabled.Default;
    int WebServerPort = keys::WebServer::Port.Default; // 1 to 65535
    QString WebUserName = keys::WebServer::UserName.DefaultValue();
    std::optional<QString> WebPassword; // plain text; none: the stored value could not be read

    // Location
    TAngleSetting Latitude;
    TAngleSetting Longitude;

    // Speech
    bool TextToSpeechUpdates = keys::Controller::TextToSpeechUpdates.Default;
    bool TextToSpeechCommands = keys::Controller::TextToSpeechCommands.Default;
    bool SpeakOutUnitNames = keys::Controller::SpeakOutUnitNames.Default;
    QString Voice = keys::Speech::Voice.DefaultValue();
    bool SpeechRecognition = keys::Speech::SpeechRecognition.Default;
    bool SpeechRecognitionExclusive = keys::Speech::SpeechRecognitionExclusive.Default;

    // Relay: seconds, 0 to 30 in steps of 2
    int PowerUpTimeout = keys::Relay::PowerUpTimeout.Default;
    int PowerDownTimeout = keys::Relay::PowerDownTimeout.Default;

    // Tweaks
    bool TM13StatusTweak = keys::Tweaks::TM13StatusTweak.Default;
    bool ShutterOnTweak = keys::Tweaks::ShutterOnTweak.Default;
    bool EmulationDimMemoryTweak = keys::Tweaks::EmulationDimMemoryTweak.Default;
    bool LocalUpdateTweak = keys::Tweaks::LocalUpdateTweak.Default;
    bool IgnoreBreakFrameTweak = keys::Tweaks::IgnoreBreakFrameTweak.Default;
    bool TimeoutTweak = keys::Tweaks::TimeoutTweak.Default;
    bool AllowMacroAddressesInMacro = keys::Tweaks::AllowMacroAddressesInMacro.Default;
    int DimStep = keys::Tweaks::DimStep.Default; // 2 to 20

    // Logging
    bool SaveLogToFile = keys::Logging::SaveLogToFile.Default;
    bool DetailedLogging = keys::Logging::DetailedLogging.Default;

    // Scripting
    QString Script = keys::Scripting::Script.DefaultValue(); // the script's full path

    bool operator==(const TOptionsValues &) const = default;
};

// One value of TOptionsValues and the setting that keeps it. A stored value that `Valid`
// refuses reads as the setting's default.
template <typename Setting, typename T> struct TOptionField
{
    Setting Stored;
    T TOptionsValues::*Value;
    bool (*Valid)(const T &) = nullptr;
};

// An angle and its four "Location" settings, each read within its own range.
struct TAngleField
{
    TSetting<int> Degrees;
    TSetting<int> Minutes;
    TSetting<int> Seconds;
    TSetting<int> Direction;
    TAngleSetting TOptionsValues::*Value;
};

// The options' values and their settings, each pair once: reading, writing and applying the
// options all go through these.
namespace options {

template <int Low, int High> bool InRange(const int &value)
{
    return value >= Low && value <= High;
}
bool IsHouseCodeText(const QString &text);
// The kinds "Serialv2" may hold: those the options page offers (a stored number is checked before
// it becomes a kind, see ReadOptionsValues).
bool IsKnownKind(const int &kind);
// The relay lists offer the even seconds from 0 to 30 only.
bool IsRelayTimeout(const int &seconds);

using V = TOptionsValues;
template <typename T> using TField = TOptionField<TSetting<T>, T>;
using TIntField = TOptionField<TSetting<int>, int>;
using TPasswordField = TOptionField<TPasswordSetting, std::optional<QString>>;
inline constexpr auto PortRange = &InRange<1, 65535>;

// General
inline constexpr TField<bool> StartMinimized{keys::Startup::StartMinimized, &V::StartMinimized};
inline constexpr TField<bool> MinimizeToTray{keys::Window::MinimizeToTray, &V::MinimizeToTray};
inline constexpr TField<bool> MinimizeOnClose{keys::Window::MinimizeOnClose, &V::MinimizeOnClose};
inline constexpr TField<bool> AutoAdjustTime{keys::Window::AutoAdjustTime, &V::AutoAdjustTime};
inline constexpr TField<bool> ShowTrayUpdates{keys::Controller::ShowTrayUpdates, &V::ShowTrayUpdates};
inline constexpr TField<bool> IncludeTimestamp{keys::Controller::IncludeTimestamp, &V::IncludeTimestamp};
inline constexpr TField<bool> FileTypeRegistered{keys::Desktop::FileTypeRegistered, &V::FileTypeRegistered};
inline constexpr TField<bool> HailRequest{keys::Controller::HailRequest, &V::HailRequest};
inline constexpr TField<bool> HailAcknowledge{keys::Controller::HailAcknowledge, &V::HailAcknowledge};
inline constexpr TIntField CheckForUpdates{keys::Startup::CheckForUpdates, &V::CheckForUpdates,
                                           &InRange<0, 4>};
inline constexpr TField<QString> ActiveHouseCode{keys::Controller::ActiveHousecode, &V::ActiveHouseCode,
                                                 &IsHouseCodeText};

// Communication
inline constexpr TOptionField<TSetting<int>, TInterfaceKind> Kind{keys::Interface::Kind, &V::Kind};
inline constexpr TOptionField<TSystemDefaultSetting<QString>, QString> ComPort{keys::Interface::ComPort,
                                                                               &V::ComPort};
inline constexpr TField<QString> IPAddress{keys::Network::IPAddress, &V::IPAddress};
inline constexpr TIntField ClientPort{keys::Network::ClientPort, &V::ClientPort, PortRange};
inline constexpr TPasswordField ClientPassword{keys::Passwords::ClientPassword, &V::ClientPassword};
inline constexpr TField<QString> WakeOnLanMac{keys::WakeOnLan::Mac, &V::WakeOnLanMac};
inline constexpr TIntField WakeOnLanPort{keys::WakeOnLan::Port, &V::WakeOnLanPort, PortRange};
inline constexpr TField<bool> WakeOnLanBroadcast{keys::WakeOnLan::Broadcast, &V::WakeOnLanBroadcast};

// Macro / timer
inline constexpr TIntField OptimizationLevel{keys::Eeprom::OptimizationLevel, &V::OptimizationLevel,
                                             &InRange<0, 2>};

// Server
inline constexpr TField<bool> Server{keys::Controller::Server, &V::Server};
inline constexpr TIntField ServerPort{keys::Network::ServerPort, &V::ServerPort, PortRange};
inline constexpr TPasswordField ServerPassword{keys::Passwords::ServerPassword, &V::ServerPassword};

// Web server
inline constexpr TField<bool> WebServer{keys::WebServer::Enabled, &V::WebServer};
inline constexpr TIntField WebServerPort{keys::WebServer::Port, &V::WebServerPort, PortRange};
inline constexpr TField<QString> WebUserName{keys::WebServer::UserName, &V::WebUserName};
inline constexpr TPasswordField WebPassword{keys::Passwords::WebPassword, &V::WebPassword};

// Location
inline constexpr TAngleField Latitude{keys::Location::LatitudeDegrees, keys::Location::LatitudeMinutes,
                                      keys::Location::LatitudeSeconds, keys::Location::LatitudeDirection,
                                      &V::Latitude};
inline constexpr TAngleField Longitude{keys::Location::LongitudeDegrees, keys::Location::LongitudeMinutes,
                                       keys::Location::LongitudeSeconds, keys::Location::LongitudeDirection,
                                       &V::Longitude};

// Speech
inline constexpr TField<bool> TextToSpeechUpdates{keys::Controller::TextToSpeechUpdates,
                                                  &V::TextToSpeechUpdates};
inline constexpr TField<bool> TextToSpeechCommands{keys::Controller::TextToSpeechCommands,
                                                   &V::TextToSpeechCommands};
inline constexpr TField<bool> SpeakOutUnitNames{keys::Controller::SpeakOutUnitNames, &V::SpeakOutUnitNames};
inline constexpr TField<QString> Voice{keys::Speech::Voice, &V::Voice};
inline constexpr TField<bool> SpeechRecognition{keys::Speech::SpeechRecognition, &V::SpeechRecognition};
inline constexpr TField<bool> SpeechRecognitionExclusive{keys::Speech::SpeechRecognitionExclusive,
                                                         &V::SpeechRecognitionExclusive};

// Relay
inline constexpr TIntField PowerUpTimeout{keys::Relay::PowerUpTimeout, &V::PowerUpTimeout, &IsRelayTimeout};
inline constexpr TIntField PowerDownTimeout{keys::Relay::PowerDownTimeout, &V::PowerDownTimeout,
                                            &IsRelayTimeout};

// Tweaks
inline constexpr TField<bool> TM13StatusTweak{keys::Tweaks::TM13StatusTweak, &V::TM13StatusTweak};
inline constexpr TField<bool> ShutterOnTweak{keys::Tweaks::ShutterOnTweak, &V::ShutterOnTweak};
inline constexpr TField<bool> EmulationDimMemoryTweak{keys::Tweaks::EmulationDimMemoryTweak,
                                                      &V::EmulationDimMemoryTweak};
inline constexpr TField<bool> LocalUpdateTweak{keys::Tweaks::LocalUpdateTweak, &V::LocalUpdateTweak};
inline constexpr TField<bool> IgnoreBreakFrameTweak{keys::Tweaks::IgnoreBreakFrameTweak,
                                                    &V::IgnoreBreakFrameTweak};
inline constexpr TField<bool> TimeoutTweak{keys::Tweaks::TimeoutTweak, &V::TimeoutTweak};
inline constexpr TField<bool> AllowMacroAddressesInMacro{keys::Tweaks::AllowMacroAddressesInMacro,
                                                         &V::AllowMacroAddressesInMacro};
inline constexpr TIntField DimStep{keys::Tweaks::DimStep, &V::DimStep, &InRange<2, 20>};

// Logging
inline constexpr TField<bool> SaveLogToFile{keys::Logging::SaveLogToFile, &V::SaveLogToFile};
inline constexpr TField<bool> DetailedLogging{keys::Logging::DetailedLogging, &V::DetailedLogging};

// Scripting
inline constexpr TField<QString> Script{keys::Scripting::Script, &V::Script};

} // namespace options

// Writes option values through their fields: a value is written when it differs from the stored
// one, which then takes it (Changed), or whatever the stored one is (Every). A password the
// dialog could not read and the user did not enter is never written. Throws lumidor::Exception
// when a value cannot be written.
class TOptionsWriter
{
public:
    enum class TMode
    {
        Changed,
        Every
    };
    explicit TOptionsWriter(TThreadRegistryIniFile &settings, TMode mode = TMode::Changed)
        : m_settings(settings), m_mode(mode)
    {
    }

    // Whether the value was written.
    template <typename Setting, typename T>
    bool Write(const TOptionField<Setting, T> &field, TOptionsValues &stored, const TOptionsValues &edited);
    bool Write(const options::TPasswordField &field, TOptionsValues &stored, const TOptionsValues &edited);
    bool Write(const TAngleField &field, TOptionsValues &stored, const TOptionsValues &edited);
    // The stored value takes what the settings hold now, when they hold one.
    template <typename T> void Reread(const TOptionField<TSetting<T>, T> &field, TOptionsValues &stored) const
    {
        if (m_settings.Exists(field.Stored))
            stored.*field.Value = m_settings.Read(field.Stored);
    }

private:
    TThreadRegistryIniFile &m_settings;
    TMode m_mode;
};

// Reads every value; `firstComPort` is the "Com port" default. Writes nothing.
TOptionsValues ReadOptionsValues(TThreadRegistryIniFile &settings, const QString &firstComPort);

// Every field once, in the order the dialog's pages show them, the angles last.
template <typename Fn> void ForEachOptionField(Fn &&fn)
{
    using namespace options;
    std::apply([&](const auto &...field) { (fn(field), ...); },
               std::make_tuple(StartMinimized, MinimizeToTray, MinimizeOnClose, AutoAdjustTime,
                               ShowTrayUpdates, IncludeTimestamp, FileTypeRegistered, HailRequest,
                               HailAcknowledge, CheckForUpdates, ActiveHouseCode, Kind, ComPort, IPAddress,
                               ClientPort, ClientPassword, WakeOnLanMac, WakeOnLanPort, WakeOnLanBroadcast,
                               OptimizationLevel, Server, ServerPort, ServerPassword, WebServer,
                               WebServerPort, WebUserName, WebPassword, TextToSpeechUpdates,
                               TextToSpeechCommands, SpeakOutUnitNames, Voice, SpeechRecognition,
                               SpeechRecognitionExclusive, PowerUpTimeout, PowerDownTimeout, TM13StatusTweak,
                               ShutterOnTweak, EmulationDimMemoryTweak, LocalUpdateTweak,
                               IgnoreBreakFrameTweak, TimeoutTweak, AllowMacroAddressesInMacro, DimStep,
                               SaveLogToFile, DetailedLogging, Script));
    fn(Latitude);
    fn(Longitude);
}

template <typename Setting, typename T>
bool TOptionsWriter::Write(const TOptionField<Setting, T> &field, TOptionsValues &stored,
                           const TOptionsValues &edited)
{
    const T &value = edited.*field.Value;
    T &old = stored.*field.Value;
    if (m_mode == TMode::Changed && old == value)
        return false;
    m_settings.Write(field.Stored, typename Setting::Value(value));
    old = value;
    return true;
}

} // namespace lumidor
