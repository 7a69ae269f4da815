// The after-login chain of the home page on the real facade (a real XMPP
// server and the simulated service) and the real REST client (a loopback
// HTTP stub).

#include "HomeHarness.h"

#include "../rtc/SignedInClient.h"

#include "core/Settings.h"
#include "data/RestApi.h"
#include "kit/base/NotificationNames.h"
#include "rtc/RTCClient.h"
#include "runtime/NotificationCenter.h"
#include "service-sim/ServiceSimulator.h"
#include "support/HttpStub.h"
#include "support/ProsodyServer.h"
#include "xmpp/RTCZuvanirXmpp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>

#include <future>

using nlohmann::json;

TEST(HomeChainIntegration, LoginNotifyRunsTokenUserAndConfigurationAgainstRealLayers)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString svcPassword = server.addAccount("svc");
    const QString password = server.addAccount("8001");
    ServiceSimulator::Options options;
    options.password = svcPassword;
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    Settings::setXmppPlainOnLoopback(true);

    testsupport::HttpStub stub;
    stub.setDefaultResponse(testsupport::StubResponse::json(
        200, R"({"code":200,"data":{"room":{"roomId":"900100"},"datas":[],)"
             R"("server_url":{"url_data_report":"127.0.0.1:9"}}})"));
    Settings::setServerUrl(QStringLiteral("127.0.0.1:%1").arg(stub.port()));
    rx::ReplaySubject<bool> online;
    online.onNext(true);
    RestApi::Options restOptions;
    restOptions.online = online.asObservable();
    restOptions.consoleOutput = [](const QString&) {};
    auto rest = RestApi::make(std::move(restOptions));

    auto client = rtctest::signedInClient(server.host(), server.port(), "8001", password);
    ASSERT_TRUE(client);

    {
        home_test::HomeHarness h;
        auto s = std::make_shared<HomeServices>(*h.services);
        s->rtc = client;
        s->provider = rest;
        h.services = s;
        h.tabbar = std::make_unique<TabbarController>(s);
        h.start();
        rt::NotificationCenter::defaultCenter().post(k_Login_Notify_Name);
        // Wall time here: the replies come from other processes.
        const bool done = QTest::qWaitFor(
            [&] {
                for (const auto& r : stub.requests())
                    if (r.path.contains("getYoqCfg"))
                        return h.cache->roomConfig.has_value() && !h.pushConfigs.empty();
                return false;
            },
            15000);
        ASSERT_TRUE(done);
        const auto token = Settings::authToken();
        ASSERT_TRUE(token && !token->isEmpty());
        ASSERT_TRUE(h.cache->curUser);
        EXPECT_EQ(h.cache->curUser->qpNum, QStringLiteral("8001"));
        EXPECT_EQ(Settings::ownNumber(), QStringLiteral("8001"));
        EXPECT_EQ(h.cache->roomConfig->roomId, QStringLiteral("900100"));
        EXPECT_EQ(h.pushConfigs[0].port, 9);
        bool sawConfig = false;
        for (const auto& r : stub.requests())
            if (r.path.endsWith("/getYoqCfg/8001")) {
                sawConfig = true;
                EXPECT_EQ(QString::fromUtf8(r.header("vwt")), *token);
            }
        EXPECT_TRUE(sawConfig);
        EXPECT_TRUE(h.alerts.tips().empty());
    }
    client->logout();
    client.reset();
    Settings::setServerUrl(std::nullopt);
    Settings::setXmppDomain(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
    Settings::setXmppPlainOnLoopback(std::nullopt);
}
