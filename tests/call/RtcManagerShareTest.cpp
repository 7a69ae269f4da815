// Sharing the desktop in a direct call and the wireless share to one user,
// on recording fakes: the share-state messages, the sender encodings, the
// capture paths with their retries and the switch rules.

#include "CallFakes.h"

#include "call/RtcManager.h"
#include "rtc/ScreenCapturePath.h"
#include "signalling/models/XmppUserItem.h"
#include "support/FakeXmppClient.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QWidget>

using calltest::FakeCapture;
using calltest::FakeEngine;
using calltest::FakeEnvironment;
using calltest::Recorder;
using nlohmann::json;
using testsupport::FakeDesktopCapture;
using testsupport::FakeXmppClient;
using FakeScreenRecorder = testsupport::FakeRecorder;

namespace {

const QString kSharePeerJid = QStringLiteral("8002@localhost/pc");

// Runs a real RtcManager on fakes that record what it asks of signalling, connection, camera and
// desktop capture. SetUp builds it on the framework path; a test that wants the recorder path
// calls make again. inCall brings the manager to the state most shares start from.
class CallShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The three formats differ in size, bitrate and frame rate, so an expected line shows
        // which one was applied. Some expected heights are cut down to a multiple of 16: 1080
        // becomes 1072 and 360 becomes 352, while 720 is 45 x 16 and stays.
        env->p2p.colCamera = AcvValue(640, 360, 800, 15, QString());
        env->p2p.encodeCamera = AcvValue(1280, 720, 1500, 30, QString());
        env->p2p.encodeDesktop = AcvValue(1920, 1080, 2000, 10, QString());
        make(nullptr);
    }

    // The path override is global, so it is cleared here to keep it from reaching the next test.
    void TearDown() override { setRecorderPathAvailableForTesting(std::nullopt); }

    // With a recorder the recorder path applies, else the framework path.
    void make(std::shared_ptr<FakeScreenRecorder> recorder)
    {
        // The override is set before the manager is created, so that the path and the
        // collaborators passed in agree.
        setRecorderPathAvailableForTesting(recorder != nullptr);
        manager = RtcManager::create({engine, capture, &clock, [](const QString&) {}, desktop, recorder});
        manager->setXmppClient(xmpp);
        manager->setEnvironment(env);
        manager->registerXmppCallbacks();
        manager->addDelegate(listener);
        manager->setShareDelegate(listener);
        manager->setCurUser(XmppUserItem::modelObjectWithDictionary(
            {{"qpNum", "8001"}, {"nickName", "Ann"}, {"avatarID", "a1"}, {"mobile", "555"}}));
    }

    static std::shared_ptr<XmppUserItem> target(json extra = json::object())
    {
        json r = {{"qpNum", "8002"}, {"nickName", "Bo"}, {"state", "1"}, {"pst", "online"},
                  {"jid", kSharePeerJid.toStdString()}, {"xmpp_ver", "2.0"}, {"stun", "stun:s1"}, {"turn", "turn:t1"}};
        // Entries in `extra` replace defaults of the same name, so a test can blank a field such
        // as xmpp_ver as well as add new ones.
        for (auto& [k, v] : extra.items())
            r[k] = v;
        return XmppUserItem::modelObjectWithDictionary(r);
    }

    // An outgoing call with session "s1" whose offer went out.
    std::shared_ptr<calltest::FakeConnection> inCall()
    {
        // The dial asks the service for the user first. deliverUsers plays that reply,
        // processEvents runs the queued work that creates the connection, and the offer's
        // completion supplies the session id. The logs are then cleared, so a test sees only its
        // own traffic; the connection's own log is left as it is.
        manager->call(QStringLiteral("8002"), CallMediaMode::av);
        xmpp->deliverUsers(QStringLiteral("query_user"), true, {target()});
        QCoreApplication::processEvents();
        auto c = engine->last();
        c->offerCompletion(std::nullopt, QStringLiteral("v=0"), QStringLiteral("offer"), QStringLiteral("s1"));
        xmpp->clearSent();
        listener->clear();
        capture->calls.clear();
        return c;
    }

    // The share-state and device actions sent, in order.
    std::vector<std::uint64_t> actions() const
    {
        std::vector<std::uint64_t> out;
        for (const auto& s : xmpp->sentOfKind("DeviceStatusRequest"))
            out.push_back(s.fields["actionType"].get<std::uint64_t>());
        return out;
    }

    // The manager keeps a pointer to this clock. Members are destroyed in reverse order, so the
    // manager, declared last, goes first.
    testsupport::ManualClock clock;
    std::shared_ptr<FakeXmppClient> xmpp = std::make_shared<FakeXmppClient>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeDesktopCapture> desktop = std::make_shared<FakeDesktopCapture>();
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> listener = std::make_shared<Recorder>();
    std::shared_ptr<RtcManager> manager;
};

} // namespace

