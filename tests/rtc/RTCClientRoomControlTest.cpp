/*
 * Sends room commands through the client and checks which requests reach the fake signalling
 * client, with which numbers, and what changes in the local meeting state. Each test starts in the
 * same meeting, room-7, where the own number 8001 is host; the state object is shared with the
 * fake room manager, so a test changes the conditions simply by editing it between commands.
 * Requests are read back through controls(), and the last test passes them on into a recorded
 * signalling chain to see the resulting actions.
 */
#include "RtcFixture.h"

#include "../signalling/ChainFixture.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

using namespace rtctest;
using Control = RTCRoomControlCommandType;

namespace {

class RTCClientRoomControlTest : public RtcFixture {
protected:
    void SetUp() override
    {
        makeClient();
        module = std::make_shared<XmppJoinRoomItem>();
        module->myself_info = std::make_shared<Participants>();
        module->myself_info->number = QStringLiteral("8001");
        module->myself_info->idType = QStringLiteral("host");
        module->roomInfo = std::make_shared<RoomInfo>();
        module->roomInfo->room_status = std::make_shared<Room_status>();
        module->roomInfo->room_status->roomId = QStringLiteral("room-7");
        // The manager keeps the own role in the room's host and co-host numbers.
        module->roomInfo->room_status->host = QStringLiteral("8001");
        // Needs roomInfo from above. 8002 gets an open mic and 8003 a closed one, so both mute-all
        // and unmute-all have somebody to change.
        setMics({false, true});
        room->roomModuleValue = module;
        log->clear();
    }

    // Replaces the whole member list, numbering from 8002 in order: {true, false} gives 8002
    // closed and 8003 open. The own number 8001 is never in it.
    void setMics(std::vector<bool> closed)
    {
        std::vector<std::shared_ptr<Participants>> members;
        int n = 2;
        for (bool c : closed) {
            auto member = std::make_shared<Participants>();
            member->number = QString::number(8000 + n++);
            member->isCloseMic = c;
            members.push_back(member);
        }
        module->roomInfo->participants_exist = members;
    }

    // Leaves out other traffic, such as the presence request sent when the client is created. The
    // result is a copy in sending order, so a later clearSent() does not touch it.
    std::vector<testsupport::FakeXmppClient::Sent> controls()
    {
        std::vector<testsupport::FakeXmppClient::Sent> out;
        for (const auto& s : xmpp->sent())
            if (s.kind == "RoomControlRequest" || s.kind == "MemberControlRequest")
                out.push_back(s);
        return out;
    }

    // Kept by the fixture as well as by the room manager, so it can still be read after a test
    // empties the manager's pointer.
    std::shared_ptr<XmppJoinRoomItem> module;
};

} // namespace

