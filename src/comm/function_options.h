#pragma once

// The named options of the controller object's operations, in place of bare Booleans.

namespace lumidor {

// What setting the controller's clock also clears (all off: the clock alone).
struct TSetClockOptions
{
    bool BatteryClear = false;
    bool MonitoredStatusClear = false;
    bool TimerPurge = false;
};

// How a function reaches the unit state tables. The defaults: a function sent or heard, which is
// reported and runs a macro unit's macro.
struct TApplyOptions
{
    // Replaying what the timers would have sent: the tables change, nothing is reported or run.
    bool Replay = false;
    // A macro unit's On or Off runs its macro.
    bool TriggerMacro = true;
};

} // namespace lumidor
