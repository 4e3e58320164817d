/*
 * Collects figures about the house, the interface and the running program and turns them into
 * finished lines of text. StatisticsWiring wraps the program core in callbacks,
 * TProgramStatisticsSource asks them and puts a default where a callback or its object is absent,
 * and ReadStatistics combines that source with the settings and a given time into one TStatistics.
 * The interface's capabilities decide which lines carry values and which say N/A. ReadStatistics
 * knows only the source's interface, so it can work on any other source as well.
 */
#include "program/statistics.h"

#include "comm/network_server.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/house.h"
#include "house/my_sun_time.h"
#include "house/timers.h"
#include "platform/system_info.h"
#include "program/interface_memory_host.h"
#include "program/program_core.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace lumidor {
namespace {

namespace D = keys::Desktop;

// Marks what the interface cannot do, and sun times that are not to be had. A value that could
// exist but was not found reads "unknown" instead.
const QString NA = QStringLiteral("N/A");

// Turns a span in days into seconds. Rounding to milliseconds first keeps a floating-point error
// from costing a second: 5 s held as 4.9999999 s becomes 5000 ms and then 5, where plain
// truncation would give 4. A negative span gives 0.
std::int64_t WholeSeconds(TDateTime span)
{
    const std::int64_t ms = std::llround(span * double(MSecsPerDay));
    return ms > 0 ? ms / 1000 : 0;
}

} // namespace

// The callbacks hold the core by reference, so it must outlive the wiring and everything the
// wiring is given to. Each one asks the core when it is called, so an object the core replaces
// later is picked up without wiring again.
TStatisticsWiring StatisticsWiring(const TProgramCore &core)
{
    TStatisticsWiring wiring;
    wiring.Gateway = [&core] { return core.Gateway(); };
    wiring.House = [&core] { return core.House(); };
    wiring.Eeprom = [&core] { return core.Eeprom(); };
    wiring.SunTime = [&core] { return core.SunTime(); };
    // A core without a network server counts as having no clients.
    wiring.ConnectedClients = [&core] { return core.NetworkServer() ? core.NetworkServer()->ClientCount() : 0; };
    wiring.StartTime = [&core] { return core.StartTime(); };
    wiring.InterfaceClockDifference = [&core] { return core.InterfaceClockDifference(); };
    return wiring;
}

// ---- The program's source -------------------------------------------------------------------

QString TProgramStatisticsSource::InterfaceName() const
{
    // The gateway may be null. This and the other gateway questions below then answer with an
    // empty or zero value, so their callers need no check of their own.
    TX10_Gateway *g = Gateway();
    return g ? g->InterfaceName() : QString();
}

TInterfaceCapabilities TProgramStatisticsSource::Capabilities() const
{
    // With the default set the capability tests in ReadStatistics fail, and its lines fall back to
    // N/A.
    TX10_Gateway *g = Gateway();
    return g ? g->Capabilities() : TInterfaceCapabilities{};
}

TInterfaceStatus TProgramStatisticsSource::InterfaceStatus() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->InterfaceStatus() : TInterfaceStatus{};
}

std::uint32_t TProgramStatisticsSource::ActionsSent() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->ActionsSent() : 0;
}

std::uint32_t TProgramStatisticsSource::UpdatesReceived() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->UpdatesReceived() : 0;
}

TUnitSet TProgramStatisticsSource::AddressedUnits(THouseCode house) const
{
    TX10_Gateway *g = Gateway();
    return g ? g->AddressedUnits(house) : TUnitSet{};
}

TFunctionSet TProgramStatisticsSource::UnitFunctions(THouseCode house, TUnitCode unit) const
{
    TX10_Gateway *g = Gateway();
    return g ? g->UnitState(house, unit).Functions : TFunctionSet{};
}

std::vector<TStatisticsDevice> TProgramStatisticsSource::Devices() const
{
    std::vector<TStatisticsDevice> devices;
    // Both the callback and the house it returns may be null; either way the list is empty.
    THouse *house = m_w.House ? m_w.House() : nullptr;
    if (!house)
        return devices;
    for (const TDevice *device : house->Devices()) {
        int active = 0;
        // A device without a timer list is still reported, with 0 active timers.
        if (device->Timers)
            for (int i = 0; i < device->Timers->Count(); ++i)
                if (device->Timers->GetTimer(i)->IsActive(*house))
                    ++active;
        devices.push_back({device->DeviceType, device->House, device->Unit, active});
    }
    return devices;
}

