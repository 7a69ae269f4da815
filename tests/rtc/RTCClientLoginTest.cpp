// Login, logout and presence of the facade, on fakes.

#include "RtcFixture.h"

#include "core/Settings.h"
#include "signalling/ResponseHandler.h"
#include "support/WaitBound.h"

#include <QStringList>

#include <condition_variable>

using nlohmann::json;
using rtctest::RtcFixture;

namespace {

// Collects completions from any thread.
class Completions {
public:
    // The returned callback keeps a pointer to this object, so the object must outlive every
    // request that may still answer. The error is reduced to its text at once, and the reply's
    // JSON is not kept.
    XmppResponseCallback callback(const QString& name)
    {
        return [this, name](bool status, const std::optional<QString>& content, const json&, SignalErrorRef error) {
            std::lock_guard guard(mutex);
            items.push_back({name, status, content, error ? error->errorInfo() : QString()});
            changed.notify_all();
        };
    }
    // Returns false if the bound passes first. Completions that arrived before the call count too,
    // because the condition is checked before waiting.
    bool waitFor(std::size_t count)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::milliseconds(testsupport::waitBound(5000)), [&] { return items.size() >= count; });
    }
    struct Item {
        QString name;
        bool status;
        std::optional<QString> content;
        QString errorInfo;
    };
    // Returns a copy made under the lock, so a test can index it while further completions arrive.
    std::vector<Item> all()
    {
        std::lock_guard guard(mutex);
        return items;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Item> items;
};

} // namespace

class RTCClientLogin : public RtcFixture {};

// A login without a host or an application version must fail through its completion, with nothing
// sent and nothing logged.
TEST_F(RTCClientLogin, WithoutHostOrVersionFailsAtOnceAndSendsNothing)
{
    const struct {
        const char* name;
        bool setUp;
        std::optional<QString> version;
    } cases[] = {
        {"before setup", false, QStringLiteral("3.1.4")},
        {"no application version", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The records outlive the client made for each case, so old ones would spoil the check for
        // an empty report.
        records.clear();
        makeClient(RTCPresenceStatus::online, RTCPresenceStatus::online, c.version);
        if (c.setUp)
            setUpWithLog();
        Completions done;
        client->login("8001", "secret", RTCResourceType::macOS, done.callback("login"));
        // Read without waiting on purpose: the completion must already have run when login()
        // returns.
        const auto items = done.all();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(items[0].status);
        EXPECT_EQ(items[0].errorInfo, RTCClient::notConfiguredErrorInfo);
        EXPECT_TRUE(xmpp->sentOfKind("LoginRequest").empty());
        EXPECT_TRUE(reported().empty());
    }
}

// Checks the login request field by field, that the connection settings go in before it, and that
// the reply comes back to the caller.
TEST_F(RTCClientLogin, SendsTheRequestWithTheSettingsInstalledFirst)
{
    // The resource travels as a number: macOS as 0 and iOS as 4.
    const struct {
        RTCResourceType resource;
        int code;
    } cases[] = {{RTCResourceType::macOS, 0}, {RTCResourceType::iOS, 4}};
    // Set before the login, since the client hands these values to the connection when it logs in.
    Settings::setXmppPlainOnLoopback(true);
    Settings::setXmppServiceJid(QStringLiteral("svc@localhost/sim"));
    for (const auto& c : cases) {
        makeClient();
        setUpWithLog();
        Completions done;
        client->login("8001", "s3cr3t-pw", c.resource, done.callback("login"));
        ASSERT_TRUE(xmpp->waitForSent(2)); // the presence, then the login
        const auto logins = xmpp->sentOfKind("LoginRequest");
        ASSERT_EQ(logins.size(), 1u);
        const auto& login = logins[0];
        EXPECT_EQ(login.recvType, "Base_Login");
        EXPECT_EQ(login.reqType, 0u);
        EXPECT_EQ(login.reqSubType, 0u);
        // The whole object is compared, so an extra field fails as well. Server, port and version
        // are not arguments of login(); the client has to add them itself.
        EXPECT_EQ(login.fields, json({{"userName", "8001"}, {"password", "s3cr3t-pw"}, {"server", "127.0.0.1"},
                                      {"port", 5222}, {"version", "3.1.4"}, {"resource", c.code}}));
        // The connection took the settings before the login left.
        const QStringList entries = log->entries();
        const auto configured = entries.indexOf("xmpp setConfiguration");
        // indexOf() gives -1 when the entry is missing, and the test must stop before using that
        // as an index.
        ASSERT_GE(configured, 0);
        // The login has to be the very next entry, so nothing else may be sent between the
        // settings and the request.
        EXPECT_TRUE(entries[configured + 1].startsWith("xmpp send LoginRequest"));
        EXPECT_TRUE(xmpp->lastConfiguration().allowPlainOnLoopback);
        EXPECT_EQ(xmpp->lastConfiguration().serviceJid, "svc@localhost/sim");

        // The reply reaches the completion unchanged.
        xmpp->deliver("Base_Login", true, QStringLiteral("ok"), json{{"loginState", 3}});
        ASSERT_TRUE(done.waitFor(1));
        EXPECT_TRUE(done.all()[0].status);
        EXPECT_EQ(done.all()[0].content, QStringLiteral("ok"));
    }
    // These settings are not tied to one client, so they are reset to keep them out of later
    // tests.
    Settings::setXmppPlainOnLoopback(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
}

// Checks what a login leaves in the application's log.
TEST_F(RTCClientLogin, TheRecordNamesTheAccountButNeverThePassword)
{
    makeClient();
    setUpWithLog();
    // An empty completion is allowed; this test only looks at the records.
    client->login("8001", "s3cr3t-pw", RTCResourceType::macOS, {});
    ASSERT_TRUE(xmpp->waitForSent(2));
    const auto all = reported();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), json({{"message", "RTCClient 登录请求"}, {"account", "8001"}}));
    // Searching the dumped text of every record finds the password in any field, not just in the
    // ones expected above.
    for (const auto& r : all)
        EXPECT_EQ(r.dump().find("s3cr3t-pw"), std::string::npos) << r.dump();
}

