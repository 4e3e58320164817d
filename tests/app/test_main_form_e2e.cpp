// lumidor-test: gui threaded
// The whole program against the CM11A simulator on a pseudo-terminal: the main window starts
// with a document from the command line, brings the controller up, sends a clicked device's
// address and function, shows what the controller heard and logs it to Log.txt, and shuts down
// with every worker joined. Also the private messages that reach the window.

#include "main_form_fixture.h"

#include "app/dialogs/progress_form.h"
#include "program/web/web_server.h"
#include "comm/base64.h"
#include "comm/passwords.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "house/device.h"
#include "house/macros.h"
#include "house/ui/device_panel.h"
#include "house/ui/house_page_control.h"
#include "recording_simulator.h"
#include "support/fake_activehome_sdk.h"
#include "support/port_holder.h"
#include "support/serial_driver_host.h"
#include "support/wait_until.h"
#include "support/watchdog.h"
#include "program/web_client.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>


namespace lumidor::test {
namespace {

class EndToEnd : public MainFormTest, public TRecordingSimulator
{
protected:
    EndToEnd()
    {
        Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
        Settings().WriteString(QString(), QStringLiteral("Com port"), sim.SlavePath());
        Settings().WriteBool(QStringLiteral("Logging"), QStringLiteral("SaveLogToFile"), true);
        QDir().mkpath(xdg->root() + QStringLiteral("/docs"));
    }
    ~EndToEnd() override
    {
        form.reset();
        sim.Stop();
    }
    // The bytes the computer sent, in order.
    std::vector<uint8_t> FromHost() const
    {
        std::vector<uint8_t> bytes;
        for (const sim::TraceEntry &e : sim.Trace()) {
            if (e.direction == sim::Direction::FromHost)
                bytes.push_back(e.byte);
        }
        return bytes;
    }
    static std::ptrdiff_t Find(const std::vector<uint8_t> &bytes, std::vector<uint8_t> what)
    {
        const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
        return at == bytes.end() ? -1 : at - bytes.begin();
    }
};

TEST_F(EndToEnd, StartsAgainstTheControllerSwitchesADeviceAndShowsWhatWasHeard)
{
    ASSERT_TRUE(started);
    const QString doc = WriteHouseDocument(xdg->root() + QStringLiteral("/docs/demo.x10"),
                                           {{QStringLiteral("Living"), {1}}}); // AM12 on A1
    TMainForm &w = Open({doc}, true);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));

    // Start-up: status request, then the serial ring, then the hail request on house code A.
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A Hail request")); }));
    const std::vector<uint8_t> sent = FromHost();
    const std::ptrdiff_t status = Find(sent, {0x8B});
    const std::ptrdiff_t ring = Find(sent, {0xEB});
    const std::ptrdiff_t hail = Find(sent, {0x06, 0x68});
    ASSERT_GE(status, 0);
    ASSERT_GT(ring, status);
    ASSERT_GT(hail, ring);

    // A click on the panel sends A1 and A On.
    auto panels = w.HousePageControl()->findChildren<TDevicePanel *>();
    ASSERT_EQ(panels.size(), 1);
    TDevicePanel *panel = panels.first();
    TDevice *device = panel->Device();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->ShownOn());
    ClickPanel(panel);
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A On")); }));
    EXPECT_TRUE(Frames().contains(QStringLiteral("A1")));
    ASSERT_TRUE(WaitUntil([&] { return device->ShownOn(); }));

    // The controller hears A1 Off on the power line: the panel shows off and Log.txt says so.
    ASSERT_TRUE(sim.InjectUpload(QStringLiteral("A1 Off")));
    ASSERT_TRUE(WaitUntil([&] { return !device->ShownOn(); }))
        << "Log.txt:\n" << FileBytes(LogFileName()).toStdString() << "\nFrames: "
        << Frames().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return FileBytes(LogFileName()).contains("Update: "); }));

    // Shut-down: the workers are joined before the controller object goes, the log file last.
    form.reset();
    const QByteArray log = FileBytes(LogFileName());
    EXPECT_LT(log.indexOf("Exiting Lumidor"), log.indexOf("Stop logging to file"));
    EXPECT_GT(log.indexOf("Exiting Lumidor"), log.indexOf("Closing serial connection"));
}