// No value means there is no memory object at all, which differs from one with an empty image.
// ReadStatistics shows 0 for both.
std::optional<TStatisticsMemory> TProgramStatisticsSource::InterfaceMemory() const
{
    TEeprom *eeprom = m_w.Eeprom ? m_w.Eeprom() : nullptr;
    if (!eeprom)
        return std::nullopt;
    return TStatisticsMemory{eeprom->ImageSize(), eeprom->TimerResolution()};
}

std::optional<std::pair<TDateTime, TDateTime>> TProgramStatisticsSource::TodaysSunTimes() const
{
    TMySunTime *sun = m_w.SunTime ? m_w.SunTime() : nullptr;
    if (!sun)
        return std::nullopt;
    sun->ReadLocation();
    // The day is taken once, so sunrise and sunset belong to the same date even when midnight
    // passes between the two calls.
    const TDateTime today = Today();
    // The sun times come in universal time and are converted separately, since the clock may
    // change between summer and winter time in the course of the day.
    return std::make_pair(UniversalToLocalTime(sun->SunriseOn(today)),
                          UniversalToLocalTime(sun->SunsetOn(today)));
}

TDateTime TProgramStatisticsSource::StartTime() const
{
    // Without a callback the start is now, which makes the uptime 0. The caller's own time may be
    // slightly older, and WholeSeconds turns that small negative span into 0 too.
    return m_w.StartTime ? m_w.StartTime() : Now();
}

TDateTime TProgramStatisticsSource::InterfaceClockDifference() const
{
    // A difference of 0 makes the interface's clock read the same as the PC's.
    return m_w.InterfaceClockDifference ? m_w.InterfaceClockDifference() : 0;
}

std::optional<double> TProgramStatisticsSource::SystemUptimeSeconds() const
{
    return ReadSystemUptime();
}

int TProgramStatisticsSource::ConnectedClients() const
{
    return m_w.ConnectedClients ? m_w.ConnectedClients() : 0;
}

// ---- Texts ----------------------------------------------------------------------------------

QString UptimeText(std::int64_t seconds)
{
    // Each unit is divided out and then cut to what the next larger one leaves over; the days have
    // no upper bound. 93784 seconds give 1 day, 93784 / 3600 % 24 = 2 hours, 93784 / 60 % 60 = 3
    // minutes and 4 seconds.
    return QString::number(seconds / 86400) + QStringLiteral(" day(s) ") +
           QString::number(seconds / 3600 % 24) + QStringLiteral(" hour(s) ") +
           QString::number(seconds / 60 % 60) + QStringLiteral(" minute(s) ") +
           QString::number(seconds % 60) + QStringLiteral(" second(s)");
}

// Houses without addressed units are left out of both texts, so the entries match by position.
// Units 1 and 3 in house A and unit 5 in house C give "A, C" and "1+3, 5". With nothing addressed
// only the labels remain.
std::pair<QString, QString> AddressedUnitsTexts(const std::array<TUnitSet, HouseCodeCount> &addressed)
{
    QStringList houses, units;
    // Index 0 is house A, whereas unit codes count from 1.
    for (int h = 0; h < HouseCodeCount; ++h) {
        if (addressed[std::size_t(h)].Empty())
            continue;
        houses.append(QString(QLatin1Char(char('A' + h))));
        QStringList set;
        for (int u = 1; u <= UnitCodeCount; ++u)
            if (addressed[std::size_t(h)].Contains(TUnitCode(u)))
                set.append(QString::number(u));
        units.append(set.join(QLatin1Char('+')));
    }
    return {QStringLiteral("House code(s): ") + houses.join(QStringLiteral(", ")),
            QStringLiteral("Unit code(s): ") + units.join(QStringLiteral(", "))};
}

// ---- The statistics -------------------------------------------------------------------------

