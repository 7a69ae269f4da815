// Join answers, the local publish, audio pulls, the video pull pass and
// removals, on fakes and injected service messages.

#include "MeetingTestBase.h"

#include "../support/FakeXmppClient.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"

using namespace meetingtest;
using nlohmann::json;

namespace {

// The helpers below work on the room held by the manager, so they need an accepted join first:
// memberRecord reads roomInfo, and publishAndOpenPulls expects a publish connection.
class MeetingMediaTest : public MeetingTestBase {
protected:
    // Second half of a join. joinWith leaves the publish waiting for its offer; completing it here
    // lets the join report success and the audio pulls open.
    void publishAndOpenPulls()
    {
        publishConnection()->completeOffer();
        // Runs what the completed offer has queued, so a caller can assert on completions and
        // pulls as soon as this returns.
        QCoreApplication::processEvents();
    }
    // Hands back the room's own shared record, not a copy. The tests change fields through it and
    // expect the manager's next pass to see them. An unknown number gives nullptr.
    std::shared_ptr<Participants> memberRecord(const QString& number) const
    {
        for (const auto& m : *manager->roomModule()->roomInfo->participants_exist)
            if (m->number == number)
                return m;
        return nullptr;
    }
    // Makes a member pullable for video. The number must belong to a joined member, because the
    // record is used without a null check. The port is the same for all callers.
    void giveVideoAddress(const QString& number, const QString& host = QStringLiteral("127.0.0.1"),
                          const json& layers = json())
    {
        auto m = memberRecord(number);
        m->srsVideoUrl = host;
        m->srsVideoPort = QStringLiteral("1985");
        // A default json() is null and leaves the member's layers as they were. An empty array is
        // not null and would overwrite them, so the two are not interchangeable.
        if (!layers.is_null())
            m->vStreamProperty = SignalModel::raw(layers);
    }
    // Keys have the form number:height and come in the map's order, which the expected lists
    // follow: sorted as strings, not in the order the pairs were asked for.
    QStringList videoKeys() const
    {
        QStringList keys;
        for (const auto& [key, c] : manager->videoPeerConnectionClients())
            keys << key;
        return keys;
    }
    // Width and height are written as strings on purpose. A layer with a numeric width is treated
    // as unreadable, as the last row of the layer table shows.
    static json layer(int w, int h) { return {{"width", std::to_string(w)}, {"height", std::to_string(h)}, {"Stype", "Camera"}}; }
};

} // namespace

TEST_F(MeetingMediaTest, RegistrationMakesTheTwentySubscriptionsInOrderOnce)
{
    auto fake = std::make_shared<testsupport::FakeXmppClient>();
    manager->setXmppClient(fake);
    manager->registerXmppCallbacks();
    // The repeated call must add nothing. The list below is compared with exactly twenty entries,
    // so a second round of subscriptions would fail it.
    manager->registerXmppCallbacks();
    QStringList types;
    for (const auto& [owner, type] : fake->subscriptions()) {
        EXPECT_EQ(owner, manager->description());
        types << type;
    }
    // QStringList equality covers length and order too, so a new, dropped or moved subscription
    // has to be changed here as well.
    EXPECT_EQ(types, (QStringList{"answer_join_srs_room", "answer_join_srs_room_reconnect", "msg_warn_srs_restart",
                                  "msg_warn_srs_unavailable", "answer_req_srs_pg", "answer_winst_srs_join",
                                  "act_leave_srs_room", "msg_warn_srs_roomclose", "answer_invite_srs_room",
                                  "answer_share_screen_srs_join", "msg_room_srs_status", "msg_room_status_other",
                                  "Member_Control", "answer_disconn", "cmd_invite_srs_room",
                                  "msg_invite_srs_acceptByOther", "msg_invite_srs_refuseByOther",
                                  "msg_join_grabByOther", "msg_cohost_identity_inScheduleMeeting",
                                  "msg_cohost_identity_inScheduleMeeting_expire"}));
    manager->removeXmppCallbacks();
    EXPECT_TRUE(fake->subscriptions().empty());
}

