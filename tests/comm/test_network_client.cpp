// lumidor-test: threaded
#include "comm/base64.h"
#include "comm/log.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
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

// Builds the bytes a client is expected to send right after connecting, in this order. The default
// signature stands for a client that holds no document yet, which is the case for a rig with a
// fresh data folder.
QByteArray LoginBurst(const QString &passwordBase64, std::int32_t signature = NoFileSignature)
{
    return EncodeMessage(TGetConnectedMessage{ProtocolVersion, passwordBase64.toLatin1()}) +
           EncodeMessage(TGetInterfaceTypeMessage{}) + EncodeMessage(TGetMonitoredHouseCodeMessage{}) +
           EncodeMessage(TGetStatusMessage{}) + EncodeMessage(TGetFileMessage{signature});
}

// A client controller object with short timings, connecting to 127.0.0.1:port.
struct TClientRig
{
    explicit TClientRig(quint16 port, const std::function<void(TNetworkClientOptions &)> &adjust = {})
    {
        TNetworkClientOptions options;
        options.Host = QStringLiteral("127.0.0.1");
        options.Port = port;
        options.PasswordBase64 = QString::fromLatin1(Base64Encode(TestServerPassword));
        options.DataFolder = data.path();
        options.Timings = ShortNetworkTimings();
        // The adjustment runs after the defaults and before the client is built, so a test can
        // override single options. The password is copied afterwards and so matches what the
        // client really uses.
        if (adjust)
            adjust(options);
        password = options.PasswordBase64;
        // The callback keeps a pointer to this rig and counts in an atomic, so the test can read
        // the counter while the client is working.
        client = std::make_unique<TX10_Network>(options, 'A', TGatewayCallbacks{[this] { ++refreshes; }, {}, {}, {}});
        client->SetClientDocument(document);
    }
    // The client goes first, while the counter its callback raises, its document and its data
    // folder still exist.
    ~TClientRig() { client.reset(); }

    QTemporaryDir data;
    QString password;
    std::atomic<int> refreshes{0};
    std::shared_ptr<TFakeClientDocument> document = std::make_shared<TFakeClientDocument>();
    std::unique_ptr<TX10_Network> client;
};

class NetworkClient : public ::testing::Test
{
protected:
    TGatewayRig env; // settings, folders and an empty log
};

TEST_F(NetworkClient, SendsTheExactLoginBurstAndNeverLogsThePassword)
{
    TWatchdog watchdog("login burst");
    TLoopbackListener server;
    TClientRig rig(server.Port());
    EXPECT_EQ(rig.client->InterfaceName(), QStringLiteral("Network"));
    EXPECT_EQ(rig.client->InterfaceKind(), TInterfaceKind::Network);
    // Checked before Connect: this is the set the client assumes until a server names its
    // controller, the same one the table in the next test expects for kind 1.
    EXPECT_EQ(rig.client->Capabilities().Bits(), 0x1D001u);
    rig.client->Connect();
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    const QByteArray expected = LoginBurst(rig.password);
    // Reads exactly as many bytes as the burst has, so the comparison covers the order and the
    // encoding of all five messages.
    EXPECT_EQ(peer->ReadRaw(expected.size()), expected);
    ASSERT_TRUE(WaitUntil([&] { return rig.client->ConnectionOpen(); }));
    const QStringList log = TGatewayRig::TakeLogMessages();
    QStringList sent;
    // The prefix is 18 characters long, so mid(18) turns "Client -> Server: Get status" into "Get
    // status".
    for (const QString &line : log)
        if (line.startsWith(QStringLiteral("Client -> Server: ")))
            sent.append(line.mid(18));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("Get connected"), QStringLiteral("Get interface type"),
                                 QStringLiteral("Get monitored house code"), QStringLiteral("Get status"),
                                 QStringLiteral("Get file")}));
    // The lines are joined so that one search covers the whole log. It looks for the Base64 form,
    // which is the text the login message carries.
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(rig.password));
    EXPECT_TRUE(log.contains(QStringLiteral("Client connected")));
}

