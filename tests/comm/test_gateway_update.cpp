// The controller object's state update: table rules per unit type, change times, house-wide
// functions, the media-player filter, macro units, computer-side units and the reports.
#include "comm/gateway.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/gateway_fixture.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;
using F = TX10Function;
using X = TExtendedCode;

namespace {

constexpr TUnitType AM12 = 1, AWM2 = 5, LD11 = 6, LM12 = 7, SW10 = 14;
const QString kPLC = QStringLiteral("PLC");
const QString kRemote = QStringLiteral("10.0.0.5");
const TDateTime kTime = EncodeDateTime(2026, 6, 1, 12, 0);

void Register(TX10_Gateway &g, THouseCode house, TUnitCode unit, TUnitType type, const QString &name)
{
    g.SetUnitDevice(house, unit, type, UnitTypeTable[type].StandardFunctions, name);
}

class GatewayUpdate : public ::testing::Test
{
protected:
    TGatewayRig rig;
    TFakeDriver &g = *rig.gateway;
};

} // namespace

// ---- Table rules ------------------------------------------------------------------------------

TEST_F(GatewayUpdate, UnitFunctionRulesPerTypeStateAndMonitoredHouse)
{
    const struct
    {
        const char *name;
        TUnitType type;
        THouseCode house;
        THouseCode monitored;
        bool on, commandedOn;
        TDimLevel level;
        F function;
        X ext;
        TDimLevel dims;
        bool wantOn, wantCommandedOn;
        TDimLevel wantLevel;
    } cases[] = {
        {"On in the monitored house", LM12, 'A', 'A', false, false, 0, F::On, X::PresetDimLevel, 0, true,
         false, 100},
        {"On outside the monitored house", LM12, 'B', 'A', false, false, 0, F::On, X::PresetDimLevel, 0, true,
         true, 100},
        {"On of a dim-memory type keeps the level", LD11, 'A', 'A', false, false, 40, F::On,
         X::PresetDimLevel, 0, true, false, 40},
        {"Off clears both", LM12, 'B', 'A', true, true, 100, F::Off, X::PresetDimLevel, 0, false, false, 100},
        {"Dim from off", LM12, 'A', 'A', false, false, 0, F::Dim, X::PresetDimLevel, 30, true, false, 70},
        {"Dim from on never below 0", LM12, 'B', 'A', true, true, 50, F::Dim, X::PresetDimLevel, 70, true,
         true, 0},
        {"Bright from off without dim memory", LM12, 'A', 'A', false, false, 0, F::Bright, X::PresetDimLevel,
         30, true, false, 100},
        {"Bright from off with dim memory", LD11, 'A', 'A', false, false, 0, F::Bright, X::PresetDimLevel, 30,
         true, false, 30},
        {"Bright from on at most 100", LD11, 'A', 'B', true, true, 80, F::Bright, X::PresetDimLevel, 30, true,
         true, 100},
        {"WS467 (new) ignores Dim while off", UnitTypeWS467New, 'A', 'A', false, false, 20, F::Dim,
         X::PresetDimLevel, 10, false, false, 20},
        {"WS467 (new) ignores Bright while off", UnitTypeWS467New, 'A', 'A', false, false, 20, F::Bright,
         X::PresetDimLevel, 10, false, false, 20},
        {"WS467 (new) dims while on", UnitTypeWS467New, 'A', 'A', true, false, 50, F::Dim, X::PresetDimLevel,
         10, true, false, 40},
        {"Preset dim to 0 leaves the on flag", LD11, 'A', 'A', true, true, 60, F::ExtendedCode,
         X::PresetDimLevel, 0, true, false, 0},
        {"Preset dim to 45", LD11, 'A', 'A', false, false, 0, F::ExtendedCode, X::PresetDimLevel, 45, false,
         true, 45},
        {"Preset dim on a type without extended codes", LM12, 'A', 'A', true, false, 100, F::ExtendedCode,
         X::PresetDimLevel, 0, true, false, 100},
        {"Shutter level", SW10, 'A', 'A', false, false, 0, F::ExtendedCode, X::OpenShutter, 40, false, true,
         40},
        {"Shutter level on a dimmer", LD11, 'A', 'A', false, false, 10, F::ExtendedCode, X::OpenShutter, 40,
         false, false, 10},
        {"Status on", AWM2, 'A', 'A', false, false, 0, F::StatusOn, X::PresetDimLevel, 0, true, true, 0},
        {"Status off", AWM2, 'B', 'A', true, true, 0, F::StatusOff, X::PresetDimLevel, 0, false, false, 0},
        {"Status request changes nothing", AWM2, 'A', 'A', true, false, 0, F::StatusRequest,
         X::PresetDimLevel, 0, true, false, 0},
        {"Unregistered unit still switches", 0, 'C', 'A', false, false, 0, F::On, X::PresetDimLevel, 0, true,
         true, 100},
    };
    for (const auto &c : cases) {
        for (bool replay : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (replay ? " (replay)" : ""));
            TGatewayRig rig;
            TFakeDriver &gw = *rig.gateway;
            if (c.type != 0)
                Register(gw, c.house, 3, c.type, QStringLiteral("Unit"));
            gw.SetMonitoredHouse(c.monitored);
            gw.SetUnitStatus(c.house, 3, c.on, c.commandedOn, c.level);
            gw.ApplyUnitFunction(kRemote, c.house, 3, TUnitSet{3}, c.function, c.ext, c.dims, kTime, replay,
                                 false);
            const TUnitState s = gw.UnitState(c.house, 3);
            EXPECT_EQ(s.On, c.wantOn);
            EXPECT_EQ(s.CommandedOn, c.wantCommandedOn);
            EXPECT_EQ(s.DimLevel, c.wantLevel);
        }
    }
}

