#pragma once

#include "runtime/Disposable.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

namespace testsupport {

// Records every local log line, with its level flag, while it lives.
// Lines may arrive on any thread; every accessor returns a copy.
class LogLines {
public:
    using Entry = std::pair<int, QString>;

    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Records a line from another source (say a connection log) under `flag`.
    void add(const QString& line, int flag = 0);

    std::vector<Entry> entries() const;
    QStringList lines() const;
    QStringList withFlag(int flag) const;
    QStringList containing(const QString& text) const;
    int count(const QString& text) const;
    int count(int flag, const QString& text) const;
    // The message part of each line: what follows the fourth " | ".
    QStringList messages() const;
    QStringList messages(int flag) const;
    int size() const;
    bool empty() const;
    void clear();

    static QString messageOf(const QString& line);

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    rx::Disposable handle_;
};

} // namespace testsupport
