#include "program/controller_host.h"

#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/house_network.h"
#include "platform/serial_port_list.h"

#include <mutex>

namespace lumidor {

// What the controller object reaches of the program. It outlives neither: the host detaches it
// before the controller goes, and every call after that does nothing.
class TControllerServices final : public IMainServices
{
public:
    TControllerServices(const TControllerHostWiring &wiring,
                        std::shared_ptr<const TLocalAddress> localAddress)
        : m_wiring(&wiring), m_localAddress(std::move(localAddress))
    {
    }
    void Detach()
    {
        std::lock_guard guard(m_lock);
        m_wiring = nullptr;
    }
    void ShowBalloon(const QString &text) override
    {
        std::lock_guard guard(m_lock);
        if (m_wiring != nullptr && m_wiring->ShowBalloon)
            m_wiring->ShowBalloon(text);
    }
    void Say(const QString &text) override
    {
        std::lock_guard guard(m_lock);
        if (m_wiring != nullptr && m_wiring->Say)
            m_wiring->Say(text);
    }
    QString GetLocalIPAddress() const override { return m_localAddress->Get(); }
    void UpdateInterfaceActions() override
    {
        if (const TControllerHostWiring *wiring = Wiring(); wiring && wiring->UpdateInterfaceActions)
            wiring->UpdateInterfaceActions();
    }
    void StopRunningShownPCMacros() override
    {
        if (const TControllerHostWiring *wiring = Wiring(); wiring && wiring->StopRunningShownPCMacros)
            wiring->StopRunningShownPCMacros();
    }

private:
    const TControllerHostWiring *Wiring() const
    {
        std::lock_guard guard(m_lock);
        return m_wiring;
    }
    mutable std::mutex m_lock;
    const TControllerHostWiring *m_wiring;
    const std::shared_ptr<const TLocalAddress> m_localAddress;
};

// The network client's way to the shown document; detached before the host lets go of it.
// Main thread only.
class TControllerClientDocument final : public INetworkClientDocument
{
public:
    explicit TControllerClientDocument(const TControllerHostWiring &wiring) : m_wiring(&wiring) {}
    void Detach() { m_wiring = nullptr; }
    bool OpenReceivedFile(const QString &fileName) override
    {
        return m_wiring != nullptr && m_wiring->OpenReceivedFile && m_wiring->OpenReceivedFile(fileName);
    }
    void AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg) override
    {
        if (m_wiring != nullptr && m_wiring->AssignImage)
            m_wiring->AssignImage(house, unit, isOn, jpeg);
    }

private:
    const TControllerHostWiring *m_wiring;
};

namespace {

void Run(const std::function<void()> &fn)
{
    if (fn)
        fn();
}

} // namespace

TControllerHost::TControllerHost(TControllerHostWiring wiring, std::shared_ptr<TLocalAddress> localAddress)
    : m_wiring(std::move(wiring)), m_localAddress(std::move(localAddress))
{
}

TControllerHost::~TControllerHost()
{
    Free(nullptr);
}

void TControllerHost::MigrateControllerSetting()
{
    namespace Interface = keys::Interface;
    TThreadRegistryIniFile &settings = Settings();
    if (!settings.Exists(Interface::OldKind))
        return;
    const int old = settings.Read(Interface::OldKind);
    settings.Write(Interface::Kind, old > 1 ? old + 1 : old);
    settings.Delete(Interface::OldKind);
}

void TControllerHost::Create()
{
    TThreadRegistryIniFile &settings = Settings();
    // The kind was always read as one byte, so higher bits of the stored number are ignored (the
    // setting keeps them); a byte that names no controller kind falls to the default (CM11A,
    // setting rewritten).
    const auto stored = std::uint8_t(settings.Read(keys::Interface::Kind));
    // Without a setting: the computer's first serial port.
    const QString port = settings.Read(keys::Interface::ComPort, GetFirstComPort());
    Create(TInterfaceKind(stored), port, settings.Read(keys::Network::IPAddress));
}

void TControllerHost::Create(TInterfaceKind kind, const QString &comPort, const QString &ipAddress)
{
    const auto kinds = m_wiring.Kinds.empty() ? ControllerKinds() : m_wiring.Kinds;
    const TControllerKindRow *row = FindControllerKind(int(kind), kinds);
    if (row == nullptr || row->Create == nullptr) {
        // A kind that names no controller: a CM11A, and the setting says so from now on.
        Settings().Write(keys::Interface::Kind, int(TInterfaceKind::CM11A));
        row = &ControllerKind(TInterfaceKind::CM11A);
    }
    // An empty or foreign letter stands for the default house code.
    const QString houseText = Settings().Read(keys::Controller::ActiveHousecode);
    const THouseCode fallback = keys::Controller::ActiveHousecode.Default.front().toLatin1();
    TControllerArguments arguments;
    arguments.ComPort = comPort;
    arguments.Host = ipAddress;
    arguments.ActiveHouse = HouseCodeFromText(houseText.left(1).toUpper()).value_or(fallback);
    arguments.ActiveHomeSdk = m_wiring.ActiveHomeSdk;
    arguments.DataFolder = m_wiring.DataFolder;
    arguments.ConfigureClient = m_wiring.ConfigureClient;
    TGatewayCallbacks callbacks;
    callbacks.OnRefreshDevices = [this] { Run(m_wiring.RefreshDevices); };
    callbacks.OnStatusChanged = [this] { Run(m_wiring.StatusChanged); };
    callbacks.OnEepromStatus = [this] { Run(m_wiring.EepromStatus); };
    callbacks.OnClockCheck = [this] { Run(m_wiring.ClockCheck); };
    m_gateway = row->Create(arguments, callbacks);
}

