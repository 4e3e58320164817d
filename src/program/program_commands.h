#pragma once

// The commands the program runs, on a user's click as well as by itself (after a sleep or a
// clock change, on a spoken phrase): the house-wide functions, the commands that drive the
// controller itself, the interface memory's clear and download, and the stop of the computer-side
// macros the user started. Whether a command may run is a pure function of the controller (there
// is one, it is active, what it can do) and of the running macros; the program runs a command
// only while it is enabled, as a click on a disabled action does nothing, and the window shows
// the same enabling on the actions that run them.

#include "comm/interface_caps.h"
#include "comm/x10.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace lumidor {

enum class TProgramCommand
{
    // The house-wide functions on the controller's active house code.
    AllLightsOn,
    AllLightsOff,
    AllUnitsOff,
    AllUnitsOnExtendedAHC,
    AllUnitsOffExtendedAHC,
    OpenAllShuttersAHC,
    CloseAllShuttersAHC,
    // The shutters of every house code.
    OpenAllShutters,
    CloseAllShutters,
    // The controller itself.
    HailRequest,
    StatusRequest,
    SetClock,
    Relay,
    NewBatteriesPlaced,
    SerialRing,
    // The interface memory.
    Clear,
    Download,
    // The computer-side macros the user started.
    StopRunningShownPCMacros,
};
inline constexpr int ProgramCommandCount = int(TProgramCommand::StopRunningShownPCMacros) + 1;

// What the enabling depends on.
struct TCommandConditions
{
    bool HasController = false;
    TInterfaceCapabilities Capabilities;
    bool Active = false;
    // Running computer-side macros that the user sees (not those of computer-run timers).
    int ShownPCMacros = 0;
};

struct TCommandEnabling
{
    std::array<bool, ProgramCommandCount> Commands{};
    bool Enabled(TProgramCommand command) const { return Commands[std::size_t(command)]; }
};

// Every command but the stop of the macros needs an active controller with its capability; the
// stop needs a shown macro that runs.
TCommandEnabling EnabledCommands(const TCommandConditions &conditions);

// The function and extended code a house-wide command sends (nullopt: the command is none).
std::optional<std::pair<TX10Function, TExtendedCode>> HouseFunction(TProgramCommand command);

} // namespace lumidor
