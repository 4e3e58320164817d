#pragma once

// "Show tray updates" as the balloons of reported changes and of macros obey it: the user's
// setting, switched off for as long as a procedure holds TTrayUpdatesHold. The hold lives in
// memory only, so the setting is never rewritten and nothing stays off after a crash.
//
// Any thread.

namespace lumidor {

// The setting "Show tray updates" (true when missing or when no settings exist) and no hold.
bool TrayUpdatesShown();

class TTrayUpdatesHold
{
public:
    TTrayUpdatesHold();
    ~TTrayUpdatesHold();
    TTrayUpdatesHold(const TTrayUpdatesHold &) = delete;
    TTrayUpdatesHold &operator=(const TTrayUpdatesHold &) = delete;
};

} // namespace lumidor
