#pragma once

// A meeting manager on the real media engine against the media-server
// stand-in, the real request handlers writing into a recorder, and a
// manual clock.

#include "MeetingFakes.h"
#include "MeetingSignalPort.h"

#include "../signalling/ChainFixture.h"

#include "meeting/RtcRoomManager.h"
#include "rtc/GstRtcMediaEngine.h"

#include "srs-standin/SrsStandin.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace meetingtest {

class StandinRoomTest : public ::testing::Test {
protected:
    // Starts the stand-in and a manager on loopback; playTimeoutMs 0 keeps
    // the manager's own bound.
    void startRoom(const rtc::FactoryOptions& options = {}, int playTimeoutMs = 0)
    {
        SrsStandin::Options o;
        o.jid = QStringLiteral("1000@localhost/pc");
        o.vwt = QStringLiteral("token-1");
        srs = std::make_unique<SrsStandin>(o);
        ASSERT_TRUE(srs->start());
        rtc::RtcConfiguration loopback;
        loopback.localAddresses = {"127.0.0.1"};
        RtcRoomManager::Collaborators c;
        c.engine = std::make_shared<GstRtcMediaEngine>(options, loopback);
        c.capture = std::make_shared<FakeCapture>();
        if (playTimeoutMs > 0)
            c.playTimeoutMs = playTimeoutMs;
        c.console = [](const QString&) {};
        // Timers run when the test says.
        c.clock = &clock;
        manager = RtcRoomManager::create(std::move(c));
        manager->setXmppClient(port);
        manager->setEnvironment(env);
        manager->registerXmppCallbacks();
        manager->addDelegate(recorder);
        manager->setCurJid(o.jid);
        manager->setToken(o.vwt);
    }

    void TearDown() override
    {
        if (manager)
            manager->cleanRoomResource();
        manager.reset();
        if (srs)
            srs->stop();
    }

    testsupport::ManualClock clock;
    std::unique_ptr<SrsStandin> srs;
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    RecordedChain chain;
    std::shared_ptr<MeetingSignalPort> port = std::make_shared<MeetingSignalPort>(
        [this](const BaseRequest& r) { return chain.head->handlerReq(r); }, std::make_shared<ResponseHandler>());
    std::shared_ptr<RtcRoomManager> manager;
};

} // namespace meetingtest
