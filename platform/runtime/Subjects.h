/*
 * Fans events out to observers through one shared core per subject; the subject classes are thin
 * handles, and copies of a handle feed the same core. A subscription puts an entry into the core's
 * map, and the Disposable it returns takes the entry out again. The first error or completion is
 * final: it empties the map, later events are dropped, and later subscribers are told the stored
 * outcome at once.
 */
#pragma once

// Hot streams: PublishSubject (no replay), ReplaySubject (replays the latest
// value once there is one) and Relay (always has a value, replays it, never
// ends). Observers are called outside the subject's lock, on the emitting
// thread, over a snapshot; an observer may subscribe or dispose during a call.

#include "runtime/Observable.h"

#include <map>
#include <vector>

namespace rx {
namespace detail {

// Must be owned by a shared_ptr, since subscribe calls shared_from_this; SubjectBase creates it
// that way.
template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    explicit SubjectCore(bool replayLatest) : replayLatest_(replayLatest) {}

    // Subscriptions still open when the subject goes end here: each entry
    // lets go of its observer, which ends the subscriber's sink.
    ~SubjectCore()
    {
        // A Disposable still held by a subscriber shares the entry, so dropping the map alone
        // would not release the observer.
        for (auto& [id, e] : observers_) {
            e->active = false;
            e->observer = Observer<T>{};
        }
    }

    Disposable subscribe(const Observer<T>& o)
    {
        std::optional<T> replay;
        std::optional<Error> error;
        bool completed = false;
        std::uint64_t id = 0;
        auto entry = std::make_shared<Entry>(o, true);
        {
            std::lock_guard lock(mutex_);
            error = error_;
            completed = completed_;
            if (replayLatest_)
                replay = latest_;
            // Registering under the lock that also read the latest value and the outcome leaves no
            // gap: a concurrent event is either in those copies or finds the new entry in its
            // snapshot.
            if (!error && !completed) {
                id = ++nextId_;
                observers_.emplace(id, entry);
            }
        }
        // An ended subject replays before it reports its end: after next(5) and complete(), a new
        // subscriber of a replaying subject gets 5, then the completion.
        if (replay && o.onNext)
            o.onNext(*replay);
        if (error) {
            if (o.onError)
                o.onError(*error);
            return Disposable();
        }
        if (completed) {
            if (o.onCompleted)
                o.onCompleted();
            return Disposable();
        }
        // Held weakly, so that an open subscription does not keep the subject alive.
        std::weak_ptr<SubjectCore> weak = this->shared_from_this();
        return Disposable([weak, id, entry] {
            // Cleared before the lock is taken, so that an emission already walking its snapshot
            // skips this observer. A call already in progress is not waited for.
            entry->active = false;
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->observers_.erase(id);
            }
        });
    }

    void next(const T& v)
    {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (error_ || completed_)
                return;
            if (replayLatest_)
                latest_ = v;
            snapshot = snapshotLocked();
        }
        // The flag is read just before each call, so an observer disposed by an earlier one in
        // this round is skipped. One that subscribes during the round is not in the snapshot.
        for (auto& e : snapshot)
            if (e->active && e->observer.onNext)
                e->observer.onNext(v);
    }

    void error(const Error& err)
    {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (error_ || completed_)
                return;
            error_ = err;
            snapshot = snapshotLocked();
            // The snapshot must be taken first: it keeps the entries alive for the calls below.
            observers_.clear();
        }
        for (auto& e : snapshot)
            if (e->active && e->observer.onError)
                e->observer.onError(err);
    }

    void complete()
    {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (error_ || completed_)
                return;
            completed_ = true;
            snapshot = snapshotLocked();
            observers_.clear();
        }
        for (auto& e : snapshot)
            if (e->active && e->observer.onCompleted)
                e->observer.onCompleted();
    }

    // Empty until a value was published, and on a subject that does not replay.
    std::optional<T> latest() const
    {
        std::lock_guard lock(mutex_);
        return latest_;
    }

    std::size_t observerCount() const
    {
        std::lock_guard lock(mutex_);
        return observers_.size();
    }

private:
    // Shared by the map, the running snapshots and the Disposable. The flag is atomic because
    // disposal writes it without the mutex while an emitting thread may read it.
    struct Entry {
        Observer<T> observer;
        std::atomic<bool> active;
        Entry(Observer<T> o, bool a) : observer(std::move(o)), active(a) {}
    };

    // The caller holds mutex_. Ids grow with each subscription and the map is sorted by id, so
    // observers are called in the order they subscribed.
    std::vector<std::shared_ptr<Entry>> snapshotLocked() const
    {
        std::vector<std::shared_ptr<Entry>> out;
        out.reserve(observers_.size());
        for (const auto& [id, e] : observers_)
            out.push_back(e);
        return out;
    }

    const bool replayLatest_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Entry>> observers_;
    std::uint64_t nextId_ = 0;
    std::optional<T> latest_;
    // At most one of error_ and completed_ is ever set, since both setters return early once
    // either is.
    std::optional<Error> error_;
    bool completed_ = false;
};

} // namespace detail

// What every subject shares: its core, the stream view and the subscribe
// overloads of Observable.
template <class T>
class SubjectBase {
public:
    Observable<T> asObservable() const
    {
        // Captures the core and not this, so the stream does not depend on the life of the subject
        // object.
        auto core = core_;
        return Observable<T>::create([core](const Observer<T>& o) { return core->subscribe(o); });
    }
    Disposable subscribe(Observer<T> observer) const { return asObservable().subscribe(std::move(observer)); }
    Disposable subscribe(std::function<void(const T&)> onNext, std::function<void(const Error&)> onError = {},
                         std::function<void()> onCompleted = {}) const
    {
        return asObservable().subscribe(std::move(onNext), std::move(onError), std::move(onCompleted));
    }
    Disposable subscribe(QObject* context, std::function<void(const T&)> onNext) const
    {
        return asObservable().subscribe(context, std::move(onNext));
    }
    std::size_t observerCount() const { return core_->observerCount(); }

protected:
    explicit SubjectBase(bool replayLatest) : core_(std::make_shared<detail::SubjectCore<T>>(replayLatest)) {}

    std::shared_ptr<detail::SubjectCore<T>> core_;
};

template <class T>
class PublishSubject : public SubjectBase<T> {
public:
    PublishSubject() : SubjectBase<T>(false) {}

    void onNext(const T& v) const { this->core_->next(v); }
    void onError(const Error& e) const { this->core_->error(e); }
    void onCompleted() const { this->core_->complete(); }
};

// Replays the latest value (once one was published) to each new subscriber.
template <class T>
class ReplaySubject : public SubjectBase<T> {
public:
    ReplaySubject() : SubjectBase<T>(true) {}

    void onNext(const T& v) const { this->core_->next(v); }
    void onError(const Error& e) const { this->core_->error(e); }
    void onCompleted() const { this->core_->complete(); }
    std::optional<T> latest() const { return this->core_->latest(); }
};

// A current value that every new subscriber receives first; never fails or ends.
template <class T>
class Relay : public SubjectBase<T> {
public:
    // Publishing here fills the latest value before anyone can subscribe; value() dereferences it
    // without a check.
    explicit Relay(T initial = T{}) : SubjectBase<T>(true) { this->core_->next(initial); }

    T value() const { return *this->core_->latest(); }
    void accept(const T& v) const { this->core_->next(v); }
};

} // namespace rx
