// The state update of the controller object: every function sent or heard ends here. It
// changes the per-unit tables, carries out the computer-side actions, runs macro units'
// macros, and reports the change (tray, speech, log, user script, network clients).

#include "comm/computer_units.h"
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/tray_updates.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace lumidor {

namespace {

// The source text that makes a media player's On wait in ApplyDeviceFunction. An On from any other
// source goes straight on to ApplyUnitFunction.
const QString PLC = QStringLiteral("PLC");

// Checks the range before indexing UnitTypeTable. The null for an invalid type lets HasDimMemory
// and Obeys answer false instead of reading outside the table.
const TUnitTypeInfo *TypeInfo(TUnitType type)
{
    return IsValidUnitType(type) ? &UnitTypeTable[type] : nullptr;
}

bool HasDimMemory(TUnitType type)
{
    const TUnitTypeInfo *info = TypeInfo(type);
    return info && info->DimMemory;
}

// Decides both for a code sent to one unit and for house-wide extended codes, so a type reacts to
// a code just when its table row lists it.
bool Obeys(TUnitType type, TExtendedCode code)
{
    const TUnitTypeInfo *info = TypeInfo(type);
    return info && info->ExtendedCodes.Contains(code);
}

// Blocks the calling thread. A zero or negative duration returns at once, so a timing set to 0
// switches the pause off.
void Pause(std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

} // namespace

// The gate in front of the table changes: it refuses news older than what the unit already shows
// and stamps the time of what it accepts. With 1000 stored, 999 is refused while 1000 and 1001
// pass, so two changes with the same stamp both apply in order of arrival. Call it with
// m_tableLock held and zero-based indexes, and as the last test of a condition, because accepting
// already moves the stored time.
bool TX10_Gateway::TakeChange(int h, int u, TDateTime time, std::int64_t utcMs)
{
    if (utcMs < m_changeTimesUtc[h][u])
        return false;
    m_changeTimesUtc[h][u] = utcMs;
    m_tables.UnitChangeTimes[h][u] = time;
    return true;
}

// ---- Device functions -----------------------------------------------------------------------

bool TX10_Gateway::ProcessDeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                         TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                         TDateTime Time)
{
    // The live entry: not a replay, and macro units may start their macros.
    return ApplyDeviceFunction(Source, House, Units, Function, ExtCode, Dims, Time, false, true);
}

// Sends a house-wide function to ApplyGlobalFunction once and any other function to
// ApplyUnitFunction unit by unit, in rising unit order. The result is true when at least one
// unit's update returned true. A unit whose On is held back, or whose macro is started here, does
// not count towards it.
bool TX10_Gateway::ApplyDeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                       TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                       TDateTime Time, bool Replay, bool TriggerMacro)
{
    // Must come before the loop: a house-wide function does not look at Units, so an empty set
    // would otherwise do nothing.
    if (IsGlobalFunction(Function, ExtCode)) {
        ApplyGlobalFunction(Source, House, Function, ExtCode, Time, Replay);
        return true;
    }
    if (!IsValidHouseCode(House))
        return false;
    bool result = false;
    const auto pause = Timings().UnitPause;
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
        if (!Units.Contains(u))
            continue;
        const TUnitType type = UnitState(House, u).Type;
        bool handled = false;
        if (type == UnitTypeMediaPlayer && Source == PLC) {
            if (Function == TX10Function::On) {
                // A remote's On for the media player is often the first half of a Dim or
                // Bright press: hold it back for a moment and drop it if one follows.
                {
                    std::lock_guard guard(m_tableLock);
                    // A Dim or Bright sets this flag even when no On is waiting. Without the
                    // reset, such an earlier press would drop the On that arrives now.
                    m_mediaOnFiltered = false;
                    m_pendingMediaHouse = House;
                    m_pendingMediaUnit = u;
                    m_pendingMediaTime = Time;
                    m_pendingMediaReplay = Replay;
                    m_pendingMediaSource = Source;
                    m_mediaOnPending = true;
                }
                StartFilterTimer();
                // Keeps this On away from ApplyUnitFunction for now; MediaFilterTimer makes that
                // call if the On survives the wait.
                handled = true;
            } else if (Function == TX10Function::Dim || Function == TX10Function::Bright) {
                // Only marks the waiting On as dropped. `handled` stays false, so the Dim or
                // Bright itself is still applied below.
                std::lock_guard guard(m_tableLock);
                m_mediaOnFiltered = true;
            }
        }
        // Replays never start macros, and neither do calls with TriggerMacro off. Functions other
        // than On and Off have no macro and go on to the normal update.
        if (!handled && type == UnitTypeMacro && TriggerMacro && !Replay &&
            (Function == TX10Function::On || Function == TX10Function::Off)) {
            const bool on = Function == TX10Function::On;
            if (auto house = HouseLookup()) {
                const auto info = house->DeviceMacroInfo(House, u);
                // A macro started by what a unit received carries the empty source.
                if (info && !info->MacroFor(on).StoreInInterface && !info->MacroFor(on).DirectTrigger)
                    handled = house->RunDeviceMacro(House, u, on, QString());
            }
        }
        if (!handled &&
            ApplyUnitFunction(Source, House, u, Units, Function, ExtCode, Dims, Time, Replay, TriggerMacro))
            result = true;
        // Follows each unit of the set, the last one included, and also those handled above. A
        // replay only rebuilds the tables and does not wait.
        if (!Replay)
            Pause(pause);
    }
    return result;
}

