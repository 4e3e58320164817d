// lumidor-test: gui threaded
// Each row of the controller kinds table drives every reader of the kinds alike: the options page
// offers the rows in the table's order and keeps the stored numbers of the rows it offers, the
// controller host makes each row's driver and lends the program's hooks to whatever driver a row
// makes, and a network client takes what it can do and what it logs from the row of the kind
// its server reports.

#include "app/options/page_communication.h"
#include "comm/controller_kinds.h"
#include "comm/interface_memory.h"
#include "comm/log.h"
#include "comm/network_client.h"
#include "comm/network_protocol.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/ui/message_dlg.h"
#include "program/controller_host.h"
#include "program/options/options_values.h"
#include "support/fake_driver.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <vector>

namespace lumidor {
namespace {

QString Text(const char *text)
{
    return QString::fromLatin1(text);
}

class KindsTable : public ::testing::Test
{
protected:
    KindsTable()
    {
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        ResetLogForTests();
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
    }
    ~KindsTable() override
    {
        MessageDlgHook::Reset();
        FreeSettings();
        ResetLogForTests();
    }

    // A host on the program's table (or `kinds`), lending hooks that record what reaches them.
    std::unique_ptr<TControllerHost> Host(std::span<const TControllerKindRow> kinds = {})
    {
        TControllerHostWiring wiring;
        wiring.Kinds = kinds;
        wiring.DataFolder = xdg.dataHome();
        wiring.SerialRing = [] { return true; };
        wiring.ProgressLine = [this](const QString &line) { progress << line; };
        wiring.ProgressPosition = [this](int position) { progress << QString::number(position); };
        wiring.ShowError = [this](const QString &text) { errors << text; };
        wiring.InterfaceMemory = [this] { return memory; };
        wiring.ConfigureClient = [](TNetworkClientOptions &options) {
            options.Timings = test::ShortNetworkTimings();
        };
        return std::make_unique<TControllerHost>(
            std::move(wiring), std::make_shared<TLocalAddress>(QStringLiteral("127.0.0.1")));
    }

