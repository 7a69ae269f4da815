// Meeting replies and notifications turned into deliveries: the reply rule,
// the models, room-status changes and member-control commands.

#include "DeliveryRecorder.h"
#include "ModelFixtures.h"

#include "signalling/ResponseHandler.h"
#include "support/ManualClock.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

using nlohmann::json;
using testsupport::q;

namespace
{

constexpr std::uint64_t kAllBits = std::numeric_limits<std::uint64_t>::max();

struct ConfCase {
    std::string name;
    const char* action;
    const char* room;
    QString content;
    // Actions subscribed with every kind and waited on once.
    QStringList listen;
    std::vector<ExpectedDelivery> expected;
};

json confExtra(const char* action, const QString& content, const char* room = "r1")
{
    json extra = {{"recvAction", action}};
    if (*room)
        extra["room"] = room;
    if (!content.isEmpty())
        extra["recvContent"] = content.toStdString();
    return extra;
}

json withType(json extra, std::uint64_t type)
{
    extra["type"] = type;
    return extra;
}

std::vector<Delivery> receive(const char* action, const char* room, const QString& content, const QStringList& listen)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    DeliveryRecorder rec(h);
    for (const auto& a : listen) {
        rec.subscribeAll(a);
        rec.waitOnce(a);
    }
    h.didXmppRecvConfInfo(q(action), q(room), content);
    return rec.deliveries();
}

void run(const std::vector<ConfCase>& cases)
{
    for (const auto& c : cases)
        expectDeliveries(receive(c.action, c.room, c.content, c.listen), c.expected, c.name);
}

const std::pair<std::int64_t, json> kRequestFailed{0, "请求失败"};

} // namespace

using testsupport::q;

TEST(ConferenceNotifications, EdgeCases)
{
    const QString joined = q(R"({"return_code":1,"joinIdx":4,"idType":"host"})");
    const QString missing = q(R"({"return_code":0,"result_code":"roomNotExists"})");
    const QString rooms = q(R"({"return_code":true})");
    const QString byMember = q(R"({"chg_reason":"user_srs_chg","actType":"act_srs_chat"})");
    const QString cohost = q(R"({"chg_reason":"act_cohost_set"})");
    const QString any = q(R"({"toNumber":"1001"})");
    run({
        {"join succeeded",
         "answer_join_srs_room",
         "r1",
         joined,
         {q("answer_join_srs_room")},
         {{"oneShot", q("answer_join_srs_room"), true, json::parse(joined.toStdString()),
           confExtra("answer_join_srs_room", joined)},
          {"XmppJoinRoomItemCallback",
           q("answer_join_srs_room"),
           true,
           {{"joinIdx", 4}, {"idType", "host"}},
           confExtra("answer_join_srs_room", joined)}}},
        {"join refused",
         "answer_join_srs_room",
         "r1",
         missing,
         {q("answer_join_srs_room")},
         {{"oneShot", q("answer_join_srs_room"), false, json::parse(missing.toStdString()),
           confExtra("answer_join_srs_room", missing), std::pair{0, json("roomNotExists")}},
          {"XmppJoinRoomItemCallback",
           q("answer_join_srs_room"),
           false,
           {{"joinIdx", 0}},
           confExtra("answer_join_srs_room", missing),
           std::pair{0, json("roomNotExists")}}}},
        {"room list without rooms",
         "answer_get_srs_rooms",
         "r1",
         rooms,
         {q("answer_get_srs_rooms")},
         {{"XmppRoomItemCallback", q("answer_get_srs_rooms"), true, json::array(),
           confExtra("answer_get_srs_rooms", rooms)}}},
        {"change made by a member",
         "msg_room_srs_status",
         "r1",
         byMember,
         {q("msg_room_srs_status"), q("msg_room_status_other")},
         {{"XmppRoomStatusByUserCallback", q("msg_room_srs_status"), true, json::object(),
           withType(confExtra("msg_room_srs_status", byMember), 10)}}},
        {"change of another cause",
         "msg_room_status",
         "r1",
         cohost,
         {q("msg_room_status"), q("msg_room_status_other")},
         {{"XmppRoomStatusOtherReasonCallback", q("msg_room_status_other"), true, json::object(),
           withType(confExtra("msg_room_status", cohost), 5)}}},
        {"member control",
         "cmd_close_srs_mic",
         "r1",
         any,
         {q("cmd_close_srs_mic"), q("Member_Control")},
         {{"oneShot", q("Member_Control"), true, {{"command", 4}}, confExtra("cmd_close_srs_mic", any)},
          {"plain", q("Member_Control"), true, {{"command", 4}}, confExtra("cmd_close_srs_mic", any)}}},
        {"an unknown command is no member control",
         "cmd_kick_srs_all",
         "r1",
         any,
         {q("cmd_kick_srs_all"), q("Member_Control")},
         {{"oneShot", q("cmd_kick_srs_all"), true, {{"toNumber", "1001"}}, confExtra("cmd_kick_srs_all", any)},
          {"plain", q("cmd_kick_srs_all"), true, {{"toNumber", "1001"}}, confExtra("cmd_kick_srs_all", any)}}},
        {"no room",
         "msg_warn_srs_restart",
         "",
         any,
         {q("msg_warn_srs_restart")},
         {{"oneShot",
           q("msg_warn_srs_restart"),
           true,
           {{"toNumber", "1001"}},
           confExtra("msg_warn_srs_restart", any, "")},
          {"plain",
           q("msg_warn_srs_restart"),
           true,
           {{"toNumber", "1001"}},
           confExtra("msg_warn_srs_restart", any, "")}}},
        {"the plain video-address reply is no list",
         "answer_req_pg",
         "r1",
         q(R"({"return_code":0})"),
         {q("answer_req_pg")},
         {{"oneShot",
           q("answer_req_pg"),
           true,
           {{"return_code", 0}},
           confExtra("answer_req_pg", q(R"({"return_code":0})"))},
          {"plain",
           q("answer_req_pg"),
           true,
           {{"return_code", 0}},
           confExtra("answer_req_pg", q(R"({"return_code":0})"))}}},
    });
}

