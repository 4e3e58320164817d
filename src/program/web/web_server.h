#pragma once

// The web control server: a browser on the local network switches the house over plain HTTP/1.0.
// A listening socket accepts connections; every connection gets its own TWebServerThread, which
// reads requests (comm/web_request.h), checks the Basic authentication, runs the command the path
// names and answers with the page of its current room (web_page.h), a device picture, an icon or
// the style sheet. A connection stays open over many requests until the browser closes it, an
// error answer (401, 404, an oversize request) was sent, an empty request line arrives, no
// request is answered within the request time-out (counted from the connection or the last
// answer; a request without an answer, such as headers alone, does not count) or the server stops. The listener caps the connections at once, in all and per address.
//
// Every request is authenticated before anything is run or served. Whatever touches the house
// or the window runs in the main thread by a synchronous call; house-wide commands, status
// requests and the undelayed head of a room macro are sent from the connection's thread through
// the controller object's immediate operations.
//
// Start, Stop and the destructor belong to the main thread; Stop waits for every connection
// thread (serving their synchronous calls meanwhile). The hosting code stops the server before it
// frees the house or the controller object.

#include "comm/settings_keys.h"
#include "comm/server_socket.h"
#include "comm/tcp_listener.h"
#include "comm/thread.h"
#include "comm/web_request.h"
#include "program/program_options.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumidor {

class IWebControlHost;

inline const QString WebRealm = QStringLiteral("Lumidor - Web control");

struct TWebServerOptions
{
    // "Web server port"; 0 picks a free port (tests).
    quint16 Port = keys::WebServer::Port.Default;
    // Listen on the loopback address only (tests) instead of every address.
    bool LoopbackOnly = false;
    // "UserName" and the decoded "Password"; both empty: no authentication. No password: the
    // stored one could not be read, every request is answered 401.
    QString UserName = keys::WebServer::UserName.DefaultValue();
    std::optional<QByteArray> Password;
    // "EmulationDimMemoryTweak" of section "Tweaks".
    bool EmulateDimMemory = keys::Tweaks::EmulationDimMemoryTweak.Default;
    // The page footer's links to the program's web pages.
    TProgramPages Pages;
    // "DetailedLogging": every request line is logged and room 0's page is saved.
    bool DetailedLogging = keys::Logging::DetailedLogging.Default;
    // Where room 0's page is saved as "HTML/index.html" with detailed logging (empty: not saved).
    QString PageFolder;
    // The pause after every request.
    std::chrono::milliseconds RequestPause{100};
    // How long one answer may take to send.
    std::chrono::milliseconds SendTimeout{30000};
    // How long a connection may take, from its opening or its last answer, to complete a request
    // that is answered before it is closed.
    std::chrono::milliseconds RequestTimeout{30000};
    TConnectionLimits ConnectionLimits;
    TWebRequestLimits Limits;
};

// The options from the settings ("Web server port", "UserName", "Password",
// "EmulationDimMemoryTweak", "DetailedLogging"); defaults when no settings are installed.
TWebServerOptions WebServerOptionsFromSettings();

class TWebServer
{
public:
    TWebServer(IWebControlHost &host, TWebServerOptions options);
    // Stops the server when it runs ("Stopping web server").
    ~TWebServer();
    TWebServer(const TWebServer &) = delete;
    TWebServer &operator=(const TWebServer &) = delete;

    // Logs "Starting web server at port: " + port and opens the port. False when it cannot be
    // opened: "Web server" is written false and the start-failed handler runs.
    bool Start();
    void Stop();
    bool Running() const { return m_socket.Running(); }
    // The port listened on (0 when stopped).
    quint16 Port() const { return m_socket.Port(); }
    // Connections whose threads have not ended yet.
    int ConnectionCount() const { return m_socket.ConnectionCount(); }
    // Called when the server could not be started, after "Web server" was written false (the
    // hosting code tells the user).
    void SetStartFailedHandler(std::function<void()> handler) { m_socket.SetStartFailedHandler(std::move(handler)); }

    IWebControlHost &Host() const { return m_host; }
    const TWebServerOptions &Options() const { return m_options; }
    // "DetailedLogging" as applied now: every connection follows a change at once (any thread).
    void SetDetailedLogging(bool detailed) { m_detailedLogging = detailed; }
    bool DetailedLogging() const { return m_detailedLogging.load(); }

private:
    friend class TWebServerThread;

    IWebControlHost &m_host;
    TWebServerOptions m_options;
    std::atomic<bool> m_detailedLogging;
    TServerSocket m_socket{{QStringLiteral("Web server listener"), QStringLiteral("Web server thread has crashed: "),
                            QStringLiteral("Web server"), QStringLiteral("Starting web server at port: "),
                            [](const QString &reason) -> QString {
                                return QStringLiteral("Web server could not be started: ") + reason;
                            },
                            QStringLiteral("Stopping web server")},
                           keys::WebServer::Enabled};
};

} // namespace lumidor
