// Login reports, user, server and call messages turned into deliveries, and
// the response log records and debug lines they leave.

#include "DeliveryRecorder.h"
#include "ModelFixtures.h"

#include "core/Log.h"
#include "signalling/ResponseHandler.h"
#include "signalling/SignalTools.h"
#include "support/ManualClock.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::json;

namespace
{

// Gives a value the compact text a message would carry. Object keys come out in sorted order, so a
// fixture dumped for the input and the same fixture dumped for the expected extra table yield
// identical strings.
QString text(const json& value) { return QString::fromStdString(value.dump()); }

// One row of a table test. Each expected delivery names the kind of callback, the action, the
// status, the value handed over, the extra table and, for a failure, a pair of error code and
// description. A row with no expected deliveries says that the actions in its listen list stay
// silent.
struct MessageCase {
    std::string name;
    // Called by run() while the test's own locals still exist, which is why rows may capture
    // strings such as the query action by reference.
    std::function<void(ResponseHandler&)> input;
    // Actions subscribed with every kind and waited on with a one-shot callback.
    QStringList listen;
    // Compared with everything the recorder saw, so a delivery of an unexpected kind fails the row
    // just as a missing one does.
    std::vector<ExpectedDelivery> expected;
};

// Gives each row its own clock, handler and recorder. A one-shot wait that one row leaves
// unanswered can therefore not be answered by the message of the next, and the order of rows does
// not matter.
void run(const std::vector<MessageCase>& cases)
{
    for (const auto& c : cases) {
        // Declared first and so destroyed last: the handler and the recorder live entirely within
        // the clock's lifetime.
        testsupport::ManualClock clock;
        ResponseHandler h;
        DeliveryRecorder rec(h);
        // Both ways of listening must be set up before the input runs, because the deliveries are
        // compared as soon as it returns. No event loop is run and the clock is not moved in
        // between.
        for (const auto& a : c.listen) {
            rec.subscribeAll(a);
            rec.waitOnce(a);
        }
        c.input(h);
        expectDeliveries(rec.deliveries(), c.expected, c.name);
    }
}

// The first record carries a password that the log test later searches for. The second has the
// number 0 as its state, which the model is expected to hand over as the text "0".
const json kUsers = {{"userinfo", json::array({{{"qpNum", "1001"}, {"psw", "pw-1001"}, {"jid", "1001@x/c1"}},
                                               {{"qpNum", "1002"}, {"state", 0}}})}};
// Holds three secrets: the ice-pwd value and the fingerprint inside the description, and the last
// comma-separated part of turn. The candidate and the relay address stand next to them, so a test
// can tell masking a secret from throwing away the whole text.
const json kOffer = {{"sdpType", "offer"},
                     {"sdp", "v=0\r\no=- 7 2 IN IP4 0.0.0.0\r\na=ice-pwd:ice-secret-1\r\n"
                             "a=fingerprint:sha-256 4F:2A:9C:11\r\na=candidate:1 1 udp 2122260223 10.0.0.7 51234 typ host\r\n"},
                     {"qpNumber", "1001"},
                     {"mediaType", "audio"},
                     {"turn", "turn:t.example:3478,u1,cred-1"}};

// Extra of a user or server message.
json recvExtra(const QString& action, const QString& content)
{
    // The content is the string exactly as sent, even if it could not be parsed: the row that
    // sends the bare word userinfo still expects that word here. Both keys are written
    // unconditionally, so this suits rows whose action and content are not empty.
    return {{"recvAction", action.toStdString()}, {"recvContent", content.toStdString()}};
}

} // namespace

using testsupport::q;

