// lumidor-test: threaded gui
// The web control server on loopback: authentication, every kind of command reaching the
// controller object, the answers (page, pictures, icons, style sheet) and the refusals of bad and
// oversize requests.
#include "web_fixture.h"

#include "comm/log.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/data_protection.h"
#include "support/watchdog.h"

#include <QFile>

#include <cstdlib>
#include <memory>
#include <vector>

namespace lumidor::test {
namespace {

using Op = TFakeDriver::Op;

// Holds a house with the units A1 to A6 in one room and the macro unit B1 in another, and the
// options for a server on loopback. The constructor starts no server, so a test can still change
// the options or the host before it calls StartServer.
class WebServer : public WebFixture
{
protected:
    WebServer()
    {
        AddAt(living, 7, 'A', 1, QStringLiteral("Lamp"));
        AddAt(living, 1, 'A', 2, QStringLiteral("Fan"));
        AddAt(living, UnitTypeMediaPlayer, 'A', 3, QStringLiteral("Player"));
        AddAt(living, UnitTypeSleep, 'A', 4, QStringLiteral("Sleep"));
        AddAt(living, 25, 'A', 5, QStringLiteral("Sensor"));
        AddAt(living, 14, 'A', 6, QStringLiteral("Shutter"));
        // Each macro of B1 holds a single action on A2, so a request for B1 shows up as a driver
        // call for A2.
        TDevice *night = AddAt(kitchen, UnitTypeMacro, 'B', 1, QStringLiteral("Night"));
        night->OnMacro->Add(TMacroAction('A', 2, TX10Function::On, {}, 0, {}, false, 0));
        night->OffMacro->Add(TMacroAction('A', 2, TX10Function::Off, {}, 0, {}, false, 0));
        night->MacrosChanged();
        // Port 0 leaves the choice to the system, so clients have to ask the running server for
        // its port.
        options.Port = 0;
        options.LoopbackOnly = true;
        options.UserName = QStringLiteral("User name");
        options.Password = "secret";
        options.RequestPause = std::chrono::milliseconds(0);
        options.PageFolder = dataDir.path();
    }

    // The options are passed on here, so later changes to them need a new start. A test that
    // starts several servers resets the old one first, because the assignment builds the new
    // server before it destroys the old one. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void StartServer()
    {
        server = std::make_unique<TWebServer>(host, options);
        ASSERT_TRUE(server->Start());
        ASSERT_NE(server->Port(), 0);
    }

    // The gateway gets the status before the device is told to update itself. The address must
    // belong to a device of the house, since the result of the search is used without a check.
    void SetState(THouseCode h, TUnitCode u, bool on, TDimLevel level)
    {
        rig.gateway->SetUnitStatus(h, u, on, on, level);
        house.FindDevice(h, u)->UpdateState();
    }

    // One request on a new connection.
    TWebAnswer Ask(const QString &path, const QByteArray &credentials)
    {
        // The client lives only as long as this call, so nothing tied to a connection, such as the
        // current room, carries over to the next Ask.
        TWebClient client(server->Port());
        EXPECT_TRUE(client.Connected());
        client.Get(path, credentials);
        return client.Read();
    }

    // Works on a copy, so the recorded calls stay until ClearCalls. Connect entries are dropped
    // because they come from the link to the controller and not from a web command.
    QStringList DriverCalls() const
    {
        QStringList calls = rig.gateway->Calls();
        calls.removeIf([](const QString &call) { return call == QStringLiteral("Connect"); });
        return calls;
    }

