#pragma once

// Program states the status panels are built from, for the tests of the table and of the
// windows that show it.

#include "program/status_panels.h"

namespace lumidor::test {

// A CM11A as the window sees it once connected: house functions, monitored house code,
// firmware revision, battery timer, clock and interface memory.
inline TStatusBarState ConnectedCM11A()
{
    using C = TInterfaceCapability;
    TStatusBarState s;
    s.HasController = true;
    s.Active = true;
    s.InterfaceName = QStringLiteral("CM11A");
    s.Capabilities =
        TInterfaceCapabilities{C::capHouseFunctions, C::capMonitoredHouseCode, C::capFirmwareRevision,
                               C::capBatteryTimer,   C::capInterfaceClock,     C::capInterfaceMemory};
    s.ActiveHouse = 'A';
    s.MonitoredHouse = 'C';
    s.FirmwareRevision = 7;
    s.HasImageBuilder = true;
    return s;
}

// The same with every panel shown (it answers status requests, its clock was checked) and a
// shown macro running: each panel has something a click can run.
inline TStatusBarState Clickable()
{
    TStatusBarState s = ConnectedCM11A();
    s.Capabilities.Insert(TInterfaceCapability::capStatusRequest);
    s.ShownPCMacros = 1;
    s.ShownClockSeconds = 12.0;
    return s;
}

} // namespace lumidor::test
