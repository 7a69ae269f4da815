// The facade over the real call and meeting managers: a real XMPP server with
// the simulated service, the media-server stand-in, real peer connections on
// loopback, the GStreamer test camera and the desktop of a private X server.
// Frames are counted where they arrive.

#include "../call/CallSide.h"
#include "RealFacade.h"
#include "../media/MediaFakes.h"

#include "call/RtcManager.h"
#include "core/PulseAudioDeviceList.h"
#include "core/Settings.h"
#include "meeting/MeetingDesktopCapture.h"
#include "meeting/RtcRoomManager.h"
#include "media/RtcCaptureController.h"
#include "rtc/GstRtcMediaEngine.h"
#include "rtc/RTCClient.h"
#include "rtc/XMPPClientAdapter.h"
#include "service-sim/ServiceSimulator.h"
#include "signalling/models/XmppUserItem.h"
#include "srs-standin/SrsStandin.h"
#include "support/FrameWait.h"
#include "support/HandedValue.h"
#include "support/HttpStub.h"
#include "support/PrivatePulseServer.h"
#include "support/ProsodyServer.h"
#include "support/WaitBound.h"
#include "support/XvfbServer.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoSource.h"
#include "x11/XImageDesktopSource.h"
#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppEngine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <mutex>

using nlohmann::json;

namespace {

bool grows(const std::function<long long()>& count, long long from, long long by)
{
    return testsupport::waitForCount(count, from + by);
}

using testsupport::settledCount;

// A meeting 7001 hosted by 8101 on a real XMPP server, its media on the stand-in.
class MeetingOverProsody : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start(QStringLiteral("1280x720x24"))) << x.failure().toStdString();
        ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
        rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
        ASSERT_TRUE(srs.start());
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        ServiceSimulator::Options options;
        options.password = server.addAccount(QStringLiteral("svc"));
        options.srsPort = QString::number(srs.port());
        password = server.addAccount(QStringLiteral("8101"));
        sim = std::make_unique<ServiceSimulator>(options);
        ASSERT_TRUE(sim->start(server.host(), server.port()));
        SimRoom room;
        room.roomId = QStringLiteral("7001");
        room.host = QStringLiteral("8101");
        sim->setRoom(room);
        facade = std::make_unique<RealFacade>(x.name());
        ASSERT_TRUE(facade->logIn(server.host(), server.port(), server.domain(), sim->jid(), QStringLiteral("8101"),
                                  password));
    }

    void TearDown() override
    {
        if (facade) {
            facade->logOut();
            EXPECT_TRUE(sim->waitForOffline(QStringLiteral("8101")));
            facade.reset();
        }
        if (sim)
            sim->stop();
        srs.stop();
    }

    void join()
    {
        // Shared with the completion: it may still come after a failed wait.
        const auto joined = std::make_shared<testsupport::HandedValue<RoomStatusCode>>();
        facade->client->joinRoom(QStringLiteral("7001"), QStringLiteral("Ann"), QString(), true, false, false, false,
                                 false, [joined](RoomStatusCode code) { joined->set(code); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return joined->has(); }, testsupport::waitBound(15000)));
        ASSERT_EQ(*joined->get(), RoomStatusCode::success);
        ASSERT_TRUE(srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                      QStringLiteral("connected"), testsupport::waitBound(10000)));
    }

    testsupport::XvfbServer x;
    SrsStandin srs;
    testsupport::ProsodyServer server;
    std::unique_ptr<ServiceSimulator> sim;
    QString password;
    std::unique_ptr<RealFacade> facade;
};

} // namespace

