// A real direct call: two call managers, each on a signalling stack and an
// account of its own, over a real XMPP server, the simulated service and
// real peer connections on loopback.

#include "CallSide.h"

#include "service-sim/ServiceSimulator.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/XmppUserItem.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/Statistics.h"
#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppEngine.h"

#include "support/FrameWait.h"
#include "support/HandedValue.h"
#include "support/WaitBound.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <QTest>

using calltest::CallService;
using calltest::CallSide;
using calltest::waitForCallLine;

namespace {

// How many of the side's video streams of `type` ("outbound-rtp",
// "inbound-rtp") have a `counter` above 0, by its statistics; -1 when no
// report came.
int videoStreams(const CallSide& side, const std::string& type, const std::string& counter)
{
    // The report arrives through the event loop. The callback holds its own reference to this
    // holder, so a report that comes after the wait has given up still has a valid place to land.
    auto report = std::make_shared<testsupport::HandedValue<rtc::StatisticsReport>>();
    side.manager->upPeerConnectionClient()->getStatisStats(
        [report](const rtc::StatisticsReport& r) { report->set(r); });
    // -1 keeps "no report" apart from "no active stream", so the comparison with 1 in the callers
    // shows which of the two happened.
    if (!QTest::qWaitFor([&] { return report->has(); }, testsupport::waitBound(10000)))
        return -1;
    const rtc::StatisticsReport got = *report->get();
    int streams = 0;
    for (const auto& [id, entry] : got.statistics()) {
        // Entries without a mediaType or without the counter fall back to "" and 0 and are
        // skipped. With three outbound video entries whose framesEncoded are 40, 0 and 0, the
        // result is 1.
        const auto& v = entry.values();
        if (entry.type() == type && v.value("mediaType", "") == "video" && v.value(counter, 0) > 0)
            ++streams;
    }
    return streams;
}

} // namespace

// Walks a call through its whole life: dial, ring, answer, connect, video both ways, hang-up, and
// both managers back at their idle state. The waits run the Qt event loop, which lets both sides
// make progress on this one thread.
TEST(CallOverProsody, ADialledUserAnswersBothConnectAndTheCallerHangsUp)
{
    // A missing H.264 codec ends the test here instead of showing up later as a timeout with no
    // visible cause.
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    // Set before the logins, because logIn builds each side's media engine.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    CallService service;
    // Both accounts must be named here: logIn takes the password from the map that start fills.
    ASSERT_TRUE(service.start({"8101", "8102"}));
    // Declared after the service, so both sides are destroyed before the server and the simulator
    // they are signed in to.
    CallSide ann, bo;
    ASSERT_TRUE(service.logIn(ann, "8101"));
    ASSERT_TRUE(service.logIn(bo, "8102"));

    // Bo's phone rings with Ann's number; Bo answers. Ann's camera is on
    // before she dials (its frames reach her senders before the call is
    // set up), Bo's once the call is.
    ann.manager->startCapture(nullptr);
    ann.manager->call(QStringLiteral("8102"), CallMediaMode::av);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ann.recorder->all().filter("result").size() == 1; },
                                testsupport::waitBound(10000)));
    // Only the leading code is compared; the rest of the line may vary and is printed on a
    // mismatch.
    EXPECT_TRUE(ann.recorder->all().filter("result").value(0).startsWith("result 0 "))
        << ann.recorder->all().join("; ").toStdString();
    // The whole line must match. "User 8101" is the nickname logInCallSide gives the account, so
    // this also shows that the caller's name reached the callee.
    ASSERT_TRUE(waitForCallLine(*bo.recorder, "incoming 8101 User 8101  1")) << bo.recorder->all().join("; ").toStdString();

    testsupport::HandedValue<CallStatusCode> answered;
    bo.manager->accept(CallMediaMode::av,
                       [&](CallStatusCode code, std::optional<QVariantMap>) { answered.set(code); });
    // The accept callback has to be awaited before its code is read; it need not have run when
    // accept returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has(); }, testsupport::waitBound(10000)));
    EXPECT_EQ(answered.get(), CallStatusCode::success);
    EXPECT_TRUE(waitForCallLine(*ann.recorder, "answered stream"));

    // The trailing space belongs to the recorded line. waitForCallLine compares complete entries,
    // so leaving it out would make the wait time out.
    EXPECT_TRUE(waitForCallLine(*ann.recorder, "connection connected ")) << ann.recorder->all().join("; ").toStdString();
    EXPECT_TRUE(waitForCallLine(*bo.recorder, "connection connected ")) << bo.recorder->all().join("; ").toStdString();
    EXPECT_EQ(ann.manager->presence(), RTCPresenceStatus::call);
    EXPECT_EQ(bo.manager->presence(), RTCPresenceStatus::call);
    // Both ends must hold the same session id, since each manager keeps its own copy of the call's
    // state.
    EXPECT_EQ(ann.manager->sid(), bo.manager->sid());

    // Both cameras on: each side renders the other's pictures.
    bo.manager->startCapture(nullptr);
    // Taking the smaller count means the wait ends only when the slower side has 30 frames too. At
    // 15 frames a second that is about two seconds of video.
    EXPECT_TRUE(testsupport::waitForCount([&] { return std::min(ann.framesReceived(), bo.framesReceived()); }, 30))
        << "ann received " << ann.framesReceived() << ", bo received " << bo.framesReceived();
    // Each side sends three video tracks; the far end shows the first, so
    // the others encode nothing and nothing of them arrives.
    for (const CallSide* side : {&ann, &bo}) {
        EXPECT_EQ(videoStreams(*side, "outbound-rtp", "framesEncoded"), 1);
        EXPECT_EQ(videoStreams(*side, "inbound-rtp", "framesReceived"), 1);
    }

    ann.manager->hangup();
    EXPECT_TRUE(waitForCallLine(*bo.recorder, "hangup"));
    // The end of the call is checked on both sides. Each connection may go away at a different
    // moment, so its release is awaited before the remaining state is read.
    for (CallSide* side : {&ann, &bo}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !side->manager->callState().hasConnection; },
                                    testsupport::waitBound(10000)));
        const auto s = side->manager->callState();
        EXPECT_EQ(s.presence, RTCPresenceStatus::online);
        // One leftover is enough to fail: a session id, a peer address, a stored offer or the
        // caller flag would leak into the next call.
        EXPECT_FALSE(s.sid || s.jid || s.recvSDP || s.isCaller);
    }
    // The side that hangs up gets no "hangup" event of its own. The check comes after the waits
    // above, so a late event would have had time to appear.
    EXPECT_TRUE(ann.recorder->all().filter("hangup").isEmpty());

    // The manager's callbacks come off before the logout, so it is no longer registered when its
    // signalling stack goes down.
    for (CallSide* side : {&ann, &bo}) {
        side->manager->stopCapture();
        side->manager->removeXmppCallbacks();
        side->stack->engine->logout();
    }
}