// With no call there is no session to announce a share for. Nothing is sent or captured, and the
// source is not stored either: its id stays 0.
TEST_F(CallShareTest, WithoutTheCallsIdentityAShareDoesNothing)
{
    manager->startDesktopShare(5, 77, true, false);
    manager->sendShareStatus(true);
    EXPECT_TRUE(xmpp->sent().empty());
    EXPECT_TRUE(desktop->calls.isEmpty());
    EXPECT_TRUE(listener->all().isEmpty());
    EXPECT_EQ(manager->shareSource().desktopId, 0);
}

TEST_F(CallShareTest, AShareInACallAnnouncesEachStepAndSwapsTheSenderEncoding)
{
    auto c = inCall();
    // Video starts muted, so the test can see the share turn it back on. The messages the mute
    // itself causes are dropped.
    manager->setMuteVideo(true);
    xmpp->clearSent();
    c->calls.clear();

    // The arguments are the source id, the process id, display (true) or window (false), and the
    // fluency flag.
    manager->startDesktopShare(5, 77, true, true);
    // "screen_start", then the camera switch ("open-video") as the video comes on.
    EXPECT_EQ(actions(), (std::vector<std::uint64_t>{6, 0}));
    // The desktop format replaces the camera's on the sender, with its height cut from 1080 to
    // 1072 and a frame rate of 0 in place of the configured 10.
    EXPECT_EQ(c->callList(), QStringList({"clearMark", "encoding 1920x1072@0 2000"}));
    EXPECT_EQ(capture->calls, QStringList{"stopCapture"});
    EXPECT_FALSE(manager->muteVideo());
    EXPECT_EQ(desktop->calls, QStringList({"fluency 1", "start 5 1"}));
    EXPECT_EQ(listener->all(), QStringList{"shareStatus 0"}); // connectSuccess
    const auto source = manager->shareSource();
    EXPECT_EQ(source.desktopId, 5);
    EXPECT_EQ(source.processId, 77);

    xmpp->clearSent();
    manager->sendShareStatus(true);
    manager->sendShareStatus(false);
    // Pausing sends 8 and resuming sends 9.
    EXPECT_EQ(actions(), (std::vector<std::uint64_t>{8, 9}));
    EXPECT_EQ(desktop->calls.size(), 2); // pausing does not touch the capture

    xmpp->clearSent();
    c->calls.clear();
    capture->calls.clear();
    manager->sendShareAction();
    // Ending the share sends 7 and brings the camera settings back. The capture target is cut from
    // 640x360 to 640x352, while the encoding keeps 1280x720.
    EXPECT_EQ(actions(), std::vector<std::uint64_t>{7});
    EXPECT_EQ(capture->calls, QStringList{"target 640x352@15 800"});
    EXPECT_EQ(c->callList(), QStringList({"clearMark", "encoding 1280x720@30 1500"}));
    // The source outlives the share: switching back to it changes nothing.
    listener->clear();
    manager->switchShareWindow(5, 77, true, true);
    EXPECT_TRUE(listener->all().isEmpty());
}

TEST_F(CallShareTest, TheCapturerTriesThreeTimesASecondApart)
{
    inCall();
    // One result is used up per attempt: -3 at once, -4 after one second, 0 after two. Success is
    // reported only then, and each of the two failures was followed by a stop.
    desktop->results = {-3, -4, 0};
    manager->startDesktopShare(9, 1, false, false);
    EXPECT_TRUE(listener->all().isEmpty());
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(listener->all().isEmpty());
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(listener->all(), QStringList{"shareStatus 0"});
    EXPECT_EQ(desktop->calls.filter("stop").size(), 2);

    listener->clear();
    desktop->calls.clear();
    desktop->results = {-1, -1, -1};
    manager->startCapturing();
    clock.advance(rt::Millis(2000));
    // Three failures use up the attempts. The listener gets the general code -2, not the
    // capturer's own -1.
    EXPECT_EQ(listener->all(), QStringList{"shareStatus -2"}); // captureError
    // No stop after the third failure.
    EXPECT_EQ(desktop->calls.filter("stop").size(), 2);

    // A manager released while an attempt waits reports nothing.
    listener->clear();
    desktop->results = {-1};
    manager->startCapturing();
    // The retry is still waiting on the clock when the manager goes away; advancing past its time
    // must neither reach the released object nor report anything.
    manager.reset();
    clock.advance(rt::Millis(3000));
    EXPECT_TRUE(listener->all().isEmpty());
}