TEST_F(MeetingOverProsody, TheCameraAndAPausedShareReachTheMediaServerOnlyWhileTheyRun)
{
    join();
    RTCClient& client = *facade->client;
    const auto camera = [&] { return publishedVideoFrames(srs, QStringLiteral("7001/8101")); };

    // The camera on: its frames reach the media server.
    ASSERT_EQ(client.captureDevices().size(), 1u);
    client.sendDeviceCommand(RTCDeviceCommandTypeCases::video{false});
    EXPECT_TRUE(grows(camera, 0, 10)) << camera();
    EXPECT_EQ(client.localVideoView(), facade->meetingCamera->view());
    client.setLocalVideoMirror(true);
    ASSERT_TRUE(facade->meetingCamera->capturer());
    EXPECT_TRUE(facade->meetingCamera->capturer()->isMirrored());

    // Off: nothing the camera makes from the command on is sent (one frame
    // may be under way), what it made before arrives, and the camera stops.
    // The camera's own queue stops it, so on a loaded machine it may still
    // make a few frames first.
    const auto cameraSource = facade->meetingCamera->delegate();
    ASSERT_TRUE(cameraSource);
    const long long madeAtOff = cameraSource->framesPushed();
    client.sendDeviceCommand(RTCDeviceCommandTypeCases::video{true});
    auto settled = settledCount(camera);
    ASSERT_TRUE(settled);
    EXPECT_LE(*settled, madeAtOff + 1) << "nothing the camera made after the command reached the server";
    const auto made = settledCount([&] { return cameraSource->framesPushed(); }, 1000);
    EXPECT_TRUE(made) << "the camera stopped";

    // The whole screen, shared into the meeting.
    const auto share = [&] { return publishedVideoFrames(srs, QStringLiteral("7001/90001")); };
    client.operateScreenShare(ScreenShareOperateTypeCases::startShare{0, 0, true, false});
    ASSERT_TRUE(srs.waitForStream(QStringLiteral("7001/90001"), QStringLiteral("publish"), QStringLiteral("connected"),
                                  testsupport::waitBound(15000)));
    EXPECT_TRUE(grows(share, 0, 10)) << share();

    // Paused: the server is told, and the screen stops flowing: the capture
    // stops, what it made before arrives, then nothing.
    client.operateScreenShare(ScreenShareOperateTypeCases::puase{});
    EXPECT_TRUE(sim->waitFor(QStringLiteral("conf"), QStringLiteral("act_pause_srs_screen")));
    EXPECT_FALSE(facade->desktopCapturing());
    settled = settledCount(share);
    ASSERT_TRUE(settled);

    // Resumed: it flows again.
    client.operateScreenShare(ScreenShareOperateTypeCases::resume{});
    EXPECT_TRUE(sim->waitFor(QStringLiteral("conf"), QStringLiteral("act_continue_srs_screen")));
    EXPECT_TRUE(grows(share, *settled, 10)) << share();

    // Ended: the capture is gone and the share member leaves; the sharer stays.
    client.operateScreenShare(ScreenShareOperateTypeCases::terminal{});
    EXPECT_FALSE(facade->desktopCapturing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sim->room(QStringLiteral("7001"))->member(QStringLiteral("90001")); },
                                10000));
    EXPECT_TRUE(sim->room(QStringLiteral("7001"))->member(QStringLiteral("8101")));

    client.sendRoomCommand(RTCRoomCommandTypeCases::leave{});
}