// Walks a table of refusals. Whatever the reason, the completion runs once, presence is back to
// online and no connection has been made.
TEST_F(MeetingMediaTest, RefusedJoinsMapToTheirCodesAndPutThePresenceBack)
{
    // The codes are matched case-sensitively: "roomNotExists" is not_exist, "RoomNotExists" falls
    // to serverError. For version_mismatch a client below the room gives verMismatchH (3 against
    // 5, -7 against 2), and an equal one gives verMismatchL (5 against 5). Both versions must be
    // strings holding whole numbers: a missing roomVersion, the JSON number 5 or "3.1" ends as
    // serverError.
    const struct {
        json body;
        RoomStatusCode code;
    } rows[] = {
        {{{"return_code", false}, {"result_code", "roomUserFull"}}, RoomStatusCode::isfull},
        {{{"return_code", false}, {"result_code", "roomNotExists"}}, RoomStatusCode::not_exist},
        {{{"return_code", false}, {"result_code", "RoomNotExists"}}, RoomStatusCode::serverError},
        {{{"return_code", false}, {"result_code", "roomInMultiCastMode"}}, RoomStatusCode::inMultiCast},
        {{{"return_code", false}, {"result_code", "kms_connerror"}}, RoomStatusCode::kmsConnError},
        {{{"return_code", false}}, RoomStatusCode::serverError}, // "请求失败"
        {{{"return_code", false}, {"result_code", "version_mismatch"}, {"clientVersion", "3"}, {"roomVersion", "5"}},
         RoomStatusCode::verMismatchH},
        {{{"return_code", false}, {"result_code", "version_mismatch"}, {"clientVersion", "5"}, {"roomVersion", "5"}},
         RoomStatusCode::verMismatchL},
        {{{"return_code", false}, {"result_code", "version_mismatch"}, {"clientVersion", "-7"}, {"roomVersion", "2"}},
         RoomStatusCode::verMismatchH},
        {{{"return_code", false}, {"result_code", "version_mismatch"}, {"clientVersion", "3"}}, RoomStatusCode::serverError},
        {{{"return_code", false}, {"result_code", "version_mismatch"}, {"clientVersion", "3"}, {"roomVersion", 5}},
         RoomStatusCode::serverError},
        {{{"return_code", false}, {"result_code", "version_mismatch"}, {"clientVersion", "3.1"}, {"roomVersion", "5"}},
         RoomStatusCode::serverError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.dump());
        // Starts each row afresh, since the check below wants completions to hold this row's code
        // and nothing from the row before.
        rebuild();
        joinWith(row.body);
        EXPECT_EQ(completions, std::vector<RoomStatusCode>{row.code});
        EXPECT_EQ(manager->presence(), RTCPresenceStatus::online);
        EXPECT_TRUE(engine->connections.empty());
    }
    // An error without "errorInfo" is a join error.
    EXPECT_EQ(RtcRoomManager::joinFailureCode(SignalError::withoutInfo(0), json::object()), RoomStatusCode::join_error);
    // No error object at all gives the same code as an error without info. That differs from the
    // row above with return_code false and no result_code, which is a serverError.
    EXPECT_EQ(RtcRoomManager::joinFailureCode(std::nullopt, json::object()), RoomStatusCode::join_error);
}

