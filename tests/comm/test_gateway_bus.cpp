// lumidor-test: dbus threaded
// The controller object's computer-side units against mock media players and a mock logind
// on the private bus: live updates reach them, replays and network clients never do.
#include "comm/computer_units.h"
#include "comm/gateway.h"
#include "support/gateway_fixture.h"
#include "support/mock_logind.h"
#include "support/mock_mpris_player.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;
using F = TX10Function;
using X = TExtendedCode;

namespace {

const QString kSource = QStringLiteral("192.168.1.10");
const TDateTime kTime = EncodeDateTime(2026, 6, 1, 12, 0);

class GatewayOnBus : public ::testing::Test
{
protected:
    GatewayOnBus()
    {
        // Created after the mocks, so every call goes to them.
        rig.gateway->SetComputerSideUnits(TComputerSideUnits::CreateDefault());
        for (auto [unit, type] : {std::pair<TUnitCode, TUnitType>{1, UnitTypeMediaPlayer},
                                  {2, UnitTypeShutDown},
                                  {3, UnitTypeRestart}})
            rig.gateway->SetUnitDevice('A', unit, type, UnitTypeTable[type].StandardFunctions,
                                       QStringLiteral("PC"));
    }

    TMockLogind logind;
    TMockMprisPlayer player{QStringLiteral("org.mpris.MediaPlayer2.lumidortest")};
    TGatewayRig rig;
};

} // namespace

TEST_F(GatewayOnBus, LocalCommandsReachThePlayerAndLogind)
{
    TFakeDriver &g = *rig.gateway;
    for (F f : {F::On, F::Off, F::Dim, F::Bright})
        g.QueueDeviceFunction(kSource, 'A', TUnitSet{1}, f, X::PresetDimLevel, 10, TDimDuration::Seconds3_7,
                              true);
    EXPECT_EQ(player.Calls(), (QStringList{QStringLiteral("PlayPause"), QStringLiteral("Stop"),
                                           QStringLiteral("Previous"), QStringLiteral("Next")}));
    logind.ClearCalls();
    g.QueueUnitFunction(kSource, 'A', TUnitSet{2, 3}, F::On);
    EXPECT_EQ(logind.CallsOf(QStringLiteral("PowerOff")), QStringList{QStringLiteral("PowerOff false")});
    EXPECT_EQ(logind.CallsOf(QStringLiteral("Reboot")), QStringList{QStringLiteral("Reboot false")});
    EXPECT_EQ(g.OutgoingQueue().Size(), 0u); // nothing went towards the power line
}

TEST_F(GatewayOnBus, ReplaysAndNetworkClientsMakeNoCalls)
{
    TFakeDriver &g = *rig.gateway;
    logind.ClearCalls();
    g.ApplyDeviceFunction(kSource, 'A', TUnitSet{1, 2, 3}, F::On, X::PresetDimLevel, 0, kTime,
                          {.Replay = true, .TriggerMacro = false});
    EXPECT_TRUE(g.UnitState('A', 2).On);

    // A client shows what its server reports but does not act on it.
    g.SetKind(TInterfaceKind::Network);
    g.SetDirect(false);
    g.UpdateUnitFunction(kSource, 'A', 1, TUnitSet{1}, F::On, X::PresetDimLevel, 0, kTime + OneMinute);
    g.UpdateUnitFunction(kSource, 'A', 2, TUnitSet{2}, F::On, X::PresetDimLevel, 0, kTime + OneMinute);
    EXPECT_EQ(rig.UpdateLines(rig.TakeLogMessages()),
              (QStringList{QStringLiteral("Update: PC (A1): Play / Pause"),
                           QStringLiteral("Update: PC (A2): Execute")}));
    // The client sends its own commands for these units to its server.
    g.QueueUnitFunction(kSource, 'A', TUnitSet{2}, F::On);
    EXPECT_EQ(g.OutgoingQueue().Size(), 1u);

    EXPECT_TRUE(player.Calls().isEmpty());
    EXPECT_TRUE(logind.CallsOf(QStringLiteral("PowerOff")).isEmpty());
    EXPECT_TRUE(logind.CallsOf(QStringLiteral("Reboot")).isEmpty());
}
