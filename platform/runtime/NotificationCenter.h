#pragma once

#include "runtime/Disposable.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;

namespace rt {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Application-wide named notifications. Observers run on the main thread: a
// post made there is delivered synchronously, a post from another thread is
// queued to it.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

    // The observation ends when `context` (when given) is destroyed or the
    // returned disposable is disposed.
    rx::Disposable observe(const QString& name, QObject* context,
                           std::function<void(const Notification&)> handler);

    std::size_t observerCount(const QString& name) const;

private:
    struct Entry;
    void deliver(const Notification& n);

    mutable std::mutex mutex_;
    std::map<QString, std::map<std::uint64_t, std::shared_ptr<Entry>>> observers_;
    std::uint64_t nextId_ = 0;
};

} // namespace rt
