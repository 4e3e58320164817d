#pragma once

// The statistics: what the program knows about the controller, the open house document, the
// interface memory, the batteries, the clocks, the uptimes, the network clients and the
// addressed units, as the texts the statistics window shows. Built from the running program
// (IStatisticsSource) and the settings each time the window refreshes; the window only shows
// them. Main thread only.

#include "comm/datetime.h"
#include "comm/gateway.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lumidor {

class TEeprom;
class THouse;
class TMySunTime;
class TProgramCore;
class TThreadRegistryIniFile;

// One device of the house as the counts see it.
struct TStatisticsDevice
{
    TUnitType Type = 0;
    THouseCode House = 'A';
    TUnitCode Unit = 1;
    int ActiveTimers = 0;
};

// The interface-memory figures of the image builder.
struct TStatisticsMemory
{
    int ImageSize = 0;
    int Resolution = 0;
};

// What the statistics are read from; the program's comes from its core, tests give fakes.
class IStatisticsSource
{
public:
    virtual ~IStatisticsSource() = default;
    // Without a controller object there are no statistics.
    virtual bool HasController() const = 0;
    virtual QString InterfaceName() const = 0;
    virtual TInterfaceCapabilities Capabilities() const = 0;
    virtual TInterfaceStatus InterfaceStatus() const = 0;
    virtual std::uint32_t ActionsSent() const = 0;
    virtual std::uint32_t UpdatesReceived() const = 0;
    virtual TUnitSet AddressedUnits(THouseCode house) const = 0;
    virtual TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const = 0;
    // Every device of every room, in page order.
    virtual std::vector<TStatisticsDevice> Devices() const = 0;
    // None while there is no image builder.
    virtual std::optional<TStatisticsMemory> InterfaceMemory() const = 0;
    // Today's sunrise and sunset in local time after the location is read again; none while
    // there is no sun-time object.
    virtual std::optional<std::pair<TDateTime, TDateTime>> TodaysSunTimes() const = 0;
    // When the program started, and the controller clock's last measured lead.
    virtual TDateTime StartTime() const = 0;
    virtual TDateTime InterfaceClockDifference() const = 0;
    virtual std::optional<double> SystemUptimeSeconds() const = 0;
    virtual int ConnectedClients() const = 0;
};

// The program's objects, each asked for whenever the statistics are read, so a controller or a
// house that was replaced meanwhile is the one read.
struct TStatisticsWiring
{
    std::function<TX10_Gateway *()> Gateway;
    std::function<THouse *()> House;
    std::function<TEeprom *()> Eeprom;
    std::function<TMySunTime *()> SunTime;
    std::function<int()> ConnectedClients;
    std::function<TDateTime()> StartTime;
    std::function<TDateTime()> InterfaceClockDifference;
};

// The wiring of the running program: its controller, house, image builder, sun times, network
// server, start time and clock difference.
TStatisticsWiring StatisticsWiring(const TProgramCore &core);

class TProgramStatisticsSource final : public IStatisticsSource
{
public:
    explicit TProgramStatisticsSource(TStatisticsWiring wiring) : m_w(std::move(wiring)) {}
    bool HasController() const override { return Gateway() != nullptr; }
    QString InterfaceName() const override;
    TInterfaceCapabilities Capabilities() const override;
    TInterfaceStatus InterfaceStatus() const override;
    std::uint32_t ActionsSent() const override;
    std::uint32_t UpdatesReceived() const override;
    TUnitSet AddressedUnits(THouseCode house) const override;
    TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const override;
    std::vector<TStatisticsDevice> Devices() const override;
    std::optional<TStatisticsMemory> InterfaceMemory() const override;
    std::optional<std::pair<TDateTime, TDateTime>> TodaysSunTimes() const override;
    TDateTime StartTime() const override;
    TDateTime InterfaceClockDifference() const override;
    std::optional<double> SystemUptimeSeconds() const override;
    int ConnectedClients() const override;

private:
    TX10_Gateway *Gateway() const { return m_w.Gateway ? m_w.Gateway() : nullptr; }
    TStatisticsWiring m_w;
};

// Every text of the statistics window, as it is shown.
struct TStatistics
{
    // The interface group's title.
    QString InterfaceName;
    QString Firmware;
    QString EepromUse;
    // The memory bar: the image size within 0 to 1024; disabled without interface memory.
    int EepromBar = 0;
    bool EepromBarEnabled = false;
    QString EepromDownload;
    QString Batteries;
    QString BatteriesPlacedOn;
    QString BatteriesAge;
    QString Resolution;
    QString Sunrise;
    QString Sunset;
    QString TimePC;
    QString TimeInterface;
    QString SystemUptime;
    QString ProgramUptime;
    QString Units;
    QString Macros;
    QString Timers;
    QString FileSize;
    QString HouseCodes;
    QString UnitCodes;
    QString ActionsSent;
    QString UpdatesReceived;
    // The network group's title.
    QString Network;
};

// The statistics at `now`, with "Last opened file", "Last Eeprom download" and "Batteries placed
// on" from `settings`; none while the source has no controller object.
std::optional<TStatistics> ReadStatistics(const IStatisticsSource &source, const TThreadRegistryIniFile &settings,
                                          TDateTime now);

// "d day(s) h hour(s) m minute(s) s second(s)" for a span of whole seconds.
QString UptimeText(std::int64_t seconds);
// "House code(s): A, C" and "Unit code(s): 1+3, 2" for the addressed units of every house code.
std::pair<QString, QString> AddressedUnitsTexts(const std::array<TUnitSet, HouseCodeCount> &addressed);

} // namespace lumidor
