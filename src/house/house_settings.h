#pragma once

#include "comm/settings_keys.h"

// The settings the house model reads, for the main window's IHouseShell to answer with.

#include <QLatin1String>

namespace lumidor {


// "EmulationDimMemoryTweak" of section "Tweaks" (true when missing or when no settings exist).
bool ReadEmulationDimMemoryTweak();
// "AllowMacroAddressesInMacro" of section "Tweaks" (false when missing or when no settings exist).
bool ReadAllowMacroAddressesInMacro();

} // namespace lumidor
