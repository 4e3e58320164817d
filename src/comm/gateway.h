#pragma once

// The one controller object of the process and the abstract base of every driver. It holds
// what the program knows about the controller and about every X10 address (per house code and
// unit: on state, commanded-on flag, dim level, type, name, accepted functions, time of the
// last change; per house code the units addressed last), offers queued operations (carried out
// one at a time by the outgoing thread), immediate operations (run in the caller's thread),
// the state update every sent or heard function ends in, and the reports to the window, the
// speech queue, the log, the user script and the network clients.
//
// Threads: the queued and immediate operations, the state update and the table accessors may
// be called from any thread. The per-unit tables sit behind one short lock that is never held
// across I/O, sleeps or callbacks; read them with UnitState or Snapshot (a consistent copy).
// SetActive(false) from another thread than the outgoing thread waits for that thread: never
// call it (nor free the object) while holding PortLock; debug builds abort when it is.
//
// Drivers: derive from TX10_Direct (controllers attached to this computer) or directly from
// TX10_Gateway (the network client), take name, kind and capabilities from the kind's row of the
// kinds table in the constructor (SetDriverIdentity), implement the thirteen driver operations,
// override SetHooks and SetInterfaceMemory when they use what the program lends them, and in the
// destructor call StopThreads() first, then disconnect.

#include "comm/client_broadcast.h"
#include "comm/commands.h"
#include "comm/controller_kinds.h"
#include "comm/datetime.h"
#include "comm/function_options.h"
#include "comm/house_lookup.h"
#include "comm/main_services.h"
#include "comm/port_lock.h"
#include "comm/script_launcher.h"
#include "comm/unit_types.h"
#include "comm/x10.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QTimer;

namespace lumidor {

class IInterfaceMemory;
class TComputerSideUnits;
class TOutgoingCommThread;

// One of the four main-window callbacks; always run in the main thread.
using TGatewayCallback = std::function<void()>;

// The four main-window callbacks, in the constructor's order.
struct TGatewayCallbacks
{
    TGatewayCallback OnRefreshDevices; // refresh every device panel from the tables
    TGatewayCallback OnStatusChanged;  // refresh the status bar
    TGatewayCallback OnEepromStatus;   // refresh the interface-memory sync indicator
    TGatewayCallback OnClockCheck;     // compare the controller clock with the computer clock
};

// What the program lends a driver; each may be left empty, and a driver uses what it needs.
struct TDriverHooks
{
    // Where the driver's and its port's log lines go (empty: the shared log).
    std::function<void(const QString &)> Log;
    // Whether the program has the serial ring on (false when empty).
    std::function<bool()> SerialRing;
    // A line in the progress dialog of a memory transfer (only while it is shown).
    std::function<void(const QString &)> ProgressLine;
    // Position of the progress dialog's bar (0 to 63).
    std::function<void(int)> ProgressPosition;
    // Shows an error to the user (the main window's centred error box with one OK button): the
    // port held by another program. Called in the thread that connects, with PortLock free.
    std::function<void(const QString &)> ShowError;
};

// The pauses of the controller object; tests make them short.
struct TGatewayTimings
{
    std::chrono::milliseconds UnitPause{100};      // after each unit of a live multi-unit update
    std::chrono::milliseconds ClockReadBack{1000}; // after a successful clock setting
    std::chrono::milliseconds ScriptPause{10};     // after starting the user script
    std::chrono::milliseconds MediaFilter{1000};   // how long a heard media-player On is held back
};

// One unit's cell of every per-unit table (a copy).
struct TUnitState
{
    bool On = false;
    bool CommandedOn = false;
    TDimLevel DimLevel = 0;
    TUnitType Type = 0;
    TFunctionSet Functions;
    QString Name;
    TDateTime ChangeTime = 0;
};

// The controller's own status, from its last status reply (a copy).
struct TInterfaceStatus
{
    std::uint16_t BatteryMinutes = 0;
    std::uint16_t InterfaceDayOfYear = 0;
    std::uint8_t FirmwareRevision = 0;
    std::uint8_t InterfaceSecond = 0;
    std::uint8_t InterfaceMinute = 0;
    std::uint8_t InterfaceHour = 0;
    THouseCode MonitoredHouse = 'A';
};

inline constexpr int HouseCodeCount = 16;
inline constexpr int UnitCodeCount = 16;
// A table over every address: [house 'A'..'P' as 0..15][unit 1..16 as 0..15].
template <typename T> using TUnitTable = std::array<std::array<T, UnitCodeCount>, HouseCodeCount>;

// A consistent copy of every per-unit table and of the addressing state.
struct TGatewayTables
{
    TUnitTable<bool> UnitOn{};
    TUnitTable<bool> UnitCommandedOn{};
    TUnitTable<TFunctionSet> UnitFunctions{};
    TUnitTable<TUnitType> UnitTypes{};
    TUnitTable<QString> UnitNames{};
    TUnitTable<TDimLevel> UnitDimLevels{};
    TUnitTable<TDateTime> UnitChangeTimes{};
    std::array<TUnitSet, HouseCodeCount> AddressedUnits{};
    THouseCode LastAddressedHouse = 'A';
    THouseCode MonitoredHouse = 'A';

