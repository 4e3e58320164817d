/*
 * One constant table holds what each command needs and what it sends. EnabledCommands walks it to
 * judge the commands against the controller and the running macros, and HouseFunction looks up one
 * row for the function to send; neither keeps any state between calls.
 */
#include "program/program_commands.h"

namespace lumidor {

namespace {

using C = TInterfaceCapability;
using F = TX10Function;
using X = TExtendedCode;

struct TCommandInfo
{
    TProgramCommand Command;
    // The capability an active controller needs (none: the command follows the running macros).
    std::optional<TInterfaceCapability> Capability;
    // What a house-wide command sends.
    std::optional<std::pair<TX10Function, TExtendedCode>> Function;
};

// clang-format off
const std::array<TCommandInfo, ProgramCommandCount> CommandTable = {{
    {TProgramCommand::AllLightsOn, C::capHouseFunctions, {{F::AllLightsOn, X::PresetDimLevel}}},
    {TProgramCommand::AllLightsOff, C::capAllLightsOff, {{F::AllLightsOff, X::PresetDimLevel}}},
    {TProgramCommand::AllUnitsOff, C::capHouseFunctions, {{F::AllUnitsOff, X::PresetDimLevel}}},
    {TProgramCommand::AllUnitsOnExtendedAHC, C::capExtendedCode, {{F::ExtendedCode, X::AllUnitsOnExtended}}},
    {TProgramCommand::AllUnitsOffExtendedAHC, C::capExtendedCode, {{F::ExtendedCode, X::AllUnitsOffExtended}}},
    {TProgramCommand::OpenAllShuttersAHC, C::capExtendedCode, {{F::ExtendedCode, X::OpenAllShutters}}},
    {TProgramCommand::CloseAllShuttersAHC, C::capExtendedCode, {{F::ExtendedCode, X::CloseAllShutters}}},
    {TProgramCommand::OpenAllShutters, C::capExtendedCode, {{F::ExtendedCode, X::OpenAllShuttersAllHouseCodes}}},
    {TProgramCommand::CloseAllShutters, C::capExtendedCode, {{F::ExtendedCode, X::CloseAllShuttersAllHouseCodes}}},
    {TProgramCommand::HailRequest, C::capHailRequest, {}},
    {TProgramCommand::StatusRequest, C::capStatusRequest, {}},
    {TProgramCommand::SetClock, C::capInterfaceClock, {}},
    {TProgramCommand::Relay, C::capRelay, {}},
    {TProgramCommand::NewBatteriesPlaced, C::capBatteryTimer, {}},
    {TProgramCommand::SerialRing, C::capSerialRing, {}},
    {TProgramCommand::Clear, C::capClearInterface, {}},
    {TProgramCommand::Download, C::capInterfaceMemory, {}},
    {TProgramCommand::StopRunningShownPCMacros, std::nullopt, {}},
}};
// clang-format on

const TCommandInfo &Info(TProgramCommand command)
{
    // Uses the command's value as the row index, so the rows must stand in the order of the
    // enumeration. A new command needs its row at the same position; a row left out at the end
    // would be filled with defaults and pass for AllLightsOn without a capability.
    return CommandTable[std::size_t(command)];
}

} // namespace

TCommandEnabling EnabledCommands(const TCommandConditions &c)
{
    TCommandEnabling result;
    for (const TCommandInfo &info : CommandTable) {
        // An example: Relay needs a controller that is present, active and has capRelay. The macro
        // stop has no capability, so it stays enabled without a controller as long as one shown
        // macro runs.
        result.Commands[std::size_t(info.Command)] =
            info.Capability ? c.HasController && c.Active && c.Capabilities.Contains(*info.Capability)
                            : c.ShownPCMacros > 0;
    }
    return result;
}

std::optional<std::pair<TX10Function, TExtendedCode>> HouseFunction(TProgramCommand command)
{
    return Info(command).Function;
}

} // namespace lumidor
