#pragma once

#include <QLatin1String>

// Every setting's section and name, in one place. The ini file is case-sensitive, so a name
// must be spelled exactly as it is written everywhere else: always use these constants.
// One namespace per section; `Section` is the section's own name ("" is the root section,
// stored as [General]).
namespace lumidor::keys {

inline constexpr QLatin1String RootSection{""};

// The file logging switches.
namespace Logging {
inline constexpr QLatin1String Section{"Logging"};
inline constexpr QLatin1String SaveLogToFile{"SaveLogToFile"};     // B, false
inline constexpr QLatin1String DetailedLogging{"DetailedLogging"}; // B, false
} // namespace Logging

// The log window's own settings.
namespace LogWindow {
inline constexpr QLatin1String Section{"Log"};
inline constexpr QLatin1String AutoScroll{"Auto scroll"};     // B, true
inline constexpr QLatin1String Snap{"Snap"};                  // B, false
inline constexpr QLatin1String Top{"Top"};                    // I, 0
inline constexpr QLatin1String Left{"Left"};                  // I, 0
inline constexpr QLatin1String Height{"Height"};              // I, 300
inline constexpr QLatin1String Width{"Width"};                // I, 400
inline constexpr QLatin1String SnappedWidth{"Snapped_Width"}; // I, 400
} // namespace LogWindow

// The user's place on earth (sun times, the location log line).
namespace Location {
inline constexpr QLatin1String Section{"Location"};
inline constexpr QLatin1String LatitudeDirection{"Latitude direction"};   // I, 0 (1 = S)
inline constexpr QLatin1String LatitudeDegrees{"Latitude degrees"};       // I, 0
inline constexpr QLatin1String LatitudeMinutes{"Latitude minutes"};       // I, 0
inline constexpr QLatin1String LatitudeSeconds{"Latitude seconds"};       // I, 0
inline constexpr QLatin1String LongitudeDirection{"Longitude direction"}; // I, 0 (1 = E)
inline constexpr QLatin1String LongitudeDegrees{"Longitude degrees"};     // I, 0
inline constexpr QLatin1String LongitudeMinutes{"Longitude minutes"};     // I, 0
inline constexpr QLatin1String LongitudeSeconds{"Longitude seconds"};     // I, 0
} // namespace Location

// The bounds of the sunrise and sunset chart window.
namespace SunRiseSet {
inline constexpr QLatin1String Section{"SunRiseSet"};
inline constexpr QLatin1String Top{"Top"};       // I, 0
inline constexpr QLatin1String Left{"Left"};     // I, 0
inline constexpr QLatin1String Height{"Height"}; // I, 500
inline constexpr QLatin1String Width{"Width"};   // I, 800
} // namespace SunRiseSet

// The password settings (Base64 text, kept protected: comm/passwords.h).
namespace Passwords {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String ClientPassword{"Client password"}; // S, Base64 of the default password
inline constexpr QLatin1String ServerPassword{"Server password"}; // S, Base64 of the default password
inline constexpr QLatin1String WebPassword{"Password"};           // S, Base64 of the default password
} // namespace Passwords

} // namespace lumidor::keys

// Root-level settings the controller object reads (state-update reports, server, house code).
namespace lumidor::keys::Controller {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String ActiveHousecode{"Active Housecode"};           // S, "A"
inline constexpr QLatin1String Server{"Server"};                              // B, false
inline constexpr QLatin1String ShowTrayUpdates{"Show tray updates"};          // B, true
inline constexpr QLatin1String IncludeTimestamp{"Include timestamp"};         // B, false
inline constexpr QLatin1String TextToSpeechUpdates{"Text to speech updates"}; // B, false
inline constexpr QLatin1String TextToSpeechCommands{"Text to speech commands"}; // B, false
inline constexpr QLatin1String SpeakOutUnitNames{"Speak out unit names"};     // B, false
inline constexpr QLatin1String HailRequest{"Hail request"};                   // B, true
inline constexpr QLatin1String HailAcknowledge{"Hail acknowledge"};           // B, true
inline constexpr QLatin1String LastEepromDownload{"Last Eeprom download"};    // S, ""
} // namespace lumidor::keys::Controller

