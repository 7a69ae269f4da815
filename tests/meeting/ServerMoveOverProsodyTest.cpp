// A meeting whose media server restarts and then moves to another address:
// two media-server stand-ins, the simulated service, a real client.

#include "MeetingOverProsody.h"

#include "rtc/GstRtcMediaEngine.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "srs-standin/BareWebrtcClient.h"
#include "srs-standin/SrsStandin.h"

#include "webrtc/AudioDeviceModule.h"

#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>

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

// Member `self` plays the sound of `member` in room 7001 through `client`:
// the stand-in's answer, empty when it gave none.
std::string playAudio(const SrsStandin& srs, srs::BareWebrtcClient& client, const std::string& self,
                      const std::string& member)
{
    // The receiver has to be added before client.offer() below, so that the offer asks for Opus
    // sound. It becomes the receiver that is later read as received(0).
    if (!client.addReceiver(false, "OPUS", 111))
        return {};
    const json body{{"tid", "Play"},
                    {"zuvanor_number", self},
                    {"play_type", "Audio"},
                    {"streamurl", "webrtc://" + srs.address().toStdString() + "/7001/" + member},
                    {"sdp", client.offer()},
                    {"clientip", ""}};
    // Content-Length counts bytes, so the body is turned into bytes before its size is taken.
    const QByteArray b = QByteArray::fromStdString(body.dump());
    QTcpSocket socket;
    socket.connectToHost(srs.address(), srs.port());
    // This wait does not run the event loop, which is enough for connecting: the operating system
    // completes the TCP handshake for a listening socket before the server accepts it.
    if (!socket.waitForConnected(testsupport::waitBound(2000)))
        return {};
    socket.write("POST /rtc/v1/play/ HTTP/1.1\r\nHost: " + srs.address().toUtf8() +
                 "\r\njid: " + QByteArray::fromStdString(self) + "@localhost/zt\r\nvwt: token-" +
                 QByteArray::fromStdString(self) + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(b.size()) +
                 "\r\n\r\n" + b);
    QByteArray reply;
    QDeadlineTimer deadline(testsupport::waitBound(10000));
    while (!deadline.hasExpired()) {
        // The headers end at the first empty line, so the body starts four bytes behind this
        // position.
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Header names may come in any case, so the search runs on a lower-cased copy;
            // lower-casing keeps the positions, so they are valid in the reply itself.
            // "content-length:" has 15 characters, and for "Content-Length: 120" the text behind
            // them trims to 120.
            const qsizetype at = reply.toLower().indexOf("content-length:");
            const int length = at >= 0 ? reply.mid(at + 15, reply.indexOf("\r\n", at) - at - 15).trimmed().toInt() : 0;
            // The body may still be arriving. With the empty line at 100 and a length of 50,
            // nothing is parsed before 154 bytes are there.
            if (reply.size() >= end + 4 + length) {
                // The last argument turns parse exceptions off: malformed text gives a value that
                // is not an object, and the caller gets an empty string.
                const json answer = json::parse(reply.mid(end + 4, length).toStdString(), nullptr, false);
                return answer.is_object() && answer.value("code", -1) == 0 ? answer.value("sdp", std::string()) : "";
            }
        }
        // The stand-in answers on this thread's event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A read returns whatever has arrived so far, possibly part of a line, so the pieces are
        // collected and searched again from the start.
        reply += socket.readAll();
    }
    return {};
}

// 8101 logs in with the engine on loopback and joins its room 7001.
void joinRoom7001(ProsodyMeeting& m)
{
    SimRoom room;
    room.roomId = QStringLiteral("7001");
    room.host = QStringLiteral("8101");
    // The simulated service must know the room before the join below asks for it.
    m.sim->setRoom(room);
    // One encoding of 320x180 is both the send list and the local size. It is set before the login
    // that brings up the manager.
    m.env->conference.encodeSend = {AcvValue(320, 180, 300, 15, "H264")};
    m.env->conference.colLocalEnlarge = AcvValue(320, 180, 300, 15, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    c.capture = std::make_shared<FakeCapture>();
    // An assertion that fails here returns from this helper alone. The callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test itself stops as well.
    ASSERT_TRUE(m.logIn(std::move(c)));
    ASSERT_EQ(m.join(QStringLiteral("7001")), RoomStatusCode::success);
}

} // namespace

