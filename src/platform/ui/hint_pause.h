#pragma once

namespace lumidor {

// How long the application shows a hover hint before it hides it, in milliseconds: 2500 until
// a window sets another (a chart that shows long hints takes it over while it is active).
// Main thread only.
int HintHidePause();
void SetHintHidePause(int milliseconds);

} // namespace lumidor
