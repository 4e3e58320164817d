// lumidor-test: gui
#include "app/network_connections_form.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

// Drives the connections window with a client list the test controls and with callbacks that play
// the main window's part. The form gets the shared FakeClients and two callbacks: the first keeps
// the form's refresh procedure and runs it at once, the second drops it again. A test edits the
// shared list, calls the kept procedure and reads the grid back through Row. The settings are
// installed before the window opens, because the window's position is stored in them on closing
// and taken from them on the next opening.
class FakeClients final : public IConnectedClients
{
public:
    std::vector<TClientInfo> Clients() const override { return clients; }
    std::vector<TClientInfo> clients;
};

// Fixes the local end, the remote port and the host name, so a test varies just the remote
// address, the connection time and the two byte counts.
TClientInfo Client(const QString &remote, TDateTime connected, std::uint32_t read, std::uint32_t written)
{
    TClientInfo c;
    c.LocalAddress = QStringLiteral("127.0.0.1");
    c.LocalPort = QStringLiteral("10101");
    c.LocalHostName = QStringLiteral("localhost");
    c.RemoteAddress = remote;
    c.RemotePort = QStringLiteral("50000");
    c.RemoteHostName = QStringLiteral("Hostname not yet retrieved");
    c.ConnectTime = connected;
    c.BytesRead = read;
    c.BytesWritten = written;
    return c;
}

class NetworkConnectionsTest : public ::testing::Test
{
protected:
    NetworkConnectionsTest()
    {
        // The expected byte counts are grouped with commas, as in 5,678,901, so the default locale
        // is set here instead of being taken from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        clients = std::make_shared<FakeClients>();
    }
    ~NetworkConnectionsTest() override
    {
        // The window goes before the settings it uses. After a test that closed it, the QPointer
        // is null and the delete does nothing.
        delete form.data();
        FreeSettings();
    }
    // Opens the window the way the main window registers it.
    TNetworkConnectionsForm &Open()
    {
        form = new TNetworkConnectionsForm(
            nullptr, clients,
            [this](std::function<void()> proc) {
                // The procedure is kept after its first run, so a test can call it again later as
                // the main window would.
                refresh = std::move(proc);
                refresh(); // the main window runs it once at once
            },
            [this] { refresh = nullptr; });
        form->show();
        return *form;
    }
    QStringList Row(int r) const
    {
        // A cell that was never given an item has a null item; it reads as an empty text here, so
        // a missing cell and a blank one compare equal.
        QStringList cells;
        for (int c = 0; c < form->Grid->columnCount(); ++c)
            cells.append(form->Grid->item(r, c) ? form->Grid->item(r, c)->text() : QString());
        return cells;
    }

    // As the first member it is built before the constructor body installs the settings, and
    // destroyed after the destructor body has freed them.
    test::TempXdg xdg; // fresh settings for every test
    std::shared_ptr<FakeClients> clients;
    std::function<void()> refresh;
    // The window frees itself once closed, and the QPointer then turns null instead of dangling.
    QPointer<TNetworkConnectionsForm> form;
};

TEST_F(NetworkConnectionsTest, NoClientShowsOneRowThatSaysSo)
{
    TNetworkConnectionsForm &f = Open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Network connections"));
    ASSERT_EQ(f.Grid->columnCount(), 9);
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(f.Grid->horizontalHeaderItem(c)->text(), TNetworkConnectionsForm::Headers[c]);
    ASSERT_EQ(f.Grid->rowCount(), 1);
    // The notice takes a row of its own in the second column, and the number column stays blank so
    // that the row doesn't count as a client.
    EXPECT_EQ(Row(0), QStringList({"", "No client connected", "", "", "", "", "", "", ""}));
    EXPECT_EQ(NetworkConnectionsForm(), &f);
}

TEST_F(NetworkConnectionsTest, RowsListClientsEarliestFirstAndFollowRefreshes)
{
    const TDateTime early = EncodeDateTime(2026, 3, 1, 8, 0, 0);
    const TDateTime late = EncodeDateTime(2026, 3, 1, 9, 30, 0);
    // The list order is the reverse of the time order: the 9:30 client is number 1 and the 8:00
    // client number 2, so the first row must carry the number 2.
    clients->clients = {Client("192.0.2.7", late, 1234, 0), Client("192.0.2.8", early, 0, 5678901)};
    Open();
    ASSERT_TRUE(refresh);
    ASSERT_EQ(form->Grid->rowCount(), 2);
    // Numbers follow the list; the rows follow the connection time.
    EXPECT_EQ(Row(0),
              QStringList({"2", "TCP", "127.0.0.1:10101", "localhost", "192.0.2.8:50000",
                           "Hostname not yet retrieved", DateTimeToStr(early), " bytes", "5,678,901 bytes"}));
    EXPECT_EQ(Row(1)[0], QStringLiteral("1"));
    EXPECT_EQ(Row(1)[4], QStringLiteral("192.0.2.7:50000"));
    EXPECT_EQ(Row(1)[7], QStringLiteral("1,234 bytes"));
    // A count of zero has no digits, which leaves just the blank and the unit.
    EXPECT_EQ(Row(1)[8], QStringLiteral(" bytes"));

    // The earlier client leaves; the window learns it through the main window.
    clients->clients.erase(clients->clients.begin() + 1);
    clients->clients[0].RemoteHostName = QStringLiteral("Hostname could not be retrieved");
    refresh();
    ASSERT_EQ(form->Grid->rowCount(), 1);
    EXPECT_EQ(Row(0)[0], QStringLiteral("1"));
    EXPECT_EQ(Row(0)[5], QStringLiteral("Hostname could not be retrieved"));
    // Every column is wide enough for its widest text.
    const QFontMetrics metrics(form->Grid->font());
    EXPECT_GE(form->Grid->columnWidth(5), metrics.horizontalAdvance(Row(0)[5]));
}

TEST_F(NetworkConnectionsTest, ClosingUnregistersFreesAndKeepsThePosition)
{
    Open();
    form->move(120, 80);
    // Read back after the move, so the later checks compare with where the window really stands.
    const QPoint where = form->pos();
    form->reject(); // Escape, OK and the close box end here alike
    // Closing must run the unregister callback, otherwise the main window would keep a procedure
    // that points into a freed window.
    EXPECT_FALSE(refresh);
    // A deferred delete waits for an event loop, and none runs here, so the posted deletion is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(NetworkConnectionsForm(), nullptr);
    namespace K = keys::NetworkConnections;
    EXPECT_EQ(Settings().ReadInteger(K::Section, K::Place.Left.Key, 0), where.x());
    EXPECT_EQ(Settings().ReadInteger(K::Section, K::Place.Top.Key, 0), where.y());

    // A second window, built from nothing but the stored settings, must come up in the same place.
    Open();
    EXPECT_EQ(form->pos(), where);
}

} // namespace
} // namespace lumidor
