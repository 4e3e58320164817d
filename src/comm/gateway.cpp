#include "comm/gateway.h"
#include "comm/port_lock.h"

#include "comm/computer_units.h"
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/outgoing_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <limits>
#include <thread>

namespace lumidor {

namespace {

constexpr std::int64_t NeverChanged = std::numeric_limits<std::int64_t>::min();

int HouseIndex(THouseCode house)
{
    return house - FirstHouseCode;
}

bool ValidAddress(THouseCode house, int unit)
{
    return IsValidHouseCode(house) && IsValidUnitCode(unit);
}

} // namespace

std::int64_t ChangeTimeUtcMs(TDateTime time)
{
    const QDateTime local = ToQDateTime(time);
    const std::int64_t fieldsAsUtc = QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const std::int64_t now = Clock().NowUtc().toMSecsSinceEpoch();
    auto offsetAt = [&](std::int64_t utcMs) {
        return std::int64_t(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC))) * 1000;
    };
    std::int64_t best = fieldsAsUtc - offsetAt(fieldsAsUtc);
    bool found = false;
    constexpr std::int64_t Span = 14LL * 3600 * 1000;
    for (std::int64_t probe : {fieldsAsUtc - Span, fieldsAsUtc, fieldsAsUtc + Span}) {
        const std::int64_t candidate = fieldsAsUtc - offsetAt(probe);
        if (offsetAt(candidate) != fieldsAsUtc - candidate)
            continue; // this offset does not hold at that instant
        if (!found || std::llabs(candidate - now) < std::llabs(best - now))
            best = candidate;
        found = true;
    }
    return best;
}

bool IsPCUnitType(TUnitType type)
{
    return type == UnitTypeMediaPlayer || type == UnitTypeShutDown || type == UnitTypeSleep ||
           type == UnitTypeRestart || type == UnitTypeHibernate;
}

// ---- Construction and destruction ----------------------------------------------------------

TX10_Gateway::TX10_Gateway(THouseCode activeHouse, TGatewayCallbacks callbacks)
    : m_callbacks(std::move(callbacks)), m_activeHouse(IsValidHouseCode(activeHouse) ? activeHouse : 'A'),
      m_context(std::make_unique<QObject>())
{
    for (auto &row : m_changeTimesUtc)
        row.fill(NeverChanged);
    m_filterTimer = new QTimer(m_context.get());
    m_filterTimer->setSingleShot(false);
    m_filterTimer->setInterval(m_timings.MediaFilter);
    QObject::connect(m_filterTimer, &QTimer::timeout, m_context.get(), [this] { MediaFilterTimer(); });
}

TX10_Gateway::~TX10_Gateway()
{
    // A driver stops the threads in its own destructor, before its parts are gone; this is
    // the safety net for one that did not.
    assert(m_threadsStopped && "a driver's destructor must call StopThreads()");
    StopThreads();
    DrainOutgoingQueue();
    MainThread::Forget(this);
    m_context.reset(); // the filter timer with it
}

void TX10_Gateway::StopThreads()
{
    std::unique_ptr<TOutgoingCommThread> thread;
    {
        std::lock_guard guard(m_activeLock);
        if (m_threadsStopped)
            return;
        m_threadsStopped = true;
        thread = std::move(m_outgoingThread);
        m_active = false;
        if (thread)
            thread->Terminate();
    }
    if (auto services = MainServices(); services && MainThread::IsMain())
        services->StopRunningShownPCMacros();
    m_queue.SetEvent();
    if (thread)
        thread->WaitFor();
    JoinRetiredThreads(true);
}

void TX10_Gateway::SetDriverIdentity(TInterfaceKind kind)
{
    const TControllerKindRow &row = ControllerKind(kind);
    m_interfaceName = QString::fromLatin1(row.Name);
    m_interfaceKind = kind;
    m_capabilities = row.Driver.Bits();
}

void TX10_Gateway::SetHooks(TDriverHooks) {}

void TX10_Gateway::SetInterfaceMemory(std::shared_ptr<IInterfaceMemory>) {}

// ---- Wiring ---------------------------------------------------------------------------------

