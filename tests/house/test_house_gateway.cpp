// lumidor-test: threaded
// The house on a controller object (the fake driver behind the real queue): what a click sends
// reaches the driver, and a macro unit switched through the controller runs its macro.

#include "house_fixture.h"

#include "house/gateway_controller.h"
#include "support/wait_until.h"

namespace lumidor::test {
namespace {

class HouseOnGateway : public ::testing::Test
{
protected:
    HouseOnGateway()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        rig.gateway->SetHouseLookup(house.Lookup());
        room = house.AddRoom();
    }
    ~HouseOnGateway() override
    {
        rig.gateway->SetActive(false);
        rig.gateway->SetHouseLookup(nullptr);
    }

    QTemporaryDir dataDir;
    TGatewayRig rig;
    TGatewayHouseController controller{*rig.gateway};
    TFakeHouseShell shell;
    THouse house;
    TRoom *room = nullptr;
};

TEST_F(HouseOnGateway, ClickOnAnOffDimmerReachesTheDriver)
{
    TDevice *lamp = house.CreateDevice(*room, 7); // LM12 on A1
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(rig.gateway->UnitState('A', 1).Type, 7);
    EXPECT_EQ(rig.gateway->UnitState('A', 1).Name, QStringLiteral("LM12"));
    rig.gateway->SetUnitStatus('A', 1, false, false, 40);
    lamp->UpdateState();
    rig.gateway->SetActive(true);
    lamp->DeviceClick();
    ASSERT_TRUE(WaitUntil([&] { return rig.gateway->CallCount(TFakeDriver::Op::DeviceFunction) == 2; }));
    const QStringList calls = rig.gateway->Calls().filter(QStringLiteral("DeviceFunction"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].contains(QStringLiteral(" A 1 On "))) << calls[0].toStdString();
    EXPECT_TRUE(calls[1].contains(QStringLiteral(" A 1 Dim Preset dim level 60 "))) << calls[1].toStdString();
    house.RemoveDeviceFromRoom(lamp);
    EXPECT_EQ(rig.gateway->UnitState('A', 1).Type, 0);
}

TEST_F(HouseOnGateway, MacroUnitSwitchedThroughTheControllerRunsItsMacro)
{
    house.CreateDevice(*room, 1);                              // AM12 on A1
    TDevice *macro = house.CreateDevice(*room, UnitTypeMacro); // A2
    macro->SetCaption(QStringLiteral("Night"));
    macro->OffMacro->Add(TMacroAction('A', 1, TX10Function::Off, {}, 0, {}, false, 0));
    macro->MacrosChanged();
    rig.gateway->SetActive(true);
    rig.gateway->QueueUnitFunction(QStringLiteral("PLC"), 'A', TUnitSet{2}, TX10Function::Off);
    ASSERT_TRUE(WaitUntil([&] { return !shell.MacroRuns.isEmpty(); }));
    EXPECT_EQ(shell.MacroRuns,
              (QStringList{QStringLiteral("run src=PLC name=Night"), QStringLiteral("A 1 Off delay=0")}));
}

} // namespace
} // namespace lumidor::test
