// The QR page on the real web engine against a loopback page that names its
// uuid and then navigates to a WeChat-style callback address.

#include "SigninHarness.h"

#include "signin/WXController.h"
#include "signin/WebEngineQrHost.h"

#include "runtime/SettingsStore.h"
#include "support/HttpStub.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

using nlohmann::json;
using namespace signin_test;

TEST(WebEngineQrPage, PollsTheUuidAndHandsBackTheKey)
{
    SigninHarness h;
    testsupport::HttpStub stub;
    // The uuid stands only in a script variable, so the host has to read it out of the page. The
    // 1500 ms before the page moves on leave time for that. The navigation to /cb with a code is
    // what completes the scan.
    stub.setRoute("GET", "/qr",
                  testsupport::StubResponse{200,
                                            {{"Content-Type", "text/html; charset=utf-8"}},
                                            QByteArray("<html><body>qr<script>"
                                                       "var fordevtool='https://web.example/app?uuid=U9';"
                                                       "setTimeout(function(){location.href='/cb?code=abc';},1500);"
                                                       "</script></body></html>")});
    // Answers /cb and other paths without a route, so the callback navigation arrives at a real
    // page.
    stub.setDefaultResponse(testsupport::StubResponse{200, {{"Content-Type", "text/html"}}, QByteArray("<html></html>")});
    // Makes the loopback address count as the callback's host. It has to be stored before the page
    // starts, and is removed at the end because the store outlasts the test.
    rt::openSettingsStore().setValue(QString::fromLatin1(WXController::testHostKey), QStringLiteral("127.0.0.1"));
    h.api->enqueue(QStringLiteral("getWxCode"),
                   json{{"status", true},
                        {"data", {{"sessionkey", "KEY-1"}, {"url", (stub.baseUrl() + "/qr").toStdString()}}}});
    // Declared outside the block because the page's callback writes to it and the page is
    // destroyed first.
    QStringList keys;
    {
        WXController page(h.services, std::make_unique<WebEngineQrHost>());
        page.start([&keys](const QString& k) { keys << k; }, {});
        page.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(h.api->requestNames().contains(QStringLiteral("getScanQRLoginPC"))); }, testsupport::waitBound(20000)));
        EXPECT_EQ(std::get<ZuvanAPI::getScanQRLoginPC>(h.api->lastRequest("getScanQRLoginPC")->value).uuid, "U9");
        EXPECT_TRUE(page.webHost()->view()->isVisible());
        EXPECT_EQ(page.webHost()->view()->size(), QSize(180, 180));
        // The whole list is compared, so the key must arrive exactly once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(keys == QStringList{"KEY-1"}); }, testsupport::waitBound(20000)));
    }
    rt::openSettingsStore().remove(QString::fromLatin1(WXController::testHostKey));
}