// A lamp module without dim memory comes on at full level; the dim-memory emulation dims it back
// to the level it had. A lamp never dimmed has no level to restore: its first click, on the panel
// or through the web control, sends On alone (not On and a Dim to nothing); a lamp that was at 40
// is dimmed back by 60.
TEST_F(EndToEnd, SwitchingOnALampDimsItBackOnlyToALevelItHad)
{
    ASSERT_TRUE(started);
    constexpr int LM12 = 7; // lamp module without dim memory
    const QString doc = WriteHouseDocument(xdg->root() + QStringLiteral("/docs/lamps.x10"),
                                           {{QStringLiteral("Living"), {LM12, LM12, LM12, LM12}}}); // A1-A4
    Settings().Write(keys::WebServer::Enabled, true);
    TRunningProgramOptions options;
    options.Arguments = {doc};
    options.Program.ConfigureController = UseSimulatorTimings;
    options.Program.ConfigureWebServer = [](TWebServerOptions &web) {
        web.Port = 0;
        web.LoopbackOnly = true;
        web.RequestPause = std::chrono::milliseconds(0);
    };
    form = std::make_unique<TRunningProgram>(std::move(options));
    TMainForm &w = *form;
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A Hail request")); }));
    ASSERT_NE(w.Core().WebServer(), nullptr);
    TWebClient browser(w.Core().WebServer()->Port());
    const QByteArray credentials = Base64Encode("User name:" + DefaultPassword().toUtf8());

    struct Case
    {
        const char *route;
        TUnitCode unit;
        TDimLevel stored; // the level the lamp had when it went off; 0: never dimmed
        const char *dims; // what follows "A On"
    } cases[] = {
        {"panel", 1, 0, ""},
        {"web", 2, 0, ""},
        {"panel", 3, 40, "A Dim 13/22"},
        {"web", 4, 40, "A Dim 13/22"},
    };
    const auto panelOf = [&](TUnitCode unit) -> TDevicePanel * {
        for (TDevicePanel *panel : w.HousePageControl()->findChildren<TDevicePanel *>()) {
            if (panel->Device() && panel->Device()->Unit == unit)
                return panel;
        }
        return nullptr;
    };
    // On through the route, then Off: the frames between the two are what the switching on sent.
    const auto toggle = [&](const Case &c, TDevice &lamp, bool on) {
        if (QStringLiteral("panel") == QLatin1String(c.route)) {
            ClickPanel(panelOf(c.unit));
        } else {
            ASSERT_TRUE(browser.Get(QStringLiteral("%1_A%2").arg(on ? QStringLiteral("on") : QStringLiteral("off")).arg(c.unit), credentials));
            ASSERT_EQ(browser.Read().Status, "HTTP/1.0 200 OK");
        }
        ASSERT_TRUE(WaitUntil([&] { return lamp.ShownOn() == on; }));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, A%2 at %3").arg(c.route).arg(c.unit).arg(c.stored).toStdString());
        TDevice *lamp = w.House()->FindDevice('A', c.unit);
        ASSERT_NE(lamp, nullptr);
        ASSERT_NE(panelOf(c.unit), nullptr);
        if (c.stored > 0) {
            w.Core().Gateway()->SetUnitStatus('A', c.unit, false, false, c.stored);
            lamp->UpdateState();
        }
        const qsizetype before = Frames().size();
        toggle(c, *lamp, true);
        toggle(c, *lamp, false);
        ASSERT_TRUE(WaitUntil([&] { return Frames().mid(before).contains(QStringLiteral("A Off")); }));
        const QStringList sent = Frames().mid(before);
        const qsizetype on = sent.indexOf(QStringLiteral("A On"));
        ASSERT_GE(on, 0) << sent.join(QStringLiteral(" | ")).toStdString();
        // The functions between them; address frames ("A3") carry no blank.
        QStringList between = sent.mid(on + 1, sent.indexOf(QStringLiteral("A Off")) - on - 1);
        between.removeIf([](const QString &frame) { return !frame.contains(QLatin1Char(' ')); });
        EXPECT_EQ(between.join(QStringLiteral(" | ")).toStdString(), c.dims)
            << sent.join(QStringLiteral(" | ")).toStdString();
    }
}

