// lumidor-test: threaded
#include "comm/base64.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/data_protection.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

QByteArray Header(int command, std::int32_t value)
{
    return EncodeHeader({static_cast<TNetworkCommand>(command), value});
}

TEST(NetworkServer, AnswersEachLoginAsTheTableSays)
{
    TWatchdog watchdog("login table");
    TNetworkServerRig net;
    struct Case
    {
        const char *what;
        QByteArray password;
        std::int32_t version;
        TLoginResult result;
        const char *logLine;
    };
    const Case cases[] = {
        {"right password", Base64Encode(TestServerPassword), 7, TLoginResult::Accepted, "Client authorized"},
        {"wrong password", Base64Encode("Kelvinto"), 7, TLoginResult::NotAuthorized, "Client not authorized"},
        {"undecodable", "abc", 7, TLoginResult::NotAuthorized, "Client not authorized"},
        {"no password", "", 7, TLoginResult::NotAuthorized, nullptr},
        {"older client", Base64Encode(TestServerPassword), 6, TLoginResult::ClientOlder,
         "Client protocol version (6) older than server protocol version (7)"},
        {"newer client", Base64Encode(TestServerPassword), 8, TLoginResult::ClientNewer,
         "Client protocol version (8) newer than server protocol version (7)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TGatewayRig::TakeLogMessages();
        auto peer = net.Connect(false);
        ASSERT_TRUE(peer);
        peer->Send(EncodeMessage(TGetConnectedMessage{c.version, c.password}));
        const auto answer = peer->Read();
        const auto connected = As<TSetConnectedMessage>(answer);
        ASSERT_TRUE(connected);
        EXPECT_EQ(connected->Result, c.result);
        // Only a logged-in client gets answers; any other is closed on its next request.
        peer->Send(EncodeMessage(TGetStatusMessage{}));
        if (c.result == TLoginResult::Accepted)
            EXPECT_TRUE(As<TSetStatusMessage>(peer->Read()));
        else
            EXPECT_TRUE(peer->WaitClosed());
        const QStringList log = TGatewayRig::TakeLogMessages();
        if (c.logLine) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine))) << log.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QString::fromLatin1(c.password)) && !c.password.isEmpty());
    }
}

TEST(NetworkServer, ClosesConnectionsThatBreakTheRules)
{
    TWatchdog watchdog("protocol violations");
    TNetworkServerRig net;
    struct Case
    {
        const char *what;
        bool login;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"device command before login", false, EncodeMessage(TDeviceCommandMessage{})},
        {"status request before login", false, EncodeMessage(TGetStatusMessage{})},
        {"negative login length", false, Header(19, -1)},
        {"oversize login length", false, Header(19, 0x40000000)},
        {"unknown command", true, Header(99, 0)},
        {"a command of the server's own", true, Header(6, 0)},
        {"negative source length", true, Header(1, -5)},
        {"oversize source length", true, Header(1, MaxNetworkTextLength + 1)},
        {"oversize client ID", true, Header(8, 0x7fffffff)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = net.Connect(c.login);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(peer->Send(c.bytes));
        EXPECT_TRUE(peer->WaitClosed(5s));
    }
    EXPECT_TRUE(WaitUntil([&] { return net.server->ClientCount() == 0; }));
    EXPECT_EQ(net.rig.gateway->Calls(), QStringList());
}

TEST(NetworkServer, ClosesAConnectionThatDoesNotLogInInTime)
{
    TWatchdog watchdog("login deadline");
    TNetworkServerRig net(TInterfaceKind::CM11A, [](TNetworkServerOptions &o) { o.Timings.LoginDeadline = 100ms; });
    auto idle = net.Connect(false);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->WaitClosed(5s));
    // A connection that logs in in time stays.
    auto quick = net.Connect(true);
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->Silent(300ms));
    quick->Send(EncodeMessage(TGetStatusMessage{}));
    EXPECT_TRUE(As<TSetStatusMessage>(quick->Read()));
}

