// The real-time facade's ten application events, fired from a worker thread
// through the application's adapter over a real RTCClient: everything that
// stands for a screen (flows, call screens, alerts) is touched on the GUI
// thread only.

#include "ShellFixture.h"

#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "shell/RtcClientAppAdapter.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "support/FakeXmppClient.h"

#include <QTest>

#include <thread>

using namespace shelltest;

TEST_F(ShellTest, FacadeEventsFromAWorkerThreadReachScreensOnTheGuiThreadOnly)
{
    auto p2p = std::make_shared<rtctest::FakeRtcManager>(log);
    auto room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    auto xmpp = std::make_shared<testsupport::FakeXmppClient>(log);
    Application::Services s;
    s.rtc = std::make_shared<RtcClientAppAdapter>(
        [&] { return RTCClient::create({p2p, room, xmpp, [] { return std::optional<QString>(QStringLiteral("1.0")); }}); });
    s.alerts = &alerts;
    s.flows = flows;
    s.callUi = callUi;
    s.permissions = permissions;
    s.displayPower = display;
    s.provider = provider;
    s.setupLibs = [] {};
    s.uploadLogs = [] {};
    s.disconnectPushSocket = [] {};
    s.reachability = [] { return std::optional<bool>(true); };
    app = std::make_unique<Application>(std::move(s));

    auto& cache = AppDataCache::shared();
    cache.curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    Settings::setOwnNumber(QStringLiteral("8001"));
    app->start();
    cache.isLogin = true;
    flows->shown = testsupport::FakeFlowFactory::Shown::home;
    QCoreApplication::processEvents();
    log->clear();

    auto invitation = std::make_shared<XmppInviteRoomItem>();
    invitation->roomId = QStringLiteral("600100");
    invitation->inviter = QStringLiteral("8101");
    std::thread worker([&] {
        using P = RTCClientProtocol;
        p2p->raise([](P& d) { d.didIncomingCall(QStringLiteral("8002"), QStringLiteral("Li"), {}, true); });
        p2p->raise([](P& d) { d.didP2PSynergy(true); });
        p2p->raise([](P& d) { d.didHangupCall(); });
        room->raise([&](P& d) { d.didRecvRoomCommand(invitation); });
        room->raise([](P& d) { d.didAcceptByOther(); });
        room->raise([&](P& d) { d.didRecvRoomCommand(invitation); });
        room->raise([](P& d) { d.didRefuseByOther(); });
        room->raise([](P& d) { d.didRoomBookChanged(); });
        p2p->raise([](P& d) { d.didLoginStatusChanged(RTCLoginStatus::closed, RTCLoginFailure::none); });
        p2p->raise([](P& d) { d.didUserInfoChanged(RTCUserChangeType::password{}); });
        p2p->raise([](P& d) { d.didLogOff(); });
    });
    worker.join();
    // Later steps (alerts 0.2 s after, deferred deletions) run too.
    QTest::qWait(400);

    EXPECT_EQ(log->offGuiThread().filter(QRegularExpression(QStringLiteral("^(ui|flows)\\."))), QStringList{});
    EXPECT_EQ(alerts.offGuiThreadCalls(), QStringList{});
    // The events did reach the screens.
    const QStringList seen = entries({"ui.alert.make", "flows.login"});
    EXPECT_TRUE(seen.contains(QStringLiteral("ui.alert.make call"))) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("ui.alert.make invitation"))) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("flows.login"))) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(alerts.calls().isEmpty());
    cache.curUser = nullptr;
    cache.isLogin = false;
}
