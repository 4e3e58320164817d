#pragma once

// A small house, controller host, sun and clock for the image builder's tests.

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/time_zone.h"
#include "house/eeprom.h"
#include "house/macro_runner.h"
#include "house/sun_time.h"
#include "platform/clock.h"
#include "support/fake_macro_services.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumidor::test {

class TMovableClock final : public IClock
{
public:
    QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime);
    QDateTime Now() const override { return now; }
    QDateTime NowUtc() const override { return now.toUTC(); }
    std::chrono::steady_clock::time_point Steady() const override { return {}; }
};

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

// Europe/Amsterdam, 15 June 2026 12:00, settings in a fresh data folder.
class EepromTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        SetClock(&clock);
        UseZone("Europe/Amsterdam");
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        TakePendingLogLines();
    }
    void TearDown() override
    {
        eeprom.reset();
        RefreshTimeZoneInfo(QTimeZone("UTC"), 2026);
        SetClock(nullptr);
    }
    static void UseZone(const char *id) { RefreshTimeZoneInfo(QTimeZone(QByteArray(id)), 2026); }

    TEeprom &Eeprom()
    {
        if (!eeprom)
            eeprom = std::make_shared<TEeprom>(house, host, sun);
        return *eeprom;
    }
    // A timer of every weekday over the whole year with only its On (or Off) edge at h:m.
    TX10Timer &AddTimer(const TFakeDevice &device, bool on, int h, int m, bool store = true)
    {
        TX10Timer &t = *house.TimersOf(device).AddNew();
        t.Days = AllWeekdays;
        t.FromDate = EncodeDate(2026, 1, 1);
        t.ToDate = EncodeDate(2026, 12, 31);
        TSingleTimer &edge = on ? *t.On : *t.Off;
        (on ? *t.Off : *t.On).TimeSetting = TTimeSetting::None;
        edge.TimeSetting = TTimeSetting::Time;
        edge.Time = EncodeTime(h, m);
        edge.StoreInInterface = store;
        return t;
    }
    static bool Logged(const QStringList &lines, const QString &text)
    {
        for (const QString &line : lines) {
            if (line.endsWith(QStringLiteral(" : ") + text))
                return true;
        }
        return false;
    }
    static int CountLogged(const QStringList &lines, const QString &start)
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(QStringLiteral(" : ") + start) ? 1 : 0;
        return n;
    }
    // (from, to, minute of the day of the set edge) of every collected timer, in list order.
    std::vector<std::tuple<QString, QString, int>> Ranges()
    {
        std::vector<std::tuple<QString, QString, int>> list;
        for (const auto &t : Eeprom().Timers()) {
            const TSingleTimer &edge = t->On->IsSet() ? *t->On : *t->Off;
            list.emplace_back(ToQDate(t->FromDate).toString(Qt::ISODate),
                              ToQDate(t->ToDate).toString(Qt::ISODate), TimeToMinutes(edge.Time));
        }
        return list;
    }

    TempXdg xdg;
    TMovableClock clock;
    TFakeSun sun;
    TTestHouse house;
    TTestHost host;
    std::shared_ptr<TEeprom> eeprom;
};

} // namespace lumidor::test
