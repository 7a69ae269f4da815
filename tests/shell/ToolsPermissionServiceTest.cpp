#include "shell/ToolsPermissionService.h"

#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <thread>

TEST(ToolsPermissionService, EachAnswerIsOneValueOnTheMainThreadThenCompletion)
{
    ToolsPermissionService service;
    for (auto single : {service.mediaAccess(MediaType::video), service.mediaAccess(MediaType::audio),
                        service.screenCaptureAccess()}) {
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(values == 1); }, testsupport::waitBound(5000)));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(completions, 1);
    }
}
