/*
 * Checks when QPTimer, QPDebouncer and QPThrottler run their callbacks. All but one test move a
 * ManualClock by hand, so a deadline can be tested one millisecond before and exactly on time. The
 * remaining one uses the real Qt event loop to show that a first tick arrives there too.
 */
#include "kit/base/QPDebouncer.h"
#include "kit/base/QPThrottler.h"
#include "kit/base/QPTimer.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

using namespace std::chrono_literals;

TEST(QPTimer, NeverResumedNeverTicks)
{
    testsupport::ManualClock clock;
    int ticks = 0;
    auto timer = QPTimer::shared().repeatingTimer(60, [&] { ++ticks; });
    clock.advance(10min);
    EXPECT_EQ(ticks, 0);
}

TEST(QPTimer, TicksAtResumeThenEveryIntervalUntilCancelled)
{
    testsupport::ManualClock clock;
    int ticks = 0;
    auto timer = QPTimer::shared().repeatingTimer(60, [&] { ++ticks; });
    timer->resume();
    EXPECT_EQ(ticks, 0); // not inside resume
    // Advancing by nothing runs what is already due, here the first tick that resume scheduled.
    clock.advance(0ms);
    EXPECT_EQ(ticks, 1);
    clock.advance(59s);
    EXPECT_EQ(ticks, 1);
    clock.advance(1s);
    EXPECT_EQ(ticks, 2);
    // Two intervals in one step must give two ticks, not one for the whole jump.
    clock.advance(120s);
    EXPECT_EQ(ticks, 4);
    timer->resume(); // a second resume adds nothing
    clock.advance(0ms);
    EXPECT_EQ(ticks, 4);

    QPTimer::shared().cancelTimer(timer);
    // cancelTimer also clears the caller's handle, so it cannot be resumed by mistake.
    EXPECT_EQ(timer, nullptr);
    clock.advance(10min);
    EXPECT_EQ(ticks, 4);
}

TEST(QPTimer, FirstTickComesOnTheNextTurnOfTheRealLoop)
{
    int ticks = 0;
    auto timer = QPTimer::shared().repeatingTimer(60, [&] { ++ticks; });
    timer->resume();
    EXPECT_EQ(ticks, 0);
    // The interval is 60 seconds, so a tick within the wait can only be the one due at resume.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, testsupport::waitBound(2000)));
    QPTimer::shared().cancelTimer(timer);
}

TEST(QPDebouncer, RunsOnlyTheLastCallOfABurstAfterTheDelay)
{
    testsupport::ManualClock clock;
    QPDebouncer debouncer(1.5);
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) {
        // Calls come at 0, 1, 2, 3 and 4 s, each within 1.5 s of the one before, so each replaces
        // its predecessor. The last is due at 5.5 s, and the loop ends at 5 s.
        debouncer.call([&ran, i] { ran.push_back(i); });
        clock.advance(1s);
    }
    EXPECT_TRUE(ran.empty());
    clock.advance(499ms);
    EXPECT_TRUE(ran.empty());
    clock.advance(1ms);
    EXPECT_EQ(ran, (std::vector<int>{4}));
    EXPECT_FALSE(debouncer.isPending());
}

TEST(QPDebouncer, PendingCallEndsWithTheDebouncerOrItsContext)
{
    testsupport::ManualClock clock;
    int ran = 0;
    {
        QPDebouncer debouncer(0.5);
        // The debouncer dies at the end of this block with the call still pending, which must drop
        // the call.
        debouncer.call([&] { ++ran; });
    }
    auto* context = new QObject;
    QPDebouncer withContext(0.5, context);
    withContext.call([&] { ++ran; });
    delete context;
    clock.advance(1s);
    EXPECT_EQ(ran, 0);
    // A call made after the context is gone never runs either.
    withContext.call([&] { ++ran; });
    clock.advance(1s);
    EXPECT_EQ(ran, 0);
}

TEST(QPThrottler, TakesTheFirstCallOfEachWindow)
{
    testsupport::ManualClock clock;
    QPThrottler throttler(0.5);
    std::vector<int> taken;
    // The window runs from the last call taken: 600 is only 100 after 500, while 1100 is 600 after
    // it.
    const struct {
        rt::Millis at;
        bool expected;
    } cases[] = {{0ms, true}, {200ms, false}, {499ms, false}, {500ms, true}, {600ms, false}, {1100ms, true}};
    rt::Millis now = 0ms;
    int i = 0;
    for (const auto& c : cases) {
        clock.advance(c.at - now);
        now = c.at;
        EXPECT_EQ(throttler.call([&taken, i] { taken.push_back(i); }), c.expected) << "call at " << c.at.count();
        ++i;
    }
    // The clock has not moved since the call at 1100, so index 5 shows that a taken call runs
    // without waiting.
    EXPECT_EQ(taken, (std::vector<int>{0, 3, 5}));
}
