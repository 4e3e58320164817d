#pragma once

#include "comm/settings_keys.h"

// The settings the house model reads, for the main window's IHouseShell to answer with; each its
// default while no settings are installed.

namespace lumidor {

bool ReadEmulationDimMemoryTweak();
bool ReadAllowMacroAddressesInMacro();

} // namespace lumidor
