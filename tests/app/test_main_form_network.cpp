// lumidor-test: gui threaded
// Two instances linked over loopback. The serving instance is the built program in a process of
// its own (one main window per process), with its own XDG folders, the CM11A simulator on a
// pseudo-terminal and its server on; the main window of this process is its network client: it
// logs in, opens the received document read-only with the server's pictures, a click on a panel
// reaches the power line through the server, and what the server's controller hears shows here.
// Then the serving main window against a raw client in this process: the login, the document,
// the pictures, the file query on saving, the local address and the order of shut-down; the
// server that cannot start; and the boxes of the link.

#include "main_form_fixture.h"

#include "program/fake_speech.h"

#include "app/options/options_dialog.h"
#include "app/options/page_communication.h"
#include "comm/base64.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/passwords.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "house/ui/device_panel.h"
#include "house/ui/house_page_control.h"
#include "recording_simulator.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

const QString Root;

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A document of one room with an AM12 on A1 whose On picture is `picture` (a name in the data
// folder), and that picture.
QString WriteDocumentWithPicture(const QString &dataFolder, const QString &picture)
{
    QDir().mkpath(dataFolder);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(dataFolder + QLatin1Char('/') + picture));
    THouse house;
    house.SetDataFolder(dataFolder);
    TRoom *room = house.AddRoom(QStringLiteral("Living"));
    TDevice *device = house.CreateDevice(*room, TUnitType(1));
    device->OnImage.FileName = picture;
    const QString fileName = dataFolder + QStringLiteral("/house.x10");
    const THouseFileResult result = SaveHouseFile(house, fileName);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    return fileName;
}

class LinkedInstances : public MainFormTest, public TRecordingSimulator
{
protected:
    LinkedInstances()
    {
        Settings().WriteBool(QStringLiteral("Logging"), QStringLiteral("SaveLogToFile"), true);
    }
    ~LinkedInstances() override
    {
        form.reset();
        StopServingProgram();
        sim.Stop();
    }

    // The built program with its own folders: a CM11A on the simulator, the server on `port`,
    // `document` opened at start.
    bool StartServingProgram(quint16 port, const QString &document)
    {
        const QString program = qEnvironmentVariable("LUMIDOR_PROGRAM");
        if (program.isEmpty())
            return false;
        TThreadRegistryIniFile settings(servingRoot.path() + QStringLiteral("/config/Lumidor/Lumidor.ini"));
        settings.WriteInteger(Root, QStringLiteral("Serialv2"), 1);
        settings.WriteString(Root, QStringLiteral("Com port"), sim.SlavePath());
        settings.WriteBool(Root, QStringLiteral("Server"), true);
        settings.WriteInteger(Root, QStringLiteral("Server port"), port);
        settings.WriteString(Root, QStringLiteral("Last opened file"), document);
        settings.WriteBool(QStringLiteral("Logging"), QStringLiteral("SaveLogToFile"), true);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"config", "data", "cache", "runtime"}) {
            const QString path = servingRoot.path() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(path);
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), servingRoot.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), servingRoot.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), servingRoot.path() + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           servingRoot.path() + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        serving.setProcessEnvironment(environment);
        serving.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        serving.start(program, {});
        return serving.waitForStarted(10000);
    }
    void StopServingProgram()
    {
        if (serving.state() == QProcess::NotRunning)
            return;
        serving.terminate(); // the end of the session: no questions, every worker joined
        if (!serving.waitForFinished(20000)) {
            ADD_FAILURE() << "the serving program did not end";
            serving.kill();
            serving.waitForFinished(5000);
        }
    }
    QString ServingData() const { return servingRoot.path() + QStringLiteral("/data/Lumidor"); }

    QTemporaryDir servingRoot;
    QProcess serving;
};

TEST_F(LinkedInstances, TheClientWindowShowsTheServersHouseAndSwitchesThroughIt)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot follow a fork from a program that already runs threads; both
    // halves run under it in this process in the tests below.
    GTEST_SKIP() << "needs a second process";