TEST_F(MeetingOverProsody, RoomDeviceFramesReachTheMeetingOnlyWhileItsShareRunsWithTheRoomDeviceCamera)
{
    const auto roomCamera = mediatest::testCamera(QStringLiteral("ZUVANOR BYOM Camera"), 320, 180, 15);
    facade->devices->devices.push_back(roomCamera);
    join();
    RTCClient& client = *facade->client;
    RtcClientPort& port = client;
    client.setCaptureDevice(roomCamera);
    const auto camera = [&] { return publishedVideoFrames(srs, QStringLiteral("7001/8101")); };

    // Offers up to `count` frames at 15 a second from a thread of its own, as
    // the room device's frames come in, and stops early once `enough` holds:
    // the number offered and the number the meeting was said to take.
    const auto offer = [&](int count, const std::function<bool()>& enough = {}) {
        std::atomic<int> offered{0};
        std::atomic<int> taken{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread device([&] {
            std::vector<std::uint8_t> pixels(320 * 180 * 4, 0x80);
            const std::uint8_t* planes[] = {pixels.data()};
            const int strides[] = {320 * 4};
            for (int i = 0; i < count && !stop; ++i) {
                if (port.usesBYOMCamera())
                    ++taken;
                // A live picture: a still one is sent only once a second.
                std::fill(pixels.begin(), pixels.end(), std::uint8_t(i * 7));
                port.sendCameraFrame(rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRA, 320, 180, planes, strides),
                                     std::uint64_t(i + 1) * 66'666'666);
                ++offered;
                std::this_thread::sleep_for(std::chrono::milliseconds(66));
            }
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (enough && enough())
                    stop = true;
                return done.load();
            },
            testsupport::waitBound(count * 66 * 2)));
        stop = true;
        device.join();
        return std::pair{offered.load(), taken.load()};
    };

    // No share: the meeting takes none.
    EXPECT_FALSE(port.usesBYOMCamera());
    EXPECT_EQ(offer(10).second, 0);
    auto settled = settledCount(camera);
    ASSERT_TRUE(settled);
    EXPECT_EQ(*settled, 0);

    // A share with the room-device camera selected: the frames go out as the
    // meeting's camera. A loaded encoder drops some: the device goes on until
    // the server has counted 30.
    client.operateScreenShare(ScreenShareOperateTypeCases::startShare{0, 0, true, false});
    ASSERT_TRUE(srs.waitForStream(QStringLiteral("7001/90001"), QStringLiteral("publish"), QStringLiteral("connected"),
                                  testsupport::waitBound(15000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.usesBYOMCamera(); }, 10000));
    const auto [sent, taken] = offer(450, [&] { return camera() >= 30; });
    EXPECT_EQ(taken, sent);
    EXPECT_TRUE(grows(camera, 0, 30)) << camera() << " of " << sent;
    settled = settledCount(camera);
    ASSERT_TRUE(settled);
    EXPECT_LE(*settled, sent);

    // The share ended: none again.
    client.operateScreenShare(ScreenShareOperateTypeCases::terminal{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.usesBYOMCamera(); }, 10000));
    EXPECT_EQ(offer(10).second, 0);
    EXPECT_EQ(settledCount(camera), settled);

    client.sendRoomCommand(RTCRoomCommandTypeCases::leave{});
}

TEST_F(MeetingOverProsody, ADeviceChoiceSwitchesTheMeetingsDeviceAndLeavesTheSystemDefault)
{
    std::optional<testsupport::PrivatePulseServer> sound;
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    std::optional<AudioDevice> systemOutput;
    std::optional<AudioDevice> systemInput;
    if (testsupport::PrivatePulseServer::available()) {
        sound.emplace(QStringList{QStringLiteral("module-null-sink sink_name=sink_a"),
                                  QStringLiteral("module-null-sink sink_name=sink_b"),
                                  QStringLiteral("module-null-source source_name=mic_a")});
        ASSERT_TRUE(sound->start()) << sound->logText().toStdString();
        qputenv("PULSE_SERVER", sound->server().toUtf8());
        systemOutput = PulseAudioDeviceList().defaultOutputDevice();
        systemInput = PulseAudioDeviceList().defaultInputDevice();
        ASSERT_TRUE(systemOutput && systemInput);
    }
    join();
    auto& audio = rtc::AudioDeviceModule::shared();
    const std::uint32_t speaker = audio.speaker() + 7;
    const std::uint32_t microphone = audio.microphone() + 9;

    facade->client->sendDeviceCommand(RTCDeviceCommandTypeCases::speakerSwitch{speaker});
    facade->client->sendDeviceCommand(RTCDeviceCommandTypeCases::micSwitch{microphone});
    EXPECT_EQ(audio.speaker(), speaker);
    EXPECT_EQ(audio.microphone(), microphone);
    if (sound) {
        EXPECT_EQ(PulseAudioDeviceList().defaultOutputDevice(), systemOutput);
        EXPECT_EQ(PulseAudioDeviceList().defaultInputDevice(), systemInput);
    }

    facade->client->sendRoomCommand(RTCRoomCommandTypeCases::leave{});
    audio.setSpeaker(0);
    audio.setMicrophone(0);
    if (savedServer.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedServer);
}

