#include "xmpp/XmppLiveness.h"

#include <algorithm>

void XmppLiveness::start(rt::SteadyTime now)
{
    lastReceived_ = now;
    outstanding_ = false;
}

void XmppLiveness::received(rt::SteadyTime now) { lastReceived_ = std::max(lastReceived_, now); }

void XmppLiveness::answered(rt::SteadyTime now)
{
    received(now);
    outstanding_ = false;
}

XmppLiveness::Step XmppLiveness::check(rt::SteadyTime now)
{
    if (interval_.count() <= 0)
        return Step::none;
    if (outstanding_)
        return now >= std::max(pingSentAt_, lastReceived_) + timeout_ ? Step::dead : Step::none;
    if (now >= lastReceived_ + interval_) {
        outstanding_ = true;
        pingSentAt_ = now;
        return Step::ping;
    }
    return Step::none;
}