// State 3 answers a login wait with success and a logout wait with failure. State 4 fails the
// login with the reported error, here 13, and also ends the one-shot logout wait with the same
// code and the text "disconnected"; the plain logout subscriber hears nothing then. States 0, 1
// and 2 reach nobody.
TEST(IncomingMessages, LoginReports)
{
    const QString login = q("Base_Login");
    const QString logout = q("Base_Logout");
    // Serves both the row with a null reason and the one with a reason of a space and a line
    // break: neither may produce a loginReason key.
    const json open = {{"loginState", 3}, {"loginError", 0}};
    const json closed = {{"loginState", 4}, {"loginError", 13}, {"loginReason", "x"}};
    // The reason key is missing here as well, yet the error still needs a description, so the row
    // expects code 10 together with a fallback text.
    const json closedBlank = {{"loginState", 4}, {"loginError", 10}};
    run({
        {"open, no reason",
         [](ResponseHandler& h) { h.didXmppLogin(3, 0, QString()); },
         {login, logout},
         {{"oneShot", login, true, json(), open},
          {"plain", login, true, json(), open},
          {"oneShot", logout, false, json(), open},
          {"plain", logout, false, json(), open}}},
        {"open, blank reason left out",
         [](ResponseHandler& h) { h.didXmppLogin(3, 0, q(" \n")); },
         {login},
         {{"oneShot", login, true, json(), open}, {"plain", login, true, json(), open}}},
        // Every other waiting request learns at once that no reply will come.
        {"closed with a reason",
         [](ResponseHandler& h) { h.didXmppLogin(4, 13, q("x")); },
         {login, logout},
         {{"oneShot", login, false, json(), closed, std::pair{13, json("x")}},
          {"plain", login, false, json(), closed, std::pair{13, json("x")}},
          {"oneShot", logout, false, json(), json::object(), std::pair{13, json("disconnected")}}}},
        {"closed without a reason",
         [](ResponseHandler& h) { h.didXmppLogin(4, 10, q("")); },
         {login},
         {{"oneShot", login, false, json(), closedBlank, std::pair{10, json("登录失败")}},
          {"plain", login, false, json(), closedBlank, std::pair{10, json("登录失败")}}}},
        {"starting and opening are only logged",
         [](ResponseHandler& h) {
             // All three states go to the same handler, so a delivery from any of them would break
             // the row. The reason given with state 2 shows that a reason alone does not turn a
             // report into a failure.
             h.didXmppLogin(0, 0, QString());
             h.didXmppLogin(1, 0, QString());
             h.didXmppLogin(2, 0, q("r"));
         },
         {login, logout},
         {}},
        {"send results reach nobody",
         [](ResponseHandler& h) {
             // The action named here is the very one being waited on. The empty expectation thus
             // shows that the outcome of sending is not mistaken for the reply.
             h.didXmppOperatorSuccess(q("get-contact"));
             h.didXmppOperatorError(q("get-contact"), q("not connected"));
         },
         {q("get-contact")},
         {}},
    });
}

// Two actions are turned into models, query_user into a user list and notice_config_info into a
// configuration item, and go to their own callback kinds only. Other actions reach the one-shot
// and plain listeners with the parsed content. A failed model reports code -1 and leaves an empty
// array for users but null for the configuration.
TEST(IncomingMessages, UserAndServerMessages)
{
    const QString query = q("query_user");
    const QString config = q("notice_config_info");
    const QString users = text(kUsers);
    // Valid JSON without a userinfo key. This must fail, whereas a userinfo key holding an empty
    // array succeeds with no users, so receivers can tell "nobody found" from "no usable answer".
    const QString noList = q(R"({"result":"none"})");
    const QString configText = text(fixtures::configItem());
    const QString contacts = q(R"({"contacts":[{"number":"1001"}]})");
    run({
        {"user query with records",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(query, users); },
         {query},
         {{"XmppUserItemsCallback", query, true,
           json::array({{{"qpNum", "1001"}, {"jid", "1001@x/c1"}}, {{"qpNum", "1002"}, {"state", "0"}}}),
           recvExtra(query, users)}}},
        {"user query with an empty list",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(query, q(R"({"userinfo":[]})")); },
         {query},
         {{"XmppUserItemsCallback", query, true, json::array(), recvExtra(query, q(R"({"userinfo":[]})"))}}},
        {"user query without records fails",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(query, noList); },
         {query},
         {{"XmppUserItemsCallback", query, false, json::array(), recvExtra(query, noList), std::pair{-1, json()}}}},
        {"user query that is not JSON fails",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(query, q("userinfo")); },
         {query},
         {{"XmppUserItemsCallback", query, false, json::array(), recvExtra(query, q("userinfo")),
           std::pair{-1, json()}}}},
        {"user query whose records are no list fails",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(query, q(R"({"userinfo":{"qpNum":"1"}})")); },
         {query},
         {{"XmppUserItemsCallback", query, false, json::array(), recvExtra(query, q(R"({"userinfo":{"qpNum":"1"}})")),
           std::pair{-1, json()}}}},
        {"other user messages pass through",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(q("get-contact"), contacts); },
         {q("get-contact")},
         {{"oneShot", q("get-contact"), true, json::parse(contacts.toStdString()),
           recvExtra(q("get-contact"), contacts)},
          {"plain", q("get-contact"), true, json::parse(contacts.toStdString()),
           recvExtra(q("get-contact"), contacts)}}},
        {"empty action and content leave the extra table empty",
         [&](ResponseHandler& h) { h.didXmppRecvUserInfo(q(""), QString()); },
         {},
         {}},
        {"configuration",
         [&](ResponseHandler& h) { h.didXmppRecvServerInfo(config, configText); },
         {config},
         // The parsed reply stands in for the extra table.
         {{"XmppConfigItemCallback", config, true, fixtures::configItem(), fixtures::configItem()}}},
        {"empty configuration",
         [&](ResponseHandler& h) { h.didXmppRecvServerInfo(config, q("{}")); },
         {config},
         {{"XmppConfigItemCallback", config, false, json(), json::object(), std::pair{-1, json()}}}},
        {"configuration that is not JSON",
         [&](ResponseHandler& h) { h.didXmppRecvServerInfo(config, q("{\"sys_config\":")); },
         {config},
         {{"XmppConfigItemCallback", config, false, json(), json(), std::pair{-1, json()}}}},
        {"configuration that is a list",
         [&](ResponseHandler& h) { h.didXmppRecvServerInfo(config, q("[1]")); },
         {config},
         {{"XmppConfigItemCallback", config, false, json(), json(), std::pair{-1, json()}}}},
        {"other server messages pass through",
         [&](ResponseHandler& h) { h.didXmppRecvServerInfo(q("notice_member_info"), q(R"({"n":1})")); },
         {q("notice_member_info")},
         {{"oneShot", q("notice_member_info"), true, {{"n", 1}}, recvExtra(q("notice_member_info"), q(R"({"n":1})"))},
          {"plain", q("notice_member_info"), true, {{"n", 1}}, recvExtra(q("notice_member_info"), q(R"({"n":1})"))}}},
    });
}

