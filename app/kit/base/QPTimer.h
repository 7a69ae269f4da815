#pragma once

#include "runtime/Clock.h"

#include <functional>
#include <memory>

// A repeating timer created suspended; its handler runs on the main thread.
class QPTimerSource {
public:
    QPTimerSource(int seconds, std::function<void()> handler);
    ~QPTimerSource();

    QPTimerSource(const QPTimerSource&) = delete;
    QPTimerSource& operator=(const QPTimerSource&) = delete;

    // Starts the timer: the first tick comes on the next turn of the main
    // loop, then one every interval. Later calls do nothing.
    void resume();
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    const int seconds_;
    std::function<void()> handler_;
    rt::TimerHandle handle_;
    bool resumed_ = false;
    bool cancelled_ = false;
};

class QPTimer {
public:
    static QPTimer& shared();

    std::shared_ptr<QPTimerSource> repeatingTimer(int seconds, std::function<void()> handler) const;
    // Cancels the timer held in `timer`, if any, and leaves `timer` empty.
    void cancelTimer(std::shared_ptr<QPTimerSource>& timer) const;
};
