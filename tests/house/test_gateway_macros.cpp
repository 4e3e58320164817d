// lumidor-test: threaded
// Macros sent, run and replayed through a wired controller object on the fake driver.
#include "house/gateway_macros.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "support/fake_macro_services.h"
#include "support/gateway_fixture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;
using namespace std::chrono_literals;

namespace {

constexpr TUnitType LM12 = 7;

// The remaining constructor arguments are fixed, and MinutesToTime turns the delay into a
// date-time. With the defaults, Act('A', 3, TX10Function::Off) is an undelayed Off for A3; a
// fourth argument of 1 makes it wait one minute.
TMacroAction Act(THouseCode house, TUnitCode unit, TX10Function function, int delayMinutes = 0, int dims = 0,
                 bool brightenFirst = false)
{
    return TMacroAction(house, unit, function, TExtendedCode::PresetDimLevel, TDimLevel(dims),
                        TDimDuration::Seconds3_7, brightenFirst, MinutesToTime(delayMinutes));
}

class GatewayMacros : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (TUnitCode u = 1; u <= 3; ++u)
            g.SetUnitDevice('A', u, LM12, UnitTypeTable[LM12].StandardFunctions, QStringLiteral("Lamp"));
        g.SetUnitDevice('B', 1, UnitTypeMacro, UnitTypeTable[UnitTypeMacro].StandardFunctions,
                        QStringLiteral("M"));
    }

    // Declaration order matters: the driver reference comes from the rig and the controller is
    // built on the driver, so each must be initialised after the one before it and destroyed ahead
    // of it.
    TGatewayRig rig;
    TFakeDriver &g = *rig.gateway;
    TGatewayMacroController controller{g};
};

TEST_F(GatewayMacros, TablesComeFromTheController)
{
    EXPECT_EQ(controller.UnitType('A', 2), LM12);
    EXPECT_EQ(controller.UnitType('B', 1), UnitTypeMacro);
    EXPECT_TRUE(controller.UnitFunctions('A', 2).Contains(TX10Function::Dim));
    EXPECT_TRUE(controller.UnitFunctions('C', 9).Empty());

    TMacroActionList macro;
    macro.Add(Act('A', 1, TX10Function::AllLightsOn));
    macro.Add(Act('B', 1, TX10Function::On));
    TFakeMacroShell shell;
    // B1 is a macro unit, so its action is taken out and the All lights on action remains.
    EXPECT_TRUE(macro.RemoveMacroAddresses(controller, shell));
    EXPECT_EQ(macro.Count(), 1);
    EXPECT_FALSE(macro.RemoveDeviceActions(controller, 'A', 3)) << "A1 and A2 still take On";
}

TEST_F(GatewayMacros, HeadNowGoesStraightToTheDriver)
{
    TMacroActionList macro;
    macro.Add(Act('A', 1, TX10Function::Dim, 0, 0, true));
    macro.Execute(controller, nullptr, QStringLiteral("web"), TMacroHead::Now, TMacroOrigin::Shown);
    const QStringList calls = g.Calls();
    ASSERT_EQ(calls.size(), 1);
    // The two blanks enclose an empty source field: "web" does not reach the driver on this path,
    // while the threaded run below does pass its source on. A Dim of zero with brighten first goes
    // out as Bright.
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("DeviceFunction  A 1 Bright"))) << calls[0].toStdString();
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral("trigger=0"))) << calls[0].toStdString();
}

TEST_F(GatewayMacros, ThreadQueuesThroughTheOutgoingThread)
{
    TFakeMacroShell shell;
    TMacroRunner runner(shell);
    // A macro minute lasts 5 ms here, so the delayed A3 action comes due almost at once.
    runner.MinuteLength = 5ms;
    TMacroActionList macro;
    macro.Add(Act('A', 1, TX10Function::On));
    macro.Add(Act('A', 2, TX10Function::On));
    macro.Add(Act('A', 3, TX10Function::Off, 1));
    g.SetActive(true);
    macro.Execute(controller, &runner, QStringLiteral("10.0.0.9"), TMacroHead::InThread, TMacroOrigin::Shown);
    // Both conditions are needed: an idle runner has only queued its work, and the driver is
    // called from another thread.
    ASSERT_TRUE(
        WaitUntil([&] { return runner.Idle() && g.CallCount(TFakeDriver::Op::DeviceFunction) == 2; }));
    const QStringList calls = g.Calls().filter(QStringLiteral("DeviceFunction"));
    ASSERT_EQ(calls.size(), 2);
    // A1 and A2 share function and moment, so they are merged; three actions give two calls.
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("DeviceFunction 10.0.0.9 A 1,2 On")))
        << calls[0].toStdString();
    EXPECT_TRUE(calls[1].startsWith(QStringLiteral("DeviceFunction 10.0.0.9 A 3 Off")))
        << calls[1].toStdString();
    runner.StopAndWait(TPCMacroKind::All);
}

TEST_F(GatewayMacros, ReplayChangesTheTablesOnly)
{
    TMacroActionList macro;
    macro.Add(Act('A', 1, TX10Function::On, 5));
    macro.Add(Act('A', 2, TX10Function::On, 5));
    const TDateTime start = EncodeDateTime(2026, 6, 1, 12, 0);
    // Delays add up: A1 comes due after 5 minutes and A2 after 5 + 5 = 10, while the replay stops
    // at 7. Only A1 is applied and taken from the list, which leaves one action.
    macro.ApplyUntil(controller, QStringLiteral("10.0.0.9"), start, start + MinutesToTime(7));
    EXPECT_TRUE(g.UnitState('A', 1).On);
    EXPECT_FALSE(g.UnitState('A', 2).On);
    EXPECT_EQ(macro.Count(), 1);
    EXPECT_EQ(g.Calls().size(), 0) << "nothing was sent";
}

} // namespace