#endif
    ASSERT_TRUE(started);
    TWatchdog watchdog("linked instances", 120s);
    const quint16 port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const QString document = WriteDocumentWithPicture(ServingData(), QStringLiteral("lamp.png"));
    ASSERT_TRUE(StartServingProgram(port, document)) << "LUMIDOR_PROGRAM names no program that starts";
    // The serving controller is up once it has sent its start-up hail.
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A Hail request")); }, 60s));

    Settings().WriteInteger(Root, QStringLiteral("Serialv2"), 5);
    Settings().WriteString(Root, QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1"));
    Settings().WriteInteger(Root, QStringLiteral("Client port"), port);
    TRunningProgramOptions options;
    options.Program.ConfigureClient = [](TNetworkClientOptions &client) {
        client.Timings.Reconnect = 20ms;
        client.Timings.ReopenPause = 20ms;
    };
    form = std::make_unique<TRunningProgram>(std::move(options));
    TMainForm &w = *form;
    w.show();
    auto *client = dynamic_cast<TX10_Network *>(w.Core().Gateway());
    ASSERT_NE(client, nullptr);

    // Logged in, the document received and opened read-only with the server's picture.
    ASSERT_TRUE(WaitUntil([&] { return client->LoggedIn() && w.Core().Gateway()->Active(); }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return w.House()->Devices().size() == 1; }, 30s));
    const QString received = DataPath(QStringLiteral("Lumidor/Network.x10"));
    EXPECT_EQ(THouseDocument::LastOpenedFile(), received);
    EXPECT_EQ(FileBytes(received), FileBytes(document));
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral("Network.x10"))) << w.windowTitle().toStdString();
    TDevice *device = w.House()->Devices().front();
    ASSERT_TRUE(WaitUntil([&] { return !device->OnImage.Image.isNull(); }, 30s));
    EXPECT_EQ(device->OnImage.Image.size(), QSize(64, 48));
    EXPECT_FALSE(QFileInfo::exists(DataPath(QStringLiteral("Lumidor/lamp.png"))));
    // Nothing of the document can be changed here.
    Settle();
    EXPECT_FALSE(device->EditingEnabled());
    for (QAction *action :
         {w.Action(TActionId::Open), w.Action(TActionId::Save), w.Action(TActionId::SaveAs),
          w.Action(TActionId::Close), w.Action(TActionId::New), w.Action(TActionId::AddRoom)})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_FALSE(w.Actions().DeviceAddActionToolBar()->isEnabled());
    w.SetModified(true);
    EXPECT_FALSE(w.Modified());
    // This end of the connection is the source of the window's commands.
    ASSERT_TRUE(WaitUntil([&] { return w.Core().LocalIP() == QStringLiteral("127.0.0.1"); }));

    // A click here reaches the power line through the server.
    auto panels = w.HousePageControl()->findChildren<TDevicePanel *>();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_FALSE(device->ShownOn());
    ClickPanel(panels.first());
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A On")); }, 30s));
    EXPECT_TRUE(Frames().contains(QStringLiteral("A1")));
    ASSERT_TRUE(WaitUntil([&] { return device->ShownOn(); }, 30s));

    // What the server's controller hears shows here.
    ASSERT_TRUE(sim.InjectUpload(QStringLiteral("A1 Off")));
    ASSERT_TRUE(WaitUntil([&] { return !device->ShownOn(); }, 30s));

    form.reset();
    StopServingProgram();
    EXPECT_EQ(serving.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(serving.exitCode(), 0);
    const QByteArray servingLog = FileBytes(ServingData() + QStringLiteral("/Log.txt"));
    EXPECT_TRUE(servingLog.contains("Client authorized")) << servingLog.toStdString();
}

// The next message of kind T; the broadcasts that may come in between (status, interface) are
// passed over.
template <typename T> std::optional<T> ReadNext(TLoopbackPeer &peer)
{
    for (int i = 0; i < 20; ++i) {
        const TNetworkReadResult result = peer.Read();
        if (!result.Ok())
            return std::nullopt;
        if (auto message = As<T>(result))
            return message;
    }
    return std::nullopt;
}

