// The direct-call manager on recording fakes: construction, switches, the
// dial's reply table and offer, hang-up, incoming messages, answering,
// refusing, connection events and notices from the account's other devices.

#include "CallFakes.h"

#include "call/RtcManager.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/XmppUserItem.h"
#include "support/FakeXmppClient.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>

using calltest::FakeCapture;
using calltest::FakeConnection;
using calltest::FakeEngine;
using calltest::FakeEnvironment;
using calltest::Recorder;
using nlohmann::json;
using testsupport::FakeXmppClient;

namespace {

// The number before the @ is what ties a jid to an account; the part after the slash names one
// device. The notices test uses 8001@localhost/phone as a second device of the own account, so the
// two jids here differ in the number and not just in the device.
const QString kPeerJid = QStringLiteral("8002@localhost/pc");
const QString kOwnJid = QStringLiteral("8001@localhost/pc");

// A real RtcManager stands between fakes. A test pushes input in through the manager's methods,
// through xmpp deliveries or through a connection's stored completions, then reads the effects
// from four places: requests in xmpp, calls on the FakeConnection, lines in recorder and reports
// in env. GoogleTest builds a new fixture for each test, so nothing carries over between tests,
// only between the cases of a table inside one.
class CallManagerTest : public ::testing::Test {
protected:
    // The client is set before registerXmppCallbacks because the subscriptions are made on that
    // client. A test that creates its own manager has to repeat this wiring, as the statistics
    // test does.
    void SetUp() override
    {
        // Capture and encoding get different sizes, rates and bitrates so that an expectation
        // shows which of the two was used: 640, 15 and 800 belong to the camera, 1280, 30 and 1500
        // to the encoder.
        env->p2p.colCamera = AcvValue(640, 360, 800, 15, QString());
        env->p2p.encodeCamera = AcvValue(1280, 720, 1500, 30, QString());
        // The third argument is the clock; it stays null here, and the statistics test passes a
        // ManualClock in its place. The last argument receives the console lines and takes the
        // same mutex as consoleLines().
        manager = RtcManager::create({engine, capture, nullptr, [this](const QString& line) {
                                          std::lock_guard guard(consoleMutex);
                                          console << line;
                                      }});
        manager->setXmppClient(xmpp);
        manager->setEnvironment(env);
        manager->registerXmppCallbacks();
        // One recorder serves as listener and as share delegate, so its list holds both kinds of
        // line in the order they arrived. That lets a test check that listeners hear of a
        // connection before the share side does.
        manager->addDelegate(recorder);
        manager->setShareDelegate(recorder);
        // These values are the caller's identity in an outgoing offer (8001, Ann, 555), and the
        // number decides which synergy notices count as coming from the own account.
        manager->setCurUser(XmppUserItem::modelObjectWithDictionary(
            {{"qpNum", "8001"}, {"nickName", "Ann"}, {"avatarID", "a1"}, {"mobile", "555"}, {"jid", kOwnJid.toStdString()}}));
    }

    // Builds the query reply for a peer that can be called: state "1", pst "online", version
    // "2.0". A test passes only what differs, so peer({{"pst", "offline"}}) changes one field and
    // keeps the rest.
    static std::shared_ptr<XmppUserItem> peer(json extra = json::object())
    {
        json r = {{"qpNum", "8002"}, {"nickName", "Bo"}, {"state", "1"}, {"pst", "online"},
                  {"jid", kPeerJid.toStdString()}, {"xmpp_ver", "2.0"}, {"stun", "stun:s1"}, {"turn", "turn:t1"}};
        // Each key of extra replaces the whole value under that key or adds a new one. Nested
        // objects such as cflag are not merged, so they must be given complete.
        for (auto& [k, v] : extra.items())
            r[k] = v;
        return XmppUserItem::modelObjectWithDictionary(r);
    }

    // Dials 8002 and answers with `record`; the offer completion is not run.
    void dial(const std::shared_ptr<XmppUserItem>& record, CallMediaMode mode = CallMediaMode::av)
    {
        // The call has to come first: it is what subscribes to query_user, and a reply delivered
        // earlier would find nobody waiting for it.
        manager->call(QStringLiteral("8002"), mode);
        xmpp->deliverUsers(QStringLiteral("query_user"), true, {record});
    }

    // A full outgoing call: dialled, offer made with session "s1".
    std::shared_ptr<FakeConnection> connectedCaller()
    {
        // The arguments of the offer completion are error, sdp, type and session id. Once it has
        // run, the call has the jid and version of the record and the session "s1", which the
        // peer's messages must then name. The recorder already holds the dial's result line, so
        // tests that compare its whole list clear it first.
        dial(peer());
        auto c = engine->last();
        c->offerCompletion(std::nullopt, QStringLiteral("v=0"), QStringLiteral("offer"), QStringLiteral("s1"));
        return c;
    }

    // Two separate parts make up an incoming offer: extra is the envelope with sender, session and
    // version, content overrides fields of the body. The body names 8002 as the caller, so an
    // offer sent by another number needs its qpNumber changed too, or it is ignored as a mismatch.
    void deliverOffer(json extra, json content = json::object())
    {
        json body = {{"qpNumber", "8002"}, {"nickName", "Bo"}, {"avatarID", "b1"}, {"mediaType", "stream"},
                     {"sdp", "v=0 offer"}, {"sdpType", "offer"}, {"stun", "stun:s1"}, {"turn", ""}};
        for (auto& [k, v] : content.items())
            body[k] = v;
        xmpp->deliverSdp(QStringLiteral("session-initiate"), true, XmppSDPItem::modelObjectWithDictionary(body),
                         extra);
    }

    // Returns a copy taken at the time of the call; a vector kept in a local does not grow when
    // the manager sends more, so tests ask again after each step.
    std::vector<FakeXmppClient::Sent> sent(const char* kind) const { return xmpp->sentOfKind(kind); }
    QStringList consoleLines()
    {
        std::lock_guard guard(consoleMutex);
        return console;
    }

    // The fakes are shared with the manager but owned by the fixture as well, so they can still be
    // inspected after the manager has cleared its call or has been released.
    std::shared_ptr<FakeXmppClient> xmpp = std::make_shared<FakeXmppClient>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<RtcManager> manager;
    std::mutex consoleMutex;
    QStringList console;
};

} // namespace