void TX10_Gateway::SetMainServices(std::shared_ptr<IMainServices> services)
{
    std::lock_guard guard(m_wiringLock);
    m_mainServices = std::move(services);
}
void TX10_Gateway::SetHouseLookup(std::shared_ptr<IHouseLookup> house)
{
    std::lock_guard guard(m_wiringLock);
    m_houseLookup = std::move(house);
}
void TX10_Gateway::SetClientBroadcast(std::shared_ptr<IClientBroadcast> clients)
{
    std::lock_guard guard(m_wiringLock);
    m_clientBroadcast = std::move(clients);
}
void TX10_Gateway::SetComputerSideUnits(std::shared_ptr<TComputerSideUnits> units)
{
    std::lock_guard guard(m_wiringLock);
    m_computerUnits = std::move(units);
}
void TX10_Gateway::SetScriptLauncher(std::shared_ptr<IScriptLauncher> launcher)
{
    std::lock_guard guard(m_wiringLock);
    m_scriptLauncher = std::move(launcher);
}
void TX10_Gateway::SetTimings(const TGatewayTimings &timings)
{
    {
        std::lock_guard guard(m_wiringLock);
        m_timings = timings;
    }
    RunInMainThreadLater([this, interval = timings.MediaFilter] { m_filterTimer->setInterval(interval); });
}
TGatewayTimings TX10_Gateway::Timings() const
{
    std::lock_guard guard(m_wiringLock);
    return m_timings;
}
std::shared_ptr<IMainServices> TX10_Gateway::MainServices() const
{
    std::lock_guard guard(m_wiringLock);
    return m_mainServices;
}
std::shared_ptr<IHouseLookup> TX10_Gateway::HouseLookup() const
{
    std::lock_guard guard(m_wiringLock);
    return m_houseLookup;
}
std::shared_ptr<IClientBroadcast> TX10_Gateway::ClientBroadcast() const
{
    std::lock_guard guard(m_wiringLock);
    return m_clientBroadcast;
}
std::shared_ptr<TComputerSideUnits> TX10_Gateway::ComputerSideUnits() const
{
    std::lock_guard guard(m_wiringLock);
    return m_computerUnits;
}
std::shared_ptr<IScriptLauncher> TX10_Gateway::ScriptLauncher() const
{
    std::lock_guard guard(m_wiringLock);
    return m_scriptLauncher;
}

void TX10_Gateway::RefreshInterfaceActions()
{
    if (auto services = MainServices())
        services->UpdateInterfaceActions();
}

void TX10_Gateway::RunInMainThreadLater(std::function<void()> fn)
{
    if (MainThread::IsMain())
        fn();
    else
        MainThread::Post(this, std::move(fn));
}

// ---- Queued operations ----------------------------------------------------------------------

void TX10_Gateway::QueueActiveHouseFunction(const QString &Source, TX10Function Function,
                                            TExtendedCode ExtCode)
{
    QueueGlobalFunction(Source, ActiveHouse(), Function, ExtCode);
}

void TX10_Gateway::QueueGlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                       TExtendedCode ExtCode)
{
    m_queue.Push(std::make_unique<TGlobalFunctionCommand>(House, Function, ExtCode, Source));
}

void TX10_Gateway::QueueUnitFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                     TX10Function Function)
{
    QueueDeviceFunction(Source, House, Units, Function, TExtendedCode::PresetDimLevel, 0,
                        TDimDuration::Seconds3_7, true);
}

void TX10_Gateway::QueueDeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                       TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                       TDimDuration DimDuration, bool TriggerMacro)
{
    if (IsDirect()) {
        // Units that stand for this computer never go to the power line: they act here, at
        // once; the other units of the set are queued as usual.
        const TUnitSet pcUnits = PCUnits(House, Units);
        if (!pcUnits.Empty()) {
            ProcessDeviceFunction(Source, House, pcUnits, Function, ExtCode, Dims, Now());
            Units -= pcUnits;
            if ((Units & AllUnits).Empty())
                return;
        }
    }
    m_queue.Push(std::make_unique<TDeviceFunctionCommand>(House, Units, Function, ExtCode, Dims, DimDuration,
                                                          TriggerMacro, Source));
}

void TX10_Gateway::QueueStatusRequest()
{
    m_queue.Push(std::make_unique<TStatusRequestCommand>());
}
void TX10_Gateway::QueueRelay(bool Open)
{
    m_queue.Push(std::make_unique<TRelayCommand>(Open));
}
void TX10_Gateway::QueueSetInterfaceClock(TSetClockOptions options)
{
    m_queue.Push(std::make_unique<TSetInterfaceClockCommand>(options));
}
void TX10_Gateway::QueueSerialRing(bool Enable)
{
    m_queue.Push(std::make_unique<TSerialRingCommand>(Enable));
}
void TX10_Gateway::QueueHailRequest()
{
    m_queue.Push(std::make_unique<THailRequestCommand>());
}
void TX10_Gateway::QueuePowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown)
{
    m_queue.Push(std::make_unique<TPowerUpTimerCommand>(PowerUp, PowerDown));
}

