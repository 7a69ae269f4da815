#include "webrtc/MediaStreamTrack.h"

namespace rtc {

MediaStreamTrack::MediaStreamTrack(MediaType kind, std::string trackId, bool remote)
    : kind_(kind), trackId_(std::move(trackId)), remote_(remote)
{
}

void MediaStreamTrack::setEnabled(bool enabled)
{
    if (enabled_.exchange(enabled) != enabled)
        enabledListeners_.notify(enabled);
}

} // namespace rtc
