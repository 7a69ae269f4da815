#pragma once

// A meeting client on a real XMPP server: the manager on a signalling stack
// of its own, logged in as one account, the simulated service, and real peer
// connections on loopback.

#include "MeetingFakes.h"
#include "MeetingSignalPort.h"

#include "../signalling/SecondClient.h"

#include "meeting/RtcRoomManager.h"
#include "service-sim/ServiceSimulator.h"
#include "support/ProsodyServer.h"

#include <memory>
#include <optional>

namespace meetingtest {

struct ProsodyMeeting {
    // Starts the server and the simulator (its rooms on `srsPort`); false on failure.
    bool start(const QString& account, const QString& srsPort, int seatGraceMs = 0);
    // Logs `stack` in as `user`; false when the server refuses.
    bool logInStack(SecondClient& stack, const QString& user, const QString& userPassword);
    // A manager logged in as the account, publishing to the room's media server.
    bool logIn(RtcRoomManager::Collaborators collaborators);
    // Joins `room` and waits for the completion.
    std::optional<RoomStatusCode> join(const QString& room, int timeoutMs = 15000);

    testsupport::ProsodyServer server;
    std::unique_ptr<ServiceSimulator> sim;
    std::shared_ptr<SecondClient> stack;
    std::shared_ptr<MeetingSignalPort> port;
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
    std::shared_ptr<RtcRoomManager> manager;
    QString account;
    QString password;
};

} // namespace meetingtest
