#pragma once

// A network server on 127.0.0.1 (a free port) in front of a controller rig, with short
// timings, a recording house document, and the helpers the server and client tests share.

#include "comm/network_server.h"
#include "support/gateway_fixture.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace lumidor::test {

// The server's house document as the tests set it.
class TFakeNetworkDocument final : public INetworkDocument
{
public:
    QString DocumentFileName() const override;
    QByteArray HouseSnapshot(int pictureSize) override;
    std::vector<TNetworkPicture> DevicePictures() override;
    void RoomCommand(int roomIndex, TX10Function function, const QString &source) override;

    void SetFileName(const QString &name);
    void SetPictures(std::vector<TNetworkPicture> pictures);
    QStringList RoomCommands() const;

private:
    mutable std::mutex m_lock;
    QString m_fileName;
    std::vector<TNetworkPicture> m_pictures;
    QStringList m_roomCommands;
};

// The client's house document: records what it was given.
class TFakeClientDocument final : public INetworkClientDocument
{
public:
    bool OpenReceivedFile(const QString &fileName) override;
    void AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg) override;

    void SetOpenResult(bool result);
    QStringList Opened() const;
    std::vector<TNetworkPicture> Images() const;

private:
    mutable std::mutex m_lock;
    bool m_openResult = true;
    QStringList m_opened;
    std::vector<TNetworkPicture> m_images;
};

// Timings of a few milliseconds for the waits the tests do not look at.
TNetworkTimings ShortNetworkTimings();

inline const QByteArray TestServerPassword = QByteArrayLiteral("Open sesame");

// A server on 127.0.0.1 at a free port with `password` and short timings.
TNetworkServerOptions LoopbackServerOptions(QByteArray password = TestServerPassword);

struct TNetworkServerRig
{
    explicit TNetworkServerRig(TInterfaceKind kind = TInterfaceKind::CM11A,
                               const std::function<void(TNetworkServerOptions &)> &adjust = {});
    ~TNetworkServerRig();

    // A raw client connected to the server; logged in when `login`.
    std::unique_ptr<class TLoopbackPeer> Connect(bool login);

    TGatewayRig rig;
    std::shared_ptr<TFakeNetworkDocument> document = std::make_shared<TFakeNetworkDocument>();
    std::shared_ptr<TNetworkServer> server;
};

} // namespace lumidor::test
