/*
 * Runs a meeting manager against a real XMPP server and a simulated service. The calls build on
 * each other: start() creates the accounts and the simulator, logIn() needs the simulator's jid
 * and the stored password, and join() needs the manager that logIn() creates. Requests leave the
 * manager through the port into the stack's sendRequest, and answers come back through that
 * stack's own response handler.
 */
#include "MeetingOverProsody.h"

#include "xmpp/RTCZuvanirXmpp.h"

#include <QTest>

namespace meetingtest {

bool ProsodyMeeting::start(const QString& user, const QString& srsPort, int seatGraceMs)
{
    if (!server.start())
        return false;
    account = user;
    ServiceSimulator::Options options;
    // addAccount hands back the password, so the service's account is made before the simulator,
    // which receives it through its options.
    options.password = server.addAccount("svc");
    options.srsPort = srsPort;
    options.seatGraceMs = seatGraceMs;
    password = server.addAccount(user);
    sim = std::make_unique<ServiceSimulator>(options);
    return sim->start(server.host(), server.port());
}

bool ProsodyMeeting::logIn(RtcRoomManager::Collaborators collaborators)
{
    XmppConfiguration config;
    config.domain = server.domain();
    config.serviceJid = sim->jid();
    config.allowPlainOnLoopback = true;
    RTCZuvanirXmpp::setConfiguration(config);
    stack = std::make_shared<SecondClient>(config);
    if (!logInStack(*stack, account, password))
        return false;
    // The lambda holds its own reference, so the stack lives as long as the port that sends
    // through it, even if the member is replaced.
    auto s = stack;
    port = std::make_shared<MeetingSignalPort>([s](const BaseRequest& r) { return s->sendRequest(r); },
                                               stack->respHandler);
    if (!collaborators.console)
        collaborators.console = [](const QString&) {};
    manager = RtcRoomManager::create(std::move(collaborators));
    manager->setXmppClient(port);
    manager->setEnvironment(env);
    manager->registerXmppCallbacks();
    manager->setCurJid(account + QStringLiteral("@") + server.domain());
    manager->setToken(QStringLiteral("vwt-") + account);
    manager->addDelegate(events);
    manager->setShareDelegate(events);
    return true;
}

bool ProsodyMeeting::logInStack(SecondClient& s, const QString& user, const QString& userPassword)
{
    return s.logIn(server.host(), server.port(), user, userPassword);
}

std::optional<RoomStatusCode> ProsodyMeeting::join(const QString& room, int timeoutMs)
{
    // Shared: the completion outlives this call.
    auto result = std::make_shared<std::optional<RoomStatusCode>>();
    manager->join(room, account, CallMediaMode::av, QString(), false, false, false, false, false,
                  [result](RoomStatusCode code) {
                      // The first code wins; a later completion leaves it as it is. Without one
                      // before the timeout, the caller gets nullopt.
                      if (!*result)
                          *result = code;
                  });
    QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs);
    return *result;
}

} // namespace meetingtest
