#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QThread>

#include <mutex>

namespace testsupport {

// An ordered record of calls, shared by fakes so that a test sees the order
// across them. Any thread; the entries made off the GUI thread are kept
// apart too, since a fake stands for a screen.
class CallLog {
public:
    void add(const QString& entry)
    {
        const auto* app = QCoreApplication::instance();
        const bool offGui = app && QThread::currentThread() != app->thread();
        std::lock_guard guard(mutex_);
        entries_.append(entry);
        if (offGui)
            offGuiThread_.append(entry);
    }
    QStringList offGuiThread() const
    {
        std::lock_guard guard(mutex_);
        return offGuiThread_;
    }
    QStringList entries() const
    {
        std::lock_guard guard(mutex_);
        return entries_;
    }
    // The entries that start with `prefix`, in order.
    QStringList matching(const QString& prefix) const
    {
        std::lock_guard guard(mutex_);
        QStringList out;
        for (const auto& e : entries_)
            if (e.startsWith(prefix))
                out.append(e);
        return out;
    }
    void clear()
    {
        std::lock_guard guard(mutex_);
        entries_.clear();
        offGuiThread_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList entries_;
    QStringList offGuiThread_;
};

} // namespace testsupport
