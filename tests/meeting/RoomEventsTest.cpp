// Member and room notifications, host orders, meeting notices, other-device
// events, media-server moves and invitations, injected through the real
// dispatcher.

#include "MeetingTestBase.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"

using namespace meetingtest;
using nlohmann::json;

namespace {

// Fixture for messages that reach a joined meeting. A test joins, feeds named JSON messages
// through inject, then reads the effect in three places: the lines the recorder took, the state
// held by manager, and the requests kept in chain.backend. The helpers below read the held room
// module without checking it, so they may be called only while a meeting is held.
class RoomEventsTest : public MeetingTestBase {
protected:
    // Room 8001 joined and published; members 100 (audio played) and 1001.
    void joinWithMembers()
    {
        // Member 100 has an open microphone and 1001 a closed one, both with a stream to play, so
        // after the join only 100 has an audio pull. Several tests rely on that difference.
        json others = json::array({memberJson("100", true, true), memberJson("1001", false, true)});
        // The role is set on the member record only. The cohost list in the room status does not
        // take it over, which is why later checks of that list begin without 1001.
        others[1]["idType"] = "cohost";
        joinWith(joinAnswer(others));
        // The own offer has to be completed and the queued events run before the publish request
        // goes out. The two clears after it drop everything the join itself caused, so a test sees
        // only what its own messages do.
        publishConnection()->completeOffer();
        QCoreApplication::processEvents();
        recorder->lines.clear();
        chain.backend->clear();
    }
    // Gives the live roster record, not a copy, so tests also use it to change state before they
    // inject a message. It is null for a number not in the roster, and most callers dereference it
    // at once.
    std::shared_ptr<Participants> entry(const QString& number) const
    {
        for (const auto& m : *manager->roomModule()->roomInfo->participants_exist)
            if (m->number == number)
                return m;
        return nullptr;
    }
    // Keeps the order of the roster, so a test can check that a member who joins again has moved
    // to the end.
    QStringList memberNumbers() const
    {
        QStringList out;
        for (const auto& m : *manager->roomModule()->roomInfo->participants_exist)
            out << *m->number;
        return out;
    }
    // Builds a change told about members: the reason is fixed to user_srs_chg, actType picks the
    // action, and changed is an array of member records. A record needs the number and only those
    // fields that change. Pass another room to check that the message is ignored.
    void byUser(const char* actType, const json& changed, const QString& room = QStringLiteral("8001"))
    {
        inject(QStringLiteral("msg_room_srs_status"),
               {{"chg_reason", "user_srs_chg"}, {"actType", actType}, {"participants_chg", changed}}, room);
    }
    // Builds a change of the room itself. It travels under the same message name as byUser and is
    // told apart by chg_reason alone, which is written into a copy of the body.
    void other(const char* reason, const json& body, const QString& room = QStringLiteral("8001"))
    {
        json b = body;
        b["chg_reason"] = reason;
        inject(QStringLiteral("msg_room_srs_status"), b, room);
    }
    // The prefix goes into a regular expression as it is, anchored at the start of the line, so a
    // character with a special meaning there would have to be escaped by the caller.
    QStringList lines(const QString& prefix) const { return recorder->all().filter(QRegularExpression("^" + prefix)); }
    Room_status& status() const { return *manager->roomModule()->roomInfo->room_status; }
    // Compares as JSON text: "null" means that no list was ever set, "[]" that the list is there
    // but empty.
    QString cohosts() const { return status().cohost ? QString::fromStdString(status().cohost->dump()) : "null"; }
};

} // namespace

