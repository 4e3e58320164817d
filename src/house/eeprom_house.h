#pragma once

// The house as the interface-memory image builder reads it: every device of every room, rooms
// in page order and each room's devices in order, with its timers and caption. It reads the
// house at the moment the builder asks, so it never holds on to a device.
//
// Main thread, or while a modal progress window keeps the house from being edited.

#include "house/eeprom.h"

#include <functional>

namespace lumidor {

class THouse;

class TEepromHouse final : public IEepromHouse
{
public:
    explicit TEepromHouse(const THouse &house) : m_house([&house] { return &house; }) {}
    // The house of the moment; nullptr stands for a house without devices (the window's house
    // comes after the builder and goes before it).
    explicit TEepromHouse(std::function<const THouse *()> house) : m_house(std::move(house)) {}

    std::vector<TEepromDevice> Devices() const override;
    const IDeviceInfo *FindDevice(THouseCode house, TUnitCode unit) const override;

private:
    std::function<const THouse *()> m_house;
};

} // namespace lumidor
