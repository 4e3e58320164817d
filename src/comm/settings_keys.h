#pragma once

#include "comm/network_protocol.h"
#include "comm/setting.h"
#include "comm/x10.h"

#include <QLatin1String>
#include <QString>

#include <vector>

// Every setting of the program, once: its section, its name, its type and its default. Read and
// write them through the settings object (Settings().Read(keys::Window::MinimizeToTray)), never by
// spelling a name or a default again. The ini file is case-sensitive and older files must read
// the same, so a name here never changes.
//
// One namespace per concern; `Section` is the section's own name ("" is the root section, stored
// as [General]). Every setting is also listed in AllSettings() at the end.
namespace lumidor::keys {

inline constexpr QLatin1String RootSection{""};

// The "Top", "Left", "Height" and "Width" a window keeps in its own section.
struct TWindowBoundsSettings
{
    TSetting<int> Top;
    TSetting<int> Left;
    TSetting<int> Height;
    TSetting<int> Width;
};
// A window never placed stands at 0, 0 with the size given here.
constexpr TWindowBoundsSettings WindowBounds(QLatin1String section, int height, int width)
{
    return {{section, QLatin1String{"Top"}, 0},
            {section, QLatin1String{"Left"}, 0},
            {section, QLatin1String{"Height"}, height},
            {section, QLatin1String{"Width"}, width}};
}

// The "Top" and "Left" a small window keeps in its own section (0, 0: never placed).
struct TWindowPlaceSettings
{
    TSetting<int> Top;
    TSetting<int> Left;
};
constexpr TWindowPlaceSettings WindowPlace(QLatin1String section)
{
    return {{section, QLatin1String{"Top"}, 0}, {section, QLatin1String{"Left"}, 0}};
}

// The file logging switches.
namespace Logging {
inline constexpr QLatin1String Section{"Logging"};
inline constexpr TSetting<bool> SaveLogToFile{Section, QLatin1String{"SaveLogToFile"}, false};
inline constexpr TSetting<bool> DetailedLogging{Section, QLatin1String{"DetailedLogging"}, false};
} // namespace Logging

// The log window's own settings; its unsnapped top and left are capped on reading.
namespace LogWindow {
inline constexpr QLatin1String Section{"Log"};
inline constexpr TSetting<bool> AutoScroll{Section, QLatin1String{"Auto scroll"}, true};
inline constexpr TSetting<bool> Snap{Section, QLatin1String{"Snap"}, false};
inline constexpr TWindowBoundsSettings Bounds = WindowBounds(Section, 300, 400);
inline constexpr TSetting<int> SnappedWidth{Section, QLatin1String{"Snapped_Width"}, 400};
} // namespace LogWindow

// The user's place on earth (sun times, the location log line). A direction of 1 names the
// second direction (south, east), any other value the first.
namespace Location {
inline constexpr QLatin1String Section{"Location"};
inline constexpr TSetting<int> LatitudeDirection{Section, QLatin1String{"Latitude direction"}, 0};
inline constexpr TSetting<int> LatitudeDegrees{Section, QLatin1String{"Latitude degrees"}, 0};
inline constexpr TSetting<int> LatitudeMinutes{Section, QLatin1String{"Latitude minutes"}, 0};
inline constexpr TSetting<int> LatitudeSeconds{Section, QLatin1String{"Latitude seconds"}, 0};
inline constexpr TSetting<int> LongitudeDirection{Section, QLatin1String{"Longitude direction"}, 0};
inline constexpr TSetting<int> LongitudeDegrees{Section, QLatin1String{"Longitude degrees"}, 0};
inline constexpr TSetting<int> LongitudeMinutes{Section, QLatin1String{"Longitude minutes"}, 0};
inline constexpr TSetting<int> LongitudeSeconds{Section, QLatin1String{"Longitude seconds"}, 0};
} // namespace Location

// The bounds of the sunrise and sunset chart window.
namespace SunRiseSet {
inline constexpr QLatin1String Section{"SunRiseSet"};
inline constexpr TWindowBoundsSettings Bounds = WindowBounds(Section, 500, 800);
} // namespace SunRiseSet

// The password settings: Base64 text kept protected, the built-in password when missing. Only
// comm/passwords.h reads and writes them.
namespace Passwords {
inline constexpr QLatin1String Section{""};
inline constexpr TPasswordSetting ClientPassword{Section, QLatin1String{"Client password"}};
inline constexpr TPasswordSetting ServerPassword{Section, QLatin1String{"Server password"}};
inline constexpr TPasswordSetting WebPassword{Section, QLatin1String{"Password"}};
} // namespace Passwords

// Root-level settings the controller object reads (state-update reports, server, house code).
namespace Controller {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<QString> ActiveHousecode{Section, QLatin1String{"Active Housecode"},
                                                   QLatin1String{"A"}};
inline constexpr TSetting<bool> Server{Section, QLatin1String{"Server"}, false};
inline constexpr TSetting<bool> ShowTrayUpdates{Section, QLatin1String{"Show tray updates"}, true};
inline constexpr TSetting<bool> IncludeTimestamp{Section, QLatin1String{"Include timestamp"}, false};
inline constexpr TSetting<bool> TextToSpeechUpdates{Section, QLatin1String{"Text to speech updates"}, false};
inline constexpr TSetting<bool> TextToSpeechCommands{Section, QLatin1String{"Text to speech commands"},
                                                     false};
inline constexpr TSetting<bool> SpeakOutUnitNames{Section, QLatin1String{"Speak out unit names"}, false};
inline constexpr TSetting<bool> HailRequest{Section, QLatin1String{"Hail request"}, true};
inline constexpr TSetting<bool> HailAcknowledge{Section, QLatin1String{"Hail acknowledge"}, true};
// The time of the last download into the controller's memory, as the fixed date and time text
// (older files hold the locale's); empty: never downloaded.
inline constexpr TSetting<QString> LastEepromDownload{Section, QLatin1String{"Last Eeprom download"},
                                                      QLatin1String{""}};
} // namespace Controller

// Section "Tweaks": switches that change how drivers and the house behave.
namespace Tweaks {
inline constexpr QLatin1String Section{"Tweaks"};
inline constexpr TSetting<bool> TimeoutTweak{Section, QLatin1String{"TimeoutTweak"}, false};
inline constexpr TSetting<bool> IgnoreBreakFrameTweak{Section, QLatin1String{"IgnoreBreakFrameTweak"}, false};
inline constexpr TSetting<bool> TM13StatusTweak{Section, QLatin1String{"TM13StatusTweak"}, true};
inline constexpr TSetting<bool> LocalUpdateTweak{Section, QLatin1String{"LocalUpdateTweak"}, false};
inline constexpr TSetting<bool> ShutterOnTweak{Section, QLatin1String{"ShutterOnTweak"}, true};
inline constexpr TSetting<bool> EmulationDimMemoryTweak{Section, QLatin1String{"EmulationDimMemoryTweak"},
                                                        true};
inline constexpr TSetting<bool> AllowMacroAddressesInMacro{
    Section, QLatin1String{"AllowMacroAddressesInMacro"}, false};
// Percent; the options offer 2 to 20.
inline constexpr TSetting<int> DimStep{Section, QLatin1String{"Dim step"}, 5};
} // namespace Tweaks

// The user script started on every reported state change.
namespace Scripting {
inline constexpr QLatin1String Section{"Scripting"};
inline constexpr TSetting<QString> Script{Section, QLatin1String{"Script"}, QLatin1String{""}};
} // namespace Scripting

// Root-level settings of the web control (the password is keys::Passwords::WebPassword).
namespace WebServer {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<bool> Enabled{Section, QLatin1String{"Web server"}, false};
inline constexpr TSetting<int> Port{Section, QLatin1String{"Web server port"}, 1111};
inline constexpr TSetting<QString> UserName{Section, QLatin1String{"UserName"}, QLatin1String{"User name"}};
} // namespace WebServer

// The instance-to-instance link (root section).
namespace Network {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<int> ServerPort{Section, QLatin1String{"Server port"}, DefaultNetworkPort};
inline constexpr TSetting<int> ClientPort{Section, QLatin1String{"Client port"}, DefaultNetworkPort};
// The server a client uses.
inline constexpr TSetting<QString> IPAddress{Section, QLatin1String{"IPAddress"}, QLatin1String{"127.0.0.1"}};
} // namespace Network

// Root-level settings of the desktop integration and the small dialogs.
namespace Desktop {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<bool> FileTypeRegistered{Section, QLatin1String{"File type registered"}, false};
// The windows' background colour as $BBGGRR (the panels' default background too).
inline constexpr TSetting<int> Color{Section, QLatin1String{"Color"}, 0xC0DCC0};
inline constexpr TSetting<QString> LastOpenedFile{Section, QLatin1String{"Last opened file"},
                                                  QLatin1String{""}};
// -1: never placed.
inline constexpr TSetting<TDateTime> BatteriesPlacedOn{Section, QLatin1String{"Batteries placed on"}, -1};
} // namespace Desktop

// The timer overview window: its bounds; its header cells take the windows' colour.
namespace TimerOverview {
inline constexpr QLatin1String Section{"TimerOverview"};
inline constexpr TWindowBoundsSettings Bounds = WindowBounds(Section, 800, 1200);
} // namespace TimerOverview

// The network connections window's position.
namespace NetworkConnections {
inline constexpr QLatin1String Section{"NetworkConnections"};
inline constexpr TWindowPlaceSettings Place = WindowPlace(Section);
} // namespace NetworkConnections

// The statistics window's position.
namespace Statistics {
inline constexpr QLatin1String Section{"Statistics"};
inline constexpr TWindowPlaceSettings Place = WindowPlace(Section);
} // namespace Statistics

// Root-level settings the program reads at start.
namespace Startup {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<bool> StartMinimized{Section, QLatin1String{"Start minimized"}, false};
// 0 never, 1 at start, 2 daily, 3 weekly, 4 monthly.
inline constexpr TSetting<int> CheckForUpdates{Section, QLatin1String{"Check for updates"}, 0};
} // namespace Startup

// Root-level settings of speech recognition and output.
namespace Speech {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<bool> SpeechRecognition{Section, QLatin1String{"Speech recognition"}, false};
inline constexpr TSetting<bool> SpeechRecognitionExclusive{
    Section, QLatin1String{"Speech recognition exclusive"}, false};
// The chosen voice's description; empty: the first voice.
inline constexpr TSetting<QString> Voice{Section, QLatin1String{"Voice"}, QLatin1String{""}};
} // namespace Speech

// Root-level settings of what the main window shows and where it stands.
namespace MainWindow {
inline constexpr QLatin1String Section{""};
// The log window shown.
inline constexpr TSetting<bool> Logging{Section, QLatin1String{"Logging"}, false};
inline constexpr TSetting<bool> SerialRing{Section, QLatin1String{"Serial ring"}, true};
inline constexpr TSetting<bool> ShowStatusbar{Section, QLatin1String{"Show statusbar"}, true};
inline constexpr TSetting<bool> ShowToolbar{Section, QLatin1String{"Show toolbar"}, true};
inline constexpr TSetting<bool> ShowDevicebar{Section, QLatin1String{"Show devicebar"}, true};
inline constexpr TSetting<bool> ShowRoombar{Section, QLatin1String{"Show roombar"}, true};
inline constexpr TSetting<int> Width{Section, QLatin1String{"Width"}, 800};
// Spelled so in every settings file.
inline constexpr TSetting<int> Height{Section, QLatin1String{"Heigth"}, 600};
inline constexpr TWindowPlaceSettings Place = WindowPlace(Section);
} // namespace MainWindow

// The panel colours of the house's devices, each $BBGGRR (the default background is
// keys::Desktop::Color).
namespace Colors {
inline constexpr QLatin1String Section{"Colors"};
inline constexpr TSetting<int> TextDefault{Section, QLatin1String{"Text default"}, 0};
inline constexpr TSetting<int> BackgroundOn{Section, QLatin1String{"Background on"}, 0xC0DCC0};
inline constexpr TSetting<int> TextOn{Section, QLatin1String{"Text on"}, 0};
inline constexpr TSetting<int> BackgroundOff{Section, QLatin1String{"Background off"}, 0xC0DCC0};
inline constexpr TSetting<int> TextOff{Section, QLatin1String{"Text off"}, 0};
// The colour dialog's sixteen custom colours, lines "ColorA=C0DCC0" to "ColorP=..."; a missing
// or unreadable line stands for that letter's default colour.
inline constexpr TSetting<QString> CustomColors{Section, QLatin1String{"CustomColors"}, QLatin1String{""}};
} // namespace Colors

// Which continents' unit types the unit bar offers: one Boolean per continent name.
namespace Continents {
inline constexpr QLatin1String Section{"Continents"};
TSetting<bool, QString> Chosen(TContinent continent);
} // namespace Continents

// The recent documents: "MRU1" (the newest) to "MRU<n>" in their own section.
namespace Recent {
inline constexpr QLatin1String Section{"MRU"};
TSetting<QString, QString> Entry(const QString &section, int position);
} // namespace Recent

// The wake-on-LAN packet a network client sends to wake its server's computer.
namespace WakeOnLan {
inline constexpr QLatin1String Section{"WOL"};
inline constexpr TSetting<QString> Mac{Section, QLatin1String{"MAC"}, QLatin1String{"01-23-45-67-89-AB"}};
inline constexpr TSetting<int> Port{Section, QLatin1String{"Port"}, 9};
// False: sent to "IPAddress" instead of broadcast.
inline constexpr TSetting<bool> Broadcast{Section, QLatin1String{"Broadcast"}, true};
} // namespace WakeOnLan

// Root-level settings of the main window's behaviour.
namespace Window {
inline constexpr QLatin1String Section{""};
inline constexpr TSetting<bool> MinimizeToTray{Section, QLatin1String{"Minimize to tray"}, true};
inline constexpr TSetting<bool> MinimizeOnClose{Section, QLatin1String{"Minimize on close"}, false};
inline constexpr TSetting<bool> AutoAdjustTime{Section, QLatin1String{"Auto adjust time"}, true};
} // namespace Window

// Root-level settings of the controller connection.
namespace Interface {
inline constexpr QLatin1String Section{""};
// 0 CM10A, 1 CM11A, 2 CM15A, 3 CM17A, 4 CP10, 5 network.
inline constexpr TSetting<int> Kind{Section, QLatin1String{"Serialv2"}, 1};
// Missing: the first serial port listed.
inline constexpr TSystemDefaultSetting<QString> ComPort{Section, QLatin1String{"Com port"}};
// The older numbering of the kinds (no CP10 yet), migrated to "Serialv2" once and deleted.
inline constexpr TSetting<int> OldKind{Section, QLatin1String{"Serial"}, Kind.Default};
} // namespace Interface

// How densely programs are packed into the controller's memory: 0 full, 1 medium, 2 none.
namespace Eeprom {
inline constexpr QLatin1String Section{"EEPROM"};
inline constexpr TSetting<int> OptimizationLevel{Section, QLatin1String{"OptimizationLevel"}, 0};
} // namespace Eeprom

// The power strip relay's time-outs, in seconds (0 to 30, even).
namespace Relay {
inline constexpr QLatin1String Section{"Relay"};
inline constexpr TSetting<int> PowerUpTimeout{Section, QLatin1String{"Power up time out"}, 0};
inline constexpr TSetting<int> PowerDownTimeout{Section, QLatin1String{"Power down time out"}, 0};
} // namespace Relay

// Every setting above once, a family by each of its members (the recent files by the first).
const std::vector<TAnySetting> &AllSettings();

} // namespace lumidor::keys
