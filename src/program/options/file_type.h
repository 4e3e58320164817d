#pragma once

// The association of ".x10" house documents with this program against the user's wish,
// "File type registered": the check the program makes at start and when the options dialog
// opens, on top of the platform's IDesktopIntegration.

#include <QString>

#include <functional>

namespace lumidor {

class IDesktopIntegration;
class TThreadRegistryIniFile;

// The extension of the house documents the program is associated with.
inline const QString DocumentExtension = QStringLiteral("x10");

// True when "File type registered" is on but the association no longer names `programPath`.
bool FileTypeLost(const TThreadRegistryIniFile &settings, const IDesktopIntegration &desktop,
                  const QString &programPath);

// The options dialog's step before it reads its values: the association is brought in line with
// "File type registered". Wanted but lost: `repair` asks whether to repair it (it repairs and
// writes the setting with the answer; none: left as it is). Not wanted but naming this program:
// removed without a question. Anything else: nothing changes.
void MatchFileTypeToSetting(TThreadRegistryIniFile &settings, IDesktopIntegration &desktop,
                            const QString &programPath, const std::function<bool()> &repair);

} // namespace lumidor