std::size_t TX10_Gateway::DrainOutgoingQueue()
{
    const std::size_t n = m_queue.Drain();
    m_drained += n;
    return n;
}

// ---- Immediate operations -------------------------------------------------------------------

void TX10_Gateway::ActiveHouseFunctionNow(const QString &Source, TX10Function Function, TExtendedCode ExtCode)
{
    GlobalFunctionNow(Source, ActiveHouse(), Function, ExtCode);
}
void TX10_Gateway::GlobalFunctionNow(const QString &Source, THouseCode House, TX10Function Function,
                                     TExtendedCode ExtCode)
{
    GlobalFunction(Source, House, Function, ExtCode);
}
void TX10_Gateway::UnitFunctionNow(const QString &Source, THouseCode House, TUnitSet Units,
                                   TX10Function Function)
{
    DeviceFunctionNow(Source, House, Units, Function, TExtendedCode::PresetDimLevel, 0,
                      TDimDuration::Seconds3_7, true);
}
void TX10_Gateway::DeviceFunctionNow(const QString &Source, THouseCode House, TUnitSet Units,
                                     TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                     TDimDuration DimDuration, bool TriggerMacro)
{
    DeviceFunction(Source, House, Units, Function, ExtCode, Dims, DimDuration, false, TriggerMacro);
}
bool TX10_Gateway::DeviceFunctionResendAddressNow(const QString &Source, THouseCode House, TUnitSet Units,
                                                  TX10Function Function)
{
    return DeviceFunction(Source, House, Units, Function, TExtendedCode::PresetDimLevel, 0,
                          TDimDuration::Seconds3_7, true, true);
}
bool TX10_Gateway::StatusRequestNow()
{
    return StatusRequest();
}

// ---- Activity -------------------------------------------------------------------------------

void TX10_Gateway::SetActive(bool Value)
{
    // Going inactive waits for the outgoing thread, which may be waiting for the port.
    if (!Value)
        AssertNoPortLockHeld("TX10_Gateway::SetActive(false)");
    std::unique_ptr<TOutgoingCommThread> stopping;
    bool fromItself = false;
    {
        std::lock_guard guard(m_activeLock);
        if (Value == m_active.load() || m_threadsStopped)
            return;
        m_active = Value;
        if (Value) {
            JoinRetiredThreads(false);
            if (!m_outgoingThread) {
                m_outgoingThread = std::make_unique<TOutgoingCommThread>(*this);
                m_outgoingThread->Start();
            }
        } else if (m_outgoingThread) {
            stopping = std::move(m_outgoingThread);
            fromItself = stopping->IsCurrent();
            // The old thread is told to stop and the commands queued now are freed in one step
            // under the queue's lock: nothing queued later can be taken or freed by it.
            m_drained += m_queue.Drain([&] { stopping->Terminate(); });
            if (fromItself)
                m_retiredThreads.push_back(std::move(stopping));
        }
    }
    BroadcastInterface();
    if (stopping) {
        try {
            stopping->WaitFor();
            stopping.reset();
        } catch (const std::exception &) {
            AddToLog(QStringLiteral("Freeing outgoing comm worker thread failed"));
        }
    }
    RunInMainThreadLater([this] {
        if (auto services = MainServices())
            services->UpdateInterfaceActions();
    });
}

bool TX10_Gateway::OutgoingThreadRunning() const
{
    std::lock_guard guard(m_activeLock);
    return m_outgoingThread != nullptr;
}

// Under m_activeLock (SetActive) or after the threads were told to stop (StopThreads).
void TX10_Gateway::JoinRetiredThreads(bool all)
{
    std::vector<std::unique_ptr<TOutgoingCommThread>> joinable;
    if (all) {
        std::lock_guard guard(m_activeLock);
        joinable.swap(m_retiredThreads);
    } else {
        // Only threads that have ended: joining them never waits.
        for (auto it = m_retiredThreads.begin(); it != m_retiredThreads.end();)
            if ((*it)->Finished()) {
                joinable.push_back(std::move(*it));
                it = m_retiredThreads.erase(it);
            } else {
                ++it;
            }
    }
    for (auto &thread : joinable)
        thread->WaitFor();
}

// ---- Identity and status --------------------------------------------------------------------

void TX10_Gateway::SetActiveHouse(THouseCode house)
{
    if (IsValidHouseCode(house))
        m_activeHouse = house;
}

QString TX10_Gateway::InterfaceName() const
{
    return m_interfaceName;
}

void TX10_Gateway::SetPowerStrip(THouseCode house, TUnitCode unit)
{
    if (!ValidAddress(house, unit))
        return;
    m_powerStripHouse = house;
    m_powerStripUnit = unit;
}

