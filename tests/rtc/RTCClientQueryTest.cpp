// The facade's queries and the connection settings, on fakes and a manual clock.

#include "RtcFixture.h"

#include "core/Settings.h"
#include "rtc/RtcXmppSettings.h"
#include "signalling/ResponseHandler.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppUserItem.h"
#include "support/ManualClock.h"

#include "core/UserDefaults.h"

using nlohmann::json;
using rtctest::RtcFixture;

namespace {

// Builds the record through the model's own dictionary reader, so that it has the form of a parsed
// reply. The number is what a reply is matched by; the jid is what may become the own identity.
std::shared_ptr<XmppUserItem> userRecord(const QString& number, const QString& jid)
{
    return XmppUserItem::modelObjectWithDictionary(
        json{{"qpNum", number.toStdString()}, {"jid", jid.toStdString()}, {"state", "1"}});
}

// What one user-query completion received.
struct UserReply {
    // Counted rather than flagged, so that a test can tell a completion that ran twice from one
    // that ran once.
    int calls = 0;
    bool status = false;
    QString firstNumber;
    QString errorInfo;
    // Whether the own identity was already set when the completion ran.
    std::optional<QString> jidSeen;
};

} // namespace

// A logged-in client on a fake connection: a test reads the requests that were sent, delivers the
// replies by hand and moves the time itself. Nothing here depends on a server or on real seconds
// passing.
class RTCClientQueries : public RtcFixture {
protected:
    void SetUp() override
    {
        makeClient();
        setUpWithLog();
        // The own account is known from the login.
        client->login("8001", "pw", RTCResourceType::macOS, {});
        // Waits until the login's own sends are through, so that they cannot turn up later among
        // the requests a test looks at, for example as the last one sent.
        ASSERT_TRUE(xmpp->waitForSent(2));
    }

    // The completion keeps a reference to the reply, which must therefore live as long as the
    // query may still be answered. A second call would overwrite the fields and raise the count.
    XmppUserItemsCallback userCompletion(UserReply& reply)
    {
        return [this, &reply](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users, const json&,
                              SignalErrorRef error) {
            ++reply.calls;
            reply.status = status;
            // Both an empty list and a record without a number give an empty string, so the first
            // user is not touched unless there is one.
            reply.firstNumber = users.empty() || !users[0]->qpNum ? QString() : *users[0]->qpNum;
            reply.errorInfo = error ? error->errorInfo() : QString();
            // Copied at this moment, because a look at the room after the delivery could not tell
            // whether the identity was set before or after the completion.
            reply.jidSeen = room->jidValue;
        };
    }

    // The client holds one subscription per reply type under its own description, for as long as a
    // query of that type waits. Tests use this to see that no handler is left behind.
    bool subscribedTo(const QString& type) { return xmpp->hasSubscription(client->description(), type); }

    // As a member it is constructed before SetUp() runs, so it is already there when the client is
    // created.
    testsupport::ManualClock clock;
};

TEST_F(RTCClientQueries, OwnUserQuerySetsTheIdentityBeforeItsCompletion)
{
    UserReply reply;
    client->queryUserInfo("", userCompletion(reply));
    const auto sent = xmpp->sentOfKind("QueryUserRequest");
    ASSERT_EQ(sent.size(), 1u);
    // The empty number goes out as it is and stands for the own account; the number known from the
    // login is not filled in.
    EXPECT_EQ(sent[0].fields, json({{"qpNumber", ""}, {"reqTurn", true}, {"shareScreen", true}}));
    EXPECT_EQ(reported().back(), json({{"message", "查询用户信息"}, {"number", ""}}));
    EXPECT_TRUE(subscribedTo("query_user"));

    // The reply is handled within this call, so the checks can follow without a wait.
    xmpp->deliverUsers("query_user", true, {userRecord("8001", "8001@localhost/ZT")});
    EXPECT_EQ(reply.calls, 1);
    EXPECT_TRUE(reply.status);
    // Compares what the completion saw, which proves the order: identity first, then completion.
    EXPECT_EQ(reply.jidSeen, QStringLiteral("8001@localhost/ZT"));
    ASSERT_TRUE(p2p->curUser);
    EXPECT_EQ(p2p->curUser->qpNum, QStringLiteral("8001"));
    // The only waiting query has been answered, so the subscription must be gone.
    EXPECT_FALSE(subscribedTo("query_user"));
}