TEST_F(GatewayUpdate, OlderUpdateIsReportedButLeavesTheTables)
{
    Register(g, 'A', 1, LM12, QStringLiteral("Lamp"));
    EXPECT_EQ(g.UnitState('A', 1).ChangeTime, 0); // every cell starts at zero
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime);
    EXPECT_EQ(g.UnitState('A', 1).ChangeTime, kTime);
    rig.TakeLogMessages();
    rig.clients->Clear();

    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::Off, X::PresetDimLevel, 0, kTime - OneMinute);
    EXPECT_TRUE(g.UnitState('A', 1).On);
    EXPECT_EQ(g.UnitState('A', 1).ChangeTime, kTime);
    EXPECT_EQ(rig.UpdateLines(rig.TakeLogMessages()), QStringList{QStringLiteral("Update: Lamp (A1): Off")});
    EXPECT_EQ(rig.clients->Items(),
              QStringList{QStringLiteral("DeviceStatus A1 Off Preset dim level 0 PLC")});
    EXPECT_EQ(rig.script->Starts().size(), 0); // no script set

    // The same time is not older: it applies.
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::Off, X::PresetDimLevel, 0, kTime);
    EXPECT_FALSE(g.UnitState('A', 1).On);

    // A clock change forgets the change times.
    g.ResetChangeTimes();
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime - OneHour);
    EXPECT_TRUE(g.UnitState('A', 1).On);
}

namespace {

// Runs with the process's time zone set to `zone`, restored afterwards.
class TZoneScope
{
public:
    explicit TZoneScope(const char *zone)
    {
        const char *old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        qputenv("TZ", zone);
        tzset();
    }
    ~TZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    QByteArray m_old;
};
} // namespace

TEST_F(GatewayUpdate, ClockFallingBackDoesNotFreezeTheTables)
{
    TZoneScope zone("Europe/Berlin");
    test::TFakeClock clock(test::TFakeClock::TSteady::Runs);
    SetClock(&clock);
    Register(g, 'A', 1, LM12, QStringLiteral("Lamp"));
    // 2:50 summer time (0:50 universal) ...
    clock.Set(QDateTime(QDate(2026, 10, 25), QTime(0, 50), Qt::UTC));
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0,
                         EncodeDateTime(2026, 10, 25, 2, 50));
    EXPECT_TRUE(g.UnitState('A', 1).On);
    // ... then the clock falls back: 2:10 winter time is 20 minutes later (1:10 universal).
    clock.Set(QDateTime(QDate(2026, 10, 25), QTime(1, 10), Qt::UTC));
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::Off, X::PresetDimLevel, 0,
                         EncodeDateTime(2026, 10, 25, 2, 10));
    EXPECT_FALSE(g.UnitState('A', 1).On);
    // An update that really is older (2:30 summer time, before the first one) still loses.
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0,
                         EncodeDateTime(2026, 10, 25, 0, 30));
    EXPECT_FALSE(g.UnitState('A', 1).On);
    SetClock(nullptr);
}

// ---- Reports ------------------------------------------------------------------------------