// Posts the start to the main thread, because a QTimer can only be started from the thread it
// lives in and this may be called from another one.
void TX10_Gateway::StartFilterTimer()
{
    RunInMainThreadLater([this] {
        // One held-back On at a time: a second one replaces the first but does not restart
        // the timer.
        if (!m_filterTimer->isActive())
            m_filterTimer->start();
    });
}

bool TX10_Gateway::MediaOnPending() const
{
    std::lock_guard guard(m_tableLock);
    return m_mediaOnPending;
}

// Ends the wait for a held-back On: takes it out of the pending fields, then either logs it as
// dropped or applies it. The values are copied and the lock released first, since
// ApplyUnitFunction takes m_tableLock itself.
void TX10_Gateway::MediaFilterTimer()
{
    m_filterTimer->stop();
    QString source;
    THouseCode house;
    TUnitCode unit;
    TDateTime time;
    bool replay;
    {
        std::lock_guard guard(m_tableLock);
        if (!m_mediaOnPending)
            return;
        // Cleared under the same lock that guards the copy, so one waiting On is taken out once,
        // and an On arriving after this counts as a new one.
        m_mediaOnPending = false;
        if (m_mediaOnFiltered) {
            m_mediaOnFiltered = false;
            house = 0; // dropped
        } else {
            house = m_pendingMediaHouse;
        }
        source = m_pendingMediaSource;
        unit = m_pendingMediaUnit;
        time = m_pendingMediaTime;
        replay = m_pendingMediaReplay;
    }
    if (house == 0) {
        AddToLog(QStringLiteral("Filtered On command for media player"));
        return;
    }
    // The On keeps the time it arrived with, so a later-stamped change made during the wait stays
    // in the tables. PresetDimLevel and 0 are fillers: the table update reads the code only for
    // ExtendedCode, and On does not use Dims.
    ApplyUnitFunction(source, house, unit, TUnitSet{unit}, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                      time, replay, true);
}

// The live entry for a single unit. Units is the whole set the command addressed, which is what
// gets remembered as the house's addressed units.
bool TX10_Gateway::UpdateUnitFunction(const QString &Source, THouseCode House, TUnitCode Unit, TUnitSet Units,
                                      TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                      TDateTime Time)
{
    return ApplyUnitFunction(Source, House, Unit, Units, Function, ExtCode, Dims, Time, false, true);
}

// Maps a unit function to an action of this computer. Does nothing when no computer-side object is
// set or the type is not one of those below.
void TX10_Gateway::PerformComputerAction(TUnitType type, TX10Function function)
{
    auto units = ComputerSideUnits();
    if (!units)
        return;
    if (type == UnitTypeMediaPlayer) {
        switch (function) {
        case TX10Function::On:
            units->MediaPlayerPlayPause();
            break;
        case TX10Function::Off:
            units->MediaPlayerStop();
            break;
        case TX10Function::Dim:
            units->MediaPlayerPrevious();
            break;
        case TX10Function::Bright:
            units->MediaPlayerNext();
            break;
        default:
            break;
        }
        return;
    }
    // The remaining types act on On alone, so an Off, Dim or Bright sent to them never shuts down
    // or suspends anything.
    if (function != TX10Function::On)
        return;
    switch (type) {
    case UnitTypeShutDown:
        units->ShutDownComputer();
        break;
    case UnitTypeHibernate:
        units->StartHibernate();
        break;
    case UnitTypeSleep:
        units->StartStandby();
        break;
    case UnitTypeRestart:
        units->RebootComputer();
        break;
    default:
        break;
    }
}