TEST_F(CallManagerTest, StartsIdleAfterTrialsInitAndFactoryAndPublishesEveryPresence)
{
    // The whole list is compared, so the order counts as much as the content. WebRTC field trials
    // have to be in place before the factory is built, which is why they come ahead of "init" and
    // "factory".
    EXPECT_EQ(engine->steps, (std::vector<std::string>{"trials {}", "trials WebRTC-SpsPpsIdrIsH264Keyframe=Enabled",
                                                       "trials ZUVANOR-CheckFirstMBInSlice=Enabled", "init",
                                                       "factory"}));
    const auto s = manager->callState();
    // An idle manager has no optional field set at all. The mode and the presence do have start
    // values, av and online.
    EXPECT_FALSE(s.isCaller);
    EXPECT_FALSE(s.sid || s.jid || s.version || s.qpNumber || s.recvSDP || s.hasConnection);
    EXPECT_EQ(s.mode, CallMediaMode::av);
    EXPECT_EQ(s.presence, RTCPresenceStatus::online);
    EXPECT_FALSE(manager->muteMic() || manager->muteSpeaker() || manager->muteVideo());
    EXPECT_TRUE(manager->debugOSTag());
    ASSERT_TRUE(manager->peerConnectionFactory());

    std::vector<RTCPresenceStatus> seen;
    // Subscribing alone already stores one value, and the two equal assignments add one each: 1 +
    // 1 + 1 = 3. A subject that dropped repeated values would leave 1.
    auto sub = manager->presenceSubject().subscribe([&](const RTCPresenceStatus& p) { seen.push_back(p); });
    manager->setPresence(RTCPresenceStatus::online);
    manager->setPresence(RTCPresenceStatus::online);
    EXPECT_EQ(seen.size(), 3u); // the current value, then both assignments
    // The callback writes to a local vector by reference while the manager lives on in the
    // fixture, so the subscription must end before this function does.
    sub.dispose();

    // Registering twice keeps the nine subscriptions once, in order.
    manager->registerXmppCallbacks();
    // SetUp has registered once already, so this is the second registration. Subscriptions are
    // picked by owner, the manager's description(), and a repeated type would show up as a tenth
    // entry.
    std::vector<QString> types;
    for (const auto& [owner, type] : xmpp->subscriptions())
        if (owner == manager->description())
            types.push_back(type);
    EXPECT_EQ(types, (std::vector<QString>{"Base_Login", "session-initiate", "session-accept", "transport-add",
                                           "Device_Status", "Screen_Status", "session-terminate",
                                           "presence-unavailable", "synergy"}));
}

TEST_F(CallManagerTest, SwitchesTellTheConnectionAndThePeerOnlyOnAChange)
{
    // No call: flags change, nothing is sent.
    manager->setMuteVideo(true);
    EXPECT_TRUE(sent("DeviceStatusRequest").empty());
    // Puts the flag back to false; otherwise the setMuteVideo(true) during the call would be no
    // change and would send nothing.
    manager->setMuteVideo(false);

    auto connection = connectedCaller();
    // Drops what was logged while connecting, so the count below covers the switches alone.
    console.clear();
    manager->setMuteMic(true);
    manager->setMuteMic(true);
    manager->setMuteVideo(true);
    manager->setMuteSpeaker(true);
    manager->setMuteSpeaker(false);
    // Both setMuteMic calls are logged, yet the connection hears only the first. The check for a
    // change therefore sits between the log line and the effects.
    EXPECT_EQ(consoleLines().filter("muteMic").size(), 2);
    EXPECT_EQ(connection->callsStartingWith("muteMic"), QStringList{"muteMic 1"});
    EXPECT_EQ(connection->callsStartingWith("muteSpeaker"), (QStringList{"muteSpeaker 1", "muteSpeaker 0"}));
    std::vector<int> actions;
    // Each request carries the peer's jid, the session and the version, which are known only after
    // the offer has completed. That is why the test starts from connectedCaller() and not from a
    // bare dial.
    for (const auto& r : sent("DeviceStatusRequest")) {
        actions.push_back(r.fields["actionType"].get<int>());
        EXPECT_EQ(r.fields["to"], kPeerJid.toStdString());
        EXPECT_EQ(r.fields["sid"], "s1");
        EXPECT_EQ(r.fields["version"], "2.0");
    }
    // Five setter calls give four requests: microphone off is 4, its repeat sends nothing, video
    // off is 3, speaker off is 5 and speaker on again is 2.
    EXPECT_EQ(actions, (std::vector<int>{4, 3, 5, 2}));
}

TEST_F(CallManagerTest, DialRepliesGiveTheirResultAndEndTheQuery)
{
    // versionCheck is what the fake client answers when the two versions are compared: 0 lets the
    // dial go on, -1 means the peer is newer and 1 that it is older. offer tells whether a
    // connection gets created.
    struct Case {
        const char* name;
        json record;
        std::int32_t versionCheck;
        std::optional<CallStatusCode> code; // none: nothing reported
        bool offer;
    };
    // Since peer() starts out online with state "1", each row shows what its one change does. The
    // screenModel flag wins over pst "online", an empty pst counts as offline, and a state other
    // than "1" decides without regard to pst. "away" and state "0" end the query with neither a
    // result nor an offer.
    const std::vector<Case> cases = {
        {"busy screen", {{"cflag", {{"screenModel", "second"}}}}, 0, CallStatusCode::busy, false},
        {"online", json::object(), 0, std::nullopt, true},
        {"offline", {{"pst", "offline"}}, 0, CallStatusCode::offline, false},
        {"empty pst", {{"pst", ""}}, 0, CallStatusCode::offline, false},
        {"in a call", {{"pst", "call"}}, 0, CallStatusCode::calling, false},
        {"upgrading", {{"pst", "upgrade"}}, 0, CallStatusCode::upgrade, false},
        {"away", {{"pst", "away"}}, 0, std::nullopt, false},
        {"forbidden", {{"state", "2"}}, 0, CallStatusCode::forbidden, false},
        {"logged out", {{"state", "3"}}, 0, CallStatusCode::logout, false},
        {"no such user", {{"state", "-1"}}, 0, CallStatusCode::notExist, false},
        {"other state", {{"state", "0"}}, 0, std::nullopt, false},
        {"peer newer", json::object(), -1, CallStatusCode::verConflictH, false},
        {"peer older", json::object(), 1, CallStatusCode::verConflictL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xmpp->setVersionCheck(c.versionCheck);
        recorder->clear();
        // The engine keeps the connections of earlier cases, so each case compares the growth of
        // the list and not its size.
        const auto before = engine->connections.size();
        dial(peer(c.record));
        // The online case expects no result line either: success is reported when the offer
        // completes, and dial() does not run that completion.
        EXPECT_EQ(recorder->all().filter("result").size(), c.code ? 1 : 0);
        if (c.code)
            EXPECT_EQ(recorder->all().filter("result").value(0), QStringLiteral("result %1 Bo ").arg(rawValue(*c.code)));
        EXPECT_EQ(engine->connections.size() - before, c.offer ? 1u : 0u);
        // The query subscription goes away whatever the reply says. If it stayed, the reply to a
        // later query could be taken for an answer to this dial.
        EXPECT_FALSE(xmpp->hasSubscription(manager->description(), "query_user"));
        // A failed dial does not return the presence to online by itself. It stays at call until
        // the resources are cleared, so whoever handles the result has to clear or hang up.
        EXPECT_EQ(manager->presence(), RTCPresenceStatus::call);
        // Returns the manager to idle so that the next case dials from a clean state.
        manager->clearResource();
    }
    // at(0) is the request of the first of the thirteen dials; it throws if nothing was sent
    // instead of reading past the end.
    const auto query = sent("QueryUserRequest").at(0).fields;
    EXPECT_EQ(query, (json{{"qpNumber", "8002"}, {"reqTurn", true}, {"shareScreen", false}}));
}

TEST_F(CallManagerTest, OnlyTheDialledUsersRecordAnswersTheDial)
{
    // An empty number is turned away before anything happens: no query goes out and the presence
    // does not move to call.
    manager->call(QString(), CallMediaMode::av);
    EXPECT_TRUE(xmpp->sent().empty());
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::online);

    manager->call(QStringLiteral("8002"), CallMediaMode::av);
    // The four statistics rows exist as soon as the dial starts, before any reply. They are stored
    // under keys such as "local1", while the number shown in a row is written "Local1".
    EXPECT_EQ(manager->mediaInfos().size(), 4u);
    EXPECT_EQ(manager->mediaInfos().at("local1").type, "2");
    // Another query's reply (the own record) and an empty reply are not the dial's.
    xmpp->deliverUsers(QStringLiteral("query_user"), true, {peer({{"qpNum", "8001"}})});
    xmpp->deliverUsers(QStringLiteral("query_user"), true, {});
    // The right record in a reply marked as failed is not accepted either. The dial keeps waiting,
    // which the subscription check below confirms.
    xmpp->deliverUsers(QStringLiteral("query_user"), false, {peer()});
    EXPECT_TRUE(recorder->all().isEmpty());
    EXPECT_TRUE(engine->connections.empty());
    EXPECT_TRUE(xmpp->hasSubscription(manager->description(), "query_user"));
    // The dialled user is second in this list, so the manager has to search the whole reply by
    // number; looking at the first record only would miss it.
    xmpp->deliverUsers(QStringLiteral("query_user"), true, {peer({{"qpNum", "8001"}}), peer()});
    EXPECT_EQ(engine->connections.size(), 1u);
}

