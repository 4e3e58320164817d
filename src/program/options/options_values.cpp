#include "program/options/options_values.h"

#include "comm/base64.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

namespace lumidor {

namespace {

constexpr int MaxPort = 65535;
constexpr int MaxRelayTimeout = 30;

// A stored integer inside [low, high], else the default.
int ReadInRange(const TThreadRegistryIniFile &settings, QLatin1String section, QLatin1String ident, int def,
                int low, int high)
{
    const int value = settings.ReadInteger(section, ident, def);
    return value >= low && value <= high ? value : def;
}

int ReadPort(const TThreadRegistryIniFile &settings, QLatin1String section, QLatin1String ident, int def)
{
    return ReadInRange(settings, section, ident, def, 1, MaxPort);
}

// The relay lists offer the even seconds from 0 to 30 only.
int ReadRelayTimeout(const TThreadRegistryIniFile &settings, QLatin1String ident)
{
    const int value = ReadInRange(settings, keys::Relay::Section, ident, 0, 0, MaxRelayTimeout);
    return value % 2 == 0 ? value : 0;
}

bool IsHouseCode(const QString &text)
{
    return text.size() == 1 && text[0] >= QLatin1Char('A') && text[0] <= QLatin1Char('P');
}

TAngleSetting ReadAngle(const TThreadRegistryIniFile &settings, QLatin1String degrees, QLatin1String minutes,
                        QLatin1String seconds, QLatin1String direction)
{
    namespace L = keys::Location;
    TAngleSetting angle;
    angle.Degrees = ReadInRange(settings, L::Section, degrees, 0, 0, 359);
    angle.Minutes = ReadInRange(settings, L::Section, minutes, 0, 0, 59);
    angle.Seconds = ReadInRange(settings, L::Section, seconds, 0, 0, 59);
    angle.Direction = ReadInRange(settings, L::Section, direction, 0, 0, 1);
    return angle;
}

void WriteAngle(TThreadRegistryIniFile &settings, const TAngleSetting &angle, QLatin1String degrees,
                QLatin1String minutes, QLatin1String seconds, QLatin1String direction)
{
    namespace L = keys::Location;
    settings.WriteInteger(L::Section, degrees, angle.Degrees);
    settings.WriteInteger(L::Section, minutes, angle.Minutes);
    settings.WriteInteger(L::Section, seconds, angle.Seconds);
    settings.WriteInteger(L::Section, direction, angle.Direction);
}

// A stored password that cannot be read stays as stored: the dialog writes it back only once the
// user has entered a new one.
std::optional<QString> ReadPlainPassword(TThreadRegistryIniFile &settings, QLatin1String ident)
{
    const auto password = ReadPassword(settings, keys::Passwords::Section, ident);
    if (!password)
        return std::nullopt;
    return QString::fromUtf8(*password);
}

void WritePlainPassword(TThreadRegistryIniFile &settings, QLatin1String ident,
                        const std::optional<QString> &password)
{
    if (password)
        WritePasswordSetting(settings, keys::Passwords::Section, ident, Base64EncodeText(*password));
}

} // namespace

TOptionsValues ReadOptionsValues(TThreadRegistryIniFile &settings, const QString &firstComPort)
{
    TOptionsValues v;
    const auto readBool = [&settings](QLatin1String section, QLatin1String ident, bool &value) {
        value = settings.ReadBool(section, ident, value);
    };
    namespace C = keys::Controller;
    namespace W = keys::Window;
    readBool(keys::Startup::Section, keys::Startup::StartMinimized, v.StartMinimized);
    readBool(W::Section, W::MinimizeToTray, v.MinimizeToTray);
    readBool(W::Section, W::MinimizeOnClose, v.MinimizeOnClose);
    readBool(W::Section, W::AutoAdjustTime, v.AutoAdjustTime);
    readBool(C::Section, C::ShowTrayUpdates, v.ShowTrayUpdates);
    readBool(C::Section, C::IncludeTimestamp, v.IncludeTimestamp);
    readBool(keys::Desktop::Section, keys::Desktop::FileTypeRegistered, v.FileTypeRegistered);
    readBool(C::Section, C::HailRequest, v.HailRequest);
    readBool(C::Section, C::HailAcknowledge, v.HailAcknowledge);
    v.CheckForUpdates =
        ReadInRange(settings, keys::Startup::Section, keys::Startup::CheckForUpdates, 0, 0, 4);
    const QString house = settings.ReadString(C::Section, C::ActiveHousecode, v.ActiveHouseCode);
    if (IsHouseCode(house))
        v.ActiveHouseCode = house;

    namespace I = keys::Interface;
    namespace N = keys::Network;
    namespace Wol = keys::WakeOnLan;
    v.Kind = TControllerKindSetting(ReadInRange(settings, I::Section, I::Kind, int(v.Kind), 0, 5));
    v.ComPort = settings.ReadString(I::Section, I::ComPort, firstComPort);
    v.IPAddress = settings.ReadString(N::Section, N::IPAddress, v.IPAddress);
    v.ClientPort = ReadPort(settings, N::Section, N::ClientPort, v.ClientPort);
    v.ClientPassword = ReadPlainPassword(settings, keys::Passwords::ClientPassword);
    v.WakeOnLanMac = settings.ReadString(Wol::Section, Wol::Mac, v.WakeOnLanMac);
    v.WakeOnLanPort = ReadPort(settings, Wol::Section, Wol::Port, v.WakeOnLanPort);
    readBool(Wol::Section, Wol::Broadcast, v.WakeOnLanBroadcast);

    v.OptimizationLevel =
        ReadInRange(settings, keys::Eeprom::Section, keys::Eeprom::OptimizationLevel, 0, 0, 2);

    readBool(C::Section, C::Server, v.Server);
    v.ServerPort = ReadPort(settings, N::Section, N::ServerPort, v.ServerPort);
    v.ServerPassword = ReadPlainPassword(settings, keys::Passwords::ServerPassword);

    namespace Web = keys::WebServer;
    readBool(Web::Section, Web::Enabled, v.WebServer);
    v.WebServerPort = ReadPort(settings, Web::Section, Web::Port, v.WebServerPort);
    v.WebUserName = settings.ReadString(Web::Section, Web::UserName, v.WebUserName);
    v.WebPassword = ReadPlainPassword(settings, keys::Passwords::WebPassword);

    namespace L = keys::Location;
    v.Latitude =
        ReadAngle(settings, L::LatitudeDegrees, L::LatitudeMinutes, L::LatitudeSeconds, L::LatitudeDirection);
    v.Longitude = ReadAngle(settings, L::LongitudeDegrees, L::LongitudeMinutes, L::LongitudeSeconds,
                            L::LongitudeDirection);

    namespace S = keys::Speech;
    readBool(C::Section, C::TextToSpeechUpdates, v.TextToSpeechUpdates);
    readBool(C::Section, C::TextToSpeechCommands, v.TextToSpeechCommands);
    readBool(C::Section, C::SpeakOutUnitNames, v.SpeakOutUnitNames);
    v.Voice = settings.ReadString(S::Section, S::Voice, v.Voice);
    readBool(S::Section, S::SpeechRecognition, v.SpeechRecognition);
    readBool(S::Section, S::SpeechRecognitionExclusive, v.SpeechRecognitionExclusive);

    v.PowerUpTimeout = ReadRelayTimeout(settings, keys::Relay::PowerUpTimeout);
    v.PowerDownTimeout = ReadRelayTimeout(settings, keys::Relay::PowerDownTimeout);

    namespace T = keys::Tweaks;
    readBool(T::Section, T::TM13StatusTweak, v.TM13StatusTweak);
    readBool(T::Section, T::ShutterOnTweak, v.ShutterOnTweak);
    readBool(T::Section, T::EmulationDimMemoryTweak, v.EmulationDimMemoryTweak);
    readBool(T::Section, T::LocalUpdateTweak, v.LocalUpdateTweak);
    readBool(T::Section, T::IgnoreBreakFrameTweak, v.IgnoreBreakFrameTweak);
    readBool(T::Section, T::TimeoutTweak, v.TimeoutTweak);
    readBool(T::Section, T::AllowMacroAddressesInMacro, v.AllowMacroAddressesInMacro);
    v.DimStep = ReadInRange(settings, T::Section, T::DimStep, v.DimStep, 2, 20);

    readBool(keys::Logging::Section, keys::Logging::SaveLogToFile, v.SaveLogToFile);
    readBool(keys::Logging::Section, keys::Logging::DetailedLogging, v.DetailedLogging);
    v.Script = settings.ReadString(keys::Scripting::Section, keys::Scripting::Script, v.Script);
    return v;
}

void WriteOptionsValues(TThreadRegistryIniFile &settings, const TOptionsValues &v)
{
    namespace C = keys::Controller;
    namespace W = keys::Window;
    settings.WriteBool(keys::Startup::Section, keys::Startup::StartMinimized, v.StartMinimized);
    settings.WriteBool(W::Section, W::MinimizeToTray, v.MinimizeToTray);
    settings.WriteBool(W::Section, W::MinimizeOnClose, v.MinimizeOnClose);
    settings.WriteBool(W::Section, W::AutoAdjustTime, v.AutoAdjustTime);
    settings.WriteBool(C::Section, C::ShowTrayUpdates, v.ShowTrayUpdates);
    settings.WriteBool(C::Section, C::IncludeTimestamp, v.IncludeTimestamp);
    settings.WriteBool(keys::Desktop::Section, keys::Desktop::FileTypeRegistered, v.FileTypeRegistered);
    settings.WriteBool(C::Section, C::HailRequest, v.HailRequest);
    settings.WriteBool(C::Section, C::HailAcknowledge, v.HailAcknowledge);
    settings.WriteInteger(keys::Startup::Section, keys::Startup::CheckForUpdates, v.CheckForUpdates);
    settings.WriteString(C::Section, C::ActiveHousecode, v.ActiveHouseCode);

    namespace I = keys::Interface;
    namespace N = keys::Network;
    namespace Wol = keys::WakeOnLan;
    settings.WriteInteger(I::Section, I::Kind, int(v.Kind));
    settings.WriteString(I::Section, I::ComPort, v.ComPort);
    settings.WriteString(N::Section, N::IPAddress, v.IPAddress);
    settings.WriteInteger(N::Section, N::ClientPort, v.ClientPort);
    WritePlainPassword(settings, keys::Passwords::ClientPassword, v.ClientPassword);
    settings.WriteString(Wol::Section, Wol::Mac, v.WakeOnLanMac);
    settings.WriteInteger(Wol::Section, Wol::Port, v.WakeOnLanPort);
    settings.WriteBool(Wol::Section, Wol::Broadcast, v.WakeOnLanBroadcast);

    settings.WriteInteger(keys::Eeprom::Section, keys::Eeprom::OptimizationLevel, v.OptimizationLevel);

    settings.WriteBool(C::Section, C::Server, v.Server);
    settings.WriteInteger(N::Section, N::ServerPort, v.ServerPort);
    WritePlainPassword(settings, keys::Passwords::ServerPassword, v.ServerPassword);

    namespace Web = keys::WebServer;
    settings.WriteBool(Web::Section, Web::Enabled, v.WebServer);
    settings.WriteInteger(Web::Section, Web::Port, v.WebServerPort);
    settings.WriteString(Web::Section, Web::UserName, v.WebUserName);
    WritePlainPassword(settings, keys::Passwords::WebPassword, v.WebPassword);

    namespace L = keys::Location;
    WriteAngle(settings, v.Latitude, L::LatitudeDegrees, L::LatitudeMinutes, L::LatitudeSeconds,
               L::LatitudeDirection);
    WriteAngle(settings, v.Longitude, L::LongitudeDegrees, L::LongitudeMinutes, L::LongitudeSeconds,
               L::LongitudeDirection);

    namespace S = keys::Speech;
    settings.WriteBool(C::Section, C::TextToSpeechUpdates, v.TextToSpeechUpdates);
    settings.WriteBool(C::Section, C::TextToSpeechCommands, v.TextToSpeechCommands);
    settings.WriteBool(C::Section, C::SpeakOutUnitNames, v.SpeakOutUnitNames);
    settings.WriteString(S::Section, S::Voice, v.Voice);
    settings.WriteBool(S::Section, S::SpeechRecognition, v.SpeechRecognition);
    settings.WriteBool(S::Section, S::SpeechRecognitionExclusive, v.SpeechRecognitionExclusive);

    settings.WriteInteger(keys::Relay::Section, keys::Relay::PowerUpTimeout, v.PowerUpTimeout);
    settings.WriteInteger(keys::Relay::Section, keys::Relay::PowerDownTimeout, v.PowerDownTimeout);

    namespace T = keys::Tweaks;
    settings.WriteBool(T::Section, T::TM13StatusTweak, v.TM13StatusTweak);
    settings.WriteBool(T::Section, T::ShutterOnTweak, v.ShutterOnTweak);
    settings.WriteBool(T::Section, T::EmulationDimMemoryTweak, v.EmulationDimMemoryTweak);
    settings.WriteBool(T::Section, T::LocalUpdateTweak, v.LocalUpdateTweak);
    settings.WriteBool(T::Section, T::IgnoreBreakFrameTweak, v.IgnoreBreakFrameTweak);
    settings.WriteBool(T::Section, T::TimeoutTweak, v.TimeoutTweak);
    settings.WriteBool(T::Section, T::AllowMacroAddressesInMacro, v.AllowMacroAddressesInMacro);
    settings.WriteInteger(T::Section, T::DimStep, v.DimStep);

    settings.WriteBool(keys::Logging::Section, keys::Logging::SaveLogToFile, v.SaveLogToFile);
    settings.WriteBool(keys::Logging::Section, keys::Logging::DetailedLogging, v.DetailedLogging);
    settings.WriteString(keys::Scripting::Section, keys::Scripting::Script, v.Script);
}

} // namespace lumidor
