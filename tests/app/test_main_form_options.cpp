// lumidor-test: gui threaded
// The options applied to the running program: the controller moved from one CM11A simulator to
// another and the web control switched on from the dialog; the wake-up packet and the web
// control page from the window's actions.

#include "main_form_fixture.h"

#include "program/fake_speech.h"

#include "app/window/main_actions.h"
#include "app/options/options_dialog.h"
#include "app/options/page_communication.h"
#include "app/options/page_general.h"
#include "app/options/page_logging.h"
#include "app/options/page_web_server.h"
#include "app/window/panel_colors.h"
#include "comm/base64.h"
#include "comm/network_server.h"
#include "comm/passwords.h"
#include "platform/desktop_integration.h"
#include "platform/serial_port.h"
#include "program/wake_on_lan.h"
#include "program/web_client.h"
#include "program/web/web_server.h"
#include "recording_simulator.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/ui/fake_tray_icon.h"
#include "support/wait_until.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

namespace lumidor::test {
namespace {

// Binding port 0 lets the system pick an unused port. The probe closes when it goes out of scope,
// so the number that comes back can be bound again by the web server under test.
quint16 FreeTcpPort()
{
    QTcpServer probe;
    // Loopback only: no proxy look-up (the system's runs in a thread of its own).
    probe.setProxy(QNetworkProxy::NoProxy);
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// The inherited simulator sim stands behind the first serial port and second behind another, so a
// test can move the controller between them. The program under test lives in the inherited form,
// which OpenWith fills after the test has written its settings.
class MainFormOptions : public MainFormTest, public TRecordingSimulator
{
protected:
    // A constructor cannot use ASSERT, so a failed start is only noted here. The test that needs
    // the second simulator asserts secondStarted itself.
    MainFormOptions() : second(sim::Model::CM11A, sim::Timing::ZeroDelay())
    {
        QString error;
        secondStarted = second.Start(&error);
        EXPECT_TRUE(secondStarted) << error.toStdString();
        // Every box the dialog or the window shows is answered and remembered.
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            boxes << request.Text;
            return int(mrOk);
        });
    }
    ~MainFormOptions() override
    {
        // The program goes first, while both simulators still run and the members its callbacks
        // write to (tray, opened) still exist. Left to the base class, form would be destroyed
        // only after this class's members were gone.
        form.reset();
        second.Stop();
        sim.Stop();
    }