TEST_F(CallManagerTest, TheOfferCarriesTheRecordsAddressesAndTheCallersIdentity)
{
    // Each field exercises one fallback. stun2 is set and replaces stun in the request, turn2 is
    // empty so turn is kept, and with xmpp_ver empty the version is the third part of ver:
    // "1.2#3.4#5.0" gives "5.0".
    dial(peer({{"stun2", "stun:s2"},
               {"turn2", ""},
               {"xmpp_ver", ""},
               {"ver", "1.2#3.4#5.0"},
               {"p2p_A", {{"url", "http://a/b"}}},
               {"connectType", "1"}}),
         CallMediaMode::audio);
    auto c = engine->last();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode, 18);
    // The connection itself is given the record's plain stun and turn, stun:s1 and turn:t1. The
    // stun2 address shows up only in the request to the peer.
    EXPECT_EQ(c->callsStartingWith("offerCall"), QStringList{"offerCall stun:s1|turn:t1 1"});
    // The capture target is set from the camera values even though this is an audio call. The
    // configured height of 360 arrives as 352.
    EXPECT_EQ(capture->calls.value(0), "target 640x352@15 800");
    EXPECT_EQ(manager->callState().version, "5.0");

    // The missing session id is deliberate: it is sent as an empty string and shows as "sid=" in
    // the result, and the offer still goes out.
    c->offerCompletion(std::nullopt, QStringLiteral("v=0"), QStringLiteral("offer"), std::nullopt);
    ASSERT_EQ(sent("SendCallSdpRequest").size(), 1u);
    const json f = sent("SendCallSdpRequest")[0].fields;
    EXPECT_EQ(f["to"], kPeerJid.toStdString());
    EXPECT_EQ(f["sid"], "");
    EXPECT_EQ(f["version"], "5.0");
    EXPECT_EQ(f["stun"], "stun:s2");
    EXPECT_EQ(f["turn"], "turn:t1");
    // A JSON object in p2p_A travels as compact text. The record has no p2p_B, so videoParamB is
    // an empty string and not left out.
    EXPECT_EQ(f["videoParamA"], R"({"url":"http://a/b"})");
    EXPECT_EQ(f["videoParamB"], "");
    EXPECT_EQ(f["mediaType"], "audio");
    EXPECT_EQ(f["qpNumber"], "8001");
    EXPECT_EQ(f["nickName"], "Ann");
    EXPECT_EQ(f["mobile"], "555");
    EXPECT_EQ(f["sdp"], "v=0");
    EXPECT_EQ(recorder->all().filter("result"), QStringList{"result 0 Bo sid="});
    EXPECT_EQ(c->callsStartingWith("encoding"), QStringList{"encoding 1280x720@30 1500"});
}