    // Must match the user name and password set in the constructor.
    const QByteArray credentials = Base64Encode("User name:secret");
    TWebServerOptions options;
    // As a member of the derived class the server is destroyed before the members of the base
    // fixture.
    std::unique_ptr<TWebServer> server;
};

TEST_F(WebServer, AuthenticationIsCheckedBeforeAnythingRuns)
{
    StartServer();
    rig.gateway->SetActive(true);
    struct Case
    {
        const char *name;
        QByteArray header; // the Authorization line, or empty for none
        bool accepted;
    };
    // The wrong password differs only in the case of one letter, so the comparison has to be
    // exact. The last cases carry the right credentials with a wrong scheme or none, and are
    // refused all the same.
    const Case cases[] = {
        {"right", "Authorization: Basic " + Base64Encode("User name:secret"), true},
        {"wrong password", "Authorization: Basic " + Base64Encode("User name:Secret"), false},
        {"wrong user", "Authorization: Basic " + Base64Encode("user:secret"), false},
        {"missing", "", false},
        {"not Base64", "Authorization: Basic User name:secret", false},
        {"no colon", "Authorization: Basic " + Base64Encode("User namesecret"), false},
        {"other scheme", "Authorization: Digest " + Base64Encode("User name:secret"), false},
        {"no scheme", "Authorization: " + Base64Encode("User name:secret"), false},
    };
    for (const Case &c : cases) {
        // A command, a picture and the style sheet, so that no kind of path gets round the check.
        // The command is the one that would leave a trace in the driver.
        for (const char *path : {"on_A2", "A1.jpg", "lumidor.css"}) {
            // The accepted case really switches A2; without this its call would be blamed on the
            // refused cases after it.
            rig.gateway->ClearCalls();
            TWebClient client(server->Port());
            // Built by hand because the cases need malformed Authorization lines or none at all.
            QByteArray request = QByteArray("GET /") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            if (!c.header.isEmpty())
                request += c.header + "\r\n";
            client.Send(request + "\r\n");
            const TWebAnswer answer = client.Read();
            if (c.accepted) {
                EXPECT_EQ(answer.Status, "HTTP/1.0 200 OK") << c.name << ' ' << path;
                continue;
            }
            EXPECT_EQ(answer.Status, "HTTP/1.0 401 Authorization Required") << c.name << ' ' << path;
            EXPECT_EQ(answer.Headers.value("WWW-Authenticate"), "Basic realm=\"Lumidor - Web control\"")
                << c.name;
            EXPECT_EQ(answer.Body,
                      "<h1>HTTP/1.0 401 Authorization Required</h1><br><br>Path: " + QByteArray(path))
                << c.name;
            // The 401 answer alone would not show that the command was held back; the empty call
            // list does.
            EXPECT_TRUE(DriverCalls().isEmpty()) << c.name << ' ' << path;
        }
    }
}

// With both empty, a request without credentials is served. A stored password that cannot be read
// is a different state: a later test shows that it refuses requests even when the user name is
// empty.
TEST_F(WebServer, NoAuthenticationWithoutUserNameAndPassword)
{
    options.UserName.clear();
    options.Password = QByteArray();
    StartServer();
    EXPECT_EQ(Ask(QString(), {}).Status, "HTTP/1.0 200 OK");
}

TEST_F(WebServer, EveryCommandKindReachesTheController)
{
    StartServer();
    rig.gateway->SetActive(true);
    struct Case
    {
        const char *path;
        std::function<void()> setUp;
        // Each entry is compared with the beginning of the recorded call only.
        QStringList expected; // what each driver call holds, in order
    };
    // A preset dim call holds the distance to go, not the target. For on_A1 the lamp is off with
    // level 40: On counts as level 100, then Dim 60 leads back to 40. From 80 and on, dims_30
    // gives Dim 50 and dims_90 gives Bright 10. From off, dims_20 ignores the stored 80 and gives
    // On, then Dim 80, since 100 - 80 = 20. The shutter A6 gets its 40 directly.
    const Case cases[] = {
        {"on_A2", [&] { SetState('A', 2, false, 0); }, {"DeviceFunction  A 2 On "}},
        {"off_A2", [&] { SetState('A', 2, true, 100); }, {"DeviceFunction  A 2 Off "}},
        {"on_A1",
         [&] { SetState('A', 1, false, 40); },
         {"DeviceFunction  A 1 On ", "DeviceFunction  A 1 Dim Preset dim level 60 "}},
        {"dims_30_A1", [&] { SetState('A', 1, true, 80); }, {"DeviceFunction  A 1 Dim Preset dim level 50 "}},
        {"dims_90_A1",
         [&] { SetState('A', 1, true, 80); },
         {"DeviceFunction  A 1 Bright Preset dim level 10 "}},
        {"dims_20_A1",
         [&] { SetState('A', 1, false, 80); },
         {"DeviceFunction  A 1 On ", "DeviceFunction  A 1 Dim Preset dim level 80 "}},
        {"dims_40_A6", [] {}, {"DeviceFunction  A 6 Extended code Open shutter 40 "}},
        {"dim_A1", [] {}, {"DeviceFunction  A 1 Dim "}},
        {"bright_A1", [] {}, {"DeviceFunction  A 1 Bright "}},
        {"status_request_A5", [] {}, {"DeviceFunction  A 5 Status request "}},
        {"all_lights_on", [] {}, {"GlobalFunction  A All lights on"}},
        {"all_units_off", [] {}, {"GlobalFunction  A All units off"}},
        {"all_units_off_extended", [] {}, {"GlobalFunction  A Extended code All units off (extended)"}},
        {"close_all_shutters_all",
         [] {},
         {"GlobalFunction  A Extended code Close all shutters for all house codes"}},
        {"status_request", [] {}, {"StatusRequest"}},
        {"1_on_B1", [] {}, {"DeviceFunction  A 2 On "}},
        {"1_off_B1", [] {}, {"DeviceFunction  A 2 Off "}},
        {"0_room_all_lights_on", [] {}, {"DeviceFunction  A 1 On "}},
    };
    for (const Case &c : cases) {
        c.setUp();
        // Comes after setUp, so that calls recorded while the state is prepared are not counted as
        // results of the request.
        rig.gateway->ClearCalls();
        const TWebAnswer answer = Ask(QString::fromLatin1(c.path), credentials);
        EXPECT_EQ(answer.Status, "HTTP/1.0 200 OK") << c.path;
        EXPECT_EQ(answer.Headers.value("Content-Type"), "text/html") << c.path;
        const QStringList calls = DriverCalls();
        // Fatal on purpose: the loop below uses one index for both lists, so their sizes must
        // agree.
        ASSERT_EQ(calls.size(), c.expected.size())
            << c.path << ": " << calls.join(QStringLiteral(" / ")).toStdString();
        for (qsizetype i = 0; i < calls.size(); ++i)
            EXPECT_TRUE(calls[i].startsWith(c.expected[i])) << c.path << ": " << calls[i].toStdString();
    }
    // The runs add up over the whole table and are therefore checked after the loop.
    EXPECT_EQ(host.MacroRuns(), (QStringList{QStringLiteral("1 actions"), QStringLiteral("1 actions"),
                                             QStringLiteral("1 actions")}));
}

TEST_F(WebServer, FailedStatusRequestDeactivatesTheController)
{
    StartServer();
    rig.gateway->SetActive(true);
    // Makes the driver report failure for this operation. The visitor still gets a normal page,
    // and the failure shows in the controller's state instead.
    rig.gateway->SetResult(Op::StatusRequest, false);
    // Taken before the request as a base line, since activating the gateway may already have
    // raised the count.
    const int statusChanges = rig.statusChanges;
    EXPECT_EQ(Ask(QStringLiteral("status_request"), credentials).Status, "HTTP/1.0 200 OK");
    EXPECT_FALSE(rig.gateway->Active());
    EXPECT_GT(rig.statusChanges.load(), statusChanges);
}

// A3 and A4 act on the computer: stop reaches the media players, and execute on the sleep unit
// asks for a suspend. Both effects are waited for, because the answer may arrive before they are
// visible.
TEST_F(WebServer, ComputerSideUnitsAct)
{
    StartServer();
    EXPECT_EQ(Ask(QStringLiteral("stop_A3"), credentials).Status, "HTTP/1.0 200 OK");
    ASSERT_TRUE(WaitUntil([&] { return !rig.players->Offered().isEmpty(); }));
    EXPECT_EQ(rig.players->Offered().first().second, TMediaCommand::Stop);
    EXPECT_EQ(Ask(QStringLiteral("execute_A4"), credentials).Status, "HTTP/1.0 200 OK");
    ASSERT_TRUE(rig.power->WaitForRequests(1, std::chrono::seconds(20)));
    EXPECT_EQ(rig.power->Requests().first(), TPowerAction::Suspend);
}

TEST_F(WebServer, KeepAliveConnectionKeepsItsRoom)
{
    StartServer();
    // One client for the whole test, because the room is remembered per connection.
    TWebClient client(server->Port());
    const auto page = [&](const QString &path) {
        client.Get(path, credentials);
        return client.Read();
    };
    const TWebAnswer first = page(QStringLiteral("1"));
    EXPECT_EQ(first.Status, "HTTP/1.0 200 OK");
    EXPECT_EQ(first.Headers.value("Connection"), "Keep-alive");
    // Pages must not be cached the way pictures and icons are, as they show the current state.
    EXPECT_FALSE(first.Headers.contains("Cache-Control"));
    // On a connection that stays open, the length is what tells the client where the body ends.
    EXPECT_EQ(first.Headers.value("Content-Length").toLongLong(), first.Body.size());
    EXPECT_TRUE(first.Body.contains("<li><a class=\"current\" href=\"1\">"));
    // An empty path keeps the room chosen before, here 1, while index.html in the next line goes
    // back to room 0.
    EXPECT_TRUE(page(QString()).Body.contains("<li><a class=\"current\" href=\"1\">"));
    EXPECT_TRUE(page(QStringLiteral("index.html")).Body.contains("<li><a class=\"current\" href=\"0\">"));
    // A room index beyond the last room shows room 0.
    EXPECT_TRUE(page(QStringLiteral("3")).Body.contains("<li><a class=\"current\" href=\"0\">"));
    // A request without a GET line gets no answer; the connection stays open for the next one.
    client.Send("HEAD / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.Quiet(std::chrono::milliseconds(200)));
    EXPECT_EQ(page(QString()).Status, "HTTP/1.0 200 OK");
    // Two empty lines in a row end the connection.
    client.Send("\r\n");
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(WebServer, FailedRequestIsReportedAndTheConnectionGoesOn)
{
    StartServer();
    // Makes the host throw when it is asked for the icon, which stands for any failure while a
    // request is handled.
    host.IconFails = true;
    TWebClient client(server->Port());
    client.Get(QStringLiteral("favicon.ico"), credentials);
    std::optional<QString> error;
    // The error comes from the server's thread, so it is polled for. The predicate stores it as it
    // goes, and polling stops at the first one found.
    ASSERT_TRUE(WaitUntil([&] {
        error = TakeThreadError();
        return error.has_value();
    }));
    // Only the end is compared; what stands before the separator is not part of this check.
    EXPECT_TRUE(error->endsWith(QStringLiteral(" : Web server thread has crashed: no icons today")))
        << error->toStdString();
    // The failed request gets no answer at all. The next one goes over the same client, which
    // shows that the connection survived.
    EXPECT_TRUE(client.Quiet(std::chrono::milliseconds(50)));
    client.Get(QString(), credentials);
    EXPECT_EQ(client.Read().Status, "HTTP/1.0 200 OK");
}

TEST_F(WebServer, DevicePicturesIconsAndStyleSheet)
{
    StartServer();
    const TWebAnswer plain = Ask(QStringLiteral("A1.jpg"), credentials);
    // The longer name, with parts before and after the address, leads to the same picture, byte
    // for byte.
    const TWebAnswer marked = Ask(QStringLiteral("0_A1_1.jpg"), credentials);
    EXPECT_EQ(plain.Status, "HTTP/1.0 200 OK");
    EXPECT_EQ(plain.Headers.value("Content-Type"), "image/jpg");
    EXPECT_EQ(plain.Headers.value("Cache-Control"), "max-age=86400");
    EXPECT_EQ(plain.Body, marked.Body);
    const QImage picture = QImage::fromData(plain.Body, "JPEG");
    EXPECT_EQ(picture.size(), QSize(64, 32));

    const TWebAnswer icon = Ask(QStringLiteral("favicon.ico"), credentials);
    EXPECT_EQ(icon.Headers.value("Content-Type"), "image/x-icon");
    EXPECT_EQ(icon.Headers.value("Cache-Control"), "max-age=86400");
    // An icon file starts with a 6-byte header and one 16-byte directory entry per image, so with
    // one image the picture data begins at 6 + 16 = 22.
    ASSERT_GT(icon.Body.size(), 22);
    // The length is given explicitly because the bytes contain zeros; without it the array would
    // end at the first one and be empty.
    EXPECT_EQ(icon.Body.left(6), QByteArray("\0\0\1\0\1\0", 6));
    EXPECT_EQ(QImage::fromData(icon.Body.mid(22), "PNG").size(), QSize(16, 16));

    const TWebAnswer css = Ask(QStringLiteral("lumidor.css"), credentials);
    EXPECT_EQ(css.Headers.value("Content-Type"), "text/css");
    EXPECT_TRUE(css.Body.contains("#title {\r\n  height: 64px;\r\n"));
}

TEST_F(WebServer, TransparentPicturesAreDrawnOnWhite)
{
    // A picture transparent but for a red square in its middle.
    QImage picture(64, 64, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha. JPEG has no alpha, so a picture that merely lost
    // it would come out with black corners instead of white ones.
    picture.fill(Qt::transparent);
    // Pixels 24 to 39 in both directions make a square of 16 by 16, which contains the point (32,
    // 32) tested below and stays well away from the corners.
    for (int y = 24; y < 40; ++y)
        for (int x = 24; x < 40; ++x)
            picture.setPixelColor(x, y, Qt::red);
    host.Picture = picture;
    StartServer();
    const TWebAnswer answer = Ask(QStringLiteral("A1.jpg"), credentials);
    ASSERT_EQ(answer.Status, "HTTP/1.0 200 OK");
    const QImage jpeg = QImage::fromData(answer.Body, "JPEG");
    ASSERT_EQ(jpeg.size(), QSize(64, 64));
    // JPEG is lossy: near enough is the colour.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    for (const QPoint corner : {QPoint(2, 2), QPoint(61, 2), QPoint(2, 61), QPoint(61, 61)})
        EXPECT_TRUE(near(jpeg.pixelColor(corner), Qt::white)) << jpeg.pixelColor(corner).name().toStdString();
    EXPECT_TRUE(near(jpeg.pixelColor(32, 32), Qt::red)) << jpeg.pixelColor(32, 32).name().toStdString();
}

TEST_F(WebServer, ConnectionsBeyondTheCapsAreClosedAtOnceAndLoggedOnce)
{
    struct Case
    {
        const char *what;
        TConnectionLimits limits;
        int held; // connections that stay open, the served one among them
        const char *logLine;
    };
    // With the default limits the 17th connection from one address is refused. The second case
    // stops at 5 in all; its 0 does not get in the way, since five connections from the same
    // address are held and the message speaks of the total.
    const Case cases[] = {
        {"per address (the defaults)", TConnectionLimits{}, 16,
         "Web server: connection from 127.0.0.1 refused, too many from this address"},
        {"in all", TConnectionLimits{5, 0, std::chrono::minutes(1)}, 5,
         "Web server: connection from 127.0.0.1 refused, 5 connections are open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        options.ConnectionLimits = c.limits;
        StartServer();
        // A browser that is being served, then idle connections up to the cap.
        TWebClient browser(server->Port());
        // A complete answer shows that the browser's connection was accepted before the idle ones
        // fill the rest.
        ASSERT_TRUE(browser.Get(QString(), credentials));
        ASSERT_EQ(browser.Read().Status, "HTTP/1.0 200 OK");
        std::vector<std::unique_ptr<TWebClient>> idle;
        // Starts at 1 because the browser is one of the held connections: with 16 held, 15 are
        // idle.
        for (int i = 1; i < c.held; ++i)
            idle.push_back(std::make_unique<TWebClient>(server->Port()));
        // Connecting succeeds on the client's side before the server has counted it, so the test
        // waits until the cap is really reached.
        ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == c.held; }));
        // Throws away earlier messages, so that the check below sees only what the four refused
        // attempts logged.
        TGatewayRig::TakeLogMessages();
        for (int i = 0; i < 4; ++i) {
            TWebClient refused(server->Port());
            EXPECT_TRUE(refused.WaitClosed(std::chrono::seconds(5))) << i;
        }
        EXPECT_EQ(server->ConnectionCount(), c.held);
        // Four refusals leave one line, so a flood of connections does not flood the log.
        EXPECT_EQ(TGatewayRig::TakeLogMessages().filter(QStringLiteral("refused")),
                  QStringList{QString::fromLatin1(c.logLine)});
        // The browser is served meanwhile, and so is a new one once an idle connection left.
        ASSERT_TRUE(browser.Get(QString(), credentials));
        EXPECT_EQ(browser.Read().Status, "HTTP/1.0 200 OK");
        idle.pop_back();
        // The server notices the closed connection a little later. Without the wait the new
        // request could still meet a full server.
        ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == c.held - 1; }));
        EXPECT_EQ(Ask(QString(), credentials).Status, "HTTP/1.0 200 OK");
        // Ends this server before the next case builds its own, while the clients of this case are
        // still connected.
        server.reset();
    }
}

