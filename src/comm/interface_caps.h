#pragma once

// What a controller can do. The rest of the program asks the controller object for its
// capabilities instead of testing its class, so that a network client can present exactly what
// the controller of its server can do. Each kind's set is a row of the kinds table
// (controller_kinds.h).

#include "comm/bit_set.h"

#include <cstdint>

namespace lumidor {

// Bit numbers of TInterfaceCapabilities.
enum class TInterfaceCapability : std::uint8_t
{
    capExtendedCode = 0,        // extended-code functions may be sent
    capLocalController = 1,     // attached to this computer (server, web control, computer-run timers)
    capAddressedUnits = 2,      // the statistics show the addressed house and unit codes
    capMonitoredHouseCode = 3,  // the controller has a monitored house code
    capFirmwareRevision = 4,    // the controller reports a firmware revision
    capHailRequest = 5,         // hail requests can be sent
    capSerialRing = 6,          // the serial ring signal can be switched
    capInterfaceClock = 7,      // the controller clock can be set
    capInterfaceMemory = 8,     // timers and macros can be downloaded into the controller memory
    capClearInterface = 9,      // the controller memory can be cleared
    capBatteryTimer = 10,       // the controller keeps a battery timer
    capDocumentMode = 11,       // the house document is edited and saved here
    capStatusRequest = 12,      // the controller status can be requested by the user
    capRelay = 13,              // relay and power-up timer
    capHouseFunctions = 14,     // house-wide "All lights on" and "All units off"
    capUnitStatusRequest = 15,  // status request to a single unit
    capAllLightsOff = 16,       // "All lights off"
    capDirectMacroTrigger = 17, // macros can be triggered directly in the controller
    capUnused18 = 18,           // not used
    capRF = 19,                 // unit functions can be sent by radio
};

using TInterfaceCapabilities = TBitSet<TInterfaceCapability, std::uint32_t>;

} // namespace lumidor
