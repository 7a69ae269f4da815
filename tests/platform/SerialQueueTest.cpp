#include "runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(SerialQueue, RunsTasksInSubmissionOrder)
{
    rt::SerialQueue queue(QStringLiteral("order"));
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i)
        queue.async([&seen, i] { seen.push_back(i); });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, SyncFromManyThreadsRunsOneAtATime)
{
    rt::SerialQueue queue(QStringLiteral("many"));
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    int counter = 0; // only touched on the queue
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                ASSERT_TRUE(queue.sync([&] {
                    const int now = ++inside;
                    maxInside = std::max(maxInside.load(), now);
                    ++counter;
                    --inside;
                }));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 800);
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(SerialQueue, NestedSyncIsRefusedInsteadOfDeadlocking)
{
    rt::SerialQueue queue(QStringLiteral("nested"));
    bool innerRan = false;
    bool innerAccepted = true;
    bool wasCurrent = false;
    ASSERT_TRUE(queue.sync([&] {
        wasCurrent = queue.isCurrent();
        innerAccepted = queue.sync([&] { innerRan = true; });
    }));
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(innerAccepted);
    EXPECT_FALSE(innerRan);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, ShutdownRunsQueuedTasksThenRefusesNewOnes)
{
    rt::SerialQueue queue(QStringLiteral("shutdown"));
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i)
        queue.async([&] { ++ran; });
    queue.shutdown();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_FALSE(queue.async([&] { ++ran; }));
    EXPECT_FALSE(queue.sync([&] { ++ran; }));
    queue.shutdown(); // harmless twice
    EXPECT_EQ(ran.load(), 50);
}
