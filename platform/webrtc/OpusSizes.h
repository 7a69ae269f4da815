#pragma once

// libopus's state-size queries answered once per channel count for the whole
// process (see OpusSizes.cpp). Every executable that links the engine exports
// them (platform/webrtc/CMakeLists.txt).

namespace rtc {

// How many of those queries were answered from the cache so far.
long opusSizeAnswersCached();

} // namespace rtc
