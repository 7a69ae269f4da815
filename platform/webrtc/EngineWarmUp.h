#pragma once

#include "webrtc/RtcTypes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

namespace rtc {

// Loads the media framework and makes the process's DTLS certificate on a
// thread of its own, so that the first connection does not wait for them
// (seconds on a busy machine). The plugins a meeting's or call's connection
// uses (about 1.5 MiB that a program sitting at home has no use for) load
// there once prepareConnections() asks, where the user is about to meet
// (tens of milliseconds; a connection made first loads them itself).
//
// Owned and joined, never detached: a process ending while the certificate is
// made crashes in the crypto library's exit clean-up. The destructor skips
// the elements not yet loaded and waits for the one under way, so the owner
// must be destroyed before the process ends (a local of main, not a static).
//
// `frameworkLoaded` is called once the media framework has read (or, on a
// fresh profile, built) its plugin registry, on the warm-up's thread: work
// that uses the framework on another thread no longer waits for that. It is
// called at once, on the caller's thread, when no thread could be started.
class EngineWarmUp {
public:
    explicit EngineWarmUp(VideoCodec codec = VideoCodec::H264, std::function<void()> frameworkLoaded = {});
    ~EngineWarmUp();
    EngineWarmUp(const EngineWarmUp&) = delete;
    EngineWarmUp& operator=(const EngineWarmUp&) = delete;

    // Has the live warm-up load the connections' plugins once its certificate
    // is made; nothing when none lives (a connection loads them itself).
    static void prepareConnections();

private:
    void run(VideoCodec codec, const std::function<void()>& frameworkLoaded);
    // Until asked or stopping; true when asked.
    bool waitForConnections();

    std::atomic<bool> stopping_{false};
    bool connectionsAsked_ = false; // under the live warm-up's mutex (EngineWarmUp.cpp)
    std::thread thread_;
};

} // namespace rtc
