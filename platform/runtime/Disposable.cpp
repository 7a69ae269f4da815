#include "runtime/Disposable.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>

namespace rx {

struct Disposable::State {
    std::mutex mutex;
    std::atomic<bool> disposed{false};
    std::function<void()> onDispose;
    QMetaObject::Connection contextConnection;
};

Disposable::Disposable() : state_(std::make_shared<State>()) { state_->disposed = true; }

Disposable::Disposable(std::function<void()> onDispose) : state_(std::make_shared<State>())
{
    state_->onDispose = std::move(onDispose);
}

void Disposable::dispose() const
{
    if (state_->disposed.exchange(true))
        return;
    std::function<void()> fn;
    QMetaObject::Connection connection;
    {
        std::lock_guard lock(state_->mutex);
        fn.swap(state_->onDispose);
        connection = state_->contextConnection;
        state_->contextConnection = {};
    }
    if (connection)
        QObject::disconnect(connection);
    if (fn)
        fn();
}

bool Disposable::isDisposed() const { return state_->disposed.load(); }

const Disposable& Disposable::endWith(QObject* context) const
{
    if (!context || isDisposed())
        return *this;
    // The connection keeps the subscription's state alive until the context
    // goes, even when nobody holds the returned handle.
    auto connection = QObject::connect(context, &QObject::destroyed, [self = *this] { self.dispose(); });
    std::lock_guard lock(state_->mutex);
    state_->contextConnection = connection;
    return *this;
}

void Disposable::disposed(DisposeBag& bag) const { bag.insert(*this); }

DisposeBag::~DisposeBag() { dispose(); }

void DisposeBag::insert(const Disposable& d)
{
    std::lock_guard lock(mutex_);
    items_.push_back(d);
}

void DisposeBag::dispose()
{
    std::vector<Disposable> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
    }
    for (const auto& d : items)
        d.dispose();
}

std::size_t DisposeBag::size() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace rx