// Updates one unit in a fixed order: computer action, tables, report, script, broadcast. The lock
// is held only for the table steps, never during the action, the report or the script. False means
// an invalid address or a function the unit does not support. A change refused as too old still
// returns true and is still reported.
bool TX10_Gateway::ApplyUnitFunction(const QString &Source, THouseCode House, TUnitCode Unit, TUnitSet Units,
                                     TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                     TDateTime Time, bool Replay, bool TriggerMacro)
{
    if (!IsValidHouseCode(House) || !IsValidUnitCode(Unit))
        return false;
    const int h = House - FirstHouseCode, u = Unit - 1;
    // The level arithmetic below relies on this cap: with Dims at 120, 100 - Dims would fall below
    // zero.
    Dims = std::min<TDimLevel>(Dims, 100);
    const std::int64_t utcMs = ChangeTimeUtcMs(Time);

    TUnitType type;
    TFunctionSet functions;
    QString name;
    {
        // Copies what the action and the report need, so that neither has to run under the lock.
        std::lock_guard guard(m_tableLock);
        type = m_tables.UnitTypes[h][u];
        functions = m_tables.UnitFunctions[h][u];
        name = m_tables.UnitNames[h][u];
    }

    // Only the controller attached to this computer acts for the computer: a network client
    // shows what its server did, it does not do it again.
    if (!Replay && HasCapability(TInterfaceCapability::capLocalController))
        PerformComputerAction(type, Function);

    {
        std::lock_guard guard(m_tableLock);
        bool &on = m_tables.UnitOn[h][u];
        bool &commandedOn = m_tables.UnitCommandedOn[h][u];
        TDimLevel &level = m_tables.UnitDimLevels[h][u];
        const bool outsideMonitored = House != m_tables.MonitoredHouse;
        // Shared by On, Dim and Bright. In the monitored house `commandedOn` becomes false
        // although `on` becomes true, and a StatusOn then sets both. In any other house both
        // become true at once.
        auto onRule = [&] {
            on = true;
            commandedOn = outsideMonitored;
        };
        switch (Function) {
        case TX10Function::On:
            if (TakeChange(h, u, Time, utcMs)) {
                onRule();
                // A type with dim memory returns to its last level, so the stored one stays; the
                // others come on at full.
                if (!HasDimMemory(type))
                    level = 100;
            }
            break;
        case TX10Function::Off:
        case TX10Function::StatusOff:
            if (TakeChange(h, u, Time, utcMs))
                on = commandedOn = false;
            break;
        case TX10Function::StatusOn:
            if (TakeChange(h, u, Time, utcMs))
                on = commandedOn = true;
            break;
        case TX10Function::Dim:
            // This type ignores Dim while it is off. The test stands before TakeChange so that an
            // ignored command does not move the unit's change time.
            if ((type == UnitTypeWS467New && !on) || !TakeChange(h, u, Time, utcMs))
                break;
            // Dims is a step down from the current level, or from 100 when the unit was off. With
            // Dims 25, a unit on at 60 goes to 35, one on at 10 stops at 0, and one that was off
            // comes on at 75. This must run before onRule, which sets `on`.
            level = on ? TDimLevel(std::max(0, int(level) - int(Dims))) : TDimLevel(100 - Dims);
            onRule();
            break;
        case TX10Function::Bright:
            if ((type == UnitTypeWS467New && !on) || !TakeChange(h, u, Time, utcMs))
                break;
            // With Dims 25, a unit on at 60 goes to 85 and one on at 90 stops at 100. A unit that
            // was off starts from 0 if its type has dim memory, giving 25, and otherwise comes on
            // at 100.
            if (on)
                level = TDimLevel(std::min(100, int(level) + int(Dims)));
            else
                level = HasDimMemory(type) ? Dims : TDimLevel(100);
            onRule();
            break;
        case TX10Function::ExtendedCode:
            // Only these two codes carry a level; the others leave the tables alone. Obeys is
            // asked before TakeChange so that a code the type ignores leaves no time stamp.
            if ((ExtCode == TExtendedCode::PresetDimLevel || ExtCode == TExtendedCode::OpenShutter) &&
                Obeys(type, ExtCode) && TakeChange(h, u, Time, utcMs)) {
                // Here Dims is the new level itself, not a step. Only `commandedOn` follows it, so
                // a level of 0 clears it, while `on` keeps its value.
                level = Dims;
                commandedOn = Dims > 0;
            }
            break;
        default:
            break;
        }
    }

    // Reporting.
    TFunctionSet reported = UnitFunctionSet;
    // The status answers are added because they are reported too. A function outside this set
    // returns true without report, script or broadcast.
    reported.Insert(TX10Function::StatusOn).Insert(TX10Function::StatusOff);
    if (!reported.Contains(Function) || Replay)
        return true;
    bool result = true;
    // A macro unit whose macro may be triggered gets no balloon, speech or log line and does not
    // become the last addressed unit. The script and the broadcast still follow, as `result` stays
    // true.
    if (!(type == UnitTypeMacro && TriggerMacro)) {
        const QString address = AddressText(House, Unit);
        const QString prefix = name + QStringLiteral(" (") + address + QStringLiteral("): ");
        QString display;
        // Starts with the name or address, and `say` appends the rest. It is therefore usually not
        // empty even when no branch below calls `say`.
        QString speech = ReadSetting(keys::Controller::SpeakOutUnitNames) ? name : address;
        auto say = [&](const QString &shown, const QString &spoken) {
            display = prefix + shown;
            speech += spoken;
        };
        // Empties both texts and turns `result` false, which suppresses the report, the script and
        // the broadcast.
        auto unsupported = [&](const QString &what) {
            AddToLog(QStringLiteral("Update received for unit that does not exist or for ") + what +
                     QStringLiteral(" that the unit does not support"));
            display.clear();
            speech.clear();
            result = false;
        };
        if (type == UnitTypeMediaPlayer) {
            switch (Function) {
            case TX10Function::On:
                say(QStringLiteral("Play / Pause"), QStringLiteral(", Play / Pause"));
                break;
            case TX10Function::Off:
                say(QStringLiteral("Stop"), QStringLiteral(", Stop"));
                break;
            case TX10Function::Dim:
                say(QStringLiteral("Previous"), QStringLiteral(", Previous"));
                break;
            case TX10Function::Bright:
                say(QStringLiteral("Next"), QStringLiteral(", Next"));
                break;
            default:
                break;
            }
        } else if (IsPCUnitType(type)) {
            if (Function == TX10Function::On)
                say(QStringLiteral("Execute"), QStringLiteral(", Execute"));
        } else if (Function == TX10Function::Dim && functions.Contains(Function)) {
            say(QStringLiteral("dim level: -") + QString::number(Dims) + QStringLiteral("%"),
                QStringLiteral(", dim level decrease by, ") + QString::number(Dims) + QStringLiteral("%"));
        } else if (Function == TX10Function::Bright && functions.Contains(Function)) {
            say(QStringLiteral("dim level: +") + QString::number(Dims) + QStringLiteral("%"),
                QStringLiteral(", dim level increase by, ") + QString::number(Dims) + QStringLiteral("%"));
        } else if (Function == TX10Function::ExtendedCode && functions.Contains(Function)) {
            // The unit may support extended codes in general and still not this one, so the type's
            // own list decides.
            if (Obeys(type, ExtCode))
                say(QStringLiteral("dim level: ") + QString::number(Dims) + QStringLiteral("%"),
                    QStringLiteral(", dim level, ") + QString::number(Dims) + QStringLiteral("%"));
            else
                unsupported(QStringLiteral("extended code"));
        } else if (functions.Contains(Function)) {
            say(FunctionName(Function), QStringLiteral(", ") + FunctionName(Function));
        } else {
            unsupported(QStringLiteral("function"));
        }
        // Without display text the change may still be spoken: an Off to a unit for which
        // IsPCUnitType holds says just its name or address, with no balloon and no log line.
        if (!display.isEmpty())
            Report(Source, display, result ? speech : QString(), Time);
        else if (result && !speech.isEmpty())
            Report(Source, QString(), speech, Time);

        // Remembers the address for these functions only; status answers and extended codes leave
        // it as it was. The whole set is stored, so each pass of the loop in ApplyDeviceFunction
        // writes the same value instead of narrowing it to one unit.
        switch (Function) {
        case TX10Function::On:
        case TX10Function::Off:
        case TX10Function::Dim:
        case TX10Function::Bright:
        case TX10Function::StatusRequest:
        case TX10Function::Play:
        case TX10Function::Stop:
        case TX10Function::Next:
        case TX10Function::Previous: {
            std::lock_guard guard(m_tableLock);
            m_tables.LastAddressedHouse = House;
            m_tables.AddressedUnits[h] = Units;
            break;
        }
        default:
            break;
        }
    }
    if (result) {
        ExecuteScript(Source, House, Unit, Function, ExtCode, Dims, Time);
        BroadcastDeviceStatus(House, Unit, Function, ExtCode, Dims, Source);
    }
    return result;
}