TEST(CallOverProsody, ASecondCallerHearsBusyWhileTheFirstCallRingsAndTheFirstCallGoesOn)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    CallService service;
    ASSERT_TRUE(service.start({"8111", "8112", "8113"}));
    CallSide ann, bo, cy;
    ASSERT_TRUE(service.logIn(ann, "8111"));
    ASSERT_TRUE(service.logIn(bo, "8112"));
    ASSERT_TRUE(service.logIn(cy, "8113"));

    ann.manager->call(QStringLiteral("8112"), CallMediaMode::av);
    // Bo must already be ringing for Ann before Cy dials; otherwise Cy's offer could arrive first
    // and the roles would swap.
    ASSERT_TRUE(waitForCallLine(*bo.recorder, "incoming 8111 User 8111  1")) << bo.recorder->all().join("; ").toStdString();

    // Bo still shows as online while the phone rings, so Cy's offer goes out
    // and is ended on the wire at once.
    cy.manager->call(QStringLiteral("8112"), CallMediaMode::av);
    ASSERT_TRUE(waitForCallLine(*cy.recorder, "hangup")) << cy.recorder->all().join("; ").toStdString();
    // Cy's dial itself succeeds with result 0. The refusal reaches him as a later hang-up, not as
    // a failed call.
    EXPECT_TRUE(cy.recorder->all().filter("result").value(0).startsWith("result 0 "))
        << cy.recorder->all().join("; ").toStdString();
    EXPECT_FALSE(cy.manager->callState().hasConnection);
    // Bo's listener is told of one incoming call only: Cy's offer was turned away without ringing.
    EXPECT_EQ(bo.recorder->all().filter("incoming").size(), 1);
    // The stored offer must exist before the next line dereferences it, and it must still be
    // Ann's.
    ASSERT_TRUE(bo.manager->recvSDP());
    EXPECT_EQ(bo.manager->recvSDP()->qpNumber, QStringLiteral("8111"));

    // A busy refusal naming someone else leaves the ringing call alone.
    bo.manager->refuseBusy(QStringLiteral("8113"));
    // The pending offer is from 8111, so a refusal for 8113 matches nothing and the offer stays.
    ASSERT_TRUE(bo.manager->recvSDP());

    testsupport::HandedValue<CallStatusCode> answered;
    bo.manager->accept(CallMediaMode::av,
                       [&](CallStatusCode code, std::optional<QVariantMap>) { answered.set(code); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has(); }, testsupport::waitBound(10000)));
    EXPECT_EQ(answered.get(), CallStatusCode::success);
    EXPECT_TRUE(waitForCallLine(*ann.recorder, "connection connected ")) << ann.recorder->all().join("; ").toStdString();
    EXPECT_TRUE(waitForCallLine(*bo.recorder, "connection connected ")) << bo.recorder->all().join("; ").toStdString();
    // Once answered, a busy refusal of the caller's number ends nothing.
    bo.manager->refuseBusy(QStringLiteral("8111"));
    // The number does match this time, but the call is already answered. The connection is kept,
    // and neither side records a hang-up.
    EXPECT_TRUE(bo.manager->callState().hasConnection);
    EXPECT_TRUE(ann.recorder->all().filter("hangup").isEmpty());
    EXPECT_TRUE(bo.recorder->all().filter("hangup").isEmpty());

    ann.manager->hangup();
    EXPECT_TRUE(waitForCallLine(*bo.recorder, "hangup"));
    // Cy's call is over, but he is still signed in, so he is logged out with the others. No
    // capture is stopped, as this test starts no camera.
    for (CallSide* side : {&ann, &bo, &cy}) {
        side->manager->removeXmppCallbacks();
        side->stack->engine->logout();
    }
}

