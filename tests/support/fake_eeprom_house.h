#pragma once

// A house, controller host, sun and clock for the image builder's tests and benchmark.

#include "house/eeprom.h"
#include "house/sun_time.h"
#include "support/fake_macro_services.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lumidor {
class TMacroRunner;
}

namespace lumidor::test {

// Sunrise 7:00 and sunset 17:00 universal time unless a test gives its own.
class TFakeSun final : public ISunTimes
{
public:
    std::function<TDateTime(TDateTime)> sunrise = [](TDateTime d) { return DateOf(d) + EncodeTime(7, 0); };
    std::function<TDateTime(TDateTime)> sunset = [](TDateTime d) { return DateOf(d) + EncodeTime(17, 0); };
    TDateTime SunriseOn(TDateTime day) const override { return sunrise(day); }
    TDateTime SunsetOn(TDateTime day) const override { return sunset(day); }
};

class TTestHouse final : public IEepromHouse
{
public:
    struct Entry
    {
        std::unique_ptr<TFakeDevice> device;
        std::unique_ptr<TTimerList> timers;
        QString caption;
    };

    TFakeDevice &Add(THouseCode house, TUnitCode unit, TUnitType type, const QString &caption)
    {
        Entry e;
        e.device = std::make_unique<TFakeDevice>(house, unit, type);
        e.timers = std::make_unique<TTimerList>(e.device.get());
        e.caption = caption;
        m_entries.push_back(std::move(e));
        return *m_entries.back().device;
    }
    TTimerList &TimersOf(const TFakeDevice &device)
    {
        for (Entry &e : m_entries) {
            if (e.device.get() == &device)
                return *e.timers;
        }
        throw std::out_of_range("device");
    }
    std::vector<TEepromDevice> Devices() const override
    {
        std::vector<TEepromDevice> list;
        for (const Entry &e : m_entries)
            list.push_back({e.device.get(), e.timers.get(), e.caption});
        return list;
    }
    const IDeviceInfo *FindDevice(THouseCode house, TUnitCode unit) const override
    {
        for (const Entry &e : m_entries) {
            if (e.device->House == house && e.device->Unit == unit)
                return e.device.get();
        }
        return nullptr;
    }

private:
    std::vector<Entry> m_entries;
};

class TTestHost final : public IEepromHost
{
public:
    TInterfaceCapabilities caps{TInterfaceCapability::capLocalController,
                                TInterfaceCapability::capInterfaceMemory};
    TRecordingController controller;
    TFakeMacroShell shell;
    TMacroRunner *runner = nullptr;
    int deviceRefreshes = 0;
    int broadcasts = 0;
    int syncRefreshes = 0;

    TInterfaceCapabilities Capabilities() const override { return caps; }
    IMacroController &MacroController() override { return controller; }
    IMacroShell *MacroShell() override { return &shell; }
    TMacroRunner *MacroRunner() override { return runner; }
    QString LocalIPAddress() const override { return QStringLiteral("10.0.0.1"); }
    void RefreshDevices() override { ++deviceRefreshes; }
    void RefreshSyncIndicator() override { ++syncRefreshes; }
    void BroadcastStatus() override { ++broadcasts; }
};

} // namespace lumidor::test
