// lumidor-test: threaded
// The listening socket the program's servers share: what a start, a failed start and a stop log,
// write and tell, for the socket alone and as the instance server uses it.
#include "comm/network_server.h"
#include "comm/server_socket.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "support/gateway_fixture.h"
#include "support/loopback_peer.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

const TSetting<bool> Switch{QLatin1String{"Probe"}, QLatin1String{"Listening"}, false};

TServerSocketTexts ProbeTexts()
{
    return {QStringLiteral("Probe listener"),
            QStringLiteral("Probe thread has crashed: "),
            QStringLiteral("Probe"),
            QStringLiteral("Starting probe at port: "),
            [](const QString &reason) -> QString { return QStringLiteral("Probe failed: ") + reason; },
            QStringLiteral("Stopping probe")};
}

// A connection thread that ends as soon as it is told.
class TIdleConnection final : public TConnectionThread
{
public:
    explicit TIdleConnection(int socket)
        : TConnectionThread(QStringLiteral("Probe connection"), QString()), m_socket(socket)
    {
    }
    ~TIdleConnection() override
    {
        Stop();
        ::close(m_socket);
    }
    void Abort() override { Terminate(); }

protected:
    void Execute() override
    {
        while (!WaitTerminated(std::chrono::seconds(60))) {
        }
    }

private:
    int m_socket;
};

TTcpListener::TThreadFactory IdleConnections()
{
    return [](int socket) { return std::make_unique<TIdleConnection>(socket); };
}

class ServerSocket : public ::testing::Test
{
protected:
    ServerSocket()
    {
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        TGatewayRig::TakeLogMessages();
    }
    ~ServerSocket() override { FreeSettings(); }

    TempXdg xdg;
};

TEST_F(ServerSocket, AFailedStartIsLoggedTurnsTheSwitchOffAndThenTellsTheHost)
{
    TLoopbackListener taken;
    Settings().Write(Switch, true);
    TServerSocket socket(ProbeTexts(), Switch);
    int told = 0;
    bool switchOffWhenTold = false;
    socket.SetStartFailedHandler([&] {
        ++told;
        switchOffWhenTold = !Settings().Read(Switch);
    });

    EXPECT_FALSE(socket.Start(taken.Port(), true, {}, IdleConnections()));

    EXPECT_FALSE(socket.Running());
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(switchOffWhenTold);
    const QStringList log = TGatewayRig::TakeLogMessages();
    ASSERT_EQ(log.size(), 2) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log[0], QStringLiteral("Starting probe at port: ") + QString::number(taken.Port()));
    // The system's reason for the refusal follows the text.
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("Probe failed: ")));
    EXPECT_GT(log[1].size(), QStringLiteral("Probe failed: ").size());
    // No stop for a server that never ran.
    socket.Stop();
    EXPECT_TRUE(TGatewayRig::TakeLogMessages().isEmpty());
}

TEST_F(ServerSocket, AFailedStartWithoutSettingsOrHostOnlyLogs)
{
    TLoopbackListener taken;
    FreeSettings();
    TServerSocket socket(ProbeTexts(), Switch);
    EXPECT_FALSE(socket.Start(taken.Port(), true, {}, IdleConnections()));
    EXPECT_EQ(TGatewayRig::TakeLogMessages().size(), 2);
    InstallSettings(std::make_unique<TThreadRegistryIniFile>());
}

TEST_F(ServerSocket, StartsOnceAndStopsOnceEndingItsConnections)
{
    Settings().Write(Switch, true);
    auto socket = std::make_unique<TServerSocket>(ProbeTexts(), Switch);
    ASSERT_TRUE(socket->Start(0, true, {}, IdleConnections()));
    const quint16 port = socket->Port();
    ASSERT_NE(port, 0);
    // A second start of a running server is no start.
    EXPECT_TRUE(socket->Start(0, true, {}, IdleConnections()));
    EXPECT_EQ(TGatewayRig::TakeLogMessages(),
              QStringList{QStringLiteral("Starting probe at port: 0")});

    const auto peer = TLoopbackPeer::Connect(port);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitUntil([&] { return socket->ConnectionCount() == 1; }));

    socket->Stop();
    EXPECT_FALSE(socket->Running());
    EXPECT_EQ(socket->ConnectionCount(), 0);
    socket->Stop();
    // The destructor of a stopped server says nothing more.
    socket.reset();
    EXPECT_EQ(TGatewayRig::TakeLogMessages(), QStringList{QStringLiteral("Stopping probe")});
    // Only a failed start touches the switch.
    EXPECT_TRUE(Settings().Read(Switch));
}

TEST_F(ServerSocket, TheInstanceServerKeepsItsLinesAndItsSwitch)
{
    TLoopbackListener taken;
    Settings().Write(keys::Controller::Server, true);
    TNetworkServerOptions options;
    options.Password = QByteArray("secret");
    options.LoopbackOnly = true;
    options.Port = taken.Port();
    TNetworkServer refused(options);
    EXPECT_FALSE(refused.StartServer());
    EXPECT_FALSE(Settings().Read(keys::Controller::Server));
    EXPECT_EQ(TGatewayRig::TakeLogMessages(),
              (QStringList{QStringLiteral("Starting server at port: ") + QString::number(taken.Port()),
                           QStringLiteral("Server could not be started, server has been disabled.")}));

    options.Port = 0;
    {
        TNetworkServer server(options);
        ASSERT_TRUE(server.StartServer());
        server.StopServer();
    }
    EXPECT_EQ(TGatewayRig::TakeLogMessages(),
              (QStringList{QStringLiteral("Starting server at port: 0"), QStringLiteral("Stopping server")}));
}

} // namespace
} // namespace lumidor::test
