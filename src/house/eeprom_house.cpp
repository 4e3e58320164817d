#include "house/eeprom_house.h"

#include "house/device.h"
#include "house/house.h"

namespace lumidor {

std::vector<TEepromDevice> TEepromHouse::Devices() const
{
    std::vector<TEepromDevice> list;
    const THouse *house = m_house();
    if (house == nullptr)
        return list;
    for (TDevice *device : house->Devices())
        list.push_back({device, device->Timers.get(), device->Caption()});
    return list;
}

const IDeviceInfo *TEepromHouse::FindDevice(THouseCode house, TUnitCode unit) const
{
    const THouse *current = m_house();
    return current != nullptr ? current->FindDevice(house, unit) : nullptr;
}

} // namespace lumidor
