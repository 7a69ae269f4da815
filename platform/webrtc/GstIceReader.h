#pragma once

// Internal: one thread reads the received packets of every connection.
//
// webrtcbin's ICE source runs a main-loop pass of its own thread for each
// packet (wake, read, quit, wake again), so each connection costs a thread
// and about seven system calls a packet. Once a source has pushed its first
// packet (its stream events are out), the ICE agent's receive callback moves
// to the shared reading thread, which pushes each packet on that source's
// pad stamped as the source would: poll, read and hand over to the queue
// behind it. The agent's own checks (consent, restarts) are answered on the
// same thread as before they were on the source's.

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rtc::gst_ice {

class SharedReading {
public:
    SharedReading() = default;
    SharedReading(const SharedReading&) = delete;
    SharedReading& operator=(const SharedReading&) = delete;
    // Lets go of the sources; destroy only after the pipeline stopped.
    ~SharedReading();

    // Hands the ICE sources inside `webrtc` not handed yet to the shared
    // thread, each at its next packet. False when the ICE library offers no
    // receive callback (the sources then keep reading themselves).
    bool adopt(GstElement* webrtc);

    // Packets pushed by the shared thread for this connection.
    std::uint64_t packets() const;

    struct Source;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Source>> sources_;
};

} // namespace rtc::gst_ice
