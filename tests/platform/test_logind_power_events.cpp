// lumidor-test: dbus
#include "platform/power_events.h"
#include "support/mock_logind.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {
const QString kIdle = QStringLiteral("idle Lumidor PC macro is running block");
const QString kSleep = QStringLiteral("sleep Lumidor Suspending communication with the interface delay");
} // namespace

TEST(LogindPowerEvents, KeepAwakeHoldsAnIdleBlockUntilReleased)
{
    TMockLogind logind;
    const auto events = CreateLogindKeepAwake();
    EXPECT_TRUE(events->Request());
    EXPECT_EQ(logind.Inhibitors(), QStringList{kIdle});
    // A second request while held takes no second inhibitor.
    EXPECT_TRUE(events->Request());
    EXPECT_EQ(logind.CallsOf(QStringLiteral("Inhibit")).size(), 1);
    EXPECT_TRUE(events->Release());
    EXPECT_TRUE(WaitUntil([&] { return logind.Inhibitors().isEmpty(); }));
    EXPECT_FALSE(events->Release());
}

TEST(LogindPowerEvents, SleepDelayIsHeldUntilLetGoAndSleepSignalsArrive)
{
    TMockLogind logind;
    const auto events = CreateLogindPowerEvents();
    ASSERT_TRUE(events->Watching());
    QList<bool> heard;
    events->OnPrepareForSleep = [&](bool start) { heard.append(start); };
    EXPECT_TRUE(events->TakeSleepDelay());
    EXPECT_TRUE(events->SleepDelayHeld());
    EXPECT_EQ(logind.Inhibitors(), QStringList{kSleep});

    logind.EmitPrepareForSleep(true);
    ASSERT_TRUE(WaitUntil([&] { return heard.size() == 1; }));
    events->ReleaseSleepDelay();
    EXPECT_TRUE(WaitUntil([&] { return logind.Inhibitors().isEmpty(); }));
    logind.EmitPrepareForSleep(false);
    ASSERT_TRUE(WaitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QList<bool>{true, false}));
}

TEST(LogindPowerEvents, WithoutLogindNothingIsHeldAndNothingFails)
{
    // The test main points logind calls at an address where nothing listens.
    const auto events = CreateLogindPowerEvents();
    const auto keepAwake = CreateLogindKeepAwake();
    EXPECT_FALSE(keepAwake->Request());
    EXPECT_FALSE(keepAwake->Release());
    EXPECT_FALSE(events->TakeSleepDelay());
    EXPECT_FALSE(events->SleepDelayHeld());
}
