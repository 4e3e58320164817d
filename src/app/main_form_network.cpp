// The window's side of the instance-to-instance link. A controller attached to this computer
// serves other instances through the network server, which the controller host creates with the
// controller and wires to the house document; the controller's Connect starts it when "Server"
// is on and Disconnect stops it. An instance whose controller is the network client shows its
// server's document: it arrives as "Network.x10" in the data folder, is opened read-only here
// and gets its pictures as bytes from the server.

#include "app/main_form.h"

#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/house_network.h"
#include "house/ui/device_pictures.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/message_dlg.h"

#include <QPixmap>
#include <QThread>

namespace lumidor {

void TMainForm::ServerStartFailed()
{
    // Written first: the next start must not try again even if the box is never answered.
    Settings().Write(keys::Controller::Server, false);
    auto tell = [] {
        CenteredMessageDlg(QStringLiteral("Server could not be started, server has been disabled."),
                           TMsgDlgType::mtError, mbOK);
    };
    if (QThread::currentThread() == thread())
        tell();
    else
        QMetaObject::invokeMethod(this, tell, Qt::QueuedConnection);
}

bool TMainForm::OpenReceivedFile(const QString &fileName)
{
    if (m_destroying || m_pageControl == nullptr)
        return false;
    // Without document mode this closes at once, no question asked: the document is the
    // server's, never changed here.
    m_documents->CloseActionExecute();
    TDocumentController::SetLastOpenedFile(fileName);
    const bool opened = m_documents->OpenHouseFile(false);
    m_pageControl->House().DisableEditing();
    return opened;
}

void TMainForm::AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg)
{
    if (m_destroying || m_pageControl == nullptr)
        return;
    AssignReceivedImage(m_pageControl->House(), house, unit, isOn, jpeg);
}

} // namespace lumidor
