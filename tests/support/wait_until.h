#pragma once

#include <chrono>
#include <functional>

namespace lumidor::test {

// Runs the main thread's events (and its pending synchronous calls) until `done` says true;
// false when `limit` passed first. A watchdog for waits on other threads, not a sleep.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace lumidor::test
