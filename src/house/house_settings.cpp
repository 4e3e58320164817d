#include "house/house_settings.h"

#include "comm/exception.h"
#include "comm/settings.h"

namespace lumidor {

namespace {

bool ReadTweak(QLatin1String ident, bool def)
{
    try {
        return Settings().ReadBool(keys::Tweaks::Section, ident, def);
    } catch (const Exception &) {
        return def;
    }
}

} // namespace

bool ReadEmulationDimMemoryTweak()
{
    return ReadTweak(keys::Tweaks::EmulationDimMemoryTweak, true);
}

bool ReadAllowMacroAddressesInMacro()
{
    return ReadTweak(keys::Tweaks::AllowMacroAddressesInMacro, false);
}

QString ReadLastOpenedFile()
{
    return Settings().ReadString(keys::Desktop::Section, keys::Desktop::LastOpenedFile, QString());
}

void WriteLastOpenedFile(const QString &fileName)
{
    Settings().WriteString(keys::Desktop::Section, keys::Desktop::LastOpenedFile, fileName);
}

} // namespace lumidor