// Call messages take three routes. The two session descriptions go to the SDP callback,
// microphone, video and screen actions are renamed to a status action with a number, and the rest
// keep their own name. An answer that cannot be parsed still counts as a success, with an empty
// item.
TEST(IncomingMessages, CallMessages)
{
    const QString offer = text(kOffer);
    const QString from = q("1001@x/c1");
    // Builds the extra table that belongs to call() below. The sid and version are fixed in both
    // places and have to be changed together.
    auto callExtra = [&](const char* action, const QString& content, bool withFrom = true) {
        json extra = {{"sid", "s-7"}, {"version", "2.1"}, {"recvAction", action}};
        if (withFrom)
            extra["from"] = from.toStdString();
        // isEmpty() holds for a null string and for an empty one, so a row sent without content
        // expects no recvContent key rather than an empty value.
        if (!content.isEmpty())
            extra["recvContent"] = content.toStdString();
        return extra;
    };
    // The returned closure copies the action, content and sender. They are parameters that no
    // longer exist when run() invokes it, so capturing them by reference would leave it dangling.
    auto call = [&](const char* action, const QString& content, const QString& sender) {
        return [=](ResponseHandler& h) { h.didXmppRecvCallInfo(q(action), sender, q("s-7"), q("2.1"), content); };
    };
    // Status rows listen to both names, so a message filed under the wrong one shows up as a wrong
    // delivery. The numbers are 0 for open-video, 4 for close-mic, 6 for screen_start and 8 for
    // screen_pause: screen actions do not start again from 0.
    const QStringList statusActions = {q("Device_Status"), q("Screen_Status")};
    run({
        {"offer",
         call("session-initiate", offer, from),
         {q("session-initiate")},
         {{"XmppSDPItemCallback", q("session-initiate"), true, kOffer, callExtra("session-initiate", offer)}}},
        {"answer that is not JSON gives an empty item",
         call("session-accept", q("v=0"), from),
         {q("session-accept")},
         {{"XmppSDPItemCallback", q("session-accept"), true, json::object(), callExtra("session-accept", q("v=0"))}}},
        {"screen pause keeps its index",
         call("screen_pause", QString(), from),
         statusActions + QStringList{q("screen_pause")},
         {{"oneShot", q("Screen_Status"), true, {{"status", 8}}, callExtra("screen_pause", QString())},
          {"plain", q("Screen_Status"), true, {{"status", 8}}, callExtra("screen_pause", QString())}}},
        {"screen start is the first screen action",
         call("screen_start", QString(), from),
         statusActions,
         {{"oneShot", q("Screen_Status"), true, {{"status", 6}}, callExtra("screen_start", QString())},
          {"plain", q("Screen_Status"), true, {{"status", 6}}, callExtra("screen_start", QString())}}},
        {"microphone closed",
         call("close-mic", QString(), from),
         statusActions,
         {{"oneShot", q("Device_Status"), true, {{"status", 4}}, callExtra("close-mic", QString())},
          {"plain", q("Device_Status"), true, {{"status", 4}}, callExtra("close-mic", QString())}}},
        {"video opened by an empty sender",
         call("open-video", QString(), q("")),
         statusActions,
         {{"oneShot", q("Device_Status"), true, {{"status", 0}}, callExtra("open-video", QString(), false)},
          {"plain", q("Device_Status"), true, {{"status", 0}}, callExtra("open-video", QString(), false)}}},
        {"hang-up passes through",
         call("session-terminate", q(R"({"reason":"busy"})"), from),
         {q("session-terminate")},
         {{"oneShot",
           q("session-terminate"),
           true,
           {{"reason", "busy"}},
           callExtra("session-terminate", q(R"({"reason":"busy"})"))},
          {"plain",
           q("session-terminate"),
           true,
           {{"reason", "busy"}},
           callExtra("session-terminate", q(R"({"reason":"busy"})"))}}},
        {"an unknown action passes through",
         call("synergy", q("x"), from),
         {q("synergy")},
         {{"oneShot", q("synergy"), true, "x", callExtra("synergy", q("x"))},
          {"plain", q("synergy"), true, "x", callExtra("synergy", q("x"))}}},
    });
}

