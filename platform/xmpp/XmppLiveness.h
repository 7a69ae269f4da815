#pragma once

#include "runtime/Clock.h"

#include <optional>

// When a session pings and when it counts as dead. Anything the server sends
// is a sign of life: a ping goes out only after a whole interval without
// traffic, and its time-out counts from the moment it was written to the
// socket, not from when it was queued, so a server that reads slowly (a rate
// limit, a long backlog of our own messages) keeps the session. Once written,
// the time-out starts again whenever the server shows it still reads towards
// the ping: a byte arrives (the session pings along long output, so a reading
// server answers), or its system acknowledges more of what we wrote up to the
// ping. The session fails when neither happened for the time-out since the
// later of the ping's write and the last such sign; while the ping still
// waits behind our own messages, when for the whole time-out nothing arrived
// and none of them reached the socket either (the server stopped reading).
class XmppLiveness {
public:
    enum class Step { none, ping, dead };

    // No pings when `interval` is zero or less.
    XmppLiveness(rt::Millis interval, rt::Millis timeout) : interval_(interval), timeout_(timeout) {}

    // The session opened.
    void start(rt::SteadyTime now);
    // Bytes arrived from the server.
    void received(rt::SteadyTime now);
    // The answer to the outstanding ping arrived.
    void answered(rt::SteadyTime now);
    // Some of our queued output reached the socket.
    void wrote(rt::SteadyTime now);
    // The outstanding ping reached the socket.
    void pingWritten(rt::SteadyTime now);
    // The server's system acknowledged more of what we wrote up to the
    // outstanding ping.
    void acknowledged(rt::SteadyTime now);
    // What is due now; after `ping` the caller queues one.
    Step check(rt::SteadyTime now);
    // When check() has something to do next; nothing without pings.
    std::optional<rt::SteadyTime> due() const;

    bool pingOutstanding() const { return outstanding_; }
    bool pingWaitsForSocket() const { return outstanding_ && !written_; }

private:
    // What the time-out of the outstanding ping counts from.
    rt::SteadyTime pingSince() const;

    rt::Millis interval_;
    rt::Millis timeout_;
    rt::SteadyTime lastReceived_{};
    rt::SteadyTime lastWrite_{};
    rt::SteadyTime lastAcknowledged_{};
    rt::SteadyTime pingQueuedAt_{};
    rt::SteadyTime pingWrittenAt_{};
    bool outstanding_ = false;
    bool written_ = false;
};
