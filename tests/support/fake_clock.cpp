#include "support/fake_clock.h"

#include <utility>

namespace lumidor::test {

TFakeClock::TFakeClock(QDateTime now, TSteady steady) : m_now(std::move(now)), m_steady(steady) {}

QDateTime TFakeClock::Now() const
{
    std::lock_guard guard(m_lock);
    return m_now.toLocalTime();
}

QDateTime TFakeClock::NowUtc() const
{
    std::lock_guard guard(m_lock);
    return m_now.toUTC();
}

std::chrono::steady_clock::time_point TFakeClock::Steady() const
{
    return m_steady == TSteady::Runs ? std::chrono::steady_clock::now()
                                     : std::chrono::steady_clock::time_point{};
}

void TFakeClock::Set(const QDateTime &now)
{
    std::lock_guard guard(m_lock);
    m_now = now;
}

void TFakeClock::AddSecs(qint64 seconds)
{
    std::lock_guard guard(m_lock);
    m_now = m_now.addSecs(seconds);
}

} // namespace lumidor::test