    const TUnitSet &Addressed(THouseCode house) const { return AddressedUnits[house - 'A']; }
    template <typename T> static const T &Cell(const TUnitTable<T> &table, THouseCode house, TUnitCode unit)
    {
        return table[house - 'A'][unit - 1];
    }
};

// True when the unit type stands for the computer itself (media player, shut down, sleep,
// restart, hibernate).
bool IsPCUnitType(TUnitType type);

// The universal instant (ms since 1970) of a local wall-clock time, as the change-time rule
// compares them: a clock that falls back an hour does not make later changes look older. A
// wall-clock time that happens twice is taken at the occurrence nearest to now.
std::int64_t ChangeTimeUtcMs(TDateTime time);

class TX10_Gateway
{
public:
    // `activeHouse` is the setting "Active Housecode" as read by the hosting code. Must be
    // created in the thread that runs the event loop (the main thread): the media-player
    // filter timer lives there.
    TX10_Gateway(THouseCode activeHouse, TGatewayCallbacks callbacks);
    // Stops the outgoing thread (joins it), frees every queued command and the timer. A driver
    // must have called StopThreads() and disconnected in its own destructor.
    virtual ~TX10_Gateway();
    TX10_Gateway(const TX10_Gateway &) = delete;
    TX10_Gateway &operator=(const TX10_Gateway &) = delete;

    // ---- Wiring (main thread; the objects may be replaced or cleared at any time) ---------------
    void SetMainServices(std::shared_ptr<IMainServices> services);
    void SetHouseLookup(std::shared_ptr<IHouseLookup> house);
    void SetClientBroadcast(std::shared_ptr<IClientBroadcast> clients);
    void SetComputerSideUnits(std::shared_ptr<TComputerSideUnits> units);
    void SetScriptLauncher(std::shared_ptr<IScriptLauncher> launcher);
    void SetTimings(const TGatewayTimings &timings);
    TGatewayTimings Timings() const;
    // What the program lends the driver (main thread, before Connect): its hooks, and the
    // interface-memory image the controller's memory is written from (none: let go of it). A
    // driver that uses neither keeps these, which drop them.
    virtual void SetHooks(TDriverHooks hooks);
    virtual void SetInterfaceMemory(std::shared_ptr<IInterfaceMemory> memory);

