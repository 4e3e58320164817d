/*
 * Builds the edit copy the dialog opens with, starting from the stored settings and then
 * overriding the parts whose real state lives in the desktop, the running controller or the
 * caller. Without a desktop or controller the matching fields keep what they already hold.
 */
#include "app/options/options_opening.h"

#include "platform/desktop_integration.h"
#include "program/options/options_target.h"

namespace lumidor {

TOptionsEdit ReadOptionsEdit(TThreadRegistryIniFile &settings, const TOptionsOpening &opening)
{
    TOptionsEdit edit;
    edit.Values = ReadOptionsValues(settings, opening.FirstComPort);
    if (opening.Desktop != nullptr) {
        IDesktopIntegration &desktop = *opening.Desktop;
        edit.StartWithSession = desktop.StartsWithSession(opening.ProgramPath);
        const QString ext = QStringLiteral("x10");
        const bool registered = desktop.IsFileTypeRegistered(ext, opening.ProgramPath);
        // The question is asked only when the setting is on and the association is gone; without a
        // callback the box opens unticked.
        if (edit.Values.FileTypeRegistered) {
            edit.Values.FileTypeRegistered =
                registered || (opening.RepairFileType && opening.RepairFileType());
        } else if (registered) {
            desktop.UnregisterFileType(ext);
        }
    }
    if (const IOptionsController *controller = opening.Controller) {
        edit.MonitoredHouse = controller->MonitoredHouse();
        edit.PowerStripHouse = controller->PowerStripHouse();
        edit.PowerStripUnit = controller->PowerStripUnit();
    }
    edit.Values.SpeechRecognition = opening.SpeechRecognition;
    return edit;
}

} // namespace lumidor