TEST(ConferenceNotifications, ModelsOfEachGroup)
{
    const json videos = {{"return_code", 1},
                         {"remoteVideo", json::array({{{"number", "1001"}, {"pullStreamIp", "10.0.0.1"}},
                                                      {{"number", "1002"}, {"return_code", 0}}})}};
    const json roomList = {{"return_code", "1"}, {"rooms", json::array({{{"roomId", "r9"}}, 5})}};
    const json invite = fixtures::inviteRoomItem();
    const json other = fixtures::otherReasonItem();
    const json byUser = fixtures::userReasonItem();
    auto dump = [](json value) { return QString::fromStdString(value.dump()); };
    auto reason = [](json body, const char* chg, const char* act = nullptr) {
        body["chg_reason"] = chg;
        if (act)
            body["actType"] = act;
        return body;
    };
    const QString otherText = dump(reason(other, "room_chg_srs_joinLock"));
    const QString byUserText = dump(reason(byUser, "user_chg", "act_open_video"));
    run({
        {"video addresses",
         "answer_req_srs_pg",
         "r1",
         dump(videos),
         {q("answer_req_srs_pg")},
         {{"XmppVideoUrlItemCallback", q("answer_req_srs_pg"), true,
           json::array(
               {{{"number", "1001"}, {"pullStreamIp", "10.0.0.1"}}, {{"number", "1002"}, {"return_code", false}}}),
           confExtra("answer_req_srs_pg", dump(videos))}}},
        {"rooms, one element no object",
         "answer_get_rooms",
         "r1",
         dump(roomList),
         {q("answer_get_rooms")},
         {{"XmppRoomItemCallback", q("answer_get_rooms"), true, json::array({{{"roomId", "r9"}}, json::object()}),
           confExtra("answer_get_rooms", dump(roomList))}}},
        {"share-screen join",
         "answer_share_screen_join",
         "r1",
         q(R"({"return_code":1})"),
         {q("answer_share_screen_join")},
         {{"oneShot",
           q("answer_share_screen_join"),
           true,
           {{"return_code", 1}},
           confExtra("answer_share_screen_join", q(R"({"return_code":1})"))},
          {"XmppJoinRoomItemCallback", q("answer_share_screen_join"), true, json::object(),
           confExtra("answer_share_screen_join", q(R"({"return_code":1})"))}}},
        {"rejoin",
         "answer_join_srs_room_reconnect",
         "r1",
         q(R"({"return_code":0})"),
         {q("answer_join_srs_room_reconnect")},
         {{"oneShot",
           q("answer_join_srs_room_reconnect"),
           false,
           {{"return_code", 0}},
           confExtra("answer_join_srs_room_reconnect", q(R"({"return_code":0})")),
           kRequestFailed},
          {"XmppJoinRoomReconnectItemCallback", q("answer_join_srs_room_reconnect"), false, json::object(),
           confExtra("answer_join_srs_room_reconnect", q(R"({"return_code":0})")), kRequestFailed}}},
        {"invitation",
         "cmd_invite_srs_room",
         "",
         dump(invite),
         {q("cmd_invite_srs_room")},
         {{"XmppInviteRoomItemCallback", q("cmd_invite_srs_room"), true, invite,
           confExtra("cmd_invite_srs_room", dump(invite), "")}}},
        {"room locked",
         "msg_room_srs_status",
         "r1",
         otherText,
         {q("msg_room_srs_status"), q("msg_room_status_other")},
         {{"XmppRoomStatusOtherReasonCallback", q("msg_room_status_other"), true, other,
           withType(confExtra("msg_room_srs_status", otherText), 2)}}},
        {"video opened by a member",
         "msg_room_status",
         "r1",
         byUserText,
         {q("msg_room_status"), q("msg_room_status_other")},
         {{"XmppRoomStatusByUserCallback", q("msg_room_status"), true, byUser,
           withType(confExtra("msg_room_status", byUserText), 0)}}},
        {"room change that is not JSON",
         "msg_room_srs_status",
         "r1",
         q("oops"),
         {q("msg_room_srs_status"), q("msg_room_status_other")},
         {{"XmppRoomStatusOtherReasonCallback", q("msg_room_status_other"), true, json::object(),
           withType(confExtra("msg_room_srs_status", q("oops")), kAllBits)}}},
        {"member change of an unknown kind",
         "msg_room_srs_status",
         "r1",
         q(R"({"chg_reason":"user_chg","actType":7})"),
         {q("msg_room_srs_status"), q("msg_room_status_other")},
         {{"XmppRoomStatusByUserCallback", q("msg_room_srs_status"), true, json::object(),
           withType(confExtra("msg_room_srs_status", q(R"({"chg_reason":"user_chg","actType":7})")), kAllBits)}}},
        {"join reply that is not JSON",
         "answer_join_room",
         "r1",
         q("<html>"),
         {q("answer_join_room")},
         {{"oneShot", q("answer_join_room"), false, "<html>", confExtra("answer_join_room", q("<html>")),
           kRequestFailed},
          {"XmppJoinRoomItemCallback", q("answer_join_room"), false, json::object(),
           confExtra("answer_join_room", q("<html>")), kRequestFailed}}},
    });
}

