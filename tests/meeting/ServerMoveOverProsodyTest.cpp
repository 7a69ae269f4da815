// A meeting whose media server restarts and then moves to another address:
// two media-server stand-ins, the simulated service, a real client.

#include "MeetingOverProsody.h"

#include "rtc/GstRtcMediaEngine.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "srs-standin/SrsStandin.h"

#include "webrtc/AudioDeviceModule.h"

#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace meetingtest;
using nlohmann::json;

namespace {

int publishesTo(const SrsStandin& srs, const QString& streamKey)
{
    int n = 0;
    for (const auto& r : srs.requests())
        n += r.path == "/rtc/v1/publish/" && r.streamKey == streamKey;
    return n;
}

} // namespace

TEST(ServerMoveOverProsody, ARestartRepublishesAndARelocationPublishesToTheNewServer)
{
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    SrsStandin first;
    ASSERT_TRUE(first.start());
    SrsStandin::Options secondOptions;
    secondOptions.bindAddress = QStringLiteral("127.0.0.2");
    SrsStandin second(secondOptions);
    ASSERT_TRUE(second.start());

    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), QString::number(first.port())));
    SimRoom room;
    room.roomId = QStringLiteral("7001");
    room.host = QStringLiteral("8101");
    m.sim->setRoom(room);
    m.env->conference.encodeSend = {AcvValue(320, 180, 300, 15, "H264")};
    m.env->conference.colLocalEnlarge = AcvValue(320, 180, 300, 15, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    c.capture = std::make_shared<FakeCapture>();
    ASSERT_TRUE(m.logIn(std::move(c)));
    ASSERT_EQ(m.join(QStringLiteral("7001")), RoomStatusCode::success);
    ASSERT_TRUE(first.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                    QStringLiteral("connected"), testsupport::waitBound(10000)));

    // The server restarts: its streams are gone, the client publishes again.
    first.restart();
    ASSERT_EQ(m.sim->restartMediaServer(QStringLiteral("7001")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return publishesTo(first, "7001/8101") == 2; }, 10000));
    EXPECT_TRUE(first.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                    QStringLiteral("connected"), testsupport::waitBound(10000)));

    // The room moves to the second server.
    ASSERT_EQ(m.sim->relocateMediaServer(QStringLiteral("7001"), QStringLiteral("127.0.0.2"),
                                         QString::number(second.port())),
              1);
    const auto moved = second.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                            QStringLiteral("connected"), testsupport::waitBound(10000));
    ASSERT_TRUE(moved) << "no publish on the new server";
    EXPECT_EQ(publishesTo(first, "7001/8101"), 2);
    EXPECT_EQ(m.manager->roomModule()->roomInfo->room_status->srsUrl, QString("127.0.0.2"));
    EXPECT_TRUE(first.violations().isEmpty());
    EXPECT_TRUE(second.violations().isEmpty());

    m.manager->leave();
    m.manager->removeXmppCallbacks();
    m.sim->stop();
}