TEST_F(CallManagerTest, AFailedOfferOrAMissingOwnRecordSendsNothing)
{
    // With xmpp_ver empty the version has to come from ver, and without a "#" there is no third
    // part to take. The version stays unset and the dial goes on to the offer.
    dial(peer({{"xmpp_ver", ""}, {"ver", "5.0"}}));
    EXPECT_FALSE(manager->callState().version); // no "#": the check is skipped
    // An error text in the first argument means the offer failed. The dial reports result 100 and
    // sends no SDP, as the count at the end of the test shows.
    engine->last()->offerCompletion(QStringLiteral("Failed"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(recorder->all(), QStringList{"result 100 Bo "});
    manager->clearResource();

    recorder->clear();
    // The offer request is filled with the caller's own identity, so without an own record it
    // cannot be sent. Nothing is reported to the listeners in that case and the connection stays,
    // so ending the call is left to the user of the manager.
    manager->setCurUser(nullptr);
    dial(peer());
    engine->last()->offerCompletion(std::nullopt, QStringLiteral("v=0"), QStringLiteral("offer"), QStringLiteral("s"));
    EXPECT_TRUE(recorder->all().isEmpty());
    EXPECT_TRUE(sent("SendCallSdpRequest").empty());
    EXPECT_TRUE(manager->callState().hasConnection);
}

TEST_F(CallManagerTest, HangingUpTellsThePeerOnlyWithTheFullIdentityAndAlwaysClears)
{
    auto c = connectedCaller();
    // Muting first gives the hang-up something to undo. Clearing switches the microphone back on
    // at the connection, but the peer is not told: the count of DeviceStatusRequest stays at 1 to
    // the end of the test.
    manager->setMuteMic(true);
    manager->hangup();
    ASSERT_EQ(sent("TerminateRequest").size(), 1u);
    // The reason tells the peer how the call ended: 0 for a hang-up here, 1 for busy and 2 for a
    // decline in the tests further down. The fields must be read before clearing, as clearing
    // wipes jid, session and version.
    EXPECT_EQ(sent("TerminateRequest")[0].fields,
              (json{{"to", kPeerJid.toStdString()}, {"sid", "s1"}, {"version", "2.0"}, {"reason", 0}}));
    EXPECT_EQ(c->callsStartingWith("muteMic"), (QStringList{"muteMic 1", "muteMic 0"}));
    EXPECT_EQ(c->callsStartingWith("disconnect"), QStringList{"disconnect"});
    const auto s = manager->callState();
    EXPECT_FALSE(s.isCaller || s.sid || s.jid || s.version || s.hasConnection);
    EXPECT_EQ(s.presence, RTCPresenceStatus::online);
    EXPECT_TRUE(manager->mediaInfos().empty());

    // Without a version nothing is sent; clearing twice stays idle.
    manager->call(QStringLiteral("8002"), CallMediaMode::av);
    // The query has not been answered yet, so the peer's jid, session and version are still
    // unknown. Hanging up then only clears, and the TerminateRequest count stays at the one from
    // the first call.
    manager->hangup();
    manager->clearResource();
    EXPECT_EQ(sent("TerminateRequest").size(), 1u);
    EXPECT_EQ(sent("DeviceStatusRequest").size(), 1u); // only the mute during the call
    // Two hang-ups and one direct clearResource make three log lines: clearing runs in full, and
    // is logged, even when there is nothing left to clear.
    EXPECT_EQ(consoleLines().filter("清除资源").size(), 3);
}

TEST_F(CallManagerTest, BadOrForeignMessagesChangeNothing)
{
    auto c = connectedCaller();
    recorder->clear();
    // A message belongs to the call only if sender and session both match. peerExtra has both
    // right, otherSid has the right sender only, and stranger the right session only.
    const json peerExtra = {{"from", kPeerJid.toStdString()}, {"sid", "s1"}, {"version", "2.0"}};
    const json otherSid = {{"from", kPeerJid.toStdString()}, {"sid", "s9"}};
    const json stranger = {{"from", "8666@localhost/x"}, {"sid", "s1"}};
    struct Case {
        const char* type;
        std::optional<QString> content;
        json extra;
    };
    // The rows cover three kinds of refusal: content of the wrong shape (no JSON, a string where a
    // number is needed, an array, no content), a sender or session that does not match, and a
    // candidate that names a room and so is not for a direct call. The last row is a login state
    // that is not passed on.
    const std::vector<Case> cases = {
        {"Device_Status", QStringLiteral("not json"), peerExtra},
        {"Device_Status", QStringLiteral(R"({"status":"3"})"), peerExtra},
        {"Device_Status", QStringLiteral(R"([3])"), peerExtra},
        {"Device_Status", QStringLiteral(R"({"status":3})"), otherSid},
        {"Screen_Status", QStringLiteral(R"({"status":6})"), stranger},
        {"transport-add", QStringLiteral(R"({"sdp":"c","mid":"0","index":0})"), otherSid},
        {"transport-add", QStringLiteral(R"({"sdp":"c","mid":"0","index":0})"), stranger},
        {"transport-add", QStringLiteral(R"({"sdp":"c","mid":"0","index":0})"),
         {{"from", kPeerJid.toStdString()}, {"sid", "s1"}, {"room", "9001"}}},
        {"transport-add", std::nullopt, peerExtra},
        {"session-terminate", std::nullopt, otherSid},
        {"session-terminate", std::nullopt, stranger},
        {"session-terminate", std::nullopt, json::object()},
        {"Base_Login", std::nullopt, {{"loginState", 3}}},
    };
    for (const auto& k : cases)
        xmpp->deliver(k.type, true, k.content, k.extra);
    xmpp->deliverSdp(QStringLiteral("session-accept"), true,
                     XmppSDPItem::modelObjectWithDictionary({{"sdp", "x"}, {"sdpType", "answer"}}), stranger);
    EXPECT_TRUE(recorder->all().isEmpty()) << recorder->all().join("; ").toStdString();
    EXPECT_TRUE(c->callsStartingWith("candidate").isEmpty());
    EXPECT_TRUE(c->callsStartingWith("setRemoteSdp").isEmpty());
    // Still connected after three bad terminations; a check on the sender alone or on the session
    // alone would have let one of them end the call.
    EXPECT_TRUE(manager->callState().hasConnection);

    // The peer's own messages act.
    xmpp->deliver("Device_Status", true, QStringLiteral(R"({"status":3})"), peerExtra);
    // This candidate has no index, which counts as 0, hence "candidate c 0 0" below.
    xmpp->deliver("transport-add", true, QStringLiteral(R"({"sdp":"c","mid":"0"})"), peerExtra);
    // An unknown mediaType does not invalidate the answer: "odd" is reported to the listeners as
    // stream.
    xmpp->deliverSdp(QStringLiteral("session-accept"), true,
                     XmppSDPItem::modelObjectWithDictionary({{"sdp", "x"}, {"sdpType", "answer"}, {"mediaType", "odd"}}),
                     peerExtra);
    xmpp->deliver("Base_Login", true, std::nullopt, {{"loginState", 9}, {"loginError", 4}});
    EXPECT_EQ(c->callsStartingWith("candidate"), QStringList{"candidate c 0 0"});
    EXPECT_EQ(c->callsStartingWith("setRemoteSdp"), QStringList{"setRemoteSdp x answer 0"});
    xmpp->deliver("session-terminate", true, std::nullopt, peerExtra);
    // The full list shows the order as well: a remote ending gives "hangup" and then "beHangup".
    // The candidate adds no line because it goes to the connection and not to the listeners.
    EXPECT_EQ(recorder->all(), (QStringList{"device 3", "answered stream", "login 0 4", "hangup", "beHangup"}));
    EXPECT_FALSE(manager->callState().hasConnection);
}

TEST_F(CallManagerTest, AnIncomingCallIsStoredOnceAndAnsweredWithItsEarlyCandidates)
{
    // No version is given here. It stays unset in the call state and is sent as "0" in the answer.
    const json extra = {{"from", kPeerJid.toStdString()}, {"sid", "s7"}};
    // An offer naming another caller than its sender is not shown.
    deliverOffer(extra, {{"qpNumber", "8666"}});
    EXPECT_FALSE(manager->recvSDP());
    deliverOffer(extra);
    // The body must name 8003 too, so that this offer passes the sender check and is treated as a
    // second caller. It may change nothing in the stored offer, which still has session s7
    // afterwards.
    deliverOffer({{"from", "8003@localhost/x"}, {"sid", "s8"}, {"version", "3"}}, {{"qpNumber", "8003"}});
    EXPECT_EQ(recorder->all(), QStringList{"incoming 8002 Bo b1 1"});
    ASSERT_TRUE(manager->recvSDP());
    EXPECT_EQ(manager->recvSDP()->sid, "s7");
    EXPECT_FALSE(manager->callState().version);
    // The second caller hears busy with its own session.
    ASSERT_EQ(sent("TerminateRequest").size(), 1u);
    EXPECT_EQ(sent("TerminateRequest")[0].fields,
              (json{{"to", "8003@localhost/x"}, {"sid", "s8"}, {"version", "3"}, {"reason", 1}}));

    // No connection exists before the call is accepted, so both candidates are kept in
    // recvCandidates. The index may come as a number or as text: 0 and "1" are both read.
    for (const char* c : {R"({"sdp":"c1","mid":"0","index":0})", R"({"sdp":"c2","mid":"1","index":"1"})"})
        xmpp->deliver("transport-add", true, QString::fromLatin1(c), extra);
    EXPECT_EQ(manager->callState().recvCandidates.size(), 2u);

    std::vector<std::pair<CallStatusCode, bool>> results;
    // The result map is reduced to one flag, true only if it holds "remote" and the session s7, so
    // that the outcome can be compared as a simple pair.
    manager->accept(CallMediaMode::av, [&](CallStatusCode code, std::optional<QVariantMap> info) {
        results.emplace_back(code, info && info->contains("remote") && info->value("sid") == "s7");
    });
    auto c = engine->last();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode, 19);
    const QStringList calls = c->callList();
    // Gives the position of the first recorded call with this prefix, or -1 if there is none.
    const auto at = [&](const QString& prefix) {
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].startsWith(prefix))
                return i;
        return -1;
    };
    // The offer's turn is empty and is left out, so only the stun address reaches the connection.
    EXPECT_EQ(c->callsStartingWith("answerCall"), QStringList{"answerCall stun:s1"});
    // Needed before the order checks: a missing call gives -1, which is less than any real
    // position and would let the next comparison pass.
    EXPECT_GE(at("setRemoteSdp"), 0);
    // WebRTC takes no ICE candidate before the remote description is set, so the stored candidates
    // must follow the offer, in the order they arrived.
    EXPECT_LT(at("setRemoteSdp"), at("candidate c1"));
    EXPECT_LT(at("candidate c1"), at("candidate c2"));
    EXPECT_EQ(c->callsStartingWith("candidate"), (QStringList{"candidate c1 0 0", "candidate c2 1 1"}));
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::call);
    EXPECT_FALSE(manager->callState().isCaller);

    // The answer is ready only now. Accepting reports success and sends SendAcceptSdpRequest from
    // this completion, not from accept() itself.
    c->remoteCompletion(std::nullopt, QStringLiteral("v=0 answer"), QStringLiteral("answer"), std::nullopt);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(CallStatusCode::success, true));
    ASSERT_EQ(sent("SendAcceptSdpRequest").size(), 1u);
    EXPECT_EQ(sent("SendAcceptSdpRequest")[0].fields,
              (json{{"to", kPeerJid.toStdString()}, {"sid", "s7"}, {"version", "0"}, {"mediaType", "stream"},
                    {"sdpType", "answer"}, {"sdp", "v=0 answer"}}));

    // A later candidate goes straight to the connection.
    xmpp->deliver("transport-add", true, QStringLiteral(R"({"sdp":"c3","mid":"0","index":0})"), extra);
    EXPECT_EQ(c->callsStartingWith("candidate").size(), 3);
}

