// A real share into a meeting: the desktop of a private X server captured
// into a share connection, the simulated service handing out the share
// stream, the media-server stand-in receiving it.

#include "MeetingOverProsody.h"

#include "../media/MediaFakes.h"
#include "support/WaitBound.h"
#include "support/XvfbServer.h"

#include "media/RtcCaptureController.h"
#include "rtc/GstRtcMediaEngine.h"
#include "srs-standin/SrsStandin.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"
#include "x11/XImageDesktopSource.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace meetingtest;
using nlohmann::json;

// Runs one share from login to stop. User 8101 joins room 7001 and publishes a camera stream, then
// the share enters the same room as a member of its own, 90001, with its own stream key. Each
// stage waits for the one before it, because the later checks read requests, events and room state
// that the earlier stage has to produce.
TEST(ShareOverProsody, AScreenSharedIntoAMeetingIsPublishedAnnouncedAndStoppedAlone)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer x;
    ASSERT_TRUE(x.start()) << x.failure().toStdString();
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    // The module is one shared instance, so its mode is set before the engine below is built. Both
    // tests set it themselves, which lets either run alone.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    const QString srsPort = QString::number(srs.port());
    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), srsPort));
    SimRoom room;
    room.roomId = QStringLiteral("7001");
    room.host = QStringLiteral("8101");
    // Bo is only seeded in the simulated room; no client runs for 8102. The pull address given
    // here is what the video pull near the end of the test relies on.
    room.members.push_back({QStringLiteral("8102"), QString(),
                            {{"number", "8102"},
                             {"nickName", "Bo"},
                             {"stType", "normal"},
                             {"isCloseMic", true},
                             {"isCloseVideo", false},
                             {"isPlay", true},
                             {"vStreamProperty", json::array({{{"width", "320"}, {"height", "180"}, {"Stype", "Camera"}}})},
                             {"pullStreamIp", "127.0.0.1"},
                             {"pullStreamPort", srsPort.toStdString()}}});
    m.sim->setRoom(room);
    m.env->conference.encodeSend = {AcvValue(320, 180, 300, 15, "H264")};
    m.env->conference.colLocalEnlarge = AcvValue(320, 180, 300, 15, "H264");
    // These sizes come back in the assertions: 640 by 480 is expected both in the share's
    // announcement and in the VideoInfo of its publish request.
    m.env->conference.encodeShareDesktop = AcvValue(640, 480, 800, 5, "H264");
    m.env->conference.colShareDesktop = AcvValue(640, 480, 800, 5, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    RtcCaptureController::Backends backends;
    backends.devices = std::make_shared<mediatest::FakeDeviceProvider>();
    // The name is copied into the factory lambda, so the lambda holds no reference to the X server
    // object. Each call makes a new source on that display.
    const QString display = x.name();
    backends.desktopSource = [display] { return std::make_unique<x11::XImageDesktopSource>(display); };
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    c.capture = std::make_shared<FakeCapture>();
    // Only the desktop goes through a real capture controller, fed by the X display; the camera
    // side stays with FakeCapture.
    c.desktopCapture = std::make_shared<GstMeetingDesktopCapture>(RtcCaptureController::create(nullptr, backends));
    ASSERT_TRUE(m.logIn(std::move(c)));
    const auto manager = m.manager;
    const auto events = m.events;
    auto& sim = *m.sim;
    ASSERT_EQ(m.join(QStringLiteral("7001")), RoomStatusCode::success);
    ASSERT_TRUE(srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                  QStringLiteral("connected"), testsupport::waitBound(10000)));
    // The simulator's wait blocks; the client's events need the event loop.
    const auto received = [&](const QString& action, const QString& number) {
        // Stays empty if no matching request arrives in time, so callers assert on the result
        // before they dereference it.
        std::optional<ServiceSimulator::Request> found;
        QTest::qWaitFor(
            [&] {
                // A timeout of 0 makes this a single look that does not block. qWaitFor repeats it
                // and runs the event loop in between, so the client can go on to send the awaited
                // request.
                found = sim.waitFor(
                    [&](const ServiceSimulator::Request& r) { return r.action == action && r.number == number; }, 0);
                return found.has_value();
            },
            10000);
        return found;
    };
    const auto ownPlay = received(QStringLiteral("act_srs_play"), QStringLiteral("8101"));
    ASSERT_TRUE(ownPlay);
    // The announced height is 176, not the configured 180: 11 x 16 = 176 is the nearest multiple
    // of 16 below 180, while 320 is already 20 x 16.
    EXPECT_EQ(ownPlay->body["vStreamProperty"], "320:176:Camera");

    // The whole screen.
    manager->startShare(0, 0, true, false);
    const auto shared = srs.waitForStream(QStringLiteral("7001/90001"), QStringLiteral("publish"),
                                          QStringLiteral("connected"), testsupport::waitBound(10000));
    ASSERT_TRUE(shared) << events->all().join("; ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->all().contains("share 0"); }, 10000))
        << events->all().join("; ").toStdString();
    // Read only after "share 0" has arrived, so the list holds the earlier event too. value(0)
    // gives an empty string for an empty list, which fails the comparison instead of crashing.
    const QStringList shares = events->all().filter("share ");
    EXPECT_EQ(shares.value(0), "share 1"); // captured once the offer was made
    const auto sharePlay = received(QStringLiteral("act_srs_play"), QStringLiteral("90001"));
    ASSERT_TRUE(sharePlay);
    EXPECT_EQ(sharePlay->body["vStreamProperty"], "640:480:Camera");
    SrsStandin::RecordedRequest publish;
    // The camera publish is in the same record, so the stream key has to match as well as the
    // path. With several matches the last one is kept.
    for (const auto& r : srs.requests())
        if (r.path == "/rtc/v1/publish/" && r.streamKey == "7001/90001")
            publish = r;
    EXPECT_EQ(publish.json["VideoInfo"], json::array({{{"Width", 640}, {"Height", 480}, {"type", "Camera"}}}));
    EXPECT_EQ(publish.json["zuvanor_number"], "90001");
    // Text for the failure message below, evaluated only when that expectation fails, so it shows
    // the tracks as they stood after the wait.
    const auto tracks = [&] {
        std::string text;
        for (const auto& s : srs.streams())
            if (s.streamKey == "7001/90001")
                for (const auto& t : s.tracks)
                    text += (t.kind + " " + t.trackId + " " + t.codec).toStdString() + " p" +
                            std::to_string(t.packets) + " f" + std::to_string(t.frames) + "; ";
        return text;
    };
    // A connected stream does not yet prove that media flows; this waits for at least one video
    // packet on the share's own key.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& s : srs.streams())
                if (s.streamKey == "7001/90001")
                    for (const auto& t : s.tracks)
                        if (t.kind == "video" && t.packets > 0)
                            return true;
            return false;
        },
        10000))
        << tracks();
    EXPECT_TRUE(sim.room("7001")->member("90001"));

    // A member's video through the address answer.
    manager->pullVideoStreams({{"8102", RTCResolutionType::Large}});
    // Nobody publishes as 8102 here, so the check ends at a connected play session and asks for no
    // packets.
    EXPECT_TRUE(srs.waitForStream(
        [](const SrsStandin::StreamInfo& s) {
            return s.streamKey == "7001/8102" && s.playType == "Video" && s.iceState == "connected";
        },
        10000));

    // Stopping takes the share member out and leaves the sharer in.
    manager->stopShare();
    ASSERT_TRUE(received(QStringLiteral("act_leave_srs_room"), QStringLiteral("90001")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.room("7001")->member("90001"); }, 5000));
    EXPECT_TRUE(sim.room("7001")->member("8101"));
    // Has to come before the leave() below, since it shows that stopping the share did not report
    // the sharer as leaving.
    EXPECT_FALSE(events->all().contains("leave 0"));
    // An optional with no value would not equal QString(), so the number must be present and
    // empty.
    EXPECT_EQ(manager->shareNumber(), QString());

    // The client leaves and drops its callbacks while both servers still run; only then are they
    // stopped.
    manager->leave();
    manager->removeXmppCallbacks();
    sim.stop();
    srs.stop();
}

