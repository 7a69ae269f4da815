// The facade over the real signalling client, a real XMPP server and the
// simulated service; the connection settings come only from the store.

#include "FakeRtcManagers.h"

#include "core/Settings.h"
#include "rtc/RTCClient.h"
#include "rtc/XMPPClientAdapter.h"
#include "service-sim/ServiceSimulator.h"
#include "signalling/models/XmppUserItem.h"
#include "support/CallLog.h"
#include "support/ProsodyServer.h"

#include "xmpp/RTCZuvanirXmpp.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>

using nlohmann::json;

// Walks one session in order: login, own record, web token, presence, logout. Every step runs on
// the session the login opened, so a failed login or a missing reply ends the test through an
// ASSERT.
TEST(RTCClientOverXmpp, LogsInWithTheStoredSettingsQueriesAndPublishesPresence)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString svcPassword = server.addAccount("svc");
    const QString password = server.addAccount("8001");
    ASSERT_FALSE(password.isEmpty());

    ServiceSimulator::Options options;
    options.password = svcPassword;
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));

    // Nothing configured on the connection itself: the login must take the store's values.
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    // False by default, so finding true in the connection's configuration after the login shows
    // that the store was read.
    Settings::setXmppPlainOnLoopback(true);

    auto log = std::make_shared<testsupport::CallLog>();
    auto p2p = std::make_shared<rtctest::FakeRtcManager>(log);
    auto room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    auto client = RTCClient::create(
        {p2p, room, std::make_shared<XMPPClientAdapter>(), [] { return std::optional<QString>("3.1.4"); }});
    std::vector<json> records;
    // Guards the records, which the handler may add from another thread while the test goes on.
    std::mutex recordsLock;
    client->setup(server.host(), server.port(), [&](const json& r) {
        std::lock_guard guard(recordsLock);
        records.push_back(r);
    });

    // The promise can be set once only; a second run of the completion would throw. Waiting on its
    // future blocks this thread, so the completion has to come from another one.
    std::promise<bool> loggedIn;
    client->login("8001", password, RTCResourceType::macOS,
                  [&](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
                      loggedIn.set_value(status);
                  });
    auto loginResult = loggedIn.get_future();
    ASSERT_EQ(loginResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(loginResult.get());
    EXPECT_TRUE(RTCZuvanirXmpp::configuration().allowPlainOnLoopback);
    EXPECT_EQ(RTCZuvanirXmpp::configuration().serviceJid, sim.jid());

    // The own record: the service's reply is accepted (its sender is the
    // configured service) and sets the own identity.
    std::promise<QString> own;
    client->queryUserInfo("", [&](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users, const json&,
                                  SignalErrorRef) {
        // An empty string stands for a failed status, an empty list or a record without a number,
        // so one comparison with "8001" covers them all.
        own.set_value(status && !users.empty() && users[0]->qpNum ? *users[0]->qpNum : QString());
    });
    auto ownResult = own.get_future();
    ASSERT_EQ(ownResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ownResult.get(), "8001");
    // Can be read without a further wait, since the identity is stored before the completion runs.
    ASSERT_TRUE(room->jidValue);
    // Compares the beginning only, leaving open what follows the domain.
    EXPECT_TRUE(room->jidValue->startsWith("8001@localhost"));

    std::promise<bool> token;
    client->requestWebToken([&](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
        token.set_value(status);
    });
    auto tokenResult = token.get_future();
    ASSERT_EQ(tokenResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(tokenResult.get());
    EXPECT_TRUE(room->tokenValue && !room->tokenValue->isEmpty());

    client->setPresence(RTCPresenceStatus::call, false);
    // The call status travels as value 1. The fallback of -1 keeps a presence without a value from
    // matching.
    EXPECT_TRUE(sim.waitFor([](const ServiceSimulator::Request& r) {
        return r.kind == "presence" && r.account == "8001" && r.body.value("value", -1) == 1;
    }));

    client->logout();
    EXPECT_TRUE(sim.waitForOffline("8001"));
    {
        std::lock_guard guard(recordsLock);
        // Searched after the logout, so that the records of the whole session are covered, from
        // setup to going offline.
        for (const auto& r : records)
            EXPECT_EQ(r.dump().find(password.toStdString()), std::string::npos) << r.dump();
    }
    client.reset();
    // The settings are static and outlive this test, so they are cleared for the tests that run
    // after it in the same process.
    Settings::setXmppDomain(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
    Settings::setXmppPlainOnLoopback(std::nullopt);
}