// The controller hears a macro unit switched whose macro the computer runs: the reader thread that
// decodes it holds the port lock, which the macro's actions need. The macro's actions still go
// out and the window keeps answering.
TEST_F(EndToEnd, AHeardMacroUnitRunsItsMacroAndTheWindowKeepsAnswering)
{
    ASSERT_TRUE(started);
    const QString doc = xdg->root() + QStringLiteral("/docs/scene.x10");
    {
        THouse house;
        house.SetDataFolder(xdg->root() + QStringLiteral("/docs"));
        TRoom *room = house.AddRoom(QStringLiteral("Living"));
        TDevice *scene = house.CreateDevice(*room, UnitTypeMacro); // A1
        house.CreateDevice(*room, 1);                              // AM12 on A2
        scene->OnMacro->StoreInInterface = false;
        scene->OnMacro->Add(TMacroAction('A', 2, TX10Function::On, {}, 0, {}, false, 0));
        const THouseFileResult saved = SaveHouseFile(house, doc);
        ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    }
    TMainForm &w = Open({doc}, true);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A Hail request")); }));
    TDevice *lamp = w.House()->FindDevice('A', 2);
    ASSERT_NE(lamp, nullptr);

    const TWatchdog watchdog("the window after a heard macro unit", std::chrono::seconds(60));
    ASSERT_TRUE(sim.InjectUpload(QStringLiteral("A1 On")));
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A On")); }))
        << Frames().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Frames().contains(QStringLiteral("A2")));
    EXPECT_FALSE(Frames().contains(QStringLiteral("A1")));
    ASSERT_TRUE(WaitUntil([&] { return lamp->ShownOn(); }));
    // A call queued now is still served.
    bool answered = false;
    QTimer::singleShot(0, &w, [&answered] { answered = true; });
    ASSERT_TRUE(WaitUntil([&] { return answered; }));
}

TEST_F(EndToEnd, APortHeldByAnotherProgramShowsTheDeniedBox)
{
    ASSERT_TRUE(started);
    TPortHolder holder(sim.SlavePath());
    ASSERT_TRUE(holder.Holding());
    MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
    TMainForm &w = Open({}, true);
    Settle();
    const QList<TMessageDlgRequest> boxes = MessageDlgHook::Requests();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, TSerialConnection::kAccessDeniedText);
    EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes[0].Buttons, TMsgDlgButtons(mbOK));
    EXPECT_FALSE(w.Core().Gateway()->Active());
}

TEST_F(EndToEnd, BoxesOfTheWorkersShowOnceWhileOpen)
{
    Open();
    int shown = 0;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        ++shown;
        // A second message of the same kind while the box is open is dropped.
        if (shown == 1)
            MessageReceiver()->ReceiveMessage(TPrivateMessage::ClientNewer, 0);
        EXPECT_EQ(request.Text,
                  QStringLiteral("Your client is newer than the server.\nPlease update your server."));
        return int(mrOk);
    });
    PostToMain(TPrivateMessage::ClientNewer);
    Settle();
    EXPECT_EQ(shown, 1);
    PostToMain(TPrivateMessage::ClientNewer);
    Settle();
    EXPECT_EQ(shown, 2);

    // The boxes shown every time.
    struct Case
    {
        TPrivateMessage message;
        QString text;
    } cases[] = {
        {TPrivateMessage::InputFilterCompromised, QStringLiteral("Input filter has been compromised!")},
        {TPrivateMessage::SetClockFailed, QStringLiteral("Set interface clock command failed.")},
        {TPrivateMessage::HouseCodeInUse,
         QStringLiteral("Active house code in use by other X10 controller!")},
    };
    for (const Case &c : cases) {
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
        PostToMain(c.message);
        Settle();
        ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
        EXPECT_EQ(MessageDlgHook::Requests()[0].Text, c.text);
    }
}

TEST_F(EndToEnd, ACM15AThatHearsAnotherControllerOnItsHouseCodeShowsTheBox)
{
    const TWatchdog watchdog("CM15A house code in use", std::chrono::seconds(60));
    Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 2);
    auto sdk = std::make_shared<TFakeSdkBackend>();
    TRunningProgramOptions options;
    options.Program.ActiveHomeSdk = sdk->Factory();
    form = std::make_unique<TRunningProgram>(std::move(options));
    TMainForm &w = *form;
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    Settle();
    QList<TMessageDlgRequest> boxes;
    MessageDlgHook::Reset();
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        boxes.append(request);
        return int(mrOk);
    });
    // Another house code: only counted.
    ASSERT_TRUE(sdk->Fire({QString("recvplc"), QString("B1"), QString("hailacknowledge"), {}, {}, {}, {}}));
    Settle();
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_TRUE(sdk->Fire({QString("recvplc"), QString("A1"), QString("hailacknowledge"), {}, {}, {}, {}}));
    ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Active house code in use by other X10 controller!"));
    EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes[0].Buttons, TMsgDlgButtons(mbOK));
    Settle();
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(EndToEnd, ThreadCrashTextsAreRaisedOldestFirst)
{
    TMainForm &w = Open();
    QStringList raised;
    w.Core().SetCrashHandler([&](const QString &text) { raised.append(text); });
    AddToErrorLog(QStringLiteral("Incoming comm worker has crashed: first"));
    AddToErrorLog(QStringLiteral("Outgoing comm worker has crashed: second"));
    Settle();
    ASSERT_EQ(raised.size(), 2);
    EXPECT_TRUE(raised[0].endsWith(QStringLiteral("Incoming comm worker has crashed: first")));
    EXPECT_TRUE(raised[1].endsWith(QStringLiteral("Outgoing comm worker has crashed: second")));
}

