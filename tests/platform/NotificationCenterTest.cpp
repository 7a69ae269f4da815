#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <thread>

TEST(NotificationCenter, DeliversSynchronouslyWithObjectAndUserInfo)
{
    rt::NotificationCenter center;
    rt::Notification received;
    int count = 0;
    auto d = center.observe(QStringLiteral("k_Book_Meeting_Success_Notify_Name"), nullptr,
                            [&](const rt::Notification& n) {
                                received = n;
                                ++count;
                            });
    center.post(QStringLiteral("other"));
    center.post(QStringLiteral("k_Book_Meeting_Success_Notify_Name"), QVariant(true),
                {{QStringLiteral("bookId"), QStringLiteral("b-1")}});
    EXPECT_EQ(count, 1); // synchronous on the main thread
    EXPECT_EQ(received.object.toBool(), true);
    EXPECT_EQ(received.userInfo.value(QStringLiteral("bookId")).toString(), QStringLiteral("b-1"));
    d.dispose();
    center.post(QStringLiteral("k_Book_Meeting_Success_Notify_Name"));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(center.observerCount(QStringLiteral("k_Book_Meeting_Success_Notify_Name")), 0u);
}

TEST(NotificationCenter, ObservationFromAWidgetEndsWhenTheWidgetIsDestroyed)
{
    rt::NotificationCenter center;
    int count = 0;
    auto* widget = new QWidget;
    center.observe(QStringLiteral("logout_notify"), widget, [&](const rt::Notification&) { ++count; });
    center.post(QStringLiteral("logout_notify"));
    delete widget;
    center.post(QStringLiteral("logout_notify"));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(center.observerCount(QStringLiteral("logout_notify")), 0u);
}

TEST(NotificationCenter, PostFromAWorkerIsDeliveredOnTheMainThread)
{
    rt::NotificationCenter center;
    QThread* deliveredOn = nullptr;
    bool delivered = false;
    auto d = center.observe(QStringLiteral("login_notify"), nullptr, [&](const rt::Notification&) {
        deliveredOn = QThread::currentThread();
        delivered = true;
    });
    std::thread worker([&] { center.post(QStringLiteral("login_notify")); });
    worker.join();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered; }, 2000));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalled)
{
    rt::NotificationCenter center;
    int second = 0;
    rx::Disposable secondHandle;
    auto first = center.observe(QStringLiteral("n"), nullptr, [&](const rt::Notification&) { secondHandle.dispose(); });
    secondHandle = center.observe(QStringLiteral("n"), nullptr, [&](const rt::Notification&) { ++second; });
    center.post(QStringLiteral("n"));
    EXPECT_EQ(second, 0);
}
