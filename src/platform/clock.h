#pragma once

#include <QDateTime>

#include <chrono>

namespace lumidor {

// The wall clock and the steady clock, injectable so tests control time.
class IClock
{
public:
    virtual ~IClock() = default;
    // Current local date and time.
    virtual QDateTime Now() const = 0;
    // Current universal time.
    virtual QDateTime NowUtc() const = 0;
    // Monotonic time for measuring durations.
    virtual std::chrono::steady_clock::time_point Steady() const = 0;
};

class SystemClock final : public IClock
{
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    QDateTime NowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::steady_clock::time_point Steady() const override { return std::chrono::steady_clock::now(); }
};

// The process's clock: the system clock unless a test installed another.
const IClock &Clock();
// Installs a clock (tests); nullptr restores the system clock. Not thread-safe against
// concurrent Clock() readers: install before starting workers.
void SetClock(const IClock *clock);

} // namespace lumidor