TEST(CallOverProsodyWithTheFacade, APausedOrEndedShareStopsTheDesktopCapture)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer x;
    ASSERT_TRUE(x.start(QStringLiteral("1280x720x24"))) << x.failure().toStdString();
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    calltest::CallService service;
    ASSERT_TRUE(service.start({QStringLiteral("8101"), QStringLiteral("8102")}));
    calltest::CallSide bo;
    ASSERT_TRUE(service.logIn(bo, QStringLiteral("8102")));
    RealFacade ann(x.name());
    ASSERT_TRUE(ann.logIn(service.server.host(), service.server.port(), service.config.domain,
                          service.config.serviceJid, QStringLiteral("8101"), service.passwords.value("8101")));
    RTCClient& client = *ann.client;

    // Ann calls, Bo answers; Ann's camera reaches Bo.
    client.sendP2PDialCommand(RTCP2PDialCommandTypeCases::call{QStringLiteral("8102")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bo.recorder->all().filter(QStringLiteral("incoming 8101 ")).isEmpty(); },
                                20000))
        << bo.recorder->all().join("; ").toStdString();
    testsupport::HandedValue<CallStatusCode> answered;
    bo.manager->accept(CallMediaMode::av,
                       [&](CallStatusCode code, std::optional<QVariantMap>) { answered.set(code); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has(); }, 10000));
    ASSERT_EQ(answered.get(), CallStatusCode::success);
    ASSERT_EQ(client.captureDevices().size(), 1u);
    client.sendDeviceCommand(RTCDeviceCommandTypeCases::video{false});
    const auto atBo = [&] { return (long long)bo.framesReceived(); };
    EXPECT_TRUE(grows(atBo, 0, 10)) << atBo();

    // The screen replaces the camera in the call.
    client.operateScreenShare(ScreenShareOperateTypeCases::startShare{0, 0, true, false});
    EXPECT_TRUE(calltest::waitForCallLine(*bo.recorder, QStringLiteral("device 6")));
    EXPECT_TRUE(ann.desktopCapturing());
    EXPECT_TRUE(grows(atBo, atBo(), 10)) << atBo();

    // Paused: Bo is told and the capture stops; resumed: it runs again.
    client.operateScreenShare(ScreenShareOperateTypeCases::puase{});
    EXPECT_TRUE(calltest::waitForCallLine(*bo.recorder, QStringLiteral("device 8")));
    EXPECT_FALSE(ann.desktopCapturing());
    const auto paused = settledCount(atBo);
    ASSERT_TRUE(paused);
    client.operateScreenShare(ScreenShareOperateTypeCases::resume{});
    EXPECT_TRUE(calltest::waitForCallLine(*bo.recorder, QStringLiteral("device 9")));
    EXPECT_TRUE(ann.desktopCapturing());
    EXPECT_TRUE(grows(atBo, *paused, 10)) << atBo();

    // Ended: the capture is gone and Bo is told.
    client.operateScreenShare(ScreenShareOperateTypeCases::terminal{});
    EXPECT_TRUE(calltest::waitForCallLine(*bo.recorder, QStringLiteral("device 7")));
    EXPECT_FALSE(ann.desktopCapturing());

    // The call's descriptions reached the log only without their secrets.
    const QString logged = ann.allRecords();
    EXPECT_TRUE(logged.contains(QLatin1String("sdp"))) << "the descriptions are logged";
    EXPECT_FALSE(logged.contains(QLatin1String("a=ice-pwd")));
    EXPECT_FALSE(logged.contains(QRegularExpression(QStringLiteral("a=fingerprint:\\S+ [0-9A-F]{2}:"))));

    client.sendP2PDialCommand(RTCP2PDialCommandTypeCases::hangup{});
    EXPECT_TRUE(calltest::waitForCallLine(*bo.recorder, QStringLiteral("hangup")));
    bo.manager->stopCapture();
    bo.manager->removeXmppCallbacks();
    bo.stack->engine->logout();
    ann.logOut();
    EXPECT_TRUE(service.sim->waitForOffline(QStringLiteral("8101")));
}
