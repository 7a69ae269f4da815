#include "runtime/MainThread.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <thread>

TEST(MainThread, OnMainRunsInlineOnTheMainThread)
{
    ASSERT_TRUE(rt::isMainThread());
    bool ran = false;
    rt::onMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainThread, OnMainFromWorkerRunsLaterOnTheMainThread)
{
    std::atomic<bool> ran{false};
    QThread* ranOn = nullptr;
    bool workerSawItRunInline = false;
    std::thread worker([&] {
        EXPECT_FALSE(rt::isMainThread());
        rt::onMain([&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
        workerSawItRunInline = ran.load();
    });
    worker.join();
    EXPECT_FALSE(workerSawItRunInline);
    EXPECT_FALSE(ran.load()); // nothing ran before the loop turned
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 2000));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(MainThread, PostToMainQueuesEvenOnTheMainThread)
{
    bool ran = false;
    rt::postToMain([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
}

namespace {

// Counts its own destruction and may run something as it goes.
struct Tracked {
    explicit Tracked(int& gone, std::function<void()> onGone = {}) : gone(gone), onGone(std::move(onGone)) {}
    ~Tracked()
    {
        ++gone;
        if (onGone)
            onGone();
    }
    int& gone;
    std::function<void()> onGone;
};

} // namespace

TEST(ReleaseBin, KeepsObjectsUntilTheNextTurnOrTheBinAtTheLatest)
{
    int gone = 0;
    {
        rt::ReleaseBin bin;
        bin.releaseLater(std::make_shared<Tracked>(gone));
        bin.releaseLater(nullptr);
        EXPECT_EQ(gone, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone == 1; }, testsupport::waitBound(2000)));

        // Never a turn: the bin lets it go, and its queued turn finds nothing.
        bin.releaseLater(std::make_shared<Tracked>(gone));
        EXPECT_EQ(gone, 1);
    }
    EXPECT_EQ(gone, 2);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(gone, 2);
}

TEST(ReleaseBin, AnObjectGoingMayReleaseMoreIntoTheSameBin)
{
    int gone = 0;
    {
        rt::ReleaseBin bin;
        bin.releaseLater(
            std::make_shared<Tracked>(gone, [&] { bin.releaseLater(std::make_shared<Tracked>(gone)); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone == 2; }, testsupport::waitBound(2000)));

        // The same while the bin itself goes.
        bin.releaseLater(
            std::make_shared<Tracked>(gone, [&] { bin.releaseLater(std::make_shared<Tracked>(gone)); }));
    }
    EXPECT_EQ(gone, 4);
}