TEST(CallOverProsody, AWirelessShareToAUserRingsWithVideoAndAnnouncesTheShareBeforeAnyAnswer)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    CallService service;
    ASSERT_TRUE(service.start({"8101", "8102"}));
    CallSide ann, bo;
    ASSERT_TRUE(service.logIn(ann, "8101"));
    ASSERT_TRUE(service.logIn(bo, "8102"));
    // The same recorder serves as call listener and share listener, which puts both kinds of event
    // into one list whose order can be compared below.
    bo.manager->setShareDelegate(bo.recorder);

    // The target's record, as the facade resolves it.
    testsupport::HandedValue<std::shared_ptr<XmppUserItem>> found;
    // Registered before the request goes out, so the reply cannot be missed. An empty user list
    // leaves the holder unset and the wait below fails.
    ann.port->addUsersCallback(QStringLiteral("test"), QStringLiteral("query_user"),
                               [&](bool, const std::vector<std::shared_ptr<XmppUserItem>>& users, const nlohmann::json&,
                                   SignalErrorRef) {
                                   if (!users.empty())
                                       found.set(users.front());
                               });
    QueryUserRequest query;
    query.qpNumber = QStringLiteral("8102");
    query.reqTurn = true;
    ASSERT_TRUE(ann.port->sendRequest(query));
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.has(); }, testsupport::waitBound(10000)));
    // The callback refers to a local variable, so it is removed as soon as the answer is in.
    ann.port->removeCallbackFor(QStringLiteral("test"));
    const std::shared_ptr<XmppUserItem> target = *found.get();

    ann.manager->startWirelessShare(target, 0, 0, true, false, true, true, false);
    ASSERT_TRUE(waitForCallLine(*bo.recorder, "incoming 8101 User 8101  1")) << bo.recorder->all().join("; ").toStdString();
    // Action 6 is the "screen_start" message; it has to arrive although Bo has not accepted
    // anything.
    ASSERT_TRUE(waitForCallLine(*bo.recorder, "device 6")) << bo.recorder->all().join("; ").toStdString();
    const QStringList seen = bo.recorder->all();
    // The two asserts above guarantee that both lines are present. Without them a missing
    // "incoming" line would give index -1 and pass this comparison.
    EXPECT_LT(seen.indexOf("incoming 8101 User 8101  1"), seen.indexOf("device 6"));
    EXPECT_TRUE(ann.recorder->all().filter("answered").isEmpty());
    EXPECT_EQ(ann.manager->presence(), RTCPresenceStatus::call);
    ASSERT_TRUE(bo.manager->recvSDP());
    EXPECT_EQ(bo.manager->recvSDP()->mediaType, "sharescreen");

    ann.manager->hangup();
    EXPECT_TRUE(waitForCallLine(*bo.recorder, "hangup"));
    for (CallSide* side : {&ann, &bo}) {
        side->manager->removeXmppCallbacks();
        side->stack->engine->logout();
    }
}