TEST_F(EndToEnd, BalloonsAndSpeechAreQueuedFromAnyThread)
{
    TMainForm &w = Open();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            w.Core().QueueBalloon(QStringLiteral("Balloon %1").arg(i));
    });
    worker.join();
    Settle();
    EXPECT_EQ(w.Core().ShownBalloons(), (QStringList{QStringLiteral("Balloon 0"), QStringLiteral("Balloon 1"),
                                              QStringLiteral("Balloon 2")}));
}

TEST_F(EndToEnd, ActionsFollowTheControllerAndTheClockDifferenceIsShown)
{
    Settings().WriteString(QString(), QStringLiteral("Com port"),
                           xdg->root() + QStringLiteral("/no-such-port"));
    TMainForm &w = Open();
    TX10_Gateway &gateway = *w.Core().Gateway();
    EXPECT_TRUE(w.Action(TActionId::Open)->isEnabled());
    EXPECT_FALSE(w.Action(TActionId::StatusRequest)->isEnabled());
    EXPECT_FALSE(w.Action(TActionId::WakeUpServer)->isEnabled());
    gateway.SetActive(true);
    Settle();
    EXPECT_TRUE(w.Action(TActionId::StatusRequest)->isEnabled());
    EXPECT_TRUE(w.Action(TActionId::Download)->isEnabled());
    EXPECT_TRUE(w.Action(TActionId::SetClock)->isEnabled());

    // The controller's clock 5 minutes 59 seconds behind: shown, not adjusted. 6 minutes with
    // "Auto adjust time" off: shown too.
    struct Case
    {
        int behind;
        QString shown;
    } cases[] = {{359, QStringLiteral("359s")}, {360, QStringLiteral("360s")}};
    Settings().WriteBool(QString(), QStringLiteral("Auto adjust time"), false);
    for (const Case &c : cases) {
        SetControllerClockBehind(gateway, c.behind);
        w.Core().CheckInterfaceClock();
        const QString text = w.StatusPanel(1)->text();
        // A second may pass between the two clocks.
        EXPECT_TRUE(text == c.shown || text == QString::number(c.behind + 1) + QLatin1Char('s'))
            << text.toStdString();
    }
    EXPECT_EQ(gateway.OutgoingQueue().Size(), 0u);

    // The status bar shows the controller's state (its texts: the status panels' tests).
    TInterfaceStatus status = gateway.InterfaceStatus();
    status.BatteryMinutes = 125;
    status.FirmwareRevision = 7;
    gateway.SetInterfaceStatus(status);
    gateway.SetMonitoredHouse('C');
    w.UpdateStatusBar();
    EXPECT_EQ(w.StatusPanel(0)->text(), QStringLiteral("Connected (CM11A)"));
    EXPECT_EQ(w.StatusPanel(2)->text(), QStringLiteral("Firmware revision: 7"));
    EXPECT_EQ(w.StatusPanel(3)->text(), QStringLiteral("Active house code: A"));
    EXPECT_EQ(w.StatusPanel(4)->text(), QStringLiteral("Monitored house code: C"));
    EXPECT_EQ(w.StatusPanel(7)->text(), QStringLiteral("2h:5m"));
    gateway.SetActive(false);
    Settle();
    EXPECT_FALSE(w.Action(TActionId::StatusRequest)->isEnabled());
    w.UpdateStatusBar();
    EXPECT_EQ(w.StatusPanel(0)->text(), QStringLiteral("Disconnected (CM11A)"));
    EXPECT_TRUE(w.StatusPanel(7)->text().isEmpty());
}

