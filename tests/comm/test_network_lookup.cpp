// lumidor-test: threaded
// The host-name look-up of every connected client: the record gets this end's and the client's
// addresses at once with a placeholder name, the name follows after up to the given number of
// look-ups, the connections window is told both times, and a look-up waiting between two
// attempts ends at once with its connection or the server. Loopback only; the look-ups that are
// not the system's are answered by the test.

#include "comm/network_server.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/recording_messages.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// Answers the look-ups in order from a script; an answer past its end is "no name".
class TScriptedLookup
{
public:
    explicit TScriptedLookup(QStringList answers) : m_answers(std::move(answers)) {}
    QString operator()(const QString &address)
    {
        std::lock_guard guard(m_lock);
        m_addresses.append(address);
        return m_addresses.size() <= m_answers.size() ? m_answers.at(m_addresses.size() - 1) : QString();
    }
    QStringList Addresses() const
    {
        std::lock_guard guard(m_lock);
        return m_addresses;
    }

private:
    mutable std::mutex m_lock;
    const QStringList m_answers;
    QStringList m_addresses;
};

bool Settled(const TNetworkServer &server)
{
    const auto clients = server.Clients();
    return clients.size() == 1 && !clients[0].RemoteHostName.isEmpty() &&
           clients[0].RemoteHostName != QStringLiteral("Hostname not yet retrieved");
}

TEST(NetworkLookup, FillsTheRecordAndTriesTheClientsNameUpToTheLimit)
{
    TWatchdog watchdog("host-name look-up");
    struct Case
    {
        const char *what;
        QStringList answers; // the first is this end's name, then one per look-up of the client
        QString remoteName;
        int lookups;
    } cases[] = {
        {"named at once",
         {QStringLiteral("this-pc"), QStringLiteral("kitchen-pc")},
         QStringLiteral("kitchen-pc"),
         2},
        {"named at the third try",
         {QStringLiteral("this-pc"), QString(), QString(), QStringLiteral("kitchen-pc")},
         QStringLiteral("kitchen-pc"),
         4},
        {"never named", {QStringLiteral("this-pc")}, QStringLiteral("Hostname could not be retrieved"), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMessages program;
        auto lookup = std::make_shared<TScriptedLookup>(c.answers);
        TNetworkServerRig net(TInterfaceKind::CM11A, [&](TNetworkServerOptions &options) {
            options.Timings.LookupAttempts = 3;
            options.Timings.LookupRetry = 5ms;
            options.ReverseLookup = [lookup](const QString &address) { return (*lookup)(address); };
        });
        auto peer = net.Connect(true);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(WaitUntil([&] { return Settled(*net.server); }));
        const TClientInfo info = net.server->Clients().at(0);
        EXPECT_EQ(info.RemoteHostName, c.remoteName);
        EXPECT_EQ(info.LocalHostName, QStringLiteral("this-pc"));
        EXPECT_EQ(info.LocalAddress, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(info.RemoteAddress, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(info.LocalPort, QString::number(net.server->Port()));
        EXPECT_EQ(info.RemotePort, QString::number(peer->Stream().LocalPort()));
        EXPECT_GT(info.ConnectTime, 0.0);
        EXPECT_EQ(lookup->Addresses(), QStringList(c.lookups, QStringLiteral("127.0.0.1")));
        // Once with the addresses, once with the name.
        EXPECT_TRUE(WaitUntil([&] { return program.Count(TPrivateMessage::ConnectionInfo) == 2; }, 5s));
    }
}

TEST(NetworkLookup, TheSystemsLookUpNamesTheLoopbackClient)
{
    TWatchdog watchdog("system look-up");
    RecordingMessages program;
    TNetworkServerRig net;
    auto peer = net.Connect(true);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitUntil([&] { return Settled(*net.server); }));
    const TClientInfo info = net.server->Clients().at(0);
    EXPECT_EQ(info.RemoteAddress, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(info.RemoteHostName.isEmpty());
}

TEST(NetworkLookup, AWaitBetweenTwoLookUpsEndsWithItsConnectionOrTheServer)
{
    TWatchdog watchdog("look-up waits", 20s);
    for (const bool serverStops : {false, true}) {
        SCOPED_TRACE(serverStops ? "server stops" : "client leaves");
        RecordingMessages program;
        auto lookup = std::make_shared<TScriptedLookup>(QStringList{QStringLiteral("this-pc")});
        TNetworkServerRig net(TInterfaceKind::CM11A, [&](TNetworkServerOptions &options) {
            options.Timings.LookupAttempts = 3;
            options.Timings.LookupRetry = 10min; // only an interruptible wait lets the test end
            options.ReverseLookup = [lookup](const QString &address) { return (*lookup)(address); };
        });
        auto peer = net.Connect(true);
        ASSERT_TRUE(peer);
        // This end's name and the first look-up of the client's: now in the long wait.
        ASSERT_TRUE(WaitUntil([&] { return lookup->Addresses().size() == 2; }));
        if (serverStops) {
            net.server->StopServer();
            EXPECT_TRUE(peer->WaitClosed(5s));
        } else {
            peer.reset();
            ASSERT_TRUE(WaitUntil([&] { return net.server->ClientCount() == 0; }, 5s));
        }
        EXPECT_EQ(lookup->Addresses().size(), 2);
    }
}

} // namespace
} // namespace lumidor::test