TEST_F(NetworkClient, TakesItsCapabilitiesFromTheServedKind)
{
    TWatchdog watchdog("capabilities");
    TLoopbackListener server;
    TClientRig rig(server.Port());
    rig.client->Connect();
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    struct Case
    {
        std::uint8_t kind;
        std::uint32_t caps;
        const char *line;
    };
    // Kinds 2, 5 and 6 share one set, as do 1 and 4, so the capabilities alone do not prove which
    // kind arrived; the loop compares the kind as well. A null line means that no log text is
    // checked.
    const Case cases[] = {
        {0, 0x1C001, "Connected to a CM10A"},
        {1, 0x1D001, "Connected to a CM11A"},
        {2, 0x9D001, "Connected to a CM15A"},
        {3, 0x94000, "Connected to a CM17A"},
        {4, 0x1D001, "Connected to a CP10"},
        {5, 0x9D001, nullptr},
        {6, 0x9D001, "Connected (server disconnected from interface!)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Takes away the lines of the previous case, so that the search below finds text logged
        // for this one.
        TGatewayRig::TakeLogMessages();
        // Start from another set, so that every case shows a change.
        rig.client->SetRemoteInterfaceKind(c.kind == 3 ? TInterfaceKind::CM11A : TInterfaceKind::CM17A);
        peer->Send(EncodeMessage(TSetInterfaceTypeMessage{c.kind, 0}));
        // The message is handled while the test goes on, so the test polls for the new set before
        // it looks at the kind.
        ASSERT_TRUE(WaitUntil([&] { return rig.client->Capabilities().Bits() == c.caps; }));
        EXPECT_EQ(rig.client->RemoteInterfaceKind(), TInterfaceKind(c.kind));
        EXPECT_FALSE(rig.client->HasCapability(TInterfaceCapability::capLocalController));
        EXPECT_FALSE(rig.client->HasCapability(TInterfaceCapability::capDocumentMode));
        if (c.line) {
            ASSERT_TRUE(WaitUntil([&] { return PendingLogLines().join(QLatin1Char('\n')).contains(QLatin1String(c.line)); }));
        }
    }
    EXPECT_TRUE(rig.client->ConnectionOpen());
    // Kind 7 is one past the last in the table. It costs the connection, and the kind falls back
    // to CM11A instead of staying at 6 from the last case.
    peer->Send(EncodeMessage(TSetInterfaceTypeMessage{7, 0}));
    EXPECT_TRUE(peer->WaitClosed());
    EXPECT_EQ(rig.client->RemoteInterfaceKind(), TInterfaceKind::CM11A);
}

TEST_F(NetworkClient, ClosesOnAMessageItDoesNotTakeAndReconnects)
{
    TWatchdog watchdog("violations");
    TLoopbackListener server;
    TClientRig rig(server.Port());
    rig.client->Connect();
    // The first four are bare headers with no body behind them, so the client has to refuse them
    // by command or size without waiting for data. The last is a complete message that refuses the
    // login.
    const QByteArray violations[] = {
        EncodeHeader({TNetworkCommand::DeviceCommand, 0}), // a client's request
        EncodeHeader({static_cast<TNetworkCommand>(42), 0}), // unknown
        EncodeHeader({TNetworkCommand::SetFile, -1}),       // negative size
        EncodeHeader({TNetworkCommand::SetFile, MaxNetworkFileSize + 1}),
        EncodeMessage(TSetConnectedMessage{TLoginResult::NotAuthorized}),
    };
    for (const QByteArray &bytes : violations) {
        // Each round needs a new connection, so from the second on, Accept also proves that the
        // client came back after the previous closing. The Accept after the loop does this for the
        // last entry.
        auto peer = server.Accept();
        ASSERT_TRUE(peer);
        peer->Send(bytes);
        EXPECT_TRUE(peer->WaitClosed());
    }
    EXPECT_TRUE(server.Accept()); // and once more
}

TEST_F(NetworkClient, KeepsTheConnectionAliveAndReconnectsWhenTheServerFallsSilent)
{
    TWatchdog watchdog("keep-alive");
    TLoopbackListener server;
    TClientRig rig(server.Port(), [](TNetworkClientOptions &o) { o.Timings.KeepAlive = 150ms; });
    rig.client->Connect();
    const QByteArray burst = LoginBurst(rig.password);
    // A server that answers: every silence brings one keep-alive request, the link stays.
    auto answering = server.Accept();
    ASSERT_TRUE(answering);
    // The burst has to be read off first, or the next Read would return a login message instead of
    // the keep-alive request.
    ASSERT_EQ(answering->ReadRaw(burst.size()), burst);
    for (int i = 0; i < 3; ++i) {
        // Read waits well beyond the 150ms of silence that bring the request. The answer sent back
        // starts the next silence, so three rounds show that the link survives repeated ones.
        EXPECT_TRUE(As<TKeepAliveMessage>(answering->Read(2s)));
        answering->Send(EncodeMessage(TKeepAliveMessage{}));
    }
    EXPECT_TRUE(rig.client->ConnectionOpen());
    // Dropping this end closes the connection and makes the client connect again, which the next
    // Accept picks up.
    answering.reset();
    // A server that stays silent: one keep-alive request, then the connection is closed...
    auto silent = server.Accept();
    ASSERT_TRUE(silent);
    ASSERT_EQ(silent->ReadRaw(burst.size()), burst);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(As<TKeepAliveMessage>(silent->Read(2s)));
    EXPECT_TRUE(silent->WaitClosed(2s));
    // Two silences of 150ms pass, one before the request and one before the closing, about 300ms
    // together. The bound is lower because the client's first silence may have begun before start
    // was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    // ... and opened again.
    EXPECT_TRUE(server.Accept());
}

TEST_F(NetworkClient, RoundTripThroughTheRealServerUpdatesBothTables)
{
    TWatchdog watchdog("round trip");
    TNetworkServerRig net(TInterfaceKind::CM15A);
    auto &server = *net.rig.gateway;
    server.SetUpdateOnSuccess(true);
    server.SetActive(true);
    server.SetUnitDevice('A', 3, 1, UnitFunctionSet, QStringLiteral("Lamp"));
    // The client is built with house 'A', so a 'D' on its side can have come only from the server.
    server.SetMonitoredHouse('D');
    TClientRig rig(net.server->Port());
    rig.client->SetUnitDevice('A', 3, 1, UnitFunctionSet, QStringLiteral("Lamp"));
    rig.client->Connect();
    // Login, controller kind and monitored house are answers to separate requests of the burst, so
    // all three are awaited before anything is compared.
    ASSERT_TRUE(WaitUntil([&] {
        return rig.client->LoggedIn() && rig.client->RemoteInterfaceKind() == TInterfaceKind::CM15A &&
               rig.client->MonitoredHouse() == 'D';
    }));
    EXPECT_EQ(rig.client->Capabilities().Bits(), 0x9D001u);

    EXPECT_TRUE(rig.client->DeviceFunction(QStringLiteral("10.1.1.1"), 'A', TUnitSet{3}, TX10Function::On,
                                           TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7, false, false));
    // The waits follow the path of the command: first the server's gateway is called, then the
    // server's table changes, then the update reaches the client's table. A failure thus shows how
    // far the command got.
    ASSERT_TRUE(server.WaitForCalls(1));
    ASSERT_TRUE(WaitUntil([&] { return server.UnitState('A', 3).On; }));
    ASSERT_TRUE(WaitUntil([&] { return rig.client->UnitState('A', 3).On; }));
    EXPECT_EQ(rig.client->UpdatesReceived(), 1u);
    EXPECT_EQ(rig.client->ActionsSent(), 2u); // the login burst's status request and the command

    server.SetUnitStatus('B', 2, true, true, 40);
    // The state was set on the server without any request from the client, so it is the broadcast
    // that carries it over.
    net.server->BroadcastStatus();
    ASSERT_TRUE(WaitUntil([&] { return rig.client->UnitState('B', 2).DimLevel == 40; }));
    EXPECT_TRUE(rig.client->UnitState('B', 2).CommandedOn);
    EXPECT_GT(rig.refreshes.load(), 0);

    // The server's controller goes away: the client stays connected with the fallback set.
    server.SetActive(false);
    ASSERT_TRUE(WaitUntil([&] { return rig.client->RemoteInterfaceKind() == TInterfaceKind::NoController; }));
    EXPECT_TRUE(rig.client->ConnectionOpen());
}

TEST_F(NetworkClient, StoresAndOpensTheServersDocumentAndTakesItsPictures)
{
    TWatchdog watchdog("document");
    TNetworkServerRig net;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("Home.x10"));
    const QString second = dir.filePath(QStringLiteral("Cabin.x10"));
    // The two files differ in content, so the text stored by the client later tells which of them
    // was sent. Each QFile closes at the end of its round, which writes the text out before the
    // server reads it.
    for (const auto &[name, text] : {std::pair{first, "home"}, std::pair{second, "cabin"}}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    net.document->SetFileName(first);
    // Both pictures belong to unit C7, one for on and one for off. The first begins with bytes
    // that are not valid UTF-8, so it would not survive being treated as such text.
    net.document->SetPictures({{'C', 7, true, QByteArrayLiteral("\xff\xd8 on")}, {'C', 7, false, "../../etc/passwd"}});
    TClientRig rig(net.server->Port());
    rig.client->Connect();
    // Waiting for the pictures covers the document too: the client asks for them after opening it,
    // so the name and the opened list can be read at once.
    ASSERT_TRUE(WaitUntil([&] { return rig.document->Images().size() == 2; }));
    const QString stored = rig.client->ReceivedFileName();
    // The file gets a fixed name in the client's own data folder; the server's name for it,
    // Home.x10, is not taken over.
    EXPECT_EQ(stored, rig.data.filePath(QStringLiteral("Network.x10")));
    EXPECT_EQ(rig.document->Opened(), QStringList{stored});
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("home"));
    EXPECT_EQ(rig.client->ReceivedFileSignature(), FileSignature(first));
    // Pictures arrive as bytes: a text that looks like a path is never opened.
    EXPECT_EQ(rig.document->Images()[1].Jpeg, QByteArrayLiteral("../../etc/passwd"));
    EXPECT_FALSE(rig.document->Images()[1].IsOn);

    // The same document announced again: nothing fetched. Another one: fetched and opened.
    net.server->BroadcastFileQuery(first);
    net.document->SetFileName(second);
    net.server->BroadcastFileQuery(second);
    // Had the first announcement caused another opening, the count could reach 2 with "home" still
    // in the file, and the content check below would fail.
    ASSERT_TRUE(WaitUntil([&] { return rig.document->Opened().size() == 2; }));
    // The new document is stored under the same name, so the file is opened afresh to read its
    // present content instead of going on from the old position.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("cabin"));
}