TEST(NetworkServer, SendsBroadcastsInOrderOnTheNextIdlePass)
{
    TWatchdog watchdog("broadcasts");
    TNetworkServerRig net;
    net.server->BroadcastStatus(); // nobody connected: nothing queued, nothing kept
    auto peer = net.Connect(true);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitUntil([&] { return net.server->ClientCount() == 1; }));
    EXPECT_TRUE(peer->Silent(100ms));

    net.rig.gateway->BroadcastDeviceStatus('B', 4, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                           QStringLiteral("PLC"));
    net.server->BroadcastMonitoredHouseCode('C');
    net.server->BroadcastInterface();

    const auto update = peer->Read();
    const auto device = As<TUpdateCommandMessage>(update);
    ASSERT_TRUE(device) << int(update.Status) << " " << int(update.Header.Command);
    EXPECT_EQ(device->House, 'B');
    EXPECT_EQ(device->Unit, 4);
    EXPECT_EQ(device->Function, TX10Function::On);
    EXPECT_EQ(device->Source, QStringLiteral("PLC"));
    const auto house = As<TSetMonitoredHouseCodeMessage>(peer->Read());
    ASSERT_TRUE(house);
    EXPECT_EQ(house->House, 'C');
    // The gateway is not active: the server reports that it has no usable controller.
    const auto type = As<TSetInterfaceTypeMessage>(peer->Read());
    ASSERT_TRUE(type);
    EXPECT_EQ(type->InterfaceKind, NoActiveInterfaceKind);
    EXPECT_EQ(type->Flags, 0u);
}

// One bound on the connections from one address, 10 unless the options say otherwise: the one
// beyond it is refused, the others keep working.
TEST(NetworkServer, RefusesTheConnectionBeyondItsBoundFromOneAddress)
{
    TWatchdog watchdog("connection limit");
    struct Case
    {
        const char *what;
        std::optional<int> perAddress; // none: the default
        int held;
    };
    const Case cases[] = {{"the eleventh by default", std::nullopt, 10}, {"a bound set above ten", 12, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TNetworkServerRig net(TInterfaceKind::CM11A, [&](TNetworkServerOptions &o) {
            if (c.perAddress)
                o.ConnectionLimits.MaxPerAddress = *c.perAddress;
        });
        std::vector<std::unique_ptr<TLoopbackPeer>> peers;
        for (int i = 0; i < c.held; ++i) {
            peers.push_back(net.Connect(false));
            ASSERT_TRUE(peers.back());
        }
        ASSERT_TRUE(WaitUntil([&] { return net.server->ClientCount() == c.held; }));
        TGatewayRig::TakeLogMessages();
        auto beyond = net.Connect(false);
        ASSERT_TRUE(beyond);
        EXPECT_TRUE(beyond->WaitClosed());
        const QStringList log = TGatewayRig::TakeLogMessages();
        EXPECT_TRUE(
            log.contains(QStringLiteral("Server: connection refused because 127.0.0.1 has too many connections")));
        EXPECT_EQ(net.server->CountByAddress(QStringLiteral("127.0.0.1")), c.held);
        // The others keep working.
        for (auto &peer : peers) {
            peer->Send(EncodeMessage(TGetConnectedMessage{ProtocolVersion, Base64Encode(TestServerPassword)}));
            EXPECT_TRUE(As<TSetConnectedMessage>(peer->Read()));
        }
        // A freed place can be taken again once its thread has ended.
        peers.pop_back();
        ASSERT_TRUE(WaitUntil([&] {
            return net.server->ClientCount() == c.held - 1 && net.server->ConnectionCount() == c.held - 1;
        }));
        auto again = net.Connect(true);
        EXPECT_TRUE(again);
    }
}

TEST(NetworkServer, RefusesConnectionsBeyondItsCapAtOnceAndServesTheOthers)
{
    TWatchdog watchdog("connection cap");
    TNetworkServerRig net(TInterfaceKind::CM11A,
                          [](TNetworkServerOptions &o) { o.ConnectionLimits.MaxConnections = 3; });
    auto served = net.Connect(true);
    ASSERT_TRUE(served);
    std::vector<std::unique_ptr<TLoopbackPeer>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(net.Connect(false));
        ASSERT_TRUE(idle.back());
    }
    ASSERT_TRUE(WaitUntil([&] { return net.server->ClientCount() == 3; }));
    TGatewayRig::TakeLogMessages();
    for (int i = 0; i < 4; ++i) {
        auto refused = net.Connect(false);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->WaitClosed(5s)) << i;
    }
    const QStringList log = TGatewayRig::TakeLogMessages();
    // Refused before any thread was made for it: no "Client connected", one line per minute.
    EXPECT_EQ(
        log.filter(QStringLiteral("refused")),
        QStringList{QStringLiteral("Server: connection from 127.0.0.1 refused, 3 connections are open")});
    EXPECT_TRUE(log.filter(QStringLiteral("Client connected")).isEmpty());
    served->Send(EncodeMessage(TGetStatusMessage{}));
    EXPECT_TRUE(As<TSetStatusMessage>(served->Read()));
    EXPECT_EQ(net.server->ClientCount(), 3);
}

