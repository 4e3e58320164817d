#pragma once

#include "house/device_info.h"
#include "house/macro_services.h"
#include "house/macros.h"

#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lumidor::test {

// A device for timer and macro tests: address, type, dim duration, active flag and its own two
// macros.
class TFakeDevice final : public IDeviceInfo
{
public:
    TFakeDevice(THouseCode house, TUnitCode unit, TUnitType type) : House(house), Unit(unit), Type(type) {}

    THouseCode House;
    TUnitCode Unit;
    TUnitType Type;
    TDimDuration Duration = TDimDuration::Seconds3_7;
    bool Active = true;
    bool OnAccepted = true; // the unit's functions hold On
    TMacroActionList OnMacro;
    TMacroActionList OffMacro;

    THouseCode GetHouse() const override { return House; }
    TUnitCode GetUnit() const override { return Unit; }
    TUnitType GetUnitType() const override { return Type; }
    TDimDuration GetDimDuration() const override { return Duration; }
    bool IsActive() const override { return Active; }
    bool AcceptsOn() const override { return OnAccepted; }
    const TMacroActionList &GetOnMacro() const override { return OnMacro; }
    const TMacroActionList &GetOffMacro() const override { return OffMacro; }
};

// A house of fake devices, found by address.
class TFakeHouse final : public IDeviceLookup
{
public:
    TFakeDevice &Add(THouseCode house, TUnitCode unit, TUnitType type)
    {
        m_devices.push_back(std::make_unique<TFakeDevice>(house, unit, type));
        return *m_devices.back();
    }
    const IDeviceInfo *FindDevice(THouseCode house, TUnitCode unit) const override
    {
        for (const auto &d : m_devices) {
            if (d->House == house && d->Unit == unit)
                return d.get();
        }
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<TFakeDevice>> m_devices;
};

// A controller that records every call as one text line (from any thread) and answers the unit
// tables from what the test registered.
//   "Q A 1,3 On ext=0 dims=0 dur=0 trig=0 src=S"   queued device function
//   "N ..."                                        the same at once
//   "QG A All lights on ext=0 src=S" / "NG ..."    house-wide
//   "L A 1 Bright ext=0 dims=100 replay=1 src=S @2026-01-01T10:00:00"  applied locally
class TRecordingController final : public IMacroController
{
public:
    void Register(THouseCode house, TUnitCode unit, TUnitType type, TFunctionSet functions)
    {
        std::lock_guard guard(m_lock);
        m_types[{house, unit}] = type;
        m_functions[{house, unit}] = functions;
    }
    // Registers a device with the type's standard functions.
    void Register(THouseCode house, TUnitCode unit, TUnitType type);

    QStringList Calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    int CallCount() const
    {
        std::lock_guard guard(m_lock);
        return int(m_calls.size());
    }
    void ClearCalls()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

    void QueueGlobalFunction(const QString &source, THouseCode house, TX10Function function,
                             TExtendedCode extCode) override;
    void QueueDeviceFunction(const QString &source, THouseCode house, TUnitSet units, TX10Function function,
                             TExtendedCode extCode, TDimLevel dims, TDimDuration dimDuration,
                             bool triggerMacro) override;
    void GlobalFunctionNow(const QString &source, THouseCode house, TX10Function function,
                           TExtendedCode extCode) override;
    void DeviceFunctionNow(const QString &source, THouseCode house, TUnitSet units, TX10Function function,
                           TExtendedCode extCode, TDimLevel dims, TDimDuration dimDuration,
                           bool triggerMacro) override;
    bool ApplyDeviceFunction(const QString &source, THouseCode house, TUnitSet units, TX10Function function,
                             TExtendedCode extCode, TDimLevel dims, TDateTime time,
                             TApplyOptions options) override;
    TUnitType UnitType(THouseCode house, TUnitCode unit) const override;
    TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const override;

    // The unit list of a set as the lines show it: "1,3".
    static QString UnitsText(TUnitSet units);

private:
    void Record(const QString &line);

    mutable std::mutex m_lock;
    QStringList m_calls;
    std::map<TX10Address, TUnitType> m_types;
    std::map<TX10Address, TFunctionSet> m_functions;
};

// The main window's services, recorded.
class TFakeMacroShell final : public IMacroShell
{
public:
    int Modified = 0;
    bool TrayUpdates = true;

    void SetModified() override { ++Modified; }
    bool ShowTrayUpdates() const override { return TrayUpdates; }
    void ShowBalloon(const QString &text) override
    {
        std::lock_guard guard(m_lock);
        m_balloons.append(text);
    }
    QStringList Balloons() const
    {
        std::lock_guard guard(m_lock);
        return m_balloons;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_balloons;
};

} // namespace lumidor::test
