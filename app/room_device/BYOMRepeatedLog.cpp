/*
 * Thins out repeated fault reports: report() writes or counts by cause in one map, and flush()
 * empties it.
 */
#include "room_device/BYOMRepeatedLog.h"

#include <utility>

BYOMRepeatedLog::BYOMRepeatedLog(std::function<void(rt::Millis)> scheduleFlush)
    : scheduleFlush_(std::move(scheduleFlush))
{
}

void BYOMRepeatedLog::report(const QString& cause, const QStringList& lines, const Writer& write)
{
    const auto [entry, isNew] = repeats_.try_emplace(cause, 0);
    if (isNew) {
        for (const QString& line : lines)
            write(line);
    } else {
        ++entry->second;
    }
    // One interval serves all causes: a cause first seen 9 s into it is flushed 1 s later.
    if (!flushScheduled_ && scheduleFlush_) {
        flushScheduled_ = true;
        scheduleFlush_(interval);
    }
}

void BYOMRepeatedLog::flush(const Writer& write)
{
    flushScheduled_ = false;
    // The map is swapped out first, so a report made from within `write` lands in the new one.
    for (const auto& [cause, count] : std::exchange(repeats_, {}))
        if (count > 0)
            write(cause + QStringLiteral("：又出现 ") + QString::number(count) + QStringLiteral(" 次。"));
}