    // Settings a test wants in force at start must be written before this call. With connect false
    // no controller connection is asked for, which suits tests of the window alone. The returned
    // reference is valid only until form is reset.
    TMainForm &OpenWith(bool connect)
    {
        TRunningProgramOptions options;
        options.Connect = connect;
        options.Program.ConfigureController = UseSimulatorTimings;
        options.Program.ConfigureWebServer = [](TWebServerOptions &web) { web.LoopbackOnly = true; };
        options.Program.ConfigureServer = [](TNetworkServerOptions &server) {
            // The system picks the port, so a test must ask the running server for it through
            // NetworkServer()->Port().
            server.Port = 0;
            server.LoopbackOnly = true;
            server.Timings = ShortNetworkTimings();
        };
        // The program owns the icon; tray is only a borrowed pointer for looking at it and must
        // not be used after the program is gone.
        options.TrayIcon = [this]() -> std::unique_ptr<ITrayIcon> {
            auto icon = std::make_unique<TFakeTrayIcon>();
            tray = icon.get();
            return icon;
        };
        // The order matters: index 0 in the dialog's port list is the first simulator, index 1 the
        // second.
        options.ComPorts = [this] { return QStringList{sim.SlavePath(), second.SlavePath()}; };
        // Keeps a broadcast wake-up packet on this machine.
        options.Program.WakeOnLanBroadcastAddress = QStringLiteral("127.0.0.1");
        // Addresses are recorded instead of being opened in a browser, so tests can compare them
        // as text.
        options.OpenUrl = [this](const QUrl &url) { opened << url.toString(); };
        options.Program.SpeechOutput = [] {
            return std::make_unique<TFakeSpeechOutput>(std::make_shared<TFakeSpeechLog>());
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }

    sim::ControllerSimulator second;
    bool secondStarted = false;
    QStringList boxes;
    QStringList opened;
    TFakeTrayIcon *tray = nullptr;
};

TEST_F(MainFormOptions, ApplyMovesTheControllerToAnotherPortAndStartsTheWebControl)
{
    ASSERT_TRUE(started && secondStarted);
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
    Settings().WriteString(QString(), QStringLiteral("Com port"), sim.SlavePath());
    TMainForm &w = OpenWith(true);
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway() && w.Core().Gateway()->Active(); }));
    // At least one byte must reach the first simulator, which proves the program really talks to
    // this port before it is moved away.
    ASSERT_TRUE(sim.WaitForBytes(sim::Direction::FromHost, 1, std::chrono::seconds(5)));
    // The first port is held while the controller uses it.
    {
        // Open gives 0 on success, so any other value means the port is taken. The inner scope
        // closes the probe before the test goes on.
        SerialPort probe;
        EXPECT_NE(probe.Open(sim.SlavePath()), 0);
    }

    const quint16 webPort = FreeTcpPort();
    std::unique_ptr<TOptionsPagesDlg> dialog = w.CreateOptionsDialog(1);
    EXPECT_EQ(dialog->PageControl->currentIndex(), 1);
    EXPECT_EQ(dialog->Communication->cboComPort->currentText(), sim.SlavePath());
    dialog->Communication->cboComPort->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to make the dialog take notice of the new port.
    emit dialog->Communication->cboComPort->activated(1);
    dialog->WebServer->chkWebServer->click();
    QLineEdit *port = dialog->WebServer->txtWebServerPort;
    // With the old number selected, the typed digits replace it rather than being added to it.
    port->selectAll();
    QTest::keyClicks(port, QString::number(webPort));
    ASSERT_TRUE(dialog->cmdApply->isEnabled());
    dialog->cmdApply->click();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();

    // The new controller asks the second simulator for its status ($8B) and comes up there.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<uint8_t> sent = second.BytesFrom(sim::Direction::FromHost);
        // The whole recording is searched, since other bytes may come before or after the status
        // request.
        return std::find(sent.begin(), sent.end(), uint8_t(0x8B)) != sent.end();
    }));
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway() && w.Core().Gateway()->Active(); }));
    EXPECT_EQ(Settings().ReadString(QString(), QStringLiteral("Com port"), {}), second.SlavePath());
    // The first port is free again.
    {
        SerialPort probe;
        EXPECT_EQ(probe.Open(sim.SlavePath()), 0);
    }

    // The web control answers on the port chosen in the dialog.
    ASSERT_NE(w.Core().WebServer(), nullptr);
    TWebClient client(webPort);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Get(QString()));
    EXPECT_TRUE(client.Read().Status.startsWith("HTTP/1.0 401")) << "a page without login is refused";
    EXPECT_TRUE(Settings().ReadBool(QString(), QStringLiteral("Web server"), false));
    // Nothing is left to apply once the settings have been taken over.
    EXPECT_FALSE(dialog->cmdApply->isEnabled());
    w.UpdateActions();
    EXPECT_TRUE(w.Action(TActionId::WebControl)->isEnabled());
    w.Action(TActionId::WebControl)->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://localhost:%1").arg(webPort)});
    dialog.reset();
}