// Shares into room 7002 without joining it. No desktopCapture is supplied, so this test needs no X
// server and has no skip.
TEST(ShareOverProsody, AWirelessMultiShareIntoARoomPublishesTwoDesktopStreams)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    const QString srsPort = QString::number(srs.port());
    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), srsPort));
    SimRoom room;
    room.roomId = QStringLiteral("7002");
    room.roomName = QStringLiteral("Board room");
    room.host = QStringLiteral("8102");
    m.sim->setRoom(room);
    // The two sizes differ so that the streams can be told apart: VideoInfo must list 640 by 480
    // first and 320 by 240 second.
    m.env->conference.encodeShareDesktop = AcvValue(640, 480, 800, 5, "H264");
    m.env->conference.encodeMultiShareDesktop = AcvValue(320, 240, 400, 5, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    c.capture = std::make_shared<FakeCapture>();
    ASSERT_TRUE(m.logIn(std::move(c)));
    const auto manager = m.manager;
    const auto events = m.events;

    // No meeting is joined: the share member alone enters the room.
    manager->startWirelessShare(QStringLiteral("8101"), QStringLiteral("7002"), 0, 0, true, false,
                                QStringLiteral("Ann's screen"), true, true, false, true);
    // The share number is not known yet, so the match is on any connected publish; the key is
    // checked once the number has been read.
    const auto published = srs.waitForStream(
        [](const SrsStandin::StreamInfo& s) { return s.kind == "publish" && s.iceState == "connected"; },
        testsupport::waitBound(15000));
    ASSERT_TRUE(published) << events->all().join("; ").toStdString();
    int videoTracks = 0;
    for (const auto& t : published->tracks)
        videoTracks += t.kind == QLatin1String("video");
    EXPECT_EQ(videoTracks, 2);
    // value_or folds a missing number into an empty one, so a single assertion covers both. It
    // must stop the test, as the key, the event text and the member lookup below are built from
    // the number.
    const QString number = manager->shareNumber().value_or(QString());
    ASSERT_FALSE(number.isEmpty());
    EXPECT_EQ(published->streamKey, "7002/" + number);
    // The manager reports the room although join was never called.
    EXPECT_EQ(manager->roomNumber(), QString("7002"));
    SrsStandin::RecordedRequest publish;
    for (const auto& r : srs.requests())
        if (r.path == "/rtc/v1/publish/")
            publish = r;
    EXPECT_EQ(publish.json["VideoCount"], 2);
    EXPECT_EQ(publish.json["VideoInfo"], json::array({{{"Width", 640}, {"Height", 480}, {"type", "Camera"}},
                                                      {{"Width", 320}, {"Height", 240}, {"type", "Camera"}}}));
    EXPECT_EQ(publish.json["zuvanor_number"], number.toStdString());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return events->all().contains("wireless 1 connectSuccess " + number + " Board room"); }, 10000))
        << events->all().join("; ").toStdString();
    EXPECT_TRUE(events->all().contains("share 0"));
    EXPECT_TRUE(m.sim->room("7002")->member(number));
    // The report of the offer carries no ICE password.
    for (const auto& r : m.env->allReports())
        EXPECT_EQ(r.dump().find("ice-pwd:"), std::string::npos) << r.dump().substr(0, 400);

    // stopShare alone ends the session, as there is no joined meeting to leave.
    manager->stopShare();
    manager->removeXmppCallbacks();
    m.sim->stop();
    srs.stop();
}
