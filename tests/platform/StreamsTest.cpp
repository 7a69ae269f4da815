#include "runtime/Observable.h"
#include "runtime/Subjects.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

TEST(Relay, LateSubscriberGetsCurrentValueThenChanges)
{
    rx::Relay<int> relay(1);
    relay.accept(2);
    std::vector<int> seen;
    auto d = relay.subscribe([&](const int& v) { seen.push_back(v); });
    relay.accept(3);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(relay.value(), 3);
    d.dispose();
    relay.accept(4);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
}

TEST(Relay, SubscriptionEndsWithItsContext)
{
    rx::Relay<QString> relay(QStringLiteral("a"));
    std::vector<QString> seen;
    auto* context = new QObject;
    relay.subscribe(context, [&](const QString& v) { seen.push_back(v); });
    EXPECT_EQ(relay.observerCount(), 1u);
    relay.accept(QStringLiteral("b"));
    delete context;
    relay.accept(QStringLiteral("c"));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(relay.observerCount(), 0u);
}

TEST(Subjects, PublishDoesNotReplayButReplayKeepsTheLatest)
{
    rx::PublishSubject<int> publish;
    rx::ReplaySubject<int> replay;
    std::vector<int> fromPublish, fromReplay;

    auto early = replay.subscribe([&](const int& v) { fromReplay.push_back(v); });
    EXPECT_TRUE(fromReplay.empty()); // nothing published yet
    publish.onNext(1);
    replay.onNext(1);
    replay.onNext(2);
    early.dispose();

    publish.subscribe([&](const int& v) { fromPublish.push_back(v); });
    replay.subscribe([&](const int& v) { fromReplay.push_back(v); });
    EXPECT_TRUE(fromPublish.empty());
    EXPECT_EQ(fromReplay, (std::vector<int>{1, 2, 2}));
}

TEST(Subjects, TerminalEventsReachCurrentAndLateSubscribers)
{
    rx::PublishSubject<int> subject;
    int completions = 0;
    std::vector<int> values;
    subject.subscribe([&](const int& v) { values.push_back(v); }, {}, [&] { ++completions; });
    subject.onNext(1);
    subject.onCompleted();
    subject.onNext(2); // ignored after completion
    subject.subscribe([&](const int& v) { values.push_back(v); }, {}, [&] { ++completions; });
    EXPECT_EQ(values, (std::vector<int>{1}));
    EXPECT_EQ(completions, 2);

    rx::PublishSubject<int> failing;
    QString message;
    failing.subscribe([](const int&) {}, [&](const rx::Error& e) { message = e.message; });
    failing.onError(rx::Error{QStringLiteral("test"), 7, QStringLiteral("broken"), {}});
    EXPECT_EQ(message, QStringLiteral("broken"));
}

TEST(Subjects, ObserverMayDisposeItselfDuringDelivery)
{
    rx::PublishSubject<int> subject;
    std::vector<int> first, second;
    rx::Disposable self;
    self = subject.subscribe([&](const int& v) {
        first.push_back(v);
        self.dispose();
    });
    subject.subscribe([&](const int& v) { second.push_back(v); });
    subject.onNext(1);
    subject.onNext(2);
    EXPECT_EQ(first, (std::vector<int>{1}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
}

TEST(Subjects, ConcurrentSubscribersAllStaySubscribed)
{
    rx::PublishSubject<int> subject;
    std::vector<rx::Disposable> handles(8);
    std::vector<std::thread> threads;
    std::atomic<int> hits{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { handles[i] = subject.subscribe([&](const int&) { ++hits; }); });
    for (auto& t : threads)
        t.join();
    subject.onNext(1);
    EXPECT_EQ(hits.load(), 8);
    EXPECT_EQ(subject.observerCount(), 8u);
}

TEST(Subjects, ASubjectGoneWithLiveSubscriptionsReleasesWhatItsObserversHold)
{
    auto held = std::make_shared<int>(0);
    {
        rx::Relay<int> relay(1);
        rx::PublishSubject<int> subject;
        // Subscriptions nobody disposes, plain and through operators.
        relay.subscribe([held](const int&) {});
        subject.asObservable().map([held](const int& v) { return v + 1; }).subscribe([held](const int&) {});
        subject.onNext(1);
        EXPECT_GT(held.use_count(), 1);
    }
    EXPECT_EQ(held.use_count(), 1);
}

TEST(DisposeBag, DisposesEverythingWhenDestroyed)
{
    rx::PublishSubject<int> subject;
    int count = 0;
    {
        rx::DisposeBag bag;
        subject.subscribe([&](const int&) { ++count; }).disposed(bag);
        subject.subscribe([&](const int&) { ++count; }).disposed(bag);
        subject.onNext(1);
    }
    subject.onNext(2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(subject.observerCount(), 0u);
}

TEST(Observable, OperatorsFollowTheSource)
{
    rx::PublishSubject<bool> flags;
    std::vector<bool> negated;
    bool completed = false;
    rx::not_(flags.asObservable()).subscribe([&](const bool& v) { negated.push_back(v); }, {},
                                             [&] { completed = true; });
    flags.onNext(true);
    flags.onNext(false);
    flags.onCompleted();
    EXPECT_EQ(negated, (std::vector<bool>{false, true}));
    EXPECT_TRUE(completed);

    rx::PublishSubject<int> numbers;
    std::vector<QString> texts;
    numbers.asObservable()
        .filter([](const int& v) { return v % 2 == 0; })
        .map([](const int& v) { return QString::number(v * 10); })
        .subscribe([&](const QString& s) { texts.push_back(s); });
    for (int i = 1; i <= 4; ++i)
        numbers.onNext(i);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("20"), QStringLiteral("40")}));
}

