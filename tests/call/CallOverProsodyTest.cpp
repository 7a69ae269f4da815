// A real direct call: two call managers, each on a signalling stack and an
// account of its own, over a real XMPP server, the simulated service and
// real peer connections on loopback.

#include "CallFakes.h"
#include "SignallingStackPort.h"

#include "call/RtcManager.h"
#include "rtc/GstRtcMediaEngine.h"
#include "service-sim/ServiceSimulator.h"
#include "signalling/LoginRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/XmppUserItem.h"
#include "support/ProsodyServer.h"

#include "webrtc/AudioDeviceModule.h"
#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppEngine.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QMap>

#include <condition_variable>

using calltest::FakeCapture;
using calltest::FakeEnvironment;
using calltest::Recorder;
using testsupport::ProsodyServer;

namespace {

struct CallSide {
    std::shared_ptr<SecondClient> stack;
    std::shared_ptr<SignallingStackPort> port;
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<RtcManager> manager;
};

bool logIn(CallSide& side, const ProsodyServer& server, const XmppConfiguration& config, const QString& user,
           const QString& password)
{
    side.stack = std::make_shared<SecondClient>(config);
    side.port = std::make_shared<SignallingStackPort>(side.stack);
    side.port->setConfiguration(config);

    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bool> done;
    side.stack->respHandler->addCallback(QStringLiteral("login"), QStringLiteral("Base_Login"),
                                         [&](bool status, const std::optional<QString>&, const nlohmann::json&,
                                             SignalErrorRef) {
                                             std::lock_guard guard(mutex);
                                             done = status;
                                             cv.notify_all();
                                         });
    LoginRequest login;
    login.userName = user;
    login.password = password;
    login.server = server.host();
    login.port = server.port();
    login.version = QStringLiteral("3.1.4");
    login.resource = 0;
    if (!side.stack->sendRequest(login))
        return false;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return done.has_value(); });
    const bool ok = done.value_or(false);
    lock.unlock();
    side.stack->respHandler->removeCallbackFor(QStringLiteral("login"));
    if (!ok)
        return false;

    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    loopback.jitterLatencyMs = 50;
    rtc::FactoryOptions options;
    options.defaultVideoBitrateBps = 300'000;
    side.env->p2p.colCamera = AcvValue(320, 180, 300, 15, QString());
    side.env->p2p.encodeCamera = AcvValue(320, 180, 300, 15, QString());
    side.manager = RtcManager::create(
        {std::make_shared<GstRtcMediaEngine>(options, loopback), std::make_shared<FakeCapture>(), nullptr, {}});
    side.manager->setXmppClient(side.port);
    side.manager->setEnvironment(side.env);
    side.manager->registerXmppCallbacks();
    side.manager->addDelegate(side.recorder);
    side.manager->setCurUser(XmppUserItem::modelObjectWithDictionary(
        {{"qpNum", user.toStdString()}, {"nickName", ("User " + user).toStdString()}}));
    return true;
}

// A real XMPP server with the accounts 8101 and 8102 and the simulated service.
struct CallService {
    bool start()
    {
        if (!server.start())
            return false;
        const QString svcPassword = server.addAccount("svc");
        for (const char* account : {"8101", "8102"})
            passwords[account] = server.addAccount(account);
        ServiceSimulator::Options options;
        options.password = svcPassword;
        sim = std::make_unique<ServiceSimulator>(options);
        if (!sim->start(server.host(), server.port()))
            return false;
        config.domain = server.domain();
        config.serviceJid = sim->jid();
        config.allowPlainOnLoopback = true;
        RTCZuvanirXmpp::setConfiguration(config);
        return true;
    }
    bool logIn(CallSide& side, const QString& account)
    {
        return ::logIn(side, server, config, account, passwords.value(account));
    }

    ProsodyServer server;
    QMap<QString, QString> passwords;
    std::unique_ptr<ServiceSimulator> sim;
    XmppConfiguration config;
};

bool waitForLine(const Recorder& recorder, const QString& line, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return recorder.all().contains(line); }, timeoutMs);
}

} // namespace

