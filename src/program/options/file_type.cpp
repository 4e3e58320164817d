/*
 * Compares the stored wish with the association the desktop reports and acts only where the two
 * disagree.
 */
#include "program/options/file_type.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/desktop_integration.h"

namespace lumidor {

bool FileTypeLost(const TThreadRegistryIniFile &settings, const IDesktopIntegration &desktop,
                  const QString &programPath)
{
    // With the setting off, the short circuit answers false without asking the desktop.
    return settings.Read(keys::Desktop::FileTypeRegistered) &&
           !desktop.IsFileTypeRegistered(DocumentExtension, programPath);
}

void MatchFileTypeToSetting(TThreadRegistryIniFile &settings, IDesktopIntegration &desktop,
                            const QString &programPath, const std::function<bool()> &repair)
{
    if (FileTypeLost(settings, desktop, programPath)) {
        if (repair)
            repair();
    } else if (!settings.Read(keys::Desktop::FileTypeRegistered) &&
               desktop.IsFileTypeRegistered(DocumentExtension, programPath)) {
        // Reached only when the desktop reports the extension as registered to programPath, so
        // another program's association stays.
        desktop.UnregisterFileType(DocumentExtension);
    }
}

} // namespace lumidor
