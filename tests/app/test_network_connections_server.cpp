// lumidor-test: gui threaded
// The connections window in front of a real server on the loopback address.
#include "app/dialogs/network_connections_form.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QTableWidget>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

// Checks the window's client list against a running server instead of a fake list. TServerClients
// asks its callback for the server, a peer logs in over loopback, and the form shows that peer
// until it has gone and the list is refreshed.
TEST(NetworkConnectionsServerTest, ListsALoggedInClientWithItsTraffic)
{
    test::TNetworkServerRig rig;
    auto clients = std::make_shared<TServerClients>([&rig] { return rig.server.get(); });
    EXPECT_TRUE(clients->Clients().empty());

    auto peer = rig.Connect(true);
    ASSERT_TRUE(peer);
    // The byte counts can lag behind the login, so the test waits for traffic both ways before it
    // builds the window.
    ASSERT_TRUE(test::WaitUntil([&] {
        const auto listed = clients->Clients();
        return listed.size() == 1 && listed[0].BytesRead > 0 && listed[0].BytesWritten > 0;
    }));

    // With empty callbacks nobody refreshes the window: its first row comes from construction, and
    // the later change needs the explicit RefreshConnections call.
    TNetworkConnectionsForm form(nullptr, clients, {}, {});
    ASSERT_EQ(form.Grid->rowCount(), 1);
    EXPECT_EQ(form.Grid->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_TRUE(form.Grid->item(0, 4)->text().startsWith(QStringLiteral("127.0.0.1:")));
    EXPECT_TRUE(form.Grid->item(0, 7)->text().endsWith(QStringLiteral(" bytes")));
    // A zero count would show as the bare unit and still pass the check on the ending, so that
    // text is ruled out separately.
    EXPECT_NE(form.Grid->item(0, 7)->text(), QStringLiteral(" bytes"));

    peer.reset();
    ASSERT_TRUE(test::WaitUntil([&] { return clients->Clients().empty(); }));
    form.RefreshConnections();
    EXPECT_EQ(form.Grid->item(0, 1)->text(), QStringLiteral("No client connected"));

    // Without a server there is nothing to list.
    EXPECT_TRUE(TServerClients([]() -> const TNetworkServer * { return nullptr; }).Clients().empty());
}

} // namespace
} // namespace lumidor
