// The home page's "Network unavailable" strip over the real facade: the call
// manager announces the session to the service, the system reports no
// default route (a machine with only loopback, an offline LAN).

#include "../home/HomeHarness.h"
#include "../rtc/RealFacade.h"

#include "rtc/RTCClient.h"
#include "service-sim/ServiceSimulator.h"
#include "support/ProsodyServer.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(HomeOverProsody, NoNetworkStripStaysAwayWhileTheServiceAnswersWithoutADefaultRoute)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    const QString password = server.addAccount(QStringLiteral("8101"));
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));

    home_test::HomeHarness h;
    RealFacade facade{QString()};
    std::function<void(bool)> reachability;
    auto s = std::make_shared<HomeServices>(*h.services);
    s->rtc = facade.client;
    s->observeReachability = [&reachability](std::function<void(bool)> onValue) {
        reachability = std::move(onValue);
        return rx::Disposable();
    };
    h.services = s;
    h.tabbar = std::make_unique<TabbarController>(s);
    h.tabbar->resize(375, 667);
    HomeViewController* page = h.start();
    ASSERT_TRUE(page);
    ASSERT_TRUE(reachability);

    // No route and no session yet: the strip shows.
    reachability(false);
    EXPECT_EQ(page->netTipHeight(), HomeViewController::netTipShownHeight);

    // The session opens over loopback: the service answers, the strip goes
    // although the system still reports no route.
    ASSERT_TRUE(facade.logIn(server.host(), server.port(), server.domain(), sim.jid(), QStringLiteral("8101"), password));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->netTipHeight() == 0; }, 10000))
        << "the strip shows while the session to the service is open";
    reachability(false); // a later route report changes nothing
    EXPECT_EQ(page->netTipHeight(), 0);

    // The service stops answering: the session drops and the strip shows.
    server.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->netTipHeight() == HomeViewController::netTipShownHeight; }, 10000))
        << "no strip after the service went away";

    facade.logOut();
}