TInterfaceStatus TX10_Gateway::InterfaceStatus() const
{
    std::lock_guard guard(m_tableLock);
    TInterfaceStatus status = m_status;
    status.MonitoredHouse = m_tables.MonitoredHouse;
    return status;
}

void TX10_Gateway::SetInterfaceStatus(const TInterfaceStatus &status)
{
    std::lock_guard guard(m_tableLock);
    m_status = status;
    if (IsValidHouseCode(status.MonitoredHouse))
        m_tables.MonitoredHouse = status.MonitoredHouse;
}

THouseCode TX10_Gateway::MonitoredHouse() const
{
    std::lock_guard guard(m_tableLock);
    return m_tables.MonitoredHouse;
}

void TX10_Gateway::SetMonitoredHouse(THouseCode house)
{
    if (!IsValidHouseCode(house))
        return;
    std::lock_guard guard(m_tableLock);
    m_tables.MonitoredHouse = house;
    m_status.MonitoredHouse = house;
}

// ---- Per-unit tables ------------------------------------------------------------------------

TUnitState TX10_Gateway::UnitState(THouseCode house, TUnitCode unit) const
{
    TUnitState state;
    if (!ValidAddress(house, unit))
        return state;
    const int h = HouseIndex(house), u = unit - 1;
    std::lock_guard guard(m_tableLock);
    state.On = m_tables.UnitOn[h][u];
    state.CommandedOn = m_tables.UnitCommandedOn[h][u];
    state.DimLevel = m_tables.UnitDimLevels[h][u];
    state.Type = m_tables.UnitTypes[h][u];
    state.Functions = m_tables.UnitFunctions[h][u];
    state.Name = m_tables.UnitNames[h][u];
    state.ChangeTime = m_tables.UnitChangeTimes[h][u];
    return state;
}

TGatewayTables TX10_Gateway::Snapshot() const
{
    std::lock_guard guard(m_tableLock);
    return m_tables;
}

TUnitSet TX10_Gateway::AddressedUnits(THouseCode house) const
{
    if (!IsValidHouseCode(house))
        return {};
    std::lock_guard guard(m_tableLock);
    return m_tables.AddressedUnits[HouseIndex(house)];
}

THouseCode TX10_Gateway::LastAddressedHouse() const
{
    std::lock_guard guard(m_tableLock);
    return m_tables.LastAddressedHouse;
}

void TX10_Gateway::SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type, TFunctionSet functions,
                                 const QString &name)
{
    if (!ValidAddress(house, unit) || !IsValidUnitType(type))
        return;
    const int h = HouseIndex(house), u = unit - 1;
    std::lock_guard guard(m_tableLock);
    m_tables.UnitTypes[h][u] = type;
    m_tables.UnitFunctions[h][u] = functions;
    m_tables.UnitNames[h][u] = name;
}

void TX10_Gateway::ClearUnitDevice(THouseCode house, TUnitCode unit)
{
    SetUnitDevice(house, unit, 0, {}, QString());
}

void TX10_Gateway::SetUnitName(THouseCode house, TUnitCode unit, const QString &name)
{
    if (!ValidAddress(house, unit))
        return;
    std::lock_guard guard(m_tableLock);
    m_tables.UnitNames[HouseIndex(house)][unit - 1] = name;
}

void TX10_Gateway::SetUnitFunctions(THouseCode house, TUnitCode unit, TFunctionSet functions)
{
    if (!ValidAddress(house, unit))
        return;
    std::lock_guard guard(m_tableLock);
    m_tables.UnitFunctions[HouseIndex(house)][unit - 1] = functions;
}

void TX10_Gateway::SetUnitStatus(THouseCode house, TUnitCode unit, bool on, bool commandedOn, TDimLevel level)
{
    if (!ValidAddress(house, unit))
        return;
    const int h = HouseIndex(house), u = unit - 1;
    std::lock_guard guard(m_tableLock);
    m_tables.UnitOn[h][u] = on;
    m_tables.UnitCommandedOn[h][u] = commandedOn;
    m_tables.UnitDimLevels[h][u] = std::min<TDimLevel>(level, 100);
}

void TX10_Gateway::SetUnitDimLevel(THouseCode house, TUnitCode unit, TDimLevel level)
{
    if (!ValidAddress(house, unit))
        return;
    std::lock_guard guard(m_tableLock);
    m_tables.UnitDimLevels[HouseIndex(house)][unit - 1] = std::min<TDimLevel>(level, 100);
}