TEST_F(CallManagerTest, FailedAnswersClearTheCall)
{
    // offer tells whether a call is ringing before accept(), and clientError whether the
    // connection fails afterwards.
    struct Case {
        const char* name;
        bool offer;
        std::int32_t versionCheck;
        bool clientError;
        CallStatusCode code;
    };
    // The first three rows fail inside accept(), before a connection is made. Only the client
    // error gets that far, so it is the only row that adds one to the engine.
    const std::vector<Case> cases = {
        {"no offer", false, 0, false, CallStatusCode::flow},
        {"peer newer", true, -1, false, CallStatusCode::verConflictH},
        {"peer older", true, 1, false, CallStatusCode::verConflictL},
        {"client error", true, 0, true, CallStatusCode::other},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        xmpp->setVersionCheck(k.versionCheck);
        const auto before = engine->connections.size();
        if (k.offer)
            deliverOffer({{"from", kPeerJid.toStdString()}, {"sid", "s7"}, {"version", "2.0"}});
        std::vector<std::pair<CallStatusCode, bool>> results;
        manager->accept(CallMediaMode::av, [&](CallStatusCode code, std::optional<QVariantMap> info) {
            results.emplace_back(code, info.has_value());
        });
        if (k.clientError)
            engine->last()->remoteCompletion(QStringLiteral("Failed"), std::nullopt, std::nullopt, std::nullopt);
        // Exactly one result is wanted: none would leave the caller of accept() waiting, and two
        // would report the same failure twice.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], std::make_pair(k.code, false));
        EXPECT_EQ(engine->connections.size() - before, k.clientError ? 1u : 0u);
        const auto s = manager->callState();
        // The next case depends on this too. An offer or session left over would make the
        // following deliverOffer a second caller, which is answered busy.
        EXPECT_FALSE(s.recvSDP || s.hasConnection || s.sid);
        EXPECT_EQ(s.presence, RTCPresenceStatus::online);
    }
    EXPECT_TRUE(sent("SendAcceptSdpRequest").empty());
}

TEST_F(CallManagerTest, RefusingDeclinesTheStoredOffer)
{
    // With no stored offer there is no one to decline, so nothing is sent.
    manager->refuse();
    EXPECT_TRUE(xmpp->sent().empty());
    deliverOffer({{"from", kPeerJid.toStdString()}, {"sid", "s7"}});
    manager->refuse();
    ASSERT_EQ(sent("TerminateRequest").size(), 1u);
    // The decline goes to the sender and session of the stored offer with reason 2. The offer came
    // without a version, so "0" is sent.
    EXPECT_EQ(sent("TerminateRequest")[0].fields,
              (json{{"to", kPeerJid.toStdString()}, {"sid", "s7"}, {"version", "0"}, {"reason", 2}}));
    EXPECT_FALSE(manager->recvSDP());
}

TEST_F(CallManagerTest, ABusyRefusalEndsOnlyTheUnansweredOfferOfItsNumber)
{
    deliverOffer({{"from", kPeerJid.toStdString()}, {"sid", "s7"}, {"version", "2"}});
    // Neither an empty number nor another caller's may touch the ringing call. The empty one must
    // not be read as a match for whatever is stored.
    for (const char* number : {"", "8003"})
        manager->refuseBusy(QString::fromLatin1(number));
    EXPECT_TRUE(sent("TerminateRequest").empty());
    ASSERT_TRUE(manager->recvSDP());
    manager->refuseBusy(QStringLiteral("8002"));
    ASSERT_EQ(sent("TerminateRequest").size(), 1u);
    // The same reason 1 that a second caller hears, and the version of the offer itself, "2",
    // since this offer carried one.
    EXPECT_EQ(sent("TerminateRequest")[0].fields,
              (json{{"to", kPeerJid.toStdString()}, {"sid", "s7"}, {"version", "2"}, {"reason", 1}}));
    const auto s = manager->callState();
    EXPECT_FALSE(s.recvSDP || s.sid || s.jid);
    EXPECT_EQ(s.presence, RTCPresenceStatus::online);
}