TEST(ConferenceNotifications, ReplyStatusFollowsReturnCode)
{
    struct Case {
        const char* content;
        bool status;
        json errorInfo; // when the status is false
    };
    const Case cases[] = {
        {R"({"return_code":1})", true, nullptr},
        {R"({"return_code":-2})", true, nullptr},
        {R"({"return_code":0.5})", true, nullptr},
        {R"({"return_code":true})", true, nullptr},
        {R"({"return_code":" +007"})", true, nullptr},
        {R"({"return_code":"yes"})", true, nullptr},
        {R"({"return_code":"True"})", true, nullptr},
        {R"({"return_code":0,"result_code":"roomUserFull"})", false, "roomUserFull"},
        {R"({"return_code":false,"result_code":"password_error"})", false, "password_error"},
        {R"({"return_code":"000"})", false, "请求失败"},
        {R"({"return_code":"no"})", false, "请求失败"},
        {R"({"return_code":null})", false, "请求失败"},
        {R"({"return_code":[1]})", false, "请求失败"},
        {R"({"result_code":"kms_busy"})", false, "kms_busy"},
        {R"({"return_code":0,"result_code":17})", false, 17},
        {R"({"return_code":0,"result_code":{"why":"x"}})", false, {{"why", "x"}}},
        {R"({})", false, "请求失败"},
        {R"([1])", false, "请求失败"},
    };
    for (const auto& c : cases) {
        const auto seen = receive("answer_get_srs_rooms", "r1", q(c.content), {q("answer_get_srs_rooms")});
        ASSERT_EQ(seen.size(), 1u) << c.content;
        EXPECT_EQ(seen[0].status, c.status) << c.content;
        ASSERT_EQ(seen[0].error.has_value(), !c.status) << c.content;
        if (!c.status) {
            EXPECT_EQ(seen[0].error->code, 0) << c.content;
            EXPECT_EQ(seen[0].error->userInfo, (json{{"errorInfo", c.errorInfo}})) << c.content;
        }
    }
}

