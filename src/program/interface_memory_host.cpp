#include "program/interface_memory_host.h"

#include "comm/gateway.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/eeprom_house.h"
#include "house/macro_runner.h"
#include "house/my_sun_time.h"

namespace lumidor {

TInterfaceMemoryHost::TInterfaceMemoryHost(TInterfaceMemoryWiring wiring) : m_wiring(std::move(wiring))
{
    m_sunTime = std::make_unique<TMySunTime>();
}

void TInterfaceMemoryHost::CreateImageBuilder()
{
    // The builder reads the house that the program holds at the moment it asks; before the house
    // exists and after it has gone the house is empty.
    m_eepromHouse = std::make_unique<TEepromHouse>([this] { return m_wiring.House(); });
    m_eeprom = std::make_shared<TEeprom>(*m_eepromHouse, *this, *m_sunTime);
}

TInterfaceMemoryHost::~TInterfaceMemoryHost()
{
    FreeImageBuilder();
    m_sunTime.reset();
}

void TInterfaceMemoryHost::FreeImageBuilder()
{
    if (m_eeprom)
        m_eeprom->StopPCTimer();
    m_eeprom.reset();
    m_eepromHouse.reset();
}

TDateTime TInterfaceMemoryHost::LastEepromDownload(TDateTime fallback)
{
    return ParseLastEepromDownload(Settings().Read(keys::Controller::LastEepromDownload)).value_or(fallback);
}

std::optional<TDateTime> TInterfaceMemoryHost::ParseLastEepromDownload(const QString &text)
{
    // The controller's download writes it with DateTimeToStoredStr; older versions wrote it in
    // the locale's format, which is still read after a change of locale.
    TDateTime value = 0;
    if (TryStoredStrToDateTime(text, value))
        return value;
    return std::nullopt;
}

void TInterfaceMemoryHost::CheckSync()
{
    // A document being read asks after every device; the open checks once when it is complete.
    if (m_wiring.Quiet())
        return;
    if (m_eeprom)
        m_eeprom->CheckSync();
    else
        m_wiring.RefreshSyncIndicator();
}

void TInterfaceMemoryHost::TimersChanged()
{
    if (TMacroRunner *runner = m_wiring.MacroRunner())
        runner->StopPCMacroThreads(TPCMacroKind::Hidden);
    if (m_eeprom && !m_wiring.Quiet())
        m_eeprom->SetNextPCTimer(Now());
}

TDateTime TInterfaceMemoryHost::EstimateStates()
{
    // From the last download, but never more than a year back, up to now.
    const TDateTime now = Now();
    const TDateTime yearBack = FromQDateTime(ToQDateTime(now).addYears(-1));
    const TDateTime from = std::max(LastEepromDownload(yearBack), yearBack);
    if (m_eeprom)
        m_eeprom->EstimateDeviceStatus(from, now);
    return now;
}

TInterfaceCapabilities TInterfaceMemoryHost::Capabilities() const
{
    const TX10_Gateway *gateway = m_wiring.Gateway();
    return gateway ? gateway->Capabilities() : TInterfaceCapabilities{};
}

IMacroController &TInterfaceMemoryHost::MacroController()
{
    return m_wiring.MacroController();
}

TMacroRunner *TInterfaceMemoryHost::MacroRunner()
{
    return m_wiring.MacroRunner();
}

QString TInterfaceMemoryHost::LocalIPAddress() const
{
    return m_wiring.LocalIPAddress();
}

void TInterfaceMemoryHost::RefreshDevices()
{
    m_wiring.RefreshDevices();
}

void TInterfaceMemoryHost::RefreshSyncIndicator()
{
    m_wiring.RefreshSyncIndicator();
}

void TInterfaceMemoryHost::BroadcastStatus()
{
    if (TX10_Gateway *gateway = m_wiring.Gateway())
        gateway->BroadcastStatus();
}

void TInterfaceMemoryHost::RefreshSunChart()
{
    if (m_wiring.SunChartChanged)
        m_wiring.SunChartChanged();
}

} // namespace lumidor