// Balloon (with the optional time stamp), speech and the "Update: " log line of one change.
// An empty display text shows and logs nothing; an empty speech text says nothing.
void TX10_Gateway::Report(const QString &Source, const QString &display, const QString &speech,
                          TDateTime Time)
{
    // May be null; then balloon and speech are skipped and only the log line is written.
    auto services = MainServices();
    if (!display.isEmpty() && services && TrayUpdatesShown()) {
        // Shows the time of the change, not the current time, so an update that was held back
        // carries the time it arrived.
        const QString stamp =
            ReadSetting(keys::Controller::IncludeTimestamp)
                ? QLocale::system().toString(ToQDateTime(Time), QStringLiteral("h:mm")) + QStringLiteral(" ")
                : QString();
        services->ShowBalloon(stamp + display);
    }
    if (!speech.isEmpty() && services) {
        // A change whose source is this computer's own address counts as a command, any other as
        // an update. Each kind has its own speech setting.
        const bool fromHere = Source == services->GetLocalIPAddress();
        if (ReadSetting(fromHere ? keys::Controller::TextToSpeechCommands
                                 : keys::Controller::TextToSpeechUpdates))
            services->Say(speech);
    }
    if (!display.isEmpty())
        AddToLog(QStringLiteral("Update: ") + display);
}

