// The meeting manager's state, encodings, switches, joining and leaving,
// and its clean-up, on fakes.

#include "MeetingTestBase.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"

#include "runtime/Disposable.h"

using namespace meetingtest;
using nlohmann::json;

namespace {

// Drives the room manager through its public calls and injected signalling answers, then compares
// what reached the fakes (engine steps, signalling requests, HTTP posts, listener lines) with
// expected lists. A case that needs a room joins through joinWith(joinAnswer()) first, since
// roomModule() and the publish connection are read from that joined state. The requests made while
// setting up are cleared before the step under test, so the final comparison covers that step
// alone. Time moves by advancing the fixture's clock, and queued work runs when processEvents is
// called.
class RoomManagerTest : public MeetingTestBase {};

// An empty optional becomes the text "none", so a missing encoding can stand in the same tables as
// a real size and a mismatch prints readable text such as "640x352".
QString sizeText(const std::optional<AcvValue>& v)
{
    return v ? QStringLiteral("%1x%2").arg(v->videoSizeWidth).arg(v->videoSizeHeight) : QStringLiteral("none");
}

} // namespace

TEST_F(RoomManagerTest, ConstructionMakesFourFieldTrialsInOrderAndStartsIdle)
{
    // The whole step list is compared at once, so a trial that moves behind "init", or an extra
    // step anywhere, fails as surely as a missing one.
    EXPECT_EQ(engine->steps, (std::vector<std::string>{"trials ZUVANOR-RSFEC=Disabled",
                                                       "trials ZUVANOR_PortAllocatorAdapterEnumeration=Disabled",
                                                       "trials WebRTC-SpsPpsIdrIsH264Keyframe=Enabled",
                                                       "trials ZUVANOR-CheckFirstMBInSlice=Enabled", "init",
                                                       "factory"}));
    // A new manager starts with microphone and camera muted and the speaker on. This differs from
    // the state after cleanRoomResource, where the microphone counts as unmuted.
    EXPECT_TRUE(manager->muteMic());
    EXPECT_TRUE(manager->muteVideo());
    EXPECT_FALSE(manager->muteSpeaker());
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::online);
    EXPECT_FALSE(manager->roomNumber());
    EXPECT_EQ(manager->shareNumber(), QString());
    EXPECT_TRUE(manager->peerConnectionFactory());
    // Shares get a factory object of their own; handing out the shared one here would tie a share
    // to the factory used for the other connections.
    EXPECT_NE(manager->createSharePeerConnectionFactory(), manager->peerConnectionFactory());
    EXPECT_EQ(manager->ownNumber(), QString());
}

TEST_F(RoomManagerTest, EncodingsAreOrientedSortedLargestFirstAndPickedByTrackId)
{
    // Heights are cut down to a multiple of 16: 360 / 16 is 22.5, so 22 * 16 = 352 is used, and
    // 176 is 11 * 16. 720 is 45 * 16 already and stays.
    EXPECT_EQ(sizeText(manager->publishEncodeValues()[0]), "1280x720");
    EXPECT_EQ(sizeText(manager->publishEncodeValues()[1]), "640x352"); // 360 aligned to 16
    EXPECT_EQ(sizeText(manager->publishEncodeValues()[2]), "320x176");
    // A number behind "ARDAMSv" picks the entry and overrides the index: "ARDAMSv1" with index 0
    // gives entry 1, 640x352. The index decides when that number is beyond the three entries, is
    // not a number, or the id is absent or of another form. For "ARDAMSvx" the index is 5, which
    // is out of range too, so there is no encoding.
    const struct {
        std::optional<QString> trackId;
        int index;
        QString expected;
    } rows[] = {
        {QStringLiteral("ARDAMSv1"), 0, "640x352"},
        {QStringLiteral("ARDAMSv7"), 2, "320x176"}, // out of range: the index decides
        {QStringLiteral("ARDAMSvx"), 5, "none"},
        {std::nullopt, 0, "1280x720"},
        {QStringLiteral("other"), 1, "640x352"},
    };
    // A row without a track id appears as "-" in the failure message.
    for (const auto& row : rows)
        EXPECT_EQ(sizeText(manager->encodeValue(row.trackId, row.index)), row.expected)
            << row.trackId.value_or("-").toStdString();

    // The orientation changes without a rebuild, so the manager has to read it at the time of the
    // call. Width and height trade places, and the aligned 176 is kept: 320x176 becomes 176x320.
    env->portrait = true;
    EXPECT_EQ(sizeText(manager->publishEncodeValues()[0]), "720x1280");
    EXPECT_EQ(sizeText(manager->publishEncodeValues()[2]), "176x320");
    EXPECT_EQ(sizeText(manager->cameraEncodeValue()), "720x1280");
    env->byom = true;
    EXPECT_EQ(sizeText(manager->cameraEncodeValue()), "720x1280"); // the first sorted entry

    // With no encodings left, a valid track id finds nothing. The camera still needs a size, so
    // its value falls back to another setting instead of going empty.
    env->conference.encodeSend.clear();
    EXPECT_EQ(sizeText(manager->encodeValue(QStringLiteral("ARDAMSv0"), 0)), "none");
    EXPECT_EQ(sizeText(manager->cameraEncodeValue()), "720x1280"); // colLocalEnlarge, turned
}

