// The after-login chain of the home page on the real facade (a real XMPP
// server and the simulated service) and the real REST client (a loopback
// HTTP stub).

#include "HomeHarness.h"

#include "../rtc/SignedInClient.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "core/YoqConfig.h"
#include "data/AppDataCache.h"
#include "data/ZuvanAPI.h"
#include "home/HistoryDetailController.h"
#include "home/HistoryListController.h"
#include "home/HistoryWindowController.h"
#include "rest-standin/RestStandin.h"
#include "service-sim/SimDemo.h"
#include "data/RestApi.h"
#include "kit/base/NotificationNames.h"
#include "rtc/RTCClient.h"
#include "runtime/NotificationCenter.h"
#include "service-sim/ServiceSimulator.h"
#include "support/HttpStub.h"
#include "support/ProsodyServer.h"
#include "xmpp/RTCZuvanirXmpp.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QLabel>
#include <QTest>

#include <future>

using nlohmann::json;

namespace {

// The application's REST client, the network reachable.
std::shared_ptr<RestApi> reachableRest(const rx::ReplaySubject<bool>& online)
{
    // The replay subject hands this value to whoever subscribes later, so it can be emitted before
    // the client exists and the client still starts out online.
    online.onNext(true);
    RestApi::Options options;
    options.online = online.asObservable();
    // An empty sink drops whatever the client would print, which keeps it out of the test's
    // output.
    options.consoleOutput = [](const QString&) {};
    return RestApi::make(std::move(options));
}

} // namespace