// Section "Tweaks": switches that change how drivers and the house behave.
namespace lumidor::keys::Tweaks {
inline constexpr QLatin1String Section{"Tweaks"};
inline constexpr QLatin1String TimeoutTweak{"TimeoutTweak"};                             // B, false
inline constexpr QLatin1String IgnoreBreakFrameTweak{"IgnoreBreakFrameTweak"};           // B, false
inline constexpr QLatin1String TM13StatusTweak{"TM13StatusTweak"};                       // B, true
inline constexpr QLatin1String LocalUpdateTweak{"LocalUpdateTweak"};                     // B, false
inline constexpr QLatin1String ShutterOnTweak{"ShutterOnTweak"};                         // B, true
inline constexpr QLatin1String EmulationDimMemoryTweak{"EmulationDimMemoryTweak"};       // B, true
inline constexpr QLatin1String AllowMacroAddressesInMacro{"AllowMacroAddressesInMacro"}; // B, false
inline constexpr QLatin1String DimStep{"Dim step"}; // I, 5 (the options offer 2 to 20)
} // namespace lumidor::keys::Tweaks

// The user script started on every reported state change.
namespace lumidor::keys::Scripting {
inline constexpr QLatin1String Section{"Scripting"};
inline constexpr QLatin1String Script{"Script"}; // S, ""
} // namespace lumidor::keys::Scripting

// Root-level settings of the web control (the password is keys::Passwords::WebPassword).
namespace lumidor::keys::WebServer {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String Enabled{"Web server"};   // B, false
inline constexpr QLatin1String Port{"Web server port"}; // I, 1111
inline constexpr QLatin1String UserName{"UserName"};    // S, "User name"
} // namespace lumidor::keys::WebServer

// The timer overview window: its bounds, and the window colour its header cells take.
namespace lumidor::keys::TimerOverview {
inline constexpr QLatin1String Section{"TimerOverview"};
inline constexpr QLatin1String Top{"Top"};       // I, 0
inline constexpr QLatin1String Left{"Left"};     // I, 0
inline constexpr QLatin1String Height{"Height"}; // I, 800
inline constexpr QLatin1String Width{"Width"};   // I, 1200
// Root section: the window colour as $BBGGRR.
inline constexpr QLatin1String ColorSection{""};
inline constexpr QLatin1String Color{"Color"}; // I, $C0DCC0
} // namespace lumidor::keys::TimerOverview

// The instance-to-instance link (root section).
namespace lumidor::keys::Network {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String ServerPort{"Server port"}; // I, 10101
inline constexpr QLatin1String ClientPort{"Client port"}; // I, 10101
inline constexpr QLatin1String IPAddress{"IPAddress"};    // S, "127.0.0.1": the server a client uses
} // namespace lumidor::keys::Network

// Root-level settings of the desktop integration and the small dialogs.
namespace lumidor::keys::Desktop {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String FileTypeRegistered{"File type registered"}; // B, false
inline constexpr QLatin1String Color{"Color"};                             // I, $C0DCC0 (BBGGRR)
inline constexpr QLatin1String LastOpenedFile{"Last opened file"};         // S, ""
inline constexpr QLatin1String BatteriesPlacedOn{"Batteries placed on"};   // DT, missing = unknown
} // namespace lumidor::keys::Desktop

// The network connections window's position.
namespace lumidor::keys::NetworkConnections {
inline constexpr QLatin1String Section{"NetworkConnections"};
inline constexpr QLatin1String Top{"Top"};   // I, 0
inline constexpr QLatin1String Left{"Left"}; // I, 0
} // namespace lumidor::keys::NetworkConnections

// The statistics window's position.
namespace lumidor::keys::Statistics {
inline constexpr QLatin1String Section{"Statistics"};
inline constexpr QLatin1String Top{"Top"};   // I, 0
inline constexpr QLatin1String Left{"Left"}; // I, 0
} // namespace lumidor::keys::Statistics

// Root-level settings the program reads at start.
namespace lumidor::keys::Startup {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String StartMinimized{"Start minimized"}; // B, false
inline constexpr QLatin1String CheckForUpdates{"Check for updates"}; // I, 0 (1 at start ... 4 monthly)
} // namespace lumidor::keys::Startup

