// The dispatcher's callback caches: one-shot callbacks, subscriptions by
// owner and kind, and the order and rules of the deliveries.

#include "DeliveryRecorder.h"

#include "core/UserDefaults.h"
#include "signalling/BaseRequest.h"
#include "signalling/ResponseHandler.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppUserItem.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const QString kAction = QStringLiteral("get-contact");

// Records the order in which plain callbacks run.
struct Trace {
    std::vector<std::string> calls;
    XmppResponseCallback named(std::string name)
    {
        return [this, name](bool status, const std::optional<QString>& content, const json&, SignalErrorRef error) {
            std::string entry = name + (status ? ":true" : ":false");
            if (content)
                entry += ":" + content->toStdString();
            if (error)
                entry += ":" + error->errorInfo().toStdString();
            calls.push_back(entry);
        };
    }
};

void deliver(ResponseHandler& h, const QString& action, const QString& content)
{
    h.sendResponse(action, true, content, json::object(), std::nullopt);
}

} // namespace

TEST(ResponseDispatch, OneShotRunsOnceAndBeforeTheSubscribers)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    Trace trace;
    h.addCallback(QStringLiteral("owner"), kAction, trace.named("sub"));
    ASSERT_TRUE(h.addCallbackForReq(BaseRequest(kAction), trace.named("once")));

    deliver(h, kAction, QStringLiteral("1"));
    deliver(h, kAction, QStringLiteral("2"));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"once:true:1", "sub:true:1", "sub:true:2"}));
    EXPECT_EQ(clock.pendingCount(), 0) << "a answered one-shot leaves no time-out behind";
}

TEST(ResponseDispatch, ALaterRequestForTheSameReplySupersedesTheWaitingOne)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    Trace trace;
    h.addCallbackForReq(BaseRequest(kAction), trace.named("first"));
    h.addCallbackForReq(BaseRequest(kAction), trace.named("second"));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"first:false:superseded"}));

    deliver(h, kAction, QStringLiteral("a"));
    deliver(h, kAction, QStringLiteral("b"));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"first:false:superseded", "second:true:a"}));
    clock.advance(60s);
    EXPECT_EQ(trace.calls.size(), 2u) << "neither callback is called again";
}

TEST(ResponseDispatch, AWithdrawnOneShotLeavesTheCacheOnlyWhileItStillWaits)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    Trace trace;
    const auto first = h.storeCallbackForReq(BaseRequest(kAction), trace.named("first"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(h.storeCallbackForReq(BaseRequest(QString()), trace.named("no action")));

    // Withdrawn: handed back uncalled, its time-out gone, no reply reaches it.
    auto taken = h.withdrawCallbackForReq(kAction, *first);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(trace.calls.empty());
    EXPECT_EQ(clock.pendingCount(), 0);
    deliver(h, kAction, QStringLiteral("a"));
    EXPECT_TRUE(trace.calls.empty());
    EXPECT_FALSE(h.withdrawCallbackForReq(kAction, *first)) << "only once";

    // A ticket of a callback that was replaced takes nothing: the newer one keeps waiting.
    const auto second = h.storeCallbackForReq(BaseRequest(kAction), trace.named("second"));
    const auto third = h.storeCallbackForReq(BaseRequest(kAction), trace.named("third"));
    ASSERT_TRUE(second && third);
    EXPECT_NE(*second, *third);
    EXPECT_FALSE(h.withdrawCallbackForReq(kAction, *second));
    EXPECT_FALSE(h.withdrawCallbackForReq(QStringLiteral("other"), *third));
    deliver(h, kAction, QStringLiteral("b"));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"second:false:superseded", "third:true:b"}));
}