    // ---- The thirteen driver operations, in this order ------------------------------------
    virtual bool StatusRequest() = 0;
    virtual bool SetInterfaceClock(TSetClockOptions Options) = 0;
    virtual bool HailRequest() = 0;
    virtual bool SerialRing(bool Enable) = 0;
    virtual bool GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                TExtendedCode ExtCode) = 0;
    virtual bool DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                TDimDuration DimDuration, bool ResendAddress, bool TriggerMacro) = 0;
    virtual bool Relay(bool Open) = 0;
    virtual bool WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock) = 0;
    virtual bool PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown) = 0;
    virtual void ClearInterface() = 0;
    virtual void DownloadInterface() = 0;
    virtual void Disconnect() = 0;
    virtual void Connect() = 0;

    // ---- Queued operations (any thread) ------------------------------------------------
    void QueueActiveHouseFunction(const QString &Source, TX10Function Function, TExtendedCode ExtCode);
    void QueueGlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                             TExtendedCode ExtCode);
    void QueueUnitFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function);
    // Computer-side units of the set are carried out at once on a local controller (before this
    // returns); the other units of the set are queued.
    void QueueDeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                             TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration,
                             bool TriggerMacro);
    void QueueStatusRequest();
    void QueueRelay(bool Open);
    void QueueSetInterfaceClock(TSetClockOptions options);
    void QueueSerialRing(bool Enable);
    void QueueHailRequest();
    void QueuePowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown);

    // ---- Immediate operations (caller's thread) -------------------------------------------
    void ActiveHouseFunctionNow(const QString &Source, TX10Function Function, TExtendedCode ExtCode);
    void GlobalFunctionNow(const QString &Source, THouseCode House, TX10Function Function,
                           TExtendedCode ExtCode);
    void UnitFunctionNow(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function);
    void DeviceFunctionNow(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                           TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration,
                           bool TriggerMacro);
    bool DeviceFunctionResendAddressNow(const QString &Source, THouseCode House, TUnitSet Units,
                                        TX10Function Function);
    bool StatusRequestNow();

    // ---- Activity ------------------------------------------------------------------------
    // True: starts the outgoing thread when none runs. False: stops it (from another thread:
    // waits for it; from the outgoing thread itself: it ends after the command at hand) and
    // frees the commands queued at this moment; commands queued later wait for the next
    // activation. Clients are told the new interface, the window's actions are refreshed.
    void SetActive(bool Value);
    bool Active() const { return m_active.load(); }
    // Whether an outgoing thread runs (tests, statistics).
    bool OutgoingThreadRunning() const;

    // ---- The outgoing queue ----------------------------------------------------------------
    TCommandQueue &OutgoingQueue() { return m_queue; }
    // Frees every queued command; returns how many.
    std::size_t DrainOutgoingQueue();
    // Commands freed unexecuted so far (by deactivation or destruction).
    std::uint64_t DrainedCommands() const { return m_drained.load(); }

    // ---- Identity and status ---------------------------------------------------------------
    THouseCode ActiveHouse() const { return m_activeHouse.load(); }
    void SetActiveHouse(THouseCode house);
    QString InterfaceName() const;
    TInterfaceKind InterfaceKind() const { return m_interfaceKind.load(); }
    TInterfaceCapabilities Capabilities() const
    {
        return TInterfaceCapabilities::FromBits(m_capabilities.load());
    }
    bool HasCapability(TInterfaceCapability cap) const { return Capabilities().Contains(cap); }
    // The network client changes its set when its server reports another kind.
    void SetCapabilities(TInterfaceCapabilities capabilities) { m_capabilities = capabilities.Bits(); }
    // True for controllers attached to this computer (TX10_Direct).
    virtual bool IsDirect() const { return false; }

    THouseCode PowerStripHouse() const { return m_powerStripHouse.load(); }
    TUnitCode PowerStripUnit() const { return m_powerStripUnit.load(); }
    void SetPowerStrip(THouseCode house, TUnitCode unit);

    TInterfaceStatus InterfaceStatus() const;
    void SetInterfaceStatus(const TInterfaceStatus &status);
    THouseCode MonitoredHouse() const;
    void SetMonitoredHouse(THouseCode house);

    std::uint32_t ActionsSent() const { return m_actionsSent.load(); }
    std::uint32_t UpdatesReceived() const { return m_updatesReceived.load(); }
    void CountActionSent() { ++m_actionsSent; }
    void CountUpdateReceived() { ++m_updatesReceived; }

    // ---- Per-unit tables --------------------------------------------------------------------
    TUnitState UnitState(THouseCode house, TUnitCode unit) const;
    TGatewayTables Snapshot() const;
    TUnitSet AddressedUnits(THouseCode house) const;
    THouseCode LastAddressedHouse() const;

    // The house model registers its devices (type 0, no functions and no name: no device).
    void SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type, TFunctionSet functions,
                       const QString &name);
    void ClearUnitDevice(THouseCode house, TUnitCode unit);
    void SetUnitName(THouseCode house, TUnitCode unit, const QString &name);
    void SetUnitFunctions(THouseCode house, TUnitCode unit, TFunctionSet functions);
    // Status replies and received status tables (no change-time rule).
    void SetUnitStatus(THouseCode house, TUnitCode unit, bool on, bool commandedOn, TDimLevel level);
    void SetUnitDimLevel(THouseCode house, TUnitCode unit, TDimLevel level);
    // A clock change: every unit's last change time back to 0.
    void ResetChangeTimes();

    void ClearAddressedUnits(THouseCode House);
    void ClearAllAddressedUnits();
    // A driver's record of what the controller addressed: the house code's addressed units
    // become `Units` and it becomes the last addressed house code.
    void SetAddressedUnits(THouseCode House, TUnitSet Units);
    // A controller's status reply: the unit's on flag and dim level as given and its change time
    // `time` (no change-time rule, no report).
    void SetUnitChanged(THouseCode house, TUnitCode unit, bool on, TDimLevel level, TDateTime time);

    // True when a unit of the set is of a computer-side type.
    bool HasPCDevice(THouseCode House, TUnitSet Units) const;
    // The units of the set that are of a computer-side type.
    TUnitSet PCUnits(THouseCode House, TUnitSet Units) const;

    // ---- State update ---------------------------------------------------------------------
    void UpdateGlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                              TExtendedCode ExtCode, TDateTime Time);
    void ApplyGlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                             TExtendedCode ExtCode, TDateTime Time, bool Replay);
    bool UpdateUnitFunction(const QString &Source, THouseCode House, TUnitCode Unit, TUnitSet Units,
                            TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims, TDateTime Time);
    bool ApplyUnitFunction(const QString &Source, THouseCode House, TUnitCode Unit, TUnitSet Units,
                           TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims, TDateTime Time,
                           TApplyOptions Options);
    bool ProcessDeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                               TExtendedCode ExtCode, TDimLevel Dims, TDateTime Time);
    bool ApplyDeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                             TExtendedCode ExtCode, TDimLevel Dims, TDateTime Time, TApplyOptions Options);
    // Handler of the media-player filter timer (main thread).
    void MediaFilterTimer();
    // Whether a heard media-player On is held back now.
    bool MediaOnPending() const;
    void ExecuteScript(const QString &Source, THouseCode House, TUnitCode Unit, TX10Function Function,
                       TExtendedCode ExtCode, TDimLevel Dims, TDateTime Time);
    // The eight script arguments, in order.
    QStringList ScriptArguments(const QString &Source, THouseCode House, TUnitCode Unit,
                                TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                TDateTime Time) const;

    // A macro unit's command taken from the queue on a local controller: with the matching macro
    // marked for direct trigger the controller is told to run it, otherwise the computer runs
    // the device's On macro (On) or Off macro (any other function). Any thread.
    void RunMacroUnit(THouseCode House, TUnitCode Unit, TX10Function Function, TExtendedCode ExtCode,
                      TDimLevel Dims, const QString &Source);

    // ---- Broadcasts to the network clients (nothing without a server) ----------------------
    void BroadcastFileQuery(const QString &fileName);
    void BroadcastStatus();
    void BroadcastInterface();
    void BroadcastMonitoredHouseCode();
    void BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function, TExtendedCode extCode,
                               TDimLevel dims, const QString &source);

    // ---- Notifications run in the main thread by a synchronous call -----------------------
    void NotifyDeviceStateChanged();
    void NotifyInterfaceStateChanged();

    // The recursive lock a driver holds for one whole transaction with the controller.
    TPortLock PortLock;

