#include "app/window/help_links.h"

#include "app/window/main_actions.h"
#include "platform/open_folder.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>

namespace lumidor {

QString LogFolderNotOpenedText(const QString &folder)
{
    return QStringLiteral("No file manager could open the log folder.\nThe log is in: ") +
           QDir::toNativeSeparators(folder);
}

void WireHelpLinks(TMainActions &actions, const TProgramPages &pages, const QString &logFolder,
                   std::function<void(const QUrl &)> openUrl)
{
    using A = TActionId;
    TMainActions *owner = &actions;
    actions.OnTriggered(A::Log, [owner, logFolder] {
        OpenFolder(logFolder, *owner, [logFolder] {
            CenteredMessageDlg(LogFolderNotOpenedText(logFolder), TMsgDlgType::mtInformation, mbOK);
        });
    });

    if (!openUrl)
        openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    const struct
    {
        A Id;
        QUrl Address;
    } links[] = {{A::HomePage, pages.HomePage}, {A::Community, pages.CommunityPage}};
    for (const auto &link : links) {
        actions.Action(link.Id)->setVisible(!link.Address.isEmpty());
        if (!link.Address.isEmpty())
            actions.OnTriggered(link.Id, [openUrl, address = link.Address] { openUrl(address); });
    }
    for (const A id : {A::DonateEUR, A::DonateUSD})
        actions.Action(id)->setVisible(false);
    actions.Menu(TMenuId::Donation)->menuAction()->setVisible(false);
}

} // namespace lumidor