TEST(ResponseDispatch, AnUnansweredOneShotFailsAfterTheReplyTimeout)
{
    testsupport::ManualClock clock;
    struct Case {
        std::optional<qint64> setting;
        std::optional<std::chrono::milliseconds> given;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 30s},
        {5000, std::nullopt, 5s},
        {-1, std::nullopt, 30s},
        {5000, 2s, 2s},
    };
    for (const auto& c : cases) {
        if (c.setting)
            UserDefaults::set(QString::fromLatin1(ResponseHandler::replyTimeoutKey), *c.setting);
        else
            UserDefaults::remove(QString::fromLatin1(ResponseHandler::replyTimeoutKey));
        ResponseHandler h(c.given);
        Trace trace;
        h.addCallbackForReq(BaseRequest(kAction), trace.named("once"));
        clock.advance(c.expected - 1ms);
        EXPECT_TRUE(trace.calls.empty()) << c.expected.count();
        clock.advance(1ms);
        EXPECT_EQ(trace.calls, (std::vector<std::string>{"once:false:timeout"})) << c.expected.count();
        deliver(h, kAction, QStringLiteral("late"));
        EXPECT_EQ(trace.calls.size(), 1u) << "a late reply finds nobody waiting";
    }
    UserDefaults::remove(QString::fromLatin1(ResponseHandler::replyTimeoutKey));
}

TEST(ResponseDispatch, PendingTimeoutsEndWithTheDispatcher)
{
    testsupport::ManualClock clock;
    Trace trace;
    {
        ResponseHandler h;
        h.addCallbackForReq(BaseRequest(kAction), trace.named("once"));
        EXPECT_EQ(clock.pendingCount(), 1);
    }
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(60s);
    EXPECT_TRUE(trace.calls.empty());
}

TEST(ResponseDispatch, AOneShotMayWaitAgainFromItsOwnCallback)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    std::vector<std::string> seen;
    std::function<void()> wait = [&] {
        h.addCallbackForReq(BaseRequest(kAction),
                            [&](bool, const std::optional<QString>& content, const json&, SignalErrorRef) {
                                seen.push_back(content->toStdString());
                                if (seen.size() < 3)
                                    wait();
                            });
    };
    wait();
    for (const char* c : {"1", "2", "3", "4"})
        deliver(h, kAction, QString::fromLatin1(c));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(ResponseDispatch, OneShotsHearOnlyPlainAndJoinDeliveries)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    DeliveryRecorder rec(h);
    const QString users = QStringLiteral("query_user");
    const QString join = QStringLiteral("answer_share_screen_srs_join");
    const QString rejoin = QStringLiteral("answer_join_srs_room_reconnect");
    for (const auto& a : {users, join, rejoin})
        rec.waitOnce(a);

    h.sendUserListResponse(users, true, {}, json::object(), std::nullopt);
    EXPECT_TRUE(rec.deliveries().empty());

    const QString raw = QStringLiteral(R"({"return_code":1,"joinIdx":3})");
    const auto item = XmppJoinRoomItem::modelObjectWithDictionary(json::parse(raw.toStdString()));
    h.sendJoinRoomResponse(join, true, raw, item, json::object(), std::nullopt);
    h.sendJoinRoomReconnectResponse(rejoin, false, raw, item, json::object(), std::nullopt);
    const auto seen = rec.deliveries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].action, join);
    EXPECT_EQ(seen[0].model, json::parse(raw.toStdString())) << "the join one-shot gets the raw reply";
    EXPECT_EQ(seen[1].action, rejoin);
    EXPECT_FALSE(seen[1].status);
}

TEST(ResponseDispatch, TwoOwnersOnOneActionAreEachCalledOncePerDelivery)
{
    ResponseHandler h;
    Trace trace;
    h.addCallback(QStringLiteral("a"), kAction, trace.named("a"));
    h.addCallback(QStringLiteral("b"), kAction, trace.named("b"));
    deliver(h, kAction, QStringLiteral("x"));
    std::sort(trace.calls.begin(), trace.calls.end());
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"a:true:x", "b:true:x"}));
}