TEST_F(WebServer, AConnectionWithoutACompleteRequestInTimeIsClosed)
{
    options.RequestTimeout = std::chrono::seconds(1);
    StartServer();
    TWebClient browser(server->Port());
    TWebClient idle(server->Port());
    TWebClient halfway(server->Port());
    // The empty line that ends the headers is left out, so this request never becomes complete.
    ASSERT_TRUE(halfway.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 3; }));
    // The browser keeps asking: each of its requests is complete in time, so its connection,
    // the oldest, outlives the two others.
    const auto start = std::chrono::steady_clock::now();
    // Ends as soon as one connection is left. The limit of 20 seconds only keeps the test from
    // running forever if the others are never closed.
    while (server->ConnectionCount() > 1 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        ASSERT_TRUE(browser.Get(QString(), credentials));
        ASSERT_EQ(browser.Read().Status, "HTTP/1.0 200 OK");
    }
    EXPECT_EQ(server->ConnectionCount(), 1);
    EXPECT_TRUE(idle.WaitClosed(std::chrono::seconds(5)));
    EXPECT_TRUE(halfway.WaitClosed(std::chrono::seconds(5)));
    // Shows that the connection left over is the browser's and that it still works.
    ASSERT_TRUE(browser.Get(QString(), credentials));
    EXPECT_EQ(browser.Read().Status, "HTTP/1.0 200 OK");
}

