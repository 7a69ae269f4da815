// A web engine that cannot start on this machine (here: its helper process
// is missing, and as root its sandbox refuses too) leaves the program that
// wanted the QR page running, without a page and with a reason in the log.

#include "signin/QrWebHost.h"
#include "signin/WebEngineQrLoader.h"

#include "support/BuildTree.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

TEST(WebEngineQrStart, AnEngineThatCannotStartLeavesTheProgramRunning)
{
    testsupport::LogLines log;
    const auto host = loadWebEngineQrHost(testsupport::builtFile(ZT_APP_DIR));
    // Still here: the engine was tried in a process of its own.
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(log.count(QStringLiteral("web engine cannot start")), 1);
    ASSERT_TRUE(QCoreApplication::instance());
    // Asked again, the answer is the same and the program still runs.
    EXPECT_EQ(loadWebEngineQrHost(testsupport::builtFile(ZT_APP_DIR)), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("web engine cannot start")), 2);
}
