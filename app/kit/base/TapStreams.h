#pragma once

// Click-rate rules over a stream of taps (one element per click of a button).
// Times are read from the monotonic clock of rt::monotonicNow().

#include "runtime/Observable.h"

#include <chrono>
#include <functional>

inline constexpr std::chrono::milliseconds kSafeTapWindow{500};
inline constexpr std::chrono::milliseconds kDoubleTapInterval{300};

// Passes the first tap and drops every tap that follows it within 500 ms; the
// next tap after that starts a new window. Taps are never delayed.
rx::Observable<rx::Unit> safeTap(const rx::Observable<rx::Unit>& taps);

// Runs `onNext` on the main thread for every tap that safeTap lets through.
// An error of the source ends the subscription quietly.
rx::Disposable safeDrive(const rx::Observable<rx::Unit>& taps, std::function<void()> onNext);

// Emits once for every tap that comes less than 0.3 s after the tap before
// it, so a third quick tap emits again and the first tap never does.
rx::Observable<rx::Unit> doubleTap(const rx::Observable<rx::Unit>& taps);
