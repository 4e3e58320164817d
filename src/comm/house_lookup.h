#pragma once

// What the controller object asks of the house about the device at an address: whether it is
// there and how its On and Off macros are flagged, and to run one of them on the computer.
// The house implements it; every call may come from any thread, and nothing it returns points
// into the house, so a worker never holds a device that the main thread removes meanwhile.

#include "comm/x10.h"

#include <QString>

#include <optional>

namespace lumidor {

// One of a device's two macros, as the controller needs to see it.
struct TMacroFlags
{
    bool StoreInInterface = false; // the controller runs it from its memory
    bool DirectTrigger = false;    // the controller triggers it directly
};

// What the controller needs of a device at an address (a copy).
struct TDeviceMacroInfo
{
    TMacroFlags OnMacro;
    TMacroFlags OffMacro;
    TDimDuration DimDuration = TDimDuration::Seconds3_7;

    const TMacroFlags &MacroFor(bool on) const { return on ? OnMacro : OffMacro; }
};

class IHouseLookup
{
public:
    virtual ~IHouseLookup() = default;

    // The device at the address; std::nullopt when there is none.
    virtual std::optional<TDeviceMacroInfo> DeviceMacroInfo(THouseCode house, TUnitCode unit) const = 0;
    // Starts the device's On macro (`on`) or Off macro on the computer with the command source;
    // false when no device is at the address. Returns at once: the start is handed to the main
    // thread and never waited for, since the caller may hold the port lock.
    virtual bool RunDeviceMacro(THouseCode house, TUnitCode unit, bool on, const QString &source) = 0;
};

} // namespace lumidor
