// The update check, the update dialog and the change request, as the main window offers them.

#include "app/build_settings.h"
#include "app/crash_handler.h"
#include "app/file_association.h"
#include "app/main_form.h"
#include "app/program_block.h"
#include "app/update/update_box.h"
#include "app/update/update_check.h"
#include "app/update/update_installer.h"

#include "comm/version.h"

#include <QAction>

namespace lumidor {

void TMainForm::CreateUpdateChecker()
{
    TUpdateChecker::TOptions options;
    // A server given in the window's options wins over the built-in address. ShowUpdateBox() makes
    // the same choice, so the check and the download use the same server; change both together.
    options.BaseUrl = m_options.UpdateServer ? *m_options.UpdateServer : UpdateServerBaseUrl();
    options.CurrentVersion = ProgramVersion().Version;
    // The checker reports through this function and leaves the box to the window. The captured
    // window owns the checker, so it outlives the callback's owner.
    options.ShowUpdateBox = [this](const QString &message, bool downloadEnabled, const QString &offered) {
        ShowUpdateBox(message, downloadEnabled, offered);
    };
    m_updateChecker = std::make_unique<TUpdateChecker>(std::move(options));
    m_updateChecker->StartTimer();
}

void TMainForm::CheckForUpdateAutomatic()
{
    if (m_updateChecker)
        m_updateChecker->CheckForUpdateAutomatic();
}

void TMainForm::CheckForUpdateActionExecute()
{
    if (m_updateChecker)
        m_updateChecker->CheckForUpdateActionExecute();
}

void TMainForm::ShowUpdateBox(const QString &message, bool downloadEnabled, const QString &offeredVersion)
{
    TUpdateBoxOptions options;
    options.BaseUrl = m_options.UpdateServer ? *m_options.UpdateServer : UpdateServerBaseUrl();
    // The route is worked out each time the box opens, from the place the program runs in: Install
    // if it can be replaced there, otherwise Save.
    options.Route = CanInstallUpdates(ProgramPath()) ? TUpdateRoute::Install : TUpdateRoute::Save;
    options.DownloadFolder = DataFolder();
    options.SaveFolder = DataFolder();
    options.OfferedVersion = offeredVersion;
    options.CurrentVersion = ProgramVersion().Version;
    options.PublicKey = UpdatePublicKey();
    // The qualifier is needed: inside this member the plain name would find the member itself,
    // which takes three arguments, and not the free function.
    if (lumidor::ShowUpdateBox(message, downloadEnabled, options, this)) {
        // Installed once the event loop has ended.
        SetUpdatePending(true);
        // The pending mark and the version are both set before the exit begins, because the
        // installation after the event loop relies on them. If the box returns false, neither is
        // touched and the program keeps running.
        SetPendingUpdateVersion(offeredVersion);
        ExitActionExecute();
    }
}

void TMainForm::ChangeRequestActionExecute()
{
    // An installed handler is used as it is. Otherwise a temporary one is built below, just for
    // this request.
    if (TCrashHandler *handler = InstalledCrashHandler()) {
        handler->ChangeRequest();
        return;
    }
    TCrashHandlerOptions options;
    options.SupportAddress = SupportMailAddress();
    TCrashHandler handler(std::move(options));
    // The temporary handler gets its host before the request is made, since it starts out with
    // only the support address.
    handler.SetHost(TCrashHandler::HostFor(*this));
    handler.ChangeRequest();
}

} // namespace lumidor