protected:
    // Drivers' constructors: the name, kind and capabilities of the kind's row.
    void SetDriverIdentity(TInterfaceKind kind);
    // Every driver's destructor calls this first: stops and joins the outgoing thread and stops
    // the shown computer-side macros, so no thread calls a driver operation any more.
    void StopThreads();
    // Main thread: the window's controller actions follow the current capabilities and activity.
    void RefreshInterfaceActions();

private:
    friend class TOutgoingCommThread;

    void JoinRetiredThreads(bool all);
    void StartFilterTimer();
    void RunInMainThreadLater(std::function<void()> fn);
    void Report(const QString &Source, const QString &display, const QString &speech, TDateTime Time);
    // Under m_tableLock: whether a change at `utcMs` may overwrite the unit's cells; when it
    // may, the unit's change time becomes `time`.
    bool TakeChange(int h, int u, TDateTime time, std::int64_t utcMs);
    void PerformComputerAction(TUnitType type, TX10Function function);

    std::shared_ptr<IMainServices> MainServices() const;
    std::shared_ptr<IHouseLookup> HouseLookup() const;
    std::shared_ptr<IClientBroadcast> ClientBroadcast() const;
    std::shared_ptr<TComputerSideUnits> ComputerSideUnits() const;
    std::shared_ptr<IScriptLauncher> ScriptLauncher() const;

    TGatewayCallbacks m_callbacks;
    std::atomic<THouseCode> m_activeHouse;

    // Wiring, guarded by m_wiringLock (copied out before use).
    mutable std::mutex m_wiringLock;
    std::shared_ptr<IMainServices> m_mainServices;
    std::shared_ptr<IHouseLookup> m_houseLookup;
    std::shared_ptr<IClientBroadcast> m_clientBroadcast;
    std::shared_ptr<TComputerSideUnits> m_computerUnits;
    std::shared_ptr<IScriptLauncher> m_scriptLauncher;
    TGatewayTimings m_timings;

    // The held-back media-player On, guarded by m_tableLock.
    THouseCode m_pendingMediaHouse = 'A';
    TUnitCode m_pendingMediaUnit = 1;
    TDateTime m_pendingMediaTime = 0;
    bool m_pendingMediaReplay = false;
    QString m_pendingMediaSource;
    bool m_mediaOnPending = false;
    bool m_mediaOnFiltered = false;
    std::unique_ptr<QObject> m_context; // lives in the constructing (main) thread
    QTimer *m_filterTimer = nullptr;    // child of m_context

    // The outgoing thread and activity, guarded by m_activeLock.
    mutable std::mutex m_activeLock;
    std::unique_ptr<TOutgoingCommThread> m_outgoingThread;
    std::vector<std::unique_ptr<TOutgoingCommThread>> m_retiredThreads;
    std::atomic<bool> m_active{false};
    bool m_threadsStopped = false;

    std::atomic<THouseCode> m_powerStripHouse{'A'};
    std::atomic<TUnitCode> m_powerStripUnit{1};
    QString m_interfaceName; // set by the driver's constructor, read-only after
    std::atomic<std::uint32_t> m_capabilities{0};
    std::atomic<TInterfaceKind> m_interfaceKind{TInterfaceKind::CM11A};
    std::atomic<std::uint32_t> m_actionsSent{0};
    std::atomic<std::uint32_t> m_updatesReceived{0};
    std::atomic<std::uint64_t> m_drained{0};

    // The per-unit tables and the controller status: one short lock.
    mutable std::mutex m_tableLock;
    TGatewayTables m_tables;
    TUnitTable<std::int64_t> m_changeTimesUtc{}; // ms since the epoch, 0 = never
    TInterfaceStatus m_status;

    TCommandQueue m_queue;
};

// Controllers attached to this computer. Owns the network server: Connect starts it when the
// setting "Server" is on, Disconnect stops it.
class INetworkServerHost
{
public:
    virtual ~INetworkServerHost() = default;
    virtual bool Running() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

class TX10_Direct : public TX10_Gateway
{
public:
    using TX10_Gateway::TX10_Gateway;
    ~TX10_Direct() override;

    bool IsDirect() const override { return true; }
    // The network server this controller serves through (the hosting code sets it).
    void SetNetworkServer(std::shared_ptr<INetworkServerHost> server);

    // Stops the network server when it runs.
    void Disconnect() override;
    // Starts the network server when "Server" is on and it does not run.
    void Connect() override;

private:
    std::shared_ptr<INetworkServerHost> NetworkServer() const;
    mutable std::mutex m_serverLock;
    std::shared_ptr<INetworkServerHost> m_server;
};

} // namespace lumidor
