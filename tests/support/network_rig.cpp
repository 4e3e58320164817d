#include "support/network_rig.h"

#include "comm/base64.h"
#include "support/loopback_peer.h"

namespace lumidor::test {

using namespace std::chrono_literals;

QString TFakeNetworkDocument::DocumentFileName() const
{
    std::lock_guard guard(m_lock);
    return m_fileName;
}

QByteArray TFakeNetworkDocument::HouseSnapshot(int pictureSize)
{
    return QByteArrayLiteral("snapshot ") + QByteArray::number(pictureSize);
}

std::vector<TNetworkPicture> TFakeNetworkDocument::DevicePictures()
{
    std::lock_guard guard(m_lock);
    return m_pictures;
}

void TFakeNetworkDocument::RoomCommand(int roomIndex, TX10Function function, const QString &source)
{
    std::lock_guard guard(m_lock);
    m_roomCommands.append(QString::number(roomIndex) + QLatin1Char(' ') + QString::number(int(function)) +
                          QLatin1Char(' ') + source);
}

void TFakeNetworkDocument::SetFileName(const QString &name)
{
    std::lock_guard guard(m_lock);
    m_fileName = name;
}

void TFakeNetworkDocument::SetPictures(std::vector<TNetworkPicture> pictures)
{
    std::lock_guard guard(m_lock);
    m_pictures = std::move(pictures);
}

QStringList TFakeNetworkDocument::RoomCommands() const
{
    std::lock_guard guard(m_lock);
    return m_roomCommands;
}

bool TFakeClientDocument::OpenReceivedFile(const QString &fileName)
{
    std::lock_guard guard(m_lock);
    m_opened.append(fileName);
    return m_openResult;
}

void TFakeClientDocument::AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg)
{
    std::lock_guard guard(m_lock);
    m_images.push_back({house, unit, isOn, jpeg});
}

void TFakeClientDocument::SetOpenResult(bool result)
{
    std::lock_guard guard(m_lock);
    m_openResult = result;
}

QStringList TFakeClientDocument::Opened() const
{
    std::lock_guard guard(m_lock);
    return m_opened;
}

std::vector<TNetworkPicture> TFakeClientDocument::Images() const
{
    std::lock_guard guard(m_lock);
    return m_images;
}

TNetworkTimings ShortNetworkTimings()
{
    TNetworkTimings timings;
    timings.IdlePass = 20ms;
    timings.PayloadTimeout = 2000ms;
    timings.RefusedRequestPause = 5ms;
    timings.WrongLoginPause = 5ms;
    timings.LoginDeadline = 10s;
    timings.LookupRetry = 5ms;
    timings.LookupAttempts = 1;
    timings.ClientPass = 10ms;
    timings.KeepAlive = 10s;
    timings.Reconnect = 5ms;
    timings.LoginRefusedPause = 5ms;
    timings.ReopenPause = 5ms;
    timings.ConnectTimeout = 2s;
    return timings;
}

TNetworkServerOptions LoopbackServerOptions(QByteArray password)
{
    TNetworkServerOptions options;
    options.Port = 0;
    options.LoopbackOnly = true;
    options.Password = std::move(password);
    options.Timings = ShortNetworkTimings();
    return options;
}

TNetworkServerRig::TNetworkServerRig(TInterfaceKind kind, const std::function<void(TNetworkServerOptions &)> &adjust)
    : rig(kind)
{
    TNetworkServerOptions options = LoopbackServerOptions();
    if (adjust)
        adjust(options);
    server = std::make_shared<TNetworkServer>(options);
    server->SetGateway(rig.gateway.get());
    server->SetDocument(document);
    rig.gateway->SetClientBroadcast(server);
    server->StartServer();
}

TNetworkServerRig::~TNetworkServerRig()
{
    rig.gateway->SetClientBroadcast(nullptr);
    server->StopServer();
}

std::unique_ptr<TLoopbackPeer> TNetworkServerRig::Connect(bool login)
{
    auto peer = TLoopbackPeer::Connect(server->Port());
    if (peer && login) {
        peer->Send(EncodeMessage(TGetConnectedMessage{ProtocolVersion, Base64Encode(TestServerPassword)}));
        const auto answer = peer->Read();
        const auto *result = std::get_if<TSetConnectedMessage>(&answer.Message);
        if (!answer.Ok() || !result || result->Result != TLoginResult::Accepted)
            return nullptr;
    }
    return peer;
}

} // namespace lumidor::test
