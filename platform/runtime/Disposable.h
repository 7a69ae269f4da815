#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace rx {

class DisposeBag;

// Handle of one subscription. Copies share the subscription; dispose() is
// idempotent and may be called from any thread.
class Disposable {
public:
    Disposable();
    explicit Disposable(std::function<void()> onDispose);

    void dispose() const;
    bool isDisposed() const;

    // Ends the subscription when `context` is destroyed.
    const Disposable& endWith(QObject* context) const;
    void disposed(DisposeBag& bag) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Disposes everything it holds when it is destroyed or cleared.
class DisposeBag {
public:
    DisposeBag() = default;
    ~DisposeBag();
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;

    void insert(const Disposable& d);
    void dispose();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<Disposable> items_;
};

} // namespace rx
