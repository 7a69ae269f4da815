#pragma once

// Received packets without webrtcbin's receive queue. Engine internals:
// pulls in GStreamer headers.

#include <gst/gst.h>

namespace rtc::gst {

// webrtcbin queues every received packet of a transport between its ICE
// source and the decryption, at the cost of one more thread and a wake-up
// per packet. Once a transport lets packets through, each of `webrtc`'s
// queues is left out when it runs empty: packets are decrypted and handed
// to the RTP session on the thread that read them. While the transport
// blocks them again (ICE lost), the queue is back in place and holds them.
// Call again after new transports were made; known ones are skipped.
void skipReceiveQueues(GstElement* webrtc);

} // namespace rtc::gst