TEST(ResponseDispatch, SubscribersHearOnlyDeliveriesOfTheirKind)
{
    ResponseHandler h;
    DeliveryRecorder rec(h);
    const QString action = QStringLiteral("answer_join_srs_room");
    rec.subscribeAll(action);
    const auto item = XmppJoinRoomItem::modelObjectWithDictionary(json::object());

    struct Case {
        std::function<void()> deliver;
        std::string op;
    };
    const Case cases[] = {
        { [&] { h.sendResponse(action, true, QStringLiteral("{}"), json::object(), std::nullopt); }, "plain" },
        { [&] { h.sendJoinRoomResponse(action, true, QStringLiteral("{}"), item, json::object(), std::nullopt); },
            "XmppJoinRoomItemCallback" },
        // Join and rejoin share a signature, yet are different kinds.
        { [&] {
             h.sendJoinRoomReconnectResponse(action, true, QStringLiteral("{}"), item, json::object(), std::nullopt);
         },
            "XmppJoinRoomReconnectItemCallback" },
        { [&] { h.sendUserListResponse(action, true, {}, json::object(), std::nullopt); }, "XmppUserItemsCallback" },
        { [&] { h.sendConfigResponse(action, false, nullptr, json(), std::nullopt); }, "XmppConfigItemCallback" },
        { [&] { h.sendRoomResponse(action, true, {}, json::object(), std::nullopt); }, "XmppRoomItemCallback" },
        { [&] { h.sendVideoUrlResponse(action, true, {}, json::object(), std::nullopt); }, "XmppVideoUrlItemCallback" },
        { [&] { h.sendInviteRoomResponse(action, true, nullptr, json::object(), std::nullopt); },
            "XmppInviteRoomItemCallback" },
        { [&] { h.sendRoomStatusByUserResponse(action, true, nullptr, json::object(), std::nullopt); },
            "XmppRoomStatusByUserCallback" },
        { [&] { h.sendRoomStatusOtherReasonResponse(action, true, nullptr, json::object(), std::nullopt); },
            "XmppRoomStatusOtherReasonCallback" },
        { [&] { h.sendP2PSDPResponse(action, true, nullptr, json::object(), std::nullopt); }, "XmppSDPItemCallback" },
    };
    for (const auto& c : cases) {
        rec.clear();
        c.deliver();
        const auto seen = rec.deliveries();
        ASSERT_EQ(seen.size(), 1u) << c.op;
        EXPECT_EQ(seen[0].op, c.op);
    }
}

TEST(ResponseDispatch, AnOwnersFirstSubscriptionStandsWhateverItsKind)
{
    ResponseHandler h;
    Trace trace;
    int typedCalls = 0;
    h.addCallback(QStringLiteral("a"), kAction, trace.named("first"));
    h.addUsersCallback(
        QStringLiteral("a"), kAction, [&](bool, const auto&, const json&, SignalErrorRef) { ++typedCalls; });
    h.addCallback(QStringLiteral("a"), kAction, trace.named("second"));

    deliver(h, kAction, QStringLiteral("x"));
    h.sendUserListResponse(kAction, true, {}, json::object(), std::nullopt);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"first:true:x"}));
    EXPECT_EQ(typedCalls, 0);

    // Replacing takes a removal first.
    h.removeCallbackFor(QStringLiteral("a"), kAction);
    h.addCallback(QStringLiteral("a"), kAction, trace.named("second"));
    deliver(h, kAction, QStringLiteral("y"));
    EXPECT_EQ(trace.calls.back(), "second:true:y");
}