// Follows one join from the answer to the end: the publish is prepared first, its finished offer
// completes the join, and the audio pulls come after that.
TEST_F(MeetingMediaTest, AJoinPublishesPlaysOpenMicrophonesOnceAndThenCompletes)
{
    // The first flag is an open microphone, the second a published stream. 1001 comes twice with
    // different microphone flags: if the later record replaced the first, 1001 would count as
    // closed and would not be pulled.
    json others = json::array({memberJson("1001", true, true), memberJson("1001", false, true),
                               memberJson("1002", true, false), memberJson("1003", false, true),
                               memberJson("1000", true, true), memberJson("1004", true, true)});
    joinWith(joinAnswer(others, false, "cohost"));
    EXPECT_TRUE(completions.empty()); // only once published
    auto up = publishConnection();
    ASSERT_TRUE(up);
    EXPECT_EQ(manager->roomNumber(), QString("8001"));
    EXPECT_TRUE(up->callList().contains("trackers 3"));
    EXPECT_TRUE(up->callList().contains("index 1000"));
    // The camera's publish sends no cursor: no data channel.
    EXPECT_TRUE(up->callList().contains("offerCall  0"));
    EXPECT_TRUE(capture->calls.contains("target 1280x720@25 1500"));
    // The cohost may be absent. The fallback to an empty string turns that into a readable
    // mismatch instead of a dereference of nothing.
    const auto status = manager->roomModule()->roomInfo->room_status;
    EXPECT_EQ(status->cohost ? status->cohost->dump() : "", R"(["1000"])");

    publishAndOpenPulls();
    // Exactly one success, and only now: the same list was still empty after the answer itself.
    EXPECT_EQ(completions, std::vector<RoomStatusCode>{RoomStatusCode::success});
    EXPECT_TRUE(manager->resendTimerActive());
    // 1001 once (the first record kept), never 1002 (not published), 1003
    // (mic closed) or the own number.
    QStringList pulled;
    for (const auto& [number, c] : manager->audioPeerConnectionClients())
        pulled << number;
    EXPECT_EQ(pulled, (QStringList{"1001", "1004"}));
    // Six records came in; the second 1001 is dropped, while the own number 1000 stays in the list
    // although it is not pulled.
    EXPECT_EQ(manager->roomModule()->roomInfo->participants_exist->size(), 5u);
    // Mode 4 connections are the audio pulls, mode 8 the video pulls. An audio pull asks for no
    // data channel.
    for (const auto& c : engine->ofMode(4))
        EXPECT_TRUE(c->callList().contains("offerCall  0"));
    QStringList rows;
    for (const auto& [key, row] : manager->mediaInfos())
        rows << key + "=" + row.type;
    // The type tells the kinds of row apart: 0 for the local audio, 1 for an audio pull, 2 for the
    // local video rows. A video pull gets 3, as the play record check further down shows.
    EXPECT_EQ(rows, (QStringList{"1001=1", "1004=1", "Local1=2", "Local2=2", "Local3=2", "LocalAudio=0"}));

    // Senders get their encodings by track id.
    ASSERT_TRUE(up->chooser);
    const auto e = up->chooser(QStringLiteral("ARDAMSv2"), 0);
    ASSERT_TRUE(e);
    // This track is sent at 320 wide and 15 frames, although the capture target above is 1280x720
    // at 25: the encoding is chosen per track, not taken from the capture.
    EXPECT_EQ(e->width, 320);
    EXPECT_EQ(e->fps, 15);

    // A speaker muted before the member's offer: the pull starts muted.
    manager->setMuteSpeaker(true);
    for (const auto& c : engine->ofMode(4))
        c->completeOffer();
    for (const auto& c : engine->ofMode(4))
        EXPECT_TRUE(c->callList().contains("muteSpeaker 1"));
}

// Covers both directions: a failed publish offer ends the join with an error, a failed pull offer
// affects just that pull.
TEST_F(MeetingMediaTest, OfferFailuresReportAndFreeTheirPlace)
{
    joinWith(joinAnswer(json::array({memberJson("1001", true, true)})));
    publishConnection()->failOffer();
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, std::vector<RoomStatusCode>{RoomStatusCode::serverError});
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::online);
    // Without an offer there is nothing to send to the media server, so no HTTP request may have
    // gone out.
    EXPECT_TRUE(http->posts.empty());

    // An audio pull whose offer fails is dropped, so the member can be pulled again.
    manager->addAudioPeerConnection(memberRecord("1001"));
    engine->ofMode(4).back()->failOffer();
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
    EXPECT_TRUE(engine->ofMode(4).back()->disconnected());
    manager->addAudioPeerConnection(memberRecord("1001"));
    // The engine's list keeps closed connections, so it counts two: the failed pull and its
    // replacement. The manager's map holds the replacement alone.
    EXPECT_EQ(engine->ofMode(4).size(), 2u);
    EXPECT_EQ(manager->audioPeerConnectionClients().size(), 1u);

    // Received audio switched off: nothing is pulled.
    manager->removeAudioPeerConnection("1001");
    // The earlier pull was removed first, so an empty map after the next call can only mean that
    // the switch stopped a new one.
    manager->setIsStopRecvAudio(true);
    manager->addAudioPeerConnection(memberRecord("1001"));
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
}

