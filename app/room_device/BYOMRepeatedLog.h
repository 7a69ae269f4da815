#pragma once

#include "runtime/Clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

// Keeps a fault that comes with every frame out of the activity log line by
// line: the first report of a cause is written in full, the reports after it
// are counted, and when the interval that began with it ends, one line gives
// the count ("<cause>：又出现 <n> 次。"). A cause that did not come again
// within the interval is written in full the next time.
//
// Not locked: used on its owner's thread. The owner runs flush() when the
// interval asked for through `scheduleFlush` has passed, and may run it
// earlier (say when its connection ends).
class BYOMRepeatedLog {
public:
    using Writer = std::function<void(const QString&)>;
    static constexpr rt::Millis interval{10000};

    explicit BYOMRepeatedLog(std::function<void(rt::Millis)> scheduleFlush);

    // `lines` is the full report of `cause`.
    void report(const QString& cause, const QStringList& lines, const Writer& write);
    // The count of each cause that came again; every cause is then new.
    void flush(const Writer& write);

private:
    std::function<void(rt::Millis)> scheduleFlush_;
    // Repeats since each cause was written in full.
    std::map<QString, qint64> repeats_;
    bool flushScheduled_ = false;
};
