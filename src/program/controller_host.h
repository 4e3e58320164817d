#pragma once

// The one controller object of the process with what hangs on it: the house's controller, the
// network server of a controller attached here, or the network client's document. The host
// creates them from the settings, wires them, replaces and frees them, in one order: the
// controller first, then its wiring (services, driver hooks, house, network); freeing stops the
// network (joining its threads) and detaches every service before the controller goes. It holds
// no widgets: what the controller asks of the program goes through TControllerHostWiring.
// Main thread only, except where marked.

#include "comm/controller_kinds.h"
#include "comm/gateway.h"
#include "comm/interface_memory.h"
#include "platform/activehome_sdk.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace lumidor {

class TGatewayHouseController;
class THouse;
class TNetworkServer;
struct TNetworkClientOptions;
struct TNetworkServerOptions;
class TControllerServices;
class TControllerClientDocument;

// The computer's own address as the program knows it: found at start, then the address of the
// connection that opened last. One value for the whole program; any thread.
class TLocalAddress
{
public:
    explicit TLocalAddress(QString address) : m_address(std::move(address)) {}
    QString Get() const
    {
        std::lock_guard guard(m_lock);
        return m_address;
    }
    void Set(const QString &address)
    {
        std::lock_guard guard(m_lock);
        m_address = address;
    }

private:
    mutable std::mutex m_lock;
    QString m_address;
};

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
    // The network server could not open its port (any thread).
    std::function<void()> ServerStartFailed;
    // The drivers' hooks (TDriverHooks): the serial-ring action and the progress dialog.
    std::function<bool()> SerialRing;
    std::function<void(const QString &)> ProgressLine;
    std::function<void(int)> ProgressPosition;
    // A serial driver's error box (any thread: it is shown from the main thread's event loop).
    std::function<void(const QString &)> ShowError;
    // The interface-memory image a driver with a memory downloads and clears.
    std::function<std::shared_ptr<IInterfaceMemory>()> InterfaceMemory;
    // The network client's document (main thread).
    std::function<bool(const QString &)> OpenReceivedFile;
    std::function<void(THouseCode, TUnitCode, bool, const QByteArray &)> AssignImage;
    // A unit type's default picture, which the network server sends for a device without one.
    std::function<QImage(TUnitType)> DefaultPicture;
    // The folder the network client keeps the received document in.
    QString DataFolder;
    // Test knobs: the kinds the controller is made from (a test adds one; empty: the program's
    // table), the CM15A's SDK control, driver waits, server and client options.
    std::span<const TControllerKindRow> Kinds;
    TActiveHomeSdkFactory ActiveHomeSdk;
    std::function<void(TX10_Gateway &)> ConfigureController;
    std::function<void(TNetworkServerOptions &)> ConfigureServer;
    std::function<void(TNetworkClientOptions &)> ConfigureClient;
};

class TControllerHost
{
public:
    // `localAddress`: the computer's address, which the controller's connections keep up to date.
    TControllerHost(TControllerHostWiring wiring, std::shared_ptr<TLocalAddress> localAddress);
    ~TControllerHost();
    TControllerHost(const TControllerHost &) = delete;
    TControllerHost &operator=(const TControllerHost &) = delete;

    // The older setting "Serial" numbered the kinds without the CM15A: moved to "Serialv2" once.
    static void MigrateControllerSetting();

    // Creates the controller of "Serialv2" (not wired, not connected).
    void Create();
    // Creates the driver of the kind's row (a kind without a driver of its own, or a number no
    // row holds: a CM11A, and the setting says so from now on).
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
    // The network server's and the network client's connections log their traffic in detail or
    // not from now on.
    void SetDetailedLogging(bool detailed);

private:
    void WireNetwork(THouse *house);

    TControllerHostWiring m_wiring;
    std::shared_ptr<TLocalAddress> m_localAddress;
    std::shared_ptr<TControllerServices> m_services;
    std::unique_ptr<TX10_Gateway> m_gateway;
    std::unique_ptr<TGatewayHouseController> m_houseController;
    std::shared_ptr<TNetworkServer> m_networkServer;
    std::shared_ptr<TControllerClientDocument> m_clientDocument;
};

} // namespace lumidor