// Four separate joins: screen only, a muting room, an own closed microphone, and a rejoin into a
// running room. rebuild() stands between them so that they share no state.
TEST_F(MeetingMediaTest, ScreenOnlyAndMutedRoomsAndRejoins)
{
    joinWith(joinAnswer(), true);
    // With nothing to publish there is no offer to wait for, so the join succeeds on the answer
    // alone, without running the event loop.
    EXPECT_EQ(completions, std::vector<RoomStatusCode>{RoomStatusCode::success});
    EXPECT_TRUE(engine->connections.empty());

    rebuild();
    joinWith(joinAnswer(json::array(), true, "host"));
    // The true passed to joinAnswer makes the room mute its members; the publish starts muted even
    // though the own record does not ask for it.
    EXPECT_TRUE(publishConnection()->callList().contains("muteMic 1"));
    // The host is a plain number, whereas a cohost is kept as a JSON array, as in the join test
    // above.
    EXPECT_EQ(manager->roomModule()->roomInfo->room_status->host, QString("1000"));

    // Joined with the own microphone closed, in a room that mutes nobody.
    rebuild();
    json ownMuted = joinAnswer();
    ownMuted["myself_info"]["isCloseMic"] = true;
    joinWith(ownMuted);
    EXPECT_TRUE(publishConnection()->callList().contains("muteMic 1"));

    // A rejoin: the first coturn stays, video pulls close, audio pulls are renewed.
    rebuild();
    joinWith(joinAnswer(json::array({memberJson("1001", true, true)})));
    publishAndOpenPulls();
    giveVideoAddress("1001");
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Large}});
    // These pointers are taken before the rejoin because the manager lets go of the old pulls;
    // without them their disconnect could not be checked.
    const auto oldAudio = engine->ofMode(4).back();
    const auto oldVideo = engine->ofMode(8).back();
    const auto up = publishConnection();
    // Drops the first join's success, so the one expected below can only come from the rejoin.
    completions.clear();
    manager->rejoin(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                    false, false, [this](RoomStatusCode code) { completions.push_back(code); });
    // The member is listed twice to show that a rejoin also drops duplicates: one new audio pull
    // is expected, not two.
    json again = joinAnswer(json::array({memberJson("1001", true, true), memberJson("1001", true, true)}));
    again["coturn"] = {{"stun", "stun:second"}};
    inject(QStringLiteral("answer_join_srs_room_reconnect"), again);
    EXPECT_EQ(completions, std::vector<RoomStatusCode>{RoomStatusCode::success});
    EXPECT_EQ(manager->roomModule()->coturn->dump(), R"({"stun":"stun:first"})");
    EXPECT_TRUE(oldVideo->disconnected());
    EXPECT_TRUE(oldAudio->disconnected());
    EXPECT_TRUE(manager->videoPeerConnectionClients().empty());
    // One pull from the first join and one from the rejoin. The map must point to the newer one,
    // not to the closed connection.
    ASSERT_EQ(engine->ofMode(4).size(), 2u);
    EXPECT_EQ(manager->audioPeerConnectionClients().at("1001"), engine->ofMode(4).back());
    EXPECT_EQ(publishConnection(), up); // no new publish
    EXPECT_FALSE(up->disconnected());
}