// "Minimize to tray" and "Detailed logging" take effect when they are applied: the tray icon
// comes and goes, and the running servers log their traffic in detail or not.
TEST_F(MainFormOptions, MinimizeToTrayAndDetailedLoggingApplyAtOnce)
{
    ASSERT_TRUE(started);
    const quint16 webPort = FreeTcpPort();
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
    Settings().WriteString(QString(), QStringLiteral("Com port"), sim.SlavePath());
    Settings().WriteBool(QString(), QStringLiteral("Server"), true);
    Settings().WriteBool(QString(), QStringLiteral("Web server"), true);
    Settings().WriteInteger(QString(), QStringLiteral("Web server port"), webPort);
    TMainForm &w = OpenWith(true);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().NetworkServer() && w.Core().NetworkServer()->Running(); }));
    ASSERT_NE(w.Core().WebServer(), nullptr);
    ASSERT_TRUE(tray->Visible());

    auto peer = TLoopbackPeer::Connect(w.Core().NetworkServer()->Port());
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->Send(
        EncodeMessage(TGetConnectedMessage{ProtocolVersion, Base64Encode(DefaultPassword().toUtf8())})));
    ASSERT_TRUE(As<TSetConnectedMessage>(peer->Read()));
    // The lines that only detailed logging writes: a client's keep-alive and a browser's request.
    const auto detailedLines = [&] {
        // Drops lines from earlier steps so that only this round is counted.
        TakePendingLogLines();
        EXPECT_TRUE(peer->Send(EncodeMessage(TKeepAliveMessage{})));
        bool acknowledged = false;
        // The server may send other messages before the acknowledgement, so up to 20 are read. A
        // failed read ends the loop early and the check below reports it.
        for (int i = 0; i < 20 && !acknowledged; ++i) {
            const TNetworkReadResult result = peer->Read();
            if (!result.Ok())
                break;
            acknowledged = As<TKeepAliveMessage>(result).has_value();
        }
        EXPECT_TRUE(acknowledged);
        TWebClient browser(webPort);
        EXPECT_TRUE(browser.Get(QString()));
        EXPECT_TRUE(browser.Read().Status.startsWith("HTTP/1.0 401"));
        QStringList lines;
        for (const QString &line : TakePendingLogLines()) {
            if (line.endsWith(QStringLiteral(") -> Server: Keep alive request")))
                lines << QStringLiteral("keep-alive");
            if (line.endsWith(QStringLiteral(" : Web request: GET / HTTP/1.1")))
                lines << QStringLiteral("web request");
        }
        return lines;
    };
    EXPECT_TRUE(detailedLines().isEmpty());

    std::unique_ptr<TOptionsPagesDlg> dialog = w.CreateOptionsDialog(0);
    // Each call flips both boxes. The first takes the tray icon away and turns detailed logging
    // on; the second restores the starting state.
    const auto apply = [&] {
        dialog->General->chkMinimizeToTray->click();
        dialog->Logging->chkDetailedLogging->click();
        ASSERT_TRUE(dialog->cmdApply->isEnabled());
        dialog->cmdApply->click();
    };
    apply();
    EXPECT_FALSE(tray->Visible());
    // The fallback is true, so a missing entry would fail the check: false must really have been
    // stored.
    EXPECT_FALSE(Settings().ReadBool(QString(), QStringLiteral("Minimize to tray"), true));
    w.AppMinimize();
    EXPECT_TRUE(w.isVisible() && w.isMinimized()) << "to the taskbar";
    w.AppRestore();
    EXPECT_EQ(detailedLines(), (QStringList{QStringLiteral("keep-alive"), QStringLiteral("web request")}));

    apply();
    EXPECT_TRUE(tray->Visible());
    w.AppMinimize();
    EXPECT_FALSE(w.isVisible()) << "into the tray";
    w.AppRestore();
    EXPECT_TRUE(detailedLines().isEmpty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    dialog.reset();
}

// The Options menu's colour swatches show the colours the device panels are drawn in.
TEST_F(MainFormOptions, TheColourSwatchesShowTheStoredColours)
{
    // Read as blue-green-red, 0x0000FF is red and 0xFF0000 is blue, so swapped channels would
    // show. Colours not written here are compared with whatever the settings return for them.
    Settings().WriteInteger(QStringLiteral("Colors"), QStringLiteral("Background on"), 0x0000FF);
    Settings().WriteInteger(QStringLiteral("Colors"), QStringLiteral("Text off"), 0xFF0000);
    TMainForm &w = OpenWith(false);
    for (const TPanelColorInfo &info : PanelColorTable()) {
        SCOPED_TRACE(info.ActionName);
        const QAction *action = w.findChild<QAction *>(QLatin1String(info.ActionName));
        ASSERT_NE(action, nullptr);
        const QColor stored = ColorFromBgr(Settings().Read(info.Stored));
        // Samples the middle of the 16 by 16 icon, away from any border.
        EXPECT_EQ(action->icon().pixmap(16, 16).toImage().pixelColor(8, 8), stored);
    }
}

