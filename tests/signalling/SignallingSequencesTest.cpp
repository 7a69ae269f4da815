// Request sequences of the application's client against a real server, each
// on a server of its own: logins that overlap, sessions that end while
// requests wait, and what a request's completion learns in every case. The
// service is a raw account that answers only when a test tells it to.

#include "E2eInbox.h"

#include "service-sim/SimXmppClient.h"
#include "signalling/BaseRequest.h"
#include "signalling/LoginRequest.h"
#include "signalling/ResponseHandler.h"
#include "signalling/XMPPClient.h"

#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppStanza.h"

#include "support/ManualClock.h"
#include "support/ProsodyServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using testsupport::ProsodyServer;
using Item = E2eInbox::Item;
using namespace std::chrono_literals;

namespace {

const QString kSeqAlice = QStringLiteral("8001");
const QString kSeqAliceJid = QStringLiteral("8001@localhost/MAC");

// One server, the service account and alice's password.
struct SeqStage {
    ProsodyServer server;
    QString alicePassword;
    std::unique_ptr<SimXmppClient> service;
    int probes = 0;

    bool begin(QString* error)
    {
        if (!server.start()) {
            *error = server.errorText();
            return false;
        }
        alicePassword = server.addAccount(kSeqAlice);
        service = std::make_unique<SimXmppClient>(QStringLiteral("svc@localhost/raw"),
                                                  server.addAccount(QStringLiteral("svc")));
        if (alicePassword.isEmpty() || !service->connect(server.host(), server.port())) {
            *error = QStringLiteral("no accounts or no service");
            return false;
        }
        XmppConfiguration config;
        config.domain = server.domain();
        config.serviceJid = QStringLiteral("svc@localhost");
        config.allowPlainOnLoopback = true;
        RTCZuvanirXmpp::setConfiguration(config);
        return true;
    }

    LoginRequest login(const QString& user, std::int32_t port = 0) const
    {
        LoginRequest r;
        r.userName = user;
        r.password = alicePassword;
        r.server = server.host();
        r.port = port ? port : server.port();
        r.version = QStringLiteral("3.1.4");
        return r;
    }

    // A request the service does not answer unless told to: it leaves as
    // "get-webtoken" and waits under `recvType`.
    static BaseRequest waiting(const QString& recvType)
    {
        BaseRequest r(recvType);
        r.reqType = 0;
        r.reqSubType = 2;
        return r;
    }

    // True when the session sends and receives: a request leaves and the
    // service's answer reaches its completion.
    bool answers()
    {
        const QString action = QStringLiteral("probe-%1").arg(++probes);
        E2eInbox inbox;
        if (!XMPPClient::sharedInstance().sendRequest(waiting(action), inbox.plain(action, "oneShot")))
            return false;
        XmppSignal reply;
        reply.kind = QString::fromLatin1(XmppStanza::kindUser);
        reply.action = action;
        reply.content = QStringLiteral("{}");
        service->sendSignal(reply, kSeqAliceJid);
        const auto done = inbox.waitFor(action);
        return done && done->status;
    }

