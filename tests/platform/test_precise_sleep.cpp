// lumidor-test: threaded
// The sleep the radio transmitter's line timing relies on: never shorter than asked, also when
// signals keep interrupting it.
#include "platform/precise_sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

using namespace lumidor;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

std::atomic<int> g_interruptions{0};

void CountInterruption(int)
{
    ++g_interruptions;
}

} // namespace

TEST(SleepAtLeast, NeverShorterThanAsked)
{
    const std::chrono::nanoseconds cases[] = {0ns, 1ns, 50us, 1ms, 1500us, 3ms, 20ms};
    for (const auto asked : cases) {
        for (int repeat = 0; repeat < 20; ++repeat) {
            const auto start = steady::now();
            SleepAtLeast(asked);
            EXPECT_GE(steady::now() - start, asked) << asked.count() << " ns";
        }
    }
    const auto start = steady::now();
    SleepAtLeast(-5ms);
    EXPECT_LT(steady::now() - start, 5ms);
}

TEST(SleepAtLeast, SignalsDoNotCutItShort)
{
    struct sigaction action
    {
    };
    struct sigaction previous
    {
    };
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: each signal ends the system call with EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    steady::duration slept{};
    std::thread sleeper([&] {
        const auto start = steady::now();
        SleepAtLeast(100ms);
        slept = steady::now() - start;
        done = true;
    });
    const pthread_t target = sleeper.native_handle();
    g_interruptions = 0;
    while (!done) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(2ms);
    }
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GT(g_interruptions.load(), 0);
    EXPECT_GE(slept, 100ms);
}