class ServingWindow : public MainFormTest
{
protected:
    ServingWindow()
    {
        Settings().WriteInteger(Root, QStringLiteral("Serialv2"), 1);
        Settings().WriteString(Root, QStringLiteral("Com port"),
                               xdg->root() + QStringLiteral("/no-such-port"));
        Settings().WriteBool(Root, QStringLiteral("Server"), true);
        Settings().WriteBool(QStringLiteral("Logging"), QStringLiteral("SaveLogToFile"), true);
    }
    TMainForm &OpenServing(QStringList arguments, quint16 port = 0)
    {
        TRunningProgramOptions options;
        options.Arguments = std::move(arguments);
        options.Program.ConfigureServer = [port](TNetworkServerOptions &server) {
            server.Port = port;
            server.LoopbackOnly = true;
            server.Timings = ShortNetworkTimings();
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
    static QByteArray Login()
    {
        return EncodeMessage(TGetConnectedMessage{ProtocolVersion, Base64Encode(DefaultPassword().toUtf8())});
    }
};

TEST_F(ServingWindow, ServesTheDocumentAndItsPicturesAndStopsBeforeTheHouseGoes)
{
    TWatchdog watchdog("serving window", 60s);
    const QString document =
        WriteDocumentWithPicture(DataPath(QStringLiteral("Lumidor")), QStringLiteral("lamp.png"));
    TMainForm &w = OpenServing({document});
    TNetworkServer *server = w.Core().NetworkServer();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Running());
    ASSERT_EQ(w.House()->Devices().size(), 1u);

    auto peer = TLoopbackPeer::Connect(server->Port());
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->Send(Login() + EncodeMessage(TGetInterfaceTypeMessage{}) +
                           EncodeMessage(TGetFileMessage{NoFileSignature})));
    const auto login = As<TSetConnectedMessage>(peer->Read());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Result, TLoginResult::Accepted);
    // The controller is not active (no port): the kind that says so.
    const auto type = ReadNext<TSetInterfaceTypeMessage>(*peer);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->InterfaceKind, 6);
    const auto file = ReadNext<TSetFileMessage>(*peer);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Data, FileBytes(document));
    ASSERT_TRUE(WaitUntil([&] { return w.Core().LocalIP() == QStringLiteral("127.0.0.1"); }));
    // The status bar counts the client.
    EXPECT_TRUE(WaitUntil([&] {
        return w.StatusPanel(0)->text() == QStringLiteral("Disconnected (CM11A) + Network (1)");
    })) << w.StatusPanel(0)->text().toStdString();

    // The pictures with a file of their own, as JPEG.
    ASSERT_TRUE(peer->Send(EncodeMessage(TGetImagesMessage{})));
    const auto image = ReadNext<TSetImageMessage>(*peer);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->House, 'A');
    EXPECT_EQ(image->Unit, 1);
    EXPECT_TRUE(image->IsOn);
    EXPECT_EQ(QImage::fromData(image->Jpeg, "JPG").size(), QSize(64, 48));

    // Saving tells the client to ask again.
    ASSERT_TRUE(w.Core().Document().Save(document));
    EXPECT_TRUE(ReadNext<TSetFileQueryMessage>(*peer));

    // Shut-down with the client connected: its thread is joined before the house goes.
    form.reset();
    EXPECT_TRUE(peer->WaitClosed(5s));
    const QByteArray log = FileBytes(LogFileName());
    ASSERT_GE(log.indexOf("Stopping server"), 0);
    EXPECT_LT(log.indexOf("Stopping server"), log.indexOf("Exiting Lumidor"));
}

TEST_F(ServingWindow, AServerThatCannotStartIsTurnedOffAndTheUserTold)
{
    TLoopbackListener taken;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
    TMainForm &w = OpenServing({}, taken.Port());
    Settle();
    ASSERT_NE(w.Core().NetworkServer(), nullptr);
    EXPECT_FALSE(w.Core().NetworkServer()->Running());
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text,
              QStringLiteral("Server could not be started, server has been disabled."));
    EXPECT_EQ(MessageDlgHook::Requests()[0].Type, TMsgDlgType::mtError);
    EXPECT_FALSE(Settings().ReadBool(Root, QStringLiteral("Server"), true));
}

TEST_F(ServingWindow, TheBoxesOfTheLinkShowOnceWhileOpen)
{
    OpenServing({});
    struct Case
    {
        TPrivateMessage message;
        QString text;
        TMsgDlgType type;
    } cases[] = {
        {TPrivateMessage::NotAuthorized,
         QStringLiteral(
             "Your client is not authorized by the server.\nDo you want to change your password now?"),
         TMsgDlgType::mtConfirmation},
        {TPrivateMessage::ClientNewer,
         QStringLiteral("Your client is newer than the server.\nPlease update your server."),
         TMsgDlgType::mtInformation},
        {TPrivateMessage::ClientOlder,
         QStringLiteral("Your client is older than the server.\nDo you want to check for updates now?"),
         TMsgDlgType::mtConfirmation},
        {TPrivateMessage::RemoteClientOlder,
         QStringLiteral(
             "A client tried to connect that is older than this server.\nPlease update this client."),
         TMsgDlgType::mtInformation},
        {TPrivateMessage::RemoteClientNewer,
         QStringLiteral("A client tried to connect that is newer than this server.\nDo you want to check for "
                        "updates now?"),
         TMsgDlgType::mtConfirmation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        MessageDlgHook::Reset();
        int shown = 0;
        MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
            // The same message while its box is open is dropped.
            if (++shown == 1)
                MessageReceiver()->ReceiveMessage(c.message, 0);
            EXPECT_EQ(request.Text, c.text);
            EXPECT_EQ(request.Type, c.type);
            return int(c.type == TMsgDlgType::mtConfirmation ? mrNo : mrOk);
        });
        PostToMain(c.message);
        Settle();
        EXPECT_EQ(shown, 1);
        PostToMain(c.message);
        Settle();
        EXPECT_EQ(shown, 2);
    }
}

} // namespace
} // namespace lumidor::test

