#include "kit/base/TapStreams.h"

#include "runtime/Clock.h"

#include <memory>
#include <optional>

rx::Observable<rx::Unit> safeTap(const rx::Observable<rx::Unit>& taps)
{
    return rx::Observable<rx::Unit>::create([taps](const rx::Observer<rx::Unit>& o) {
        // Per subscription; a source delivers its taps one at a time.
        auto lastPassed = std::make_shared<std::optional<rt::SteadyTime>>();
        return taps.subscribe(rx::Observer<rx::Unit>{
            [o, lastPassed](const rx::Unit& tap) {
                const auto now = rt::monotonicNow();
                if (*lastPassed && now - **lastPassed < kSafeTapWindow)
                    return;
                *lastPassed = now;
                o.onNext(tap);
            },
            o.onError, o.onCompleted});
    });
}

rx::Disposable safeDrive(const rx::Observable<rx::Unit>& taps, std::function<void()> onNext)
{
    return safeTap(taps).catchErrorJustComplete().observeOnMain().subscribe(
        [onNext = std::move(onNext)](const rx::Unit&) {
            if (onNext)
                onNext();
        });
}

rx::Observable<rx::Unit> doubleTap(const rx::Observable<rx::Unit>& taps)
{
    return rx::Observable<rx::Unit>::create([taps](const rx::Observer<rx::Unit>& o) {
        auto previous = std::make_shared<std::optional<rt::SteadyTime>>();
        return taps.subscribe(rx::Observer<rx::Unit>{
            [o, previous](const rx::Unit&) {
                const auto now = rt::monotonicNow();
                const bool isDouble = *previous && now - **previous < kDoubleTapInterval;
                *previous = now;
                if (isDouble)
                    o.onNext(rx::Unit{});
            },
            o.onError, o.onCompleted});
    });
}
