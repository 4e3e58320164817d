#pragma once

// The lock a driver holds for one whole transaction with the controller. It is re-entrant and
// knows which thread holds it and how deep, so that the calls which wait for the main thread
// or for a worker (MainThread::Sync, MainThread::Join, TX10_Gateway::SetActive(false)) can
// refuse to run under it: waiting there while the other side waits for the port is a freeze.
// Usable with std::lock_guard and std::unique_lock.

#include <atomic>
#include <mutex>
#include <thread>

namespace lumidor {

class TPortLock
{
public:
    TPortLock() = default;
    TPortLock(const TPortLock &) = delete;
    TPortLock &operator=(const TPortLock &) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // The thread that holds it (a default id when none does). Any thread.
    std::thread::id Holder() const { return m_holder.load(); }
    bool HeldByCurrentThread() const { return Holder() == std::this_thread::get_id(); }
    // How many times the holder has taken it; 0 for any other thread.
    int Depth() const { return HeldByCurrentThread() ? m_depth : 0; }

    // How many port locks (counting re-entries) the calling thread holds, over every driver.
    static int HeldByThisThread();

private:
    void Taken();

    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_holder{};
    int m_depth = 0; // touched by the holder only
};

// In debug and test builds: aborts, naming `caller`, when the calling thread holds a port
// lock. Release builds check nothing.
void AssertNoPortLockHeld(const char *caller);

} // namespace lumidor
