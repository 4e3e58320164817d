#pragma once

// What a controller can do and which kind of controller it is. The rest of the program asks the
// controller object for its capabilities instead of testing its class, so that a network client
// can present exactly what the controller of its server can do.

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

// The kind of controller; the setting "Serialv2" holds 0 to 5. NoController is what a serving
// instance reports to its clients when it has no usable controller.
enum class TInterfaceKind : std::uint8_t
{
    CM10A = 0,
    CM11A = 1,
    CM15A = 2,
    CM17A = 3,
    CP10 = 4,
    Network = 5,
    NoController = 6,
};
inline constexpr int InterfaceKindCount = 7;

constexpr bool IsValidInterfaceKind(int kind)
{
    return kind >= 0 && kind < InterfaceKindCount;
}

// Whether a controller of the kind is reached through a serial port ("Com port"): every kind but
// the CM15A (reached through its SDK) and a network client.
constexpr bool UsesSerialPort(TInterfaceKind kind)
{
    switch (kind) {
    case TInterfaceKind::CM10A:
    case TInterfaceKind::CM11A:
    case TInterfaceKind::CM17A:
    case TInterfaceKind::CP10:
        return true;
    case TInterfaceKind::CM15A:
    case TInterfaceKind::Network:
    case TInterfaceKind::NoController:
        return false;
    }
    return false;
}

// The capability sets of the drivers, in one table so that every driver and the network client
// take theirs from here.
struct TInterfaceKindCapabilities
{
    // What a local driver of the kind can do (Network and NoController: the client's own set
    // when its server reports nothing better, see ServedCapabilities).
    TInterfaceCapabilities Driver;
    // What a network client can do when its server reports this kind.
    TInterfaceCapabilities Served;
};

inline constexpr TInterfaceKindCapabilities InterfaceCapabilityTable[InterfaceKindCount] = {
    /* CM10A */ {TInterfaceCapabilities::FromBits(0x1CA67u), TInterfaceCapabilities::FromBits(0x1C001u)},
    /* CM11A */ {TInterfaceCapabilities::FromBits(0x1DFFFu), TInterfaceCapabilities::FromBits(0x1D001u)},
    /* CM15A */ {TInterfaceCapabilities::FromBits(0xBD827u), TInterfaceCapabilities::FromBits(0x9D001u)},
    /* CM17A */ {TInterfaceCapabilities::FromBits(0x94802u), TInterfaceCapabilities::FromBits(0x94000u)},
    /* CP10 */ {TInterfaceCapabilities::FromBits(0x1FFFFu), TInterfaceCapabilities::FromBits(0x1D001u)},
    /* Network */ {TInterfaceCapabilities::FromBits(0x9D001u), TInterfaceCapabilities::FromBits(0x9D001u)},
    /* NoController */
    {TInterfaceCapabilities::FromBits(0x9D001u), TInterfaceCapabilities::FromBits(0x9D001u)},
};

// The capabilities of a local driver of `kind`.
constexpr TInterfaceCapabilities DriverCapabilities(TInterfaceKind kind)
{
    const int k = static_cast<int>(kind);
    return IsValidInterfaceKind(k) ? InterfaceCapabilityTable[k].Driver : TInterfaceCapabilities{};
}

// The capabilities of a network client whose server reports `kind` (any number from the wire;
// an unknown kind gives the set of a server without a usable controller).
constexpr TInterfaceCapabilities ServedCapabilities(int kind)
{
    return IsValidInterfaceKind(kind) ? InterfaceCapabilityTable[kind].Served
                                      : InterfaceCapabilityTable[int(TInterfaceKind::NoController)].Served;
}

// "CM10A", "CM11A", "CM15A", "CM17A", "CP10", "Network"; "" for NoController or an unknown kind.
constexpr const char *InterfaceKindName(TInterfaceKind kind)
{
    switch (kind) {
    case TInterfaceKind::CM10A:
        return "CM10A";
    case TInterfaceKind::CM11A:
        return "CM11A";
    case TInterfaceKind::CM15A:
        return "CM15A";
    case TInterfaceKind::CM17A:
        return "CM17A";
    case TInterfaceKind::CP10:
        return "CP10";
    case TInterfaceKind::Network:
        return "Network";
    case TInterfaceKind::NoController:
        return "";
    }
    return "";
}

} // namespace lumidor
