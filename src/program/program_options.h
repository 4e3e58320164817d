#pragma once

// How the running program is set up: the program takes the defaults; tests shorten the waits,
// keep every socket on the loopback address and plug in fakes of what the desktop provides.

#include "platform/activehome_sdk.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lumidor {

class IClockChanges;
class IInterfaceMemory;
class IKeepAwake;
class IPowerEvents;
class ISpeechOutput;
class ISpeechRecognizer;
class TX10_Gateway;
struct TNetworkClientOptions;
struct TNetworkServerOptions;
struct TWebServerOptions;

// The program's own web pages, where the web control page's footer links and the Help menu
// leads, and the maker's support mail address, to which the Help menu's change request goes. An
// empty address is offered nowhere.
struct TProgramPages
{
    QUrl HomePage;
    QUrl CommunityPage;
    QString SupportAddress;
};

struct TProgramOptions
{
    // Driver waits for the serial controllers (none: the drivers' own).
    std::function<void(TX10_Gateway &)> ConfigureController;
    // The CM15A's SDK control (none: the platform's).
    TActiveHomeSdkFactory ActiveHomeSdk;
    // The interface-memory image the serial controllers download and clear (none: the program's
    // own image builder).
    std::shared_ptr<IInterfaceMemory> InterfaceMemory;
    // Changes the options read from the settings of the web server, the network server and the
    // network client (tests: loopback, a free port, short waits).
    std::function<void(TWebServerOptions &)> ConfigureWebServer;
    std::function<void(TNetworkServerOptions &)> ConfigureServer;
    std::function<void(TNetworkClientOptions &)> ConfigureClient;
    // The speech engines (none: the desktop's text-to-speech and the program's recogniser).
    std::function<std::unique_ptr<ISpeechOutput>()> SpeechOutput;
    std::function<std::unique_ptr<ISpeechRecognizer>()> SpeechRecognizer;
    // The update server's base address (none: the build setting).
    std::optional<QUrl> UpdateServer;
    // The program's web pages (none: the build settings).
    std::optional<TProgramPages> Pages;
    // The power manager's sleep notifications and keep-awake, and the clock-change watcher (none:
    // logind and the system's clock).
    std::function<std::unique_ptr<IPowerEvents>()> PowerEvents;
    std::function<std::unique_ptr<IKeepAwake>()> KeepAwake;
    std::function<std::unique_ptr<IClockChanges>()> ClockChanges;
    // Where the wake-up packet goes when it is broadcast (tests: the loopback address).
    QString WakeOnLanBroadcastAddress = QStringLiteral("255.255.255.255");
};

} // namespace lumidor
