/*
 * Keeps the times of the last signs of life and derives from them when to ping and when to give
 * up. After start, the caller feeds in events and calls check, which alone marks a ping
 * outstanding; answered clears it. The sums in due and check must stay the same, or a wait would
 * end at the wrong time.
 */
#include "xmpp/XmppLiveness.h"

#include <algorithm>

void XmppLiveness::start(rt::SteadyTime now)
{
    lastReceived_ = now;
    lastWrite_ = now;
    lastAcknowledged_ = now;
    outstanding_ = false;
    written_ = false;
}

void XmppLiveness::received(rt::SteadyTime now) { lastReceived_ = std::max(lastReceived_, now); }

void XmppLiveness::answered(rt::SteadyTime now)
{
    received(now);
    outstanding_ = false;
    written_ = false;
}

void XmppLiveness::wrote(rt::SteadyTime now) { lastWrite_ = std::max(lastWrite_, now); }

void XmppLiveness::acknowledged(rt::SteadyTime now) { lastAcknowledged_ = std::max(lastAcknowledged_, now); }

void XmppLiveness::pingWritten(rt::SteadyTime now)
{
    wrote(now);
    if (outstanding_ && !written_) {
        written_ = true;
        pingWrittenAt_ = now;
    }
}

rt::SteadyTime XmppLiveness::pingSince() const
{
    // Written at 10 s, last byte at 12 s, acknowledged at 15 s: a 20 s time-out ends at 35 s.
    return written_ ? std::max({pingWrittenAt_, lastReceived_, lastAcknowledged_})
                    : std::max({pingQueuedAt_, lastWrite_, lastReceived_});
}

std::optional<rt::SteadyTime> XmppLiveness::due() const
{
    if (interval_.count() <= 0)
        return std::nullopt;
    return outstanding_ ? pingSince() + timeout_ : lastReceived_ + interval_;
}

XmppLiveness::Step XmppLiveness::check(rt::SteadyTime now)
{
    if (interval_.count() <= 0)
        return Step::none;
    if (outstanding_)
        return now >= pingSince() + timeout_ ? Step::dead : Step::none;
    if (now >= lastReceived_ + interval_) {
        outstanding_ = true;
        written_ = false;
        pingQueuedAt_ = now;
        return Step::ping;
    }
    return Step::none;
}