    // True when no session is open: a request is refused at once.
    static bool closed()
    {
        E2eInbox inbox;
        const QString action = QStringLiteral("closed-probe");
        const bool sent = XMPPClient::sharedInstance().sendRequest(waiting(action), inbox.plain(action, "oneShot"));
        const auto items = inbox.items();
        return !sent && items.size() == 1 && items[0].error
               && items[0].error->errorInfo() == QString::fromLatin1(ResponseHandler::notSentErrorInfo);
    }
};

// What a completion must have received.
struct SeqOutcome {
    bool status;
    std::int64_t code;
    const char* errorInfo; // null: not checked
};

void expectOutcome(const std::optional<Item>& item, const SeqOutcome& expected)
{
    ASSERT_TRUE(item) << "the completion was not called";
    EXPECT_EQ(item->status, expected.status);
    if (expected.status) {
        EXPECT_FALSE(item->error);
        return;
    }
    ASSERT_TRUE(item->error);
    EXPECT_EQ(item->error->code, expected.code);
    if (expected.errorInfo) {
        EXPECT_EQ(item->error->errorInfo(), QString::fromUtf8(expected.errorInfo));
    }
}

class SignallingSequences : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage_ = std::make_unique<SeqStage>();
        ASSERT_TRUE(stage_->begin(&error_)) << error_.toStdString();
        subscriber_.subscribe(XMPPClient::sharedInstance(), owner(), QStringLiteral("Base_Login"), "plain");
    }

    void TearDown() override
    {
        XMPPClient& client = XMPPClient::sharedInstance();
        client.removeCallbackFor(owner());
        client.sendRequest(logoutRequest());
        RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    }

    static QString owner() { return QStringLiteral("SignallingSequences"); }

    static BaseRequest logoutRequest()
    {
        BaseRequest r(QStringLiteral("Base_Logout"));
        r.reqSubType = 1;
        return r;
    }

    // Logs alice in and waits for the open session.
    void loginOpen()
    {
        E2eInbox login;
        ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(stage_->login(kSeqAlice),
                                                             login.plain(QStringLiteral("Base_Login"), "oneShot")));
        const auto done = login.waitFor(QStringLiteral("Base_Login"));
        ASSERT_TRUE(done && done->status);
        ASSERT_TRUE(subscriber_.waitFor(QStringLiteral("Base_Login")));
    }

    // The login states the subscribers saw so far.
    std::vector<int> subscriberStates() const
    {
        std::vector<int> states;
        for (const auto& item : subscriber_.items())
            states.push_back(item.extra.value("loginState", -1));
        return states;
    }

    std::unique_ptr<SeqStage> stage_;
    QString error_;
    E2eInbox subscriber_;
};

} // namespace

