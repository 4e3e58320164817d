#pragma once

// The statistics window: refreshed once a second while shown, it tells what the program knows
// about the controller, the open house, the interface memory, the batteries, the clocks, the
// uptimes, the network clients and the addressed units. At most one exists.

#include "comm/datetime.h"
#include "comm/gateway.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace lumidor {

class TEeprom;
class THouse;
class TMainForm;
class TMySunTime;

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

// What the window reads; the program's comes from the main window, tests give fakes.
class IStatisticsSource
{
public:
    virtual ~IStatisticsSource() = default;
    // Without a controller object the refresh leaves every text as it is.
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
    // When the main window was created, and the controller clock's last measured lead.
    virtual TDateTime StartTime() const = 0;
    virtual TDateTime InterfaceClockDifference() const = 0;
    virtual std::optional<double> SystemUptimeSeconds() const = 0;
    virtual int ConnectedClients() const = 0;
};

// The program's source: every object is asked for when the window refreshes, so a controller
// or a house that was replaced meanwhile is the one read.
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

class TMainStatisticsSource final : public IStatisticsSource
{
public:
    explicit TMainStatisticsSource(TStatisticsWiring wiring) : m_w(std::move(wiring)) {}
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

// The buttons of the window that run main-window actions (each may be missing).
struct TStatisticsActions
{
    QAction *SunRiseSet = nullptr;
    QAction *TimerOverview = nullptr;
    QAction *NetworkConnections = nullptr;
};

class TStatisticsForm : public QDialog
{
    Q_OBJECT

public:
    TStatisticsForm(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                    TStatisticsActions actions = {});
    ~TStatisticsForm() override;

    // The refresh, once a second while shown.
    void TimeTimerTimer();

    QGroupBox *gbInterface = nullptr;
    QLabel *lblFirmware = nullptr;
    QLabel *lblEeprom = nullptr;
    QProgressBar *EepromProgressBar = nullptr;
    QLabel *lblEepromDownload = nullptr;
    QLabel *lblBatteries = nullptr;
    QLabel *lblBatteriesReplacedDateTime = nullptr;
    QLabel *lblBatteriesAge = nullptr;
    QLabel *lblResolution = nullptr;
    QLabel *lblDawn = nullptr;
    QLabel *lblDusk = nullptr;
    QLabel *lblTimePC = nullptr;
    QLabel *lblTimeInterface = nullptr;
    QLabel *lblSystemUptime = nullptr;
    QLabel *lblProgramUptime = nullptr;
    QLabel *lblDevice = nullptr;
    QLabel *lblMacros = nullptr;
    QLabel *lblTimers = nullptr;
    QLabel *lblFileSize = nullptr;
    QLabel *lblHouseCode = nullptr;
    QLabel *lblDeviceCode = nullptr;
    QLabel *lblNrofActions = nullptr;
    QLabel *lblNrofUpdates = nullptr;
    QGroupBox *gbNetwork = nullptr;
    QPushButton *cmdOK = nullptr;
    QTimer *TimeTimer = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::shared_ptr<const IStatisticsSource> m_source;
};

// "d day(s) h hour(s) m minute(s) s second(s)" for a span of whole seconds.
QString UptimeText(std::int64_t seconds);
// "House code(s): A, C" and "Unit code(s): 1+3, 2" for the addressed units of every house code.
std::pair<QString, QString> AddressedUnitsTexts(const std::array<TUnitSet, HouseCodeCount> &addressed);

// The window while it exists, else nullptr.
TStatisticsForm *StatisticsForm();

// The main window's statistics action: creates the window when there is none, shows it and
// brings it to the front.
void StatisticsActionExecute(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                             TStatisticsActions actions = {});

} // namespace lumidor