namespace lumidor::test {
namespace {

// The main window as a network client of a server in this process whose document the test
// names (no controller behind it).
class ClientWindow : public MainFormTest
{
protected:
    explicit ClientWindow(QByteArray password = DefaultPassword().toUtf8())
    {
        server = std::make_shared<TNetworkServer>(LoopbackServerOptions(std::move(password)));
        server->SetDocument(document);
        server->StartServer();
        Settings().WriteInteger(Root, QStringLiteral("Serialv2"), 5);
        Settings().WriteString(Root, QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1"));
        Settings().WriteInteger(Root, QStringLiteral("Client port"), server->Port());
    }
    ~ClientWindow() override
    {
        form.reset();
        server->StopServer();
    }
    // `refusedPause`: the client's pause after a refused login, before it connects again.
    TMainForm &OpenClient(std::chrono::milliseconds refusedPause = 50ms)
    {
        TRunningProgramOptions options;
        options.Program.ConfigureClient = [refusedPause](TNetworkClientOptions &client) {
            client.Timings = ShortNetworkTimings();
            client.Timings.LoginRefusedPause = refusedPause;
            client.Timings.ReopenPause = 20ms;
        };
        // The options dialog lists the voices: no speech service of the desktop in a test.
        options.Program.SpeechOutput = [] {
            return std::make_unique<TFakeSpeechOutput>(std::make_shared<TFakeSpeechLog>());
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
    QString Doc(const QString &name) const { return xdg->root() + QLatin1Char('/') + name; }

    std::shared_ptr<TFakeNetworkDocument> document = std::make_shared<TFakeNetworkDocument>();
    std::shared_ptr<TNetworkServer> server;
};

TEST_F(ClientWindow, OpensTheServersDocumentAgainWhenItChangesAndSurvivesOneThatDoesNotOpen)
{
    TWatchdog watchdog("client documents", 60s);
    const QString first =
        WriteHouseDocument(Doc(QStringLiteral("first.x10")), {{QStringLiteral("Living"), {1}}});
    const QString second =
        WriteHouseDocument(Doc(QStringLiteral("second.x10")),
                           {{QStringLiteral("Living"), {1, 1}}, {QStringLiteral("Hall"), {1}}});
    const QString broken = Doc(QStringLiteral("broken.x10"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no house");
    }
    document->SetFileName(first);
    TMainForm &w = OpenClient();
    const QString received = DataPath(QStringLiteral("Lumidor/Network.x10"));
    ASSERT_TRUE(WaitUntil([&] { return w.House()->Devices().size() == 1; }));
    EXPECT_EQ(THouseDocument::LastOpenedFile(), received);

    // A changed document: announced, fetched and opened in place of the shown one, no question.
    document->SetFileName(second);
    server->BroadcastFileQuery(second);
    ASSERT_TRUE(WaitUntil([&] { return w.House()->Devices().size() == 3; }));
    EXPECT_EQ(w.House()->RoomCount(), 2);
    EXPECT_FALSE(w.Modified());

    // One that does not open leaves an empty house without a box; the next one opens again.
    document->SetFileName(broken);
    server->BroadcastFileQuery(broken);
    ASSERT_TRUE(WaitUntil([&] { return w.House()->Devices().empty(); }));
    EXPECT_EQ(FileBytes(received), QByteArray("this is no house"));
    document->SetFileName(first);
    server->BroadcastFileQuery(first);
    ASSERT_TRUE(WaitUntil([&] { return w.House()->Devices().size() == 1; }));
    EXPECT_EQ(THouseDocument::LastOpenedFile(), received);
}

class RefusedClientWindow : public ClientWindow
{
protected:
    RefusedClientWindow() : ClientWindow(QByteArrayLiteral("Open sesame")) {}
};

TEST_F(RefusedClientWindow, IsToldThatTheServerRefusedItsPassword)
{
    TWatchdog watchdog("refused client", 60s);
    int shown = 0;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        ++shown;
        EXPECT_EQ(request.Text, QStringLiteral("Your client is not authorized by the server.\nDo you want to "
                                               "change your password now?"));
        EXPECT_EQ(request.Type, TMsgDlgType::mtConfirmation);
        return int(mrNo);
    });
    TMainForm &w = OpenClient();
    ASSERT_TRUE(WaitUntil([&] { return shown >= 2; }));
    auto *client = dynamic_cast<TX10_Network *>(w.Core().Gateway());
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_EQ(w.House()->Devices().size(), 0u);
}

// Counts the private messages of one kind that reach the program, asked about or dropped: it
// receives them in the program's place while it exists and hands each one on.
class TMessageCounter final : public TPrivateMessageReceiver
{
public:
    explicit TMessageCounter(TPrivateMessage message) : m_message(message), m_program(MessageReceiver())
    {
        SetMessageReceiver(this);
    }
    ~TMessageCounter() override { SetMessageReceiver(m_program); }
    int Count() const { return m_count; }

    void ReceiveMessage(TPrivateMessage message, qintptr param) override
    {
        if (message == m_message)
            ++m_count;
        if (m_program)
            m_program->ReceiveMessage(message, param);
    }

private:
    TPrivateMessage m_message;
    QPointer<TPrivateMessageReceiver> m_program;
    int m_count = 0;
};

// The user went to the options without the question: while they are open the refusals ask
// nothing (the question would cover the dialog it offers); once they are closed, it asks again.
TEST_F(RefusedClientWindow, NoQuestionCoversTheOptionsOpenedFromTheMenu)
{
    TWatchdog watchdog("refusals while the options are open", 90s);
    TMainForm &w = OpenClient(50ms);
    TMessageCounter refusals(TPrivateMessage::NotAuthorized);
    int boxes = 0;
    int boxesWhileOpen = 0;
    bool optionsOpen = false;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &) {
        ++boxes;
        if (optionsOpen)
            ++boxesWhileOpen;
        return int(mrNo);
    });
    ASSERT_TRUE(WaitUntil([&] { return boxes > 0; }, 30s));
    QTimer::singleShot(0, &w, [&] {
        auto *dialog = qobject_cast<TOptionsPagesDlg *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "the Options action opened no dialog";
            return;
        }
        optionsOpen = true;
        const int before = refusals.Count();
        EXPECT_TRUE(WaitUntil([&] { return refusals.Count() >= before + 3; }, 30s));
        optionsOpen = false;
        dialog->cmdCancel->click();
    });
    w.Action(TActionId::Options)->trigger();
    EXPECT_EQ(boxesWhileOpen, 0);
    const int afterClosing = boxes;
    EXPECT_TRUE(WaitUntil([&] { return boxes > afterClosing; }, 30s)) << "the question comes back";
}

TEST_F(RefusedClientWindow, YesOpensTheCommunicationPageWithoutASecondBoxAndTheRightPasswordConnects)
{
    TWatchdog watchdog("changing the refused password", 90s);
    // The client is refused about once a second; OK is pressed right after a refusal, long before
    // the client it replaces would be refused again.
    TMainForm &w = OpenClient(1s);
    TMessageCounter refusals(TPrivateMessage::NotAuthorized);
    QStringList boxes;
    bool optionsOpen = false;
    int boxesWhileOpen = 0;
    int shownPage = -1;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        boxes.append(request.Text);
        if (optionsOpen)
            ++boxesWhileOpen;
        if (boxes.size() > 1)
            return int(mrNo);
        // Yes opens the options modally: they are answered from their own event loop, after more
        // refusals have come in while they are open.
        QTimer::singleShot(0, &w, [&] {
            auto *dialog = qobject_cast<TOptionsPagesDlg *>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                ADD_FAILURE() << "Yes opened no options dialog";
                return;
            }
            optionsOpen = true;
            shownPage = dialog->PageControl->currentIndex();
            const int before = refusals.Count();
            EXPECT_TRUE(WaitUntil([&] { return refusals.Count() >= before + 3; }, 30s));
            QLineEdit *password = dialog->Communication->txtClientPassword;
            password->selectAll();
            QTest::keyClicks(password, QStringLiteral("Open sesame"));
            dialog->cmdOK->click();
            optionsOpen = false;
        });
        return int(mrYes);
    });

    const auto loggedIn = [&] {
        auto *client = dynamic_cast<TX10_Network *>(w.Core().Gateway());
        return client != nullptr && client->LoggedIn() && client->Active();
    };
    ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }, 30s));
    EXPECT_EQ(boxes.first(), QStringLiteral("Your client is not authorized by the server.\nDo you want to "
                                            "change your password now?"));
    ASSERT_TRUE(WaitUntil(loggedIn, 30s)) << "the client never logged in with the changed password";
    EXPECT_EQ(shownPage, 1) << "the options open on \"Communication\"";
    EXPECT_EQ(boxesWhileOpen, 0);
    EXPECT_GE(refusals.Count(), 4);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The options action opens on its first page again.
    EXPECT_EQ(w.Action(TActionId::Options)->data().toInt(), 0);
    Settle();
    EXPECT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace lumidor::test

