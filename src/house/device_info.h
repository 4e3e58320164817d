#pragma once

#include "comm/unit_types.h"
#include "comm/x10.h"

namespace lumidor {

class TMacroActionList;

// What timers and macros need to know of a device. The house's device implements it; timers keep
// a pointer to their device (not owned) and ask it at the moment a macro is built, so a changed
// address, type or macro is always seen.
class IDeviceInfo
{
public:
    virtual ~IDeviceInfo() = default;
    virtual THouseCode GetHouse() const = 0;
    virtual TUnitCode GetUnit() const = 0;
    virtual TUnitType GetUnitType() const = 0;
    virtual TDimDuration GetDimDuration() const = 0;
    // The device's Active flag: an inactive device takes no part in macros and timers.
    virtual bool IsActive() const = 0;
    // True when the unit's functions with the current controller hold On. Without it the timer
    // button is hidden and the timers, though kept, run nowhere.
    virtual bool AcceptsOn() const = 0;
    // The device's own On and Off macros (the device owns them).
    virtual const TMacroActionList &GetOnMacro() const = 0;
    virtual const TMacroActionList &GetOffMacro() const = 0;
};

// The house's device registry as macros see it.
class IDeviceLookup
{
public:
    virtual ~IDeviceLookup() = default;
    // The device at the address, or nullptr when the house has none there.
    virtual const IDeviceInfo *FindDevice(THouseCode house, TUnitCode unit) const = 0;
};

} // namespace lumidor
