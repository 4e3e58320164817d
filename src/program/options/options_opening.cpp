/*
 * Builds the dialog's starting state in layers: the stored settings first, then the answers of the
 * desktop and the controller where these are given, which replace or narrow the earlier values.
 */
#include "program/options/options_opening.h"

#include "platform/desktop_integration.h"
#include "program/options/file_type.h"
#include "program/options/options_target.h"

namespace lumidor {

TOptionsEdit ReadOptionsEdit(TThreadRegistryIniFile &settings, const TOptionsOpening &opening)
{
    TOptionsEdit edit;
    edit.Values = ReadOptionsValues(settings, opening.FirstComPort);
    if (const IDesktopIntegration *desktop = opening.Desktop) {
        edit.StartWithSession = desktop->StartsWithSession(opening.ProgramPath);
        // This can only clear the tick; with the setting off the desktop is not asked.
        edit.Values.FileTypeRegistered = edit.Values.FileTypeRegistered &&
                                         desktop->IsFileTypeRegistered(DocumentExtension, opening.ProgramPath);
    }
    if (const IOptionsController *controller = opening.Controller) {
        edit.MonitoredHouse = controller->MonitoredHouse();
        edit.PowerStripHouse = controller->PowerStripHouse();
        edit.PowerStripUnit = controller->PowerStripUnit();
    }
    // Has to follow ReadOptionsValues, whose stored value it replaces.
    edit.Values.SpeechRecognition = opening.SpeechRecognition;
    return edit;
}

} // namespace lumidor
