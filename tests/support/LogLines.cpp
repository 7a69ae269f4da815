/*
 * Collects log lines as pairs of level flag and text, in the order they arrive, and answers
 * queries about them. The observer registered by the constructor feeds add(), as may a test. Each
 * query takes the mutex or goes through one that does, and works on the stored lines without
 * changing them.
 */
#include "support/LogLines.h"

#include "core/Log.h"

namespace testsupport {

// handle_ is the last member, so the mutex and the list exist before the observer can deliver a
// line.
LogLines::LogLines()
    : handle_(Log::observeLines([this](int flag, const QString& line) { add(line, flag); }))
{
}

LogLines::~LogLines() { handle_.dispose(); }

void LogLines::add(const QString& line, int flag)
{
    std::lock_guard lock(mutex_);
    entries_.emplace_back(flag, line);
}

std::vector<LogLines::Entry> LogLines::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

QStringList LogLines::lines() const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& [flag, line] : entries_)
        out.push_back(line);
    return out;
}

QStringList LogLines::withFlag(int flag) const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& [f, line] : entries_)
        if (f == flag)
            out.push_back(line);
    return out;
}

QStringList LogLines::containing(const QString& text) const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& [flag, line] : entries_)
        if (line.contains(text))
            out.push_back(line);
    return out;
}

int LogLines::count(const QString& text) const { return int(containing(text).size()); }

int LogLines::count(int flag, const QString& text) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [f, line] : entries_)
        n += (f == flag && line.contains(text)) ? 1 : 0;
    return n;
}

QStringList LogLines::messages() const
{
    // lines() takes the mutex itself; holding it here too would deadlock, as std::mutex is not
    // recursive.
    QStringList out = lines();
    for (QString& line : out)
        line = messageOf(line);
    return out;
}

QStringList LogLines::messages(int flag) const
{
    QStringList out = withFlag(flag);
    for (QString& line : out)
        line = messageOf(line);
    return out;
}

int LogLines::size() const
{
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

bool LogLines::empty() const { return size() == 0; }

void LogLines::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Fields count from 0, so "a | b | c | d | e | f" gives "e | f": separators inside the message
// survive. With fewer than four separators the result is empty.
QString LogLines::messageOf(const QString& line) { return line.section(QStringLiteral(" | "), 4); }

} // namespace testsupport
