/*
 * Checks that errors given to the tracker reach its subscribers, that its destruction completes
 * the streams, and that the driver form delivers an error raised on another thread.
 */
#include "kit/base/ErrorTracker.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(ErrorTracker, PublishesErrorsAndCompletesEverySubscriberWhenDestroyed)
{
    auto tracker = std::make_unique<ErrorTracker>();
    QStringList messages;
    int completed = 0;
    tracker->asObservable().subscribe([&](const rx::Error& e) { messages << e.message; }, {},
                                      [&] { ++completed; });
    tracker->asObservable().subscribe([](const rx::Error&) {}, {}, [&] { ++completed; });
    tracker->onError(rx::Error{{}, 1, QStringLiteral("request_failure"), {}});
    EXPECT_EQ(messages, QStringList{QStringLiteral("request_failure")});
    tracker.reset();
    // Both completions must have run by the time the destructor returned.
    EXPECT_EQ(completed, 2);
}

TEST(ErrorTracker, DriverDeliversOnTheMainThread)
{
    ErrorTracker tracker;
    QStringList messages;
    auto d = tracker.asDriver().subscribe([&](const rx::Error& e) { messages << e.message; });
    std::thread worker([&] { tracker.onError(rx::Error{{}, 0, QStringLiteral("x"), {}}); });
    // The worker has finished before the wait begins; the wait then runs the main event loop,
    // through which the error can arrive.
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, testsupport::waitBound(2000)));
}
