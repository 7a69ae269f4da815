#pragma once

// One side of a real direct call in a test: a call manager on the real media
// engine (loopback candidates only), signed in on a signalling stack and an
// account of its own, with a listener that records its events.

#include "CallFakes.h"
#include "SignallingStackPort.h"

#include "call/RtcManager.h"

#include <QString>

#include <memory>

namespace calltest {

struct CallSide {
    std::shared_ptr<SecondClient> stack;
    std::shared_ptr<SignallingStackPort> port;
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<RtcManager> manager;
};

// Signs `user` in at host:port and makes its manager (camera 320x180@15 by
// default); false when the login fails.
bool logInCallSide(CallSide& side, const QString& host, quint16 port, const XmppConfiguration& config,
                   const QString& user, const QString& password);

// Waits until the recorder holds `line`.
bool waitForCallLine(const Recorder& recorder, const QString& line, int timeoutMs = 20000);

} // namespace calltest
