// The instance-to-instance link as the main window hosts it. A controller attached to this
// computer serves other instances through the network server, which the window creates with
// the controller and wires to the house document; the controller's Connect starts it when
// "Server" is on and Disconnect stops it. An instance whose controller is the network client
// shows its server's document: it arrives as "Network.x10" in the data folder, is opened
// read-only and gets its pictures as bytes from the server.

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

// The network client's way to the shown document. It outlives the window's part in it: the
// window detaches it before it goes, and every call after that does nothing. Main thread only.
class TMainFormClientDocument final : public INetworkClientDocument
{
public:
    explicit TMainFormClientDocument(TMainForm *form) : m_form(form) {}
    void Detach() { m_form = nullptr; }

    bool OpenReceivedFile(const QString &fileName) override
    {
        return m_form != nullptr && m_form->OpenReceivedFile(fileName);
    }
    void AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg) override
    {
        if (m_form != nullptr)
            m_form->AssignImage(house, unit, isOn, jpeg);
    }

private:
    TMainForm *m_form;
};

std::unique_ptr<TX10_Gateway> TMainForm::CreateNetworkClient(const QString &host, THouseCode house,
                                                             TGatewayCallbacks callbacks)
{
    const int port =
        Settings().ReadInteger(keys::Network::Section, keys::Network::ClientPort, DefaultNetworkPort);
    TNetworkClientOptions options =
        NetworkClientOptionsFromSettings(host, port > 0 && port < 65536 ? quint16(port) : DefaultNetworkPort);
    options.DataFolder = DataFolder();
    if (m_options.ConfigureClient)
        m_options.ConfigureClient(options);
    return std::make_unique<TX10_Network>(std::move(options), house, std::move(callbacks));
}

void TMainForm::WireNetwork()
{
    if (auto *client = dynamic_cast<TX10_Network *>(m_gateway.get())) {
        m_clientDocument = std::make_shared<TMainFormClientDocument>(this);
        client->SetClientDocument(m_clientDocument);
        client->SetLocalAddressSink([this](const QString &address) { SetLocalIP(address); });
        return;
    }
    auto *direct = dynamic_cast<TX10_Direct *>(m_gateway.get());
    if (direct == nullptr || m_pageControl == nullptr)
        return;
    TNetworkServerOptions options = NetworkServerOptionsFromSettings();
    if (m_options.ConfigureServer)
        m_options.ConfigureServer(options);
    m_networkServer = std::make_shared<TNetworkServer>(std::move(options));
    m_networkServer->SetGateway(direct);
    m_networkServer->SetDocument(std::make_shared<THouseNetworkDocument>(
        m_pageControl->House(), [](TUnitType type) { return DefaultDevicePicture(type).toImage(); },
        [] { return LastOpenedFile(); }));
    m_networkServer->SetLocalAddressSink([this](const QString &address) { SetLocalIP(address); });
    m_networkServer->SetStartFailedHandler([this] { ServerStartFailed(); });
    direct->SetNetworkServer(m_networkServer);
    direct->SetClientBroadcast(m_networkServer);
}

void TMainForm::StopNetwork()
{
    if (m_clientDocument)
        m_clientDocument->Detach();
    if (!m_networkServer)
        return;
    if (auto *direct = dynamic_cast<TX10_Direct *>(m_gateway.get())) {
        direct->SetClientBroadcast(nullptr);
        direct->SetNetworkServer(nullptr);
    }
    // Every client's thread is joined here: none of them reaches the house or the controller
    // object afterwards.
    m_networkServer->StopServer();
    m_networkServer->SetDocument(nullptr);
    m_networkServer->SetGateway(nullptr);
    m_networkServer.reset();
}

void TMainForm::ServerStartFailed()
{
    // Written first: the next start must not try again even if the box is never answered.
    Settings().WriteBool(keys::Controller::Section, keys::Controller::Server, false);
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
    CloseActionExecute();
    SetLastOpenedFile(fileName);
    const bool opened = OpenHouseFile(false);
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