// The other tests compare parsed values, which would hide a change of spacing. Here the text
// itself is compared, for each of the four receiving entry points.
TEST(IncomingMessages, UnknownActionsPassTheirContentUnchanged)
{
    testsupport::ManualClock clock;
    // The odd spacing is the point. Parsing and dumping this again would give {"a":"x/y","b":[1]},
    // which is equal as JSON but not as text.
    const QString content = q(" { \"a\" : \"x/y\" ,\"b\":[ 1 ] } ");
    const QString action = q("future_action");
    const std::vector<std::function<void(ResponseHandler&)>> receivers = {
        [&](ResponseHandler& h) { h.didXmppRecvUserInfo(action, content); },
        [&](ResponseHandler& h) { h.didXmppRecvServerInfo(action, content); },
        [&](ResponseHandler& h) { h.didXmppRecvCallInfo(action, q("p@x"), q("s"), q("1"), content); },
        [&](ResponseHandler& h) { h.didXmppRecvConfInfo(action, q("r1"), content); },
    };
    for (const auto& receive : receivers) {
        // A new handler for each entry point, so that every message finds a one-shot wait that has
        // not been used up.
        ResponseHandler h;
        DeliveryRecorder rec(h);
        rec.subscribeAll(action);
        rec.waitOnce(action);
        receive(h);
        const auto seen = rec.deliveries();
        // One delivery for the one-shot wait and one for the plain subscriber. The model callbacks
        // that subscribeAll() also registers must stay out of it, as nothing is known about this
        // action.
        ASSERT_EQ(seen.size(), 2u);
        for (const auto& d : seen) {
            EXPECT_EQ(d.content, content);
            EXPECT_TRUE(d.status);
            EXPECT_EQ(d.extra["recvContent"], content.toStdString());
        }
    }
}

