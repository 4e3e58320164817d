#pragma once

#include <optional>

#include <QString>

namespace lumidor {

class TThreadRegistryIniFile;

// The controller kinds in the order the "Serialv2" setting numbers them.
enum class TControllerKindSetting : int
{
    CM10A = 0,
    CM11A = 1,
    CM15A = 2,
    CM17A = 3,
    CP10 = 4,
    Network = 5
};

// One degrees-minutes-seconds angle with its direction, as the "Location" section keeps it.
struct TAngleSetting
{
    int Degrees = 0;   // 0 to 359 as stored; the sun-time code checks it against the world
    int Minutes = 0;   // 0 to 59
    int Seconds = 0;   // 0 to 59
    int Direction = 0; // latitude: 0 north, 1 south; longitude: 0 west, 1 east
    bool operator==(const TAngleSetting &) const = default;
};

// Every setting the options dialog edits, with the defaults a missing value stands for. A stored
// value outside its range reads as the default, so the dialog never shows a value it cannot
// hold. Passwords are kept here as plain text only while the dialog runs; they are stored
// protected.
struct TOptionsValues
{
    // General
    bool StartMinimized = false;
    bool MinimizeToTray = true;
    bool MinimizeOnClose = false;
    bool AutoAdjustTime = true;
    bool ShowTrayUpdates = true;
    bool IncludeTimestamp = false;
    bool FileTypeRegistered = false;
    bool HailRequest = true;
    bool HailAcknowledge = true;
    int CheckForUpdates = 0;                       // 0 never, 1 at start, 2 daily, 3 weekly, 4 monthly
    QString ActiveHouseCode = QStringLiteral("A"); // "A" to "P"

    // Communication
    TControllerKindSetting Kind = TControllerKindSetting::CM11A;
    QString ComPort; // missing: the first serial port listed
    QString IPAddress = QStringLiteral("127.0.0.1");
    int ClientPort = 10101;                // 1 to 65535
    std::optional<QString> ClientPassword; // plain text; none: the stored value could not be read
    QString WakeOnLanMac = QStringLiteral("01-23-45-67-89-AB");
    int WakeOnLanPort = 9; // 1 to 65535
    bool WakeOnLanBroadcast = true;

    // Macro / timer
    int OptimizationLevel = 0; // 0 full, 1 medium, 2 none

    // Server
    bool Server = false;
    int ServerPort = 10101;                // 1 to 65535
    std::optional<QString> ServerPassword; // plain text; none: the stored value could not be read

    // Web server
    bool WebServer = false;
    int WebServerPort = 1111; // 1 to 65535
    QString WebUserName = QStringLiteral("User name");
    std::optional<QString> WebPassword; // plain text; none: the stored value could not be read

    // Location
    TAngleSetting Latitude;
    TAngleSetting Longitude;

    // Speech
    bool TextToSpeechUpdates = false;
    bool TextToSpeechCommands = false;
    bool SpeakOutUnitNames = false;
    QString Voice;
    bool SpeechRecognition = false;
    bool SpeechRecognitionExclusive = false;

    // Relay: seconds, 0 to 30 in steps of 2
    int PowerUpTimeout = 0;
    int PowerDownTimeout = 0;

    // Tweaks
    bool TM13StatusTweak = true;
    bool ShutterOnTweak = true;
    bool EmulationDimMemoryTweak = true;
    bool LocalUpdateTweak = false;
    bool IgnoreBreakFrameTweak = false;
    bool TimeoutTweak = false;
    bool AllowMacroAddressesInMacro = false;
    int DimStep = 5; // 2 to 20

    // Logging
    bool SaveLogToFile = false;
    bool DetailedLogging = false;

    // Scripting
    QString Script; // the script's full path

    bool operator==(const TOptionsValues &) const = default;
};

// Reads every value; `firstComPort` is the "Com port" default. Writes nothing.
TOptionsValues ReadOptionsValues(TThreadRegistryIniFile &settings, const QString &firstComPort);
// Writes every value (passwords protected, as Base64 of their UTF-8 text). Throws
// lumidor::Exception when a value cannot be written.
void WriteOptionsValues(TThreadRegistryIniFile &settings, const TOptionsValues &values);

} // namespace lumidor
