// The update check and the update dialog, as the main window offers them.

#include "app/main/file_association.h"
#include "app/window/main_form.h"
#include "app/main/program_block.h"
#include "app/update/update_box.h"
#include "program/build_settings.h"
#include "program/update_check.h"
#include "program/update_installer.h"

#include "comm/version.h"

#include <QAction>

namespace lumidor {

void TMainForm::CheckForUpdateAutomatic()
{
    // Without an update checker the call does nothing; the same holds for the action below.
    if (TUpdateChecker *checker = m_core->UpdateChecker())
        checker->CheckForUpdateAutomatic();
}

void TMainForm::CheckForUpdateActionExecute()
{
    if (TUpdateChecker *checker = m_core->UpdateChecker())
        checker->CheckForUpdateActionExecute();
}

// Fills in the options for the update box and shows it. When the box returns true, the window only
// records the pending update and starts the exit.
void TMainForm::ShowUpdateBox(const QString &message, bool downloadEnabled, const QString &offeredVersion)
{
    TUpdateBoxOptions options;
    options.BaseUrl = m_core->UpdateServer();
    // Where the program at its own path can't be updated in place, the box gets the Save route
    // instead of Install.
    options.Route = CanInstallUpdates(ProgramPath()) ? TUpdateRoute::Install : TUpdateRoute::Save;
    options.DownloadFolder = DataFolder();
    options.SaveFolder = DataFolder();
    options.OfferedVersion = offeredVersion;
    options.CurrentVersion = ProgramVersion().Version;
    options.PublicKey = UpdatePublicKey();
    // The namespace is needed: inside the class the plain name finds this method, which hides the
    // free function.
    if (lumidor::ShowUpdateBox(message, downloadEnabled, options, this)) {
        // Installed once the event loop has ended.
        SetUpdatePending(true);
        // Both the pending flag and the version are recorded before the exit starts, so whatever
        // runs on the way out can already read them.
        SetPendingUpdateVersion(offeredVersion);
        ExitActionExecute();
    }
}

} // namespace lumidor
