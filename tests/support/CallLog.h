#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace testsupport {

// An ordered record of calls, shared by fakes so that a test sees the order
// across them. Any thread.
class CallLog {
public:
    void add(const QString& entry)
    {
        std::lock_guard guard(mutex_);
        entries_.append(entry);
    }
    // A copy of its own: a list sharing entries_ would be read by the caller
    // while add() appends in place once the count drops.
    QStringList entries() const
    {
        std::lock_guard guard(mutex_);
        return QStringList(entries_.cbegin(), entries_.cend());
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
    }

private:
    mutable std::mutex mutex_;
    QStringList entries_;
};

} // namespace testsupport
