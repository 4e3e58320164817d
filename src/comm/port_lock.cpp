#include "comm/port_lock.h"

#include <cstdio>
#include <cstdlib>

namespace lumidor {

namespace {
thread_local int t_portLocksHeld = 0;
}

void TPortLock::lock()
{
    m_mutex.lock();
    Taken();
}

bool TPortLock::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    Taken();
    return true;
}

void TPortLock::Taken()
{
    if (m_depth++ == 0)
        m_holder.store(std::this_thread::get_id());
    ++t_portLocksHeld;
}

void TPortLock::unlock()
{
    --t_portLocksHeld;
    if (--m_depth == 0)
        m_holder.store(std::thread::id());
    m_mutex.unlock();
}

int TPortLock::HeldByThisThread()
{
    return t_portLocksHeld;
}

void AssertNoPortLockHeld(const char *caller)
{
#ifndef NDEBUG
    if (t_portLocksHeld > 0) {
        std::fprintf(stderr, "%s called while this thread holds the port lock (depth %d)\n", caller,
                     t_portLocksHeld);
        std::fflush(stderr);
        std::abort();
    }
#else
    (void)caller;
#endif
}

} // namespace lumidor
