#pragma once

#include "webrtc/RtcTypes.h"

#include "runtime/Clock.h"

#include <functional>
#include <mutex>

// Restarts ICE of an offering connection that went disconnected: one attempt
// at once, then one every retry interval on the clock, until the connection
// is back, fails or closes. Attempts run on the main thread; states may come
// from any thread.
class RtcIceRestartWatch {
public:
    static constexpr rt::Millis kRetryInterval{4000};

    // `clock` null: the process clock.
    RtcIceRestartWatch(rt::Clock* clock, std::function<void()> attempt);
    ~RtcIceRestartWatch();
    RtcIceRestartWatch(const RtcIceRestartWatch&) = delete;
    RtcIceRestartWatch& operator=(const RtcIceRestartWatch&) = delete;

    void onConnectionChange(rtc::PeerConnectionState state);
    // No attempt after it returns but one already running.
    void stop();

private:
    void cancelLocked();

    std::mutex mutex_;
    rt::Clock* clock_;
    std::function<void()> attempt_;
    rt::TimerHandle timer_;
    bool stopped_ = false;
};
