#pragma once

// A small house, controller host, sun and clock for the image builder's tests.

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/time_zone.h"
#include "house/eeprom.h"
#include "house/macro_runner.h"
#include "house/sun_time.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_eeprom_house.h"
#include "support/fake_macro_services.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumidor::test {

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
    TFakeClock clock;
    TFakeSun sun;
    TTestHouse house;
    TTestHost host;
    std::shared_ptr<TEeprom> eeprom;
};

// The computer-run timers: universal time, a controller attached here without interface
// memory, and a runner for the macros the timers start.
class PCTimerTest : public EepromTest
{
public:
    void SetUp() override
    {
        EepromTest::SetUp();
        UseZone("UTC");
        host.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController};
        runner = std::make_unique<TMacroRunner>(host.shell);
        host.runner = runner.get();
    }
    void TearDown() override
    {
        eeprom.reset();
        runner.reset();
        EepromTest::TearDown();
    }
    void SetNow(int y, int mo, int d, int h, int mi, int s = 0)
    {
        clock.Set(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
    }
    QStringList DueNames() const
    {
        QStringList names;
        for (int i = 0; i < eeprom->DueMacros().Count(); ++i)
            names.append(eeprom->DueMacros().GetMacro(i)->Name);
        return names;
    }

    std::unique_ptr<TMacroRunner> runner;
};

} // namespace lumidor::test
