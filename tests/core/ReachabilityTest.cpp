/*
 * Tests how ReachabilityManager turns the states reported by a source into true or false on
 * reachSubject and into a status text. A fake source hands the manager's callback to the test,
 * which then plays the network by calling push. Until the source is started push is empty, and
 * calling it would throw.
 */
#include "core/ReachabilityManager.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// The return value of start() says whether a backend exists; the callback is stored either way.
// hook_ points to a function owned by the test, which is declared before the manager and so
// outlives it.
class FakeSource final : public ReachabilitySource {
public:
    explicit FakeSource(bool available, std::function<void(Status)>* hook) : available_(available), hook_(hook) {}
    bool start(std::function<void(Status)> onUpdate) override
    {
        *hook_ = std::move(onUpdate);
        return available_;
    }

private:
    bool available_;
    std::function<void(Status)>* hook_;
};

using Status = ReachabilitySource::Status;

} // namespace

TEST(ReachabilityManager, LateSubscriberGetsTheLatestValueThenUpdates)
{
    std::function<void(Status)> push;
    ReachabilityManager manager(std::make_unique<FakeSource>(true, &push));
    std::vector<bool> early;
    manager.reachSubject.subscribe([&](const bool& v) { early.push_back(v); });
    EXPECT_TRUE(early.empty()); // nothing before the first update

    push(Status::reachableViaWiFi);
    push(Status::reachableViaCellular); // a change of link still emits true
    push(Status::unknown);
    // Equal values are not merged: WiFi and cellular give true twice, and an unknown state counts
    // as not reachable.
    EXPECT_EQ(early, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(manager.networkStatusText(), QStringLiteral("Unknown"));

    std::vector<bool> late;
    manager.reachSubject.subscribe([&](const bool& v) { late.push_back(v); });
    push(Status::notReachable);
    // The first false is the latest value, from the unknown state, delivered on subscribing; the
    // second comes from the push.
    EXPECT_EQ(late, (std::vector<bool>{false, false}));
    EXPECT_EQ(manager.networkStatusText(), QStringLiteral("Not Reachable"));
}

TEST(ReachabilityManager, StatusTexts)
{
    EXPECT_EQ(ReachabilityManager::statusText(Status::reachableViaWiFi), QStringLiteral("Reachable via WiFi"));
    EXPECT_EQ(ReachabilityManager::statusText(Status::reachableViaCellular), QStringLiteral("Reachable via Cellular"));
    EXPECT_EQ(ReachabilityManager::statusText(Status::notReachable), QStringLiteral("Not Reachable"));
    EXPECT_EQ(ReachabilityManager::statusText(Status::unknown), QStringLiteral("Unknown"));
}

TEST(ReachabilityManager, WithoutABackendPublishesReachableOnce)
{
    std::function<void(Status)> push;
    ReachabilityManager manager(std::make_unique<FakeSource>(false, &push));
    EXPECT_FALSE(manager.hasBackend());
    std::vector<bool> seen;
    manager.reachSubject.subscribe([&](const bool& v) { seen.push_back(v); });
    // With no backend to report anything, the network is taken as reachable, and the value still
    // gets to a subscriber that comes after construction.
    EXPECT_EQ(seen, (std::vector<bool>{true}));
}

TEST(ReachabilityManager, UpdatesFromAnotherThreadArriveOnTheMainThread)
{
    std::function<void(Status)> push;
    ReachabilityManager manager(std::make_unique<FakeSource>(true, &push));
    bool onMain = false;
    bool got = false;
    manager.reachSubject.subscribe([&](const bool&) {
        onMain = rt::isMainThread();
        got = true;
    });
    std::thread worker([&] { push(Status::reachableViaWiFi); });
    worker.join();
    // The worker has already ended here. qWaitFor() runs the main thread's events for up to two
    // seconds, so that the handed-over value can arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 2000));
    EXPECT_TRUE(onMain);
}

TEST(ReachabilityManager, ASourceStartedThroughAGateStartsOnlyWhenTheGateRunsIt)
{
    std::function<void(Status)> push;
    std::function<void()> startLater;
    // The gate only stores the work it is given, so the source stays unstarted although the
    // manager is complete and can be subscribed to.
    ReachabilityManager manager(std::make_unique<FakeSource>(true, &push),
                                [&](std::function<void()> work) { startLater = std::move(work); });
    std::vector<bool> seen;
    manager.reachSubject.subscribe([&](const bool& v) { seen.push_back(v); });
    EXPECT_FALSE(push);
    EXPECT_FALSE(manager.hasBackend());
    ASSERT_TRUE(startLater);

    startLater();
    ASSERT_TRUE(push);
    EXPECT_TRUE(manager.hasBackend());
    push(Status::notReachable);
    // The single false also shows that nothing was published while the start was held back.
    EXPECT_EQ(seen, (std::vector<bool>{false}));
}