TEST_F(RTCClientQueries, RepliesGoToTheQueryTheyAnswerAndStrayOnesToNone)
{
    UserReply own, other;
    client->queryUserInfo("", userCompletion(own));
    client->queryUserInfo("8002", userCompletion(other));

    // The dial's own query for someone else completes nothing here.
    xmpp->deliverUsers("query_user", true, {userRecord("8999", "8999@localhost")});
    // 8999 is neither the own number nor 8002, so both queries go on waiting.
    EXPECT_EQ(own.calls + other.calls, 0);
    EXPECT_FALSE(room->jidValue);

    // Answered in reverse order, each reaches its own caller.
    xmpp->deliverUsers("query_user", true, {userRecord("8002", "8002@localhost/x")});
    // The record's number picks the query: 8002 goes to the second one although the own query is
    // older.
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(other.firstNumber, "8002");
    EXPECT_EQ(own.calls, 0);
    EXPECT_FALSE(room->jidValue) << "another user's record set the own identity";
    EXPECT_FALSE(p2p->curUser);
    // The own query still waits. Ending the subscription with the first answer would lose its
    // reply.
    EXPECT_TRUE(subscribedTo("query_user"));

    // The own query was sent with an empty number, so this record can only be matched through
    // 8001, the number given at login.
    xmpp->deliverUsers("query_user", true, {userRecord("8001", "8001@localhost/ZT")});
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(room->jidValue, QStringLiteral("8001@localhost/ZT"));
    EXPECT_FALSE(subscribedTo("query_user"));

    // Nothing waits any more: a late reply reaches nobody.
    EXPECT_EQ(xmpp->deliverUsers("query_user", true, {userRecord("8002", "x")}), 0);
    EXPECT_EQ(other.calls, 1);
}

TEST_F(RTCClientQueries, AReplyWithoutUsersAnswersTheOldestAndSetsNothing)
{
    UserReply own, other;
    client->queryUserInfo("", userCompletion(own));
    client->queryUserInfo("8002", userCompletion(other));
    // Without a record there is no number to match, so the failure goes to the query that has
    // waited longest, here the own one.
    xmpp->deliverUsers("query_user", false, {}, SignalError::withoutInfo(-1));
    EXPECT_EQ(own.calls, 1);
    EXPECT_FALSE(own.status);
    EXPECT_EQ(other.calls, 0);
    // A failed answer to the own query must not touch the identity or the current user.
    EXPECT_FALSE(room->jidValue);
    EXPECT_FALSE(p2p->curUser);
}