// Every refused call leaves a record naming the caller and the reason: a
// second caller while a call rings, a busy refusal, the user's decline, and
// an offer whose caller is not its sender.
TEST_F(CallManagerTest, EveryRefusedCallIsLoggedWithTheCallerAndTheReason)
{
    deliverOffer({{"from", kPeerJid.toStdString()}, {"sid", "s7"}});
    deliverOffer({{"from", "8003@localhost/x"}, {"sid", "s8"}}, {{"qpNumber", "8003"}});
    // Ends the ringing call from 8002, which frees the manager: the next offer rings again instead
    // of being refused as a second caller.
    manager->refuseBusy(QStringLiteral("8002"));
    deliverOffer({{"from", kPeerJid.toStdString()}, {"sid", "s9"}});
    manager->refuse();
    // Sent by 8004 but naming 8666. The report keeps both, the claimed number and the real sender.
    deliverOffer({{"from", "8004@localhost/y"}, {"sid", "s10"}}, {{"qpNumber", "8666"}});
    // Joins number, sender and reason into one line. A key missing from the report becomes an
    // empty string, so the comparison fails with readable text and not with an exception.
    const auto line = [](const json& r) {
        return r.value("number", std::string()) + " " + r.value("from", std::string()) + " " +
               r.value("reason", std::string());
    };
    // Refused and ignored calls are reported under two different names, so the mismatched offer
    // must not turn up in this list.
    std::vector<std::string> refused;
    for (const json& r : env->reported("拒接来电"))
        refused.push_back(line(r));
    EXPECT_EQ(refused, (std::vector<std::string>{"8003 8003@localhost/x busy", "8002 " + kPeerJid.toStdString() + " busy",
                                                 "8002 " + kPeerJid.toStdString() + " decline"}));
    ASSERT_EQ(env->reported("忽略来电").size(), 1u);
    EXPECT_EQ(line(env->reported("忽略来电")[0]), "8666 8004@localhost/y caller does not match its sender");
    // Four calls are turned away but only three terminations go out: the sender of the mismatched
    // offer gets no reply.
    EXPECT_EQ(sent("TerminateRequest").size(), 3u);
}

TEST_F(CallManagerTest, ConnectionEventsReachListenersAndTheShareSide)
{
    auto c = connectedCaller();
    recorder->clear();
    // The index is given as a number and sent as text, 1 becoming "1". Jid, session and version
    // come from the call state.
    manager->handleLocalCandidate(QStringLiteral("candidate:1"), QStringLiteral("1"), 1);
    EXPECT_EQ(sent("SendCandidateRequest").at(0).fields,
              (json{{"to", kPeerJid.toStdString()}, {"sid", "s1"}, {"version", "2.0"}, {"sdp", "candidate:1"},
                    {"mid", "1"}, {"index", "1"}}));
    manager->handleIceConnectionState(RtcConnectionStateCode::connected, QStringLiteral("n1"));
    // A failed connection is reported to listeners and share side as "disconnected"; they do not
    // see a separate failed state. The share line carries the peer's number only when connected.
    manager->handleIceConnectionState(RtcConnectionStateCode::failed, std::nullopt);
    EXPECT_EQ(recorder->all(), (QStringList{"connection connected n1", "share connected 8002 ",
                                            "connection disconnected ", "share disconnected  "}));
    EXPECT_TRUE(consoleLines().contains("😢😢😢== ice连接状态 (0 连接 1 断开)-- 1 --"));

    // Before any version is known candidates carry "0".
    manager->clearResource();
    // The call has been cleared, and still the candidate is sent: handing over a local candidate
    // does not depend on a running call.
    manager->handleLocalCandidate(QStringLiteral("c"), QStringLiteral("0"), 0);
    EXPECT_EQ(sent("SendCandidateRequest").at(1).fields["version"], "0");
}

TEST_F(CallManagerTest, NoticesOfOtherDevicesComeOnlyFromTheOwnAccount)
{
    struct Case {
        const char* content;
        QStringList expected;
    };
    // Types and spelling are strict. "accept" must be a real boolean, so 1 is reported as nil; a
    // joinPsw that is not text is dropped; "LogOff" does not match "logOff"; an array or broken
    // JSON has no effect.
    const std::vector<Case> cases = {
        {R"({"action":"callAnswered","accept":true})", {"synergy true"}},
        {R"({"action":"callAnswered","accept":false})", {"synergy false"}},
        {R"({"action":"callAnswered","accept":1})", {"synergy nil"}},
        {R"({"action":"userInfoChange","nickName":"N","avatarID":"A"})", {"userInfo avatarID A"}},
        {R"({"action":"userInfoChange","joinPsw":"P"})", {"userInfo joinPassword P"}},
        {R"({"action":"userInfoChange","joinPsw":5})", {}},
        {R"({"action":"logOff"})", {"logOff"}},
        {R"({"action":"exitCompany"})", {"userInfo exitCompany"}},
        {R"({"action":"passwordChanged"})", {"userInfo password"}},
        {R"({"action":"roomBookChanged"})", {"roomBookChanged"}},
        {R"({"action":"LogOff"})", {}},
        {R"(["logOff"])", {}},
        {"not json", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.content);
        recorder->clear();
        // The sender is the phone while the manager runs as 8001@localhost/pc, so it is the
        // account that is compared and not the full jid.
        xmpp->deliver("synergy", true, QString::fromLatin1(k.content), {{"from", "8001@localhost/phone"}});
        EXPECT_EQ(recorder->all(), k.expected);
    }
    recorder->clear();
    xmpp->deliver("synergy", true, QStringLiteral(R"({"action":"logOff"})"), {{"from", "8002@localhost/pc"}});
    // A notice without a sender cannot be placed in the own account and is dropped like a foreign
    // one.
    xmpp->deliver("synergy", true, QStringLiteral(R"({"action":"logOff"})"), json::object());
    EXPECT_TRUE(recorder->all().isEmpty());

    // A manager that is gone hears nothing.
    manager.reset();
    // The delivery still returns 1 after the manager has been released, yet nothing reaches the
    // recorder. A subscribed handler therefore has to check that the manager still exists before
    // using it.
    EXPECT_EQ(xmpp->deliver("synergy", true, QStringLiteral(R"({"action":"logOff"})"),
                            {{"from", "8001@localhost/phone"}}),
              1);
    EXPECT_TRUE(recorder->all().isEmpty());
}