TEST_F(MainFormOptions, WakeUpServerSendsThePacketWhereTheSettingsSay)
{
    QUdpSocket receiver;
    receiver.setProxy(QNetworkProxy::NoProxy);
    // The receiver takes a free port, which is then stored as the wake-up port so the packet
    // arrives here.
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 5);
    Settings().WriteString(QStringLiteral("WOL"), QStringLiteral("Port"),
                           QString::number(receiver.localPort()));
    Settings().WriteBool(QStringLiteral("WOL"), QStringLiteral("Broadcast"), false);
    TMainForm &w = OpenWith(false);
    // Brings the enabled states up to date now, without waiting for the program to do so itself.
    w.UpdateActions();
    // A network client whose server is away may wake it.
    ASSERT_TRUE(w.Action(TActionId::WakeUpServer)->isEnabled());
    w.Action(TActionId::WakeUpServer)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return receiver.hasPendingDatagrams(); }));
    // Sized to the waiting datagram, so the comparison also catches a packet that is too long or
    // too short.
    QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
    receiver.readDatagram(packet.data(), packet.size());
    // The test stores no hardware address, so the packet must carry the default one.
    EXPECT_EQ(packet, MagicPacket(ParseMacAddress(keys::WakeOnLan::Mac.DefaultValue())));

    // The network client's page is its server's.
    w.WebControlActionExecute();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1:1111")});
}

// The first box of the General page starts the program with the desktop session (an autostart
// entry) and says so; no text of the dialog names another system.
TEST_F(MainFormOptions, StartingWithTheDesktopSessionIsWhatTheGeneralPageOffersAndDoes)
{
    TMainForm &w = OpenWith(false);
    // The program's one desktop integration (made for the first window of this test program).
    const auto *desktop = dynamic_cast<const TXdgDesktopIntegration *>(&DesktopIntegration());
    ASSERT_NE(desktop, nullptr);
    const QString entry = desktop->AutostartFile();
    // An entry left by an earlier test would make the box start out checked.
    QFile::remove(entry);
    auto dialog = w.CreateOptionsDialog();
    QCheckBox *start = dialog->General->chkStartWithWindows;
    EXPECT_EQ(start->text(), QStringLiteral("Start with the desktop session"));
    EXPECT_EQ(start->toolTip(), QStringLiteral("Start Lumidor when you log in"));
    // findChildren searches the whole tree, so the widgets of each page are covered and not just
    // the visible one.
    for (const QWidget *widget : dialog->findChildren<QWidget *>()) {
        QStringList texts{widget->toolTip()};
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *group = qobject_cast<const QGroupBox *>(widget))
            texts << group->title();
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(QStringLiteral("Windows"))) << text.toStdString();
    }

    EXPECT_FALSE(start->isChecked());
    start->click();
    ASSERT_TRUE(dialog->cmdApply->isEnabled());
    dialog->cmdApply->click();
    ASSERT_TRUE(QFileInfo::exists(entry));
    // The leading line break ties the match to the start of a line, so a key such as TryExec= does
    // not count.
    EXPECT_TRUE(FileBytes(entry).contains("\nExec=")) << FileBytes(entry).toStdString();
    // A fresh dialog must read the state back from the system; the old one would only show its own
    // click. This round leaves through OK, which has to apply the change as well.
    dialog = w.CreateOptionsDialog();
    EXPECT_TRUE(dialog->General->chkStartWithWindows->isChecked());
    dialog->General->chkStartWithWindows->click();
    dialog->cmdOK->click();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    // Folders of an earlier test's XDG root that the entry made again go (only empty ones).
    if (!entry.startsWith(xdg->root() + QLatin1Char('/'))) {
        QString folder = QFileInfo(entry).path();
        for (int level = 0; level < 3 && QDir().rmdir(folder); ++level)
            folder = QFileInfo(folder).path();
    }
}

} // namespace
} // namespace lumidor::test