TEST_F(CallShareTest, APauseStopsTheCaptureAndAnAttemptStillWaiting)
{
    inCall();
    // The second attempt would succeed. If the pause did not cancel the retry, a "start" and a
    // success report would show up below.
    desktop->results = {-3, 0};
    manager->startDesktopShare(9, 1, false, false);
    // Drops the failed first attempt, so a "start" found later can only come from the retry.
    desktop->calls.clear();
    manager->stopScreenShare();
    EXPECT_EQ(desktop->calls, QStringList{"stop"});
    clock.advance(rt::Millis(3000));
    EXPECT_TRUE(desktop->calls.filter("start").isEmpty()) << "the paused share stays stopped";
    EXPECT_TRUE(listener->all().isEmpty());

    // A new source for a running share outside a call: switched, nothing reported.
    manager->updateShareSource(10, 2, true, true);
    EXPECT_EQ(desktop->calls.filter("select"), QStringList{"select 1 10"});
    EXPECT_EQ(manager->shareSource().desktopId, 10);
    EXPECT_TRUE(listener->all().isEmpty());
}

TEST_F(CallShareTest, DevicesAndTheCameraGoToTheCallsConnectionAndCapture)
{
    // No connection exists yet, and the index is not kept for later: the list below holds one
    // speaker entry, from the second call.
    manager->setSpeakerIndex(3); // no call yet: nowhere to go
    const auto c = inCall();
    manager->setSpeakerIndex(3);
    manager->setMicrophoneIndex(4);
    EXPECT_EQ(c->callList().filter("Index"), (QStringList{"speakerIndex 3", "microphoneIndex 4"}));

    QWidget preview;
    capture->preview = &preview;
    manager->startCapture(nullptr);
    manager->setLocalVideoMirror(true);
    manager->stopCapture();
    EXPECT_EQ(capture->calls, (QStringList{"startCapture", "mirror 1", "stopCapture"}));
    EXPECT_EQ(manager->localVideoView(), &preview);
}

// A switch counts only when the capturer accepts it. The failed one reports 0 and leaves source 5
// in place; the accepted one reports 1 and stores the new id together with its fluency flag.
TEST_F(CallShareTest, SwitchingOnTheCapturerKeepsTheSourceWhenItFails)
{
    inCall();
    manager->startDesktopShare(5, 77, true, false);
    listener->clear();
    desktop->selectResult = -1;
    manager->switchShareWindow(6, 78, false, false);
    EXPECT_EQ(listener->all(), QStringList{"switch 0"});
    EXPECT_EQ(manager->shareSource().desktopId, 5);
    desktop->selectResult = 0;
    manager->switchShareWindow(6, 78, false, true);
    EXPECT_EQ(listener->all(), QStringList({"switch 0", "switch 1"}));
    EXPECT_EQ(manager->shareSource().desktopId, 6);
    EXPECT_TRUE(manager->shareSource().isFluency);
}

TEST_F(CallShareTest, TheRecorderPathReportsTheStartsOwnResultAndRefusesUnknownSwitches)
{
    auto recorder = std::make_shared<FakeScreenRecorder>();
    // The recorder knows one display, 1, and one window, 42, so an id is valid for one kind of
    // share only.
    recorder->displays = {1};
    recorder->windows = {42};
    // Replaces the manager from SetUp, which was built without a recorder.
    make(recorder);
    inCall();

    // A display share of a window id finds no display.
    manager->startDesktopShare(42, 7, true, false);
    // The lookup fails before any start is tried, so the error comes at once, without the three
    // attempts of the capturer path.
    EXPECT_EQ(listener->all(), QStringList{"shareStatus -2"});
    EXPECT_TRUE(recorder->calls.filter("start").isEmpty());

    listener->clear();
    manager->startShare(42, 7, false, false);
    EXPECT_EQ(recorder->calls.filter("select"), QStringList{"select 42 window"});
    // Nothing is reported before the recorder has started.
    EXPECT_TRUE(listener->all().isEmpty());
    ASSERT_TRUE(recorder->pending);
    // Plays the recorder's answer to the start request. A failure here becomes the same -2 as a
    // source that was not found.
    recorder->pending(false);
    EXPECT_EQ(listener->all(), QStringList{"shareStatus -2"});

    listener->clear();
    // 999 is not a known display, so the source stays at 42. Display 1 is known and takes its
    // place.
    manager->switchShareWindow(999, 8, true, false);
    EXPECT_EQ(listener->all(), QStringList{"switch 0"});
    EXPECT_EQ(manager->shareSource().desktopId, 42);
    manager->switchShareWindow(1, 8, true, false);
    EXPECT_EQ(listener->all(), QStringList({"switch 0", "switch 1"}));
    EXPECT_EQ(manager->shareSource().desktopId, 1);

    manager->sendShareAction();
    EXPECT_TRUE(recorder->calls.contains("stopObserving"));
}