TEST_F(CallManagerTest, AListenerMayLeaveFromInsideItsCallback)
{
    // Removes itself while the manager is going through its listeners, which would upset a loop
    // running directly over the list being changed. removeDelegate takes the listener's shared
    // pointer, so it keeps a pointer to itself; a weak one, because a strong one would keep it
    // alive for good.
    struct Leaver final : RTCClientProtocol {
        std::weak_ptr<RtcManager> manager;
        std::weak_ptr<Leaver> self;
        int calls = 0;
        void didHangupCall() override
        {
            ++calls;
            if (auto m = manager.lock())
                m->removeDelegate(self.lock());
        }
    };
    auto leaver = std::make_shared<Leaver>();
    leaver->manager = manager;
    leaver->self = leaver;
    manager->addDelegate(leaver);
    xmpp->deliver("session-terminate", true, std::nullopt, {{"from", kPeerJid.toStdString()}});
    EXPECT_EQ(leaver->calls, 0); // no call: nothing to end from that sender
    connectedCaller();
    xmpp->deliver("session-terminate", true, std::nullopt, {{"from", kPeerJid.toStdString()}, {"sid", "s1"}});
    // The first termination has already ended the call and removed the listener, so the repeated
    // one leaves the count at 1.
    xmpp->deliver("session-terminate", true, std::nullopt, {{"from", kPeerJid.toStdString()}, {"sid", "s1"}});
    EXPECT_EQ(leaver->calls, 1);
}

// Statistics: a report folded into the call's four rows, and the rows
// delivered sorted once a second to the listeners and the share side.
TEST_F(CallManagerTest, StatisticsFoldTheReportAndDeliverTheFourRowsInOrder)
{
    testsupport::ManualClock clock;
    // Replaces the manager from SetUp with one that takes its time from the manual clock, so the
    // ticks come from advance() and not from real waiting. The new manager knows nothing of the
    // old wiring, so it is all done again.
    manager = RtcManager::create({engine, capture, &clock, nullptr});
    manager->setXmppClient(xmpp);
    manager->setEnvironment(env);
    manager->registerXmppCallbacks();
    manager->addDelegate(recorder);
    manager->addDelegate(recorder); // once only
    manager->setShareDelegate(recorder);
    manager->setCurUser(XmppUserItem::modelObjectWithDictionary(
        {{"qpNum", "8001"}, {"nickName", "Ann"}, {"jid", kOwnJid.toStdString()}}));
    auto c = connectedCaller();
    // The entries refer to one another by key. For the sent video the path is OV to transport T,
    // to its selected pair P, to L and R, which gives "host-relay". Some links are missing on
    // purpose: OV has no codecId, and IA names a codec that is not in the report. "IVnoheight" is
    // an outbound video entry without a height; it must be skipped, or its single byte could
    // replace the figures of OV.
    c->statsReport = rtc::StatisticsReport::fromJson(json::parse(R"({
      "T": {"type": "transport", "values": {"selectedCandidatePairId": "P"}},
      "P": {"type": "candidate-pair", "values": {"currentRoundTripTime": 0.04, "localCandidateId": "L",
            "remoteCandidateId": "R"}},
      "L": {"type": "local-candidate", "values": {"candidateType": "host"}},
      "R": {"type": "remote-candidate", "values": {"candidateType": "relay"}},
      "CO": {"type": "codec", "values": {"mimeType": "audio/opus"}},
      "CV": {"type": "codec", "values": {"mimeType": "video/H264"}},
      "OA": {"type": "outbound-rtp", "values": {"mediaType": "audio", "codecId": "CO", "bytesSent": 3072,
             "packetsSent": 30, "transportId": "T"}},
      "IA": {"type": "inbound-rtp", "values": {"mediaType": "audio", "codecId": "Cgone", "bytesReceived": 1024,
             "packetsReceived": 9, "packetsLost": 1, "jitterBufferCurrentDelayMs": 40}},
      "OV": {"type": "outbound-rtp", "values": {"mediaType": "video", "frameWidth": 1280, "frameHeight": 720,
             "bytesSent": 51200, "framesEncoded": 30, "transportId": "T", "maxEncodeTimeMs": 0.004}},
      "IV": {"type": "inbound-rtp", "values": {"mediaType": "video", "codecId": "CV", "frameWidth": 640,
             "frameHeight": 360, "bytesReceived": 20480, "framesReceived": 15, "transportId": "T"}},
      "IVnoheight": {"type": "outbound-rtp", "values": {"mediaType": "video", "frameWidth": 1, "bytesSent": 1}}
    })"));

    manager->startMediaStats(true);
    manager->startMediaStats(true); // the held timer is stopped first
    clock.advance(rt::Millis(1000));
    // One delivery after one second, although the statistics were started twice: a first timer
    // still running would have made it two. It also shows that the recorder, added twice, is held
    // once.
    ASSERT_EQ(recorder->statsDeliveries.size(), 1u);
    EXPECT_EQ(c->statsRequests, 1);
    clock.advance(rt::Millis(1000));
    ASSERT_EQ(recorder->statsDeliveries.size(), 2u);
    ASSERT_EQ(recorder->shareStatsDeliveries.size(), 2u);
    // The fake answers at once, so the first delivery already holds the report.
    const auto rows = recorder->statsDeliveries.front();
    // The packet counts in a report are running totals, and the fake returns the same report
    // again. The second tick therefore sees no newly lost packets and falls from 10.00% to 0.00%.
    EXPECT_EQ(recorder->statsDeliveries.back()[3].packetLossRate, "0.00%"); // nothing new lost
    QStringList order;
    for (const auto& r : rows)
        order << r.number;
    // Plain text order puts "Local1" ahead of "LocalAudio", since digits sort before letters. The
    // checks below rely on these positions.
    EXPECT_EQ(order, (QStringList{"Local1", "LocalAudio", "Remote", "RemoteAudio"}));
    const MediaInfo& local = rows[0];
    EXPECT_EQ(local.resolution, "1280*720");
    EXPECT_EQ(local.bytes, 51200);
    EXPECT_EQ(local.linkType, "host-relay");
    EXPECT_TRUE(local.codeName.isEmpty());
    // Without "packetsLost" the loss counts as none.
    EXPECT_EQ(rows[1].packetLossRate, "0.00%");
    EXPECT_EQ(rows[1].codeName, "audio/opus");
    // OA does name transport T, but the link type is filled in for the video row and stays empty
    // for this audio row.
    EXPECT_TRUE(rows[1].linkType.isEmpty());
    EXPECT_EQ(rows[2].resolution, "640*360");
    EXPECT_EQ(rows[2].codeName, "video/H264");
    // One packet lost and nine received make ten expected, and 1 / 10 is 10.00%. Dividing by the
    // received packets alone would give 11.11%.
    EXPECT_EQ(rows[3].packetLossRate, "10.00%");
    EXPECT_TRUE(rows[3].codeName.isEmpty()); // its codec entry is missing
    EXPECT_EQ(rows[3].jitterBufferCurrentDelayMs, 40);

    // Hanging up stops the tick and drops the rows.
    manager->removeDelegate(recorder);
    manager->hangup();
    clock.advance(rt::Millis(3000));
    EXPECT_EQ(recorder->statsDeliveries.size(), 2u);
    EXPECT_TRUE(manager->mediaInfos().empty());
}

