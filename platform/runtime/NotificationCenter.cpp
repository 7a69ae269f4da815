#include "runtime/NotificationCenter.h"

#include "runtime/MainThread.h"

#include <QPointer>

#include <atomic>
#include <vector>

namespace rt {

struct NotificationCenter::Entry {
    std::function<void(const Notification&)> handler;
    QPointer<QObject> context;
    bool hasContext = false;
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    Notification n{name, object, userInfo};
    if (isMainThread())
        deliver(n);
    else
        postToMain([this, n] { deliver(n); });
}

void NotificationCenter::deliver(const Notification& n)
{
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        auto it = observers_.find(n.name);
        if (it == observers_.end())
            return;
        for (const auto& [id, e] : it->second)
            snapshot.push_back(e);
    }
    for (const auto& e : snapshot) {
        if (!e->active || (e->hasContext && !e->context))
            continue;
        e->handler(n);
    }
}

rx::Disposable NotificationCenter::observe(const QString& name, QObject* context,
                                           std::function<void(const Notification&)> handler)
{
    if (!handler)
        return rx::Disposable();
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    entry->context = context;
    entry->hasContext = context != nullptr;
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = ++nextId_;
        observers_[name].emplace(id, entry);
    }
    rx::Disposable d([this, name, id, entry] {
        entry->active = false;
        std::lock_guard lock(mutex_);
        auto it = observers_.find(name);
        if (it == observers_.end())
            return;
        it->second.erase(id);
        if (it->second.empty())
            observers_.erase(it);
    });
    d.endWith(context);
    return d;
}

std::size_t NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(mutex_);
    auto it = observers_.find(name);
    return it == observers_.end() ? 0 : it->second.size();
}

} // namespace rt