// Requests that get no answer do not restart the time a connection has for its next request:
// a peer that sends them over and over is still closed, in time, as one that sends nothing.
TEST_F(WebServer, RequestsWithoutAnAnswerDoNotHoldAConnectionOpen)
{
    options.RequestTimeout = std::chrono::seconds(1);
    StartServer();
    struct Case
    {
        const char *what;
        QByteArray request;
    } cases[] = {
        {"headers without a request line", "Host: 127.0.0.1\r\nAccept: */*\r\n\r\n"},
        {"a request line other than GET", "HEAD / HTTP/1.0\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TWebClient peer(server->Port());
        ASSERT_TRUE(peer.Connected());
        bool closed = false;
        const auto start = std::chrono::steady_clock::now();
        // A request goes out about every 100 ms, far more often than the timeout of one second. If
        // each one restarted the time, the server would never close the connection and the loop
        // would run its full ten seconds with closed still false.
        while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            peer.Send(c.request); // fails once the server has closed
            // Serves as the pause between two requests as well as the check.
            closed = peer.WaitClosed(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(closed);
    }
}

TEST_F(WebServer, EveryRequestIsRefusedWhileThePasswordCannotBeRead)
{
    SetDataProtection(std::make_unique<TKeyFileDataProtection>(DefaultProtectionKeyFileName()));
    // Stored text that the protection cannot turn back into a password, which the log line checked
    // below confirms.
    Settings().WriteString(keys::Passwords::Section, keys::Passwords::WebPassword.Key,
                           QStringLiteral("protected:1:####"));
    TGatewayRig::TakeLogMessages();
    const TWebServerOptions stored = WebServerOptionsFromSettings();
    EXPECT_TRUE(TGatewayRig::TakeLogMessages().contains(PasswordUnreadableLine));
    // Only the password is taken from the settings; port, loopback and the rest stay as the
    // fixture set them.
    options.Password = stored.Password;
    const struct
    {
        const char *what;
        QByteArray credentials;
    } offers[] = {
        {"the built-in default", Base64Encode("User name:" + DefaultPassword().toUtf8())},
        {"an empty password", Base64Encode("User name:")},
        {"nothing but the colon", Base64Encode(":")},
        {"no credentials", QByteArray()},
    };
    // The empty user name is the critical one: if an unreadable password counted as empty, this
    // would be the state in which no authentication is asked for.
    for (const QString &user : {QStringLiteral("User name"), QString()}) {
        options.UserName = user;
        StartServer();
        for (const auto &offer : offers) {
            SCOPED_TRACE(user.toStdString() + " / " + offer.what);
            EXPECT_EQ(Ask(QStringLiteral("on_A1"), offer.credentials).Status,
                      "HTTP/1.0 401 Authorization Required");
        }
        // Both rounds use the same member, so the first server is gone before the second is built.
        server.reset();
    }
    EXPECT_TRUE(DriverCalls().isEmpty());
    // The data protection is shared by the whole process, so it is taken out again for the tests
    // that follow.
    SetDataProtection(nullptr);
}

TEST_F(WebServer, UnknownPathsAndBadRequestsAreRefusedAndCloseTheConnection)
{
    // Small limits let short requests exceed them: 300 characters against 256, 12 header lines
    // against 10.
    options.Limits.MaxLineLength = 256;
    options.Limits.MaxHeaderLines = 10;
    options.Limits.MaxBodyLength = 100;
    StartServer();
    const QByteArray auth = "Authorization: Basic " + credentials + "\r\n";
    struct Case
    {
        const char *name;
        QByteArray request;
        QByteArray status;
        QByteArray body; // empty: not checked
    };
    // The cases about limits and the body length carry no credentials and still get 431, 413 or
    // 400 rather than 401, so these checks come before authentication. The long body is refused by
    // its announced length, as no body is sent, and the 5000 characters without a line end are
    // refused without waiting for one. A path with a control character is shown as a single
    // question mark.
    const Case cases[] = {
        {"bad address", "GET /on_Z9 HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.0 404 Not Found",
         "<h1>HTTP/1.0 404 Not Found</h1><br><br>Path: on_Z9"},
        {"level above 100", "GET /dims_101_A1 HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.0 404 Not Found", ""},
        {"no such device picture", "GET /B9.jpg HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.0 404 Not Found", ""},
        {"path is escaped", "GET /<script>alert('x')</script> HTTP/1.1\r\n" + auth + "\r\n",
         "HTTP/1.0 404 Not Found",
         "<h1>HTTP/1.0 404 Not Found</h1><br><br>Path: &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"no path traversal", "GET /../../etc/passwd HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.0 404 Not Found",
         ""},
        {"control character", QByteArray("GET /on_A1\x01 HTTP/1.1\r\n") + auth + "\r\n",
         "HTTP/1.0 404 Not Found", "<h1>HTTP/1.0 404 Not Found</h1><br><br>Path: ?"},
        {"request line too long", "GET /" + QByteArray(300, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large", ""},
        {"header line without end", QByteArray(5000, 'x'), "HTTP/1.0 431 Request Header Fields Too Large",
         ""},
        {"too many header lines", "GET / HTTP/1.1\r\n" + QByteArray("X: 1\r\n").repeated(12) + "\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large", ""},
        {"body too long", "POST / HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n",
         "HTTP/1.0 413 Payload Too Large", ""},
        {"bad body length", "POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n", "HTTP/1.0 400 Bad Request",
         ""},
    };
    for (const Case &c : cases) {
        TWebClient client(server->Port());
        client.Send(c.request);
        const TWebAnswer answer = client.Read();
        EXPECT_EQ(answer.Status, c.status) << c.name;
        if (!c.body.isEmpty()) {
            EXPECT_EQ(answer.Body, c.body) << c.name;
        }
        // Unlike a normal page, a refusal ends the connection, so what follows a broken request is
        // never taken for a new one.
        EXPECT_TRUE(client.WaitClosed()) << c.name;
    }
    // Covers the whole table: on_Z9, dims_101_A1 and on_A1 with the control character look like
    // commands, but none reached the driver.
    EXPECT_TRUE(DriverCalls().isEmpty());
}

TEST_F(WebServer, PortInUseTurnsTheSettingOff)
{
    StartServer();
    // Switched on first, so that the failed start has something to turn off.
    Settings().Write(keys::WebServer::Enabled, true);
    TWebServerOptions same = options;
    same.Port = server->Port();
    TWebServer second(host, same);
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.Running());
    // The fallback is true, so false can only come from a stored value and not from a missing one.
    EXPECT_FALSE(Settings().ReadBool(keys::WebServer::Section, keys::WebServer::Enabled.Key, true));
    int failures = 0;
    // Set after the first failure, so only the second Start is counted.
    second.SetStartFailedHandler([&] { ++failures; });
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(failures, 1);
}

TEST_F(WebServer, StopEndsOpenConnectionsPromptly)
{
    StartServer();
    TWebClient idle(server->Port());
    TWebClient halfway(server->Port());
    halfway.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Both connections must be known to the server before it stops; otherwise Stop could run
    // before they were accepted and would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 2; }));
    {
        // The inner block limits the watchdog to the call of Stop. One client has sent nothing and
        // the other half a request, so Stop must not wait for either to finish.
        TWatchdog watchdog("stopping the web server");
        server->Stop();
    }
    EXPECT_FALSE(server->Running());
    EXPECT_EQ(server->ConnectionCount(), 0);
    EXPECT_TRUE(idle.WaitClosed());
    EXPECT_TRUE(halfway.WaitClosed());
}

TEST_F(WebServer, DetailedLoggingKeepsCredentialsOutOfTheLog)
{
    options.DetailedLogging = true;
    StartServer();
    TGatewayRig::TakeLogMessages();
    EXPECT_EQ(Ask(QString(), credentials).Status, "HTTP/1.0 200 OK");
    const QStringList log = TGatewayRig::TakeLogMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("Web request: GET / HTTP/1.1")));
    // The list's contains compares whole entries, so the header is logged by name alone, without
    // its value.
    EXPECT_TRUE(log.contains(QStringLiteral("Web request: Authorization")));
    // The filter, in contrast, searches inside each entry, so the encoded credentials may not
    // appear in any part of the log.
    EXPECT_TRUE(log.filter(QString::fromLatin1(credentials)).isEmpty());
    // With detailed logging the page is also written to a file below PageFolder, which the fixture
    // set to this directory.
    QFile saved(dataDir.filePath(QStringLiteral("HTML/index.html")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("<title>Lumidor - Web control</title>"));
}

} // namespace
} // namespace lumidor::test
