#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lumidor {

// A named worker thread with the life cycle the system's workers share: Start, a Terminated
// flag the work loop checks, interruptible waits, WaitFor from any thread (from the main thread
// it keeps serving synchronous calls, so a worker inside MainThread::Sync cannot deadlock it),
// and an optional end handler run in the main thread. An exception escaping Execute never
// crosses the thread's edge: its text, after the crash prefix, goes to AddToErrorLog.
class TThread
{
public:
    TThread(QString name, QString crashPrefix);
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Start();
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    bool Started() const { return m_started.load(); }
    bool Finished() const { return m_finished.load(); }
    // Waits until the thread has ended and joins it. Safe to call more than once, and on a
    // thread that was never started.
    void WaitFor();
    // Terminate, then WaitFor.
    void Stop();

    const QString &Name() const { return m_name; }
    bool IsCurrent() const { return std::this_thread::get_id() == m_id.load(); }

    // Run in the main thread (through MainThread::Sync) after Execute returns, like a
    // synchronised end handler. Set before Start.
    std::function<void()> OnTerminate;

protected:
    virtual void Execute() = 0;
    // Sleeps up to `duration`; returns early with true once Terminate was called.
    bool WaitTerminated(std::chrono::steady_clock::duration duration);
    // Wakes a WaitTerminated without terminating (a worker's own "new work" signal).
    void Wake();

private:
    void Run();

    QString m_name;
    QString m_crashPrefix;
    std::thread m_thread;
    std::mutex m_joinLock;
    std::atomic<std::thread::id> m_id{};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_waitLock;
    std::condition_variable m_waitCond;
    bool m_woken = false;
};

} // namespace lumidor
