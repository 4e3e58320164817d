#include "platform/clock.h"

#include <atomic>

namespace lumidor {

namespace {
const SystemClock g_system;
std::atomic<const IClock *> g_clock{&g_system};
} // namespace

const IClock &Clock() { return *g_clock.load(); }

void SetClock(const IClock *clock) { g_clock = clock ? clock : &g_system; }

} // namespace lumidor