// Only one login waits for an answer at a time: a second one ends the first with an error and
// takes over the reply.
TEST_F(RTCClientLogin, ANewerLoginSupersedesTheOneStillWaiting)
{
    makeClient();
    setUpWithLog();
    Completions done;
    client->login("8001", "a", RTCResourceType::macOS, done.callback("first"));
    client->login("8001", "b", RTCResourceType::macOS, done.callback("second"));
    // The presence and both logins make three, so the first request was really sent before it was
    // superseded.
    ASSERT_TRUE(xmpp->waitForSent(3));
    // No reply has been delivered yet, so this first completion comes from the client's side
    // alone.
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.all()[0].name, "first");
    EXPECT_FALSE(done.all()[0].status);
    EXPECT_EQ(done.all()[0].errorInfo, ResponseHandler::supersededErrorInfo);

    // The reply carries nothing here that tells the two logins apart; it must go to the one still
    // waiting.
    xmpp->deliver("Base_Login", false, std::nullopt, json::object(), SignalError::withInfo(4, json("登录失败")));
    ASSERT_TRUE(done.waitFor(2));
    const auto items = done.all();
    ASSERT_EQ(items.size(), 2u); // the first is not called again
    EXPECT_EQ(items[1].name, "second");
    EXPECT_FALSE(items[1].status);
}

// Logout shares the base request type 0 with login and differs in subtype 1. It is sent without a
// callback, and the client's presence stays as it was.
TEST_F(RTCClientLogin, LogoutSendsTheBaseRequestAndChangesNothingElse)
{
    makeClient();
    setUpWithLog();
    client->logout();
    const auto sent = xmpp->sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().recvType, "Base_Logout");
    EXPECT_EQ(sent.back().reqType, 0u);
    EXPECT_EQ(sent.back().reqSubType, 1u);
    EXPECT_FALSE(sent.back().withCallback);
    EXPECT_EQ(reported().back(), json({{"message", "RTCClient 退出登录请求"}}));
    EXPECT_EQ(client->presence(), RTCPresenceStatus::online);
}

class RTCClientPresence : public RtcFixture {};