// Follows a wireless share from the user's record to the messages sent. Here xmpp_ver is blank, so
// the version is taken from the last part of ver: "x#1.0#3.1" gives "3.1".
TEST_F(CallShareTest, AWirelessShareToAUserOffersASendOnlyShareCallAndStartsAtOnce)
{
    manager->startWirelessShare(target({{"xmpp_ver", ""}, {"ver", "x#1.0#3.1"}, {"stun2", "stun:s2"}, {"turn2", ""}}),
                                5, 77, true, false, true, false, false);
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::call);
    EXPECT_EQ(manager->callState().version, "3.1");
    // The sharing side lists itself as the one media row, under the key "local1", before the
    // connection is offered.
    const auto rows = manager->mediaInfos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, "local1");
    EXPECT_EQ(rows.begin()->second.number, "Local1");
    EXPECT_EQ(rows.begin()->second.type, "2");

    QCoreApplication::processEvents();
    auto c = engine->last();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode, 3);
    // The local connection uses the first pair of servers, s1 and t1, whereas the message checked
    // below carries s2.
    EXPECT_EQ(c->callsStartingWith("offerCall"), QStringList{"offerCall stun:s1|turn:t1 1"});
    EXPECT_EQ(c->num, "8002");
    EXPECT_EQ(capture->calls.value(0), "target 1920x1072@10 2000");

    c->offerCompletion(std::nullopt, QStringLiteral("v=0"), QStringLiteral("offer"), QStringLiteral("s9"));
    const auto all = xmpp->sent();
    // Guards the index arithmetic below, which reads the last two messages.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].kind, "SendCallSdpRequest");
    const json f = all[all.size() - 2].fields;
    EXPECT_EQ(f["mediaType"], "sharescreen");
    // stun2 is filled and is sent in place of stun. turn2 is blank, so turn falls back to t1.
    EXPECT_EQ(f["stun"], "stun:s2");
    EXPECT_EQ(f["turn"], "turn:t1");
    EXPECT_EQ(f["sid"], "s9");
    // The offer carries the sharer's own number and name, not the target's, so that the callee can
    // show who is calling.
    EXPECT_EQ(f["qpNumber"], "8001");
    EXPECT_EQ(f["nickName"], "Ann");
    // "screen_start" right after the offer, before any answer.
    EXPECT_EQ(all.back().kind, "DeviceStatusRequest");
    EXPECT_EQ(all.back().fields["actionType"], 6);
    EXPECT_EQ(desktop->calls.filter("start"), QStringList{"start 5 1"});

    // Statistics start once; the call window's own start replaces the timer.
    QCoreApplication::processEvents();
    // The count stays at one after startMediaStats, which shows that the timer is replaced and not
    // added to.
    EXPECT_EQ(clock.pendingCount(), 1);
    manager->startMediaStats(true);
    EXPECT_EQ(clock.pendingCount(), 1);
}

TEST_F(CallShareTest, AFailedWirelessShareOfferTellsTheShareSideAndSendsNothing)
{
    manager->startWirelessShare(target(), 5, 77, true, false, true, false, false);
    QCoreApplication::processEvents();
    auto c = engine->last();
    ASSERT_TRUE(c);
    // The first argument is set, where the successful offers pass nullopt, and the description,
    // type and session id are missing. This is how the connection reports a failed offer.
    c->offerCompletion(QString(), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(xmpp->sent().empty());
    EXPECT_EQ(listener->all(), QStringList{"share disconnected  "});
    // The failure does not release the connection; the manager still holds it afterwards.
    EXPECT_EQ(manager->upPeerConnectionClient(), c);
}
