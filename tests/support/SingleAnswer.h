#pragma once

#include "runtime/Observable.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <thread>

namespace testsupport {

// An answer subscribed to from another thread hands on one value, on the
// main thread, and then completes.
inline void expectOneValueOnTheMainThreadThenCompletion(rx::Single<bool> single)
{
    int values = 0;
    int completions = 0;
    bool onMain = false;
    std::thread([&] {
        single.asObservable().subscribe(
            [&](bool) {
                ++values;
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            },
            {}, [&] { ++completions; });
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(values == 1); }, waitBound(5000)));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(completions, 1);
}

} // namespace testsupport