TEST_F(NetworkClient, AsksAgainForADocumentThatCouldNotBeOpened)
{
    TWatchdog watchdog("reopen");
    TNetworkServerRig net;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Home.x10"));
    {
        // The inner block closes the file, so its content is on disk before the server is asked
        // for it.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("home");
    }
    net.document->SetFileName(name);
    TClientRig rig(net.server->Port());
    // Set before Connect, since the document may arrive and be opened as soon as the connection
    // stands.
    rig.document->SetOpenResult(false);
    rig.client->Connect();
    // The signature it now holds is the server's: asking again brings nothing until it changes,
    // so exactly one open attempt, and no picture request.
    ASSERT_TRUE(WaitUntil([&] { return rig.document->Opened().size() == 1; }));
    // One "Get file" belongs to the login burst and the second follows the failed opening. The
    // pending lines stay in the log when looked at, so repeated polling can count both.
    ASSERT_TRUE(WaitUntil([&] {
        return PendingLogLines().filter(QStringLiteral("Client -> Server: Get file")).size() == 2;
    }));
    EXPECT_TRUE(PendingLogLines().filter(QStringLiteral("Get images")).isEmpty());
}

TEST_F(NetworkClient, DropsCommandsWhileDisconnectedAndStillCountsThem)
{
    // Connect is not called, so the client has no link during the whole test.
    TClientRig rig(1); // nothing listens there; never connected
    EXPECT_TRUE(rig.client->GlobalFunction(QString(), 'A', TX10Function::AllUnitsOff, TExtendedCode::PresetDimLevel));
    EXPECT_TRUE(rig.client->StatusRequest());
    EXPECT_FALSE(rig.client->SetInterfaceClock({}));
    EXPECT_FALSE(rig.client->Relay(true));
    // The two calls that returned true are counted although nothing could be sent; the clock and
    // relay calls returned false and add nothing.
    EXPECT_EQ(rig.client->ActionsSent(), 2u);
    EXPECT_FALSE(rig.client->ConnectionOpen());
}

} // namespace
} // namespace lumidor::test
