// lumidor-test: threaded
#include "comm/main_thread.h"
#include "comm/port_lock.h"
#include "support/fake_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

using namespace lumidor;

namespace {

TEST(PortLock, KnowsItsHolderAndHowDeep)
{
    TPortLock lock;
    EXPECT_EQ(lock.Holder(), std::thread::id());
    {
        std::lock_guard outer(lock);
        std::lock_guard inner(lock);
        EXPECT_TRUE(lock.HeldByCurrentThread());
        EXPECT_EQ(lock.Depth(), 2);
        EXPECT_EQ(TPortLock::HeldByThisThread(), 2);

        // Another thread sees a holder that is not itself and cannot take the lock.
        bool otherHolds = true;
        int otherDepth = -1;
        int otherHeld = -1;
        bool otherTook = true;
        std::thread other([&] {
            otherHolds = lock.HeldByCurrentThread();
            otherDepth = lock.Depth();
            otherHeld = TPortLock::HeldByThisThread();
            otherTook = lock.try_lock();
            if (otherTook)
                lock.unlock();
        });
        other.join();
        EXPECT_FALSE(otherHolds);
        EXPECT_EQ(otherDepth, 0);
        EXPECT_EQ(otherHeld, 0);
        EXPECT_FALSE(otherTook);
    }
    EXPECT_EQ(lock.Holder(), std::thread::id());
    EXPECT_EQ(lock.Depth(), 0);
    EXPECT_EQ(TPortLock::HeldByThisThread(), 0);

    // Two drivers' locks count together for the thread.
    TPortLock second;
    std::unique_lock a(lock);
    std::unique_lock b(second);
    EXPECT_EQ(TPortLock::HeldByThisThread(), 2);
    a.unlock();
    EXPECT_EQ(TPortLock::HeldByThisThread(), 1);
}

TEST(PortLock, WaitsForTheMainThreadAreFineOnceItIsReleased)
{
    TPortLock lock;
    bool ran = false;
    std::thread worker([&] {
        {
            std::lock_guard guard(lock);
        }
        AssertNoPortLockHeld("test");
        ran = true;
    });
    worker.join();
    EXPECT_TRUE(ran);
}

#ifndef NDEBUG
// A worker that holds the port and then waits for the main thread (or joins, or stops the
// outgoing thread) can freeze the program: in test builds it aborts at once, naming the call.
TEST(PortLockDeathTest, WaitingCallsUnderThePortLockAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char *name;
        std::function<void(TPortLock &)> call;
        const char *message;
    };
    const Case cases[] = {
        {"Sync", [](TPortLock &) { MainThread::Sync([] {}); },
         "MainThread::Sync called while this thread holds"},
        {"Join", [](TPortLock &) { MainThread::Join([] { return true; }); },
         "MainThread::Join called while this thread holds"},
        {"SetActive(false)",
         [](TPortLock &) {
             test::TFakeDriver driver;
             driver.SetActive(true);
             std::lock_guard guard(driver.PortLock);
             driver.SetActive(false);
         },
         "SetActive\\(false\\) called while this thread holds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                TPortLock lock;
                std::thread worker([&] {
                    std::lock_guard guard(lock);
                    c.call(lock);
                });
                worker.join();
            },
            c.message);
    }
}
#endif

} // namespace
