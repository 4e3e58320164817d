#include "app/dialogs/statistics_form.h"

#include "app/window/window_place.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/house.h"
#include "house/my_sun_time.h"
#include "house/timers.h"
#include "platform/system_info.h"

#include <QAction>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumidor {
namespace {

namespace K = keys::Statistics;
namespace D = keys::Desktop;

QPointer<TStatisticsForm> g_form;

const QString NA = QStringLiteral("N/A");

std::int64_t WholeSeconds(TDateTime span)
{
    const std::int64_t ms = std::llround(span * double(MSecsPerDay));
    return ms > 0 ? ms / 1000 : 0;
}

} // namespace

// ---- The program's source -------------------------------------------------------------------

QString TMainStatisticsSource::InterfaceName() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->InterfaceName() : QString();
}

TInterfaceCapabilities TMainStatisticsSource::Capabilities() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->Capabilities() : TInterfaceCapabilities{};
}

TInterfaceStatus TMainStatisticsSource::InterfaceStatus() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->InterfaceStatus() : TInterfaceStatus{};
}

std::uint32_t TMainStatisticsSource::ActionsSent() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->ActionsSent() : 0;
}

std::uint32_t TMainStatisticsSource::UpdatesReceived() const
{
    TX10_Gateway *g = Gateway();
    return g ? g->UpdatesReceived() : 0;
}

TUnitSet TMainStatisticsSource::AddressedUnits(THouseCode house) const
{
    TX10_Gateway *g = Gateway();
    return g ? g->AddressedUnits(house) : TUnitSet{};
}

TFunctionSet TMainStatisticsSource::UnitFunctions(THouseCode house, TUnitCode unit) const
{
    TX10_Gateway *g = Gateway();
    return g ? g->UnitState(house, unit).Functions : TFunctionSet{};
}

std::vector<TStatisticsDevice> TMainStatisticsSource::Devices() const
{
    std::vector<TStatisticsDevice> devices;
    THouse *house = m_w.House ? m_w.House() : nullptr;
    if (!house)
        return devices;
    for (const TDevice *device : house->Devices()) {
        int active = 0;
        if (device->Timers)
            for (int i = 0; i < device->Timers->Count(); ++i)
                if (device->Timers->GetTimer(i)->IsActive(*house))
                    ++active;
        devices.push_back({device->DeviceType, device->House, device->Unit, active});
    }
    return devices;
}

std::optional<TStatisticsMemory> TMainStatisticsSource::InterfaceMemory() const
{
    TEeprom *eeprom = m_w.Eeprom ? m_w.Eeprom() : nullptr;
    if (!eeprom)
        return std::nullopt;
    return TStatisticsMemory{eeprom->ImageSize(), eeprom->TimerResolution()};
}

std::optional<std::pair<TDateTime, TDateTime>> TMainStatisticsSource::TodaysSunTimes() const
{
    TMySunTime *sun = m_w.SunTime ? m_w.SunTime() : nullptr;
    if (!sun)
        return std::nullopt;
    sun->ReadLocation();
    const TDateTime today = Today();
    return std::make_pair(UniversalToLocalTime(sun->SunriseOn(today)),
                          UniversalToLocalTime(sun->SunsetOn(today)));
}

TDateTime TMainStatisticsSource::StartTime() const
{
    return m_w.StartTime ? m_w.StartTime() : Now();
}

TDateTime TMainStatisticsSource::InterfaceClockDifference() const
{
    return m_w.InterfaceClockDifference ? m_w.InterfaceClockDifference() : 0;
}

std::optional<double> TMainStatisticsSource::SystemUptimeSeconds() const
{
    return ReadSystemUptime();
}

int TMainStatisticsSource::ConnectedClients() const
{
    return m_w.ConnectedClients ? m_w.ConnectedClients() : 0;
}

// ---- Texts ----------------------------------------------------------------------------------

QString UptimeText(std::int64_t seconds)
{
    return QString::number(seconds / 86400) + QStringLiteral(" day(s) ") +
           QString::number(seconds / 3600 % 24) + QStringLiteral(" hour(s) ") +
           QString::number(seconds / 60 % 60) + QStringLiteral(" minute(s) ") +
           QString::number(seconds % 60) + QStringLiteral(" second(s)");
}