TEST(Observable, ColdObservableRunsItsProducerPerSubscriptionAndCleansUp)
{
    int produced = 0;
    int cleaned = 0;
    auto source = rx::Observable<int>::create([&](const rx::Observer<int>& o) {
        ++produced;
        o.onNext(produced);
        return rx::Disposable([&] { ++cleaned; });
    });
    std::vector<int> seen;
    auto a = source.subscribe([&](const int& v) { seen.push_back(v); });
    auto b = source.subscribe([&](const int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    a.dispose();
    a.dispose();
    b.dispose();
    EXPECT_EQ(cleaned, 2);
}

TEST(Observable, ObserveOnMainDeliversOnTheMainThreadInOrder)
{
    rx::PublishSubject<int> subject;
    std::vector<int> seen;
    bool allOnMain = true;
    auto d = subject.asObservable().observeOnMain().subscribe([&](const int& v) {
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        seen.push_back(v);
    });
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            subject.onNext(i);
    });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 5; }, 2000));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST(Single, DeliversExactlyOneOutcome)
{
    int successes = 0;
    int failures = 0;
    auto single = rx::Single<int>::create([](const rx::SingleObserver<int>& o) {
        o.onSuccess(5);
        o.onSuccess(6); // a second outcome is dropped
        o.onFailure(rx::Error{});
        return rx::Disposable();
    });
    int value = 0;
    single.map([](const int& v) { return v * 2; })
        .subscribe([&](const int& v) {
            ++successes;
            value = v;
        },
                   [&](const rx::Error&) { ++failures; });
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(value, 10);

    QString message;
    rx::Single<int>::error(rx::Error{{}, 0, QStringLiteral("nope"), {}})
        .subscribe([&](const int&) { ++successes; }, [&](const rx::Error& e) { message = e.message; });
    EXPECT_EQ(message, QStringLiteral("nope"));
    EXPECT_EQ(successes, 1);
}

#include "support/ManualClock.h"

TEST(Operators, DistinctDropsOnlyImmediateRepeats)
{
    rx::Relay<int> relay(1);
    std::vector<int> seen;
    auto d = relay.asObservable().distinctUntilChanged().subscribe([&](const int& v) { seen.push_back(v); });
    for (int v : {1, 2, 2, 1, 1, 3})
        relay.accept(v);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 3}));
    // Each subscription keeps its own memory.
    std::vector<int> second;
    auto d2 = relay.asObservable().distinctUntilChanged().subscribe([&](const int& v) { second.push_back(v); });
    EXPECT_EQ(second, (std::vector<int>{3}));
}

TEST(Operators, ThrottleLatestDeliversFirstAtOnceAndLastAtPeriodEnd)
{
    testsupport::ManualClock clock;
    rx::PublishSubject<int> subject;
    std::vector<int> seen;
    auto d = subject.asObservable().throttleLatest(rt::Millis(100)).subscribe([&](const int& v) { seen.push_back(v); });

    for (int i = 1; i <= 10; ++i) {
        subject.onNext(i);
        clock.advance(rt::Millis(9));
    }
    EXPECT_EQ(seen, (std::vector<int>{1}));
    clock.advance(rt::Millis(10));
    EXPECT_EQ(seen, (std::vector<int>{1, 10}));
    // The delivery at the period's end starts the next period.
    subject.onNext(11);
    EXPECT_EQ(seen, (std::vector<int>{1, 10}));
    clock.advance(rt::Millis(100));
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 11}));
    // A quiet period ends without a delivery; the next value passes at once.
    clock.advance(rt::Millis(100));
    subject.onNext(12);
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 11, 12}));

    // Disposed during a period: the pending value never arrives.
    subject.onNext(13);
    d.dispose();
    clock.advance(rt::Millis(200));
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 11, 12}));
}

TEST(Operators, ZipPairsByPosition)
{
    rx::Relay<bool> host(false);
    rx::Relay<bool> cohost(false);
    std::vector<std::pair<bool, bool>> seen;
    auto d = rx::zip(host.asObservable(), cohost.asObservable()).subscribe([&](const std::pair<bool, bool>& p) {
        seen.push_back(p);
    });
    EXPECT_EQ(seen.size(), 1u); // both current values
    host.accept(true);
    EXPECT_EQ(seen.size(), 1u); // waits for the partner
    host.accept(false);
    cohost.accept(true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(true, true));
    cohost.accept(false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], std::make_pair(false, false));

    rx::PublishSubject<int> a;
    rx::PublishSubject<int> b;
    bool completed = false;
    std::vector<std::pair<int, int>> pairs;
    rx::zip(a.asObservable(), b.asObservable())
        .subscribe([&](const std::pair<int, int>& p) { pairs.push_back(p); }, {}, [&] { completed = true; });
    a.onNext(1);
    a.onCompleted();
    EXPECT_FALSE(completed); // 1 still waits for a partner
    b.onNext(2);
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_TRUE(completed);
}
