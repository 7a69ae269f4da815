// Meeting requests going down the handler chains to the conference messages they make.

#include "ChainFixture.h"
#include "RecordingSignalBackend.h"

#include "signalling/BaseReqHandler.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/CurrentStreamRequest.h"
#include "signalling/DisconnectRequest.h"
#include "signalling/InviteJoinRequest.h"
#include "signalling/InviteRefuseRequest.h"
#include "signalling/JoinRoomReconnectRequest.h"
#include "signalling/JoinRoomRequest.h"
#include "signalling/JoinWindowStreamRequest.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/MemberControlRequest.h"
#include "signalling/MemberOperateRequest.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/ReportVNumRequest.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/RoomInfoRequest.h"
#include "signalling/SRSPlayRequest.h"
#include "signalling/SendRoomCandidateRequest.h"
#include "signalling/SendRoomSDPRequest.h"
#include "signalling/ShareScreenRequest.h"
#include "signalling/UserReqHandler.h"
#include "signalling/VideoUrlRequest.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

using nlohmann::json;
using Call = RecordingSignalBackend::Call;

namespace {

// Marks the lines the request handlers write about a message. Tests filter by it before counting,
// so other log lines do not disturb the count.
const QString kMeetingPrefix = QStringLiteral("[ZVRTCSDK] [DEBUG]");
// Given to the requests that meeting() builds and also the defaults in MeetingRow, so a row names
// a room or number only where it differs.
const QString kRoom = QStringLiteral("9001234");
const QString kOwn = QStringLiteral("8001");

using MeetingFactory = std::function<std::unique_ptr<BaseRequest>()>;

// Returns a factory instead of a request because runMeetingRows() needs a fresh one for each of
// its two passes. The fill function runs last and may therefore replace the server type, room or
// number set before it.
template <typename R>
MeetingFactory meeting(std::uint64_t serverType, std::function<void(R&)> fill = {})
{
    // Copies both parameters, since the factory is called long after meeting() has returned.
    return [serverType, fill] {
        auto r = std::make_unique<R>();
        r->serverType = serverType;
        // Decided at compile time for each request type. RoomInfoRequest keeps its room in roomId
        // and so gets neither value here, not even its qpNumber, which is why its plain row
        // expects an empty number.
        if constexpr (requires { r->room; }) {
            r->room = kRoom;
            r->qpNumber = kOwn;
        }
        // An empty std::function throws when called, and rows without a fill function pass one.
        if (fill)
            fill(*r);
        return std::unique_ptr<BaseRequest>(std::move(r));
    };
}

// `content`: an object or array is compared with the parsed content, a string
// is the exact text.
struct MeetingRow {
    // Shown as the trace of each failure, with a note added when the connection was refusing.
    std::string name;
    MeetingFactory request;
    QString action;
    json content;
    // Expected directly after the log prefix. As it names the handler, it also shows which member
    // of the chain took the request.
    const char* method;
    // The room and number travel beside the content as values of their own, so they are compared
    // even for messages whose content is empty.
    QString room = kRoom;
    QString number = kOwn;
    // A text the member's line must hold.
    QString lineHolds = {};
    // Texts no log line may contain.
    QStringList secret = {};
};

// Sends each row twice, through an accepting and through a refusing connection. Both passes expect
// the same message and the same log line, so a refusal may change nothing but the returned flag. A
// failed ASSERT returns from this function, which leaves the remaining rows unrun.
void runMeetingRows(const std::vector<MeetingRow>& rows)
{
    for (const bool accepting : {true, false}) {
        for (const MeetingRow& row : rows) {
            SCOPED_TRACE(row.name + (accepting ? "" : " (refused by the connection)"));
            // New for each pass, so the single recorded call can only come from this row.
            RecordedChain chain;
            chain.backend->setAccepting(accepting);
            // Starts before the request is built, so lines written while it is being filled are
            // searched for secrets as well.
            testsupport::LogLines log;
            const auto request = row.request();

            // The connection's flag comes back unchanged.
            EXPECT_EQ(chain.head->handlerReq(*request), accepting);

            const auto calls = chain.backend->calls();
            // The next line reads calls[0], so an empty list has to end the run here.
            ASSERT_EQ(calls.size(), 1u);
            const Call& c = calls[0];
            EXPECT_EQ(c.kind, "conf");
            EXPECT_EQ(c.action, row.action);
            EXPECT_EQ(c.room, row.room);
            EXPECT_EQ(c.number, row.number);
            if (row.content.is_string()) {
                // Qt treats a null and an empty string as equal, and toStdString() gives "" for
                // both. Only this check tells an empty content from an absent one.
                EXPECT_FALSE(c.content.isNull());
                EXPECT_EQ(c.content.toStdString(), row.content.get<std::string>());
            } else {
                // Parsing makes the key order irrelevant while value types still count: the text
                // "1" does not equal the number 1. The false argument turns off exceptions, so
                // malformed content becomes a discarded value that fails the comparison and the
                // raw text is printed.
                EXPECT_EQ(json::parse(c.content.toStdString(), nullptr, false), row.content) << c.content.toStdString();
            }

            const QStringList signal = log.containing(kMeetingPrefix);
            // One message, one line. The join of all lines is printed on failure, to show which
            // were too many.
            ASSERT_EQ(signal.size(), 1) << signal.join('\n').toStdString();
            EXPECT_TRUE(signal[0].contains(kMeetingPrefix + row.method + QStringLiteral(" 😡😡😡--++--")))
                << signal[0].toStdString();
            if (!row.lineHolds.isEmpty()) {
                EXPECT_TRUE(signal[0].contains(row.lineHolds)) << signal[0].toStdString();
            }
            // Searches every captured line, not just the handler's own, because a secret could
            // also be written further down the chain.
            for (const QString& secret : row.secret)
                for (const QString& line : log.lines())
                    EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

// The content of a join in which only the room is set: all four flags are present as false.
// Overrides replace single keys, so {"isCloseMic": true} leaves the other three flags at false.
json joinContent(json overrides)
{
    json c = {{"roomId", kRoom.toStdString()},
              {"isCloseMic", false},
              {"isCloseVideo", false},
              {"isScreenOnly", false},
              {"isWirelessScreenJoin", false}};
    // Needed for joinContent({}): the empty braces make a null value, not an empty object, and
    // update() throws for anything that is not an object.
    if (overrides.is_object())
        c.update(overrides);
    return c;
}

// A template because joining and rejoining are separate classes with the same field names. Two of
// the four flags are left alone, so the rows also show their false defaults being sent.
template <typename R>
void fillJoin(R& r)
{
    // Characters outside ASCII and a slash, which have to come back unchanged after the content is
    // parsed.
    r.nickName = "Alice 爱丽丝/A";
    r.password = "Meet-Pw-42";
    r.isCloseMic = true;
    r.isWirelessScreenJoin = true;
}

} // namespace

// Server type 0 selects act_join_room and any other value the srs form, which the row with type 2
// pins down. The flags must be JSON booleans, as the parsed comparison does not accept 0 or 1 in
// their place.
TEST(MeetingRequests, JoinTakesItsActionFormFromTheServerTypeAndSendsTrueBooleans)
{
    // What fillJoin() produces. The password belongs in the message, while the rows that send it
    // also list it as a text no log line may hold.
    const json full = joinContent(
        {{"password", "Meet-Pw-42"}, {"nickName", "Alice 爱丽丝/A"}, {"isCloseMic", true}, {"isWirelessScreenJoin", true}});
    const char* method = "-[JoinRoomReqHandler handlerReq:]";
    runMeetingRows({
        {"plain form", meeting<JoinRoomRequest>(0, fillJoin<JoinRoomRequest>), "act_join_room", full, method, kRoom,
         kOwn, {}, {"Meet-Pw-42"}},
        {"media-server form", meeting<JoinRoomRequest>(1, fillJoin<JoinRoomRequest>), "act_join_srs_room", full,
         method, kRoom, kOwn, {}, {"Meet-Pw-42"}},
        {"any other server type", meeting<JoinRoomRequest>(2, fillJoin<JoinRoomRequest>), "act_join_srs_room", full,
         method, kRoom, kOwn, {}, {"Meet-Pw-42"}},
        {"no password, every flag still there", meeting<JoinRoomRequest>(1), "act_join_srs_room", joinContent({}),
         method},
        {"an empty password is kept",
         meeting<JoinRoomRequest>(1,
                                  [](JoinRoomRequest& r) {
                                      // An empty password counts as given and is sent as "". In
                                      // the row before, where none was set, the key is missing
                                      // altogether.
                                      r.password = "";
                                      r.isCloseVideo = true;
                                      r.isScreenOnly = true;
                                  }),
         "act_join_srs_room", joinContent({{"password", ""}, {"isCloseVideo", true}, {"isScreenOnly", true}}),
         method},
        {"absent room and number", meeting<JoinRoomRequest>(1, [](JoinRoomRequest& r) {
             // A null room drops roomId from the content, and the room beside the content is
             // expected empty too. The four flags are sent regardless.
             r.room = QString();
             r.qpNumber = QString();
         }),
         "act_join_srs_room",
         [] {
             json c = joinContent({});
             c.erase("roomId");
             return c;
         }(),
         method, QString(), QString()},
    });
}

// Types 0 and 1 both give the srs action, unlike a plain join. The content is built by the same
// rules, down to the flags sent when nothing is set.
TEST(MeetingRequests, RejoinHasOneActionWhateverTheServerType)
{
    const json full = joinContent(
        {{"password", "Meet-Pw-42"}, {"nickName", "Alice 爱丽丝/A"}, {"isCloseMic", true}, {"isWirelessScreenJoin", true}});
    const char* method = "-[JoinRoomReconnectReqHandler handlerReq:]";
    runMeetingRows({
        {"server type 0", meeting<JoinRoomReconnectRequest>(0, fillJoin<JoinRoomReconnectRequest>),
         "act_join_srs_room_reconnect", full, method, kRoom, kOwn, {}, {"Meet-Pw-42"}},
        {"server type 1", meeting<JoinRoomReconnectRequest>(1, fillJoin<JoinRoomReconnectRequest>),
         "act_join_srs_room_reconnect", full, method, kRoom, kOwn, {}, {"Meet-Pw-42"}},
        {"nothing set", meeting<JoinRoomReconnectRequest>(1), "act_join_srs_room_reconnect", joinContent({}), method},
    });
}

// The content is compared as exact text, so an empty map "{}" would fail here. The room and number
// still go out beside it and also appear in the log text that some rows look for.
TEST(MeetingRequests, LeaveAndRefusalSendNoContent)
{
    runMeetingRows({
        {"leave, plain", meeting<LeaveRoomRequest>(0), "act_leave_room", "", "-[LeaveRoomReqHandler handlerReq:]",
         kRoom, kOwn, "离开房间： act_leave_room  room:9001234, qpNumber:8001"},
        {"leave, media server", meeting<LeaveRoomRequest>(1), "act_leave_srs_room", "",
         "-[LeaveRoomReqHandler handlerReq:]", kRoom, kOwn, "离开房间： act_leave_srs_room  room:9001234"},
        {"refusal, plain", meeting<InviteRefuseRequest>(0), "act_invite_refuse", "",
         "-[InviteRefuseReqHandler handlerReq:]", kRoom, kOwn, "拒绝多人来电：room:9001234, qpNumber:8001"},
        {"refusal, media server", meeting<InviteRefuseRequest>(1), "act_invite_srs_refuse", "",
         "-[InviteRefuseReqHandler handlerReq:]"},
    });
}

// Has its own loop because runMeetingRows() accepts one handler line per message, and an
// invitation writes two.
TEST(MeetingRequests, InvitationsAlwaysCarryTheListAndTheWarningLine)
{
    // The flag is sent because it is true, while the empty jid is expected to be left out of the
    // record.
    auto invitee = std::make_shared<InviteeItem>();
    invitee->number = "8002";
    invitee->idType = "subscriber";
    invitee->isP2P = true;
    invitee->jid = "";

    const struct {
        const char* name;
        std::uint64_t serverType;
        // Each entry is either a shared record or a bare number. A bare number is sent as a record
        // with the idType "subscriber".
        std::vector<InviteJoinRequest::Invitee> invitees;
        QString action;
        // In the last case five entries go in and three come out: the null record and the null
        // string are dropped, but the empty, non-null string stays as a record with the number "".
        // The inviter's own number, 8001, is not filtered out.
        json list;
    } cases[] = {
        {"nobody", 1, {}, "act_invite_srs_room", json::array()},
        {"plain form", 0, {QStringLiteral("8003")}, "act_invite_room",
         json::array({{{"number", "8003"}, {"idType", "subscriber"}}})},
        {"records, numbers and nothing",
         1,
         {invitee, QStringLiteral("8001"), std::shared_ptr<InviteeItem>(), QString(), QStringLiteral("")},
         "act_invite_srs_room",
         json::array({{{"number", "8002"}, {"idType", "subscriber"}, {"isP2P", true}},
                      {{"number", "8001"}, {"idType", "subscriber"}},
                      {{"number", ""}, {"idType", "subscriber"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedChain chain;
        testsupport::LogLines log;
        InviteJoinRequest r;
        r.serverType = c.serverType;
        r.room = kRoom;
        r.qpNumber = kOwn;
        r.invitees = c.invitees;
        EXPECT_TRUE(chain.head->handlerReq(r));
        const auto calls = chain.backend->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, c.action);
        EXPECT_EQ(calls[0].room, kRoom);
        EXPECT_EQ(calls[0].number, kOwn);
        // The invitees key is there even for nobody, giving {"invitees":[]} rather than empty
        // content.
        EXPECT_EQ(json::parse(calls[0].content.toStdString(), nullptr, false), json({{"invitees", c.list}}));

        // The warning line first, then the member's own.
        const QStringList signal = log.containing(kMeetingPrefix);
        // Two lines are expected in all three cases, so the warning does not depend on whether the
        // list is empty.
        ASSERT_EQ(signal.size(), 2) << signal.join('\n').toStdString();
        EXPECT_TRUE(signal[0].endsWith(
            QStringLiteral("[ZVRTCSDK] [DEBUG]-[InviteJoinReqHandler handlerReq:] WARNING:-----  [] or  \"[]\"")))
            << signal[0].toStdString();
        EXPECT_TRUE(signal[1].contains(QStringLiteral("-[InviteJoinReqHandler handlerReq:] 😡😡😡--++--邀请成员：")))
            << signal[1].toStdString();
    }
}

// A played stream has three outcomes. A property is sent as text inside the map, even though that
// text is itself JSON; an empty one gives empty content; an unset one gives "{}". The other rows
// fix which values are text, numbers or booleans.
TEST(MeetingRequests, MediaRequestsSendTheirContentWithItsValueTypes)
{
    runMeetingRows({
        {"room SDP", meeting<SendRoomSDPRequest>(1, [](SendRoomSDPRequest& r) {
             // The line breaks of the description must survive being written as JSON and parsed
             // again.
             r.peerNumber = "8002";
             r.sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n";
         }),
         "session-initiate", {{"peerNumber", "8002"}, {"sdp", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}},
         "-[RoomSDPReqHandler handlerReq:]"},
        {"room candidate, index as text, empty mid sent", meeting<SendRoomCandidateRequest>(0, [](auto& r) {
             // An empty mid is a value and is sent as "", and the index stays the text "1". Only a
             // mid that was never set is refused, as RefusedRequestsSendNothingAndAreNotPassedOn
             // shows.
             r.peerNumber = "8002";
             r.candidateStr = "candidate:1 1 UDP 2122252543 192.0.2.4 50000 typ host";
             r.sdpMid = "";
             r.sdpMLineIndex = "1";
         }),
         "transport-add",
         {{"peerNumber", "8002"},
          {"candidateStr", "candidate:1 1 UDP 2122252543 192.0.2.4 50000 typ host"},
          {"sdpMid", ""},
          {"sdpMLineIndex", "1"}},
         "-[RoomCandidateReqHandler handlerReq:]"},
        {"window stream, microphone closed unless changed",
         meeting<JoinWindowStreamRequest>(1, [](auto& r) {
             // The microphone flag is not touched, yet the row expects true: that is the default
             // of this request, opposite to that of a join.
             r.stType = "scPC";
             r.nickname = "Desk";
         }),
         "act_winst_srs_join", {{"stType", "scPC"}, {"nickname", "Desk"}, {"isCloseMic", true}},
         "-[JoinWindowStreamReqHandler handlerReq:]"},
        {"window stream, plain form", meeting<JoinWindowStreamRequest>(0, [](auto& r) { r.isCloseMic = false; }),
         "act_winst_join", {{"isCloseMic", false}}, "-[JoinWindowStreamReqHandler handlerReq:]"},
        {"current stream, local as a number", meeting<CurrentStreamRequest>(1, [](auto& r) {
             // The field requestType is sent under the key reqType and stays text, while local
             // goes out as a signed number.
             r.requestType = "2";
             r.local = -1;
             r.remoteVideo = json::array({"8002_L", "8003_S"});
         }),
         "act_req_pg", {{"reqType", "2"}, {"local", -1}, {"remoteVideo", {"8002_L", "8003_S"}}},
         "-[CurrentStreamReqHandler handlerReq:]"},
        {"stream played", meeting<SRSPlayRequest>(1, [](auto& r) { r.vStreamProperty = R"([{"Stype":"L"}])"; }),
         "act_srs_play", {{"vStreamProperty", R"([{"Stype":"L"}])"}}, "-[SRSPlayReqHandler handlerReq:]"},
        {"stream played, empty property: no content",
         meeting<SRSPlayRequest>(0, [](auto& r) { r.vStreamProperty = ""; }), "act_srs_play", "",
         "-[SRSPlayReqHandler handlerReq:]"},
        {"stream played, no property: empty map", meeting<SRSPlayRequest>(1), "act_srs_play", "{}",
         "-[SRSPlayReqHandler handlerReq:]"},
        {"video addresses, own room and number fields", meeting<VideoUrlRequest>(1, [](VideoUrlRequest& r) {
             // This request is addressed through roomId and number. Neither is repeated in the
             // content, which holds the stream list alone.
             r.roomId = "9005";
             r.number = "8009";
             r.remoteVideo = json::array({"8002_L"});
         }),
         "act_req_srs_pg", {{"remoteVideo", {"8002_L"}}}, "-[VideoUrlReqHandler handlerReq:]", "9005", "8009",
         "请求视频拉流IP 端口：room:9005, qpNumber:8009"},
    });
}

// The control type picks the action and the server type picks its plain or srs form, except for
// actions that have a single form, such as speaker and recording controls. With nothing to say,
// room controls send empty content, while member controls and operations send "{}".
TEST(MeetingRequests, ControlRequestsTakeActionAndContentFromTheirTables)
{
    // Always names a member. The row without one calls meeting() directly and so also shows the
    // default control type, which is the removal of a member.
    const auto memberControl = [](std::uint64_t serverType, MemberControlType type) {
        return meeting<MemberControlRequest>(serverType, [type](MemberControlRequest& r) {
            r.toNumber = "8002";
            r.controlType = type;
        });
    };
    // Leaves toNumber unset unless the row fills it in. Taking back a presenter therefore sends no
    // content, while taking back a co-host names its member.
    const auto roomControl = [](std::uint64_t serverType, RoomControlType type,
                                std::function<void(RoomControlRequest&)> fill = {}) {
        return meeting<RoomControlRequest>(serverType, [type, fill](RoomControlRequest& r) {
            r.controlType = type;
            if (fill)
                fill(r);
        });
    };
    const auto operate = [](std::uint64_t serverType, MemberOperateType type,
                            std::function<void(MemberOperateRequest&)> fill = {}) {
        return meeting<MemberOperateRequest>(serverType, [type, fill](MemberOperateRequest& r) {
            r.controlType = type;
            // Set for every operation on purpose: the rows that expect "{}" show that the stream
            // type is sent only by the operation that changes it.
            r.stType = "normal";
            if (fill)
                fill(r);
        });
    };
    // The whole content of a member control. The member's number goes here, while the number
    // beside the content remains that of the sender.
    const json to = {{"toNumber", "8002"}};
    const char* mc = "-[MemberControlReqHandler handlerReq:]";
    const char* rc = "-[RoomControlReqHandler handlerReq:]";
    const char* mo = "-[MemberOperateReqHandler handlerReq:]";

    std::vector<MeetingRow> rows = {
        // Member control.
        {"close microphone", memberControl(1, MemberControlType::closeMic), "cmd_close_srs_mic", to, mc, kRoom, kOwn,
         "会控 控制成员：action:cmd_close_srs_mic, room:9001234"},
        {"close microphone, plain", memberControl(0, MemberControlType::closeMic), "cmd_close_mic", to, mc},
        {"remove", memberControl(1, MemberControlType::leaveRoom), "cmd_leave_srs_room", to, mc},
        {"open camera", memberControl(1, MemberControlType::openVideo), "cmd_open_srs_video", to, mc},
        {"close camera", memberControl(1, MemberControlType::closeVideo), "cmd_close_srs_video", to, mc},
        {"open microphone", memberControl(1, MemberControlType::openMic), "cmd_open_srs_mic", to, mc},
        {"open speaker has one form", memberControl(1, MemberControlType::openSpeaker), "cmd_open_speaker", to, mc},
        {"close speaker has one form", memberControl(0, MemberControlType::closeSpeaker), "cmd_close_speaker", to,
         mc},
        {"member control without a member", meeting<MemberControlRequest>(1), "cmd_leave_srs_room", "{}", mc},

        // Room control.
        {"new host", roomControl(1, RoomControlType::resetHost, [](auto& r) { r.toNumber = "8002"; }),
         "act_preside_srs_reset", {{"host", "8002"}}, rc, kRoom, kOwn, "action:act_preside_srs_reset"},
        {"end of meeting sends no content", roomControl(1, RoomControlType::closeRoom), "act_close_srs_room", "", rc},
        {"end of meeting, plain", roomControl(0, RoomControlType::closeRoom), "act_close_room", "", rc},
        {"host access lock on", roomControl(1, RoomControlType::enableHostAccessLock),
         "act_enable_srs_hostAccessLock", "", rc},
        {"host access lock off", roomControl(0, RoomControlType::disableHostAccessLock),
         "act_disenable_hostAccessLock", "", rc},
        {"join lock on", roomControl(1, RoomControlType::enableJoinLock), "act_enable_srs_joinLock", "", rc},
        {"join lock off", roomControl(1, RoomControlType::disableJoinLock), "act_disenable_srs_joinLock", "", rc},
        {"microphones allowed", roomControl(1, RoomControlType::enableMic), "act_enable_srs_mic", "", rc},
        {"everybody muted, the member number is not used",
         roomControl(1, RoomControlType::disableMic, [](auto& r) { r.toNumber = "8002"; }), "act_disenable_srs_mic",
         "", rc},
        {"share lock on", roomControl(1, RoomControlType::enablePsLock), "act_enable_srs_psLock", "", rc},
        {"share lock off", roomControl(0, RoomControlType::disablePsLock), "act_disenable_psLock", "", rc},
        {"co-host", roomControl(1, RoomControlType::setCohost, [](auto& r) { r.toNumber = "8002"; }),
         "act_cohost_srs_set", {{"obj", "8002"}}, rc},
        {"co-host taken back", roomControl(0, RoomControlType::cancelCohost, [](auto& r) { r.toNumber = "8002"; }),
         "act_cohost_cancel", {{"obj", "8002"}}, rc},
        {"presenter", roomControl(1, RoomControlType::setPresenter, [](auto& r) { r.toNumber = "8002"; }),
         "act_presenter_srs_set", {{"obj", "8002"}}, rc},
        {"presenter taken back", roomControl(1, RoomControlType::cancelPresenter), "act_presenter_srs_cancel", "",
         rc},
        {"chat permission",
         roomControl(1, RoomControlType::chatPermission, [](auto& r) { r.chat_permission = "no_chatting"; }),
         "act_chat_srs_permission", {{"obj", "no_chatting"}}, rc},
        {"chat permission, plain",
         roomControl(0, RoomControlType::chatPermission, [](auto& r) { r.chat_permission = "free"; }),
         "act_chat_permission", {{"obj", "free"}}, rc},
        {"recording started, one form",
         roomControl(0, RoomControlType::startRecord,
                     [](auto& r) {
                         // Server type 0 still gives the srs action, because recording has only
                         // that form.
                         r.winMode = "4";
                         r.remoteVideo = json::array({"8001_L", "8002_L"});
                     }),
         "act_start_srs_record", {{"winMode", "4"}, {"remoteVideo", {"8001_L", "8002_L"}}}, rc},
        // Whatever a layout carries is sent as it is; its log line keeps no
        // relay credential and no join password.
        {"recording layout with a relay and a password",
         roomControl(1, RoomControlType::startRecord,
                     [](auto& r) {
                         r.winMode = "1";
                         r.remoteVideo = json::array({{{"turn", "turn:192.0.2.9:3478,relay-user,Turn-Cred-77"},
                                                       {"JoinPsw", "Join-Pw-88"}}});
                     }),
         "act_start_srs_record",
         {{"winMode", "1"},
          {"remoteVideo",
           json::array({{{"turn", "turn:192.0.2.9:3478,relay-user,Turn-Cred-77"}, {"JoinPsw", "Join-Pw-88"}}})}},
         rc, kRoom, kOwn, QStringLiteral("turn:192.0.2.9:3478,***"),
         {QStringLiteral("Turn-Cred-77"), QStringLiteral("relay-user"), QStringLiteral("Join-Pw-88")}},
        {"recording started with nothing to show", roomControl(1, RoomControlType::startRecord),
         "act_start_srs_record", "", rc},
        {"recording updated", roomControl(1, RoomControlType::updateRecord, [](auto& r) { r.winMode = "1"; }),
         "act_update_srs_record", {{"winMode", "1"}}, rc},
        {"recording suspended", roomControl(0, RoomControlType::suspendRecord), "act_suspend_srs_record", "", rc},
        {"recording resumed", roomControl(1, RoomControlType::resumeRecord), "act_recovery_srs_record", "", rc},
        {"recording stopped", roomControl(1, RoomControlType::stopRecord), "act_stop_srs_record", "", rc},

        // Member operation.
        {"camera opened sends an empty map", operate(1, MemberOperateType::openVideo), "act_open_srs_video", "{}", mo,
         kRoom, kOwn, "会控 成员操作：action:act_open_srs_video, room:9001234"},
        {"camera closed, plain", operate(0, MemberOperateType::closeVideo), "act_close_video", "{}", mo},
        {"microphone opened", operate(1, MemberOperateType::openMic), "act_open_srs_mic", "{}", mo},
        {"microphone closed", operate(1, MemberOperateType::closeMic), "act_close_srs_mic", "{}", mo},
        {"speaker opened has one form", operate(1, MemberOperateType::openSpeaker), "act_open_speaker", "{}", mo},
        {"speaker closed", operate(0, MemberOperateType::closeSpeaker), "act_close_speaker", "{}", mo},
        {"stream type", operate(1, MemberOperateType::changeStreamType, [](auto& r) { r.stType = "scPC"; }),
         "act_chg_srs_stType", {{"stType", "scPC"}}, mo},
        {"share paused", operate(1, MemberOperateType::pauseScreen), "act_pause_srs_screen", "{}", mo},
        {"share continued", operate(0, MemberOperateType::continueScreen), "act_continue_screen", "{}", mo},
        {"chat", operate(1, MemberOperateType::chat,
                         [](auto& r) {
                             // Markup and non-ASCII characters must arrive as typed. The type and
                             // the member are sent because they are set; the next row sets
                             // neither, and its content holds say alone.
                             r.say = "你好 <b>&</b>";
                             r.type = "text";
                             r.toNumber = "8002";
                         }),
         "act_srs_chat", {{"say", "你好 <b>&</b>"}, {"type", "text"}, {"toNumber", "8002"}}, mo},
        {"chat to everybody, plain", operate(0, MemberOperateType::chat, [](auto& r) { r.say = "hi"; }), "act_chat",
         {{"say", "hi"}}, mo},
        {"display name has one form",
         operate(0, MemberOperateType::changeNickName, [](auto& r) { r.nickName = "Ally"; }), "act_chg_srs_nickName",
         {{"nickName", "Ally"}}, mo},

        // The rest of the control family.
        {"share join always as a shared screen",
         [] {
             // Built by hand because meeting() can only default-construct, and this request takes
             // the awaited reply as a constructor argument. That reply must have no influence on
             // the action sent, which follows the server type.
             auto r = std::make_unique<ShareScreenRequest>(QStringLiteral("answer_share_screen_srs_join"));
             r->serverType = 1;
             r->room = kRoom;
             r->qpNumber = kOwn;
             r->nickName = "Alice's screen";
             return std::unique_ptr<BaseRequest>(std::move(r));
         },
         "act_share_screen_srs_join", {{"stType", "scSHARE"}, {"nickName", "Alice's screen"}},
         "-[ShareScreenReqHandler handlerReq:]"},
        {"share join, plain", meeting<ShareScreenRequest>(0), "act_share_screen_join", {{"stType", "scSHARE"}},
         "-[ShareScreenReqHandler handlerReq:]"},
        {"codec report, value as text", meeting<ReportVNumRequest>(1, [](auto& r) { r.vnum = "3"; }),
         "act_report_vnum", {{"vnum", "3"}}, "-[ReportVNumReqHandler handlerReq:]"},
        {"disconnect notice", meeting<DisconnectRequest>(1, [](auto& r) { r.dflag = "1"; }), "act_disconn",
         {{"dflag", "1"}}, "-[DisconnectReqHandler handlerReq:]"},
        {"room information, own room field", meeting<RoomInfoRequest>(1, [](RoomInfoRequest& r) {
             // meeting() fills in nothing but the server type for this class, so the row sets the
             // number itself. The plain row after it leaves that out and expects none.
             r.roomId = "9005";
             r.qpNumber = kOwn;
         }),
         "act_get_srs_rooms", "", "-[RoomInfoReqHandler handlerReq:]", "9005", kOwn,
         "查询房间信息：room:9005, qpNumber:8001"},
        {"room information, plain", meeting<RoomInfoRequest>(0, [](RoomInfoRequest& r) { r.roomId = "9005"; }),
         "act_get_rooms", "", "-[RoomInfoReqHandler handlerReq:]", "9005", QString()},
    };
    runMeetingRows(rows);
}

// A refused request has to fail in three ways at once: false is returned, no message reaches the
// connection, and no later handler sees the request. The last matters because false is also what
// an unclaimed request returns.
TEST(MeetingRequests, RefusedRequestsSendNothingAndAreNotPassedOn)
{
    const struct {
        const char* name;
        MeetingFactory request;
        // Lines of the refusal (any level), and a text the last must end with.
        int lines;
        QString lineEnds;
    } cases[] = {
        {"video addresses for no stream", meeting<VideoUrlRequest>(1), 0, {}},
        {"video addresses for an empty list",
         meeting<VideoUrlRequest>(1, [](VideoUrlRequest& r) { r.remoteVideo = json::array(); }), 0, {}},
        {"video addresses for a list that is no list",
         meeting<VideoUrlRequest>(1, [](VideoUrlRequest& r) { r.remoteVideo = "8002_L"; }), 0, {}},
        {"candidate without member and mid: the member is named",
         meeting<SendRoomCandidateRequest>(1,
                                           [](auto& r) {
                                               // Two fields are missing but only one line is
                                               // expected, naming the member: the checks stop at
                                               // the first gap.
                                               r.candidateStr = "candidate:1";
                                               r.sdpMLineIndex = "0";
                                           }),
         1, "发送多方通话candidate 空peerNumber"},
        {"candidate without line", meeting<SendRoomCandidateRequest>(1, [](auto& r) {
             // From here each row leaves out one field and sets the other three, so the log text
             // has to name exactly that field.
             r.peerNumber = "8002";
             r.sdpMid = "0";
             r.sdpMLineIndex = "0";
         }),
         1, "发送多方通话candidate 空candidateStr"},
        {"candidate without mid", meeting<SendRoomCandidateRequest>(1, [](auto& r) {
             r.peerNumber = "8002";
             r.candidateStr = "candidate:1";
             r.sdpMLineIndex = "0";
         }),
         1, "发送多方通话candidate 空sdpMid"},
        {"candidate without index", meeting<SendRoomCandidateRequest>(1, [](auto& r) {
             // The mid is empty here, not missing, and passes. The complaint is expected to be
             // about the index.
             r.peerNumber = "8002";
             r.candidateStr = "candidate:1";
             r.sdpMid = "";
         }),
         1, "发送多方通话candidate 空sdpMLineIndex"},
        // Out-of-table controls have no action to send.
        {"member control 7", meeting<MemberControlRequest>(1, [](auto& r) { r.controlType = MemberControlType(7); }),
         1, "nothing sent"},
        {"member control at the largest value", meeting<MemberControlRequest>(0, [](auto& r) {
             // The largest unsigned value guards against range checks that compute type + 1, which
             // would wrap to 0 and let it through.
             r.controlType = MemberControlType(std::numeric_limits<std::uint64_t>::max());
         }),
         1, "nothing sent"},
        {"room control 20", meeting<RoomControlRequest>(1, [](auto& r) { r.controlType = RoomControlType(20); }), 1,
         "nothing sent"},
        {"member operation 7 (identity)",
         meeting<MemberOperateRequest>(1, [](auto& r) { r.controlType = MemberOperateType::changeIdentity; }), 1,
         "nothing sent"},
        {"member operation 11 (played)",
         meeting<MemberOperateRequest>(1, [](auto& r) { r.controlType = MemberOperateType::play; }), 1,
         "nothing sent"},
        {"member operation 13", meeting<MemberOperateRequest>(0, [](auto& r) {
             // This type has a name in the enum but no action, so being declared there is not
             // enough to be sent.
             r.controlType = MemberOperateType::openWhiteBoard;
         }),
         1, "nothing sent"},
        {"member operation 14", meeting<MemberOperateRequest>(1, [](auto& r) {
             r.controlType = MemberOperateType::closeWhiteBoard;
         }),
         1, "nothing sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The group is built directly instead of through RecordedChain, so the test can attach its
        // own handler to the end.
        auto backend = std::make_shared<RecordingSignalBackend>();
        ConversationReqHandler group(nullptr, backend);
        // A spy after the last member learns whether the request went on.
        auto spy = std::make_shared<CountingHandler>();
        // The stream-played handler is the last link, as ConversationMembersAreLinkedInTheirOrder
        // checks. A request that all members pass on would arrive at the spy.
        group.srsplayReqHandler->handler = spy;
        testsupport::LogLines log;

        // The factory's temporary pointer lives until the end of this full expression, so the
        // request exists for the whole call.
        EXPECT_FALSE(group.handlerReq(*c.request()));
        EXPECT_TRUE(backend->calls().empty());
        EXPECT_EQ(spy->seen, 0);
        // Stops the test on a wrong count, so that last() below is not called on an empty list
        // when a line was expected.
        ASSERT_EQ(log.lines().size(), c.lines) << log.lines().join('\n').toStdString();
        if (c.lines > 0) {
            EXPECT_TRUE(log.lines().last().endsWith(c.lineEnds)) << log.lines().last().toStdString();
        }
    }
}

TEST(MeetingRequests, MembersTakeOnlyTheirKindAndClass)
{
    // A request of another class under a member's key, or a key no member
    // has, runs to the end of the chain: false, nothing sent or written.
    const std::uint64_t keys[] = {0, 3, 5, 9, 16, 17, 18, 99};
    for (const std::uint64_t key : keys) {
        SCOPED_TRACE(key);
        RecordedChain chain;
        testsupport::LogLines log;
        // A bare base object carrying a member's key. A handler that trusted the key and cast
        // without checking the class would read fields this object does not have.
        BaseRequest plain(QStringLiteral("answer_join_room"));
        plain.reqType = 2;
        plain.reqSubType = key;
        EXPECT_FALSE(chain.head->handlerReq(plain));
        EXPECT_TRUE(chain.backend->calls().empty());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }

    // A join whose key was changed to the rejoin's is no rejoin.
    RecordedChain chain;
    // The join handler declines because the key is not its own, and the rejoin handler because the
    // class is not. Both conditions have to hold before a request is taken.
    JoinRoomRequest join;
    join.reqSubType = 17;
    EXPECT_FALSE(chain.head->handlerReq(join));
    EXPECT_TRUE(chain.backend->calls().empty());
}

// The group and sub-type decide which handler takes a request, so these numbers must agree with
// what the handlers look for. The rows cover 0 to 17 without a gap, with 8 twice because a shared
// screen may await another reply.
TEST(MeetingRequests, ConstructorsSetGroupKindAndAwaitedReply)
{
    const struct {
        const char* name;
        // Owned pointers cannot be copied, which a vector filled from a braced list would require;
        // a plain array lets each one be moved into place.
        std::unique_ptr<BaseRequest> request;
        std::uint64_t subType;
        // The value for the codec report is the four-letter text null, not an absent string.
        const char* recvType;
    } cases[] = {
        {"room SDP", std::make_unique<SendRoomSDPRequest>(), 0, "session-accept"},
        {"room candidate", std::make_unique<SendRoomCandidateRequest>(), 1, "transport-add"},
        {"room information", std::make_unique<RoomInfoRequest>(), 2, "answer_get_rooms"},
        {"join", std::make_unique<JoinRoomRequest>(), 3, "answer_join_room"},
        {"window stream", std::make_unique<JoinWindowStreamRequest>(), 4, "answer_winst_join"},
        {"leave", std::make_unique<LeaveRoomRequest>(), 5, "act_leave_room"},
        {"invite", std::make_unique<InviteJoinRequest>(), 6, "answer_invite_room"},
        {"refuse", std::make_unique<InviteRefuseRequest>(), 7, "msg_invite_refuse"},
        {"share join", std::make_unique<ShareScreenRequest>(), 8, "answer_share_screen_join"},
        {"share join awaiting another reply",
         std::make_unique<ShareScreenRequest>(QStringLiteral("answer_share_screen_srs_join")), 8,
         "answer_share_screen_srs_join"},
        {"member control", std::make_unique<MemberControlRequest>(), 9, "Member_Control"},
        {"room control", std::make_unique<RoomControlRequest>(), 10, "msg_room_status_other"},
        {"member operation", std::make_unique<MemberOperateRequest>(), 11, "msg_room_status"},
        {"current stream", std::make_unique<CurrentStreamRequest>(), 12, "answer_req_pg"},
        {"codec report", std::make_unique<ReportVNumRequest>(), 13, "null"},
        {"disconnect", std::make_unique<DisconnectRequest>(), 14, "answer_disconn"},
        {"stream played", std::make_unique<SRSPlayRequest>(), 15, "act_srs_play"},
        {"video addresses", std::make_unique<VideoUrlRequest>(), 16, "answer_req_srs_pg"},
        {"rejoin", std::make_unique<JoinRoomReconnectRequest>(), 17, "answer_join_srs_room_reconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request->reqType, 2u);
        EXPECT_EQ(c.request->reqSubType, c.subType);
        EXPECT_EQ(c.request->recvType, QString::fromLatin1(c.recvType));
        // The plain action forms until the creator says otherwise.
        EXPECT_EQ(c.request->serverType, 0u);
    }
}

TEST(MeetingRequests, ConversationMembersAreLinkedInTheirOrder)
{
    const ConversationReqHandler g(nullptr, std::make_shared<RecordingSignalBackend>());
    // The order does not follow the sub-types: video addresses, 16, come first, and the rejoin,
    // 17, stands directly after the join, 3.
    const std::vector<std::shared_ptr<BaseHandler>> order = {
        g.videoUrlReqHandler,         g.roomSDPReqHandler,       g.roomCandidateReqHandler,
        g.roomInfoReqHandler,         g.joinRoomReqHandler,      g.joinRoomReconnectReqHander,
        g.joinWindowStreamReqHandler, g.leaveRoomReqHandler,     g.inviteJoinReqHandler,
        g.inviteRefuseReqHandler,     g.shareScreenReqHandler,   g.memberControlReqHandler,
        g.roomControlReqHandler,      g.memberOperateReqHandler, g.currentStreamReqHandler,
        g.reportVNumReqHandler,       g.disconnectReqHandler,    g.srsplayReqHandler,
    };
    // Compares the pointers themselves, so a second handler of the right type in a link would not
    // pass. The printed index is the position of the link that is wrong.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_EQ(order[i]->handler, order[i + 1]) << i;
    // The group was built with nullptr as its first argument, so nothing follows the last member
    // and an unclaimed request ends there.
    EXPECT_EQ(order.back()->handler, nullptr);
}
