#pragma once

// A small stream layer: cold observables and singles built from a producer
// function, and the hot subjects of Subjects.h. Events are delivered on the
// thread that produces them; observeOnMain() moves them to the main thread.

#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/MainThread.h"

#include <QPointer>
#include <QString>

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace rx {

// The element of a stream that only says "it happened" (a click, a tick).
struct Unit {
    friend bool operator==(const Unit&, const Unit&) = default;
};

// A failure carried by a stream. `detail` holds a richer error value when the
// producer has one (for example the failed request of a REST call).
struct Error {
    QString domain;
    int code = 0;
    QString message;
    std::any detail;
};

template <class T>
struct Observer {
    std::function<void(const T&)> onNext;
    std::function<void(const Error&)> onError;
    std::function<void()> onCompleted;
};

namespace detail {

// Stops delivery after a terminal event or after dispose, and disposes the
// producer's resources once. A stopped sink lets go of its observer, so that
// whatever the observer holds (downstream sinks included) is freed with it.
template <class T>
class Sink {
public:
    explicit Sink(Observer<T> o) : observer_(std::make_shared<const Observer<T>>(std::move(o))) {}

    void next(const T& v)
    {
        if (stopped_.load())
            return;
        if (const auto o = observer_.load(); o && o->onNext)
            o->onNext(v);
    }
    void error(const Error& e)
    {
        if (stopped_.exchange(true))
            return;
        if (const auto o = observer_.exchange(nullptr); o && o->onError)
            o->onError(e);
        disposeUpstream();
    }
    void completed()
    {
        if (stopped_.exchange(true))
            return;
        if (const auto o = observer_.exchange(nullptr); o && o->onCompleted)
            o->onCompleted();
        disposeUpstream();
    }
    void dispose()
    {
        stopped_ = true;
        observer_.store(nullptr);
        disposeUpstream();
    }
    void setUpstream(const Disposable& d)
    {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_.load()) {
                upstream_ = d;
                return;
            }
        }
        d.dispose();
    }

private:
    void disposeUpstream()
    {
        std::optional<Disposable> up;
        {
            std::lock_guard lock(mutex_);
            up.swap(upstream_);
        }
        if (up)
            up->dispose();
    }

    std::atomic<std::shared_ptr<const Observer<T>>> observer_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::optional<Disposable> upstream_;
};

// What the producer holds of a subscription. Once the producer has let go of
// every copy, nothing can reach the observer any more: the subscription ends.
template <class T>
struct SinkLink {
    explicit SinkLink(std::shared_ptr<Sink<T>> s) : sink(std::move(s)) {}
    SinkLink(const SinkLink&) = delete;
    SinkLink& operator=(const SinkLink&) = delete;
    ~SinkLink() { sink->dispose(); }
    std::shared_ptr<Sink<T>> sink;
};

} // namespace detail

template <class T>
class Observable {
public:
    using Producer = std::function<Disposable(const Observer<T>&)>;

    // An observable that never emits.
    Observable() = default;
    explicit Observable(Producer producer) : producer_(std::move(producer)) {}

    static Observable create(Producer producer) { return Observable(std::move(producer)); }

    static Observable just(T value)
    {
        return create([value](const Observer<T>& o) {
            o.onNext(value);
            o.onCompleted();
            return Disposable();
        });
    }

    Disposable subscribe(Observer<T> observer) const
    {
        auto sink = std::make_shared<detail::Sink<T>>(std::move(observer));
        if (producer_) {
            auto link = std::make_shared<detail::SinkLink<T>>(sink);
            Observer<T> forward{[link](const T& v) { link->sink->next(v); },
                                [link](const Error& e) { link->sink->error(e); },
                                [link] { link->sink->completed(); }};
            link.reset();
            sink->setUpstream(producer_(forward));
        }
        return Disposable([sink] { sink->dispose(); });
    }

    Disposable subscribe(std::function<void(const T&)> onNext,
                         std::function<void(const Error&)> onError = {},
                         std::function<void()> onCompleted = {}) const
    {
        return subscribe(Observer<T>{std::move(onNext), std::move(onError), std::move(onCompleted)});
    }

    // Delivers values only while `context` lives; the subscription ends with it.
    Disposable subscribe(QObject* context, std::function<void(const T&)> onNext) const
    {
        QPointer<QObject> guard(context);
        auto d = subscribe([guard, onNext = std::move(onNext)](const T& v) {
            if (guard)
                onNext(v);
        });
        d.endWith(context);
        return d;
    }

