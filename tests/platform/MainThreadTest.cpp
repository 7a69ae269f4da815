#include "runtime/MainThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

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
