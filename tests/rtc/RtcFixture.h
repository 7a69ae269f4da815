/*
 * Gives tests a client whose managers, signalling, cameras, audio and recorder are fakes. A test
 * calls makeClient() first; setUpWithLog() and enter() both need the client it creates. Most of
 * the fakes write to one call log, so the order of calls across them can be compared.
 */
#pragma once

#include "FakeRtcManagers.h"

#include "rtc/RTCClient.h"
#include "support/CallLog.h"
#include "support/FakeXmppClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <ostream>
#include <vector>

// Readable failures: a call log compared as one line.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace rtctest {

// A facade on fake managers and a fake signalling client, with the
// application's log function recording every record.
class RtcFixture : public ::testing::Test {
protected:
    // Keeps its own pointer to the fakes, so a test can inspect them after the client has taken
    // the collaborators.
    void makeClient(RTCPresenceStatus roomInitial = RTCPresenceStatus::online,
                    RTCPresenceStatus p2pInitial = RTCPresenceStatus::online,
                    std::optional<QString> version = QStringLiteral("3.1.4"))
    {
        log = std::make_shared<testsupport::CallLog>();
        xmpp = std::make_shared<testsupport::FakeXmppClient>(log);
        p2p = std::make_shared<FakeRtcManager>(log, p2pInitial);
        room = std::make_shared<FakeRtcRoomManager>(log, roomInitial);
        cameras = std::make_shared<FakeCameras>();
        RTCClient::Collaborators collaborators{p2p, room, xmpp, [version] { return version; }};
        collaborators.cameras = cameras;
        collaborators.audioDevices = std::make_shared<FakeAudioChoice>(log);
        // Read through the fixture at each call, so a test may change serviceHost later. The
        // timeout below is copied, so it must be set before makeClient().
        collaborators.serviceHost = [this] { return serviceHost; };
        collaborators.mediaConfigTimeout = mediaConfigTimeout;
        recorder = std::make_shared<FakeRecorder>(log);
        collaborators.recorder = recorder;
        client = RTCClient::create(std::move(collaborators));
    }

    void setUpWithLog()
    {
        client->setup(QStringLiteral("127.0.0.1"), 5222, [this](const nlohmann::json& record) {
            // Records may arrive from another thread; reported() takes the same lock and returns a
            // copy.
            std::lock_guard guard(recordsLock);
            records.push_back(record);
        });
    }

    // Puts the facade into a call type through the commands that set it,
    // then empties the call log.
    void enter(RTCCallType type)
    {
        // Types other than p2p and room end in a leave command, which gives none.
        if (type == RTCCallType::p2p)
            client->sendP2PDialCommand(RTCP2PDialCommandType::call{QStringLiteral("8002")});
        else if (type == RTCCallType::room)
            client->joinRoom("9001", "Ann", "", false, false, false, false, false, {});
        else
            client->sendRoomCommand(RTCRoomCommandType::leave{});
        // A failure returns from this helper only; the calling test goes on, with the log not
        // emptied.
        ASSERT_EQ(client->callType(), type);
        log->clear();
    }

    std::vector<nlohmann::json> reported()
    {
        std::lock_guard guard(recordsLock);
        return records;
    }

    std::shared_ptr<testsupport::CallLog> log;
    std::shared_ptr<testsupport::FakeXmppClient> xmpp;
    std::shared_ptr<FakeRtcManager> p2p;
    std::shared_ptr<FakeRtcRoomManager> room;
    std::shared_ptr<RTCClient> client;
    std::shared_ptr<FakeCameras> cameras;
    std::shared_ptr<FakeRecorder> recorder;
    std::optional<QString> serviceHost = QStringLiteral("127.0.0.1");
    std::chrono::milliseconds mediaConfigTimeout{15000};

    std::mutex recordsLock;
    std::vector<nlohmann::json> records;
};

} // namespace rtctest
