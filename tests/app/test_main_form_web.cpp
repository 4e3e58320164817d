// lumidor-test: gui threaded
// The main window hosts the web control: started at creation when "Web server" is on, serving the
// window's house with the built-in default credentials, stopped when the window goes; a port that
// cannot be opened is told to the user and turns the setting off.

#include "main_form_fixture.h"

#include "comm/base64.h"
#include "comm/passwords.h"
#include "comm/settings_keys.h"
#include "program/web_client.h"
#include "program/web/web_server.h"

#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumidor::test {
namespace {

// Fixture for a window that hosts the web server but does not connect to a controller. The server
// is created or refused while the window is being built, so a test has to write its settings and
// install its message responder before it calls OpenWithWebServer.
class MainFormWeb : public MainFormTest
{
protected:
    // `pages`: the program's web pages the build names (none by default).
    TMainForm &OpenWithWebServer(quint16 port, TProgramPages pages = {})
    {
        TRunningProgramOptions options;
        options.Connect = false;
        options.Program.Pages = std::move(pages);
        // The port is captured by value because the callback moves away with the options and must
        // not refer to this call's parameter. Port 0 lets the system pick a free port, which the
        // tests read back from the running server.
        options.Program.ConfigureWebServer = [port](TWebServerOptions &web) {
            web.Port = port;
            web.LoopbackOnly = true;
            web.RequestPause = std::chrono::milliseconds(0);
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
};

TEST_F(MainFormWeb, ServesTheWindowsHouseUntilTheWindowGoes)
{
    Settings().Write(keys::WebServer::Enabled, true);
    TMainForm &window = OpenWithWebServer(0);
    ASSERT_NE(window.Core().WebServer(), nullptr);
    ASSERT_TRUE(window.Core().WebServer()->Running());
    TWebClient client(window.Core().WebServer()->Port());
    // HTTP Basic credentials are the user name and password joined by a colon, then Base64
    // encoded; the user name here is literally "User name".
    client.Get(QString(), Base64Encode("User name:" + DefaultPassword().toUtf8()));
    const TWebAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, "HTTP/1.0 200 OK");
    EXPECT_TRUE(answer.Body.contains("<li><a class=\"current\" href=\"0\">"));
    EXPECT_TRUE(
        answer.Body.contains(QByteArray("<td>" + window.StatusPanel(0)->text().toLatin1() + "</td>")));
    // Destroying the program leaves `window` dangling, so nothing may use it from here on. The
    // client is a separate local object and can still watch its connection close.
    form.reset();
    EXPECT_TRUE(client.WaitClosed());
}

// The footer links only to pages the build names: a page without an address has no row.
TEST_F(MainFormWeb, TheFooterLinksOnlyToThePagesTheBuildNames)
{
    const QUrl home(QStringLiteral("https://home.lumidor.test/"));
    // The ampersand in the query makes the escaping visible: the row expected below has
    // a=1&amp;b=2 in its href.
    const QUrl community(QStringLiteral("https://lumidor.test/people?a=1&b=2"));
    const QByteArray homeRow =
        "<td><a target=\"_blank\" href=\"https://home.lumidor.test/\">Lumidor Home page</a></td>";
    const QByteArray communityRow =
        "<td><a target=\"_blank\" href=\"https://lumidor.test/people?a=1&amp;b=2\">Lumidor "
        "Google+ community</a></td>";
    // The third address stays empty in each case, so no case may produce a row for it.
    const struct
    {
        const char *name;
        TProgramPages pages;
        bool homeShown;
        bool communityShown;
    } cases[] = {
        {"none", {}, false, false},
        {"the home page", {home, {}, {}}, true, false},
        {"both", {home, community, {}}, true, true},
    };
    Settings().Write(keys::WebServer::Enabled, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm &window = OpenWithWebServer(0, c.pages);
        ASSERT_NE(window.Core().WebServer(), nullptr);
        TWebClient client(window.Core().WebServer()->Port());
        client.Get(QString(), Base64Encode("User name:" + DefaultPassword().toUtf8()));
        const TWebAnswer answer = client.Read();
        ASSERT_EQ(answer.Status, "HTTP/1.0 200 OK");
        const QByteArray &page = answer.Body;
        EXPECT_EQ(page.contains(homeRow), c.homeShown);
        EXPECT_EQ(page.contains(communityRow), c.communityShown);
        // Counting the links also catches a row that neither search above looks for: the cases
        // expect 0, 1 and 2.
        EXPECT_EQ(page.count("<a target=\"_blank\""), int(c.homeShown) + int(c.communityShown));
        // The status row still closes the footer's table when no link follows it.
        EXPECT_TRUE(page.contains(c.homeShown || c.communityShown
                                      ? "</td>\r\n</tr>\r\n<tr>\r\n<td><a"
                                      : "</td>\r\n</tr>\r\n</tbody>\r\n</table>"));
        // Assigning a new program to `form` would build it before the old one is destroyed, so
        // without this reset two programs would exist at once.
        form.reset();
    }
}

TEST_F(MainFormWeb, NoServerWhenSwitchedOff)
{
    // The test writes no setting itself, so it relies on the server being off in the settings the
    // fixture starts with.
    TMainForm &window = OpenWithWebServer(0);
    EXPECT_EQ(window.Core().WebServer(), nullptr);
}

TEST_F(MainFormWeb, PortThatCannotBeOpenedIsToldAndTurnsTheSettingOff)
{
    // A real listener occupies the port. Its sin_port is left at 0, so bind picks a free one and
    // getsockname reports which.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length), 0);
    Settings().Write(keys::WebServer::Enabled, true);
    QStringList boxes;
    // Must be in place before the window opens, since the message appears during its construction.
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        boxes.append(request.Text);
        return int(mrOk);
    });
    // The socket address holds the port in network byte order; the server option takes it in host
    // order.
    TMainForm &window = OpenWithWebServer(ntohs(address.sin_port));
    EXPECT_EQ(window.Core().WebServer(), nullptr);
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Web server could not be started, web server has been disabled.")});
    // The fallback is true, so a missing key would fail here; only a stored false passes.
    EXPECT_FALSE(Settings().ReadBool(keys::WebServer::Section, keys::WebServer::Enabled.Key, true));
    ::close(taken);
}

} // namespace
} // namespace lumidor::test
