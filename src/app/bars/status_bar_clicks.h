#pragma once

// What a click on each status panel does: the connection panel asks for the controller's
// status, the clock panel offers to set the controller's clock, the house code panels open the
// options, the memory panels download or show the statistics, the battery panel records new
// batteries, and the running-macros panel offers to stop them. Every command runs as its action,
// after the actions' enabled states were brought up to date, so nothing happens while the action
// is disabled.

#include <functional>

namespace lumidor {

class TMainActions;
class TStatusBarPanels;

inline constexpr const char *AdjustClockQuestion = "Do you want to adjust the clock?";
inline constexpr const char *StopPCMacrosQuestion = "Do you want to stop the running PC macros?";

// `updateActions` brings every action's enabled state up to date; `shownPCMacros` gives the
// number of running macros the user sees.
void WireStatusBarClicks(TStatusBarPanels &panels, TMainActions &actions, std::function<void()> updateActions,
                         std::function<int()> shownPCMacros);

} // namespace lumidor
