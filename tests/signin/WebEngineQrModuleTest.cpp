// The web-engine module as the application loads it: into a program that
// does not link the engine, once the application object exists.

#include "signin/QrWebHost.h"
#include "signin/WebEngineQrLoader.h"

#include "support/LogLines.h"
#include "support/WaitBound.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// The application loads the engine from its module on first use; a missing
// module leaves the page without a host and says why in the log.
TEST(WebEngineQrModule, LoadsOnFirstUseAndFailsSoftWithoutIt)
{
    auto host = loadWebEngineQrHost(testsupport::builtFile(ZT_APP_DIR));
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->view());
    QSignalSpy loaded(host.get(), &QrWebHost::loadFinished);
    host->loadHtml(QStringLiteral("<html><body>qr</body></html>"), QUrl(QStringLiteral("http://127.0.0.1/")));
    EXPECT_TRUE(loaded.wait(20000));
    QString text;
    host->evaluate(QStringLiteral("document.body.textContent"), [&text](const QVariant& v) { text = v.toString(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(text == QStringLiteral("qr")); }, testsupport::waitBound(20000)));
    host.reset();

    testsupport::LogLines log;
    QTemporaryDir empty;
    EXPECT_EQ(loadWebEngineQrHost(empty.path()), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("web engine module unavailable")), 1);
}