TEST_F(RoomManagerTest, PlayedSizesFollowTheCameraOrientation)
{
    const auto text = [](const RtcRoomManager::StreamSize& s) {
        return QStringLiteral("%1x%2 %3").arg(std::get<0>(s)).arg(std::get<1>(s)).arg(std::get<2>(s));
    };
    EXPECT_EQ(text(manager->resolution(RTCResolutionType::Large)), "1280x720 Camera");
    // The middle size is not one pair turned around: it is 720x360 in landscape but 360x640 in
    // portrait. Changing one orientation therefore does not change the other.
    EXPECT_EQ(text(manager->resolution(RTCResolutionType::Middle)), "720x360 Camera");
    EXPECT_EQ(text(manager->resolution(RTCResolutionType::Close)), "320x180 Camera");
    env->portrait = true;
    EXPECT_EQ(text(manager->resolution(RTCResolutionType::Middle)), "360x640 Camera");
    EXPECT_EQ(text(manager->resolution(RTCResolutionType::Small)), "180x320 Camera");
}

TEST_F(RoomManagerTest, SwitchesTellTheRoomOnlyWithARoomAndTheSpeakerOnlyOnAChange)
{
    struct Row {
        const char* name;
        bool inRoom;
        std::function<void(RtcRoomManager&)> act;
        // The signalling actions expected, in the order they are sent.
        QStringList actions;
        // What the publish connection is expected to be told, counted from just before the switch
        // is used.
        QStringList connectionCalls;
    };
    // The speaker setter compares with the current state, so turning it off twice sends one
    // action, while the microphone setter sends again on each call. The video rows expect
    // signalling but no call on the publish connection. Without a room a switch sends nothing.
    const std::vector<Row> rows = {
        {"speaker off twice", true,
         [](RtcRoomManager& m) {
             m.setMuteSpeaker(true);
             m.setMuteSpeaker(true);
         },
         {"act_close_speaker"}, {"muteSpeaker 1"}},
        {"speaker unchanged", true, [](RtcRoomManager& m) { m.setMuteSpeaker(false); }, {}, {}},
        {"mic on twice", true,
         [](RtcRoomManager& m) {
             m.setMuteMic(false);
             m.setMuteMic(false);
         },
         {"act_open_srs_mic", "act_open_srs_mic"}, {"muteMic 0", "muteMic 0"}},
        {"mic off", true, [](RtcRoomManager& m) { m.setMuteMic(true); }, {"act_close_srs_mic"}, {"muteMic 1"}},
        {"video on then off", true,
         [](RtcRoomManager& m) {
             m.setMuteVideo(false);
             m.setMuteVideo(true);
         },
         {"act_open_srs_video", "act_close_srs_video"}, {}},
        {"video without a room", false, [](RtcRoomManager& m) { m.setMuteVideo(false); }, {}, {}},
        {"mic without a room", false, [](RtcRoomManager& m) { m.setMuteMic(false); }, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh manager per row puts the switches back to their starting state; otherwise
        // "speaker unchanged" would depend on the row before it.
        rebuild();
        std::shared_ptr<FakeConnection> up;
        if (row.inRoom) {
            joinWith(joinAnswer());
            up = publishConnection();
            ASSERT_TRUE(up);
        }
        // Joining sends a request of its own, which would otherwise be counted among the row's
        // actions.
        chain.backend->clear();
        // The connection's call list cannot be assumed empty after the join, so its length is
        // remembered and the comparison below takes the part behind it.
        const int before = up ? int(up->callList().size()) : 0;
        row.act(*manager);
        EXPECT_EQ(confActions(), row.actions);
        // The loop would pass on an empty list, which is why the actions are compared first. What
        // was sent must name the joined room and the user's own number.
        for (const auto& call : confCalls()) {
            EXPECT_EQ(call.room, "8001");
            EXPECT_EQ(call.number, "1000");
        }
        if (up)
            EXPECT_EQ(up->callList().mid(before), row.connectionCalls);
    }
}

TEST_F(RoomManagerTest, SwitchesUpdateTheOwnRecord)
{
    joinWith(joinAnswer());
    manager->setMuteMic(false);
    manager->setMuteVideo(false);
    manager->setMuteSpeaker(true);
    // The record is read after the switches. Its flags say "closed", the same sense as the mute
    // calls, so setMuteMic(false) must leave isCloseMic false.
    const auto own = manager->roomModule()->myself_info;
    EXPECT_FALSE(own->isCloseMic);
    EXPECT_FALSE(own->isCloseVideo);
    EXPECT_TRUE(own->isCloseSpeaker);
}

TEST_F(RoomManagerTest, JoinLeaveAndEndSendTheirRequestsAndPresenceFollows)
{
    std::vector<RTCPresenceStatus> presences;
    // The subject passes on its current value at subscription, so the collected list starts with
    // online before anything has been done.
    auto subscription = manager->presenceSubject().subscribe([&](RTCPresenceStatus p) { presences.push_back(p); });

    manager->join(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QStringLiteral("pw"), false, true,
                  true, false, false, nullptr);
    ASSERT_EQ(confCalls().size(), 1u);
    const auto joinCall = confCalls()[0];
    EXPECT_EQ(joinCall.action, "act_join_srs_room");
    EXPECT_EQ(joinCall.room, "8001");
    // Comparing parsed JSON ignores key order and spacing, yet still fails on an additional key as
    // well as on a missing one.
    const json content = json::parse(joinCall.content.toStdString());
    EXPECT_EQ(content, (json{{"roomId", "8001"},
                             {"password", "pw"},
                             {"isCloseMic", false},
                             {"isCloseVideo", true},
                             {"nickName", "Me"},
                             {"isScreenOnly", false},
                             {"isWirelessScreenJoin", false}}));
    // No key of the request carries this setting, so it can be checked on the manager alone.
    EXPECT_TRUE(manager->isStopRecvAudio());
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::call);

    // A rejoin uses its own action name. Presence is already call at this point, and the list at
    // the end shows no second call entry for it.
    manager->rejoin(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                    false, false, nullptr);
    EXPECT_EQ(confActions().last(), "act_join_srs_room_reconnect");

    manager->endMeeting();
    EXPECT_EQ(confActions().last(), "act_close_srs_room");
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::online);
    EXPECT_FALSE(manager->roomNumber());

    // Without a room, or while online, nothing is sent, yet everything resets.
    chain.backend->clear();
    manager->leave();
    manager->endMeeting();
    EXPECT_TRUE(confCalls().empty());

    manager->join(QStringLiteral("8002"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                  false, false, nullptr);
    // The room is still set here and just the presence is back to online. Ending must then send
    // nothing, so the close request depends on both the room and the presence.
    manager->setPresence(RTCPresenceStatus::online);
    chain.backend->clear();
    manager->endMeeting();
    EXPECT_TRUE(confCalls().empty());

    manager->join(QStringLiteral("8003"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                  false, false, nullptr);
    manager->leave();
    EXPECT_EQ(confActions().last(), "act_leave_srs_room");
    EXPECT_EQ(confCalls().back().room, "8003");

    // Refusing names the given room and leaves the presence alone.
    manager->join(QStringLiteral("8004"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                  false, false, nullptr);
    // Room 8004 is the one joined, but the request has to carry the argument, 9999. The joined
    // room is forgotten while the presence stays call, unlike after leave() or endMeeting().
    manager->refuse(QStringLiteral("9999"));
    EXPECT_EQ(confActions().last(), "act_invite_srs_refuse");
    EXPECT_EQ(confCalls().back().room, "9999");
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::call);
    EXPECT_FALSE(manager->roomNumber());

    using P = RTCPresenceStatus;
    // online (current), call, online (end), online (leave), online (end),
    // call, online (set), online (end), call, online (leave), call.
    EXPECT_EQ(presences, (std::vector<P>{P::online, P::call, P::online, P::online, P::online, P::call, P::online,
                                         P::online, P::call, P::online, P::call}));
}

TEST_F(RoomManagerTest, ASecondJoinReplacesThePendingCompletion)
{
    // Both callbacks write into this list, so it shows which one ran and how often.
    std::vector<QString> calls;
    manager->join(QStringLiteral("8001"), "Me", CallMediaMode::av, QString(), false, false, false, true, false,
                  [&](RoomStatusCode) { calls.push_back("first"); });
    manager->join(QStringLiteral("8001"), "Me", CallMediaMode::av, QString(), false, false, false, true, false,
                  [&](RoomStatusCode) { calls.push_back("second"); });
    // One answer arrives for two joins. The later callback gets it and the earlier one is dropped
    // without a call, so the caller of a replaced join must not wait for its result.
    inject(QStringLiteral("answer_join_srs_room"), joinAnswer());
    EXPECT_EQ(calls, std::vector<QString>{"second"});
}

TEST_F(RoomManagerTest, CleanUpClosesEveryConnectionAndForgetsTheMeetingWithoutSendingAnything)
{
    // A screen-only join: no publish connection, yet play connections exist.
    joinWith(joinAnswer(json::array({memberJson("1001", true, true), memberJson("1002", true, true)})), true);
    manager->addAudioPeerConnection(manager->roomModule()->roomInfo->participants_exist->at(0));
    auto m2 = manager->roomModule()->roomInfo->participants_exist->at(1);
    // The video connection needs a host and port to pull from, so the address is filled in before
    // the update asks for the stream.
    m2->srsVideoUrl = QStringLiteral("127.0.0.1");
    m2->srsVideoPort = QStringLiteral("1985");
    manager->updateVideoPeerConnections({{"1002", RTCResolutionType::Large}});
    QCoreApplication::processEvents();
    // Finishing the offers lets the play requests go out, one for the audio and one for the video
    // connection.
    for (const auto& c : engine->connections)
        c->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_EQ(manager->audioPeerConnectionClients().size(), 1u);
    ASSERT_EQ(manager->videoPeerConnectionClients().size(), 1u);
    // Both entries are present before any request has failed, so despite its name this collection
    // also holds plays that are still waiting for their answer.
    ASSERT_EQ(manager->failurePlaySdpParams().size(), 2u);
    http->fail(0); // a failure waiting to be resent
    // These calls fill further state that the clean-up must empty. Without them the checks for
    // empty collections and a stopped timer would prove nothing.
    manager->addAddressChangedNumber("1002");
    manager->pullVideoStreams({{"1002", RTCResolutionType::Large}});
    manager->startResendTimer();
    // Cleared so that an empty list afterwards shows the clean-up sends no request itself; telling
    // the room is left to leave() and endMeeting().
    chain.backend->clear();

    manager->cleanRoomResource();

    // The fake engine keeps its connections after the manager has let go of them, so their closing
    // can still be checked here.
    for (const auto& c : engine->connections)
        EXPECT_TRUE(c->disconnected());
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
    EXPECT_TRUE(manager->videoPeerConnectionClients().empty());
    EXPECT_TRUE(manager->failurePlaySdpParams().empty());
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    EXPECT_TRUE(manager->wantsVideoNumbers().empty());
    EXPECT_TRUE(manager->addressChangedNumbers().empty());
    EXPECT_TRUE(manager->retryForConnFailure().empty());
    EXPECT_TRUE(manager->mediaInfos().empty());
    EXPECT_FALSE(manager->resendTimerActive());
    EXPECT_FALSE(manager->roomNumber());
    EXPECT_FALSE(manager->roomModule());
    EXPECT_FALSE(manager->muteSpeaker());
    // The microphone ends up unmuted, although a newly built manager has it muted. The two resets
    // are not interchangeable.
    EXPECT_FALSE(manager->muteMic());
    EXPECT_TRUE(manager->muteVideo());
    EXPECT_TRUE(confCalls().empty());
    EXPECT_FALSE(recorder->all().contains("shareDisconnected"));
    EXPECT_TRUE(console.contains(QStringLiteral("😢😢😢============== 清除资源 cleanRoomResource")));
    // The camera is stopped only when it was on.
    EXPECT_FALSE(capture->calls.contains("stopCapture"));
    // One play failed before the clean-up and was waiting to be resent. Twenty seconds on the
    // manual clock would bring out a resend that had survived, so the count must not move.
    const int posts = int(http->posts.size());
    clock.advanceSeconds(20);
    EXPECT_EQ(int(http->posts.size()), posts);
}