TEST_F(RoomEventsTest, MemberActionsUpdateTheRosterAndTheirConnections)
{
    // Each member action is followed by a look at the roster record and, for microphones, at the
    // audio pulls. The codes reported to the application are checked together further down, in the
    // order of the messages.
    joinWithMembers();
    // Open mic of a member whose stream is not played: address only.
    entry("1001")->isPlay = false;
    json quiet = memberJson("1001", true, false, "10.0.0.7", "2000");
    byUser("act_open_srs_mic", json::array({quiet}));
    EXPECT_FALSE(entry("1001")->isCloseMic);
    EXPECT_EQ(entry("1001")->srsUrl, QString("10.0.0.7"));
    EXPECT_EQ(manager->audioPeerConnectionClients().count("1001"), 0u);
    // Close mic of a member no longer in the roster still drops its pull.
    ASSERT_EQ(manager->audioPeerConnectionClients().count("100"), 1u);
    // Renaming the record makes a lookup of 100 in the roster fail, while the pull is still stored
    // under 100. The close order must therefore reach the pull by the number in the message, not
    // through the roster record.
    entry("100")->number = QStringLiteral("100x");
    byUser("act_close_srs_mic", json::array({{{"number", "100"}}}));
    EXPECT_EQ(manager->audioPeerConnectionClients().count("100"), 0u);
    byUser("act_close_srs_video", json::array({{{"number", "1001"}}}));
    EXPECT_TRUE(entry("1001")->isCloseVideo);
    // The first rename below carries no avatarID. The picture already known must survive it, so a
    // missing field means unchanged and not cleared.
    entry("1001")->avatarID = QStringLiteral("picture-1");
    byUser("act_chg_srs_nickName", json::array({{{"number", "1001"}, {"nickName", "Renamed"}}}));
    EXPECT_EQ(entry("1001")->nickName, QString("Renamed"));
    EXPECT_EQ(entry("1001")->avatarID, QString("picture-1"));
    // A record that also tells a new picture.
    byUser("act_chg_srs_nickName",
           json::array({{{"number", "1001"}, {"nickName", "Renamed"}, {"avatarID", "picture-2"}}}));
    EXPECT_EQ(entry("1001")->avatarID, QString("picture-2"));
    byUser("act_open_srs_whiteBoard", json::array({{{"number", "1001"}}}));
    EXPECT_TRUE(entry("1001")->whiteBoardIsOpen);
    // An action nobody knows is still reported, with the largest 64-bit value as its code, so the
    // application can see that something changed.
    byUser("act_unknown_thing", json::array({{{"number", "1001"}}}));
    // One line for each message so far: open microphone 2, close microphone 3, close video 1, the
    // two renames 12, whiteboard 13, then the unknown action. The line for 100 is there although
    // its record had been renamed.
    EXPECT_EQ(lines("room"), (QStringList{"room 2 - [1001]", "room 3 - [100]", "room 1 - [1001]",
                                          "room 12 - [1001]", "room 12 - [1001]", "room 13 - [1001]",
                                          QStringLiteral("room %1 - [1001]").arg(std::uint64_t(-1))}));
    // Another room's change does nothing.
    byUser("act_open_srs_video", json::array({{{"number", "1001"}}}), "9999");
    // The video was closed by the earlier message, so a value still true shows that the order for
    // room 9999 was not applied; the count of seven shows that it was not reported either.
    EXPECT_TRUE(entry("1001")->isCloseVideo);
    EXPECT_EQ(lines("room").size(), 7);

    // Chat: the first member only, and no room change.
    byUser("act_srs_chat", json::array({{{"number", "1001"}, {"nickName", "R"}, {"say", "hi"}, {"type", "text"},
                                         {"isPrivateChat", true}},
                                        {{"number", "100"}, {"say", "second"}}}));
    // The line holds number, nickname, type, text and the private flag as 1. The record of 100 in
    // the same message leaves no trace.
    EXPECT_EQ(lines("chat"), QStringList{"chat 1001 R text hi 1"});
    EXPECT_EQ(lines("room").size(), 7);
}

