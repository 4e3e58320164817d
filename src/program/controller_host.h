#pragma once

// The one controller object of the process with what hangs on it: the house's controller, the
// network server of a controller attached here, or the network client's document. The host
// creates them from the settings, wires them, replaces and frees them, in one order: the
// controller first, then its wiring (services, driver hooks, house, network); freeing stops the
// network (joining its threads) and detaches every service before the controller goes. It holds
// no widgets: what the controller asks of the program goes through TControllerHostWiring.
// Main thread only, except where marked.

#include "comm/gateway.h"
#include "comm/interface_caps.h"
#include "comm/interface_memory.h"
#include "platform/activehome_sdk.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace lumidor {

class TGatewayHouseController;
class THouse;
class TNetworkServer;
struct TNetworkClientOptions;
struct TNetworkServerOptions;
class TControllerServices;
class TControllerClientDocument;

struct TControllerHostWiring
{
    // The controller object's four callbacks (run in the main thread).
    std::function<void()> RefreshDevices;
    std::function<void()> StatusChanged;
    std::function<void()> EepromStatus;
    std::function<void()> ClockCheck;
    // What the controller asks of the program; any thread for the two texts.
    std::function<void(const QString &)> ShowBalloon;
    std::function<void(const QString &)> Say;
    std::function<void()> UpdateInterfaceActions;
    std::function<void()> StopRunningShownPCMacros;
    // The address of the connection that last opened (any thread).
    std::function<void(const QString &)> LocalAddressChanged;
    // The network server could not open its port (any thread).
    std::function<void()> ServerStartFailed;
    // The serial controllers' hooks: the serial-ring action and the progress dialog.
    std::function<bool()> SerialRing;
    std::function<void(const QString &)> ProgressLine;
    std::function<void(int)> ProgressPosition;
    // A serial driver's error box (any thread: it is shown from the main thread's event loop).
    std::function<void(const QString &)> ShowError;
    // The interface-memory image the serial controllers download and clear.
    std::function<std::shared_ptr<IInterfaceMemory>()> InterfaceMemory;
    // The network client's document (main thread).
    std::function<bool(const QString &)> OpenReceivedFile;
    std::function<void(THouseCode, TUnitCode, bool, const QByteArray &)> AssignImage;
    // A unit type's default picture, which the network server sends for a device without one.
    std::function<QImage(TUnitType)> DefaultPicture;
    // The folder the network client keeps the received document in.
    QString DataFolder;
    // Test knobs: the CM15A's SDK control, driver waits, server and client options.
    TActiveHomeSdkFactory ActiveHomeSdk;
    std::function<void(TX10_Gateway &)> ConfigureController;
    std::function<void(TNetworkServerOptions &)> ConfigureServer;
    std::function<void(TNetworkClientOptions &)> ConfigureClient;
};

class TControllerHost
{
public:
    TControllerHost(TControllerHostWiring wiring, QString localIP);
    ~TControllerHost();
    TControllerHost(const TControllerHost &) = delete;
    TControllerHost &operator=(const TControllerHost &) = delete;

    // The older setting "Serial" numbered the kinds without the CM15A: moved to "Serialv2" once.
    static void MigrateControllerSetting();

    // Creates the controller of "Serialv2" (not wired, not connected).
    void Create();
    // Creates the driver of the kind (a kind that names no controller: a CM11A, and the setting
    // says so from now on).
    void Create(TInterfaceKind kind, const QString &comPort, const QString &ipAddress);
    // Wires the created controller: services, driver hooks, the house (when there is one) and
    // the network link.
    void Wire(THouse *house);
    // Stops the network server and joins its threads; detaches the client's document.
    void StopNetwork();
    // A local controller's network server anew with the port and password stored now, started;
    // false when there is none or its port cannot be opened (it has told the user then).
    bool StartNetworkServer(THouse *house);
    // Closes the server's port and ends its connections; the server stays wired for the next
    // connect.
    void StopNetworkServer();
    // Frees everything in reverse order; the house forgets its controller first.
    void Free(THouse *house);

    TX10_Gateway *Gateway() const { return m_gateway.get(); }
    TGatewayHouseController *HouseController() const { return m_houseController.get(); }
    TNetworkServer *NetworkServer() const { return m_networkServer.get(); }
    // Any thread: the computer's own address as the controller's services give it.
    void SetLocalIPAddress(const QString &address);
    // The network server's and the network client's connections log their traffic in detail or
    // not from now on.
    void SetDetailedLogging(bool detailed);

private:
    std::unique_ptr<TX10_Gateway> CreateNetworkClient(const QString &host, THouseCode house,
                                                      TGatewayCallbacks callbacks);
    void WireNetwork(THouse *house);

    TControllerHostWiring m_wiring;
    QString m_localIP;
    std::shared_ptr<TControllerServices> m_services;
    std::unique_ptr<TX10_Gateway> m_gateway;
    std::unique_ptr<TGatewayHouseController> m_houseController;
    std::shared_ptr<TNetworkServer> m_networkServer;
    std::shared_ptr<TControllerClientDocument> m_clientDocument;
};

} // namespace lumidor