    test::TempXdg xdg;
    QStringList progress;
    QStringList errors;
    std::shared_ptr<IInterfaceMemory> memory = std::make_shared<TNoInterfaceMemory>();
};

TEST_F(KindsTable, TheOptionsPageOffersTheRowsInTheirOrderAndKeepsTheirNumbers)
{
    TOptionsDialogContext context;
    context.ComPorts = {QStringLiteral("/dev/ttyS0")};
    context.FirstComPort = QStringLiteral("/dev/ttyS0");
    TCommunicationPage page(context);

    QStringList offered;
    QList<int> offeredIds;
    for (const TControllerKindRow &row : ControllerKinds()) {
        if (row.OptionsText != nullptr) {
            offered << Text(row.OptionsText);
            offeredIds << int(row.Kind);
        }
    }
    ASSERT_FALSE(offered.isEmpty());
    QStringList shown;
    QList<int> shownIds;
    const QLayout *buttons = page.findChild<QGroupBox *>(QStringLiteral("grpCommunication"))->layout();
    for (int i = 0; i < buttons->count(); ++i) {
        auto *button = qobject_cast<QRadioButton *>(buttons->itemAt(i)->widget());
        ASSERT_NE(button, nullptr);
        shown << button->text();
        shownIds << page.rgCommunication->id(button);
    }
    EXPECT_EQ(shown, offered);
    EXPECT_EQ(shownIds, offeredIds);

    // A stored number: the row's kind where the page offers it, else the default. A stored port
    // that is not listed is questioned for a kind on a serial port only.
    const int fallback = keys::Interface::Kind.Default;
    std::vector<int> numbers;
    for (const TControllerKindRow &row : ControllerKinds())
        numbers.push_back(int(row.Kind));
    numbers.push_back(int(ControllerKinds().size()) + 10);
    for (int number : numbers) {
        SCOPED_TRACE(number);
        const TControllerKindRow *row = FindControllerKind(number);
        const int expected = row != nullptr && row->OptionsText != nullptr ? number : fallback;
        Settings().Write(keys::Interface::Kind, number);
        Settings().Write(keys::Interface::ComPort, QStringLiteral("/dev/not-listed"));
        TOptionsEdit edit;
        edit.Values = ReadOptionsValues(Settings(), context.FirstComPort);
        EXPECT_EQ(int(edit.Values.Kind), expected);
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
        page.Load(edit);
        EXPECT_EQ(page.rgCommunication->checkedId(), expected);
        EXPECT_EQ(int(page.SelectedKind()), expected);
        EXPECT_EQ(MessageDlgHook::Requests().size(), FindControllerKind(expected)->SerialPort ? 1 : 0);
    }
}

TEST_F(KindsTable, TheHostMakesTheDriverOfEachRow)
{
    std::unique_ptr<TControllerHost> host = Host();
    for (const TControllerKindRow &row : ControllerKinds()) {
        SCOPED_TRACE(row.Name);
        Settings().Write(keys::Interface::Kind, int(row.Kind));
        Settings().Write(keys::Interface::ComPort, xdg.root() + QStringLiteral("/no-such-port"));
        TakePendingLogLines();
        host->Create();
        // A row without a driver of its own makes the CM11A's, and says so in the setting.
        const TControllerKindRow &made = row.Create != nullptr ? row : ControllerKind(TInterfaceKind::CM11A);
        ASSERT_NE(host->Gateway(), nullptr);
        EXPECT_EQ(host->Gateway()->InterfaceKind(), made.Kind);
        EXPECT_EQ(host->Gateway()->InterfaceName(), Text(made.Name));
        EXPECT_EQ(Settings().Read(keys::Interface::Kind), int(made.Kind));
        // A controller attached here: the row's capabilities and its name in the connecting line.
        if (made.Driver.Contains(TInterfaceCapability::capLocalController)) {
            EXPECT_EQ(host->Gateway()->Capabilities(), made.Driver);
            EXPECT_TRUE(PendingLogLines()
                            .join(QLatin1Char('\n'))
                            .contains(QStringLiteral("Connecting to ") + Text(made.Name)));
        }
        host->Free(nullptr);
    }
}

TEST_F(KindsTable, ADriverThatIsNoCM11AGetsTheProgramsHooksAndMemory)
{
    // A new serial kind: its row, and a driver that does not derive from the CM11A's.
    std::vector<TControllerKindRow> kinds(ControllerKinds().begin(), ControllerKinds().end());
    TControllerKindRow added = ControllerKind(TInterfaceKind::CM11A);
    added.Kind = TInterfaceKind(int(ControllerKinds().size()) + 10);
    added.Name = "CM99";
    added.OptionsText = "CM99";
    added.Create = [](const TControllerArguments &arguments,
                      const TGatewayCallbacks &callbacks) -> std::unique_ptr<TX10_Gateway> {
        return std::make_unique<test::TFakeDriver>(TInterfaceKind::CM11A, arguments.ActiveHouse, callbacks);
    };
    kinds.push_back(added);
    std::unique_ptr<TControllerHost> host = Host(kinds);
    Settings().Write(keys::Interface::Kind, int(added.Kind));
    host->Create();
    host->Wire(nullptr);
    auto *driver = dynamic_cast<test::TFakeDriver *>(host->Gateway());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(Settings().Read(keys::Interface::Kind), int(added.Kind));

    const TDriverHooks hooks = driver->LentHooks();
    ASSERT_TRUE(hooks.SerialRing && hooks.ProgressLine && hooks.ProgressPosition && hooks.ShowError);
    EXPECT_TRUE(hooks.SerialRing());
    hooks.ProgressLine(QStringLiteral("Ready!"));
    hooks.ProgressPosition(63);
    hooks.ShowError(QStringLiteral("The port is held"));
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Ready!"), QStringLiteral("63")}));
    EXPECT_EQ(errors, QStringList{QStringLiteral("The port is held")});
    EXPECT_EQ(driver->LentInterfaceMemory(), memory);
    host->Free(nullptr);
}

TEST_F(KindsTable, ANetworkClientTakesItsServersKindFromTheKindsRow)
{
    test::TWatchdog watchdog("served kinds");
    test::TLoopbackListener server;
    Settings().Write(keys::Interface::Kind, int(TInterfaceKind::Network));
    Settings().Write(keys::Network::IPAddress, QStringLiteral("127.0.0.1"));
    Settings().Write(keys::Network::ClientPort, int(server.Port()));
    std::unique_ptr<TControllerHost> host = Host();
    host->Create();
    host->Wire(nullptr);
    auto *client = dynamic_cast<TX10_Network *>(host->Gateway());
    ASSERT_NE(client, nullptr);
    client->Connect();
    std::unique_ptr<test::TLoopbackPeer> peer = server.Accept();
    ASSERT_TRUE(peer);
    for (const TControllerKindRow &row : ControllerKinds()) {
        SCOPED_TRACE(row.Name);
        ASSERT_TRUE(peer->Send(EncodeMessage(TSetInterfaceTypeMessage{std::uint8_t(row.Kind), 0})));
        ASSERT_TRUE(test::WaitUntil([&] {
            return client->RemoteInterfaceKind() == row.Kind && client->Capabilities() == row.Served;
        }));
        if (row.ConnectedLine != nullptr) {
            EXPECT_TRUE(test::WaitUntil(
                [&] { return PendingLogLines().join(QLatin1Char('\n')).contains(Text(row.ConnectedLine)); }));
        }
    }
    EXPECT_TRUE(client->ConnectionOpen());
    host->Free(nullptr);
}

} // namespace
} // namespace lumidor