// Only the signed-in client and the REST provider are swapped for real ones; the other services
// stay the harness's. The one thing the test triggers itself is the login notification, and
// everything it checks must follow from that.
TEST(HomeChainIntegration, LoginNotifyRunsTokenUserAndConfigurationAgainstRealLayers)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // Two accounts are needed: the simulator signs in as svc with this first password, while 8001
    // is the user whose number the checks below expect back.
    const QString svcPassword = server.addAccount("svc");
    const QString password = server.addAccount("8001");
    ServiceSimulator::Options options;
    options.password = svcPassword;
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    // These settings outlive the test body, so each one set here is put back to nullopt at the
    // end.
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    Settings::setXmppPlainOnLoopback(true);

    testsupport::HttpStub stub;
    // Every request gets this same body, so it has to hold the parts that the different readers
    // look for: the room for the user configuration, an empty list, and the report address. Port 9
    // in that address is the value that comes back in the push configuration.
    stub.setDefaultResponse(testsupport::StubResponse::json(
        200, R"({"code":200,"data":{"room":{"roomId":"900100"},"datas":[],)"
             R"("server_url":{"url_data_report":"127.0.0.1:9"}}})"));
    Settings::setServerUrl(QStringLiteral("127.0.0.1:%1").arg(stub.port()));
    rx::ReplaySubject<bool> online;
    auto rest = reachableRest(online);

    auto client = rtctest::signedInClient(server.host(), server.port(), "8001", password);
    ASSERT_TRUE(client);

    {
        // The inner scope destroys the harness and its tab bar before the client is logged out and
        // the settings are cleared, so no page outlives what it works on.
        home_test::HomeHarness h;
        auto s = std::make_shared<HomeServices>(*h.services);
        s->rtc = client;
        s->provider = rest;
        h.services = s;
        // The tab bar receives its services on construction, so it has to be built again after the
        // exchange and before start().
        h.tabbar = std::make_unique<TabbarController>(s);
        h.start();
        rt::NotificationCenter::defaultCenter().post(k_Login_Notify_Name);
        // Wall time here: the replies come from other processes.
        const bool done = QTest::qWaitFor(
            [&] {
                // Seeing the request is not enough, because its reply may still be under way. The
                // room and the push address must both have arrived, otherwise the checks below
                // would read an empty optional and index an empty list.
                for (const auto& r : stub.requests())
                    if (r.path.contains("getYoqCfg"))
                        return h.cache->roomConfig.has_value() && !h.pushConfigs.empty();
                return false;
            },
            15000);
        ASSERT_TRUE(done);
        const auto token = Settings::authToken();
        // This must stop the test on failure, since the token is dereferenced in the header check
        // below.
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
                // This ties the two layers together: the token that was obtained over XMPP and
                // stored in the settings must be the one the REST client sends in the vwt header.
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

// The history window fed by the demo's REST stand-in through the real REST
// client and the page's own reading of the replies: the list shows the seed's
// meetings on their days, a meeting's detail opens, a deletion goes through.
TEST(HomeChainIntegration, HistoryShowsWhatTheDemoServiceHolds)
{
    QString error;
    const json seed = simdemo::readSeed(testsupport::sourceFile(ZT_DEMO_SEED), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ServiceSimulator service(ServiceSimulator::Options{});
    ASSERT_TRUE(simdemo::apply(service, seed, QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error));
    RestStandin standin(seed, service, {});
    // Port 0 lets the system pick a free port, so the real one can be read and stored only after
    // listening has begun.
    ASSERT_TRUE(standin.listen(QHostAddress::LocalHost, 0));
    Settings::setServerUrl(QStringLiteral("127.0.0.1"));
    UserDefaults::set(QStringLiteral("RestApi.port"), QString::number(standin.port()));
    rx::ReplaySubject<bool> online;
    auto rest = reachableRest(online);
    auto& shared = AppDataCache::shared();
    auto user = std::make_shared<UserItem>();
    user->jid = QStringLiteral("13800138000@localhost");
    shared.curUser = user;

    // The configuration names the history addresses, as after a sign-in.
    std::optional<json> configReply;
    // The error handler is empty, so a failed request shows up as the wait below running out. The
    // reply is kept because the configuration must be in the cache before the history page asks
    // for anything.
    auto configRequest = rest->request(ZuvanAPI::queryConfInfo{QStringLiteral("13800138000")})
                             .subscribe([&](const json& reply) { configReply = reply; }, [](const rx::Error&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return configReply.has_value(); }, 10000));
    shared.yoqConfig = YoqConfig::fromConfigReply(*configReply);
    ASSERT_TRUE(shared.yoqConfig);

    {
        home_test::HomeHarness h;
        auto s = std::make_shared<HomeServices>(*h.services);
        s->provider = rest;
        h.services = s;
        // The table has to exist before loadHistory(), as the two meetings are later counted in
        // the database as well as on the page.
        h.db->createHistoryMeetingTableIfNeeded();
        Settings::setOwnNumber(QStringLiteral("13800138000"));
        Settings::setSyncHistoryRecord(true);
        HistoryWindowController window(s);
        auto* page = new HistoryListController(s);
        window.setContent(page);
        window.resize(375, 667);
        window.show();
        page->loadHistory();
        // Two days, one meeting each: two headers and two rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->oriDatas.size() == 2 && page->dataSource.size() == 4; }, 10000))
            << page->oriDatas.size() << " meetings, " << page->dataSource.size() << " rows";
        EXPECT_TRUE(h.alerts.tips().empty()) << "no failure notice";
        // The order of the list is not assumed, so the meeting is picked by its session. The
        // reference points into oriDatas and must not be used once the deletion has changed that
        // list.
        const auto& first = page->oriDatas[0].sessionId == "s-1" ? page->oriDatas[0] : page->oriDatas[1];
        EXPECT_EQ(first.roomId, QStringLiteral("600100"));
        EXPECT_EQ(first.qpNumber, QStringLiteral("13800138000"));
        // Milliseconds: the seed's meeting of a day ago lies on yesterday's date.
        const qint64 dayAgo = rt::now().addDays(-1).toMSecsSinceEpoch();
        // The tolerance is 120,000 ms, two minutes, for the time between applying the seed and
        // this check. A joinTime in seconds would be smaller by a factor of a thousand and fail.
        EXPECT_LT(std::abs(first.joinTime - dayAgo), 120 * 1000);
        EXPECT_EQ(h.db->queryAllHistoryMeetings().size(), 2u);
        // Pictures are taken only when the variable names a directory. The rows are grouped again
        // after each language change so that their texts are rebuilt, and English comes last, so
        // the run ends in that language.
        if (const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR"); !dir.isEmpty()) {
            for (const QString language : {QStringLiteral("zh-Hans"), QStringLiteral("en")}) {
                l10n::Localizer::shared().setLanguage(language);
                page->groupByDay(page->oriDatas);
                QTest::qWait(300);
                window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/history-demo-") + language +
                                   QStringLiteral(".png"));
            }
        }

        page->toRecordDetail(first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page->detailVC); }, 10000));
        EXPECT_EQ(page->detailVC->lblNumber->text(), QStringLiteral("600100"));

        // The wait is for one meeting left out of two, so it passes only when the page's own list
        // has shrunk after the request.
        page->deleteChecked({first.sessionId});
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->oriDatas.size() == 1; }, 10000));
        EXPECT_TRUE(h.alerts.tips().empty());
    }
    // The shared cache lives as long as the process, so the user and the configuration are removed
    // to keep them from reaching later tests.
    shared.yoqConfig.reset();
    shared.curUser.reset();
    UserDefaults::remove(QStringLiteral("RestApi.port"));
    Settings::setServerUrl(std::nullopt);
    Settings::setOwnNumber(std::nullopt);
    Settings::setSyncHistoryRecord(std::nullopt);
}
