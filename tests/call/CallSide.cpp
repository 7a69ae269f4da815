/*
 * Builds the two halves of a real call test: the service that accounts sign in to, and the sides
 * that call each other. CallService::start brings up the server, creates the accounts, starts the
 * simulator and then publishes the resulting configuration, so it has to succeed before logIn.
 * logIn hands that configuration to logInCallSide, which signs in first and only then wires
 * camera, engine and manager together. The signalling configuration is shared by the whole process
 * and is reset when the service goes away.
 */
#include "CallSide.h"

#include "../media/MediaFakes.h"

#include "media/RtcCaptureController.h"
#include "rtc/GstRtcMediaEngine.h"
#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"
#include "signalling/models/XmppUserItem.h"

#include "support/WaitBound.h"
#include "xmpp/RTCZuvanirXmpp.h"

#include <QTest>

namespace calltest {

bool logInCallSide(CallSide& side, const QString& host, quint16 port, const XmppConfiguration& config,
                   const QString& user, const QString& password)
{
    side.stack = std::make_shared<SecondClient>(config);
    side.port = std::make_shared<SignallingStackPort>(side.stack);
    side.port->setConfiguration(config);

    // On failure the side keeps its stack and port but has no manager or camera.
    if (!side.stack->logIn(host, port, user, password))
        return false;

    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    loopback.jitterLatencyMs = 50;
    rtc::FactoryOptions options;
    options.defaultVideoBitrateBps = 300'000;
    // Capture and encoding use the same small format as the fake camera below, which keeps the
    // load of two engines in one process low.
    side.env->p2p.colCamera = AcvValue(320, 180, 300, 15, QString());
    side.env->p2p.encodeCamera = AcvValue(320, 180, 300, 15, QString());
    RtcCaptureController::Backends backends;
    auto cameras = std::make_shared<mediatest::FakeDeviceProvider>();
    cameras->devices = {mediatest::testCamera(QStringLiteral("Test camera ") + user, 320, 180, 15)};
    backends.devices = cameras;
    side.camera = RtcCaptureController::create(nullptr, backends);
    RtcManager::Collaborators parts;
    parts.engine = std::make_shared<GstRtcMediaEngine>(options, loopback);
    parts.capture = std::make_shared<GstRtcCameraCapture>(side.camera);
    // The client and the environment are set before the callbacks are registered, so the manager
    // has both when signalling events start to come in.
    side.manager = RtcManager::create(std::move(parts));
    side.manager->setXmppClient(side.port);
    side.manager->setEnvironment(side.env);
    side.manager->registerXmppCallbacks();
    side.manager->addDelegate(side.recorder);
    side.manager->setCurUser(XmppUserItem::modelObjectWithDictionary(
        {{"qpNum", user.toStdString()}, {"nickName", ("User " + user).toStdString()}}));
    return true;
}

// A missing manager, connection or remote view counts as 0, so this can be polled before the call
// is set up and after it has ended.
int CallSide::framesReceived() const
{
    const auto connection = manager ? manager->upPeerConnectionClient() : nullptr;
    const auto view = connection ? connection->remoteVideoView() : std::nullopt;
    return view ? view->framesRendered() : 0;
}

CallService::CallService() = default;

CallService::~CallService() { RTCZuvanirXmpp::setConfiguration(XmppConfiguration{}); }

bool CallService::start(const QStringList& accounts, const nlohmann::json& seed)
{
    // The service account is created before the simulator, which needs its password. The domain
    // and the service address are read only once both are running.
    if (!server.start())
        return false;
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    for (const QString& account : accounts)
        passwords[account] = server.addAccount(account);
    sim = std::make_unique<ServiceSimulator>(options);
    QString error;
    if (!seed.is_null() &&
        !simdemo::apply(*sim, seed, QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error))
        return false;
    if (!sim->start(server.host(), server.port()))
        return false;
    config.domain = server.domain();
    config.serviceJid = sim->jid();
    config.allowPlainOnLoopback = true;
    RTCZuvanirXmpp::setConfiguration(config);
    return true;
}

bool CallService::logIn(CallSide& side, const QString& account)
{
    // The login alone is not enough: a call made before the service has seen this presence could
    // find the user offline.
    return logInCallSide(side, server.host(), server.port(), config, account, passwords.value(account)) &&
           sim->waitFor([account](const auto& r) { return r.kind == "presence" && r.account == account; });
}

bool waitForCallLine(const Recorder& recorder, const QString& line, int timeoutMs)
{
    // The match is on a complete entry, not on a part of one, and a line recorded before the call
    // counts as well.
    return QTest::qWaitFor([&] { return recorder.all().contains(line); }, testsupport::waitBound(timeoutMs));
}

} // namespace calltest
