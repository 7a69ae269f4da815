#pragma once

// Waits on frame counts at the pace the machine delivers them. A loaded
// machine (a parallel suite beside other work) delivers frames late, not
// never: a wait goes on while its count moves and gives up only once the
// count has stood still for a stall bound, so a stream that stopped still
// fails and a slow one passes. The event loop runs meanwhile.

#include "support/WaitBound.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>

namespace testsupport {

// How long a stream may bring nothing before it counts as stopped: a
// connection's start, a key frame asked for again, on a machine loaded
// several times over. Stretched by waitBound.
constexpr int kFrameStallMs = 30000;

// True once `count()` reaches `target`; false once it has not moved for
// `stallMs` (stretched).
inline bool waitForCount(const std::function<long long()>& count, long long target, int stallMs = kFrameStallMs)
{
    long long last = count();
    QElapsedTimer still;
    still.start();
    while (last < target) {
        if (still.elapsed() > waitBound(stallMs))
            return false;
        pumpEvents();
        const long long now = count();
        if (now != last) {
            last = now;
            still.restart();
        }
    }
    return true;
}

// The count of a stream that was stopped: what was on its way arrives, then
// nothing for `stillMs` (stretched; a flowing stream brings several frames in
// that time). Nullopt if it still grows after `boundMs` (stretched).
inline std::optional<long long> settledCount(const std::function<long long()>& count, int stillMs = 2000,
                                             int boundMs = 30000)
{
    long long last = count();
    QElapsedTimer still;
    still.start();
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < waitBound(boundMs)) {
        pumpEvents();
        const long long now = count();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= waitBound(stillMs)) {
            return last;
        }
    }
    return std::nullopt;
}

} // namespace testsupport
