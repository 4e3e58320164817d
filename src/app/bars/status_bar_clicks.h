#pragma once

// What a click on a status panel runs in the window: the program decides the click from the
// panel and its status (asking its question), the window runs it as the action that runs the
// same (a program command, the statistics, the options on a page), after the actions' enabled
// states were brought up to date, so nothing happens while the action is disabled.

#include "program/status_panels.h"

#include <functional>

namespace lumidor {

class TMainActions;
class TStatusBarPanels;

// `decide` gives what a click on the panel runs (TProgramCore::ClickStatusPanel);
// `updateActions` brings every action's enabled state up to date.
void WireStatusBarClicks(TStatusBarPanels &panels, TMainActions &actions, std::function<void()> updateActions,
                         std::function<TStatusClick(int panel)> decide);

} // namespace lumidor
