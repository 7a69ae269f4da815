#pragma once

// What makes a new connection show its first frame sooner. Engine internals:
// pulls in GStreamer headers.

#include <gst/gst.h>

namespace rtc::gst {

// Every jitter buffer that `webrtc` makes starts on a few consecutive
// packets instead of waiting its whole latency for the first one.
void startJitterBuffersEarly(GstElement* webrtc);

// A decoder that cannot decode (no key frame yet, or a packet lost) asks the
// sender for a key frame (PLI), at most once a second, instead of waiting for
// the sender's next one.
void requestKeyFrameOnStart(GstElement* decoder);

} // namespace rtc::gst