// Each pass is given the complete list of wanted pairs and compares it, by number:height, with
// what is open. The steps build on each other, so the state left by one is the start of the next.
TEST_F(MeetingMediaTest, TheVideoPassKeepsCreatesAndClosesByKey)
{
    joinWith(joinAnswer(json::array({memberJson("1001", true, true), memberJson("1002", true, true),
                                     memberJson("1003", true, false)})));
    giveVideoAddress("1001", "127.0.0.1", json::array({layer(1280, 720), layer(640, 360), layer(320, 180)}));
    giveVideoAddress("1002");
    giveVideoAddress("1003");
    // Counts the video pulls ever made, closed ones included. An unchanged count therefore proves
    // that a pass created nothing, which the key list alone could not show.
    const auto created = [&] { return engine->ofMode(8).size(); };

    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Large}, {"1002", RTCResolutionType::Middle}});
    // The height in the key is that of the chosen layer: Large picks 1280x720 for 1001, giving
    // 720. 1002 has no layers, so Middle falls back to 360.
    EXPECT_EQ(videoKeys(), (QStringList{"1001:720", "1002:360"}));
    EXPECT_EQ(created(), 2u);
    const auto first1001 = manager->videoPeerConnectionClients().at("1001:720");

    // Unchanged: nothing created, nothing closed.
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Large}, {"1002", RTCResolutionType::Middle}});
    EXPECT_EQ(created(), 2u);
    // One log line for each of the two kept pairs; the text says that the connection exists and is
    // not created again.
    EXPECT_EQ(console.filter("链接存在 不重复创建").size(), 2);

    // A new size: a new key, the old connection closed.
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Middle}, {"1002", RTCResolutionType::Middle}});
    EXPECT_EQ(videoKeys(), (QStringList{"1001:360", "1002:360"}));
    EXPECT_TRUE(std::static_pointer_cast<FakeConnection>(first1001)->disconnected());

    // An address change rebuilds that member's connection only.
    const auto old1002 = std::static_pointer_cast<FakeConnection>(manager->videoPeerConnectionClients().at("1002:360"));
    manager->addAddressChangedNumber("1002");
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Middle}, {"1002", RTCResolutionType::Middle}});
    EXPECT_TRUE(old1002->disconnected());
    // The key is the same as before, so only the pointer shows that the connection was replaced.
    EXPECT_NE(manager->videoPeerConnectionClients().at("1002:360"), old1002);
    // The pass uses up the mark. If it stayed, the next pass would rebuild the connection again.
    EXPECT_TRUE(manager->addressChangedNumbers().empty());

    // Two layers of one member: everything is made anew.
    const std::size_t before = created();
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Large}, {"1001", RTCResolutionType::Small}});
    EXPECT_EQ(videoKeys(), (QStringList{"1001:180", "1001:720"}));
    EXPECT_EQ(created(), before + 2);

    // A one-pair list keeps that pair and closes the rest; members without
    // address or stream, and strangers, get nothing.
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Small}, {"1003", RTCResolutionType::Large},
                                         {"9999", RTCResolutionType::Large}});
    EXPECT_EQ(videoKeys(), (QStringList{"1001:180"}));
    // The host stays set; a missing port alone is enough for the member to count as having no
    // address.
    memberRecord("1002")->srsVideoPort.reset();
    manager->updateVideoPeerConnections({{"1002", RTCResolutionType::Large}});
    EXPECT_TRUE(videoKeys().isEmpty());

    // The play record carries the layer and the member's video address.
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Middle}});
    // The play record is looked up after the offer is complete and the event loop has run, as its
    // width, height and key are those of the pull being played. Middle of 720, 360 and 180 is
    // 640x360.
    engine->ofMode(8).back()->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_FALSE(manager->failurePlaySdpParams().empty());
    const auto play = manager->failurePlaySdpParams().back();
    EXPECT_EQ(play.conId, "1001:360");
    EXPECT_EQ(play.width, 640);
    EXPECT_EQ(play.height, 360);
    EXPECT_EQ(play.type, "Camera");
    EXPECT_EQ(play.roomId, "8001");
    EXPECT_EQ(manager->mediaInfos().at("1001:360").type, "3");
}