// Root-level settings of speech recognition and output.
namespace lumidor::keys::Speech {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String SpeechRecognition{"Speech recognition"};                    // B, false
inline constexpr QLatin1String SpeechRecognitionExclusive{"Speech recognition exclusive"}; // B, false
inline constexpr QLatin1String Voice{"Voice"};                                             // S, ""
} // namespace lumidor::keys::Speech

// Root-level settings of what the main window shows and where it stands.
namespace lumidor::keys::MainWindow {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String Logging{"Logging"};              // B, false: the log window shown
inline constexpr QLatin1String SerialRing{"Serial ring"};       // B, true
inline constexpr QLatin1String ShowStatusbar{"Show statusbar"}; // B, true
inline constexpr QLatin1String ShowToolbar{"Show toolbar"};     // B, true
inline constexpr QLatin1String ShowDevicebar{"Show devicebar"}; // B, true
inline constexpr QLatin1String Width{"Width"};                  // I, 800
inline constexpr QLatin1String Height{"Heigth"};                // I, 600 (spelled so on disk)
inline constexpr QLatin1String Top{"Top"};                      // I, 0
inline constexpr QLatin1String Left{"Left"};                    // I, 0
} // namespace lumidor::keys::MainWindow

// The panel colours of the house's devices, each $BBGGRR.
namespace lumidor::keys::Colors {
inline constexpr QLatin1String Section{"Colors"};
inline constexpr QLatin1String TextDefault{"Text default"};     // I, 0
inline constexpr QLatin1String BackgroundOn{"Background on"};   // I, $C0DCC0
inline constexpr QLatin1String TextOn{"Text on"};               // I, 0
inline constexpr QLatin1String BackgroundOff{"Background off"}; // I, $C0DCC0
inline constexpr QLatin1String TextOff{"Text off"};             // I, 0
} // namespace lumidor::keys::Colors

// Which continents' unit types the unit bar offers: one Boolean per continent name, default true.
namespace lumidor::keys::Continents {
inline constexpr QLatin1String Section{"Continents"};
} // namespace lumidor::keys::Continents

// The wake-on-LAN packet a network client sends to wake its server's computer.
namespace lumidor::keys::WakeOnLan {
inline constexpr QLatin1String Section{"WOL"};
inline constexpr QLatin1String Mac{"MAC"};             // S, "01-23-45-67-89-AB"
inline constexpr QLatin1String Port{"Port"};           // I, 9
inline constexpr QLatin1String Broadcast{"Broadcast"}; // B, true (false: sent to "IPAddress")
} // namespace lumidor::keys::WakeOnLan

// Root-level settings of the main window's behaviour.
namespace lumidor::keys::Window {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String MinimizeToTray{"Minimize to tray"};   // B, true
inline constexpr QLatin1String MinimizeOnClose{"Minimize on close"}; // B, false
inline constexpr QLatin1String AutoAdjustTime{"Auto adjust time"};   // B, true
} // namespace lumidor::keys::Window

// Root-level settings of the controller connection.
namespace lumidor::keys::Interface {
inline constexpr QLatin1String Section{""};
inline constexpr QLatin1String Kind{"Serialv2"};    // I, 1 (0 CM10A ... 5 network)
inline constexpr QLatin1String ComPort{"Com port"}; // S, the first serial port listed
// The older numbering of the kinds (no CP10 yet), migrated to "Serialv2" once and deleted.
inline constexpr QLatin1String OldKind{"Serial"};
} // namespace lumidor::keys::Interface

// How densely programs are packed into the controller's memory.
namespace lumidor::keys::Eeprom {
inline constexpr QLatin1String Section{"EEPROM"};
inline constexpr QLatin1String OptimizationLevel{"OptimizationLevel"}; // I, 0 (0 full ... 2 none)
} // namespace lumidor::keys::Eeprom

// The power strip relay's time-outs, in seconds.
namespace lumidor::keys::Relay {
inline constexpr QLatin1String Section{"Relay"};
inline constexpr QLatin1String PowerUpTimeout{"Power up time out"};     // I, 0 (0 to 30, even)
inline constexpr QLatin1String PowerDownTimeout{"Power down time out"}; // I, 0 (0 to 30, even)
} // namespace lumidor::keys::Relay