TEST(ResponseDispatch, RemovingAnOwnerEndsAllItsSubscriptionsAndDropsEmptyActions)
{
    ResponseHandler h;
    Trace trace;
    for (const char* action : {"a1", "a2", "a3"})
        h.addCallback(QStringLiteral("gone"), QString::fromLatin1(action), trace.named(std::string("gone-") + action));
    h.addCallback(QStringLiteral("stays"), QStringLiteral("a2"), trace.named("stays"));
    EXPECT_EQ(h.subscribedActions(), (QStringList{"a1", "a2", "a3"}));

    h.removeCallbackFor(QStringLiteral("gone"));
    EXPECT_EQ(h.subscribedActions(), QStringList{"a2"});
    for (const char* action : {"a1", "a2", "a3"})
        deliver(h, QString::fromLatin1(action), QStringLiteral("x"));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"stays:true:x"}));

    h.removeCallbackFor(QStringLiteral("nobody"), QStringLiteral("a2"));
    h.removeCallbackFor(QStringLiteral("stays"), QStringLiteral("none"));
    EXPECT_EQ(h.subscribedActions(), QStringList{"a2"}) << "removing what does not exist changes nothing";
    h.removeCallbackFor(QStringLiteral("stays"), QStringLiteral("a2"));
    EXPECT_TRUE(h.subscribedActions().isEmpty());
}

TEST(ResponseDispatch, RegistrationsWithoutOwnerActionOrCallbackStoreNothing)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    Trace trace;
    h.addCallback(QString(), kAction, trace.named("no owner"));
    h.addCallback(QStringLiteral("o"), QString(), trace.named("no action"));
    h.addCallback(QStringLiteral("o"), kAction, XmppResponseCallback());
    h.addUsersCallback(QStringLiteral("o"), kAction, XmppUserItemsCallback());
    EXPECT_TRUE(h.subscribedActions().isEmpty());
    EXPECT_FALSE(h.addCallbackForReq(BaseRequest(), trace.named("no reply action")));
    EXPECT_FALSE(h.addCallbackForReq(BaseRequest(kAction), XmppResponseCallback()));
    EXPECT_EQ(clock.pendingCount(), 0);

    // An empty callback stored nowhere leaves room for the owner's real one.
    h.addCallback(QStringLiteral("o"), kAction, trace.named("real"));
    deliver(h, kAction, QStringLiteral("x"));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"real:true:x"}));
}

TEST(ResponseDispatch, ACallbackMayRemoveItselfOrSubscribeDuringADelivery)
{
    testsupport::ManualClock clock;
    ResponseHandler h;
    Trace trace;
    int selfCalls = 0;
    h.addCallback(QStringLiteral("self"), kAction,
                  [&](bool, const std::optional<QString>&, const json&, SignalErrorRef) {
                      ++selfCalls;
                      h.removeCallbackFor(QStringLiteral("self"), kAction);
                      h.addCallback(QStringLiteral("late"), kAction, trace.named("late"));
                  });
    // A one-shot callback that subscribes and registers from inside its call.
    h.addCallbackForReq(BaseRequest(kAction), [&](bool, const std::optional<QString>&, const json&, SignalErrorRef) {
        h.removeCallbackFor(QStringLiteral("nobody"));
    });

    deliver(h, kAction, QStringLiteral("1"));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_TRUE(trace.calls.empty()) << "a subscription added during a delivery waits for the next one";
    deliver(h, kAction, QStringLiteral("2"));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"late:true:2"}));
}

TEST(ResponseDispatch, ManyThreadsSubscribingDistinctOwnersAllStaySubscribed)
{
    ResponseHandler h;
    constexpr int kThreads = 8;
    constexpr int kActions = 200;
    std::atomic<int> calls{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int a = 0; a < kActions; ++a) {
                const QString action = QStringLiteral("act-%1").arg(a);
                const QString owner = QStringLiteral("owner-%1").arg(t);
                h.addCallback(owner, action,
                              [&](bool, const std::optional<QString>&, const json&, SignalErrorRef) { ++calls; });
                // A short-lived owner on the same action, removed again at once.
                h.addCallback(owner + QStringLiteral("-tmp"), action,
                              [](bool, const std::optional<QString>&, const json&, SignalErrorRef) {});
                h.removeCallbackFor(owner + QStringLiteral("-tmp"), action);
            }
        });
    go = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(h.subscribedActions().size(), kActions);
    for (int a = 0; a < kActions; ++a)
        deliver(h, QStringLiteral("act-%1").arg(a), QStringLiteral("x"));
    EXPECT_EQ(calls.load(), kThreads * kActions);
}