// The service hears a presence once per change: repeats from the screens,
// the managers and a reset are not sent again; a presence that could not be
// sent, and a new session, send it afresh.
TEST_F(RTCClientPresence, AnUnchangedPresenceIsSentOncePerSession)
{
    makeClient();
    setUpWithLog();
    // Lists the presence values in the order they were handed to the connection, including
    // attempts that failed.
    const auto shows = [this] {
        std::vector<int> out;
        for (const auto& p : xmpp->sentOfKind("PresenceRequest"))
            out.push_back(p.fields["show"].get<int>());
        return out;
    };
    EXPECT_EQ(shows(), std::vector<int>{0}) << "both managers start online";
    client->setPresence(RTCPresenceStatus::call, false);
    // The same presence arriving from the meeting manager adds nothing, so the list grows by a
    // single 1.
    room->presence.accept(RTCPresenceStatus::call);
    client->setPresence(RTCPresenceStatus::call, false);
    EXPECT_EQ(shows(), (std::vector<int>{0, 1}));
    // Leaving: the screens set online with the reset, which the meeting
    // manager publishes once more.
    room->roomNumberValue = "9001";
    client->setPresence(RTCPresenceStatus::online, true);
    client->setPresence(RTCPresenceStatus::online, true);
    room->presence.accept(RTCPresenceStatus::online);
    EXPECT_EQ(shows(), (std::vector<int>{0, 1, 0}));
    // The meeting is reset on both calls, although the presence itself went out only once:
    // skipping the repeat must not skip the reset.
    EXPECT_EQ(log->entries().count("room resetStatus"), 2);

    // The failed attempt adds the first new 1 and the retry the second. If the client remembered
    // the failed one as sent, the retry would be missing.
    xmpp->setSendsSucceed(false);
    client->setPresence(RTCPresenceStatus::call, false);
    xmpp->setSendsSucceed(true);
    client->setPresence(RTCPresenceStatus::call, false);
    EXPECT_EQ(shows(), (std::vector<int>{0, 1, 0, 1, 1})) << "an unsent presence is tried again";

    // Call was the last presence sent, yet it goes out again after the logout and once more after
    // the login, which gives the last two entries.
    client->logout();
    client->setPresence(RTCPresenceStatus::call, false);
    client->login("8001", "pw", RTCResourceType::macOS, {});
    client->setPresence(RTCPresenceStatus::call, false);
    EXPECT_EQ(shows(), (std::vector<int>{0, 1, 0, 1, 1, 1, 1})) << "each session hears it";
}

// Walks through the combinations around a reset: it takes online, the clear flag and a room number
// together, and the other rows each lack at least one of them.
TEST_F(RTCClientPresence, OnlyOnlineWithClearWhileInARoomResetsTheMeeting)
{
    const struct {
        RTCPresenceStatus presence;
        bool clear;
        bool inRoom;
        bool resets;
    } cases[] = {
        {RTCPresenceStatus::online, true, true, true},    {RTCPresenceStatus::online, true, false, false},
        {RTCPresenceStatus::online, false, true, false},  {RTCPresenceStatus::call, true, true, false},
        {RTCPresenceStatus::upgrade, true, true, false},  {RTCPresenceStatus::call, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.presence) << " clear " << c.clear << " room " << c.inRoom);
        // A fresh client per row brings back the initial online presence, which the send count
        // below depends on.
        makeClient();
        setUpWithLog();
        if (c.inRoom)
            room->roomNumberValue = "9001";
        // Drops the entries from creation, including the first online presence, so only this row's
        // call is counted.
        log->clear();
        records.clear();
        client->setPresence(c.presence, c.clear);
        EXPECT_EQ(client->presence(), c.resets ? RTCPresenceStatus::online : c.presence);
        const QStringList entries = log->entries();
        // Online was sent at creation: only a change goes out again.
        const QString send = QStringLiteral("xmpp send PresenceRequest {\"show\":%1}").arg(rawValue(c.presence));
        // The entry must match in full: a call row expects one send with its own number, an online
        // row none.
        EXPECT_EQ(entries.count(send), c.presence == RTCPresenceStatus::online ? 0 : 1);
        EXPECT_EQ(entries.contains("room resetStatus"), c.resets);
        // The record is written even when nothing is sent, and it carries the clear flag as it was
        // passed, whether or not a reset follows.
        EXPECT_EQ(reported().front(), json({{"message", "设置出席状态"}, {"presence", rawValue(c.presence)},
                                           {"clear", c.clear}}));
    }
}
