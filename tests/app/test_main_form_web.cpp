// lumidor-test: gui threaded
// The main window hosts the web control: started at creation when "Web server" is on, serving the
// window's house with the built-in default credentials, stopped when the window goes; a port that
// cannot be opened is told to the user and turns the setting off.

#include "main_form_fixture.h"

#include "app/web_server.h"
#include "comm/base64.h"
#include "comm/passwords.h"
#include "comm/settings_keys.h"
#include "web_client.h"

#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumidor::test {
namespace {

class MainFormWeb : public MainFormTest
{
protected:
    TMainForm &OpenWithWebServer(quint16 port)
    {
        TMainFormOptions options;
        options.Connect = false;
        options.ConfigureWebServer = [port](TWebServerOptions &web) {
            web.Port = port;
            web.LoopbackOnly = true;
            web.RequestPause = std::chrono::milliseconds(0);
        };
        form = std::make_unique<TMainForm>(std::move(options));
        return *form;
    }
};

TEST_F(MainFormWeb, ServesTheWindowsHouseUntilTheWindowGoes)
{
    Settings().Write(keys::WebServer::Enabled, true);
    TMainForm &window = OpenWithWebServer(0);
    ASSERT_NE(window.WebServer(), nullptr);
    ASSERT_TRUE(window.WebServer()->Running());
    TWebClient client(window.WebServer()->Port());
    client.Get(QString(), Base64Encode("User name:" + DefaultPassword().toUtf8()));
    const TWebAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, "HTTP/1.0 200 OK");
    EXPECT_TRUE(answer.Body.contains("<li><a class=\"current\" href=\"0\">"));
    EXPECT_TRUE(
        answer.Body.contains(QByteArray("<td>" + window.StatusPanel(0)->text().toLatin1() + "</td>")));
    form.reset();
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(MainFormWeb, NoServerWhenSwitchedOff)
{
    TMainForm &window = OpenWithWebServer(0);
    EXPECT_EQ(window.WebServer(), nullptr);
}

TEST_F(MainFormWeb, PortThatCannotBeOpenedIsToldAndTurnsTheSettingOff)
{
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
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        boxes.append(request.Text);
        return int(mrOk);
    });
    TMainForm &window = OpenWithWebServer(ntohs(address.sin_port));
    EXPECT_EQ(window.WebServer(), nullptr);
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Web server could not be started, web server has been disabled.")});
    EXPECT_FALSE(Settings().ReadBool(keys::WebServer::Section, keys::WebServer::Enabled.Key, true));
    ::close(taken);
}

} // namespace
} // namespace lumidor::test