TEST_F(RoomEventsTest, APublishedStreamIsPlayedAndRepulledOnlyForAnExactlyWantedMember)
{
    // The number 100 is contained in 1001, so matching wanted members by part of the text would
    // ask for the video of 100 as well. Only 1001 is wanted here.
    joinWithMembers();
    entry("1001")->srsVideoUrl = QStringLiteral("127.0.0.1");
    entry("1001")->srsVideoPort = QStringLiteral("1985");
    // Marks 1001 as wanted in the large size. The clear after it removes whatever this call
    // requested, so a later request can only come from act_srs_play.
    manager->pullVideoStreams({{"1001", RTCResolutionType::Large}});
    chain.backend->clear();
    const json layers = json::array({{{"width", "640"}, {"height", "360"}, {"Stype", "Camera"}}});
    // 100 publishes (mic open): its audio is played; 1001 is wanted, 100 is not.
    json hundred = {{"number", "100"}, {"isPlay", true}, {"isCloseMic", false}, {"isCloseVideo", false},
                    {"vStreamProperty", layers}};
    // The join already made an audio pull for 100. It is removed first, so that a count of one
    // afterwards proves that the publish message made a new one.
    manager->removeAudioPeerConnection("100");
    byUser("act_srs_play", json::array({hundred}));
    EXPECT_EQ(manager->audioPeerConnectionClients().count("100"), 1u);
    EXPECT_TRUE(confCalls().empty()); // no re-pull for 100
    json thousand = {{"number", "1001"}, {"isPlay", true}, {"isCloseMic", true}, {"isCloseVideo", false},
                     {"vStreamProperty", layers}};
    byUser("act_srs_play", json::array({thousand}));
    EXPECT_EQ(manager->audioPeerConnectionClients().count("1001"), 0u); // mic closed
    ASSERT_EQ(confActions(), QStringList{"act_req_srs_pg"});
    // The request names the member and the height of the layer just published: 1001 with a layer
    // of 640 by 360 gives "1001:360".
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString())["remoteVideo"], json::array({"1001:360"}));
    EXPECT_EQ(entry("1001")->vStreamProperty->dump(), layers.dump());
}

TEST_F(RoomEventsTest, RoleChangesMoveHostAndCohostMarks)
{
    // Roles are kept in two places, the member's own record and the host and cohost marks of the
    // room status. This test follows the marks as a member becomes host and is then set back.
    joinWithMembers();
    byUser("act_chg_srs_idType", json::array({{{"number", "1001"}, {"idType", "host"}}}));
    EXPECT_EQ(status().host, QString("1001"));
    EXPECT_EQ(cohosts(), "[]");
    // The own member, who is not in the member list.
    byUser("act_chg_srs_idType", json::array({{{"number", "1000"}, {"idType", "cohost"}}}));
    // The own member has its record apart from the roster, so the change must find it there, and
    // its number must still enter the cohost list.
    EXPECT_EQ(manager->roomModule()->myself_info->idType, QString("cohost"));
    EXPECT_EQ(cohosts(), R"(["1000"])");
    byUser("act_chg_srs_idType", json::array({{{"number", "1001"}, {"idType", "publisher"}}}));
    // Taking the host role away leaves the host mark empty instead of pointing at a member who no
    // longer has the role.
    EXPECT_EQ(status().host, QString(""));
    // A stranger changes nothing.
    byUser("act_chg_srs_idType", json::array({{{"number", "5555"}, {"idType", "host"}}}));
    EXPECT_EQ(status().host, QString(""));
}

// A service may list the own member among the others: the own role follows
// each change of it all the same.
TEST_F(RoomEventsTest, TheOwnRoleFollowsAlsoWhereTheMemberListHoldsTheOwnMember)
{
    // Here 1000 exists twice, as the own record and as a roster record. A change that stopped at
    // the first match would leave the two with different roles.
    joinWith(joinAnswer(json::array({memberJson("1000", true, false), memberJson("1001", true, true)})));
    publishConnection()->completeOffer();
    QCoreApplication::processEvents();
    // Puts three roles in one string: the own record, the roster record of 1000, and 1001. The
    // last must stay publisher throughout, which shows that only the named member is changed.
    const auto roles = [&] {
        return (QStringList{*manager->roomModule()->myself_info->idType, *entry("1000")->idType,
                            *entry("1001")->idType})
            .join(' ');
    };
    other("act_cohost_srs_set", {{"room_status", {{"obj", "1000"}}}});
    EXPECT_EQ(roles(), "cohost cohost publisher");
    other("act_cohost_srs_cancel", {{"room_status", {{"obj", "1000"}}}});
    EXPECT_EQ(roles(), "publisher publisher publisher");
    // The same role by the other route, a member change instead of a room change. The list then
    // holds 1000 once, because the cancel before it had removed the earlier entry.
    byUser("act_chg_srs_idType", json::array({{{"number", "1000"}, {"idType", "cohost"}}}));
    EXPECT_EQ(roles(), "cohost cohost publisher");
    EXPECT_EQ(cohosts(), R"(["1000"])");
}