    template <class F>
    auto map(F f) const -> Observable<std::decay_t<std::invoke_result_t<F, const T&>>>
    {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        auto self = *this;
        return Observable<U>::create([self, f](const Observer<U>& o) {
            return self.subscribe(Observer<T>{[o, f](const T& v) { o.onNext(f(v)); }, o.onError,
                                              o.onCompleted});
        });
    }

    Observable filter(std::function<bool(const T&)> keep) const
    {
        auto self = *this;
        return create([self, keep](const Observer<T>& o) {
            return self.subscribe(Observer<T>{[o, keep](const T& v) {
                                                  if (keep(v))
                                                      o.onNext(v);
                                              },
                                              o.onError, o.onCompleted});
        });
    }

    // Drops a value equal to the one delivered just before it.
    Observable distinctUntilChanged() const
    {
        auto self = *this;
        return create([self](const Observer<T>& o) {
            struct Last {
                std::mutex mutex;
                std::optional<T> value;
            };
            auto last = std::make_shared<Last>();
            return self.subscribe(Observer<T>{[o, last](const T& v) {
                                                  {
                                                      std::lock_guard lock(last->mutex);
                                                      if (last->value && *last->value == v)
                                                          return;
                                                      last->value = v;
                                                  }
                                                  o.onNext(v);
                                              },
                                              o.onError, o.onCompleted});
        });
    }

    // A value that arrives while no period runs is delivered at once and
    // starts a period of `period`; of the values arriving during a period the
    // last is delivered when it ends (and starts the next one). Periods run on
    // rt::clock(), so delayed values arrive on the main thread.
    Observable throttleLatest(rt::Millis period) const
    {
        auto self = *this;
        return create([self, period](const Observer<T>& o) {
            struct Throttle {
                std::mutex mutex;
                bool running = false;
                bool disposed = false;
                std::optional<T> pending;
                rt::TimerHandle timer;
            };
            auto state = std::make_shared<Throttle>();
            auto startPeriod = std::make_shared<std::function<void()>>();
            std::weak_ptr<std::function<void()>> weakStart = startPeriod;
            *startPeriod = [state, o, period, weakStart] {
                std::lock_guard lock(state->mutex);
                state->running = true;
                state->timer = rt::clock().schedule(period, rt::Millis(0), nullptr, [state, o, weakStart] {
                    std::optional<T> value;
                    {
                        std::lock_guard lock(state->mutex);
                        state->running = false;
                        if (state->disposed)
                            return;
                        value.swap(state->pending);
                    }
                    if (!value)
                        return;
                    if (auto start = weakStart.lock())
                        (*start)();
                    o.onNext(*value);
                });
            };
            auto upstream = self.subscribe(Observer<T>{[state, o, startPeriod](const T& v) {
                                                           {
                                                               std::lock_guard lock(state->mutex);
                                                               if (state->running) {
                                                                   state->pending = v;
                                                                   return;
                                                               }
                                                           }
                                                           (*startPeriod)();
                                                           o.onNext(v);
                                                       },
                                                       o.onError, o.onCompleted});
            return Disposable([state, upstream, startPeriod] {
                upstream.dispose();
                rt::TimerHandle timer;
                {
                    std::lock_guard lock(state->mutex);
                    state->disposed = true;
                    state->pending.reset();
                    timer = state->timer;
                }
                timer.cancel();
            });
        });
    }

    // Delivers every event on the main thread, in order (inline when already there).
    Observable observeOnMain() const
    {
        auto self = *this;
        return create([self](const Observer<T>& o) {
            return self.subscribe(Observer<T>{
                [o](const T& v) { rt::onMain([o, v] { o.onNext(v); }); },
                [o](const Error& e) { rt::onMain([o, e] { o.onError(e); }); },
                [o] { rt::onMain([o] { o.onCompleted(); }); }});
        });
    }

    // An error of the source ends the stream quietly instead.
    Observable catchErrorJustComplete() const
    {
        auto self = *this;
        return create([self](const Observer<T>& o) {
            return self.subscribe(
                Observer<T>{o.onNext, [o](const Error&) { o.onCompleted(); }, o.onCompleted});
        });
    }

private:
    Producer producer_;
};

