// The signalling client facade without a server.

#include "E2eInbox.h"

#include "signalling/BaseReqHandler.h"
#include "signalling/BaseRequest.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/ResponseHandler.h"
#include "signalling/UserReqHandler.h"
#include "signalling/XMPPClient.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const QString kCreationLine = QStringLiteral("-[XMPPClient sharedInstance] 😡😡😡--++--signalling client created");

// A plain request of the base group: the web token.
BaseRequest tokenRequest()
{
    BaseRequest r(QStringLiteral("get-webtoken"));
    r.reqType = 0;
    r.reqSubType = 2;
    return r;
}

} // namespace

// Eight threads ask for the facade at once; 0 when they all got one instance
// that was made once, else what went wrong on stderr.
int facadeFirstCallers()
{
    testsupport::LogLines lines;
    constexpr int kCallers = 8;
    std::latch start(kCallers);
    std::vector<XMPPClient*> seen(kCallers, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &XMPPClient::sharedInstance();
        });
    }
    for (auto& t : threads)
        t.join();
    for (XMPPClient* client : seen) {
        if (client != seen[0] || client != &XMPPClient::sharedInstance()) {
            std::fprintf(stderr, "callers got different instances\n");
            return 1;
        }
    }
    // Created, and the connection started, exactly once.
    if (const int made = lines.count(kCreationLine); made != 1) {
        std::fprintf(stderr, "the facade was made %d times\n", made);
        return 2;
    }
    return 0;
}

TEST(Facade, ConcurrentFirstCallersGetTheOneInstanceMadeOnce)
{
    // In a process of its own, started afresh: there the facade surely does
    // not exist yet, whichever test of this executable ran before.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(facadeFirstCallers()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);

    // The groups are linked in their order, the chains start at the base group.
    XMPPClient& c = XMPPClient::sharedInstance();
    EXPECT_EQ(c.baseReqHandler->handler, c.userReqHandler);
    EXPECT_EQ(c.userReqHandler->handler, c.conversationReqHandler);
    EXPECT_EQ(c.conversationReqHandler->handler, c.p2pReqHandler);
    EXPECT_EQ(c.p2pReqHandler->handler, nullptr);
}

TEST(Facade, RefusedSendsEndTheirOneShotCallbackAtOnce)
{
    XMPPClient& client = XMPPClient::sharedInstance();
    const struct {
        const char* name;
        BaseRequest request;
    } cases[] = {
        {"no session to send through", tokenRequest()},
        {"no handler takes it",
         [] {
             BaseRequest r(QStringLiteral("get-webtoken"));
             r.reqType = 5;
             return r;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        E2eInbox inbox;
        EXPECT_FALSE(client.sendRequest(c.request, inbox.plain(QStringLiteral("get-webtoken"), "oneShot")));
        // Called before sendRequest returned, on the caller's thread.
        auto items = inbox.items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(items[0].status);
        ASSERT_TRUE(items[0].error);
        EXPECT_EQ(items[0].error->errorInfo(), QString::fromLatin1(ResponseHandler::notSentErrorInfo));
        EXPECT_EQ(items[0].thread, std::this_thread::get_id());

        // It waits no more: a later message of that action does not reach it.
        client.respHandler->didXmppRecvUserInfo(QStringLiteral("get-webtoken"), QStringLiteral(R"({"vwt":"x"})"));
        EXPECT_EQ(inbox.items().size(), 1u);
    }
    // Without a callback the flag is all there is.
    EXPECT_FALSE(client.sendRequest(tokenRequest()));
    LeaveRoomRequest leave;
    EXPECT_FALSE(client.sendRequest(leave));
}

TEST(Facade, SubscriptionsAndTheLogReportGoThroughToTheDispatcher)
{
    XMPPClient& client = XMPPClient::sharedInstance();
    const QString owner = QStringLiteral("FacadeTest(0x1)");
    std::vector<std::string> order;
    std::mutex orderMutex;
    auto note = [&](std::string what) {
        std::lock_guard lock(orderMutex);
        order.push_back(std::move(what));
    };

    client.setupLogReportCallback([&](const json& record) { note("record " + record.value("desc", std::string())); });
    client.addCallback(owner, QStringLiteral("notice_member_info"),
                       [&](bool status, const std::optional<QString>& content, const json&, SignalErrorRef) {
                           note(std::string("plain ") + (status ? "true " : "false ")
                                + content.value_or(QString()).toStdString());
                       });
    // The owner's first subscription to an action stands.
    client.addCallback(owner, QStringLiteral("notice_member_info"),
                       [&](bool, const std::optional<QString>&, const json&, SignalErrorRef) { note("second"); });
    client.addUsersCallback(owner, QStringLiteral("query_user"),
                            [&](bool status, const auto& users, const json&, SignalErrorRef) {
                                note(std::string("users ") + (status ? "true " : "false ")
                                     + std::to_string(users.size()));
                            });

    client.respHandler->didXmppRecvServerInfo(QStringLiteral("notice_member_info"), QStringLiteral(R"({"a":1})"));
    client.respHandler->didXmppRecvUserInfo(QStringLiteral("query_user"),
                                            QStringLiteral(R"({"userinfo":[{"qpNum":"8002"}]})"));
    // Removing one action keeps the other; removing the owner ends both.
    client.removeCallbackFor(owner, QStringLiteral("notice_member_info"));
    client.respHandler->didXmppRecvServerInfo(QStringLiteral("notice_member_info"), QStringLiteral("{}"));
    client.removeCallbackFor(owner);
    client.respHandler->didXmppRecvUserInfo(QStringLiteral("query_user"), QStringLiteral(R"({"userinfo":[]})"));
    // A new log callback replaces the old one; an empty one ends the records.
    client.setupLogReportCallback([&](const json&) { note("new record"); });
    client.respHandler->didXmppRecvServerInfo(QStringLiteral("x"), QString());
    client.setupLogReportCallback({});
    client.respHandler->didXmppRecvServerInfo(QStringLiteral("x"), QString());

    EXPECT_EQ(order, (std::vector<std::string>{
                         "record 接收到服务端下发消息", "plain true {\"a\":1}", "record 接收到用户信息结果",
                         "users true 1", "record 接收到服务端下发消息", "record 接收到用户信息结果", "new record"}));
}

TEST(Facade, VersionCheckIsTheConnectionsVerdict)
{
    XMPPClient& client = XMPPClient::sharedInstance();
    // Our own signalling version is 1.0 unless configured otherwise.
    EXPECT_EQ(client.checkVerIsSupport(QStringLiteral("2.3")), -1);
    EXPECT_EQ(client.checkVerIsSupport(QStringLiteral("0.9")), 1);
    EXPECT_EQ(client.checkVerIsSupport(QStringLiteral("1.7")), 0);
    EXPECT_EQ(client.checkVerIsSupport(QString()), 0);
}
