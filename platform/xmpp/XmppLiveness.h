#pragma once

#include "runtime/Clock.h"

// When a session pings and when it counts as dead. Anything the server sends
// is a sign of life: a ping goes out only after a whole interval without
// traffic, and fails the session only when nothing at all arrived for the
// time-out since the later of the ping and the last received byte, so a
// server that is merely slow (rate limits, a long backlog) keeps the session.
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
    // What is due now; after `ping` the caller sends one.
    Step check(rt::SteadyTime now);

    bool pingOutstanding() const { return outstanding_; }

private:
    rt::Millis interval_;
    rt::Millis timeout_;
    rt::SteadyTime lastReceived_{};
    rt::SteadyTime pingSentAt_{};
    bool outstanding_ = false;
};
