/*
 * Checks which taps safeTap, doubleTap and safeDrive let through. Taps are pushed into an rx
 * subject while a ManualClock stands in for elapsed time, so window edges are hit to the
 * millisecond. The first two tests feed tables through run; the others subscribe by hand to cover
 * wall-time jumps, separate subscriptions and the thread a callback runs on.
 */
#include "kit/base/TapStreams.h"

#include "runtime/Subjects.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Taps at the given times (ms from the start); the times at which the stream emitted.
std::vector<int> run(rx::Observable<rx::Unit> (*rule)(const rx::Observable<rx::Unit>&),
                     const std::vector<int>& tapsAt)
{
    testsupport::ManualClock clock;
    rx::PublishSubject<rx::Unit> taps;
    std::vector<int> emitted;
    int now = 0;
    auto d = rule(taps.asObservable()).subscribe([&](const rx::Unit&) { emitted.push_back(now); });
    for (int t : tapsAt) {
        clock.advance(rt::Millis(t - now));
        // Set after the advance and before the tap, so an emission made inside onNext is recorded
        // at that tap's time. The times must ascend, since each step advances by the difference.
        now = t;
        taps.onNext({});
    }
    d.dispose();
    return emitted;
}

} // namespace

TEST(TapStreams, SafeTapPassesTheFirstTapOfEachHalfSecond)
{
    // The edge belongs to the next window: 499 is dropped, 500 passes. A dropped tap does not
    // restart the window.
    const struct {
        std::vector<int> taps, emitted;
    } cases[] = {
        {{0, 200, 600}, {0, 600}},
        {{0, 499, 500}, {0, 500}},
        {{0, 400, 800, 1000}, {0, 800}}, // the window runs from the last tap let through
        {{0, 100, 200, 300, 400}, {0}},
        {{1000}, {1000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(safeTap, c.taps), c.emitted);
}

TEST(TapStreams, DoubleTapNeedsTwoTapsWithinThreeTenths)
{
    // A gap of exactly 300 is already too long. In the fourth row the tap at 100 ends one pair and
    // starts the next, so 200 emits too.
    const struct {
        std::vector<int> taps, emitted;
    } cases[] = {
        {{0, 250}, {250}},
        {{0, 350}, {}},
        {{0, 300}, {}},
        {{0, 100, 200}, {100, 200}},
        {{0, 250, 600, 850}, {250, 850}},
        {{0}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(doubleTap, c.taps), c.emitted);
}

TEST(TapStreams, WallClockJumpsDoNotMatter)
{
    testsupport::ManualClock clock;
    rx::PublishSubject<rx::Unit> taps;
    int safe = 0;
    int doubles = 0;
    auto d1 = safeTap(taps.asObservable()).subscribe([&](const rx::Unit&) { ++safe; });
    auto d2 = doubleTap(taps.asObservable()).subscribe([&](const rx::Unit&) { ++doubles; });

    taps.onNext({});
    clock.setWallTime(clock.wallNow().addSecs(-3600)); // the system clock is set back
    // One elapsed second is past both windows, whereas the gap by wall time would be negative.
    clock.advance(1s);
    taps.onNext({});
    EXPECT_EQ(safe, 2);
    EXPECT_EQ(doubles, 0);
    d1.dispose();
    d2.dispose();
}

TEST(TapStreams, SubscriptionsKeepTheirOwnWindow)
{
    testsupport::ManualClock clock;
    rx::PublishSubject<rx::Unit> taps;
    const auto throttled = safeTap(taps.asObservable());
    int first = 0;
    int second = 0;
    auto d1 = throttled.subscribe([&](const rx::Unit&) { ++first; });
    taps.onNext({});
    clock.advance(100ms);
    // Joins 100 ms into the first window: the next tap is dropped for the first subscriber but is
    // the second's first tap.
    auto d2 = throttled.subscribe([&](const rx::Unit&) { ++second; });
    taps.onNext({});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    d1.dispose();
    d2.dispose();
}

TEST(TapStreams, SafeDriveRunsOnTheMainThreadAndSurvivesAnError)
{
    testsupport::ManualClock clock;
    rx::PublishSubject<rx::Unit> taps;
    std::vector<QThread*> ranOn;
    auto d = safeDrive(taps.asObservable(), [&] { ranOn.push_back(QThread::currentThread()); });

    std::thread worker([&] {
        taps.onNext({});
        taps.onNext({}); // within the window: dropped
    });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ranOn.empty(); }, testsupport::waitBound(2000)));
    // Gives a second call, had one been queued, its chance to run before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn.front(), QCoreApplication::instance()->thread());

    taps.onError(rx::Error{QStringLiteral("test"), 1, QStringLiteral("boom"), {}}); // ends it quietly
    // Moves past the throttle window, so only the ended stream can explain the missing call.
    clock.advance(1s);
    taps.onNext({});
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn.size(), 1u);
    d.dispose();
}