namespace lumidor::test {
namespace {

// The main window as a network client of a server that this test plays message by message.
class ClientWindowOnPlayedServer : public MainFormTest
{
protected:
    ClientWindowOnPlayedServer()
    {
        Settings().WriteInteger(Root, QStringLiteral("Serialv2"), 5);
        Settings().WriteString(Root, QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1"));
        Settings().WriteInteger(Root, QStringLiteral("Client port"), listener.Port());
    }
    // The window, connected and past its login burst; `refusedPause` follows a refused login.
    std::unique_ptr<TLoopbackPeer> OpenClient(std::chrono::milliseconds refusedPause)
    {
        TRunningProgramOptions options;
        options.Program.ConfigureClient = [refusedPause](TNetworkClientOptions &client) {
            client.Timings = ShortNetworkTimings();
            client.Timings.LoginRefusedPause = refusedPause;
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        auto peer = listener.Accept();
        if (!peer)
            return nullptr;
        for (int i = 0; i < 5; ++i) // get connected, interface type, house code, status, file
            if (!peer->Read().Ok())
                return nullptr;
        return peer;
    }

    TLoopbackListener listener;
};

TEST_F(ClientWindowOnPlayedServer, TheActionsFollowEveryKindTheServerReports)
{
    TWatchdog watchdog("reported kinds", 60s);
    auto peer = OpenClient(10s);
    ASSERT_TRUE(peer);
    TMainForm &w = *form;
    ASSERT_TRUE(peer->Send(EncodeMessage(TSetConnectedMessage{TLoginResult::Accepted})));
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    const struct
    {
        std::uint8_t kind;
        bool statusRequest; // the kind's controller answers status requests
    } cases[] = {{1, true}, {0, false}, {2, true}, {3, false}, {6, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        ASSERT_TRUE(peer->Send(EncodeMessage(TSetInterfaceTypeMessage{c.kind, 0})));
        EXPECT_TRUE(WaitUntil(
            [&] { return w.Action(TActionId::StatusRequest)->isEnabled() == c.statusRequest; }, 5s));
    }
}

TEST_F(ClientWindowOnPlayedServer, ARefusedLoginShowsDisconnectedAtOnceAndSendsNothing)
{
    TWatchdog watchdog("refused login", 60s);
    int boxes = 0;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &) {
        ++boxes;
        return int(mrNo);
    });
    // The pause after the refusal outlasts the test: whatever it checks happens within it.
    auto peer = OpenClient(10min);
    ASSERT_TRUE(peer);
    TMainForm &w = *form;
    TX10_Gateway &client = *w.Core().Gateway();
    ASSERT_TRUE(WaitUntil([&] { return client.Active(); }));
    const std::uint32_t sent = client.ActionsSent();

    ASSERT_TRUE(peer->Send(EncodeMessage(TSetConnectedMessage{TLoginResult::NotAuthorized})));
    EXPECT_TRUE(peer->WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return !client.Active() && boxes == 1; }, 5s));
    EXPECT_TRUE(w.StatusPanel(0)->text().startsWith(QStringLiteral("Disconnected")))
        << w.StatusPanel(0)->text().toStdString();
    EXPECT_FALSE(w.Action(TActionId::StatusRequest)->isEnabled());

    // A command given meanwhile waits for the next connection: nothing is sent or counted.
    client.QueueGlobalFunction(QString(), 'A', TX10Function::AllUnitsOff, TExtendedCode::PresetDimLevel);
    Settle();
    EXPECT_FALSE(client.OutgoingThreadRunning());
    EXPECT_EQ(client.ActionsSent(), sent);
}

} // namespace
} // namespace lumidor::test
