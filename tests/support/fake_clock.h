#pragma once

#include "platform/clock.h"

#include <QDateTime>

#include <chrono>
#include <mutex>

namespace lumidor::test {

// The clock the tests install with SetClock. Its wall clock stands where the test puts it
// (15 June 2026, 12:00 local time unless told otherwise) and moves only when the test moves it.
// Its steady clock either stands still too, or runs on with the real one so that every wait of
// the drivers and workers keeps its real length. Workers may read it while the test moves it.
class TFakeClock final : public IClock
{
public:
    enum class TSteady
    {
        Stands,
        Runs,
    };

    explicit TFakeClock(QDateTime now = DefaultNow(), TSteady steady = TSteady::Stands);
    explicit TFakeClock(TSteady steady) : TFakeClock(DefaultNow(), steady) {}

    // The wall clock in local time, whatever zone the test gave it in.
    QDateTime Now() const override;
    QDateTime NowUtc() const override;
    std::chrono::steady_clock::time_point Steady() const override;

    void Set(const QDateTime &now);
    void AddSecs(qint64 seconds);

    static QDateTime DefaultNow() { return QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime); }

private:
    mutable std::mutex m_lock;
    QDateTime m_now;
    const TSteady m_steady;
};

// A fake clock installed as the process's clock while this lives. Declare it before the workers
// that read it, so that they have ended when it goes.
class TScopedFakeClock
{
public:
    explicit TScopedFakeClock(TFakeClock::TSteady steady = TFakeClock::TSteady::Stands) : Fake(steady)
    {
        SetClock(&Fake);
    }
    ~TScopedFakeClock() { SetClock(nullptr); }
    TScopedFakeClock(const TScopedFakeClock &) = delete;
    TScopedFakeClock &operator=(const TScopedFakeClock &) = delete;

    TFakeClock Fake;
};

} // namespace lumidor::test
