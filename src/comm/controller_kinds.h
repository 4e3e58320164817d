#pragma once

// The controller kinds, in one table: what each is called, whether it is reached through a
// serial port, what it can do, how its driver is made, what a network client logs when its
// server reports it, and where it stands on the options page. The options page, the options
// values, the controller host and the network client read the kinds from here; what a driver
// needs of the program reaches it through the controller object (TX10_Gateway::SetHooks), so a
// new kind is its driver, its number below and its row.

#include "comm/interface_caps.h"
#include "comm/x10.h"
#include "platform/activehome_sdk.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>

namespace lumidor {

class TX10_Gateway;
struct TGatewayCallbacks;
struct TNetworkClientOptions;

// The kind of controller: the number the setting "Serialv2" holds and a serving instance sends
// its clients. NoController is what a serving instance reports when it has no usable controller.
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

// What a driver is made with.
struct TControllerArguments
{
    QString ComPort;                     // "Com port": the serial kinds
    QString Host;                        // "IPAddress": the network client's server
    THouseCode ActiveHouse = 'A';        // "Active Housecode"
    TActiveHomeSdkFactory ActiveHomeSdk; // the CM15A's SDK control (empty: the platform's)
    QString DataFolder;                  // where a network client keeps the received document
    // Changes the network client's options read from the settings (tests: short waits).
    std::function<void(TNetworkClientOptions &)> ConfigureClient;
};

using TDriverFactory = std::unique_ptr<TX10_Gateway> (*)(const TControllerArguments &,
                                                         const TGatewayCallbacks &);

// One row of the table.
struct TControllerKindRow
{
    TInterfaceKind Kind;
    // The driver's name (InterfaceName), which the log lines use: "Connecting to " + Name.
    const char *Name;
    // The entry of the options page; none: the page does not offer the kind.
    const char *OptionsText;
    // Reached through the port of the setting "Com port".
    bool SerialPort;
    // What a driver of the kind can do. The options page enables its fields by this set (the
    // network entry: what a client can do when its server reports a CM15A, another client or no
    // controller).
    TInterfaceCapabilities Driver;
    // What a network client can do when its server reports the kind.
    TInterfaceCapabilities Served;
    // The network client's log line when its server reports the kind; none: no line.
    const char *ConnectedLine;
    // Makes the driver (not wired, not connected); none: the kind names no controller.
    TDriverFactory Create;
};

// Every kind, in the order of the options page; the kinds it does not offer come last.
std::span<const TControllerKindRow> ControllerKinds();
// The row of a kind number in `kinds` (any number); none when no row has it.
const TControllerKindRow *FindControllerKind(int kind,
                                             std::span<const TControllerKindRow> kinds = ControllerKinds());
// The row of a kind (a number the table does not hold: the row of NoController).
const TControllerKindRow &ControllerKind(TInterfaceKind kind);

// Whether a number (from the settings or the wire) names a kind of the table.
bool IsValidInterfaceKind(int kind);
// Whether a controller of the kind is reached through a serial port ("Com port").
bool UsesSerialPort(TInterfaceKind kind);
// The capabilities of a driver of `kind` (none for a number the table does not hold).
TInterfaceCapabilities DriverCapabilities(TInterfaceKind kind);
// The capabilities of a network client whose server reports `kind` (any number from the wire;
// an unknown kind gives the set of a server without a usable controller).
TInterfaceCapabilities ServedCapabilities(int kind);

} // namespace lumidor