// Sends five received messages and two send results through a single handler. It then checks the
// order of records and deliveries, the shape of the records, and that secrets are masked in the
// log but the rest of each message is kept.
TEST(IncomingMessages, EachMessageIsRecordedOnceBeforeItsDeliveriesWithSecretsReplaced)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    // Filled by the record callback and by the delivery callbacks alike. Separate counters would
    // show how many of each there were, but not that the record came first.
    std::vector<std::string> order;
    std::vector<json> records;
    h.setRespLogCallback([&](const json& record) {
        order.push_back("record");
        records.push_back(record);
    });
    DeliveryRecorder rec(h);
    // The second parameter is generic because each kind of callback hands over its own type of
    // value; one lambda can so be registered for all five.
    auto mark = [&](bool, const auto&, const json&, SignalErrorRef) { order.push_back("delivery"); };
    h.addCallback(q("order"), q("Base_Login"), mark);
    h.addUsersCallback(q("order"), q("query_user"), mark);
    h.addConfigInfoCallback(q("order"), q("notice_config_info"), mark);
    h.addP2PSDPCallback(q("order"), q("session-initiate"), mark);
    h.addJoinRoomCallback(q("order"), q("answer_join_srs_room"), mark);
    // Keeps the delivered user list for the check at the end. The recorder does not write to the
    // order list, so this second subscription leaves the expected sequence alone.
    rec.subscribeAll(q("query_user"));

    QStringList lines;
    auto watch = Log::observeLines([&](int, const QString& line) { lines.push_back(line); });

    // The password lies two objects deep, so masking only the top-level keys would let it through.
    const QString joinContent = q(R"({"return_code":1,"roomInfo":{"room_status":{"password":"room-pw"}}})");
    h.didXmppLogin(4, 4, q("not-authorized"));
    h.didXmppRecvUserInfo(q("query_user"), text(kUsers));
    h.didXmppRecvServerInfo(q("notice_config_info"), q("{}"));
    // The null sid is deliberate: its record must then have no recvSid key.
    h.didXmppRecvCallInfo(q("session-initiate"), q("1001@x/c1"), QString(), q("2.1"), text(kOffer));
    h.didXmppRecvConfInfo(q("answer_join_srs_room"), q("r1"), joinContent);
    h.didXmppOperatorSuccess(q("m"));
    h.didXmppOperatorError(q("m"), q("e"));
    // Ends the collection before the checks, so the list holds just the lines of the seven calls
    // above.
    watch.dispose();

    // Has to stop the test on failure, because the checks below index up to records[4].
    ASSERT_EQ(records.size(), 5u) << "send results write no record";
    const std::vector<std::string> recordThenDelivery = {"record",   "delivery", "record",   "delivery", "record",
                                                         "delivery", "record",   "delivery", "record",   "delivery"};
    EXPECT_EQ(order, recordThenDelivery);
    // Compared as a whole, so an added key fails too. Most later records are checked by single
    // keys only, since their content is a masked copy of a long text.
    EXPECT_EQ(records[0], (json{{"desc", "接收到登录状态变化结果"},
                                {"loginState", 4},
                                {"loginError", 4},
                                {"loginReason", "not-authorized"}}));
    EXPECT_EQ(records[1]["desc"], "接收到用户信息结果");
    // The empty configuration is delivered as a failure, but its record is that of any received
    // message.
    EXPECT_EQ(records[2],
              (json{{"desc", "接收到服务端下发消息"}, {"recvAction", "notice_config_info"}, {"recvContent", "{}"}}));
    EXPECT_EQ(records[3]["desc"], "接收到p2p请求结果");
    EXPECT_FALSE(records[3].contains("recvSid")) << "an absent value is left out";
    EXPECT_EQ(records[3]["recvFrom"], "1001@x/c1");
    EXPECT_EQ(records[4]["desc"], "接收到会议请求结果");
    EXPECT_EQ(records[4]["recvRoom"], "r1");

    // The records and lines keep the messages but none of their secrets.
    const std::string all = json(records).dump();
    // These come from the user record, the relay text, the nested room password and the session
    // description. None contains a character that JSON escapes, so a plain search of the dump
    // finds them at any depth, even within a recvContent string.
    for (const char* secret : {"pw-1001", "cred-1", "room-pw", "ice-secret-1", "4F:2A:9C:11"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        for (const auto& line : lines)
            EXPECT_FALSE(line.contains(q(secret))) << secret << " in " << line.toStdString();
    }
    // Without these checks, a record that dropped its whole content would also pass the search for
    // secrets.
    EXPECT_NE(all.find("1001@x/c1"), std::string::npos);
    EXPECT_NE(all.find("turn:t.example:3478"), std::string::npos);
    // The call's description keeps what a reader needs: the hash name and the candidates.
    EXPECT_NE(all.find("a=fingerprint:sha-256 ***"), std::string::npos);
    EXPECT_NE(all.find("10.0.0.7 51234 typ host"), std::string::npos);
    // Receivers still get the message as it came.
    for (const auto& d : rec.deliveries()) {
        if (d.op == "XmppUserItemsCallback") {
            EXPECT_EQ(d.model[0]["psw"], "pw-1001");
        }
    }
}