TEST(CallOverProsody, ADialledUserAnswersBothConnectAndTheCallerHangsUp)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    CallService service;
    ASSERT_TRUE(service.start());
    CallSide ann, bo;
    ASSERT_TRUE(service.logIn(ann, "8101"));
    ASSERT_TRUE(service.logIn(bo, "8102"));
    ASSERT_TRUE(service.sim->waitFor([](const auto& r) { return r.kind == "presence" && r.account == "8102"; }));

    // Bo's phone rings with Ann's number; Bo answers.
    ann.manager->call(QStringLiteral("8102"), CallMediaMode::av);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ann.recorder->all().filter("result").size() == 1; }, 10000));
    EXPECT_TRUE(ann.recorder->all().filter("result").value(0).startsWith("result 0 "))
        << ann.recorder->all().join("; ").toStdString();
    ASSERT_TRUE(waitForLine(*bo.recorder, "incoming 8101 User 8101  1")) << bo.recorder->all().join("; ").toStdString();

    std::optional<CallStatusCode> answered;
    bo.manager->accept(CallMediaMode::av, [&](CallStatusCode code, std::optional<QVariantMap>) { answered = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    EXPECT_EQ(*answered, CallStatusCode::success);
    EXPECT_TRUE(waitForLine(*ann.recorder, "answered stream"));

    EXPECT_TRUE(waitForLine(*ann.recorder, "connection connected ")) << ann.recorder->all().join("; ").toStdString();
    EXPECT_TRUE(waitForLine(*bo.recorder, "connection connected ")) << bo.recorder->all().join("; ").toStdString();
    EXPECT_EQ(ann.manager->presence(), RTCPresenceStatus::call);
    EXPECT_EQ(bo.manager->presence(), RTCPresenceStatus::call);
    EXPECT_EQ(ann.manager->sid(), bo.manager->sid());

    ann.manager->hangup();
    EXPECT_TRUE(waitForLine(*bo.recorder, "hangup"));
    for (CallSide* side : {&ann, &bo}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !side->manager->callState().hasConnection; }, 10000));
        const auto s = side->manager->callState();
        EXPECT_EQ(s.presence, RTCPresenceStatus::online);
        EXPECT_FALSE(s.sid || s.jid || s.recvSDP || s.isCaller);
    }
    EXPECT_TRUE(ann.recorder->all().filter("hangup").isEmpty());

    for (CallSide* side : {&ann, &bo}) {
        side->manager->removeXmppCallbacks();
        side->stack->engine->logout();
    }
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
}

TEST(CallOverProsody, AWirelessShareToAUserRingsWithVideoAndAnnouncesTheShareBeforeAnyAnswer)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    CallService service;
    ASSERT_TRUE(service.start());
    CallSide ann, bo;
    ASSERT_TRUE(service.logIn(ann, "8101"));
    ASSERT_TRUE(service.logIn(bo, "8102"));
    ASSERT_TRUE(service.sim->waitFor([](const auto& r) { return r.kind == "presence" && r.account == "8102"; }));
    bo.manager->setShareDelegate(bo.recorder);

    // The target's record, as the facade resolves it.
    std::shared_ptr<XmppUserItem> target;
    ann.port->addUsersCallback(QStringLiteral("test"), QStringLiteral("query_user"),
                               [&](bool, const std::vector<std::shared_ptr<XmppUserItem>>& users, const nlohmann::json&,
                                   SignalErrorRef) {
                                   if (!users.empty())
                                       target = users.front();
                               });
    QueryUserRequest query;
    query.qpNumber = QStringLiteral("8102");
    query.reqTurn = true;
    ASSERT_TRUE(ann.port->sendRequest(query));
    ASSERT_TRUE(QTest::qWaitFor([&] { return target != nullptr; }, 10000));
    ann.port->removeCallbackFor(QStringLiteral("test"));

    ann.manager->startWirelessShare(target, 0, 0, true, false, true, true, false);
    ASSERT_TRUE(waitForLine(*bo.recorder, "incoming 8101 User 8101  1")) << bo.recorder->all().join("; ").toStdString();
    ASSERT_TRUE(waitForLine(*bo.recorder, "device 6")) << bo.recorder->all().join("; ").toStdString();
    const QStringList seen = bo.recorder->all();
    EXPECT_LT(seen.indexOf("incoming 8101 User 8101  1"), seen.indexOf("device 6"));
    EXPECT_TRUE(ann.recorder->all().filter("answered").isEmpty());
    EXPECT_EQ(ann.manager->presence(), RTCPresenceStatus::call);
    ASSERT_TRUE(bo.manager->recvSDP());
    EXPECT_EQ(bo.manager->recvSDP()->mediaType, "sharescreen");

    ann.manager->hangup();
    EXPECT_TRUE(waitForLine(*bo.recorder, "hangup"));
    for (CallSide* side : {&ann, &bo}) {
        side->manager->removeXmppCallbacks();
        side->stack->engine->logout();
    }
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
}
