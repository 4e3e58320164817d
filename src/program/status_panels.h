#pragma once

// One table of the program's status panels. For each panel: its id, its text built from the
// program's status state (once, for the status bar and the web page alike), its hint, what a
// click on it runs, its claim on the status bar's width and its place in the web page's status
// line. The state is a pure copy of the controller's, the image builder's, the clock check's and
// the macro runs' state (the program core builds it, TProgramCore::Status); the status bar widget
// (app/bars/status_bar_view.h) and the web page (web/web_page.h) only show what the table builds,
// and a click on a panel is decided here, from the panel and the state, never from what a label
// shows. A new panel is a row of the table and what it reads in the state.

#include "comm/datetime.h"
#include "comm/interface_caps.h"
#include "program/program_commands.h"
#include "program/program_view.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace lumidor {

class IProgramPrompt;
class TEeprom;
class TNetworkServer;
class TX10_Gateway;

namespace StatusPanels {
inline constexpr int Connection = 0;
inline constexpr int Clock = 1;
inline constexpr int Firmware = 2;
inline constexpr int ActiveHouse = 3;
inline constexpr int MonitoredHouse = 4;
inline constexpr int Sync = 5;
inline constexpr int MemoryUse = 6;
inline constexpr int Battery = 7;
inline constexpr int PCMacros = 8;
inline constexpr int Count = 9;
} // namespace StatusPanels

enum class TStatusPicture
{
    None,
    Active,
    Inactive,
    Clock,
    Memory,
    Battery
};
enum class TStatusColour
{
    Default,
    Black,
    Red
};

struct TStatusPanelView
{
    QString Text;
    TStatusPicture Picture = TStatusPicture::None;
    TStatusColour Colour = TStatusColour::Default;
    bool operator==(const TStatusPanelView &) const = default;
};

using TStatusBarView = std::array<TStatusPanelView, StatusPanels::Count>;

struct TStatusBarState
{
    bool HasController = false;
    bool Active = false;
    QString InterfaceName;
    TInterfaceCapabilities Capabilities;
    // A network client whose server has lost its own controller.
    bool ServerLostController = false;
    // The network clients this instance's server serves (a controller attached here only).
    int ServedClients = 0;
    char ActiveHouse = 'A';
    char MonitoredHouse = 'A';
    int FirmwareRevision = 0;
    int BatteryMinutes = 0;
    // The interface-memory image builder.
    bool HasImageBuilder = false;
    bool ImageInSync = false;
    bool ImageFull = false;
    int ImageSize = 0;
    // The clock difference in seconds as the last clock check left it to be shown (none: the
    // check cleared it while the controller cannot tell its clock).
    std::optional<double> ShownClockSeconds;
    // The controller clock's difference to the computer's as last measured.
    TDateTime InterfaceClockDifference = 0;
    // Panel 3 as shown now: a controller without house functions leaves it.
    QString ShownActiveHouse;
    int ShownPCMacros = 0;
};

// The controller's part of the state: the controller object, the network server of this
// computer and the interface-memory image builder (each nullptr when there is none). The clock,
// the macro runs and panel 3 as shown are left to the caller.
TStatusBarState ControllerStatus(const TX10_Gateway *gateway, const TNetworkServer *server,
                                 const TEeprom *eeprom);

// What a panel shows for a state: on the status bar, and its part of the web page's status line.
struct TStatusPanelTexts
{
    TStatusPanelView Shown;
    // None: the web page leaves the panel out.
    std::optional<QString> OnWebPage;
};

// What a click on a panel runs: one of the program's commands (as its action runs it), or one
// of the window's dialogs.
enum class TStatusClickTarget
{
    Nothing,
    Command,
    Statistics,
    Options,
};

struct TStatusClick
{
    TStatusClickTarget Target = TStatusClickTarget::Nothing;
    // With Command.
    TProgramCommand Command = TProgramCommand::StatusRequest;
    // With Options: the page it opens on.
    TOptionsPageId Page = TOptionsPageId::General;
    // Asked first; the click runs only when the user says yes (empty: nothing asked).
    std::string_view Question;
    bool operator==(const TStatusClick &) const = default;
};

inline constexpr std::string_view AdjustClockQuestion = "Do you want to adjust the clock?";
inline constexpr std::string_view StopPCMacrosQuestion = "Do you want to stop the running PC macros?";

struct TStatusPanelInfo
{
    int Id;
    // The panel's texts and look for a state.
    TStatusPanelTexts (*Build)(const TStatusBarState &state);
    // The status bar's tool tip over the panel (nullptr: none).
    const char *Hint;
    // The panel keeps room for a picture in front of its text.
    bool Picture;
    // Its rank when the panels share the status bar's width (0 first).
    int Importance;
    // Its place in the web page's status line (-1: not there).
    int WebPlace;
    TStatusClick Click;
    // A click runs only while the panel shows a text.
    bool ClickNeedsText;
};

// The rows, in the panels' order on the status bar.
const std::array<TStatusPanelInfo, StatusPanels::Count> &StatusPanelTable();

// Every panel built from the state, each once.
std::array<TStatusPanelTexts, StatusPanels::Count> BuildStatusPanels(const TStatusBarState &state);

// The status bar's panels.
TStatusBarView PresentStatusBar(const TStatusBarState &state);
// The status bar before the program first built it: connecting.
TStatusBarView FirstStatusBar();

// The status in one line, as the web page's footer shows it: the panels' parts in their places,
// joined by " | ".
QString StatusLineText(const TStatusBarState &state);

// The clock difference panel's text: whole seconds (within a day) and "s".
QString ClockDifferenceText(double seconds);

// What a click on the panel runs in this state: nothing when the panel wants a text and shows
// none, or when its command is disabled (a click on a disabled action does nothing); its question
// is left to the caller.
TStatusClick StatusPanelClick(int panel, const TStatusBarState &state);
// The same, with the click's question asked through `prompt`: nothing when the user says no.
TStatusClick AskStatusPanelClick(int panel, const TStatusBarState &state, IProgramPrompt &prompt);

using TPanelWidths = std::array<int, StatusPanels::Count>;

// The panels share the status bar's width, each with its whole text or not at all: taken by their
// importance (the connection, the running macros, the interface memory's sync, the battery, the
// clock difference, the memory use, the active and the monitored house code; the firmware
// revision last), a panel gets the width its whole text needs when that is still left, else it is
// dropped (width 0) and a less important one that fits takes the room.
TPanelWidths SharePanelWidths(const TPanelWidths &wanted, int available);

} // namespace lumidor