TEST_F(MeetingMediaTest, OnlyPullsOfSharedScreensOpenADataChannel)
{
    // A shared screen's pull may carry the sharer's cursor; a camera's never.
    const struct {
        const char* name;
        std::optional<QString> stType;
        // Of these cases only "normal" goes without a channel. A member with no stream type at all
        // is handled like a share.
        bool channel;
    } cases[] = {
        {"camera", QStringLiteral("normal"), false},
        {"shared screen", QStringLiteral("scPC"), true},
        {"other share", QStringLiteral("scSHARE"), true},
        {"no stream type", std::nullopt, true},
    };
    joinWith(joinAnswer(json::array({memberJson("1001", true, true)})));
    giveVideoAddress("1001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the pull of the previous case. Each case yields the key 1001:360, so without this
        // pass the old connection would be kept and its offer checked again.
        manager->updateVideoPeerConnections({});
        memberRecord("1001")->stType = c.stType;
        manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Middle}});
        ASSERT_EQ(videoKeys().size(), 1);
        const auto pull = std::static_pointer_cast<FakeConnection>(manager->videoPeerConnectionClients().begin()->second);
        EXPECT_TRUE(pull->callList().contains(c.channel ? "offerCall  1" : "offerCall  0")) << pull->callList().join(',').toStdString();
    }
}

// Runs each row through both users of the rule: the request sent to the service and the pass that
// opens the connection.
TEST_F(MeetingMediaTest, LayersArePickedByOneRuleForRequestAndConnection)
{
    joinWith(joinAnswer(json::array({memberJson("1001", true, true)})));
    giveVideoAddress("1001");
    // Listed out of size order, so the choice cannot depend on position. Middle gives 540 here and
    // 360 in the three-layer row, the second largest in both; Small gives the smallest, 180.
    const json four = json::array({layer(320, 180), layer(1280, 720), layer(960, 540), layer(640, 360)});
    const struct {
        const char* name;
        json layers;
        RTCResolutionType size;
        // Request and connection agree except in the last two rows. Close sends no request yet the
        // pass uses the smallest layer, and an unreadable layer is requested by its height 360
        // while the connection takes 180.
        QString request;    // "" when no entry
        QString connection; // the pass's key
    } rows[] = {
        {"no layers, large", json::array(), RTCResolutionType::Large, "1001:720", "1001:720"},
        {"no layers, middle", json::array(), RTCResolutionType::Middle, "1001:360", "1001:360"},
        {"no layers, small", json::array(), RTCResolutionType::Small, "1001:180", "1001:180"},
        {"one layer, middle", json::array({layer(640, 360)}), RTCResolutionType::Middle, "1001:360", "1001:360"},
        {"three layers, middle", json::array({layer(320, 180), layer(1280, 720), layer(640, 360)}),
         RTCResolutionType::Middle, "1001:360", "1001:360"},
        {"four layers, middle", four, RTCResolutionType::Middle, "1001:540", "1001:540"},
        {"four layers, small", four, RTCResolutionType::Small, "1001:180", "1001:180"},
        {"close", four, RTCResolutionType::Close, "", "1001:180"},
        {"unreadable layer", json::array({{{"width", 640}, {"height", "360"}, {"Stype", "Camera"}}}),
         RTCResolutionType::Large, "1001:360", "1001:180"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        memberRecord("1001")->vStreamProperty = SignalModel::raw(row.layers);
        // Forgets the calls of earlier rows, as the checks below expect either none or exactly
        // one.
        chain.backend->clear();
        // 1002 is not in this room and must add no entry. The request therefore names 1001 alone,
        // and with Close it has no entries left and is not sent.
        manager->pullVideoStreams({{"1001", row.size}, {"1002", RTCResolutionType::Large}});
        const auto calls = confCalls();
        if (row.request.isEmpty()) {
            EXPECT_TRUE(calls.empty()); // the pass runs here instead
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].action, "act_req_srs_pg");
            EXPECT_EQ(json::parse(calls[0].content.toStdString())["remoteVideo"],
                      json::array({row.request.toStdString()}));
        }
        manager->updateVideoPeerConnections({{"1001", row.size}});
        EXPECT_EQ(videoKeys(), QStringList{row.connection});
    }
    // With the portrait camera, a member without layers is played turned.
    env->portrait = true;
    // Replaces the unreadable layer left by the last row, so the fallback for a member without
    // layers applies.
    memberRecord("1001")->vStreamProperty = SignalModel::raw(json::array());
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Middle}});
    // Middle without layers is 640x360; turned, it is 360x640, so the key carries 640 instead of
    // 360.
    EXPECT_EQ(videoKeys(), QStringList{"1001:640"});
}