TEST(ServerMoveOverProsody, ARestartRepublishesAndARelocationPublishesToTheNewServer)
{
    // The audio module is shared by the process, so its mode is chosen before the meeting is set
    // up and joined.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    SrsStandin first;
    ASSERT_TRUE(first.start());
    SrsStandin::Options secondOptions;
    secondOptions.bindAddress = QStringLiteral("127.0.0.2");
    SrsStandin second(secondOptions);
    ASSERT_TRUE(second.start());

    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), QString::number(first.port())));
    ASSERT_NO_FATAL_FAILURE(joinRoom7001(m));
    // The first publish must be up before the restart. If it were still under way, the count of
    // two below could not be tied to the restart.
    ASSERT_TRUE(first.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                    QStringLiteral("connected"), testsupport::waitBound(10000)));

    // The server restarts: its streams are gone, the client publishes again.
    first.restart();
    // The server has already dropped its streams when the client is told, so the new publish
    // reaches the restarted server and is not lost with the old streams.
    ASSERT_EQ(m.sim->restartMediaServer(QStringLiteral("7001")), 1);
    // The count includes the publish made on joining, so two means exactly one new publish.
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
    // Still two: the move must not cause another publish to the old address.
    EXPECT_EQ(publishesTo(first, "7001/8101"), 2);
    EXPECT_EQ(m.manager->roomModule()->roomInfo->room_status->srsUrl, QString("127.0.0.2"));
    EXPECT_TRUE(first.violations().isEmpty());
    EXPECT_TRUE(second.violations().isEmpty());

    // Leaving comes while the simulated service is still running to receive it; the callbacks are
    // removed before that service stops.
    m.manager->leave();
    m.manager->removeXmppCallbacks();
    m.sim->stop();
}

// The server restarts and another member plays the user's sound again before
// the user, told later, has published it again: that play carries the user's
// microphone within seconds of the new publish.
TEST(ServerMoveOverProsody, APlayThatReachesTheRestartedServerFirstHearsTheUserOnceTheyPublish)
{
    // The microphone is a 440-Hz tone.
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), QString::number(srs.port())));
    ASSERT_NO_FATAL_FAILURE(joinRoom7001(m));
    // The tone has to travel in the published stream, so the microphone is opened before the
    // publish is awaited.
    m.manager->setMuteMic(false);
    ASSERT_TRUE(srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"), QStringLiteral("connected"),
                                  testsupport::waitBound(10000)));

    srs.restart();
    srs::BareWebrtcClient farEnd;
    const std::string answer = playAudio(srs, farEnd, "8102", "8101");
    // On failure the outcome of the last request is printed; the list may be empty if the request
    // never got through.
    ASSERT_FALSE(answer.empty()) << "the play was not answered: "
                                 << (srs.requests().isEmpty() ? QString() : srs.requests().back().outcome).toStdString();
    // The returned text is empty on success, so comparing with "" prints the reason when the
    // answer is not accepted.
    ASSERT_EQ(farEnd.applyAnswer(answer), "");
    ASSERT_TRUE(farEnd.waitConnected(testsupport::waitBound(10000)));

    // The user's client learns of the restart after the other member is connected, which fixes the
    // order this test is about.
    ASSERT_EQ(m.sim->restartMediaServer(QStringLiteral("7001")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return publishesTo(srs, "7001/8101") == 2; }, testsupport::waitBound(10000)));
    ASSERT_TRUE(srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"), QStringLiteral("connected"),
                                  testsupport::waitBound(10000)));
    // A reference, so each poll below reads the current measurement. A copy would keep the value
    // from before the tone arrived.
    const srs::TrackCounter& heard = farEnd.received(0);
    // The frequency must lie between 415 and 465 Hz. A connected transport would not be enough:
    // the published sound itself has to reach the play that was there first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(heard.tone.frequency() - 440.0) < 25.0; },
                                testsupport::waitBound(5000)))
        << "the other member hears " << heard.tone.frequency() << " Hz at " << heard.tone.levelDb() << " dB";
    EXPECT_TRUE(srs.violations().isEmpty());

    m.manager->leave();
    m.manager->removeXmppCallbacks();
    m.sim->stop();
}
