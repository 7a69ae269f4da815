#include "signalling/SyncMutableDictionary.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using nlohmann::json;

using testsupport::q;

namespace {
} // namespace

TEST(SyncMutableDictionary, ReadsSeeEarlierWritesAndMissingPartsChangeNothing)
{
    SyncMutableDictionary<json> d;
    d.setObject(json("v1"), q("k"));
    EXPECT_EQ(d.objectForKey(q("k")), json("v1"));

    d.setValue(std::nullopt, q("k")); // a missing value does not remove
    EXPECT_EQ(d.valueForKey(q("k")), json("v1"));
    d.setObject(json("v2"), QString()); // nor does a missing key store
    EXPECT_EQ(d.allKeys(), QStringList{q("k")});
    EXPECT_FALSE(d.objectForKey(QString()).has_value());
    d.removeObjectForKey(QString());
    EXPECT_EQ(d.allKeys().size(), 1);

    d.setObject(json(nullptr), q("null")); // JSON null is a value
    EXPECT_EQ(d.objectForKey(q("null")), json(nullptr));
    d.setObject(json(""), q("")); // so is an empty key
    EXPECT_EQ(d.allKeys().size(), 3);

    d.removeObjectForKey(q("k"));
    EXPECT_FALSE(d.objectForKey(q("k")).has_value());
    d.removeAllObjects();
    EXPECT_TRUE(d.allKeys().isEmpty());
    EXPECT_TRUE(d.allValues().empty());
    EXPECT_TRUE(d.getDictionary().empty());
}

TEST(SyncMutableDictionary, SnapshotsAreCopies)
{
    SyncMutableDictionary<json> d;
    d.setObject(json(1), q("a"));
    d.setObject(json(2), q("b"));
    d.setObject(json{{"inner", true}}, q("c"));
    auto snapshot = d.getDictionary();
    ASSERT_EQ(snapshot.size(), 3u);

    snapshot[q("a")] = 100;
    snapshot.erase(q("b"));
    d.setObject(json(3), q("d"));
    EXPECT_EQ(d.objectForKey(q("a")), json(1));
    EXPECT_EQ(d.objectForKey(q("b")), json(2));
    EXPECT_EQ(snapshot.count(q("d")), 0u);
    EXPECT_EQ(d.allValues().size(), 4u);
}

TEST(SyncMutableDictionary, NullCallbacksAndObjectsAreMissingValues)
{
    SyncMutableDictionary<std::function<void()>> callbacks;
    int calls = 0;
    callbacks.setObject([&] { ++calls; }, q("action"));
    callbacks.setObject(std::function<void()>(), q("action"));
    auto cb = callbacks.objectForKey(q("action"));
    ASSERT_TRUE(cb && *cb);
    (*cb)();
    EXPECT_EQ(calls, 1);

    // Nested maps, as the subscription cache keeps them.
    using Inner = SyncMutableDictionary<QString>;
    SyncMutableDictionary<std::shared_ptr<Inner>> outer;
    outer.setObject(std::shared_ptr<Inner>(), q("x"));
    EXPECT_TRUE(outer.allKeys().isEmpty());
    auto inner = std::make_shared<Inner>();
    inner->setObject(q("v"), q("owner"));
    outer.setObject(inner, q("x"));
    EXPECT_EQ((*outer.objectForKey(q("x")))->objectForKey(q("owner")), q("v"));
}

TEST(SyncMutableDictionary, DescriptionShowsKeysAndValues)
{
    SyncMutableDictionary<QString> texts;
    EXPECT_EQ(texts.description(), q("{}"));
    texts.setObject(q("1"), q("a"));
    texts.setObject(q("中"), q("b"));
    EXPECT_EQ(texts.description(), q("{a = \"1\"; b = \"中\";}"));

    SyncMutableDictionary<json> values;
    values.setObject(json{{"x", 1}}, q("k"));
    EXPECT_EQ(values.description(), q("{k = {\"x\":1};}"));
}

TEST(SyncMutableDictionary, WritesFromManyThreadsAllLand)
{
    SyncMutableDictionary<int> d;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&d, t] {
            for (int i = 0; i < kPerThread; ++i) {
                d.setObject(i, QStringLiteral("%1-%2").arg(t).arg(i));
                EXPECT_EQ(d.objectForKey(QStringLiteral("%1-%2").arg(t).arg(i)), i);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(d.getDictionary().size(), size_t(kThreads * kPerThread));
}

TEST(SyncMutableDictionary, OneWritersValuesAreSeenInOrder)
{
    SyncMutableDictionary<int> d;
    constexpr int kLast = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= kLast; ++i)
            d.setObject(i, q("counter"));
        done = true;
    });
    int seen = 0;
    bool ordered = true;
    while (!done) {
        const int v = d.objectForKey(q("counter")).value_or(0);
        ordered = ordered && v >= seen;
        seen = v;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(d.objectForKey(q("counter")), kLast);
}