// ---- House-wide functions -------------------------------------------------------------------

void TX10_Gateway::UpdateGlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                        TExtendedCode ExtCode, TDateTime Time)
{
    // The live entry; a replay calls ApplyGlobalFunction directly with its own flag.
    ApplyGlobalFunction(Source, House, Function, ExtCode, Time, false);
}

// Applies one function to the affected units of a house, or of all houses, then reports it once
// for the whole instead of once per unit. A replay stops after the tables.
void TX10_Gateway::ApplyGlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                       TExtendedCode ExtCode, TDateTime Time, bool Replay)
{
    if (!IsValidHouseCode(House))
        return;
    const bool extended = Function == TX10Function::ExtendedCode;
    // Such a code makes the loop below visit every house. House must be valid all the same, as it
    // indexes AddressedUnits and goes to the script and the clients.
    const bool allHouses = extended && AllHouseExtendedCodes.Contains(ExtCode);
    // What the function does to an affected unit: switch on (level 100) or off.
    bool switchOn = false;
    switch (Function) {
    case TX10Function::AllLightsOn:
        switchOn = true;
        break;
    case TX10Function::ExtendedCode:
        switchOn = ExtCode == TExtendedCode::OpenAllShutters ||
                   ExtCode == TExtendedCode::OpenAllShuttersAllHouseCodes ||
                   ExtCode == TExtendedCode::AllUnitsOnExtended;
        break;
    default:
        break;
    }
    // Anything else changes no table but is still reported, passed to the script and broadcast.
    const bool known = Function == TX10Function::AllUnitsOff || Function == TX10Function::AllLightsOn ||
                       Function == TX10Function::AllLightsOff ||
                       (extended && IsGlobalFunction(Function, ExtCode));
    const std::int64_t utcMs = ChangeTimeUtcMs(Time);
    if (known) {
        std::lock_guard guard(m_tableLock);
        for (THouseCode house = FirstHouseCode; house <= LastHouseCode; ++house) {
            if (!allHouses && house != House)
                continue;
            const int h = house - FirstHouseCode;
            for (int u = 0; u < UnitCodeCount; ++u) {
                // Extended codes are looked up by the unit's type, plain functions in the unit's
                // own function set.
                const bool affected = extended ? Obeys(m_tables.UnitTypes[h][u], ExtCode)
                                               : m_tables.UnitFunctions[h][u].Contains(Function);
                // Each unit is checked against its own time, so one function may reach only part
                // of a house. An AllLightsOff stamped 500 switches off a light last changed at 400
                // and leaves one changed at 600.
                if (!affected || !TakeChange(h, u, Time, utcMs))
                    continue;
                m_tables.UnitOn[h][u] = m_tables.UnitCommandedOn[h][u] = switchOn;
                // Switching off leaves the level untouched, so the unit's last level is still
                // known when it comes on again.
                if (switchOn)
                    m_tables.UnitDimLevels[h][u] = 100;
            }
        }
        // After these two functions no unit of the house counts as addressed. LastAddressedHouse
        // is left alone.
        if (!Replay && (Function == TX10Function::AllUnitsOff || Function == TX10Function::AllLightsOff))
            m_tables.AddressedUnits[House - FirstHouseCode] = {};
    }
    if (Replay)
        return;
    QString text;
    if (allHouses)
        text = ExtendedCodeName(ExtCode);
    else if (extended)
        text = QString(QChar(House)) + QStringLiteral(": ") + ExtendedCodeName(ExtCode);
    else
        text = QString(QChar(House)) + QStringLiteral(": ") + FunctionName(Function);
    Report(Source, text, text, Time);
    // Unit 1 and level 0 only fill the places, since a house-wide function has neither. The same
    // values go to the clients.
    ExecuteScript(Source, House, 1, Function, ExtCode, 0, Time);
    BroadcastDeviceStatus(House, 1, Function, ExtCode, 0, Source);
}

