#pragma once

#include <chrono>

namespace lumidor {

// Sleeps for at least `duration` on the monotonic clock: never shorter, whatever signals
// interrupt it (an absolute deadline, so an interrupted sleep resumes where it stopped). Drivers
// that clock a controller through its control lines rely on it; zero or less returns at once.
void SleepAtLeast(std::chrono::nanoseconds duration);

} // namespace lumidor