TEST_F(RoomEventsTest, RoomChangesFollowTheirCodes)
{
    // The steps share one meeting and build on each other, so their order matters: the roles,
    // presenter and roster left by one step are the starting point of the next.
    joinWithMembers();
    other("room_chg_srs_joinLock", {{"room_status", {{"joinLock", true}}}});
    EXPECT_TRUE(status().joinLock);

    // Mute-all: the microphone goes off and the room is told; unmuting leaves it.
    manager->setMuteMic(false);
    chain.backend->clear();
    other("room_chg_srs_mic", {{"room_status", {{"isCloseMic", true}}}});
    EXPECT_TRUE(status().isCloseMic);
    EXPECT_TRUE(manager->muteMic());
    // Closing by order has to show in three places: the flag of the manager, the published
    // connection, and the request that tells the room.
    EXPECT_EQ(publishConnection()->callList().last(), "muteMic 1");
    EXPECT_EQ(confActions(), QStringList{"act_close_srs_mic"});
    manager->setMuteMic(false);
    other("room_chg_srs_mic", {{"room_status", {{"isCloseMic", false}}}});
    EXPECT_FALSE(status().isCloseMic);
    EXPECT_FALSE(manager->muteMic());

    // Sending the order twice puts 100 in the list twice. The single cancel below must remove both
    // entries, or the member would stay marked as cohost with the role publisher.
    other("act_cohost_srs_set", {{"room_status", {{"obj", "100"}}}});
    other("act_cohost_srs_set", {{"room_status", {{"obj", "100"}}}});
    EXPECT_EQ(cohosts(), R"(["100","100"])");
    EXPECT_EQ(entry("100")->idType, QString("cohost"));
    other("act_cohost_srs_cancel", {{"room_status", {{"obj", "100"}}}});
    EXPECT_EQ(cohosts(), "[]");
    EXPECT_EQ(entry("100")->idType, QString("publisher"));

    // There is one presenter at a time: 1001 gets the mark by hand so that the change to 100 can
    // be seen to take it away again.
    entry("1001")->isPresenter = true;
    other("act_presenter_srs_set", {{"room_status", {{"obj", "100"}}}});
    EXPECT_FALSE(entry("1001")->isPresenter);
    EXPECT_TRUE(entry("100")->isPresenter);
    EXPECT_EQ(status().presenter, QString("100"));
    EXPECT_EQ(lines("kickout"), QStringList{"kickout present"});

    // A member joins again: its old record goes, the new one is last, its audio played.
    json again = memberJson("100", true, true);
    again["nickName"] = "Again";
    json newcomer = memberJson("2002", true, true);
    newcomer["isPresenter"] = true;
    other("join_srs_room", {{"participants_join", json::array({again, newcomer})}});
    EXPECT_EQ(memberNumbers(), (QStringList{"1001", "100", "2002"}));
    EXPECT_EQ(entry("100")->nickName, QString("Again"));
    EXPECT_EQ(status().presenter, QString("2002"));
    EXPECT_EQ(manager->audioPeerConnectionClients().count("2002"), 1u);

    // The host leaves: host cleared, pulls dropped, record gone.
    status().host = QStringLiteral("2002");
    json leaving = newcomer;
    leaving["idType"] = "host";
    other("leave_srs_room", {{"participants_leave", json::array({leaving})}});
    EXPECT_EQ(memberNumbers(), (QStringList{"1001", "100"}));
    EXPECT_EQ(status().host, QString(""));
    EXPECT_EQ(status().presenter, QString(""));
    EXPECT_EQ(manager->audioPeerConnectionClients().count("2002"), 0u);

    other("room_chg_chat_srs_permission", {{"room_status", {{"chatPermission", "private_host_only"}}}});
    EXPECT_EQ(status().chatPermission, QString("private_host_only"));

    // Unlike an unknown member action, an unknown room reason is not reported at all. The last
    // line stays that of the chat permission, "room - 11 []": a room change fills the second place
    // with its code, where a member change fills the first.
    const int reported = lines("room").size();
    other("some_new_reason", {{"room_status", {{"obj", "100"}}}});
    other("act_cohost_srs_set", {{"room_status", {{"obj", "1001"}}}}, "9999");
    EXPECT_EQ(lines("room").size(), reported);
    EXPECT_EQ(lines("room").last(), "room - 11 []");
    EXPECT_EQ(lines("kickout").size(), 1);
}

