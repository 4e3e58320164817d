#pragma once

#include "comm/settings_keys.h"

// The settings the house model reads, for the program's IHouseShell to answer with.

#include <QLatin1String>
#include <QString>

namespace lumidor {

// "EmulationDimMemoryTweak" of section "Tweaks" (true when missing or when no settings exist).
bool ReadEmulationDimMemoryTweak();
// "AllowMacroAddressesInMacro" of section "Tweaks" (false when missing or when no settings exist).
bool ReadAllowMacroAddressesInMacro();
// "Last opened file": the house document a start in document mode opens.
QString ReadLastOpenedFile();
void WriteLastOpenedFile(const QString &fileName);

} // namespace lumidor