void TControllerHost::Wire(THouse *house)
{
    if (!m_gateway)
        return;
    m_services = std::make_shared<TControllerServices>(m_wiring, m_localAddress);
    m_gateway->SetMainServices(m_services);
    TDriverHooks hooks;
    hooks.SerialRing = [this] { return m_wiring.SerialRing && m_wiring.SerialRing(); };
    hooks.ProgressLine = [this](const QString &line) {
        if (m_wiring.ProgressLine)
            m_wiring.ProgressLine(line);
    };
    hooks.ProgressPosition = [this](int position) {
        if (m_wiring.ProgressPosition)
            m_wiring.ProgressPosition(position);
    };
    hooks.ShowError = [this](const QString &text) {
        if (m_wiring.ShowError)
            m_wiring.ShowError(text);
    };
    m_gateway->SetHooks(std::move(hooks));
    if (m_wiring.InterfaceMemory)
        m_gateway->SetInterfaceMemory(m_wiring.InterfaceMemory());
    if (m_wiring.ConfigureController)
        m_wiring.ConfigureController(*m_gateway);
    m_houseController = std::make_unique<TGatewayHouseController>(*m_gateway);
    if (house != nullptr) {
        house->SetController(m_houseController.get());
        m_gateway->SetHouseLookup(house->Lookup());
        house->RegisterAllDevices();
    }
    WireNetwork(house);
}

void TControllerHost::WireNetwork(THouse *house)
{
    // The connection threads keep the address up to date; the sink holds the address, not the
    // host.
    auto addressSink = [address = m_localAddress](const QString &opened) { address->Set(opened); };
    if (auto *client = dynamic_cast<TX10_Network *>(m_gateway.get())) {
        m_clientDocument = std::make_shared<TControllerClientDocument>(m_wiring);
        client->SetClientDocument(m_clientDocument);
        client->SetLocalAddressSink(addressSink);
        return;
    }
    auto *direct = dynamic_cast<TX10_Direct *>(m_gateway.get());
    if (direct == nullptr || house == nullptr)
        return;
    TNetworkServerOptions options = NetworkServerOptionsFromSettings();
    if (m_wiring.ConfigureServer)
        m_wiring.ConfigureServer(options);
    m_networkServer = std::make_shared<TNetworkServer>(std::move(options));
    m_networkServer->SetGateway(direct);
    m_networkServer->SetDocument(std::make_shared<THouseNetworkDocument>(
        *house,
        [this](TUnitType type) { return m_wiring.DefaultPicture ? m_wiring.DefaultPicture(type) : QImage(); },
        [] { return Settings().Read(keys::Desktop::LastOpenedFile); }));
    m_networkServer->SetLocalAddressSink(addressSink);
    m_networkServer->SetStartFailedHandler([this] { Run(m_wiring.ServerStartFailed); });
    direct->SetNetworkServer(m_networkServer);
    direct->SetClientBroadcast(m_networkServer);
}

void TControllerHost::SetDetailedLogging(bool detailed)
{
    if (m_networkServer)
        m_networkServer->SetDetailedLogging(detailed);
    if (auto *client = dynamic_cast<TX10_Network *>(m_gateway.get()))
        client->SetDetailedLogging(detailed);
}

void TControllerHost::StopNetwork()
{
    if (m_clientDocument)
        m_clientDocument->Detach();
    if (!m_networkServer)
        return;
    if (auto *direct = dynamic_cast<TX10_Direct *>(m_gateway.get())) {
        direct->SetClientBroadcast(nullptr);
        direct->SetNetworkServer(nullptr);
    }
    // Every client's thread is joined here: none of them reaches the house or the controller
    // object afterwards.
    m_networkServer->StopServer();
    m_networkServer->SetDocument(nullptr);
    m_networkServer->SetGateway(nullptr);
    m_networkServer.reset();
}

bool TControllerHost::StartNetworkServer(THouse *house)
{
    if (dynamic_cast<TX10_Direct *>(m_gateway.get()) == nullptr)
        return false;
    StopNetwork();
    WireNetwork(house);
    return m_networkServer && m_networkServer->StartServer();
}

void TControllerHost::StopNetworkServer()
{
    if (m_networkServer)
        m_networkServer->StopServer();
}

void TControllerHost::Free(THouse *house)
{
    StopNetwork();
    if (m_services)
        m_services->Detach();
    if (house != nullptr)
        house->SetController(nullptr);
    if (m_gateway) {
        m_gateway->SetHouseLookup(nullptr);
        m_gateway->SetMainServices(nullptr);
    }
    m_houseController.reset();
    m_gateway.reset();
    m_services.reset();
}

} // namespace lumidor
