#include "house/house_settings.h"

#include "comm/settings.h"

namespace lumidor {

bool ReadEmulationDimMemoryTweak()
{
    return ReadSetting(keys::Tweaks::EmulationDimMemoryTweak);
}

bool ReadAllowMacroAddressesInMacro()
{
    return ReadSetting(keys::Tweaks::AllowMacroAddressesInMacro);
}

} // namespace lumidor