TEST_F(RTCClientRoomControlTest, EachCommandSendsItsControlType)
{
    struct Case {
        const char* name;
        Control command;
        const char* kind;
        // Unique only together with the kind: 4 is the room lock in a RoomControlRequest but a
        // closed mic in a MemberControlRequest.
        std::uint64_t controlType;
        const char* toNumber;
    };
    // For mic, video, presenter and cohost, true is the closing or taking side: mic{true} goes out
    // as 4, mic{false} as 3. Rows share one meeting, so an earlier row's local changes are still
    // there for the later ones.
    const Case cases[] = {
        {"mute all", Control::micForAll{true}, "RoomControlRequest", 7, ""},
        {"unmute all", Control::micForAll{false}, "RoomControlRequest", 6, ""},
        {"lock", Control::joinLock{true}, "RoomControlRequest", 4, ""},
        {"unlock", Control::joinLock{false}, "RoomControlRequest", 5, ""},
        {"member mic off", Control::mic{true, "8002"}, "MemberControlRequest", 4, "8002"},
        {"member mic on", Control::mic{false, "8002"}, "MemberControlRequest", 3, "8002"},
        {"member video off", Control::video{true, "8003"}, "MemberControlRequest", 2, "8003"},
        {"member video on", Control::video{false, "8003"}, "MemberControlRequest", 1, "8003"},
        {"take presenter", Control::presenter{true, "8002"}, "RoomControlRequest", 13, "8002"},
        {"give presenter", Control::presenter{false, "8002"}, "RoomControlRequest", 12, "8002"},
        {"take co-host", Control::cohost{true, "8003"}, "RoomControlRequest", 11, "8003"},
        {"give co-host", Control::cohost{false, "8003"}, "RoomControlRequest", 10, "8003"},
        {"kick out, own number too", Control::kickout{"8001"}, "MemberControlRequest", 0, "8001"},
        {"chat permission", Control::chatPermission{ChatAuthority::privateToHost}, "RoomControlRequest", 14, ""},
        {"start recording", Control::startRecord{"grid", {}}, "RoomControlRequest", 15, ""},
        {"update recording", Control::updateRecord{"grid", {}}, "RoomControlRequest", 16, ""},
        {"suspend recording", Control::suspend{}, "RoomControlRequest", 17, ""},
        {"resume recording", Control::recovery{}, "RoomControlRequest", 18, ""},
        {"stop recording", Control::stop{}, "RoomControlRequest", 19, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count of one below would include the requests of earlier rows.
        xmpp->clearSent();
        client->sendRoomControl(c.command);
        const auto sent = controls();
        // An assertion, because sent[0] must not be read when nothing was sent.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, c.kind);
        EXPECT_EQ(sent[0].serverType, 1u);
        EXPECT_EQ(sent[0].fields.value("room", ""), "room-7");
        EXPECT_EQ(sent[0].fields.value("qpNumber", ""), "8001");
        // The fallback 99 is no row's control type. A fallback of 0 would let a missing field pass
        // for the kick-out row.
        EXPECT_EQ(sent[0].fields.value("controlType", 99u), c.controlType);
        // For commands without a target, an absent field and an empty one both pass.
        EXPECT_EQ(sent[0].fields.value("toNumber", ""), c.toNumber);
    }
    // The chat command also writes its choice into the local room status, and the recording rows
    // that ran after it left it alone.
    EXPECT_EQ(module->roomInfo->room_status->chatPermission, QStringLiteral("private_host_only"));
}

// The steps build on each other: lock state, role and log entries carry over from one to the next,
// so their order matters.
TEST_F(RTCClientRoomControlTest, LocalRulesOwnNumberMuteAllLockAndRole)
{
    Room_status& status = *module->roomInfo->room_status;

    // The own number acts locally, never on the wire.
    EXPECT_TRUE(client->sendRoomControl(Control::mic{true, "8001"}));
    EXPECT_TRUE(client->sendRoomControl(Control::video{false, "8001"}));
    EXPECT_TRUE(controls().empty());
    EXPECT_EQ(log->matching("room mute"), (QStringList{"room muteMic 1", "room muteVideo 0"}));

    // Mute-all only when it changes somebody.
    setMics({true, true});
    // Both members are already muted, so the command is dropped and the room's own flag stays
    // false too.
    client->sendRoomControl(Control::micForAll{true});
    EXPECT_TRUE(controls().empty());
    EXPECT_FALSE(status.isCloseMic);
    // No list at all, as opposed to a list in which nobody would change, is also treated as
    // nothing to do.
    module->roomInfo->participants_exist.reset();
    client->sendRoomControl(Control::micForAll{false});
    EXPECT_TRUE(controls().empty());
    // One open mic, that of 8003, is enough to send the command for the whole room.
    setMics({true, false});
    client->sendRoomControl(Control::micForAll{true});
    ASSERT_EQ(controls().size(), 1u);
    EXPECT_TRUE(status.isCloseMic);

    // The lock follows the command, also on a room already locked.
    status.joinLock = true;
    // If the command flipped the flag instead of setting it, a locked room would be open after
    // this.
    client->sendRoomControl(Control::joinLock{true});
    EXPECT_TRUE(status.joinLock);
    client->sendRoomControl(Control::joinLock{false});
    EXPECT_FALSE(status.joinLock);

    // Not host or co-host: nothing leaves and nothing changes locally.
    xmpp->clearSent();
    // Both marks of the role are changed: the own type, and the host number, which now belongs to
    // 8009.
    module->myself_info->idType = QStringLiteral("publisher");
    status.host = QStringLiteral("8009");
    // The caller learns of the refusal.
    EXPECT_FALSE(client->sendRoomControl(Control::kickout{"8002"}));
    // The lock was left open by the step above, so a local change made despite the refusal would
    // show below.
    EXPECT_FALSE(client->sendRoomControl(Control::joinLock{true}));
    EXPECT_FALSE(client->sendRoomControl(Control::chatPermission{ChatAuthority::forbidden}));
    EXPECT_FALSE(client->sendRoomControl(Control::presenter{false, "8002"}));
    EXPECT_FALSE(client->sendRoomControl(Control::cohost{false, "8002"}));
    EXPECT_TRUE(controls().empty());
    EXPECT_FALSE(status.joinLock);
    EXPECT_NE(status.chatPermission, QStringLiteral("no_chatting"));
    client->sendRoomControl(Control::mic{true, "8001"}); // own switches still work
    // Two entries: one from the first step of this test and one from the line above, as the log
    // was not cleared in between.
    EXPECT_EQ(log->matching("room muteMic").size(), 2);

    module->myself_info->idType = QStringLiteral("cohost");
    // The co-host numbers are a JSON array. Being listed there is enough, although the host is
    // still 8009.
    status.cohost = std::make_shared<const nlohmann::json>(nlohmann::json::array({"8001"}));
    EXPECT_TRUE(client->sendRoomControl(Control::kickout{"8002"}));
    EXPECT_EQ(controls().size(), 1u);

    // Outside a meeting every command is dropped.
    xmpp->clearSent();
    room->roomModuleValue.reset();
    EXPECT_FALSE(client->sendRoomControl(Control::stop{}));
    // Even the own switch, which works without any role, needs a meeting.
    EXPECT_FALSE(client->sendRoomControl(Control::mic{true, "8001"}));
    EXPECT_TRUE(controls().empty());
}

TEST_F(RTCClientRoomControlTest, ControlsLeaveAsTheSignallingClientsConferenceActions)
{
    RecordedChain chain;
    // The hook refers to the local chain, so it is taken off again at the end of the test, before
    // the chain goes away.
    xmpp->onSend = [&chain](const BaseRequest& request) { chain.head->handlerReq(request); };
    client->sendRoomControl(Control::micForAll{true});
    client->sendRoomControl(Control::mic{true, "8002"});
    const auto calls = chain.backend->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "conf");
    // The room command with control type 7 from the table above becomes this action, and the
    // member command with type 4 becomes the one for calls[1].
    EXPECT_EQ(calls[0].action, "act_disenable_srs_mic");
    EXPECT_EQ(calls[0].room, "room-7");
    EXPECT_EQ(calls[0].number, "8001");
    EXPECT_EQ(calls[1].action, "cmd_close_srs_mic");
    // Compared as parsed JSON, so spacing does not matter. With exceptions turned off, malformed
    // content gives a discarded value that fails the comparison instead of throwing.
    EXPECT_EQ(nlohmann::json::parse(calls[1].content.toStdString(), nullptr, false),
              (nlohmann::json{{"toNumber", "8002"}}));
    xmpp->onSend = nullptr;
}