std::optional<TStatistics> ReadStatistics(const IStatisticsSource &source, const TThreadRegistryIniFile &settings,
                                          TDateTime now)
{
    // The only case without a result; further on, missing data changes a text and never ends the
    // reading.
    if (!source.HasController())
        return std::nullopt;
    TStatistics s;
    // Capabilities and status are read once here, so the sections below all decide on the same
    // answer.
    const TInterfaceCapabilities caps = source.Capabilities();
    const TInterfaceStatus status = source.InterfaceStatus();
    s.InterfaceName = source.InterfaceName();

    // The house: macro units, units that take On, active timers.
    int units = 0, macros = 0, timers = 0;
    // A macro is counted by its type and never tested for On. A device that is neither a macro nor
    // able to take On adds to no unit count, yet its timers do count. A macro with 1 active timer
    // and a lamp with 2 give Units 1, Timers 3, Macros 1.
    for (const TStatisticsDevice &device : source.Devices()) {
        if (device.Type == UnitTypeMacro)
            ++macros;
        else if (source.UnitFunctions(device.House, device.Unit).Contains(TX10Function::On))
            ++units;
        timers += device.ActiveTimers;
    }
    s.Units = QStringLiteral("Units: ") + QString::number(units);
    s.Timers = QStringLiteral("Timers: ") + QString::number(timers);
    s.Macros = QStringLiteral("Macros: ") + QString::number(macros);

    // This is the size of the file on disk, so changes not yet saved do not show in it. An empty
    // setting or a file that cannot be opened for reading gives "unknown".
    QFile document(settings.Read(D::LastOpenedFile));
    if (!document.fileName().isEmpty() && document.open(QIODevice::ReadOnly))
        s.FileSize = QStringLiteral("File size: ") + QString::number(document.size()) + QStringLiteral(" bytes");
    else
        s.FileSize = QStringLiteral("File size: unknown");

    s.Firmware = QStringLiteral("Firmware revision: ") +
                 (caps.Contains(TInterfaceCapability::capFirmwareRevision) ? QString::number(status.FirmwareRevision)
                                                                          : NA);

    const std::optional<TStatisticsMemory> memory = source.InterfaceMemory();
    if (caps.Contains(TInterfaceCapability::capInterfaceMemory)) {
        // An interface with memory but no memory object behind it is shown as using 0 bytes.
        const int size = memory ? memory->ImageSize : 0;
        // An image that fills the memory exactly still shows its numbers; only one larger than the
        // memory reads "Full".
        s.EepromUse = size <= InterfaceMemorySize ? QStringLiteral("Eeprom use: ") + QString::number(size) +
                                                        QStringLiteral("B / ") + QString::number(InterfaceMemorySize) +
                                                        QStringLiteral("B")
                                                  : QStringLiteral("Eeprom use: Full");
        s.EepromBarEnabled = true;
        // Held within the bar's range, so an image that is too large shows as a full bar.
        s.EepromBar = std::clamp(size, 0, InterfaceMemorySize);
        QString download = settings.Read(keys::Controller::LastEepromDownload);
        // Stored in a fixed format; shown in the user's (a text that does not read as it stands).
        if (const std::optional<TDateTime> when = TInterfaceMemoryHost::ParseLastEepromDownload(download))
            download = DateTimeToStr(*when);
        // An empty setting means no download has been recorded.
        s.EepromDownload = download.isEmpty() ? QStringLiteral("Eeprom not programmed yet")
                                              : QStringLiteral("Eeprom programmed on: ") + download;
        s.Resolution = QStringLiteral("Dusk / dawn resolution: ") + QString::number(memory ? memory->Resolution : 0);
    } else {
        s.EepromUse = QStringLiteral("Eeprom use: ") + NA;
        // The bar is emptied as well as disabled, so no fill suggests a memory that the interface
        // does not have.
        s.EepromBar = 0;
        s.EepromBarEnabled = false;
        s.EepromDownload = QStringLiteral("Eeprom programmed on: ") + NA;
        s.Resolution = QStringLiteral("Dusk / dawn resolution: ") + NA;
    }

    if (caps.Contains(TInterfaceCapability::capBatteryTimer)) {
        // Whole hours and the minutes left over: 125 minutes read as 2 hours and 5 minutes.
        s.Batteries = QStringLiteral("Batteries used for: ") + QString::number(status.BatteryMinutes / 60) +
                      QStringLiteral(" hour(s) and ") + QString::number(status.BatteryMinutes % 60) +
                      QStringLiteral(" minute(s)");
        const TDateTime placed = settings.Read(D::BatteriesPlacedOn);
        // The setting's default stands for a date never entered; counting an age from it would
        // give a meaningless number.
        if (placed == D::BatteriesPlacedOn.Default) {
            s.BatteriesPlacedOn = QStringLiteral("Batteries placed on: unknown");
            s.BatteriesAge = QStringLiteral("Age of batteries: unknown");
        } else {
            // The span is in days, and a year counts as 365.25 of them to average out leap years.
            // 800 days give 2 years, and 800 - 730.5 = 69.5 leaves 69 days. Exactly 365 days still
            // read as 0 years and 365 days.
            const double span = now - placed;
            const double years = std::trunc(span / 365.25);
            const double days = std::trunc(span - years * 365.25);
            s.BatteriesPlacedOn = QStringLiteral("Batteries placed on: ") + DateTimeToStr(placed);
            s.BatteriesAge = QStringLiteral("Age of batteries: ") + QString::number(qint64(years)) +
                             QStringLiteral(" year(s) ") + QString::number(qint64(days)) + QStringLiteral(" day(s)");
        }
    } else {
        s.Batteries = QStringLiteral("Batteries used for: ") + NA;
        s.BatteriesPlacedOn = QStringLiteral("Batteries placed on: ") + NA;
        s.BatteriesAge = QStringLiteral("Age of batteries: ") + NA;
    }

    // Both times come from one call, so either both are shown or both are N/A.
    const auto sun = source.TodaysSunTimes();
    s.Sunrise = QStringLiteral("Today's sunrise: ") + (sun ? TimeToStr(sun->first) : NA);
    s.Sunset = QStringLiteral("Today's sunset: ") + (sun ? TimeToStr(sun->second) : NA);

    s.ActionsSent = QStringLiteral("Actions sent: ") + QString::number(source.ActionsSent());
    s.UpdatesReceived = QStringLiteral("Updates received: ") + QString::number(source.UpdatesReceived());

    // The difference is in days, like the time it is added to. This line and the PC's use the same
    // `now`, so comparing them shows the real difference between the clocks.
    s.TimeInterface = QStringLiteral("Time on ") + s.InterfaceName + QStringLiteral(": ") +
                      (caps.Contains(TInterfaceCapability::capInterfaceClock)
                           ? TimeToStr(now + source.InterfaceClockDifference())
                           : NA);
    s.TimePC = QStringLiteral("Time on PC: ") + TimeToStr(now);
    // If the PC's clock was set back to before the start, the span is negative and the uptime
    // reads 0.
    s.ProgramUptime = QStringLiteral("Program uptime: ") + UptimeText(WholeSeconds(now - source.StartTime()));
    const std::optional<double> uptime = source.SystemUptimeSeconds();
    // The fraction of a second is cut off. A system that does not give its uptime reads "unknown",
    // not 0.
    s.SystemUptime =
        QStringLiteral("System uptime: ") + (uptime ? UptimeText(std::int64_t(*uptime)) : QStringLiteral("unknown"));

    // The bare word is the whole text unless the interface is a local controller and at least one
    // client is connected.
    s.Network = QStringLiteral("Network");
    if (caps.Contains(TInterfaceCapability::capLocalController)) {
        const int clients = source.ConnectedClients();
        if (clients > 0)
            s.Network += QStringLiteral(" - ") + QString::number(clients) + QStringLiteral(" client(s) connected");
    }

    if (caps.Contains(TInterfaceCapability::capAddressedUnits)) {
        std::array<TUnitSet, HouseCodeCount> addressed{};
        // The array is filled in the order AddressedUnitsTexts expects, house A at index 0.
        for (int h = 0; h < HouseCodeCount; ++h)
            addressed[std::size_t(h)] = source.AddressedUnits(THouseCode('A' + h));
        // Both texts come from the same sets, which keeps the houses and their unit groups in
        // step.
        std::tie(s.HouseCodes, s.UnitCodes) = AddressedUnitsTexts(addressed);
    } else {
        s.HouseCodes = QStringLiteral("House code: ") + NA;
        s.UnitCodes = QStringLiteral("Unit code: ") + NA;
    }
    return s;
}

} // namespace lumidor