// Pairs the n-th value of `a` with the n-th value of `b`: a pair is
// delivered only once both have produced a new value. Ends when either ends
// with nothing left to pair; the first error ends it.
template <class A, class B>
Observable<std::pair<A, B>> zip(const Observable<A>& a, const Observable<B>& b)
{
    using P = std::pair<A, B>;
    return Observable<P>::create([a, b](const Observer<P>& o) {
        struct Queues {
            std::mutex mutex;
            std::deque<A> left;
            std::deque<B> right;
            bool leftDone = false;
            bool rightDone = false;
        };
        auto q = std::make_shared<Queues>();
        auto drain = [q, o] {
            std::vector<P> ready;
            bool done = false;
            {
                std::lock_guard lock(q->mutex);
                while (!q->left.empty() && !q->right.empty()) {
                    ready.emplace_back(q->left.front(), q->right.front());
                    q->left.pop_front();
                    q->right.pop_front();
                }
                done = (q->leftDone && q->left.empty()) || (q->rightDone && q->right.empty());
            }
            for (const auto& p : ready)
                o.onNext(p);
            if (done && o.onCompleted)
                o.onCompleted();
        };
        auto da = a.subscribe(Observer<A>{[q, drain](const A& v) {
                                              {
                                                  std::lock_guard lock(q->mutex);
                                                  q->left.push_back(v);
                                              }
                                              drain();
                                          },
                                          o.onError,
                                          [q, drain] {
                                              {
                                                  std::lock_guard lock(q->mutex);
                                                  q->leftDone = true;
                                              }
                                              drain();
                                          }});
        auto db = b.subscribe(Observer<B>{[q, drain](const B& v) {
                                              {
                                                  std::lock_guard lock(q->mutex);
                                                  q->right.push_back(v);
                                              }
                                              drain();
                                          },
                                          o.onError,
                                          [q, drain] {
                                              {
                                                  std::lock_guard lock(q->mutex);
                                                  q->rightDone = true;
                                              }
                                              drain();
                                          }});
        return Disposable([da, db] {
            da.dispose();
            db.dispose();
        });
    });
}

// Negation of a stream of Booleans; completion and errors pass through.
inline Observable<bool> not_(const Observable<bool>& source)
{
    return source.map([](bool v) { return !v; });
}

template <class T>
struct SingleObserver {
    std::function<void(const T&)> onSuccess;
    std::function<void(const Error&)> onFailure;
};

// Exactly one success or one failure. Cold: each subscription runs the producer.
template <class T>
class Single {
public:
    using Producer = std::function<Disposable(const SingleObserver<T>&)>;

    Single() = default;
    explicit Single(Producer producer) : producer_(std::move(producer)) {}

    static Single create(Producer producer) { return Single(std::move(producer)); }
    static Single just(T value)
    {
        return create([value](const SingleObserver<T>& o) {
            o.onSuccess(value);
            return Disposable();
        });
    }
    static Single error(Error e)
    {
        return create([e](const SingleObserver<T>& o) {
            o.onFailure(e);
            return Disposable();
        });
    }

    Disposable subscribe(std::function<void(const T&)> onSuccess,
                         std::function<void(const Error&)> onFailure = {}) const
    {
        return asObservable().subscribe(Observer<T>{std::move(onSuccess), std::move(onFailure), {}});
    }

    Observable<T> asObservable() const
    {
        auto producer = producer_;
        return Observable<T>::create([producer](const Observer<T>& o) {
            if (!producer)
                return Disposable();
            return producer(SingleObserver<T>{[o](const T& v) {
                                                  o.onNext(v);
                                                  o.onCompleted();
                                              },
                                              o.onError});
        });
    }

    template <class F>
    auto map(F f) const -> Single<std::decay_t<std::invoke_result_t<F, const T&>>>
    {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        auto self = *this;
        return Single<U>::create([self, f](const SingleObserver<U>& o) {
            return self.subscribe([o, f](const T& v) { o.onSuccess(f(v)); }, o.onFailure);
        });
    }

    Single observeOnMain() const
    {
        auto self = *this;
        return create([self](const SingleObserver<T>& o) {
            return self.subscribe([o](const T& v) { rt::onMain([o, v] { o.onSuccess(v); }); },
                                  [o](const Error& e) { rt::onMain([o, e] { o.onFailure(e); }); });
        });
    }

private:
    Producer producer_;
};

} // namespace rx