TEST(ConferenceNotifications, MemberControlCommands)
{
    const std::pair<const char*, int> commands[] = {
        {"cmd_leave_room", 0},    {"cmd_leave_srs_room", 0},    {"cmd_open_video", 1},   {"cmd_open_srs_video", 1},
        {"cmd_close_video", 2},   {"cmd_close_srs_video", 2},   {"cmd_open_mic", 3},     {"cmd_open_srs_mic", 3},
        {"cmd_close_mic", 4},     {"cmd_close_srs_mic", 4},     {"cmd_open_speaker", 5}, {"cmd_open_srs_speaker", 5},
        {"cmd_close_speaker", 6}, {"cmd_close_srs_speaker", 6},
    };
    for (const auto& [action, code] : commands) {
        const auto seen = receive(action, "r1", QString(), {q("Member_Control"), q(action)});
        ASSERT_EQ(seen.size(), 2u) << action;
        for (const auto& d : seen) {
            EXPECT_EQ(d.action, q("Member_Control")) << action;
            EXPECT_EQ(d.content, QStringLiteral("{\"command\":%1}").arg(code)) << action;
            EXPECT_EQ(d.extra, confExtra(action, QString())) << action;
        }
    }
}

TEST(ConferenceNotifications, RoomChangeCodes)
{
    const std::pair<const char*, std::uint64_t> byMember[] = {
        {"act_open_video", 0},
        {"act_open_srs_video", 0},
        {"act_close_video", 1},
        {"act_close_srs_video", 1},
        {"act_open_mic", 2},
        {"act_open_srs_mic", 2},
        {"act_close_mic", 3},
        {"act_close_srs_mic", 3},
        {"act_open_speaker", 4},
        {"act_open_srs_speaker", 4},
        {"act_close_speaker", 5},
        {"act_close_srs_speaker", 5},
        {"act_chg_stType", 6},
        {"act_chg_srs_stType", 6},
        {"act_chg_idType", 7},
        {"act_chg_srs_idType", 7},
        {"act_pause_screen", 8},
        {"act_pause_srs_screen", 8},
        {"act_continue_screen", 9},
        {"act_continue_srs_screen", 9},
        {"act_chat", 10},
        {"act_srs_chat", 10},
        {"act_srs_play", 11},
        {"act_chg_srs_nickName", 12},
        {"act_open_srs_whiteBoard", 13},
        {"act_close_srs_whiteBoard", 14},
        {"act_play", kAllBits},
        {"act_srs_chg_stType", kAllBits},
        {"", kAllBits},
    };
    for (const auto& [act, code] : byMember)
        for (const char* chg : {"user_chg", "user_srs_chg"}) {
            const json body = {{"chg_reason", chg}, {"actType", act}};
            const auto seen = receive("msg_room_srs_status", "r1", QString::fromStdString(body.dump()),
                                      {q("msg_room_srs_status"), q("msg_room_status_other")});
            ASSERT_EQ(seen.size(), 1u) << act;
            EXPECT_EQ(seen[0].op, "XmppRoomStatusByUserCallback") << act;
            EXPECT_EQ(seen[0].extra["type"], code) << act;
        }

    const std::pair<const char*, std::uint64_t> otherCause[] = {
        {"room_chg_host", 0},
        {"room_chg_srs_host", 0},
        {"room_chg_hostAccessLock", 1},
        {"room_chg_srs_hostAccessLock", 1},
        {"room_chg_joinLock", 2},
        {"room_chg_srs_joinLock", 2},
        {"room_chg_mic", 3},
        {"room_chg_srs_mic", 3},
        {"room_chg_psLock", 4},
        {"room_chg_srs_psLock", 4},
        {"act_cohost_set", 5},
        {"act_cohost_srs_set", 5},
        {"act_cohost_cancel", 6},
        {"act_cohost_srs_cancel", 6},
        {"act_presenter_set", 7},
        {"act_presenter_srs_set", 7},
        {"act_presenter_cancel", 8},
        {"act_presenter_srs_cancel", 8},
        {"join_room", 9},
        {"join_srs_room", 9},
        {"leave_room", 10},
        {"leave_srs_room", 10},
        {"room_chg_chat_permission", 11},
        {"room_chg_chat_srs_permission", 11},
        {"room_chg_srs_chat_permission", kAllBits},
        {"USER_CHG", kAllBits},
    };
    for (const auto& [chg, code] : otherCause) {
        const json body = {{"chg_reason", chg}};
        const auto seen = receive("msg_room_status", "r1", QString::fromStdString(body.dump()),
                                  {q("msg_room_status"), q("msg_room_status_other")});
        ASSERT_EQ(seen.size(), 1u) << chg;
        EXPECT_EQ(seen[0].op, "XmppRoomStatusOtherReasonCallback") << chg;
        EXPECT_EQ(seen[0].action, q("msg_room_status_other")) << chg;
        EXPECT_EQ(seen[0].extra["type"], code) << chg;
    }
}
