// lumidor-test: threaded
#include "comm/main_thread.h"
#include "comm/thread.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace lumidor;
using namespace std::chrono_literals;

namespace {

// Fails the test (instead of hanging CI) when a wait does not end in time.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit)
    {
        // The thread starts in the constructor body, when the lock, the condition and the flag it
        // uses have already been constructed.
        m_thread = std::thread([this, limit] {
            std::unique_lock guard(m_lock);
            // The predicate is checked before the first wait, so a test that ends before this
            // thread gets going does not have to sit out the limit. It also makes spurious
            // wake-ups harmless: false comes back only if the limit has passed with m_done still
            // unset.
            if (!m_cond.wait_for(guard, limit, [this] { return m_done; })) {
                fprintf(stderr, "watchdog: deadlock, test aborted\n");
                std::abort();
            }
        });
    }
    ~Watchdog()
    {
        {
            // The flag changes under the lock, so the notification cannot fall between the
            // watcher's check of m_done and its going to sleep. Without the join that follows, the
            // destruction of m_thread would terminate the process.
            std::lock_guard guard(m_lock);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

class SyncingThread : public TThread
{
public:
    SyncingThread() : TThread(QStringLiteral("SyncTest"), QStringLiteral("Sync test has crashed: ")) {}
    // Stopping here, not just in the base class, ends Execute while the two atomics it writes
    // still exist. WaitingThread does the same for its counter.
    ~SyncingThread() override { Stop(); }
    std::atomic<bool> ranInMain{false};
    std::atomic<bool> syncResult{false};

protected:
    void Execute() override
    {
        // ranInMain is written inside the synced call and syncResult after Sync has returned, so
        // the two tell where the call ran and whether Sync reported it as done.
        syncResult = MainThread::Sync([this] { ranInMain = MainThread::IsMain(); });
    }
};

class WaitingThread : public TThread
{
public:
    WaitingThread() : TThread(QStringLiteral("WaitTest"), QStringLiteral("Wait test has crashed: ")) {}
    ~WaitingThread() override { Stop(); }
    std::atomic<int> rounds{0};

protected:
    void Execute() override
    {
        // A false result means the hour passed without a request to end. An hour is far beyond the
        // limits of the watchdogs here, so a test that finishes in time has seen the wait
        // interrupted.
        while (!WaitTerminated(1h))
            ++rounds;
    }
};

} // namespace

TEST(MainThreadTest, SyncInlineOnMainThread)
{
    bool ran = false;
    // The caller is the main thread itself, so a call that was queued and waited for would have
    // nobody left to serve it.
    EXPECT_TRUE(MainThread::Sync([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(MainThreadTest, JoinServesPendingSyncWithoutDeadlock)
{
    Watchdog dog(20s);
    SyncingThread worker;
    worker.Start();
    worker.WaitFor(); // main thread joins while the worker waits inside Sync
    EXPECT_TRUE(worker.Finished());
    EXPECT_TRUE(worker.syncResult);
    EXPECT_TRUE(worker.ranInMain);
}

TEST(MainThreadTest, ShutdownReleasesWaitingSyncWithoutRunningIt)
{
    Watchdog dog(20s);
    std::atomic<bool> ran{false};
    std::promise<bool> result;
    std::thread worker([&] { result.set_value(MainThread::Sync([&] { ran = true; })); });
    // Give the worker time to queue its call, then shut down instead of serving it.
    std::this_thread::sleep_for(50ms);
    MainThread::BeginShutdown();
    // Blocking here is possible because BeginShutdown has released the worker; the main thread
    // serves no calls while it waits in get().
    EXPECT_FALSE(result.get_future().get());
    worker.join();
    // Serves whatever is still queued: a call left behind by the released Sync would run now and
    // set ran.
    MainThread::ServePending();
    EXPECT_FALSE(ran);
    // The shutdown state belongs to no object of this test, so it has to be ended here or it would
    // still hold for later tests in the same process.
    MainThread::EndShutdown();
}

TEST(MainThreadTest, SyncRethrowsInCaller)
{
    Watchdog dog(20s);
    std::promise<bool> threw;
    std::thread worker([&] {
        try {
            MainThread::Sync([] { throw std::runtime_error("boom"); });
            threw.set_value(false);
        } catch (const std::runtime_error &) {
            threw.set_value(true);
        }
    });
    auto f = threw.get_future();
    // The main thread has to serve calls while it waits, as a plain f.get() would block it and the
    // worker's Sync with it. Polling with 0s keeps the condition from blocking. Both outcomes in
    // the worker set the promise, so the condition becomes true either way.
    MainThread::Join([&] { return f.wait_for(0s) == std::future_status::ready; });
    worker.join();
    EXPECT_TRUE(f.get());
}

// The private messages of the workers reach the program in the main thread while the workers go
// on posting: every one, each worker's in its order, with its parameter. A message whose receiver
// went before it arrived goes with it, and no later receiver gets it.
TEST(MainThreadTest, PrivateMessagesReachTheProgramFromWorkersInOrder)
{
    Watchdog dog(60s);
    class Program : public TPrivateMessageReceiver
    {
    public:
        std::vector<std::pair<TPrivateMessage, qintptr>> received;
        std::vector<bool> inMain;

        void ReceiveMessage(TPrivateMessage message, qintptr param) override
        {
            received.emplace_back(message, param);
            inMain.push_back(MainThread::IsMain());
        }
    };
    constexpr int Workers = 4;
    constexpr int Each = 300;
    Program program;
    SetMessageReceiver(&program);
    std::vector<std::thread> workers;
    for (int w = 0; w < Workers; ++w) {
        workers.emplace_back([w] {
            // The parameter carries both sender and position: worker 2 at i = 5 posts 605, and 605
            // / 300 gives 2 again below.
            for (int i = 0; i < Each; ++i)
                PostToMain(TPrivateMessage::ConnectionTraffic, w * Each + i);
        });
    }
    // Taken while the workers still post.
    const auto start = std::chrono::steady_clock::now();
    // The 30s limit lies below the watchdog's 60s, so a lost message ends in a failed size check
    // instead of an abort.
    while (program.received.size() < std::size_t(Workers * Each) && std::chrono::steady_clock::now() - start < 30s)
        QCoreApplication::sendPostedEvents(&program);
    // The joins come before the first ASSERT, which returns from the test on failure and would
    // otherwise destroy threads that are still joinable.
    for (std::thread &worker : workers)
        worker.join();
    ASSERT_EQ(program.received.size(), std::size_t(Workers * Each));
    // Parameters start at 0, so -1 lets the first message of worker 0 pass the strict comparison,
    // which rejects repeated messages as well as swapped ones.
    std::vector<qintptr> last(Workers, -1);
    for (const auto &[message, param] : program.received) {
        EXPECT_EQ(message, TPrivateMessage::ConnectionTraffic);
        const auto w = std::size_t(param / Each);
        ASSERT_LT(w, last.size());
        EXPECT_GT(param, last[w]);
        last[w] = param;
    }
    EXPECT_EQ(std::count(program.inMain.begin(), program.inMain.end(), false), 0);

    auto gone = std::make_unique<Program>();
    SetMessageReceiver(gone.get());
    std::thread([] { PostToMain(TPrivateMessage::ClientNewer); }).join();
    // The receiver is unset before it is destroyed, so no registered pointer outlives its object.
    // The message posted above is still undelivered then, because the main thread has not
    // processed events since.
    SetMessageReceiver(nullptr);
    gone.reset();
    Program next;
    SetMessageReceiver(&next);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(next.received.empty());
    SetMessageReceiver(nullptr);
}

TEST(ThreadTest, TerminateInterruptsLongWaitPromptly)
{
    Watchdog dog(20s);
    WaitingThread worker;
    worker.Start();
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    // Five seconds leaves room for a slow machine and is still far from the hour that Execute
    // would otherwise wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(worker.Finished());
}

TEST(ThreadTest, OnTerminateRunsInMainThread)
{
    Watchdog dog(20s);
    WaitingThread worker;
    std::atomic<bool> endInMain{false};
    worker.OnTerminate = [&] { endInMain = MainThread::IsMain(); };
    worker.Start();
    // The main thread is inside Stop when the handler is due, so Stop itself has to let it run
    // there.
    worker.Stop();
    EXPECT_TRUE(endInMain);
}

TEST(ThreadTest, WaitForNeverStartedThreadReturns)
{
    WaitingThread worker;
    worker.WaitFor();
    EXPECT_FALSE(worker.Started());
}
