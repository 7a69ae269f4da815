// Requests through the handler chains over a real connection to a local XMPP server.

#include "signalling/BaseReqHandler.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/LoginRequest.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/SendCallSdpRequest.h"
#include "signalling/SendCandidateRequest.h"
#include "signalling/UserReqHandler.h"

#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/RTCZuvanirXmppDelegate.h"

#include "support/LogLines.h"
#include "support/ProsodyServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using nlohmann::json;
using testsupport::ProsodyServer;

namespace {

// What the connection reports: logins as ("login", state, failure) and call
// messages as ("call", action, from, sid, content).
class Reports : public RTCZuvanirXmppDelegate {
public:
    using Report = QStringList;

    void didXmppLogin(std::int32_t state, std::int32_t loginError, const QString&) override
    {
        add({"login", QString::number(state), QString::number(loginError)});
    }
    void didXmppRecvUserInfo(const QString&, const QString&) override {}
    void didXmppRecvServerInfo(const QString&, const QString&) override {}
    void didXmppRecvConfInfo(const QString&, const QString&, const QString&) override {}
    void didXmppRecvCallInfo(const QString& action, const QString& from, const QString& sid, const QString&,
                             const QString& content) override
    {
        add({"call", action, from, sid, content});
    }
    void didXmppOperatorSuccess(const QString&) override {}
    void didXmppOperatorError(const QString&, const QString&) override {}

    std::optional<Report> waitFor(const std::function<bool(const Report&)>& match)
    {
        std::unique_lock lock(mutex_);
        std::optional<Report> found;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& r : reports_)
                if (match(r)) {
                    found = r;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<Report> waitForLogin(int state)
    {
        return waitFor([state](const Report& r) { return r[0] == "login" && r[1] == QString::number(state); });
    }
    std::optional<Report> waitForCall(const QString& action)
    {
        return waitFor([&](const Report& r) { return r[0] == "call" && r[1] == action; });
    }

private:
    void add(Report r)
    {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(r));
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

} // namespace

TEST(RequestChainOverXmpp, LogsInSendsToAPeerAndLogsOut)
{
    ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString password = server.addAccount("alice");
    ASSERT_FALSE(password.isEmpty()) << server.errorText().toStdString();

    // Every local and connection log line.
    testsupport::LogLines lines;
    RTCZuvanirXmpp::setLogHandler([&lines](XmppLogLevel, const QString& line) { lines.add(line); });
    XmppConfiguration config;
    config.domain = server.domain();
    config.serviceJid = QStringLiteral("svc@localhost/sim");
    config.allowPlainOnLoopback = true;
    RTCZuvanirXmpp::setConfiguration(config);
    auto reports = std::make_shared<Reports>();
    RTCZuvanirXmpp::xmppInitSDK(reports);

    // The chains as the application links them, sending through the connection.
    const auto chain = std::make_shared<BaseReqHandler>(
        std::make_shared<UserReqHandler>(std::make_shared<ConversationReqHandler>(std::make_shared<P2PReqHandler>())));

    LoginRequest login;
    login.userName = "alice";
    login.password = password;
    login.server = server.host();
    login.port = server.port();
    login.version = "3.1.4";
    login.resource = 0;
    EXPECT_TRUE(chain->handlerReq(login));
    EXPECT_TRUE(reports->waitForLogin(3)) << server.logTail().toStdString();

    // A call message addressed to the own session comes back as the peer would see it.
    const QString self = QStringLiteral("alice@localhost/MAC");
    SendCallSdpRequest offer;
    offer.to = self;
    offer.sid = "4611686018427387904";
    offer.version = "1.0";
    offer.nickName = "Alice 爱丽丝";
    offer.qpNumber = "8001";
    offer.videoParamA = R"({"maxBitrate":1200})";
    offer.mediaType = "stream";
    offer.sdpType = "offer";
    offer.sdp = "v=0\r\na=group:BUNDLE 0 1\r\n";
    EXPECT_TRUE(chain->handlerReq(offer));
    const auto got = reports->waitForCall("session-initiate");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[2], self);
    EXPECT_EQ((*got)[3], offer.sid);
    const json expected = {
        {"nickName", "Alice 爱丽丝"}, {"qpNumber", "8001"}, {"videoParamA", {{"maxBitrate", 1200}}},
        {"mediaType", "stream"},      {"sdpType", "offer"}, {"sdp", "v=0\r\na=group:BUNDLE 0 1\r\n"},
    };
    EXPECT_EQ(json::parse((*got)[4].toStdString(), nullptr, false), expected);

    SendCandidateRequest candidate;
    candidate.to = self;
    candidate.sid = offer.sid;
    candidate.version = "1.0";
    candidate.sdp = "candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host";
    candidate.mid = "0";
    candidate.index = "0";
    EXPECT_TRUE(chain->handlerReq(candidate));
    const auto gotCandidate = reports->waitForCall("transport-add");
    ASSERT_TRUE(gotCandidate);
    EXPECT_EQ(json::parse((*gotCandidate)[4].toStdString(), nullptr, false),
              json({{"sdp", candidate.sdp.toStdString()}, {"mid", "0"}, {"index", "0"}}));

    BaseRequest logout(QStringLiteral("Base_Logout"));
    logout.reqSubType = 1;
    EXPECT_TRUE(chain->handlerReq(logout));
    const auto closed = reports->waitForLogin(4);
    ASSERT_TRUE(closed);
    // A deliberate log-out; afterwards there is no session to close.
    EXPECT_EQ((*closed)[2], "0");
    EXPECT_FALSE(chain->handlerReq(logout));

    RTCZuvanirXmpp::xmppUninitSDK();
    RTCZuvanirXmpp::setLogHandler({});
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});

    const QStringList logged = lines.lines();
    EXPECT_TRUE(logged.join('\n').contains("[ZVRTCSDK] [DEBUG]-[LoginHandler handlerReq:]"));
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(password)) << "the password reached the log: " << line.toStdString();
}
