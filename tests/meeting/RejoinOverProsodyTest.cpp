// A client whose connection the server cuts rejoins within the seat grace:
// the other member sees neither a leave nor a join, a locked room takes it
// back, and its audio pulls are made anew.

#include "MeetingOverProsody.h"

#include "rtc/GstRtcMediaEngine.h"
#include "signalling/JoinRoomRequest.h"
#include "srs-standin/SrsStandin.h"

#include "webrtc/AudioDeviceModule.h"

#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace meetingtest;
using nlohmann::json;

namespace {

int audioPlaysOf(const SrsStandin& srs, const QString& streamKey)
{
    int n = 0;
    for (const auto& r : srs.requests())
        n += r.path == "/rtc/v1/play/" && r.streamKey == streamKey && r.playType == "Audio";
    return n;
}

} // namespace

TEST(RejoinOverProsody, ARejoinWithinTheGraceTakesTheSeatBackUnannounced)
{
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), QString::number(srs.port()), 4000));
    SimRoom room;
    room.roomId = QStringLiteral("7001");
    room.host = QStringLiteral("8102");
    m.sim->setRoom(room);

    // The other member, on a session of its own, records the room changes.
    const QString boPassword = m.server.addAccount("8102");
    XmppConfiguration config;
    config.domain = m.server.domain();
    config.serviceJid = m.sim->jid();
    config.allowPlainOnLoopback = true;
    // Declared before Bo's client: its connection thread may still call the
    // observer below while the test ends, until the client is gone.
    std::mutex mutex;
    std::vector<std::uint64_t> changes;
    SecondClient bo(config);
    ASSERT_TRUE(m.logInStack(bo, QStringLiteral("8102"), boPassword));
    bo.respHandler->addRoomStatusOtherReasonCallback(
        QStringLiteral("observer"), QStringLiteral("msg_room_status_other"),
        [&](bool, const std::shared_ptr<OtherReasonItem>&, const json& extra, SignalErrorRef) {
            std::lock_guard guard(mutex);
            changes.push_back(extra.value("type", std::uint64_t(0)));
        });
    JoinRoomRequest boJoin;
    boJoin.serverType = 1;
    boJoin.room = QStringLiteral("7001");
    boJoin.qpNumber = QStringLiteral("8102");
    ASSERT_TRUE(bo.sendRequest(boJoin));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.sim->room("7001")->member("8102") != nullptr; },
                                testsupport::waitBound(5000)));
    // Bo's microphone is open and its stream played.
    auto seated = *m.sim->room("7001");
    seated.member("8102")->record["isCloseMic"] = false;
    seated.member("8102")->record["isPlay"] = true;
    m.sim->setRoom(seated);

    m.env->conference.encodeSend = {AcvValue(320, 180, 300, 15, "H264")};
    m.env->conference.colLocalEnlarge = AcvValue(320, 180, 300, 15, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    c.capture = std::make_shared<FakeCapture>();
    ASSERT_TRUE(m.logIn(std::move(c)));
    ASSERT_EQ(m.join(QStringLiteral("7001")), RoomStatusCode::success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return audioPlaysOf(srs, "7001/8102") == 1; }, testsupport::waitBound(10000)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard guard(mutex);
            return changes.size() == 1;
        },
        testsupport::waitBound(5000)));
    const auto joinIdx = m.sim->room("7001")->member("8101")->record.value("joinIdx", -1);

    // The room is locked; the server cuts Ann's connection.
    auto locked = *m.sim->room("7001");
    locked.joinLock = true;
    m.sim->setRoom(locked);
    const auto session = m.sim->presence("8101");
    ASSERT_TRUE(session);
    // Ann's client tells of the end of its session on its connection thread,
    // maybe after the server has seen it: a login asked for before then would
    // hear that end as its own answer.
    auto annClosed = std::make_shared<std::atomic<bool>>(false);
    m.stack->respHandler->addCallback(
        QStringLiteral("closeObserver"), QStringLiteral("Base_Login"),
        [annClosed](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
            if (!status)
                *annClosed = true;
        });
    ASSERT_TRUE(m.server.shell(QStringLiteral("c2s:close('%1')").arg(session->jid)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.sim->waitForOffline("8101", 0); }, testsupport::waitBound(5000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return annClosed->load(); }, testsupport::waitBound(5000)));
    m.stack->respHandler->removeCallbackFor(QStringLiteral("closeObserver"));
    EXPECT_TRUE(m.sim->room("7001")->member("8101")); // the seat is held

    // Ann logs in again and rejoins.
    ASSERT_TRUE(m.logInStack(*m.stack, QStringLiteral("8101"), m.password));
    std::optional<RoomStatusCode> rejoined;
    m.manager->rejoin(QStringLiteral("7001"), QStringLiteral("8101"), CallMediaMode::av, QString(), false, false,
                      false, false, false, [&](RoomStatusCode code) { rejoined = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rejoined.has_value(); }, testsupport::waitBound(10000)));
    EXPECT_EQ(*rejoined, RoomStatusCode::success);
    EXPECT_EQ(m.sim->room("7001")->member("8101")->record.value("joinIdx", -2), joinIdx);
    EXPECT_TRUE(QTest::qWaitFor([&] { return audioPlaysOf(srs, "7001/8102") == 2; }, testsupport::waitBound(10000)));
    EXPECT_TRUE(srs.waitForStream(
        [](const SrsStandin::StreamInfo& s) {
            return s.id > 0 && s.streamKey == "7001/8102" && s.playType == "Audio" && s.iceState == "connected";
        },
        testsupport::waitBound(10000)));

    // Past the grace, Bo has seen Ann's join only.
    QTest::qWait(4500);
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(changes, std::vector<std::uint64_t>{9});
    }
    EXPECT_TRUE(m.sim->room("7001")->member("8101"));

    m.manager->leave();
    m.manager->removeXmppCallbacks();
    m.sim->stop();
}
