#pragma once

// The program's status, as a pure function of the controller's, the image builder's and the
// macro runs' state: the status bar's nine panels (text, picture and text colour) and the web
// page's status line. The program core builds the state from its services (ProgramCore::Status);
// the status bar widget (app/bars/status_bar_view.h) and the web page only show the result.

#include "comm/datetime.h"
#include "comm/interface_caps.h"

#include <QString>

#include <array>

namespace lumidor {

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
    // The clock difference as the last clock check left it ("" when none; the check clears it
    // while the controller cannot tell its clock).
    QString ClockText;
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

TStatusBarView PresentStatusBar(const TStatusBarState &state);

// The status in one line, as the web page's footer shows it: the connection panel's text, then
// with an active controller its clock difference, firmware revision, house codes, interface
// memory and battery as far as it has them, and the running-macros panel's text while shown
// macros run; the parts are joined by " | ".
QString StatusLineText(const TStatusBarState &state);

// The clock difference panel's text: whole seconds (within a day) and "s".
QString ClockDifferenceText(double seconds);

using TPanelWidths = std::array<int, StatusPanels::Count>;

// The panels share the status bar's width, each with its whole text or not at all: taken from the
// most important (the connection, the running macros, the interface memory's sync, the battery,
// the clock difference, the memory use, the active and the monitored house code; the firmware
// revision last), a panel gets the width its whole text needs when that is still left, else it is
// dropped (width 0) and a less important one that fits takes the room.
TPanelWidths SharePanelWidths(const TPanelWidths &wanted, int available);

} // namespace lumidor