TEST_F(RoomEventsTest, HostOrdersReachTheAppOnlyForThisMemberInThisRoom)
{
    // The rows below run in this one meeting, one after the other. The removal order in the first
    // row is only passed on to the application; the close order near the end still has to find the
    // room held.
    joinWith(joinAnswer()); // own number 1000
    recorder->lines.clear();
    // A removal is taken only if toNumber equals the own number in full, so 10001 does not stand
    // for 1000, and a missing number matches nobody. Closing the microphone does not compare the
    // number: the row with 5555 still reaches the application, as code 4, and only the room
    // decides.
    const struct {
        const char* name;
        const char* action;
        QString room;
        json body;
        QStringList expected;
    } rows[] = {
        {"removal of this member", "cmd_leave_srs_room", "8001", {{"toNumber", "1000"}},
         {"kickout host", "host 1000 0"}},
        {"removal of a number containing ours", "cmd_leave_srs_room", "8001", {{"toNumber", "10001"}}, {}},
        {"removal in another room", "cmd_leave_srs_room", "9999", {{"toNumber", "1000"}}, {}},
        {"removal without a number", "cmd_leave_srs_room", "8001", json::object(), {}},
        {"close mic", "cmd_close_srs_mic", "8001", {{"toNumber", "5555"}}, {"host 1000 4"}},
        {"close mic in another room", "cmd_close_srs_mic", "9999", json::object(), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that an empty expected list really means that this message told
        // the application nothing.
        recorder->lines.clear();
        inject(row.action, row.body, row.room);
        EXPECT_EQ(recorder->all(), row.expected);
    }
}

TEST_F(RoomEventsTest, MeetingNoticesAndOtherDevicesActOnlyForTheCurrentMeeting)
{
    // The notices are first sent for room 9999, where nothing may be told, and then for the
    // current meeting. The takeover near the end releases the room, so the steps that need a held
    // meeting come before it.
    joinWithMembers();
    inject(QStringLiteral("act_leave_srs_room"), json::object(), "9999");
    inject(QStringLiteral("msg_warn_srs_roomclose"), json::object(), "9999");
    inject(QStringLiteral("msg_join_grabByOther"), json::object(), "9999");
    EXPECT_TRUE(recorder->all().isEmpty());
    inject(QStringLiteral("act_leave_srs_room"), json::object());
    EXPECT_EQ(recorder->all(), QStringList{"leave 0"});

    // A refused wireless share, or one during a meeting, keeps the roster.
    const auto roster = manager->roomModule();
    inject(QStringLiteral("answer_share_screen_srs_join"), {{"return_code", false}, {"result_code", "joinLock"}});
    inject(QStringLiteral("answer_share_screen_srs_join"), joinAnswer());
    EXPECT_EQ(manager->roomModule(), roster);

    inject(QStringLiteral("answer_invite_srs_room"), {{"invitees", json::array({{{"number", "3003"}}})}});
    // Here the invitee is a plain text instead of an object with a number. It is dropped, so only
    // the first message leaves a line.
    inject(QStringLiteral("answer_invite_srs_room"), {{"invitees", json::array({"3003"})}});
    EXPECT_EQ(lines("invited"), QStringList{R"(invited [{"number":"3003"}])"});

    // validTime only as a text.
    recorder->lines.clear();
    inject(QStringLiteral("msg_cohost_identity_inScheduleMeeting"), {{"validTime", 3600}});
    EXPECT_TRUE(recorder->all().isEmpty());
    inject(QStringLiteral("msg_cohost_identity_inScheduleMeeting"), {{"validTime", "2026-12-14 10:00"}});
    EXPECT_EQ(recorder->all(), QStringList{"cohost granted 2026-12-14 10:00"});
    // The grant applies to the own member, 1000, without a number in the message. It changes both
    // the list and the own role, and the expiry must undo both.
    EXPECT_EQ(cohosts(), R"(["1000"])");
    EXPECT_EQ(manager->roomModule()->myself_info->idType, QString("cohost"));
    inject(QStringLiteral("msg_cohost_identity_inScheduleMeeting_expire"), json::object());
    EXPECT_EQ(cohosts(), "[]");
    EXPECT_EQ(manager->roomModule()->myself_info->idType, QString("publisher"));

    inject(QStringLiteral("msg_invite_srs_acceptByOther"), json::object());
    inject(QStringLiteral("msg_invite_srs_refuseByOther"), json::object());
    EXPECT_EQ(recorder->all().mid(recorder->all().size() - 2), (QStringList{"acceptByOther", "refuseByOther"}));

    // Taken over by another device: everything is released first.
    std::size_t connectionsAtLeave = 99;
    recorder->onLeave = [&] { connectionsAtLeave = manager->audioPeerConnectionClients().size() + (manager->upPeerConnectionClient() ? 1 : 0); };
    inject(QStringLiteral("msg_join_grabByOther"), json::object());
    EXPECT_EQ(connectionsAtLeave, 0u);
    EXPECT_EQ(recorder->all().last(), "leave 1");
    EXPECT_EQ(manager->presence(), RTCPresenceStatus::online);
    // The engine keeps each connection it made, also those the manager has dropped, so this covers
    // the whole life of the meeting.
    for (const auto& c : engine->connections)
        EXPECT_TRUE(c->disconnected());
    // The callback refers to a local variable of this test, while the recorder belongs to the
    // fixture and lives longer. It must be taken off before the variable goes.
    recorder->onLeave = nullptr;

    // A dissolved meeting without a room held is told as it comes.
    inject(QStringLiteral("msg_warn_srs_roomclose"), json::object(), "8001");
    EXPECT_EQ(lines("closed"), QStringList{"closed 8001"});
    EXPECT_EQ(lines("meetingEnded"), QStringList{"meetingEnded 8001"});
}

// The server answers a member's requests in order: the confirmation of a
// leave comes before the answer of a join sent after it, and a join answered
// after the leave that followed it was left.
TEST_F(RoomEventsTest, ALeaveOrAJoinAnsweredLateLeavesTheNextMeetingAlone)
{
    // Joins the same room number again, so the number alone cannot tell an old answer from a new
    // one. The result goes into completions, where a late call would show.
    const auto rejoin = [this] {
        manager->join(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                      false, false, [this](RoomStatusCode code) { completions.push_back(code); });
    };
    joinWithMembers();
    manager->leave();
    rejoin();
    // This confirms the first leave while the second join is still unanswered. It must be used up
    // without a word, since telling it would end the meeting being joined.
    inject(QStringLiteral("act_leave_srs_room"), {{"return_code", 1}});
    EXPECT_TRUE(lines("leave").isEmpty()) << "the meeting being joined was ended by the earlier leave's confirmation";
    inject(QStringLiteral("answer_join_srs_room"), joinAnswer());
    ASSERT_TRUE(manager->roomModule());
    EXPECT_NE(publishConnection(), nullptr);
    // A leave told while the meeting is held is told to the application.
    inject(QStringLiteral("act_leave_srs_room"), {{"return_code", 1}});
    EXPECT_EQ(lines("leave"), QStringList{"leave 0"});

    // Joined and left before the answer: the late answer opens and publishes nothing.
    manager->leave();
    completions.clear();
    rejoin();
    manager->leave();
    // Counted after the leave, so that any connection made by the late answers shows up as a
    // difference. An accepted and a refused answer are both sent, and neither may call the
    // completion of the join given up.
    const auto connections = engine->connections.size();
    inject(QStringLiteral("answer_join_srs_room"), joinAnswer());
    inject(QStringLiteral("answer_join_srs_room"), {{"return_code", false}, {"result_code", "roomNotExists"}});
    EXPECT_EQ(manager->roomModule(), nullptr);
    EXPECT_EQ(engine->connections.size(), connections);
    EXPECT_TRUE(completions.empty());
}

TEST_F(RoomEventsTest, InvitationsNeedARoomAndNumbers)
{
    // No meeting is held yet, so this call has no room to invite to and has to return without one.
    manager->invite({"3003"}, "publisher");
    joinWith(joinAnswer());
    chain.backend->clear();
    manager->invite({}, "publisher");
    EXPECT_TRUE(confCalls().empty());
    // A number given twice is sent twice; the list is not reduced to distinct members. An empty
    // list, as above, sends no request.
    manager->invite({"3003", "3003"}, "publisher");
    ASSERT_EQ(confActions(), QStringList{"act_invite_srs_room"});
    const json invitees = json::parse(confCalls()[0].content.toStdString())["invitees"];
    ASSERT_EQ(invitees.size(), 2u);
    EXPECT_EQ(invitees[0]["number"], "3003");
    EXPECT_EQ(invitees[0]["idType"], "publisher");
    EXPECT_EQ(invitees[0]["isP2P"], false);
}

TEST_F(RoomEventsTest, AServerMoveRepublishesRepullsAndForgetsTheOldAddress)
{
    // Both members get a video address on the old server, but only 1001 is wanted and pulled. The
    // difference shows which video addresses the move changes.
    joinWithMembers();
    entry("100")->srsVideoUrl = QStringLiteral("127.0.0.1");
    entry("100")->srsVideoPort = QStringLiteral("1985");
    entry("1001")->srsVideoUrl = QStringLiteral("127.0.0.1");
    entry("1001")->srsVideoPort = QStringLiteral("1985");
    manager->pullVideoStreams({{"1001", RTCResolutionType::Large}});
    manager->updateVideoPeerConnections(manager->wantsVideoNumbers());
    ASSERT_EQ(manager->videoPeerConnectionClients().size(), 1u);
    // The connections are kept here because the move replaces them in the manager; afterwards
    // these pointers are the only direct way to see that the old ones were closed.
    const auto oldUp = publishConnection();
    const auto oldAudio = engine->ofMode(4).back();
    ASSERT_FALSE(manager->failurePublishSdpParams().empty()); // unanswered publish to the old server
    chain.backend->clear();

    // The message names the old address and the new one. Whatever uses the old address is closed,
    // the publish still waiting for an answer is forgotten, and the addresses in the room status
    // and the member records move to 127.0.0.2.
    inject(QStringLiteral("msg_warn_srs_unavailable"),
           {{"srsIp", "127.0.0.1"}, {"srsPort", "1985"}, {"srsIpNew", "127.0.0.2"}, {"srsPortNew", "1986"}});
    EXPECT_TRUE(oldUp->disconnected());
    EXPECT_TRUE(oldAudio->disconnected());
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    EXPECT_EQ(status().srsUrl, QString("127.0.0.2"));
    EXPECT_EQ(entry("100")->srsUrl, QString("127.0.0.2"));
    EXPECT_TRUE(manager->videoPeerConnectionClients().empty()); // 1001's video, not 100's test
    EXPECT_EQ(entry("1001")->srsVideoUrl, QString("127.0.0.2"));
    EXPECT_EQ(entry("100")->srsVideoUrl, QString("127.0.0.1")); // no stream of 100 was pulled
    // The video is not pulled at once. The manager asks for it again with this request, which is
    // why the list of video pulls is empty at this point.
    EXPECT_EQ(confActions(), QStringList{"act_req_srs_pg"});
    // The move has already made a new published connection, but its request goes out only once the
    // offer is complete. Exactly one request may follow, and it must go to the new address and
    // port.
    const std::size_t posts = http->posts.size();
    publishConnection()->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_EQ(http->posts.size(), posts + 1);
    EXPECT_EQ(http->posts.back().url.toString(), "http://127.0.0.2:1986/rtc/v1/publish/");
    EXPECT_TRUE(completions.size() == 1); // no second join completion

    // A new address that is not plain is never used.
    inject(QStringLiteral("msg_warn_srs_unavailable"),
           {{"srsIp", "127.0.0.2"}, {"srsPort", "1986"}, {"srsIpNew", "evil/x"}, {"srsPortNew", "1"}});
    EXPECT_EQ(status().srsUrl, QString("127.0.0.2"));
    // A restart republishes at the same address.
    const auto before = publishConnection();
    // A restart names no new address. That the connection is a different one while the address is
    // the same shows that publishing was really done again.
    inject(QStringLiteral("msg_warn_srs_restart"), {{"srsIp", "127.0.0.2"}, {"srsPort", "1986"}});
    EXPECT_NE(publishConnection(), before);
    EXPECT_EQ(status().srsUrl, QString("127.0.0.2"));
}

// After a server restart a member's sound and picture are played anew; a
// server that answered a play before the member had published there again
// may leave it empty: a play that brought nothing within its bound is made
// again, a few times at most, and one that carries media is kept.
TEST_F(RoomEventsTest, APlayMadeAnewAfterARestartIsMadeAgainWhileItBringsNothing)
{
    // Time comes from the clock of the test, so each wait is an exact step. The sound of 100 is
    // checked first, then the limit on repeated plays, then the picture of 1001.
    joinWithMembers();
    // A statistics report with one incoming audio stream. The bytes received decide whether a play
    // counts as having brought something.
    const auto heard = [](std::int64_t bytes) {
        return rtc::StatisticsReport::fromJson(
            {{"IA", {{"type", "inbound-rtp"}, {"values", {{"mediaType", "audio"}, {"bytesReceived", bytes}}}}}});
    };
    // Counts the audio plays ever made, closed ones included, so the number only grows and each
    // new play adds one.
    const auto plays = [&] { return engine->ofMode(4).size(); };
    inject(QStringLiteral("msg_warn_srs_restart"),
           {{"srsIp", entry("100")->srsUrl->toStdString()}, {"srsPort", entry("100")->srsPort->toStdString()}});
    // Taken after the restart, so it already includes the play made anew. That play has index
    // first - 1, which is used below to check that it was closed.
    const std::size_t first = plays();
    engine->ofMode(4).back()->statsReport = heard(0);
    // One millisecond before the bound the play must still stand; the next step of one millisecond
    // reaches the bound and replaces it.
    clock.advance(RtcRoomManager::kRelocatedPlayBound - rt::Millis(1));
    EXPECT_EQ(plays(), first);
    clock.advance(rt::Millis(1));
    ASSERT_EQ(plays(), first + 1) << "a play that brought nothing was kept";
    EXPECT_TRUE(engine->ofMode(4)[first - 1]->disconnected());
    EXPECT_EQ(manager->audioPeerConnectionClients().at("100"), engine->ofMode(4).back());

    // Sound comes: the play stays.
    engine->ofMode(4).back()->statsReport = heard(2048);
    clock.advance(RtcRoomManager::kRelocatedPlayBound);
    EXPECT_EQ(plays(), first + 1);

    // A play that never brings anything is made again a few times, no more.
    inject(QStringLiteral("msg_warn_srs_restart"),
           {{"srsIp", entry("100")->srsUrl->toStdString()}, {"srsPort", entry("100")->srsPort->toStdString()}});
    // The second restart begins a new series of tries, so the count is taken again after it and
    // the earlier repeat does not use up any of them.
    const std::size_t again = plays();
    // Runs twice as many rounds as there are tries, so plays beyond the limit would show in the
    // count. The empty report is set in each round because a play made anew is a new connection
    // with a report of its own.
    for (int i = 0; i < 2 * RtcRoomManager::kRelocatedPlayTries; ++i) {
        engine->ofMode(4).back()->statsReport = heard(0);
        clock.advance(RtcRoomManager::kRelocatedPlayBound);
    }
    EXPECT_EQ(plays(), again + RtcRoomManager::kRelocatedPlayTries);

    // So is a member's picture, pulled anew by the video-address answer.
    entry("1001")->srsVideoUrl = entry("100")->srsUrl;
    entry("1001")->srsVideoPort = entry("100")->srsPort;
    manager->pullVideoStreams({{"1001", RTCResolutionType::Large}});
    manager->updateVideoPeerConnections(manager->wantsVideoNumbers());
    ASSERT_EQ(manager->videoPeerConnectionClients().size(), 1u);
    inject(QStringLiteral("msg_warn_srs_restart"),
           {{"srsIp", entry("1001")->srsVideoUrl->toStdString()}, {"srsPort", entry("1001")->srsVideoPort->toStdString()}});
    ASSERT_TRUE(manager->videoPeerConnectionClients().empty());
    // The restart dropped the video pull and left none. This call does by hand what follows the
    // answer with the video address, and the pull it makes is the one under the bound.
    manager->updateVideoPeerConnections(manager->wantsVideoNumbers());
    ASSERT_EQ(manager->videoPeerConnectionClients().size(), 1u);
    const auto pulled = std::dynamic_pointer_cast<FakeConnection>(manager->videoPeerConnectionClients().begin()->second);
    ASSERT_TRUE(pulled);
    pulled->statsReport = rtc::StatisticsReport::fromJson(
        {{"IV", {{"type", "inbound-rtp"}, {"values", {{"mediaType", "video"}, {"bytesReceived", 0}}}}}});
    clock.advance(RtcRoomManager::kRelocatedPlayBound);
    ASSERT_EQ(manager->videoPeerConnectionClients().size(), 1u);
    // There is still exactly one video pull, but a different connection: the empty one was
    // replaced and closed, not kept beside the new one.
    EXPECT_NE(manager->videoPeerConnectionClients().begin()->second, pulled) << "a picture that brought nothing was kept";
    EXPECT_TRUE(pulled->disconnected());
}
