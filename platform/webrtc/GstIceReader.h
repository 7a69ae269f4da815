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

#include "webrtc/GstIceRestart.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rtc::gst_ice {

class SharedReading {
public:
    SharedReading() = default;
    SharedReading(const SharedReading&) = delete;
    SharedReading& operator=(const SharedReading&) = delete;
    // Releases what release() did not.
    ~SharedReading();

    // Hands the ICE sources inside `webrtc` not handed yet to the shared
    // thread, each at its next packet. False when the ICE library offers no
    // receive callback (the sources then keep reading themselves).
    bool adopt(GstElement* webrtc);

    // Reads the ICE streams that take the place of `renewed` ones on the
    // shared thread: each source of `webrtc` reading a stream renewed reads
    // the new one from now on, moved at once if it was not yet (the stream
    // events it owes go first). The old stream is read as well until
    // retire(), as the peer may still send there; a source that still reads
    // an older one stops reading the stream renewed (it never carried
    // anything). False once released, or when the ICE library offers no
    // receive callback.
    bool follow(GstElement* webrtc, const std::vector<RenewedStream>& renewed);
    // Stops reading `stream`, before it is removed.
    void retire(unsigned stream);
    // A restart given up: each source reading `renewed.after` reads
    // `renewed.before` again, as its own stream, and the new one no more.
    void revert(const RenewedStream& renewed);
    // When a packet was last read from `stream`, replaced by a restart
    // (monotonic microseconds; 0: none yet); -1 when that is not known (a
    // source reads it itself).
    std::int64_t retiringHeardUs(unsigned stream) const;

    // Takes the moved sources' sockets off the shared thread, on that thread,
    // and waits for it; sources not moved yet are never moved,
    // nor sources adopted later. Call before
    // the pipeline stops: the ICE library may free a component as soon as
    // its source stopped, and nothing of it may be dispatched then.
    void release();

    // Sockets the shared thread watches, of every connection.
    static std::size_t socketsOnReadingThread();

    // Packets pushed by the shared thread for this connection.
    std::uint64_t packets() const;

    struct Source;

private:
    // Runs `fn` on the reading thread for each source, under its `moving`.
    void onEachSource(const std::function<void(Source&)>& fn);
    // Under `mutex_`: a source for each ICE source of `webrtc` not known yet,
    // handed to the shared thread at its next packet when `watchFirstPacket`.
    void addSources(GstElement* webrtc, bool watchFirstPacket);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Source>> sources_;
    bool released_ = false;
};

} // namespace rtc::gst_ice
