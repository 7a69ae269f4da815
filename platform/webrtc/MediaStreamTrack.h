#pragma once

#include "webrtc/ListenerSet.h"
#include "webrtc/RtcTypes.h"

#include <atomic>
#include <string>

namespace rtc {

// A local or remote audio or video track. A disabled local track sends
// silence or nothing; a disabled remote track is not played out.
class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    MediaStreamTrack(const MediaStreamTrack&) = delete;
    MediaStreamTrack& operator=(const MediaStreamTrack&) = delete;

    MediaType kind() const { return kind_; }
    const std::string& trackId() const { return trackId_; }
    bool isRemote() const { return remote_; }

    bool isEnabled() const { return enabled_.load(); }
    void setEnabled(bool enabled);

    // Engine side: told of every change of the enabled flag.
    int addEnabledListener(std::function<void(bool)> fn) { return enabledListeners_.add(std::move(fn)); }
    void removeEnabledListener(int id) { enabledListeners_.remove(id); }

protected:
    MediaStreamTrack(MediaType kind, std::string trackId, bool remote);

private:
    const MediaType kind_;
    const std::string trackId_;
    const bool remote_;
    std::atomic<bool> enabled_{true};
    ListenerSet<bool> enabledListeners_;
};

} // namespace rtc
