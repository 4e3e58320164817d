#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace lumidor::test {

// Aborts the test program when the scope it guards does not end in time: a deadlock then
// fails at once with a message instead of hanging until the test runner's limit.
class TWatchdog
{
public:
    explicit TWatchdog(const char *what, std::chrono::seconds limit = std::chrono::seconds(30))
        : m_thread([this, what, limit] {
              std::unique_lock guard(m_lock);
              if (!m_cond.wait_for(guard, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish\n", what);
                  std::abort();
              }
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard guard(m_lock);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }
    TWatchdog(const TWatchdog &) = delete;
    TWatchdog &operator=(const TWatchdog &) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace lumidor::test
