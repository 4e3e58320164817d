// Which of the program's commands may run: the controller's capabilities and activity, and the
// macros the user started, for each kind of controller.

#include "program/program_commands.h"

#include "comm/controller_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace lumidor;

namespace {

using Cmd = TProgramCommand;
using C = TInterfaceCapability;

// Asks for each number from 0 to ProgramCommandCount - 1, so the commands must be numbered without
// gaps from 0. Comparing whole sets also catches a command that is enabled by mistake.
std::set<Cmd> EnabledSet(const TCommandEnabling &enabling)
{
    std::set<Cmd> on;
    for (int i = 0; i < ProgramCommandCount; ++i) {
        if (enabling.Enabled(Cmd(i)))
            on.insert(Cmd(i));
    }
    return on;
}

// The numbers of the commands, for a readable difference.
std::string Numbers(const std::set<Cmd> &commands)
{
    std::string numbers;
    // A set is walked in ascending order, so equal sets give equal texts.
    for (const Cmd command : commands)
        numbers += std::to_string(int(command)) + ' ';
    return numbers;
}

// The left set is taken by value and extended, so shared sets such as `extended` stay unchanged
// for other rows.
std::set<Cmd> operator+(std::set<Cmd> a, const std::set<Cmd> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

TEST(ProgramCommands, EnablingFollowsCapabilitiesActivityAndTheShownMacros)
{
    const TInterfaceCapabilities cm11a = DriverCapabilities(TInterfaceKind::CM11A);
    const TInterfaceCapabilities cm15a = DriverCapabilities(TInterfaceKind::CM15A);
    const TInterfaceCapabilities cp10 = DriverCapabilities(TInterfaceKind::CP10);
    // What a network client gets from a served CM11A. Its row lacks the clock, hail, serial ring,
    // battery, clear and download commands that a CM11A of its own offers.
    const TInterfaceCapabilities client = ServedCapabilities(int(TInterfaceKind::CM11A));
    const std::set<Cmd> extended = {Cmd::AllUnitsOnExtendedAHC, Cmd::AllUnitsOffExtendedAHC,
                                    Cmd::OpenAllShutters,       Cmd::CloseAllShutters,
                                    Cmd::OpenAllShuttersAHC,    Cmd::CloseAllShuttersAHC};
    const std::set<Cmd> cm11aActive =
        std::set<Cmd>{Cmd::AllLightsOn, Cmd::AllUnitsOff, Cmd::AllLightsOff, Cmd::StatusRequest, Cmd::SetClock,
                      Cmd::HailRequest, Cmd::SerialRing, Cmd::NewBatteriesPlaced, Cmd::Clear, Cmd::Download} +
        extended;
    // The conditions are, in order: a controller is present, its capabilities, whether it is
    // active, and the number of shown macros running.
    struct Case
    {
        const char *name;
        TCommandConditions conditions;
        std::set<Cmd> enabled;
    };
    // Stopping macros depends on the count alone and is offered even without a controller. The
    // other commands need a controller that is present, active and capable: an inactive CM11A
    // enables nothing.
    const Case cases[] = {
        // Macros of computer-run timers alone (no shown one) offer no stop.
        {"no controller", {false, {}, false, 0}, {}},
        {"no controller, a macro running", {false, {}, false, 1}, {Cmd::StopRunningShownPCMacros}},
        {"CM11A inactive", {true, cm11a, false, 0}, {}},
        {"CM11A active", {true, cm11a, true, 0}, cm11aActive},
        {"CM11A, a macro running", {true, cm11a, true, 1}, cm11aActive + std::set<Cmd>{Cmd::StopRunningShownPCMacros}},
        {"CM15A active: the extended commands",
         {true, cm15a, true, 0},
         std::set<Cmd>{Cmd::AllLightsOn, Cmd::AllUnitsOff, Cmd::AllLightsOff, Cmd::StatusRequest, Cmd::HailRequest} +
             extended},
        {"CM15A inactive", {true, cm15a, false, 0}, {}},
        {"network client away", {true, client, false, 0}, {}},
        {"network client connected",
         {true, client, true, 0},
         std::set<Cmd>{Cmd::AllLightsOn, Cmd::AllUnitsOff, Cmd::AllLightsOff, Cmd::StatusRequest} + extended},
        {"only all lights off", {true, TInterfaceCapabilities{C::capAllLightsOff}, true, 0}, {Cmd::AllLightsOff}},
        // Capabilities without a controller enable nothing.
        {"no controller with capabilities", {false, cm11a, true, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as texts, so that a failure prints the command numbers of both sides.
        EXPECT_EQ(Numbers(EnabledSet(EnabledCommands(c.conditions))), Numbers(c.enabled));
    }
    // The relay is the CP10's alone.
    EXPECT_TRUE(EnabledCommands({true, cp10, true, 0}).Enabled(Cmd::Relay));
    // The capability alone is not enough; the relay too needs an active controller.
    EXPECT_FALSE(EnabledCommands({true, cp10, false, 0}).Enabled(Cmd::Relay));
}

} // namespace