TEST_F(EndToEnd, DownloadWritesTheGivenImageWithTheProgressDialog)
{
    ASSERT_TRUE(started);
    auto memory = std::make_shared<TFakeInterfaceMemory>();
    memory->built = EmptyInterfaceImage();
    for (int i = 0x20; i < 0x40; ++i)
        memory->built[i] = char(i);
    TRunningProgramOptions options;
    options.Program.InterfaceMemory = memory;
    options.Program.ConfigureController = UseSimulatorTimings;
    form = std::make_unique<TRunningProgram>(std::move(options));
    TMainForm &w = *form;
    w.show();
    ASSERT_TRUE(WaitUntil(
        [&] { return w.Core().Gateway()->Active() && w.Action(TActionId::Download)->isEnabled(); }));
    MessageDlgHook::Reset();
    MessageDlgHook::SetNextAnswer(mrYes);
    // The dialog cannot be closed while the download runs; afterwards Escape closes it.
    bool closableEarly = true;
    QStringList lines;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        TProgressForm *dialog = w.ProgressForm();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        if (closableEarly && !dialog->Closable()) {
            closableEarly = false;
            QTest::keyClick(dialog, Qt::Key_Escape);
            EXPECT_TRUE(dialog->isVisible());
        }
        if (dialog->Closable()) {
            QCoreApplication::sendPostedEvents(&w);
            lines = dialog->memProgress->toPlainText().split(QLatin1Char('\n'));
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    poll.start();
    w.DownloadInterface();
    poll.stop();
    EXPECT_FALSE(closableEarly);
    EXPECT_EQ(w.ProgressForm(), nullptr);
    EXPECT_TRUE(lines.contains(QStringLiteral("Ready!"))) << lines.join(QLatin1Char('|')).toStdString();
    const std::array<uint8_t, 1024> written = sim.Memory();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(written.data()), 1024).mid(0x20, 0x20),
              memory->built.mid(0x20, 0x20));
}

TEST_F(EndToEnd, TheEndOfTheSessionClosesWithoutQuestions)
{
    TMainForm &w = Open();
    w.show();
    w.SetModified(true);
    MessageDlgHook::Reset(); // any box would fail the test through the fixture's responder
    MessageDlgHook::SetResponder([](const TMessageDlgRequest &request) {
        ADD_FAILURE() << request.Text.toStdString();
        return int(mrCancel);
    });
    w.EndSession();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(MessageDlgHook::Requests().isEmpty());
}

TEST_F(EndToEnd, ControllerKindsThatCannotRunHereDoNotCrash)
{
    struct Case
    {
        int kind;
        bool documentMode; // false: the network client
        int stored;
    } cases[] = {
        {0, true, 0},  {2, true, 2}, {3, true, 3},      {4, true, 4},
        {5, false, 5}, {9, true, 1}, {261, false, 261},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), c.kind);
        Settings().WriteString(QString(), QStringLiteral("Com port"),
                               xdg->root() + QStringLiteral("/no-such-port"));
        TMainForm &w = Open({}, true);
        Settle();
        ASSERT_NE(w.Core().Gateway(), nullptr);
        EXPECT_EQ(w.Core().Gateway()->IsDirect(), c.documentMode);
        EXPECT_EQ(Settings().ReadInteger(QString(), QStringLiteral("Serialv2"), -1), c.stored);
        EXPECT_EQ(w.Action(TActionId::Open)->isEnabled(), c.documentMode);
        form.reset();
    }
}

} // namespace
} // namespace lumidor::test

namespace lumidor::test {
namespace {

// With LUMIDOR_SCREENSHOT set to a file name: the demo house, connected, as a PNG.
TEST_F(EndToEnd, ScreenshotOfTheDemoHouse)
{
    const QString target = qEnvironmentVariable("LUMIDOR_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "LUMIDOR_SCREENSHOT not set";
    ASSERT_TRUE(started);
    const QString demo =
        qEnvironmentVariable("LUMIDOR_SOURCE_DIR") + QStringLiteral("/tools/demo/demo-house.x10");
    const QString doc = xdg->root() + QStringLiteral("/docs/demo-house.x10");
    ASSERT_TRUE(QFile::copy(demo, doc));
    TMainForm &w = Open({doc}, true);
    w.resize(1100, 720);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A Hail request")); }));
    ASSERT_TRUE(sim.InjectUpload(QStringLiteral("A1 A2 On")));
    ASSERT_TRUE(WaitUntil([&] { return w.House()->Devices().front()->ShownOn(); }));
    QTest::qWait(300);
    EXPECT_TRUE(w.grab().save(target));
}

} // namespace
} // namespace lumidor::test
