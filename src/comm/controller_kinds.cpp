#include "comm/controller_kinds.h"

#include "comm/cm10a.h"
#include "comm/cm11a.h"
#include "comm/cm15a.h"
#include "comm/cm17a.h"
#include "comm/cp10.h"
#include "comm/network_client.h"

#include <algorithm>

namespace lumidor {

namespace {

template <typename TDriver>
std::unique_ptr<TX10_Gateway> SerialDriver(const TControllerArguments &arguments,
                                           const TGatewayCallbacks &callbacks)
{
    return std::make_unique<TDriver>(arguments.ComPort, arguments.ActiveHouse, callbacks);
}

std::unique_ptr<TX10_Gateway> CM15ADriver(const TControllerArguments &arguments,
                                          const TGatewayCallbacks &callbacks)
{
    return std::make_unique<TX10_CM15A>(arguments.ComPort, arguments.ActiveHouse, callbacks,
                                        arguments.ActiveHomeSdk ? arguments.ActiveHomeSdk
                                                                : TActiveHomeSdkFactory(CreateActiveHomeSdk));
}

constexpr TInterfaceCapabilities Caps(std::uint32_t bits)
{
    return TInterfaceCapabilities::FromBits(bits);
}

using K = TInterfaceKind;

// In the order of the options page.
constexpr TControllerKindRow Kinds[] = {
    // kind, name, options page, serial, driver's set, served set, client's line, driver
    {K::CM10A, "CM10A", "CM10A", true, Caps(0x1CA67), Caps(0x1C001), "Connected to a CM10A",
     &SerialDriver<TX10_CM10A>},
    {K::CM11A, "CM11A", "CM11A", true, Caps(0x1DFFF), Caps(0x1D001), "Connected to a CM11A",
     &SerialDriver<TX10_CM11A>},
    {K::CM15A, "CM15A", "CM15A (requires ActiveHome Pro SDK)", false, Caps(0xBD827), Caps(0x9D001),
     "Connected to a CM15A", &CM15ADriver},
    {K::CM17A, "CM17A", "CM17A", true, Caps(0x94802), Caps(0x94000), "Connected to a CM17A",
     &SerialDriver<TX10_CM17A>},
    {K::CP10, "CP10", "CP10", true, Caps(0x1FFFF), Caps(0x1D001), "Connected to a CP10",
     &SerialDriver<TX10_CP10>},
    {K::Network, "Network", "Network", false, Caps(0x9D001), Caps(0x9D001), nullptr, &CreateNetworkClient},
    {K::NoController, "", nullptr, false, Caps(0x9D001), Caps(0x9D001),
     "Connected (server disconnected from interface!)", nullptr},
};

} // namespace

std::span<const TControllerKindRow> ControllerKinds()
{
    return Kinds;
}

const TControllerKindRow *FindControllerKind(int kind, std::span<const TControllerKindRow> kinds)
{
    const auto row = std::find_if(kinds.begin(), kinds.end(),
                                  [kind](const TControllerKindRow &r) { return int(r.Kind) == kind; });
    return row == kinds.end() ? nullptr : &*row;
}

const TControllerKindRow &ControllerKind(TInterfaceKind kind)
{
    const TControllerKindRow *row = FindControllerKind(int(kind));
    return row != nullptr ? *row : *FindControllerKind(int(TInterfaceKind::NoController));
}

bool IsValidInterfaceKind(int kind)
{
    return FindControllerKind(kind) != nullptr;
}

bool UsesSerialPort(TInterfaceKind kind)
{
    const TControllerKindRow *row = FindControllerKind(int(kind));
    return row != nullptr && row->SerialPort;
}

TInterfaceCapabilities DriverCapabilities(TInterfaceKind kind)
{
    const TControllerKindRow *row = FindControllerKind(int(kind));
    return row != nullptr ? row->Driver : TInterfaceCapabilities{};
}

TInterfaceCapabilities ServedCapabilities(int kind)
{
    const TControllerKindRow *row = FindControllerKind(kind);
    return (row != nullptr ? *row : ControllerKind(TInterfaceKind::NoController)).Served;
}

} // namespace lumidor