// 100 is the beginning of 1001, so a removal that compared by prefix would take both members'
// connections.
TEST_F(MeetingMediaTest, RemovalsMatchWholeNumbersAndChatNeedsARoom)
{
    manager->sendChatMessage("hi", "text", "");
    manager->changeNickName("New");
    // Before a join there is no room to address, so both calls send nothing.
    EXPECT_TRUE(confCalls().empty());

    joinWith(joinAnswer(json::array({memberJson("100", true, true), memberJson("1001", true, true)})));
    publishAndOpenPulls();
    giveVideoAddress("100");
    giveVideoAddress("1001");
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Large}, {"100", RTCResolutionType::Large}});
    // 1001 comes first because the fourth characters decide: the digit 1 sorts before the colon
    // that follows 100.
    ASSERT_EQ(videoKeys(), (QStringList{"1001:720", "100:720"}));

    manager->removeVideoPeerConnection("100");
    EXPECT_EQ(videoKeys(), QStringList{"1001:720"});
    // Removing a number that has no pull left must do nothing, in particular not fall through to
    // 1001.
    manager->removeVideoPeerConnection("100");
    EXPECT_EQ(videoKeys(), QStringList{"1001:720"});
    manager->removeAudioPeerConnection("100");
    EXPECT_EQ(manager->audioPeerConnectionClients().count("1001"), 1u);
    EXPECT_EQ(manager->audioPeerConnectionClients().count("100"), 0u);

    chain.backend->clear();
    manager->sendChatMessage("hi", "text", "1001");
    manager->changeNickName("New");
    // Both messages go out once there is a room, in the order of the calls; the indexes below
    // depend on that.
    ASSERT_EQ(confCalls().size(), 2u);
    EXPECT_EQ(confCalls()[0].action, "act_srs_chat");
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString()),
              (json{{"say", "hi"}, {"type", "text"}, {"toNumber", "1001"}}));
    EXPECT_EQ(confCalls()[1].action, "act_chg_srs_nickName");
    EXPECT_EQ(json::parse(confCalls()[1].content.toStdString()), (json{{"nickName", "New"}}));

    // An empty wanted list closes every video pull and asks nothing.
    chain.backend->clear();
    manager->pullVideoStreams({});
    EXPECT_TRUE(videoKeys().isEmpty());
    EXPECT_TRUE(confCalls().empty());
}

// Entries are number:width*height. The own number 1000 is answered without being among the listed
// members, Small takes the lower of the two layers, Close is written as 0*0, and the unknown 9999
// is left out rather than given an empty entry.
TEST_F(MeetingMediaTest, RecordingListsNameTheChosenLayers)
{
    joinWith(joinAnswer(json::array({memberJson("1001", true, true)})));
    memberRecord("1001")->vStreamProperty = SignalModel::raw(json::array({layer(640, 360), layer(1280, 720)}));
    EXPECT_EQ(manager->recordRemoteVideoList({{"1000", RTCResolutionType::Large},
                                              {"1001", RTCResolutionType::Small},
                                              {"1001", RTCResolutionType::Close},
                                              {"9999", RTCResolutionType::Large}}),
              (QStringList{"1000:1280*720", "1001:640*360", "1001:0*0"}));
}
