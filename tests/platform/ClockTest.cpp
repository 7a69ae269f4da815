#include "runtime/Clock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(ManualClock, RunsCallsInTimeOrderOnlyWhenAdvanced)
{
    testsupport::ManualClock clock;
    std::vector<QString> order;
    rt::after(300ms, nullptr, [&] { order.push_back(QStringLiteral("b")); });
    rt::after(100ms, nullptr, [&] { order.push_back(QStringLiteral("a")); });
    auto repeating = rt::every(250ms, nullptr, [&] { order.push_back(QStringLiteral("tick")); }, 0ms);

    EXPECT_TRUE(order.empty());
    clock.advance(0ms);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("tick")}));
    clock.advance(600ms);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("tick"), QStringLiteral("a"), QStringLiteral("tick"),
                                           QStringLiteral("b"), QStringLiteral("tick")}));
    repeating.cancel();
    clock.advance(10s);
    EXPECT_EQ(order.size(), 5u);
}

TEST(ManualClock, CancelAndContextDropPendingCalls)
{
    testsupport::ManualClock clock;
    int ran = 0;
    auto handle = rt::after(1s, nullptr, [&] { ++ran; });
    auto* context = new QObject;
    rt::after(1s, context, [&] { ++ran; });
    EXPECT_TRUE(handle.isActive());
    handle.cancel();
    EXPECT_FALSE(handle.isActive());
    delete context;
    clock.advance(2s);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(ManualClock, TimeReadingsFollowAdvance)
{
    testsupport::ManualClock clock;
    const auto t0 = rt::monotonicNow();
    const auto w0 = rt::now();
    clock.advance(1500ms);
    EXPECT_EQ(rt::monotonicNow() - t0, 1500ms);
    EXPECT_EQ(w0.msecsTo(rt::now()), 1500);
}

TEST(SystemClock, OneShotAndRepeatingTimersFireOnTheMainLoop)
{
    int once = 0;
    int ticks = 0;
    auto single = rt::after(10ms, nullptr, [&] { ++once; });
    auto repeating = rt::every(5ms, nullptr, [&] { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return once == 1 && ticks >= 3; }, 3000));
    EXPECT_FALSE(single.isActive());
    repeating.cancel();
    const int stoppedAt = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, stoppedAt);
}

TEST(SystemClock, CancelledOrOrphanedCallsNeverRun)
{
    int ran = 0;
    auto handle = rt::after(5ms, nullptr, [&] { ++ran; });
    handle.cancel();
    auto* context = new QObject;
    rt::after(5ms, context, [&] { ++ran; });
    delete context;
    QTest::qWait(40);
    EXPECT_EQ(ran, 0);
}

namespace {

// A clock whose reading is held open until the test lets it go.
class HeldClock : public rt::Clock {
public:
    mutable std::atomic<bool> inside{false};
    std::atomic<bool> release{false};

    rt::SteadyTime steadyNow() const override
    {
        inside = true;
        while (!release.load())
            std::this_thread::yield();
        inside = false;
        return rt::SteadyTime{};
    }
    QDateTime wallNow() const override { return {}; }
    rt::TimerHandle schedule(rt::Millis, rt::Millis, QObject*, std::function<void()>) override { return {}; }
};

} // namespace

// A clock taken out is no longer read on any thread once setClock returns, so
// its owner may destroy it (another thread's log writer reads the time).
TEST(Clock, TakingAClockOutWaitsForThreadsReadingIt)
{
    HeldClock held;
    rt::setClock(&held);
    std::thread reader([] { rt::monotonicNow(); });
    while (!held.inside.load())
        std::this_thread::yield();
    std::atomic<bool> readAfterRemoval{true};
    std::thread remover([&] {
        rt::setClock(nullptr);
        readAfterRemoval = held.inside.load();
    });
    // Time for the remover to get ahead of the reader; with the wait in
    // setClock it cannot, however long this is.
    std::this_thread::sleep_for(20ms);
    held.release = true;
    remover.join();
    reader.join();
    EXPECT_FALSE(readAfterRemoval.load());
}