std::pair<QString, QString> AddressedUnitsTexts(const std::array<TUnitSet, HouseCodeCount> &addressed)
{
    QStringList houses, units;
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

// ---- The window -----------------------------------------------------------------------------

TStatisticsForm::TStatisticsForm(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                                 TStatisticsActions actions)
    : QDialog(parent), m_source(std::move(source))
{
    setWindowTitle(QStringLiteral("Statistics"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    if (parent)
        setWindowIcon(parent->windowIcon());

    auto label = [this](QVBoxLayout *layout) {
        auto *l = new QLabel(this);
        layout->addWidget(l);
        return l;
    };
    auto group = [this](const QString &title, QVBoxLayout *&layout) {
        auto *box = new QGroupBox(title, this);
        layout = new QVBoxLayout(box);
        return box;
    };
    auto actionButton = [this](QAction *action, QVBoxLayout *layout, const QString &fallback) {
        auto *button = new QPushButton(action ? action->text().remove(QLatin1Char('&')) : fallback, this);
        if (action) {
            button->setIcon(action->icon());
            connect(button, &QPushButton::clicked, action, &QAction::trigger);
        } else {
            button->setEnabled(false);
        }
        layout->addWidget(button, 0, Qt::AlignLeft);
    };

    QVBoxLayout *interfaceLayout, *sunLayout, *timeLayout, *fileLayout, *addressedLayout, *usageLayout,
        *networkLayout;
    gbInterface = group(QStringLiteral("Name of interface"), interfaceLayout);
    lblFirmware = label(interfaceLayout);
    lblEeprom = label(interfaceLayout);
    EepromProgressBar = new QProgressBar(this);
    EepromProgressBar->setRange(0, InterfaceMemorySize);
    EepromProgressBar->setTextVisible(false);
    interfaceLayout->addWidget(EepromProgressBar);
    lblEepromDownload = label(interfaceLayout);
    lblBatteries = label(interfaceLayout);
    lblBatteriesReplacedDateTime = label(interfaceLayout);
    lblBatteriesAge = label(interfaceLayout);

    QGroupBox *gbSun = group(QStringLiteral("Dusk / dawn"), sunLayout);
    lblResolution = label(sunLayout);
    lblDawn = label(sunLayout);
    lblDusk = label(sunLayout);
    actionButton(actions.SunRiseSet, sunLayout, QStringLiteral("Sunrise and sunset"));

    QGroupBox *gbTime = group(QStringLiteral("Time"), timeLayout);
    lblTimePC = label(timeLayout);
    lblTimeInterface = label(timeLayout);
    lblSystemUptime = label(timeLayout);
    lblProgramUptime = label(timeLayout);

    QGroupBox *gbFile = group(QStringLiteral("File"), fileLayout);
    lblDevice = label(fileLayout);
    lblMacros = label(fileLayout);
    lblTimers = label(fileLayout);
    lblFileSize = label(fileLayout);
    actionButton(actions.TimerOverview, fileLayout, QStringLiteral("Timer overview"));

    QGroupBox *gbAddressed = group(QStringLiteral("Addressed units"), addressedLayout);
    lblHouseCode = label(addressedLayout);
    lblDeviceCode = label(addressedLayout);

    QGroupBox *gbUsage = group(QStringLiteral("Usage"), usageLayout);
    lblNrofActions = label(usageLayout);
    lblNrofUpdates = label(usageLayout);

    gbNetwork = group(QStringLiteral("Network"), networkLayout);
    actionButton(actions.NetworkConnections, networkLayout, QStringLiteral("Network connections"));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *grid = new QGridLayout;
    grid->addWidget(gbInterface, 0, 0, 2, 1);
    grid->addWidget(gbSun, 0, 1);
    grid->addWidget(gbTime, 1, 1);
    grid->addWidget(gbFile, 2, 0);
    grid->addWidget(gbAddressed, 2, 1);
    grid->addWidget(gbUsage, 3, 0);
    grid->addWidget(gbNetwork, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TimeTimer = new QTimer(this);
    TimeTimer->setInterval(1000);
    connect(TimeTimer, &QTimer::timeout, this, &TStatisticsForm::TimeTimerTimer);
    // OK, Escape and the close box all free the window.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    if (m_source && m_source->HasController())
        gbInterface->setTitle(m_source->InterfaceName());
    if (!g_form)
        g_form = this;

    adjustSize();
    RestoreWindowPlace(*this, parent, K::Place);
}

TStatisticsForm::~TStatisticsForm()
{
    if (g_form == this)
        g_form = nullptr;
    StoreWindowPlace(*this, K::Place);
}

void TStatisticsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TimeTimerTimer();
    TimeTimer->start();
}

void TStatisticsForm::hideEvent(QHideEvent *event)
{
    TimeTimer->stop();
    QDialog::hideEvent(event);
}

void TStatisticsForm::TimeTimerTimer()
{
    if (!isVisible() || !m_source || !m_source->HasController())
        return;
    const IStatisticsSource &source = *m_source;
    const TInterfaceCapabilities caps = source.Capabilities();
    const TInterfaceStatus status = source.InterfaceStatus();
    const QString interfaceName = source.InterfaceName();
    const TDateTime now = Now();
    gbInterface->setTitle(interfaceName);

    // The house: macro units, units that take On, active timers.
    int units = 0, macros = 0, timers = 0;
    for (const TStatisticsDevice &device : source.Devices()) {
        if (device.Type == UnitTypeMacro)
            ++macros;
        else if (source.UnitFunctions(device.House, device.Unit).Contains(TX10Function::On))
            ++units;
        timers += device.ActiveTimers;
    }
    lblDevice->setText(QStringLiteral("Units: ") + QString::number(units));
    lblTimers->setText(QStringLiteral("Timers: ") + QString::number(timers));
    lblMacros->setText(QStringLiteral("Macros: ") + QString::number(macros));

    QFile document(Settings().Read(D::LastOpenedFile));
    if (!document.fileName().isEmpty() && document.open(QIODevice::ReadOnly))
        lblFileSize->setText(QStringLiteral("File size: ") + QString::number(document.size()) +
                             QStringLiteral(" bytes"));
    else
        lblFileSize->setText(QStringLiteral("File size: unknown"));

    lblFirmware->setText(QStringLiteral("Firmware revision: ") +
                         (caps.Contains(TInterfaceCapability::capFirmwareRevision)
                              ? QString::number(status.FirmwareRevision)
                              : NA));

    const std::optional<TStatisticsMemory> memory = source.InterfaceMemory();
    if (caps.Contains(TInterfaceCapability::capInterfaceMemory)) {
        const int size = memory ? memory->ImageSize : 0;
        lblEeprom->setText(size <= InterfaceMemorySize
                               ? QStringLiteral("Eeprom use: ") + QString::number(size) +
                                     QStringLiteral("B / ") + QString::number(InterfaceMemorySize) +
                                     QStringLiteral("B")
                               : QStringLiteral("Eeprom use: Full"));
        EepromProgressBar->setEnabled(true);
        EepromProgressBar->setValue(std::clamp(size, 0, InterfaceMemorySize));
        QString download = Settings().Read(keys::Controller::LastEepromDownload);
        // Stored in a fixed format; shown in the user's (a text that does not read as it stands).
        if (TDateTime when = 0; TryStoredStrToDateTime(download, when))
            download = DateTimeToStr(when);
        lblEepromDownload->setText(download.isEmpty() ? QStringLiteral("Eeprom not programmed yet")
                                                      : QStringLiteral("Eeprom programmed on: ") + download);
        lblResolution->setText(QStringLiteral("Dusk / dawn resolution: ") +
                               QString::number(memory ? memory->Resolution : 0));
    } else {
        lblEeprom->setText(QStringLiteral("Eeprom use: ") + NA);
        EepromProgressBar->setValue(0);
        EepromProgressBar->setEnabled(false);
        lblEepromDownload->setText(QStringLiteral("Eeprom programmed on: ") + NA);
        lblResolution->setText(QStringLiteral("Dusk / dawn resolution: ") + NA);
    }

    if (caps.Contains(TInterfaceCapability::capBatteryTimer)) {
        lblBatteries->setText(QStringLiteral("Batteries used for: ") +
                              QString::number(status.BatteryMinutes / 60) + QStringLiteral(" hour(s) and ") +
                              QString::number(status.BatteryMinutes % 60) + QStringLiteral(" minute(s)"));
        const TDateTime placed = Settings().Read(D::BatteriesPlacedOn);
        if (placed == D::BatteriesPlacedOn.Default) {
            lblBatteriesReplacedDateTime->setText(QStringLiteral("Batteries placed on: unknown"));
            lblBatteriesAge->setText(QStringLiteral("Age of batteries: unknown"));
        } else {
            const double span = now - placed;
            const double years = std::trunc(span / 365.25);
            const double days = std::trunc(span - years * 365.25);
            lblBatteriesReplacedDateTime->setText(QStringLiteral("Batteries placed on: ") +
                                                  DateTimeToStr(placed));
            lblBatteriesAge->setText(QStringLiteral("Age of batteries: ") + QString::number(qint64(years)) +
                                     QStringLiteral(" year(s) ") + QString::number(qint64(days)) +
                                     QStringLiteral(" day(s)"));
        }
    } else {
        lblBatteries->setText(QStringLiteral("Batteries used for: ") + NA);
        lblBatteriesReplacedDateTime->setText(QStringLiteral("Batteries placed on: ") + NA);
        lblBatteriesAge->setText(QStringLiteral("Age of batteries: ") + NA);
    }

    const auto sun = source.TodaysSunTimes();
    lblDawn->setText(QStringLiteral("Today's sunrise: ") + (sun ? TimeToStr(sun->first) : NA));
    lblDusk->setText(QStringLiteral("Today's sunset: ") + (sun ? TimeToStr(sun->second) : NA));

    lblNrofActions->setText(QStringLiteral("Actions sent: ") + QString::number(source.ActionsSent()));
    lblNrofUpdates->setText(QStringLiteral("Updates received: ") + QString::number(source.UpdatesReceived()));

    lblTimeInterface->setText(QStringLiteral("Time on ") + interfaceName + QStringLiteral(": ") +
                              (caps.Contains(TInterfaceCapability::capInterfaceClock)
                                   ? TimeToStr(now + source.InterfaceClockDifference())
                                   : NA));
    lblTimePC->setText(QStringLiteral("Time on PC: ") + TimeToStr(now));
    lblProgramUptime->setText(QStringLiteral("Program uptime: ") +
                              UptimeText(WholeSeconds(now - source.StartTime())));
    const std::optional<double> uptime = source.SystemUptimeSeconds();
    lblSystemUptime->setText(QStringLiteral("System uptime: ") +
                             (uptime ? UptimeText(std::int64_t(*uptime)) : QStringLiteral("unknown")));

    QString network = QStringLiteral("Network");
    if (caps.Contains(TInterfaceCapability::capLocalController)) {
        const int clients = source.ConnectedClients();
        if (clients > 0)
            network +=
                QStringLiteral(" - ") + QString::number(clients) + QStringLiteral(" client(s) connected");
    }
    gbNetwork->setTitle(network);

    if (caps.Contains(TInterfaceCapability::capAddressedUnits)) {
        std::array<TUnitSet, HouseCodeCount> addressed{};
        for (int h = 0; h < HouseCodeCount; ++h)
            addressed[std::size_t(h)] = source.AddressedUnits(THouseCode('A' + h));
        const auto [houses, unitCodes] = AddressedUnitsTexts(addressed);
        lblHouseCode->setText(houses);
        lblDeviceCode->setText(unitCodes);
    } else {
        lblHouseCode->setText(QStringLiteral("House code: ") + NA);
        lblDeviceCode->setText(QStringLiteral("Unit code: ") + NA);
    }
}

TStatisticsForm *StatisticsForm()
{
    return g_form;
}

void StatisticsActionExecute(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                             TStatisticsActions actions)
{
    if (!g_form)
        new TStatisticsForm(parent, std::move(source), actions);
    g_form->show();
    g_form->raise();
    g_form->activateWindow();
}

} // namespace lumidor

#include "moc_statistics_form.cpp"