TEST_F(SignallingSequences, EveryCompletionGetsItsOwnOutcome)
{
    XMPPClient& client = XMPPClient::sharedInstance();
    const QString login = QStringLiteral("Base_Login");

    struct Case {
        const char* name;
        // Runs the sequence; returns the completions to check, in order.
        std::function<std::vector<std::optional<Item>>(E2eInbox&)> run;
        std::vector<SeqOutcome> outcomes;
        bool openAfter;
        std::vector<int> subscriberStates;
    };
    const auto threeWaiting = [&](E2eInbox& inbox) {
        for (const char* action : {"wait-1", "wait-2", "wait-3"})
            EXPECT_TRUE(client.sendRequest(SeqStage::waiting(QString::fromLatin1(action)),
                                           inbox.plain(QString::fromLatin1(action), "oneShot")));
    };
    const auto takeThree = [](E2eInbox& inbox) {
        return std::vector<std::optional<Item>>{inbox.waitFor(QStringLiteral("wait-1")),
                                                inbox.waitFor(QStringLiteral("wait-2")),
                                                inbox.waitFor(QStringLiteral("wait-3"))};
    };

    std::vector<Case> cases;
    cases.push_back({"login while open",
                     [&](E2eInbox& inbox) {
                         loginOpen();
                         EXPECT_TRUE(client.sendRequest(stage_->login(kSeqAlice), inbox.plain(login, "oneShot")));
                         return std::vector<std::optional<Item>>{inbox.waitFor(login)};
                     },
                     {{true, 0, nullptr}},
                     true,
                     {3, 3}});
    cases.push_back({"login while connecting",
                     [&](E2eInbox& inbox) {
                         EXPECT_TRUE(client.sendRequest(stage_->login(kSeqAlice), inbox.plain(login, "first")));
                         EXPECT_TRUE(client.sendRequest(stage_->login(kSeqAlice), inbox.plain(login, "second")));
                         return std::vector<std::optional<Item>>{
                             inbox.waitFor([](const Item& i) { return i.op == "first"; }),
                             inbox.waitFor([](const Item& i) { return i.op == "second"; })};
                     },
                     {{false, 0, ResponseHandler::supersededErrorInfo}, {true, 0, nullptr}},
                     true,
                     {3}});
    cases.push_back({"refused logins while open",
                     [&](E2eInbox& inbox) {
                         loginOpen();
                         EXPECT_FALSE(client.sendRequest(stage_->login(QStringLiteral(" ")), inbox.plain(login, "a")));
                         EXPECT_FALSE(client.sendRequest(stage_->login(kSeqAlice, 70000), inbox.plain(login, "b")));
                         LoginRequest badHost = stage_->login(kSeqAlice);
                         badHost.server = QStringLiteral("http://server/");
                         EXPECT_FALSE(client.sendRequest(badHost, inbox.plain(login, "c")));
                         return std::vector<std::optional<Item>>{
                             inbox.waitFor([](const Item& i) { return i.op == "a"; }, 0),
                             inbox.waitFor([](const Item& i) { return i.op == "b"; }, 0),
                             inbox.waitFor([](const Item& i) { return i.op == "c"; }, 0)};
                     },
                     {{false, 12, "no account given"}, {false, 10, nullptr}, {false, 10, nullptr}},
                     true,
                     {3}});
    cases.push_back({"logout with three requests waiting",
                     [&](E2eInbox& inbox) {
                         loginOpen();
                         threeWaiting(inbox);
                         EXPECT_TRUE(client.sendRequest(logoutRequest()));
                         return takeThree(inbox);
                     },
                     {{false, 0, ResponseHandler::disconnectedErrorInfo},
                      {false, 0, ResponseHandler::disconnectedErrorInfo},
                      {false, 0, ResponseHandler::disconnectedErrorInfo}},
                     false,
                     {3, 4}});
    cases.push_back({"server stopped with three requests waiting",
                     [&](E2eInbox& inbox) {
                         loginOpen();
                         threeWaiting(inbox);
                         stage_->server.stop();
                         return takeThree(inbox);
                     },
                     {}, // the session's failure code, checked below
                     false,
                     {3, 4}});

    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) { // a fresh server for each sequence
            TearDown();
            subscriber_.clear();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        first = false;

        E2eInbox inbox;
        const auto completions = c.run(inbox);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(completions.empty());
        const auto closedAt = subscriber_.waitFor([](const Item& i) { return i.extra.value("loginState", -1) == 4; },
                                                  c.openAfter ? 0 : E2eInbox::waitMs);
        std::vector<SeqOutcome> outcomes = c.outcomes;
        if (outcomes.empty()) {
            // A failure of the server, not a log-out: the code says which.
            ASSERT_TRUE(closedAt && closedAt->error);
            EXPECT_NE(closedAt->error->code, 0);
            outcomes.assign(completions.size(),
                            {false, closedAt->error->code, ResponseHandler::disconnectedErrorInfo});
        }
        ASSERT_EQ(completions.size(), outcomes.size());
        for (std::size_t i = 0; i < completions.size(); ++i)
            expectOutcome(completions[i], outcomes[i]);
        if (c.openAfter)
            EXPECT_TRUE(stage_->answers());
        else
            EXPECT_TRUE(SeqStage::closed());
        EXPECT_EQ(subscriberStates(), c.subscriberStates);
        // Each completion ran once.
        EXPECT_EQ(inbox.items().size(), completions.size());
    }
}

// A reply time-out reaches its completion on the thread of every other
// delivery, not on the one whose timer fired.
TEST_F(SignallingSequences, AReplyTimeOutIsDeliveredOnTheConnectionThread)
{
    testsupport::ManualClock clock;
    loginOpen();
    const auto loginThread = subscriber_.items().front().thread;
    ASSERT_NE(loginThread, std::this_thread::get_id());

    E2eInbox inbox;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(SeqStage::waiting(QStringLiteral("late")),
                                                         inbox.plain(QStringLiteral("late"), "oneShot")));
    clock.advance(ResponseHandler::replyTimeoutSetting() + 1s);
    const auto late = inbox.waitFor(QStringLiteral("late"));
    expectOutcome(late, {false, 0, ResponseHandler::timeoutErrorInfo});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->thread, loginThread);
    EXPECT_TRUE(stage_->answers());
}
