#include "app/window/help_links.h"

#include "app/window/main_actions.h"
#include "platform/desktop_open.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QDir>
#include <QMenu>

namespace lumidor {

namespace {

// Writes the change request's log and hands the mail to the mail program, through the
// program's crash handler (which knows the same support address) or one of its own.
bool SendChangeRequest(const QString &supportAddress, const TCrashHost &host)
{
    if (TCrashHandler *installed = InstalledCrashHandler())
        return installed->ChangeRequest();
    TCrashHandlerOptions options;
    options.SupportAddress = supportAddress;
    TCrashHandler handler(std::move(options));
    handler.SetHost(host);
    return handler.ChangeRequest();
}

} // namespace

QString LogFolderNotOpenedText(const QString &folder)
{
    return QStringLiteral("No file manager could open the log folder.\nThe log is in: ") +
           QDir::toNativeSeparators(folder);
}

QString PageNotOpenedText(const QUrl &address)
{
    return QStringLiteral("No browser could open the page.\nOpen this address by hand: ") +
           address.toString();
}

QString ChangeRequestNotSentText(const QString &supportAddress)
{
    return QStringLiteral("Neither a mail program nor a mail link could be opened.\nMail your report or "
                          "request to: ") +
           supportAddress;
}

void OpenPage(const QUrl &address, QObject &owner, const std::function<void(const QUrl &)> &openUrl)
{
    if (openUrl) {
        openUrl(address);
        return;
    }
    OpenAddress(address, owner, [address] {
        CenteredMessageDlg(PageNotOpenedText(address), TMsgDlgType::mtInformation, mbOK);
    });
}

void WireHelpLinks(TMainActions &actions, const TProgramPages &pages, const QString &logFolder,
                   TCrashHost crashHost, std::function<void(const QUrl &)> openUrl)
{
    using A = TActionId;
    TMainActions *owner = &actions;
    actions.OnTriggered(A::Log, [owner, logFolder] {
        OpenFolder(logFolder, *owner, [logFolder] {
            CenteredMessageDlg(LogFolderNotOpenedText(logFolder), TMsgDlgType::mtInformation, mbOK);
        });
    });

    const struct
    {
        A Id;
        QUrl Address;
    } links[] = {{A::HomePage, pages.HomePage}, {A::Community, pages.CommunityPage}};
    for (const auto &link : links) {
        actions.Action(link.Id)->setVisible(!link.Address.isEmpty());
        if (!link.Address.isEmpty())
            actions.OnTriggered(
                link.Id, [owner, openUrl, address = link.Address] { OpenPage(address, *owner, openUrl); });
    }
    for (const A id : {A::DonateEUR, A::DonateUSD})
        actions.Action(id)->setVisible(false);
    actions.Menu(TMenuId::Donation)->menuAction()->setVisible(false);

    // The change request goes to the support address: without one it has nowhere to go. The mail
    // program cannot be followed up once it took the mail; the "mailto:" link can.
    const QString support = pages.SupportAddress;
    actions.Action(A::ChangeRequest)->setVisible(!support.isEmpty());
    if (!support.isEmpty())
        actions.OnTriggered(A::ChangeRequest, [owner, support, host = std::move(crashHost)] {
            if (SendChangeRequest(support, host))
                return;
            OpenAddress(MailtoUrl(support, TCrashHandler::ChangeRequestSubject), *owner, [support] {
                CenteredMessageDlg(ChangeRequestNotSentText(support), TMsgDlgType::mtInformation, mbOK);
            });
        });
}

} // namespace lumidor
