#pragma once

// Internal: a fresh start of the ICE agent inside webrtcbin.

#include <gst/gst.h>

namespace rtc::gst_ice {

// A function of the ICE library webrtcbin loaded (none before it is loaded).
void* iceLibrarySymbol(const char* name);

// Drops the connectivity checks and the remote candidates of every stream of
// webrtcbin's ICE agent, so that checks begin again once the next local and
// remote descriptions set new credentials and the candidates come again. The
// pair in use keeps carrying media until a new one is chosen. Local
// candidates and their sockets stay. False when the agent cannot restart.
bool restartAgent(GstElement* webrtc);

} // namespace rtc::gst_ice