TEST_F(GatewayUpdate, UnitReportTexts)
{
    const struct
    {
        const char *name;
        TUnitType type;
        F function;
        X ext;
        TDimLevel dims;
        bool result;
        QString display; // empty: no balloon and no "Update: " line
        QString speech;  // empty: nothing spoken
        QString log;     // the "does not support" line, or empty
    } cases[] = {
        {"On",
         LM12,
         F::On,
         X::PresetDimLevel,
         0,
         true,
         QStringLiteral("Lamp (A1): On"),
         QStringLiteral("A1, On"),
         {}},
        {"Dim",
         LM12,
         F::Dim,
         X::PresetDimLevel,
         30,
         true,
         QStringLiteral("Lamp (A1): dim level: -30%"),
         QStringLiteral("A1, dim level decrease by, 30%"),
         {}},
        {"Bright",
         LM12,
         F::Bright,
         X::PresetDimLevel,
         20,
         true,
         QStringLiteral("Lamp (A1): dim level: +20%"),
         QStringLiteral("A1, dim level increase by, 20%"),
         {}},
        {"Preset dim",
         LD11,
         F::ExtendedCode,
         X::PresetDimLevel,
         45,
         true,
         QStringLiteral("Lamp (A1): dim level: 45%"),
         QStringLiteral("A1, dim level, 45%"),
         {}},
        {"Extended code the type does not obey",
         LD11,
         F::ExtendedCode,
         X::OpenShutter,
         45,
         false,
         {},
         {},
         QStringLiteral("Update received for unit that does not exist or for extended code that the unit "
                        "does not support")},
        {"Function the unit does not accept",
         AM12,
         F::Dim,
         X::PresetDimLevel,
         10,
         false,
         {},
         {},
         QStringLiteral(
             "Update received for unit that does not exist or for function that the unit does not support")},
        {"Status request",
         AWM2,
         F::StatusRequest,
         X::PresetDimLevel,
         0,
         true,
         QStringLiteral("Lamp (A1): Status request"),
         QStringLiteral("A1, Status request"),
         {}},
        {"Media On",
         UnitTypeMediaPlayer,
         F::On,
         X::PresetDimLevel,
         0,
         true,
         QStringLiteral("Lamp (A1): Play / Pause"),
         QStringLiteral("A1, Play / Pause"),
         {}},
        {"Media Off",
         UnitTypeMediaPlayer,
         F::Off,
         X::PresetDimLevel,
         0,
         true,
         QStringLiteral("Lamp (A1): Stop"),
         QStringLiteral("A1, Stop"),
         {}},
        {"Media Dim",
         UnitTypeMediaPlayer,
         F::Dim,
         X::PresetDimLevel,
         10,
         true,
         QStringLiteral("Lamp (A1): Previous"),
         QStringLiteral("A1, Previous"),
         {}},
        {"Media Bright",
         UnitTypeMediaPlayer,
         F::Bright,
         X::PresetDimLevel,
         10,
         true,
         QStringLiteral("Lamp (A1): Next"),
         QStringLiteral("A1, Next"),
         {}},
        {"Shut down",
         UnitTypeShutDown,
         F::On,
         X::PresetDimLevel,
         0,
         true,
         QStringLiteral("Lamp (A1): Execute"),
         QStringLiteral("A1, Execute"),
         {}},
        {"Restart",
         UnitTypeRestart,
         F::On,
         X::PresetDimLevel,
         0,
         true,
         QStringLiteral("Lamp (A1): Execute"),
         QStringLiteral("A1, Execute"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGatewayRig rig;
        TFakeDriver &gw = *rig.gateway;
        rig.SetSetting(keys::Controller::TextToSpeechUpdates, true);
        Register(gw, 'A', 1, c.type, QStringLiteral("Lamp"));
        const bool result =
            gw.ApplyUnitFunction(kRemote, 'A', 1, TUnitSet{1}, c.function, c.ext, c.dims, kTime, false, true);
        EXPECT_EQ(result, c.result);
        const QStringList messages = rig.TakeLogMessages();
        EXPECT_EQ(rig.UpdateLines(messages),
                  c.display.isEmpty() ? QStringList{} : QStringList{QStringLiteral("Update: ") + c.display});
        EXPECT_EQ(rig.main->Balloons(), c.display.isEmpty() ? QStringList{} : QStringList{c.display});
        EXPECT_EQ(rig.main->Spoken(), c.speech.isEmpty() ? QStringList{} : QStringList{c.speech});
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(messages.contains(c.log)) << messages.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(rig.clients->Items().size(), c.result ? 1 : 0);
    }
}

TEST_F(GatewayUpdate, ReportSettingsDecideBalloonStampAndSpeech)
{
    const QString local = rig.main->GetLocalIPAddress();
    const struct
    {
        const char *name;
        bool tray, stamp, updates, commands, names;
        QString source;
        QStringList balloons, spoken;
    } cases[] = {
        {"defaults", true, false, false, false, false, kRemote, {QStringLiteral("Lamp (A1): On")}, {}},
        {"tray off", false, false, true, false, false, kRemote, {}, {QStringLiteral("A1, On")}},
        {"time stamp", true, true, false, false, false, kRemote, {QStringLiteral("7:05 Lamp (A1): On")}, {}},
        {"update spoken",
         true,
         false,
         true,
         false,
         false,
         kPLC,
         {QStringLiteral("Lamp (A1): On")},
         {QStringLiteral("A1, On")}},
        {"own command not spoken as update",
         true,
         false,
         true,
         false,
         false,
         local,
         {QStringLiteral("Lamp (A1): On")},
         {}},
        {"own command spoken",
         true,
         false,
         false,
         true,
         false,
         local,
         {QStringLiteral("Lamp (A1): On")},
         {QStringLiteral("A1, On")}},
        {"unit names",
         true,
         false,
         true,
         false,
         true,
         kPLC,
         {QStringLiteral("Lamp (A1): On")},
         {QStringLiteral("Lamp, On")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGatewayRig rig;
        TFakeDriver &gw = *rig.gateway;
        rig.SetSetting(keys::Controller::ShowTrayUpdates, c.tray);
        rig.SetSetting(keys::Controller::IncludeTimestamp, c.stamp);
        rig.SetSetting(keys::Controller::TextToSpeechUpdates, c.updates);
        rig.SetSetting(keys::Controller::TextToSpeechCommands, c.commands);
        rig.SetSetting(keys::Controller::SpeakOutUnitNames, c.names);
        Register(gw, 'A', 1, LM12, QStringLiteral("Lamp"));
        gw.UpdateUnitFunction(c.source, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0,
                              EncodeDateTime(2026, 6, 1, 7, 5));
        EXPECT_EQ(rig.main->Balloons(), c.balloons);
        EXPECT_EQ(rig.main->Spoken(), c.spoken);
        EXPECT_EQ(rig.UpdateLines(rig.TakeLogMessages()),
                  QStringList{QStringLiteral("Update: Lamp (A1): On")});
    }
}

TEST_F(GatewayUpdate, AddressedUnitsFollowReportedUnitFunctions)
{
    Register(g, 'B', 2, LM12, QStringLiteral("Lamp"));
    g.UpdateUnitFunction(kPLC, 'B', 2, TUnitSet{2, 4}, F::On, X::PresetDimLevel, 0, kTime);
    EXPECT_EQ(g.LastAddressedHouse(), 'B');
    EXPECT_EQ(g.AddressedUnits('B'), (TUnitSet{2, 4}));
    // A replay and an extended code leave them alone.
    g.ApplyUnitFunction(kPLC, 'C', 2, TUnitSet{2}, F::On, X::PresetDimLevel, 0, kTime, true, false);
    g.UpdateUnitFunction(kPLC, 'D', 2, TUnitSet{2}, F::ExtendedCode, X::PresetDimLevel, 0, kTime);
    EXPECT_EQ(g.LastAddressedHouse(), 'B');
    EXPECT_TRUE(g.AddressedUnits('C').Empty());
    EXPECT_TRUE(g.AddressedUnits('D').Empty());
}

TEST_F(GatewayUpdate, ReplayOnlyChangesTheTables)
{
    rig.SetSetting(keys::Controller::TextToSpeechUpdates, true);
    Settings().Write(keys::Scripting::Script, QStringLiteral("/bin/true"));
    Register(g, 'A', 1, UnitTypeShutDown, QStringLiteral("PC"));
    Register(g, 'A', 2, UnitTypeMediaPlayer, QStringLiteral("Player"));
    g.ApplyDeviceFunction(kRemote, 'A', TUnitSet{1, 2}, F::On, X::PresetDimLevel, 0, kTime, true, false);
    EXPECT_TRUE(g.UnitState('A', 1).On);
    EXPECT_TRUE(g.UnitState('A', 2).On);
    EXPECT_TRUE(rig.power->Requests().isEmpty());
    EXPECT_TRUE(rig.players->Offered().isEmpty());
    EXPECT_TRUE(rig.TakeLogMessages().isEmpty());
    EXPECT_TRUE(rig.main->Balloons().isEmpty());
    EXPECT_TRUE(rig.main->Spoken().isEmpty());
    EXPECT_TRUE(rig.clients->Items().isEmpty());
    EXPECT_TRUE(rig.script->Starts().isEmpty());
}

// ---- House-wide functions -------------------------------------------------------------------

TEST_F(GatewayUpdate, HouseWideFunctions)
{
    const struct
    {
        const char *name;
        THouseCode house;
        F function;
        X ext;
        QString text;
        QStringList on; // units on afterwards (all start as listed in `before`)
    } cases[] = {
        {"All units off",
         'A',
         F::AllUnitsOff,
         X::PresetDimLevel,
         QStringLiteral("A: All units off"),
         {QStringLiteral("A3"), QStringLiteral("B3"), QStringLiteral("B1")}},
        {"All lights on",
         'A',
         F::AllLightsOn,
         X::PresetDimLevel,
         QStringLiteral("A: All lights on"),
         {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("A4"),
          QStringLiteral("B3"), QStringLiteral("B1")}},
        {"All lights off",
         'A',
         F::AllLightsOff,
         X::PresetDimLevel,
         QStringLiteral("A: All lights off"),
         {QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("B3"), QStringLiteral("B1")}},
        {"Open all shutters",
         'B',
         F::ExtendedCode,
         X::OpenAllShutters,
         QStringLiteral("B: Open all shutters"),
         {QStringLiteral("A2"), QStringLiteral("B3"), QStringLiteral("B1")}},
        {"Open all shutters for all house codes",
         'C',
         F::ExtendedCode,
         X::OpenAllShuttersAllHouseCodes,
         QStringLiteral("Open all shutters for all house codes"),
         {QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("B3"), QStringLiteral("B1")}},
        {"All units on (extended)",
         'A',
         F::ExtendedCode,
         X::AllUnitsOnExtended,
         QStringLiteral("A: All units on (extended)"),
         {QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("B3"),
          QStringLiteral("B1")}},
        {"Close all shutters for all house codes",
         'C',
         F::ExtendedCode,
         X::CloseAllShuttersAllHouseCodes,
         QStringLiteral("Close all shutters for all house codes"),
         {QStringLiteral("A2"), QStringLiteral("B1")}},
        {"Close all shutters",
         'B',
         F::ExtendedCode,
         X::CloseAllShutters,
         QStringLiteral("B: Close all shutters"),
         {QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("B1")}},
        {"All units off (extended)",
         'A',
         F::ExtendedCode,
         X::AllUnitsOffExtended,
         QStringLiteral("A: All units off (extended)"),
         {QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("B3"), QStringLiteral("B1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGatewayRig rig;
        TFakeDriver &gw = *rig.gateway;
        Register(gw, 'A', 1, LM12, QStringLiteral("Lamp"));
        Register(gw, 'A', 2, AM12, QStringLiteral("Fan"));
        Register(gw, 'A', 3, SW10, QStringLiteral("Shutter"));
        Register(gw, 'B', 3, SW10, QStringLiteral("Shutter 2"));
        Register(gw, 'A', 4, LD11, QStringLiteral("Dimmer"));
        Register(gw, 'B', 1, LM12, QStringLiteral("Lamp 2"));
        // A2, B3 and B1 on, and A3 unless the case opens shutters; A1 and A4 off at level 50.
        const bool opening = c.ext == X::OpenAllShutters || c.ext == X::OpenAllShuttersAllHouseCodes;
        gw.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::Bright, X::PresetDimLevel, 0, kTime - OneHour);
        gw.SetUnitStatus('A', 1, false, false, 50);
        gw.SetUnitStatus('A', 2, true, true, 100);
        gw.SetUnitStatus('A', 3, !opening, !opening, 100);
        gw.SetUnitStatus('B', 3, !opening, !opening, 100);
        gw.SetUnitStatus('A', 4, false, false, 50);
        gw.SetUnitStatus('B', 1, true, true, 100);
        rig.TakeLogMessages();
        rig.clients->Clear();
        rig.main->Clear();
        const TUnitSet addressedBefore = gw.AddressedUnits('A');

        gw.UpdateGlobalFunction(kPLC, c.house, c.function, c.ext, kTime);
        QStringList on;
        for (const QString &a : {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"),
                                 QStringLiteral("A4"), QStringLiteral("B3"), QStringLiteral("B1")}) {
            const TX10Address address = *ParseAddress(a);
            const TUnitState s = gw.UnitState(address.House, address.Unit);
            EXPECT_EQ(s.On, s.CommandedOn) << a.toStdString();
            if (s.On)
                on.append(a);
        }
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(rig.UpdateLines(rig.TakeLogMessages()), QStringList{QStringLiteral("Update: ") + c.text});
        EXPECT_EQ(rig.main->Balloons(), QStringList{c.text});
        EXPECT_EQ(rig.clients->Items(),
                  QStringList{QStringLiteral("DeviceStatus ") + QChar(c.house) + QStringLiteral("1 ") +
                              FunctionName(c.function) + QLatin1Char(' ') + ExtendedCodeName(c.ext) +
                              QStringLiteral(" 0 PLC")});
        const bool clears = c.house == 'A' && (c.function == F::AllUnitsOff || c.function == F::AllLightsOff);
        EXPECT_EQ(gw.AddressedUnits('A'), clears ? TUnitSet{} : addressedBefore);
    }
}

TEST_F(GatewayUpdate, LevelOfSwitchedOnUnitsIs100)
{
    Register(g, 'A', 4, LD11, QStringLiteral("Dimmer"));
    g.SetUnitStatus('A', 4, false, false, 30);
    g.UpdateGlobalFunction(kPLC, 'A', F::ExtendedCode, X::AllUnitsOnExtended, kTime);
    EXPECT_EQ(g.UnitState('A', 4).DimLevel, 100);
    EXPECT_TRUE(g.UnitState('A', 4).On);
}

// ---- Media player ----------------------------------------------------------------------------

TEST_F(GatewayUpdate, HeardMediaOnIsHeldBackAndDroppedBeforeADim)
{
    Register(g, 'A', 1, UnitTypeMediaPlayer, QStringLiteral("Player"));
    g.ProcessDeviceFunction(kPLC, 'A', TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime);
    EXPECT_TRUE(g.MediaOnPending());
    EXPECT_TRUE(rig.players->Offered().isEmpty());
    g.ProcessDeviceFunction(kPLC, 'A', TUnitSet{1}, F::Dim, X::PresetDimLevel, 10, kTime);
    ASSERT_TRUE(WaitUntil([&] { return !g.MediaOnPending(); }));
    const QStringList messages = rig.TakeLogMessages();
    EXPECT_TRUE(messages.contains(QStringLiteral("Filtered On command for media player")));
    EXPECT_EQ(rig.UpdateLines(messages), QStringList{QStringLiteral("Update: Player (A1): Previous")});
    ASSERT_EQ(rig.players->Offered().size(), 1);
    EXPECT_EQ(rig.players->Offered()[0].second, TMediaCommand::PreviousTrack);
}

TEST_F(GatewayUpdate, HeardMediaOnAlonePlaysAfterTheFilter)
{
    Register(g, 'A', 1, UnitTypeMediaPlayer, QStringLiteral("Player"));
    g.ProcessDeviceFunction(kPLC, 'A', TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime);
    // A second On replaces the first without restarting the timer.
    g.ProcessDeviceFunction(kPLC, 'A', TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime + OneSecond);
    ASSERT_TRUE(WaitUntil([&] { return !g.MediaOnPending(); }));
    ASSERT_EQ(rig.players->Offered().size(), 1);
    EXPECT_EQ(rig.players->Offered()[0].second, TMediaCommand::PlayPause);
    EXPECT_EQ(g.UnitState('A', 1).ChangeTime, kTime + OneSecond);
    // From any other source the On acts at once.
    g.ProcessDeviceFunction(kRemote, 'A', TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime + OneMinute);
    EXPECT_FALSE(g.MediaOnPending());
    EXPECT_EQ(rig.players->Offered().size(), 2);
}

// ---- Computer-side units and macro units ---------------------------------------------------

TEST_F(GatewayUpdate, ComputerUnitsActOnlyOnTheLocalController)
{
    const struct
    {
        TUnitType type;
        TPowerAction action;
    } cases[] = {
        {UnitTypeShutDown, TPowerAction::PowerOff},
        {UnitTypeRestart, TPowerAction::Reboot},
        {UnitTypeSleep, TPowerAction::Suspend},
        {UnitTypeHibernate, TPowerAction::Hibernate},
    };
    for (const auto &c : cases) {
        for (bool local : {true, false}) {
            SCOPED_TRACE(std::to_string(c.type) + (local ? " local" : " client"));
            TGatewayRig rig(local ? TInterfaceKind::CM11A : TInterfaceKind::Network);
            TFakeDriver &gw = *rig.gateway;
            if (!local)
                gw.SetCapabilities(ServedCapabilities(int(TInterfaceKind::CM11A)));
            Register(gw, 'A', 1, c.type, QStringLiteral("PC"));
            EXPECT_TRUE(
                gw.UpdateUnitFunction(kRemote, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime));
            EXPECT_TRUE(gw.UnitState('A', 1).On);
            EXPECT_EQ(rig.UpdateLines(rig.TakeLogMessages()),
                      QStringList{QStringLiteral("Update: PC (A1): Execute")});
            if (local) {
                EXPECT_TRUE(rig.power->WaitForRequests(1, 20s));
            }
            rig.gateway->SetComputerSideUnits(nullptr); // waits for standby threads
            EXPECT_EQ(rig.power->Requests(), local ? QList<TPowerAction>{c.action} : QList<TPowerAction>{});
        }
    }
}

TEST_F(GatewayUpdate, MixedUnitSetActsLocallyAndQueuesTheRest)
{
    Register(g, 'A', 1, UnitTypeMediaPlayer, QStringLiteral("Player"));
    Register(g, 'A', 2, LM12, QStringLiteral("Lamp"));
    Register(g, 'A', 3, LM12, QStringLiteral("Lamp 2"));
    const QString local = rig.main->GetLocalIPAddress();
    g.QueueUnitFunction(local, 'A', TUnitSet{1, 2, 3}, F::Off);
    // The player stopped before the call returned; the lamps wait in the queue.
    EXPECT_EQ(rig.players->Offered().size(), 1);
    ASSERT_EQ(g.OutgoingQueue().Size(), 1u);
    auto command = g.OutgoingQueue().PopFront();
    ASSERT_EQ(command->Kind, TCommandKind::DeviceFunction);
    EXPECT_EQ(static_cast<TDeviceFunctionCommand &>(*command).Units, (TUnitSet{2, 3}));

    // Only computer-side units: nothing queued.
    g.QueueUnitFunction(local, 'A', TUnitSet{1}, F::On);
    EXPECT_EQ(g.OutgoingQueue().Size(), 0u);
    EXPECT_EQ(rig.players->Offered().size(), 2);

    // The network client queues everything so that its server acts.
    g.SetDirect(false);
    g.QueueUnitFunction(local, 'A', TUnitSet{1, 2}, F::On);
    EXPECT_EQ(rig.players->Offered().size(), 2);
    ASSERT_EQ(g.OutgoingQueue().Size(), 1u);
    command = g.OutgoingQueue().PopFront();
    EXPECT_EQ(static_cast<TDeviceFunctionCommand &>(*command).Units, (TUnitSet{1, 2}));
}

TEST_F(GatewayUpdate, MacroUnitRunsTheMatchingMacroOnTheComputer)
{
    Register(g, 'A', 3, UnitTypeMacro, QStringLiteral("Scene"));
    const struct
    {
        const char *name;
        TDeviceMacroInfo info;
        F function;
        bool runs;
    } cases[] = {
        {"plain On macro", {}, F::On, true},
        {"plain Off macro", {}, F::Off, true},
        {"On macro stored in the controller", {{true, false}, {}, {}}, F::On, false},
        {"On macro triggered directly", {{false, true}, {}, {}}, F::On, false},
        {"Off stored, On plain: Off", {{}, {true, false}, {}}, F::Off, false},
        {"On stored, Off plain: Off", {{true, false}, {}, {}}, F::Off, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGatewayRig rig;
        TFakeDriver &gw = *rig.gateway;
        Register(gw, 'A', 3, UnitTypeMacro, QStringLiteral("Scene"));
        rig.house->SetDevice('A', 3, c.info);
        gw.ProcessDeviceFunction(kPLC, 'A', TUnitSet{3}, c.function, X::PresetDimLevel, 0, kTime);
        // Heard from the power line, the macro runs with the empty source.
        const QString run = QStringLiteral("A3 ") + FunctionName(c.function) + QStringLiteral(" ");
        EXPECT_EQ(rig.house->MacroRuns(), c.runs ? QStringList{run} : QStringList{});
        // Run on the computer: no state change and no report. Otherwise the unit is updated
        // and reported only through the clients (and the script).
        EXPECT_EQ(gw.UnitState('A', 3).On, !c.runs && c.function == F::On);
        EXPECT_TRUE(rig.UpdateLines(rig.TakeLogMessages()).isEmpty());
        EXPECT_EQ(rig.clients->Items().size(), c.runs ? 0 : 1);
    }
}

TEST_F(GatewayUpdate, RunMacroUnitTestsTheFlagOfTheMatchingMacro)
{
    Register(g, 'A', 3, UnitTypeMacro, QStringLiteral("Scene"));
    TDeviceMacroInfo info;
    info.OnMacro.DirectTrigger = true;
    info.DimDuration = TDimDuration::Minute1;
    rig.house->SetDevice('A', 3, info);
    g.RunMacroUnit('A', 3, F::On, X::PresetDimLevel, 0, QStringLiteral("src"));
    g.RunMacroUnit('A', 3, F::Off, X::PresetDimLevel, 0, QStringLiteral("src"));
    EXPECT_EQ(g.Calls(), QStringList{QStringLiteral(
                             "DeviceFunction src A 3 On Preset dim level 0 1 minute resend=0 trigger=1")});
    EXPECT_EQ(rig.house->MacroRuns(), QStringList{QStringLiteral("A3 Off src")});
    // No device at the address: nothing.
    g.RunMacroUnit('A', 4, F::On, X::PresetDimLevel, 0, QStringLiteral("src"));
    EXPECT_EQ(g.Calls().size(), 1);
    EXPECT_EQ(rig.house->MacroRuns().size(), 1);
}

// ---- The user script ------------------------------------------------------------------------

TEST_F(GatewayUpdate, ScriptArgumentsForUnitAndHouseFunctions)
{
    Register(g, 'B', 7, LM12, QStringLiteral("Lamp \"x\""));
    const QStringList unit =
        g.ScriptArguments(kPLC, 'B', 7, F::Dim, X::PresetDimLevel, 30, EncodeDateTime(2026, 6, 1, 7, 5));
    EXPECT_EQ(unit,
              (QStringList{DateTimeToStr(EncodeDateTime(2026, 6, 1, 7, 5)), kPLC, QStringLiteral("B"),
                           QStringLiteral("7"), QStringLiteral("Dim"), QStringLiteral("Preset dim level"),
                           QStringLiteral("30"), QStringLiteral("Lamp \"x\"")}));
    const QStringList house = g.ScriptArguments(kPLC, 'B', 1, F::AllUnitsOff, X::PresetDimLevel, 0, kTime);
    EXPECT_EQ(house.size(), 8);
    EXPECT_EQ(house[7], QStringLiteral("B"));

    Settings().Write(keys::Scripting::Script, QStringLiteral("/opt/s/run.sh"));
    rig.script->SetResult(false, QStringLiteral("No such file"));
    g.UpdateGlobalFunction(kPLC, 'B', F::AllLightsOn, X::PresetDimLevel, kTime);
    ASSERT_EQ(rig.script->Starts().size(), 1);
    EXPECT_EQ(rig.script->Starts()[0].program, QStringLiteral("/opt/s/run.sh"));
    EXPECT_EQ(rig.script->Starts()[0].workingDirectory, QStringLiteral("/opt/s"));
    EXPECT_EQ(rig.script->Starts()[0].arguments[3], QStringLiteral("1"));
    EXPECT_EQ(rig.script->Starts()[0].arguments[6], QStringLiteral("0"));
    const QStringList messages = rig.TakeLogMessages();
    EXPECT_TRUE(messages.contains(QStringLiteral("Executing script: /opt/s/run.sh")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Executing script failed with error: No such file")));
}

TEST_F(GatewayUpdate, ScriptGetsEightLiteralArgumentsAndNoShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scriptPath = dir.filePath(QStringLiteral("hook.sh"));
    {
        QFile script(scriptPath);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes its argument count, then each argument on a line of its own, into its folder.
        script.write(
            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > args.tmp\n"
            "mv args.tmp args.txt\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString name = QStringLiteral("Lamp \"x\" $(touch p)");
    Register(g, 'A', 1, LM12, name);
    g.SetScriptLauncher(nullptr); // the real launcher
    Settings().Write(keys::Scripting::Script, scriptPath);
    g.UpdateUnitFunction(kPLC, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime);
    const QString argsPath = dir.filePath(QStringLiteral("args.txt"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(argsPath); }));
    QFile args(argsPath);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("8"));
    EXPECT_EQ(lines.mid(1), g.ScriptArguments(kPLC, 'A', 1, F::On, X::PresetDimLevel, 0, kTime));
    EXPECT_EQ(lines[8], name);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("p"))));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("p"))));
    EXPECT_TRUE(rig.TakeLogMessages().contains(QStringLiteral("Executing script was a great success")));
}
