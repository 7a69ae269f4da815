#pragma once

// Real direct calls in a test: a real XMPP server with the simulated service,
// and call sides, each a call manager on the real media engine (loopback
// candidates only) and a test camera, signed in on a signalling stack and an
// account of its own, with a listener that records its events.

#include "CallFakes.h"
#include "SignallingStackPort.h"

#include "call/RtcManager.h"
#include "support/ProsodyServer.h"

#include "xmpp/XmppConfiguration.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class RtcCaptureController;
class ServiceSimulator;

namespace calltest {

struct CallSide {
    std::shared_ptr<SecondClient> stack;
    std::shared_ptr<SignallingStackPort> port;
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<RtcManager> manager;
    // The camera of the call: a moving test pattern, 320x180 at 15 frames a second.
    std::shared_ptr<RtcCaptureController> camera;

    // Frames of the peer's video this side has rendered; 0 without a call.
    int framesReceived() const;
};

// Signs `user` in at host:port and makes its manager (camera 320x180@15 by
// default); false when the login fails.
bool logInCallSide(CallSide& side, const QString& host, quint16 port, const XmppConfiguration& config,
                   const QString& user, const QString& password);

// A real XMPP server with the service account and `accounts`, and the
// simulated service, seeded when a seed is given (its media server at
// 127.0.0.1:1985). Sets the process's signalling configuration while it lives.
struct CallService {
    CallService();
    ~CallService();
    bool start(const QStringList& accounts, const nlohmann::json& seed = nullptr);
    // Signs the account in and waits until the service has its presence.
    bool logIn(CallSide& side, const QString& account);

    testsupport::ProsodyServer server;
    QMap<QString, QString> passwords;
    std::unique_ptr<ServiceSimulator> sim;
    XmppConfiguration config;
};

// Waits until the recorder holds `line`.
bool waitForCallLine(const Recorder& recorder, const QString& line, int timeoutMs = 20000);

} // namespace calltest