// ---- Macro units ----------------------------------------------------------------------------

void TX10_Gateway::RunMacroUnit(THouseCode House, TUnitCode Unit, TX10Function Function,
                                TExtendedCode ExtCode, TDimLevel Dims, const QString &Source)
{
    auto house = HouseLookup();
    if (!house)
        return;
    const auto info = house->DeviceMacroInfo(House, Unit);
    if (!info)
        return;
    // Any function other than On selects the Off macro.
    const bool on = Function == TX10Function::On;
    // A direct-trigger macro is started by sending the function through DeviceFunction. Any other
    // runs on the computer and, unlike in ApplyDeviceFunction, keeps the caller's Source.
    if (info->MacroFor(on).DirectTrigger)
        DeviceFunction(Source, House, TUnitSet{Unit}, Function, ExtCode, Dims, info->DimDuration, false,
                       true);
    else
        house->RunDeviceMacro(House, Unit, on, Source);
}

// ---- The user script ------------------------------------------------------------------------

QStringList TX10_Gateway::ScriptArguments(const QString &Source, THouseCode House, TUnitCode Unit,
                                          TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                          TDateTime Time) const
{
    QString last;
    if (IsGlobalFunction(Function, ExtCode))
        last = QString(QChar(House));
    else
        last = UnitState(House, Unit).Name;
    // User scripts read these eight values by position, so the order must stay. The last one is
    // the house letter for a house-wide function and the unit's name otherwise.
    return {DateTimeToStr(Time),    Source,
            QString(QChar(House)),  QString::number(Unit),
            FunctionName(Function), ExtendedCodeName(ExtCode),
            QString::number(Dims),  last};
}

// Starts the user's script for one change; an empty setting switches this off. Callers broadcast
// after it returns, so the pause at its end delays the network clients too.
void TX10_Gateway::ExecuteScript(const QString &Source, THouseCode House, TUnitCode Unit,
                                 TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims, TDateTime Time)
{
    const QString script = ReadSetting(keys::Scripting::Script);
    if (script.isEmpty())
        return;
    AddToLog(QStringLiteral("Executing script: ") + script);
    auto launcher = ScriptLauncher();
    // The process launcher is the default when no other one has been set.
    if (!launcher)
        launcher = std::make_shared<TProcessScriptLauncher>();
    QString error;
    // The script runs with its own folder as the working directory, so relative paths inside it
    // resolve there.
    if (launcher->Start(script, ScriptArguments(Source, House, Unit, Function, ExtCode, Dims, Time),
                        QFileInfo(script).absolutePath(), &error))
        AddToLog(QStringLiteral("Executing script was a great success"));
    else
        AddToLog(QStringLiteral("Executing script failed with error: ") + error);
    // Waits after a failed start as well as after a successful one.
    Pause(Timings().ScriptPause);
}

} // namespace lumidor