TEST(NetworkServer, RefusesEveryLoginWhileItsPasswordCannotBeRead)
{
    TWatchdog watchdog("unreadable password");
    TNetworkServerRig net(TInterfaceKind::CM11A, [](TNetworkServerOptions &o) {
        SetDataProtection(std::make_unique<TKeyFileDataProtection>(DefaultProtectionKeyFileName()));
        for (const TPasswordSetting &password : {keys::Passwords::ServerPassword, keys::Passwords::ClientPassword})
            Settings().WriteString(password.Section, password.Key, QStringLiteral("protected:1:####"));
        o.Password = NetworkServerOptionsFromSettings().Password;
    });
    EXPECT_TRUE(TGatewayRig::TakeLogMessages().contains(PasswordUnreadableLine));
    // This instance's client does not fall back to the default either: it offers no password.
    EXPECT_EQ(NetworkClientOptionsFromSettings(QStringLiteral("127.0.0.1"), 1).PasswordBase64, QString());
    for (const QByteArray &password :
         {Base64Encode(DefaultPassword().toUtf8()), QByteArray(), QByteArray("####")}) {
        SCOPED_TRACE(password.toStdString());
        auto peer = net.Connect(false);
        ASSERT_TRUE(peer);
        peer->Send(EncodeMessage(TGetConnectedMessage{ProtocolVersion, password}));
        const auto connected = As<TSetConnectedMessage>(peer->Read());
        ASSERT_TRUE(connected);
        EXPECT_EQ(connected->Result, TLoginResult::NotAuthorized);
    }
    EXPECT_EQ(Settings().ReadString(QString(), keys::Passwords::ServerPassword.Key, QString()),
              QStringLiteral("protected:1:####"));
    SetDataProtection(nullptr);
}

TEST(NetworkServer, ReportsTheDimMemorySettingAsItStandsWhenTheInterfaceGoesOut)
{
    TWatchdog watchdog("dim memory flag");
    TNetworkServerRig net;
    net.rig.gateway->SetActive(true);
    auto peer = net.Connect(true);
    ASSERT_TRUE(peer);
    for (const bool emulate : {false, true, false}) {
        SCOPED_TRACE(emulate);
        Settings().Write(keys::Tweaks::EmulationDimMemoryTweak, emulate);
        // Asked for, and broadcast.
        peer->Send(EncodeMessage(TGetInterfaceTypeMessage{}));
        net.server->BroadcastInterface();
        for (int i = 0; i < 2; ++i) {
            const auto type = As<TSetInterfaceTypeMessage>(peer->Read());
            ASSERT_TRUE(type);
            EXPECT_EQ((type->Flags & InterfaceFlagEmulateDimMemory) != 0, emulate);
            EXPECT_EQ(type->Flags & ~InterfaceFlagEmulateDimMemory,
                      InterfaceFlagStatusRequest | InterfaceFlagAllLightsOff);
        }
    }
    net.rig.gateway->SetActive(false);
}

TEST(NetworkServer, ADuplicateClientIdClosesTheOtherConnection)
{
    TWatchdog watchdog("duplicate ID");
    TNetworkServerRig net;
    auto first = net.Connect(true);
    auto second = net.Connect(true);
    ASSERT_TRUE(first && second);
    first->Send(EncodeMessage(TGetInterfaceTypeMessage{QStringLiteral("panel")}));
    EXPECT_TRUE(As<TSetInterfaceTypeMessage>(first->Read()));
    TGatewayRig::TakeLogMessages();
    second->Send(EncodeMessage(TGetInterfaceTypeMessage{QStringLiteral("panel")}));
    EXPECT_TRUE(As<TSetInterfaceTypeMessage>(second->Read()));
    EXPECT_TRUE(first->WaitClosed());
    const QStringList log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("Closing socket as this device already has a socket connected")));
    EXPECT_TRUE(log.contains(QStringLiteral("ID that connected twice: panel")));
    second->Send(EncodeMessage(TGetStatusMessage{}));
    EXPECT_TRUE(As<TSetStatusMessage>(second->Read()));
}

