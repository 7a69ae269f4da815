#pragma once

#include "runtime/Subjects.h"

// Holds one stream of errors; every subscriber sees it end when the tracker
// is destroyed.
class ErrorTracker {
public:
    ErrorTracker() = default;
    ~ErrorTracker();

    ErrorTracker(const ErrorTracker&) = delete;
    ErrorTracker& operator=(const ErrorTracker&) = delete;

    void onError(const rx::Error& error) const { _subject.onNext(error); }

    rx::Observable<rx::Error> asObservable() const { return _subject.asObservable(); }
    // On the main thread; a failure of the stream itself ends it quietly.
    rx::Observable<rx::Error> asDriver() const
    {
        return _subject.asObservable().catchErrorJustComplete().observeOnMain();
    }

private:
    rx::PublishSubject<rx::Error> _subject;
};
