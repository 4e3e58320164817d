#pragma once

// The settings the house model reads, for the main window's IHouseShell to answer with.

#include <QLatin1String>

namespace lumidor {

namespace keys::HouseTweaks {
inline constexpr QLatin1String Section{"Tweaks"};
inline constexpr QLatin1String EmulationDimMemoryTweak{"EmulationDimMemoryTweak"};       // B, true
inline constexpr QLatin1String AllowMacroAddressesInMacro{"AllowMacroAddressesInMacro"}; // B, false
} // namespace keys::HouseTweaks

// "EmulationDimMemoryTweak" of section "Tweaks" (true when missing or when no settings exist).
bool ReadEmulationDimMemoryTweak();
// "AllowMacroAddressesInMacro" of section "Tweaks" (false when missing or when no settings exist).
bool ReadAllowMacroAddressesInMacro();

} // namespace lumidor
