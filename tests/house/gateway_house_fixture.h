#pragma once

#include "house/gateway_controller.h"
#include "house/module_programming.h"
#include "house_fixture.h"

namespace lumidor::test {

// A house on a controller object whose fake driver records what reaches it, one room, and the
// programming procedures' view of the same controller.
class GatewayHouseFixture : public ::testing::Test
{
protected:
    GatewayHouseFixture()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        room = house.AddRoom();
    }
    ~GatewayHouseFixture() override { house.ClearRooms(); }

    TDevice *AddAt(TUnitType type, THouseCode h, TUnitCode u)
    {
        return room->AddDevice(TDevice::CreateAt(house, type, h, u));
    }

    QTemporaryDir dataDir;
    TGatewayRig rig;
    TGatewayHouseController controller{*rig.gateway};
    TGatewayProgrammingController programming{*rig.gateway};
    TFakeHouseShell shell;
    THouse house;
    TRoom *room = nullptr;
};

} // namespace lumidor::test
