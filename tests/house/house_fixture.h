#pragma once

#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "support/fake_house_services.h"
#include "support/gateway_fixture.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace lumidor::test {

// A house wired to a recording controller and a fake shell, one room, pictures in a fresh folder.
class HouseFixture : public ::testing::Test
{
protected:
    HouseFixture()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        room = house.AddRoom();
    }

    TDevice *Add(TUnitType type) { return house.CreateDevice(*room, type); }
    // A device at a chosen address.
    TDevice *AddAt(TUnitType type, THouseCode h, TUnitCode u)
    {
        return room->AddDevice(TDevice::CreateAt(house, type, h, u));
    }

    QTemporaryDir dataDir;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    TRoom *room = nullptr;
};

} // namespace lumidor::test