TEST_F(RTCClientQueries, QueriesFailAfterFifteenSecondsOnTheClock)
{
    UserReply user;
    int configCalls = 0, memberCalls = 0;
    QString configError, memberError;
    client->queryUserInfo("8002", userCompletion(user));
    client->queryConfigInfo("8001", [&](bool status, const std::shared_ptr<XmppConfigItem>&, const json&,
                                        SignalErrorRef e) {
        ++configCalls;
        EXPECT_FALSE(status);
        configError = e ? e->errorInfo() : QString();
    });
    client->queryMemberInfo("8001", [&](bool status, const std::optional<QString>&, const json&, SignalErrorRef e) {
        ++memberCalls;
        EXPECT_FALSE(status);
        memberError = e ? e->errorInfo() : QString();
    });
    // The three queries start at the same clock time and fall due together: nothing at 14999 ms,
    // all of them with the one millisecond that makes 15000.
    clock.advance(std::chrono::milliseconds(14999));
    EXPECT_EQ(user.calls + configCalls + memberCalls, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(user.calls, 1);
    EXPECT_EQ(user.errorInfo, ResponseHandler::timeoutErrorInfo);
    EXPECT_EQ(configCalls, 1);
    EXPECT_EQ(configError, ResponseHandler::timeoutErrorInfo);
    EXPECT_EQ(memberCalls, 1);
    EXPECT_EQ(memberError, ResponseHandler::timeoutErrorInfo);
    // A time-out has to end the subscription just as a reply does.
    for (const char* type : {"query_user", "notice_config_info", "notice_member_info"})
        EXPECT_FALSE(subscribedTo(type)) << type;

    // A reply after the time-out completes nothing a second time.
    xmpp->deliverUsers("query_user", true, {userRecord("8002", "x")});
    EXPECT_EQ(user.calls, 1);
    // An answered query leaves no time-out behind.
    UserReply answered;
    client->queryUserInfo("8003", userCompletion(answered));
    xmpp->deliverUsers("query_user", true, {userRecord("8003", "x")});
    // Goes past the 15 second limit. A time-out still pending would raise the count to 2 and turn
    // the status to false.
    clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(answered.calls, 1);
    EXPECT_TRUE(answered.status);
}

TEST_F(RTCClientQueries, AQueryThatCannotBeSentFailsAtOnce)
{
    xmpp->setSendsSucceed(false);
    UserReply user;
    client->queryUserInfo("8002", userCompletion(user));
    // The completion has already run inside the query call, with no reply delivered and the clock
    // not moved. Callers must be ready for that.
    EXPECT_EQ(user.calls, 1);
    EXPECT_EQ(user.errorInfo, ResponseHandler::notSentErrorInfo);
    // The subscription made for the reply has to be taken back when the send fails.
    EXPECT_FALSE(subscribedTo("query_user"));
    int tokenCalls = 0;
    client->requestWebToken([&](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
        ++tokenCalls;
        EXPECT_FALSE(status);
    });
    EXPECT_EQ(tokenCalls, 1);
    // The failed sends must not leave time-outs that would report the same failure again.
    clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(user.calls, 1);
    EXPECT_EQ(tokenCalls, 1);
}

TEST_F(RTCClientQueries, TheTokenIsStoredOnlyFromAStringVwtAndTheCompletionAlwaysRuns)
{
    // Each row gives the reply's status and content and the token expected in the room. Storing
    // needs three things at once: a successful status, content that is a JSON object, and a vwt
    // that is a string.
    const struct {
        const char* name;
        bool status;
        std::optional<QString> content;
        std::optional<QString> stored;
    } cases[] = {
        {"valid", true, QStringLiteral(R"({"vwt":"tok-1"})"), QStringLiteral("tok-1")},
        {"not JSON", true, QStringLiteral("vwt=tok"), std::nullopt},
        {"JSON array", true, QStringLiteral(R"(["vwt"])"), std::nullopt},
        {"no vwt", true, QStringLiteral(R"({"token":"t"})"), std::nullopt},
        {"vwt a number", true, QStringLiteral(R"({"vwt":7})"), std::nullopt},
        {"failed reply", false, QStringLiteral(R"({"vwt":"tok-2"})"), std::nullopt},
        {"no content", true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, otherwise the token stored by the first one would still be there
        // in the cases that must store none.
        room->tokenValue.reset();
        int calls = 0;
        std::optional<QString> contentSeen;
        client->requestWebToken([&](bool status, const std::optional<QString>& content, const json&, SignalErrorRef) {
            ++calls;
            // The completion gets the reply's own status: content without a usable token does not
            // turn a success into a failure.
            EXPECT_EQ(status, c.status);
            contentSeen = content;
        });
        const auto sent = xmpp->sent().back();
        EXPECT_EQ(sent.recvType, "get-webtoken");
        EXPECT_EQ(sent.reqType, 0u);
        EXPECT_EQ(sent.reqSubType, 2u);
        EXPECT_TRUE(sent.withCallback);
        xmpp->deliver("get-webtoken", c.status, c.content);
        EXPECT_EQ(calls, 1);
        // The content is handed on unchanged, even where it is not JSON or is absent.
        EXPECT_EQ(contentSeen, c.content);
        EXPECT_EQ(room->tokenValue, c.stored);
    }
    // No token request logs a record (the reply holds the token).
    for (const auto& r : reported())
        EXPECT_EQ(r.dump().find("tok-"), std::string::npos);
}

TEST_F(RTCClientQueries, ATokenRequestWithoutReplyFailsOnce)
{
    int calls = 0;
    client->requestWebToken([&](bool status, const std::optional<QString>&, const json&, SignalErrorRef e) {
        ++calls;
        EXPECT_FALSE(status);
        EXPECT_EQ(e->errorInfo(), ResponseHandler::timeoutErrorInfo);
    });
    // Lands exactly on the limit, which already counts as timed out.
    clock.advance(std::chrono::seconds(15));
    EXPECT_EQ(calls, 1);
    // The late reply is well formed and successful, so only the query having ended keeps the
    // completion from running again.
    xmpp->deliver("get-webtoken", true, QStringLiteral(R"({"vwt":"late"})"));
    EXPECT_EQ(calls, 1);
}

TEST_F(RTCClientQueries, RoomQueryAlwaysAsksForRoomMinusOne)
{
    client->queryRoomInfo("9001", "8001");
    const auto sent = xmpp->sentOfKind("RoomInfoRequest");
    ASSERT_EQ(sent.size(), 1u);
    // The room given by the caller does not reach the request, which carries "-1" in its place;
    // 9001 appears in the log record alone.
    EXPECT_EQ(sent[0].fields, json({{"roomId", "-1"}, {"qpNumber", "8001"}}));
    EXPECT_EQ(sent[0].serverType, 1u);
    EXPECT_EQ(sent[0].recvType, "answer_get_rooms");
    // Nobody waits for this answer through the query: it takes no completion, sends without a
    // callback and leaves no subscription.
    EXPECT_FALSE(sent[0].withCallback);
    EXPECT_EQ(reported().back(), json({{"message", "查询房间信息"}, {"roomId", "9001"}, {"qpNumber", "8001"}}));
    EXPECT_FALSE(subscribedTo("answer_get_rooms"));
}

TEST_F(RTCClientQueries, ConfigAndMemberRepliesAnswerTheOldestQuery)
{
    std::vector<int> configOrder;
    // The index is captured by value, so that each completion records its own place; the list is
    // shared by reference.
    for (int i = 0; i < 2; ++i)
        client->queryConfigInfo("8001", [&, i](bool status, const std::shared_ptr<XmppConfigItem>& item, const json&,
                                               SignalErrorRef) {
            EXPECT_TRUE(status);
            EXPECT_TRUE(item);
            configOrder.push_back(i);
        });
    const auto sent = xmpp->sentOfKind("QueryConfigRequest");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fields, json({{"ver", 1}, {"qpNumber", "8001"}}));
    EXPECT_EQ(sent[0].recvType, "notice_config_info");
    EXPECT_EQ(reported().back(), json({{"message", "查询配置信息"}, {"ownNumber", "8001"}}));
    // The completions check only that an item arrives, so its content does not matter.
    const auto item = XmppConfigItem::modelObjectWithDictionary(json{{"x", 1}});
    xmpp->deliverConfig("notice_config_info", true, item);
    xmpp->deliverConfig("notice_config_info", true, item);
    // Unlike user records, these replies are not matched by a number; the order 0, 1 shows that
    // the older query is served first.
    EXPECT_EQ(configOrder, std::vector<int>({0, 1}));
    EXPECT_FALSE(subscribedTo("notice_config_info"));

    const std::size_t recordsBefore = reported().size();
    std::optional<QString> member;
    client->queryMemberInfo("8001", [&](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
        member = content;
    });
    EXPECT_EQ(reported().size(), recordsBefore); // no record
    const auto memberSent = xmpp->sentOfKind("QueryMemberRequest");
    ASSERT_EQ(memberSent.size(), 1u);
    EXPECT_EQ(memberSent[0].fields, json({{"ver", 1}, {"qpNumber", "8001"}}));
    // The content reaches the caller as the text that was delivered, not as a parsed object.
    xmpp->deliver("notice_member_info", true, QStringLiteral("{\"m\":1}"));
    EXPECT_EQ(member, QStringLiteral("{\"m\":1}"));
    EXPECT_FALSE(subscribedTo("notice_member_info"));
}

TEST(RtcXmppSettings, AbsentAndBadValuesGiveTheConnectionDefaults)
{
    const XmppConfiguration defaults;
    // Starts from values that differ from the defaults, so that a field that was reset can be told
    // from one that was kept: domain and ping interval must return to the default, version and
    // connect time-out must stay.
    XmppConfiguration base;
    base.domain = "old";
    base.pingIntervalMs = 1;
    base.signallingVersion = "2.0";
    base.connectTimeoutMs = 777;

    // Absent keys.
    for (const char* k : {Settings::xmppDomainKey, Settings::xmppServiceJidKey, Settings::xmppPingIntervalKey,
                          Settings::xmppPingTimeoutKey, Settings::xmppCAFileKey, Settings::xmppPlainOnLoopbackKey})
        UserDefaults::remove(QString::fromLatin1(k));
    // An absent key gives the default and not the value in base: the interval becomes 30000, not
    // 1.
    XmppConfiguration c = xmppConfigurationFromSettings(base);
    EXPECT_EQ(c.domain, defaults.domain);
    EXPECT_EQ(c.serviceJid, defaults.serviceJid);
    EXPECT_EQ(c.pingIntervalMs, 30000);
    EXPECT_EQ(c.pingTimeoutMs, 10000);
    EXPECT_EQ(c.caFile, QString());
    EXPECT_FALSE(c.allowPlainOnLoopback);
    // Fields that are not settings stay.
    EXPECT_EQ(c.signallingVersion, "2.0");
    EXPECT_EQ(c.connectTimeoutMs, 777);

    // Unreadable values.
    const std::pair<const char*, QVariant> bad[] = {
        {Settings::xmppDomainKey, QStringLiteral("   ")},       {Settings::xmppPingIntervalKey, QStringLiteral("abc")},
        {Settings::xmppPingTimeoutKey, QStringLiteral("0")},    {Settings::xmppPlainOnLoopbackKey, QStringLiteral("yes")},
        {Settings::xmppCAFileKey, QStringLiteral("")},
    };
    for (const auto& [k, v] : bad)
        UserDefaults::set(QString::fromLatin1(k), v);
    // The interval stands at -5 when the settings are read; a negative number gives the default of
    // 30000.
    UserDefaults::set(QString::fromLatin1(Settings::xmppPingIntervalKey), -5);
    c = xmppConfigurationFromSettings(base);
    EXPECT_EQ(c.domain, defaults.domain);
    EXPECT_EQ(c.pingIntervalMs, 30000);
    // A time-out of 0 is refused and becomes 10000, whereas an interval of 0 is accepted further
    // down.
    EXPECT_EQ(c.pingTimeoutMs, 10000);
    // The text "yes" does not switch plain logins on.
    EXPECT_FALSE(c.allowPlainOnLoopback);
    EXPECT_EQ(c.caFile, QString());

    // Good values, through the typed accessors.
    Settings::setXmppDomain(QStringLiteral("example.org"));
    Settings::setXmppServiceJid(QStringLiteral("svc@example.org"));
    // Zero is a valid interval and must come back as 0, not as the default.
    Settings::setXmppPingIntervalMs(0);
    Settings::setXmppPingTimeoutMs(2500);
    Settings::setXmppCAFile(QStringLiteral("/etc/ca.pem"));
    Settings::setXmppPlainOnLoopback(true);
    c = xmppConfigurationFromSettings(base);
    EXPECT_EQ(c.domain, "example.org");
    EXPECT_EQ(c.serviceJid, "svc@example.org");
    EXPECT_EQ(c.pingIntervalMs, 0);
    EXPECT_EQ(c.pingTimeoutMs, 2500);
    EXPECT_EQ(c.caFile, "/etc/ca.pem");
    EXPECT_TRUE(c.allowPlainOnLoopback);

    // The store is shared by the whole process, so the keys are removed again to keep these values
    // out of other tests.
    for (const char* k : {Settings::xmppDomainKey, Settings::xmppServiceJidKey, Settings::xmppPingIntervalKey,
                          Settings::xmppPingTimeoutKey, Settings::xmppCAFileKey, Settings::xmppPlainOnLoopbackKey})
        UserDefaults::remove(QString::fromLatin1(k));
}
