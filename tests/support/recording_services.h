#pragma once

// Recording fakes of what the controller object reaches upward: the main window's services,
// the house's device lookup, the network clients and the script launcher. Each records what
// it is asked, from any thread.

#include "comm/client_broadcast.h"
#include "comm/house_lookup.h"
#include "comm/main_services.h"
#include "comm/script_launcher.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>

namespace lumidor::test {

class TRecordingMainServices final : public IMainServices
{
public:
    explicit TRecordingMainServices(QString localAddress = QStringLiteral("192.168.1.10"));

    QStringList Balloons() const;
    QStringList Spoken() const;
    int InterfaceActionUpdates() const;
    int PCMacroStops() const;
    void Clear();

    void ShowBalloon(const QString &text) override;
    void Say(const QString &text) override;
    QString GetLocalIPAddress() const override;
    void UpdateInterfaceActions() override;
    void StopRunningShownPCMacros() override;

private:
    mutable std::mutex m_lock;
    QString m_localAddress;
    QStringList m_balloons;
    QStringList m_spoken;
    int m_actionUpdates = 0;
    int m_macroStops = 0;
};

// Devices by address with their macro flags; RunDeviceMacro records "A3 On <source>".
class TRecordingHouseLookup final : public IHouseLookup
{
public:
    void SetDevice(THouseCode house, TUnitCode unit, TDeviceMacroInfo info);
    void RemoveDevice(THouseCode house, TUnitCode unit);
    QStringList MacroRuns() const;

    std::optional<TDeviceMacroInfo> DeviceMacroInfo(THouseCode house, TUnitCode unit) const override;
    bool RunDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source) override;

private:
    mutable std::mutex m_lock;
    std::map<TX10Address, TDeviceMacroInfo> m_devices;
    QStringList m_runs;
};

// Records "DeviceStatus A1 On Preset dim level 0 PLC", "Status", "Interface", ...
class TRecordingClientBroadcast final : public IClientBroadcast
{
public:
    QStringList Items() const;
    void Clear();

    void BroadcastFileQuery(const QString &fileName) override;
    void BroadcastStatus() override;
    void BroadcastInterface() override;
    void BroadcastMonitoredHouseCode(THouseCode house) override;
    void BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function, TExtendedCode extCode,
                               TDimLevel dims, const QString &source) override;

private:
    void Add(const QString &item);
    mutable std::mutex m_lock;
    QStringList m_items;
};

class TRecordingScriptLauncher final : public IScriptLauncher
{
public:
    struct TStart
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };
    void SetResult(bool ok, QString error = {});
    QList<TStart> Starts() const;

    bool Start(const QString &program, const QStringList &arguments, const QString &workingDirectory,
               QString *error) override;

private:
    mutable std::mutex m_lock;
    QList<TStart> m_starts;
    bool m_ok = true;
    QString m_error;
};

} // namespace lumidor::test
