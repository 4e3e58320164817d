/*
 * Checks at start-up whether the document type still belongs to this program, asks the user about
 * a repair, and carries failures as exceptions up to CheckFileType, which shows them.
 */
#include "app/main/file_association.h"

#include "comm/exception.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/ui/message_dlg.h"

namespace lumidor {

namespace K = keys::Desktop;

void RegisterFileType(IDesktopIntegration &desktop, const QString &ext, const QString &programPath)
{
    QString error;
    if (!desktop.RegisterFileType(ext, programPath, &error))
        throw Exception(error);
}

bool RepairFileTypeDialog(IDesktopIntegration &desktop, const QString &programPath)
{
    const int answer = CenteredMessageDlg(
        QStringLiteral("x10 filetype is not associated anymore to this program. Do you want to repair this?"),
        TMsgDlgType::mtConfirmation, mbYesNo);
    if (answer == mrYes) {
        RegisterFileType(desktop, DocumentExtension, programPath);
        // Reached only when registration did not throw, so a failed repair leaves the stored value
        // untouched.
        Settings().Write(K::FileTypeRegistered, true);
        return true;
    }
    // Records the refusal; the check asks only while this setting is true, so later starts stay
    // quiet.
    Settings().Write(K::FileTypeRegistered, false);
    return false;
}

void CheckFileType(IDesktopIntegration &desktop, const QString &programPath)
{
    if (!FileTypeLost(Settings(), desktop, programPath))
        return;
    try {
        RepairFileTypeDialog(desktop, programPath);
    } catch (const Exception &e) {
        CenteredMessageDlg(e.Message(), TMsgDlgType::mtError, mbOK);
    }
}

} // namespace lumidor
