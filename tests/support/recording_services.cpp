#include "support/recording_services.h"

// Lists are handed out as fresh copies (not shared with the list that keeps growing), so a
// reader in another thread never shares an array with the writer.
namespace lumidor::test {

TRecordingMainServices::TRecordingMainServices(QString localAddress) : m_localAddress(std::move(localAddress))
{
}

QStringList TRecordingMainServices::Balloons() const
{
    std::lock_guard guard(m_lock);
    return {m_balloons.cbegin(), m_balloons.cend()};
}
QStringList TRecordingMainServices::Spoken() const
{
    std::lock_guard guard(m_lock);
    return {m_spoken.cbegin(), m_spoken.cend()};
}
int TRecordingMainServices::InterfaceActionUpdates() const
{
    std::lock_guard guard(m_lock);
    return m_actionUpdates;
}
int TRecordingMainServices::PCMacroStops() const
{
    std::lock_guard guard(m_lock);
    return m_macroStops;
}
void TRecordingMainServices::Clear()
{
    std::lock_guard guard(m_lock);
    m_balloons.clear();
    m_spoken.clear();
    m_actionUpdates = 0;
    m_macroStops = 0;
}
void TRecordingMainServices::ShowBalloon(const QString &text)
{
    std::lock_guard guard(m_lock);
    m_balloons.append(text);
}
void TRecordingMainServices::Say(const QString &text)
{
    std::lock_guard guard(m_lock);
    m_spoken.append(text);
}
QString TRecordingMainServices::GetLocalIPAddress() const
{
    std::lock_guard guard(m_lock);
    return m_localAddress;
}
void TRecordingMainServices::UpdateInterfaceActions()
{
    std::lock_guard guard(m_lock);
    ++m_actionUpdates;
}
void TRecordingMainServices::StopRunningShownPCMacros()
{
    std::lock_guard guard(m_lock);
    ++m_macroStops;
}

void TRecordingHouseLookup::SetDevice(THouseCode house, TUnitCode unit, TDeviceMacroInfo info)
{
    std::lock_guard guard(m_lock);
    m_devices[{house, unit}] = info;
}
void TRecordingHouseLookup::RemoveDevice(THouseCode house, TUnitCode unit)
{
    std::lock_guard guard(m_lock);
    m_devices.erase({house, unit});
}
QStringList TRecordingHouseLookup::MacroRuns() const
{
    std::lock_guard guard(m_lock);
    return {m_runs.cbegin(), m_runs.cend()};
}
std::optional<TDeviceMacroInfo> TRecordingHouseLookup::DeviceMacroInfo(THouseCode house, TUnitCode unit) const
{
    std::lock_guard guard(m_lock);
    auto it = m_devices.find({house, unit});
    if (it == m_devices.end())
        return std::nullopt;
    return it->second;
}
bool TRecordingHouseLookup::RunDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source)
{
    std::lock_guard guard(m_lock);
    if (!m_devices.count({house, unit}))
        return false;
    m_runs.append(AddressText(house, unit) + (on ? QStringLiteral(" On ") : QStringLiteral(" Off ")) +
                  source);
    return true;
}

QStringList TRecordingClientBroadcast::Items() const
{
    std::lock_guard guard(m_lock);
    return {m_items.cbegin(), m_items.cend()};
}
void TRecordingClientBroadcast::Clear()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
}
void TRecordingClientBroadcast::Add(const QString &item)
{
    std::lock_guard guard(m_lock);
    m_items.append(item);
}
void TRecordingClientBroadcast::BroadcastFileQuery(const QString &fileName)
{
    Add(QStringLiteral("FileQuery ") + fileName);
}
void TRecordingClientBroadcast::BroadcastStatus()
{
    Add(QStringLiteral("Status"));
}
void TRecordingClientBroadcast::BroadcastInterface()
{
    Add(QStringLiteral("Interface"));
}
void TRecordingClientBroadcast::BroadcastMonitoredHouseCode(THouseCode house)
{
    Add(QStringLiteral("MonitoredHouseCode ") + QChar(house));
}
void TRecordingClientBroadcast::BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function,
                                                      TExtendedCode extCode, TDimLevel dims,
                                                      const QString &source)
{
    Add(QStringLiteral("DeviceStatus ") + AddressText(house, unit) + QLatin1Char(' ') +
        FunctionName(function) + QLatin1Char(' ') + ExtendedCodeName(extCode) + QLatin1Char(' ') +
        QString::number(dims) + QLatin1Char(' ') + source);
}

void TRecordingScriptLauncher::SetResult(bool ok, QString error)
{
    std::lock_guard guard(m_lock);
    m_ok = ok;
    m_error = std::move(error);
}
QList<TRecordingScriptLauncher::TStart> TRecordingScriptLauncher::Starts() const
{
    std::lock_guard guard(m_lock);
    return {m_starts.cbegin(), m_starts.cend()};
}
bool TRecordingScriptLauncher::Start(const QString &program, const QStringList &arguments,
                                     const QString &workingDirectory, QString *error)
{
    std::lock_guard guard(m_lock);
    m_starts.append({program, arguments, workingDirectory});
    if (!m_ok && error)
        *error = m_error;
    return m_ok;
}

} // namespace lumidor::test