void TX10_Gateway::ResetChangeTimes()
{
    std::lock_guard guard(m_tableLock);
    for (auto &row : m_tables.UnitChangeTimes)
        row.fill(0);
    for (auto &row : m_changeTimesUtc)
        row.fill(NeverChanged);
}

void TX10_Gateway::ClearAddressedUnits(THouseCode House)
{
    if (!IsValidHouseCode(House))
        return;
    std::lock_guard guard(m_tableLock);
    m_tables.AddressedUnits[HouseIndex(House)] = {};
}

void TX10_Gateway::SetAddressedUnits(THouseCode House, TUnitSet Units)
{
    if (!IsValidHouseCode(House))
        return;
    std::lock_guard guard(m_tableLock);
    m_tables.AddressedUnits[HouseIndex(House)] = Units & AllUnits;
    m_tables.LastAddressedHouse = House;
}

void TX10_Gateway::SetUnitChanged(THouseCode house, TUnitCode unit, bool on, TDimLevel level, TDateTime time)
{
    if (!ValidAddress(house, unit))
        return;
    const int h = HouseIndex(house), u = unit - 1;
    std::lock_guard guard(m_tableLock);
    m_tables.UnitOn[h][u] = on;
    m_tables.UnitDimLevels[h][u] = std::min<TDimLevel>(level, 100);
    m_tables.UnitChangeTimes[h][u] = time;
    m_changeTimesUtc[h][u] = ChangeTimeUtcMs(time);
}

void TX10_Gateway::ClearAllAddressedUnits()
{
    std::lock_guard guard(m_tableLock);
    m_tables.AddressedUnits.fill({});
}

TUnitSet TX10_Gateway::PCUnits(THouseCode House, TUnitSet Units) const
{
    TUnitSet result;
    if (!IsValidHouseCode(House))
        return result;
    std::lock_guard guard(m_tableLock);
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u)
        if (Units.Contains(u) && IsPCUnitType(m_tables.UnitTypes[HouseIndex(House)][u - 1]))
            result.Insert(u);
    return result;
}

bool TX10_Gateway::HasPCDevice(THouseCode House, TUnitSet Units) const
{
    return !PCUnits(House, Units).Empty();
}

// ---- Notifications and broadcasts ----------------------------------------------------------

void TX10_Gateway::NotifyDeviceStateChanged()
{
    if (m_callbacks.OnRefreshDevices)
        m_callbacks.OnRefreshDevices();
}

void TX10_Gateway::NotifyInterfaceStateChanged()
{
    if (m_callbacks.OnClockCheck)
        m_callbacks.OnClockCheck();
    if (m_callbacks.OnStatusChanged)
        m_callbacks.OnStatusChanged();
    if (m_callbacks.OnEepromStatus)
        m_callbacks.OnEepromStatus();
    BroadcastStatus();
}

void TX10_Gateway::BroadcastFileQuery(const QString &fileName)
{
    if (auto clients = ClientBroadcast())
        clients->BroadcastFileQuery(fileName);
}
void TX10_Gateway::BroadcastStatus()
{
    if (auto clients = ClientBroadcast())
        clients->BroadcastStatus();
}
void TX10_Gateway::BroadcastInterface()
{
    if (auto clients = ClientBroadcast())
        clients->BroadcastInterface();
}
void TX10_Gateway::BroadcastMonitoredHouseCode()
{
    if (auto clients = ClientBroadcast())
        clients->BroadcastMonitoredHouseCode(MonitoredHouse());
}
void TX10_Gateway::BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function,
                                         TExtendedCode extCode, TDimLevel dims, const QString &source)
{
    if (auto clients = ClientBroadcast())
        clients->BroadcastDeviceStatus(house, unit, function, extCode, dims, source);
}

// ---- TX10_Direct ----------------------------------------------------------------------------

TX10_Direct::~TX10_Direct()
{
    if (auto server = NetworkServer(); server && server->Running())
        server->Stop();
}

void TX10_Direct::SetNetworkServer(std::shared_ptr<INetworkServerHost> server)
{
    std::lock_guard guard(m_serverLock);
    m_server = std::move(server);
}

std::shared_ptr<INetworkServerHost> TX10_Direct::NetworkServer() const
{
    std::lock_guard guard(m_serverLock);
    return m_server;
}

void TX10_Direct::Disconnect()
{
    if (auto server = NetworkServer(); server && server->Running())
        server->Stop();
}

void TX10_Direct::Connect()
{
    auto server = NetworkServer();
    if (server && !server->Running() && ReadSetting(keys::Controller::Server))
        server->Start();
}

} // namespace lumidor