TEST(NetworkServer, CarriesOutRequestsAgainstTheControllerAndTheHouse)
{
    TWatchdog watchdog("requests");
    TNetworkServerRig net;
    net.rig.gateway->SetActive(true);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Kitchen.x10"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[House]\r\n");
    }
    net.document->SetFileName(name);
    net.document->SetPictures({{'A', 2, true, QByteArrayLiteral("jpeg-on")}, {'A', 2, false, "jpeg-off"}});
    auto peer = net.Connect(true);
    ASSERT_TRUE(peer);

    peer->Send(EncodeMessage(TGetFileMessage{NoFileSignature}));
    const auto file = As<TSetFileMessage>(peer->Read());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Data, QByteArrayLiteral("[House]\r\n"));
    EXPECT_EQ(file->Signature, FileSignature(name));
    // With the current signature: no answer, the next request's answer comes first.
    peer->Send(EncodeMessage(TGetFileMessage{file->Signature}));
    peer->Send(EncodeMessage(TGetMonitoredHouseCodeMessage{}));
    EXPECT_TRUE(As<TSetMonitoredHouseCodeMessage>(peer->Read()));

    peer->Send(EncodeMessage(TGetImagesMessage{}));
    const auto on = As<TSetImageMessage>(peer->Read());
    const auto off = on ? As<TSetImageMessage>(peer->Read()) : std::nullopt;
    ASSERT_TRUE(on && off);

    peer->Send(EncodeMessage(TGetFileSmallMessage{NoFileSignature, 48}));
    // This program's client does not take the snapshot: read it raw.
    const TNetworkHeader small = DecodeHeader(peer->ReadRaw(NetworkHeaderSize).constData());
    EXPECT_EQ(small.Command, TNetworkCommand::SetFileSmall);
    ASSERT_EQ(small.Value, 11);
    EXPECT_EQ(peer->ReadRaw(4 + small.Value).mid(4), QByteArrayLiteral("snapshot 48"));

    peer->Send(EncodeMessage(TRoomCommandMessage{TX10Function::AllLightsOn, 1, QStringLiteral("10.0.0.9")}));
    peer->Send(EncodeMessage(TDeviceCommandMessage{'A', 5, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                                   TDimDuration::Seconds3_7, QStringLiteral("10.0.0.9")}));
    peer->Send(EncodeMessage(TKeepAliveMessage{}));
    EXPECT_TRUE(As<TKeepAliveMessage>(peer->Read()));
    EXPECT_EQ(net.document->RoomCommands(), QStringList{QStringLiteral("1 %1 10.0.0.9").arg(int(TX10Function::AllLightsOn))});
    ASSERT_TRUE(net.rig.gateway->WaitForCalls(1));
    EXPECT_TRUE(net.rig.gateway->Calls().first().startsWith(QStringLiteral("DeviceFunction 10.0.0.9 A 5 On")))
        << net.rig.gateway->Calls().first().toStdString();

    peer->Send(EncodeMessage(TGetInterfaceTypeMessage{}));
    const auto type = As<TSetInterfaceTypeMessage>(peer->Read());
    ASSERT_TRUE(type);
    EXPECT_EQ(type->InterfaceKind, 1);
    EXPECT_EQ(type->Flags, InterfaceFlagStatusRequest | InterfaceFlagAllLightsOff | InterfaceFlagEmulateDimMemory);
    net.rig.gateway->SetActive(false);
}

TEST(NetworkServer, DropsAClientThatDoesNotRead)
{
    TWatchdog watchdog("slow reader", std::chrono::seconds(60));
    TNetworkServerRig net(TInterfaceKind::CM11A, [](TNetworkServerOptions &o) {
        o.MaxQueuedItems = 16;
        o.Timings.PayloadTimeout = 300ms;
    });
    auto peer = net.Connect(true);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitUntil([&] { return net.server->ClientCount() == 1; }));
    const QString source(MaxNetworkTextLength, QLatin1Char('x'));
    for (int i = 0; i < 100000 && net.server->ClientCount() > 0; ++i)
        net.server->BroadcastDeviceStatus('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0, source);
    EXPECT_TRUE(WaitUntil([&] { return net.server->ClientCount() == 0; }));
}

TEST(NetworkServer, StopsPromptlyWithClientsInTheirLongestWaits)
{
    TWatchdog watchdog("stop");
    TNetworkServerRig net(TInterfaceKind::CM11A, [](TNetworkServerOptions &o) {
        o.Timings = TNetworkTimings{}; // the real pauses
    });
    auto refused = net.Connect(false);
    auto waiting = net.Connect(false);
    ASSERT_TRUE(refused && waiting);
    refused->Send(EncodeMessage(TGetStatusMessage{}));                              // 5 s pause
    waiting->Send(EncodeMessage(TGetConnectedMessage{ProtocolVersion, QByteArray()})); // 10 s pause
    EXPECT_TRUE(As<TSetConnectedMessage>(waiting->Read()));
    const auto start = std::chrono::steady_clock::now();
    net.server->StopServer();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(net.server->Running());
}

} // namespace
} // namespace lumidor::test