// The caller restarts ICE by offering again on the call's session, and the
// answer goes to the connection without a second "answered"; the callee
// answers such an offer from its caller on the connection it has, while an
// offer on another session still hears busy.
TEST_F(CallManagerTest, IceRestartOffersTravelOnTheCallsSessionBothWays)
{
    auto caller = connectedCaller();
    const json peerExtra = {{"from", kPeerJid.toStdString()}, {"sid", "s1"}};
    xmpp->deliverSdp(QStringLiteral("session-accept"), true,
                     XmppSDPItem::modelObjectWithDictionary({{"sdp", "v=0 a1"}, {"sdpType", "answer"}}), peerExtra);
    // The handler is copied out under the fake's mutex and called later without it. The copy also
    // lets the test fire a restart after the connection has dropped its own handler.
    RtcPeerConnectionClient::IceRestartHandler restart;
    {
        std::lock_guard guard(caller->mutex);
        restart = caller->iceRestartHandler;
    }
    ASSERT_TRUE(restart) << "the caller's connection restarts by itself";
    recorder->clear();
    restart(QStringLiteral("v=0 again"), QStringLiteral("offer"));
    const auto offers = sent("SendCallSdpRequest");
    // The first request is the dial's own offer, the second the restart. It must carry the session
    // s1, because a new session would look like a second caller to the peer.
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1].fields["sid"], "s1");
    EXPECT_EQ(offers[1].fields["to"], kPeerJid.toStdString());
    EXPECT_EQ(offers[1].fields["sdp"], "v=0 again");
    EXPECT_EQ(offers[1].fields["sdpType"], "offer");
    xmpp->deliverSdp(QStringLiteral("session-accept"), true,
                     XmppSDPItem::modelObjectWithDictionary({{"sdp", "v=0 a2"}, {"sdpType", "answer"}}), peerExtra);
    EXPECT_EQ(caller->callsStartingWith("setRemoteSdp").back(), "setRemoteSdp v=0 a2 answer 0");
    // "answered" was reported for the first answer, before the recorder was cleared. The second
    // answer only updates the connection.
    EXPECT_TRUE(recorder->all().isEmpty()) << recorder->all().join("; ").toStdString();

    // A peer that takes no second offer answers it busy: the call goes on,
    // with no more restarts; a later busy is an ending again.
    restart(QStringLiteral("v=0 third"), QStringLiteral("offer"));
    // The busy reply is taken as an answer to the restart offer just sent, so it does not end the
    // call. The handler is removed at the same time, which keeps the connection from offering
    // again.
    xmpp->deliver("session-terminate", true, QStringLiteral(R"({"reason":"busy"})"), peerExtra);
    EXPECT_TRUE(manager->callState().hasConnection);
    EXPECT_TRUE(recorder->all().isEmpty()) << recorder->all().join("; ").toStdString();
    {
        std::lock_guard guard(caller->mutex);
        EXPECT_FALSE(caller->iceRestartHandler);
    }
    // No restart is pending any more, so the very same message now ends the call in the normal
    // way.
    xmpp->deliver("session-terminate", true, QStringLiteral(R"({"reason":"busy"})"), peerExtra);
    EXPECT_FALSE(manager->callState().hasConnection);
    EXPECT_EQ(recorder->all(), (QStringList{"hangup", "beHangup"}));
    manager->hangup();
    restart(QStringLiteral("v=0 late"), QStringLiteral("offer"));
    // Three offers are the dial and two restarts. The late call through the copied handler adds
    // none, because the manager no longer has a call to restart.
    EXPECT_EQ(sent("SendCallSdpRequest").size(), 3u) << "no restart of an ended call";
}

TEST_F(CallManagerTest, TheCalleeAnswersARestartOfferOfItsCall)
{
    const json extra = {{"from", kPeerJid.toStdString()}, {"sid", "s7"}};
    deliverOffer(extra);
    // The result does not matter here; the test needs only a callee with a connection and a first
    // answer sent.
    manager->accept(CallMediaMode::av, [](CallStatusCode, std::optional<QVariantMap>) {});
    auto c = engine->last();
    ASSERT_TRUE(c);
    c->remoteCompletion(std::nullopt, QStringLiteral("v=0 answer"), QStringLiteral("answer"), std::nullopt);
    ASSERT_EQ(sent("SendAcceptSdpRequest").size(), 1u);
    recorder->clear();

    // Same sender and same session with a new sdp: this marks a restart of the running call, where
    // any other offer would be a second caller.
    deliverOffer(extra, {{"sdp", "v=0 again"}});
    EXPECT_TRUE(sent("TerminateRequest").empty()) << "the call's own session is not busy";
    // The new offer is set on the connection that already exists; c is still the object created by
    // accept().
    EXPECT_EQ(c->callsStartingWith("setRemoteSdp").back(), "setRemoteSdp v=0 again offer 1");
    // The restart's answer comes through the completion like the first one and goes out on the
    // same session, but the listeners hear nothing of it.
    c->remoteCompletion(std::nullopt, QStringLiteral("v=0 answer 2"), QStringLiteral("answer"), std::nullopt);
    ASSERT_EQ(sent("SendAcceptSdpRequest").size(), 2u);
    EXPECT_EQ(sent("SendAcceptSdpRequest")[1].fields,
              (json{{"to", kPeerJid.toStdString()}, {"sid", "s7"}, {"version", "0"}, {"mediaType", "stream"},
                    {"sdpType", "answer"}, {"sdp", "v=0 answer 2"}}));
    EXPECT_TRUE(recorder->all().isEmpty()) << "no second incoming call: " << recorder->all().join("; ").toStdString();

    // Another session, or someone else on this one, is a second caller.
    deliverOffer({{"from", kPeerJid.toStdString()}, {"sid", "s8"}});
    // The session is right but the sender is not. Matching on the session alone would let a third
    // party replace the remote description of a running call.
    deliverOffer({{"from", "8003@localhost/x"}, {"sid", "s7"}}, {{"qpNumber", "8003"}});
    EXPECT_EQ(sent("TerminateRequest").size(), 2u);
    // Two in total, the original offer and the restart; the two refused offers never reached the
    // connection.
    EXPECT_EQ(c->callsStartingWith("setRemoteSdp").size(), 2);
}
