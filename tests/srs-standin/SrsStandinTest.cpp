// The media server stand-in against a bare webrtcbin client and raw HTTP.

#include "srs-standin/BareWebrtcClient.h"

#include "srs-standin/SrsStandin.h"
#include "support/ChildProcess.h"
#include "support/BuildTree.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <optional>
#include <set>

namespace {

using json = nlohmann::json;
using srs::BareWebrtcClient;

const QString kJid = QStringLiteral("1001@localhost/zt");
const QString kVwt = QStringLiteral("token-1001");

// At most one of closed and answered is true. If both are false, the time ran out while the
// connection was still open, which is how the test for a request without a reply recognises its
// case.
struct HttpReply {
    int status = 0;
    QByteArray body;
    bool closed = false; // the server closed without a reply
    bool answered = false;
};

// Writes the headers exactly as given and adds none but Host, so a test can leave out
// Content-Length or state a wrong one.
QByteArray rawRequest(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                      const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out + "\r\n" + body;
}

QList<QPair<QByteArray, QByteArray>> goodHeaders(const QByteArray& body)
{
    // The length counts the bytes of this very body, so the caller must send the same bytes and
    // not serialise the JSON a second time.
    return {{"Content-Length", QByteArray::number(body.size())},
            {"Content-Type", "application/json"},
            {"jid", kJid.toUtf8()},
            {"vwt", kVwt.toUtf8()}};
}

// Reads one reply from `socket`; waits at most `timeoutMs`.
HttpReply readReply(QTcpSocket& socket, int timeoutMs)
{
    HttpReply r;
    QByteArray data;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // What has arrived is examined before the state of the connection, so a full reply
        // followed at once by a close still counts as answered.
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QRegularExpression lengthRe(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
            const auto m = lengthRe.match(QString::fromLatin1(data.left(end)));
            // A reply without Content-Length is taken to have no body and is complete at its blank
            // line.
            const int length = m.hasMatch() ? m.captured(1).toInt() : 0;
            // The 4 skips the blank line itself. With the header ending at offset 60 and a length
            // of 10, the reply is complete at 74 bytes.
            if (data.size() >= end + 4 + length) {
                r.answered = true;
                // "HTTP/1.1 " takes nine characters, so the three digits of the status start at
                // offset 9: "HTTP/1.1 404" gives 404.
                r.status = data.mid(9, 3).toInt();
                // Bytes after this reply are dropped with the local buffer. On a shared
                // connection, send the next request only after the previous reply has been read.
                r.body = data.mid(end + 4, length);
                return r;
            }
        }
        // Closed is reported only once nothing is left to read, so bytes that came before the
        // close are not lost.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            r.closed = true;
            return r;
        }
        // Waits in slices of at most 100 ms, so that the state of the connection is looked at
        // again soon, and of at least 1 ms when the deadline is nearly reached.
        if (socket.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 100)))))
            data += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState) {
            // The peer closed during the wait. Its last bytes are collected first, and if they
            // complete a header, the next round decides whether the body is whole.
            data += socket.readAll();
            if (data.indexOf("\r\n\r\n") < 0) {
                r.closed = true;
                return r;
            }
        }
    }
    // The time ran out: both flags stay false and the connection is left open for the caller.
    return r;
}

// Waits for the whole reply; the bounds stretch in slow builds (a deeply
// nested body takes the sanitized stand-in seconds to refuse).
HttpReply send(const QString& host, quint16 port, const QByteArray& raw, int timeoutMs = 8000)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(testsupport::waitBound(2000))) {
        // A connection that cannot be made is reported as closed, so callers have one case for not
        // being served.
        HttpReply r;
        r.closed = true;
        return r;
    }
    socket.write(raw);
    socket.flush();
    return readReply(socket, testsupport::waitBound(timeoutMs));
}

HttpReply post(SrsStandin& srs, const QByteArray& path, const json& body)
{
    // Serialised once, so that the length in the headers and the bytes sent come from the same
    // text.
    const QByteArray b = QByteArray::fromStdString(body.dump());
    return send(srs.address(), srs.port(), rawRequest("POST", path, b, goodHeaders(b)));
}

json publishBody(const std::string& number, const std::string& sdp, const json& layers)
{
    // These are the eight keys a publish may have. VideoCount follows the array, and an empty
    // array makes an audio-only publish. A single layer must be passed as
    // json::array({layer(...)}): a brace list of one can become the object itself, and its size
    // would then be 3, the number of its keys. The last two parts of streamurl, such as
    // room7/1001, name the stream in later queries.
    return {{"tid", "Publish1"},          {"zuvanor_number", number},
            {"AudioCount", 1},            {"VideoCount", layers.size()},
            {"VideoInfo", layers},        {"streamurl", "webrtc://127.0.0.1/room7/" + number},
            {"sdp", sdp},                 {"clientip", ""}};
}

json playBody(const std::string& self, const std::string& member, const std::string& sdp, int width, int height)
{
    // Here self is the member who asks and member the one whose stream is played. A width of 0
    // makes an Audio play with these six keys, and the height is then ignored.
    json b{{"tid", "Play"},
           {"zuvanor_number", self},
           {"play_type", width ? "Video" : "Audio"},
           {"streamurl", "webrtc://127.0.0.1/room7/" + member},
           {"sdp", sdp},
           {"clientip", ""}};
    if (width) {
        // A Video play has three keys more, nine in all. The malformed cases rely on this
        // difference between the two types.
        b["video_width"] = width;
        b["video_height"] = height;
        b["type"] = "Camera";
    }
    return b;
}

json layer(int w, int h)
{
    return {{"Width", w}, {"Height", h}, {"type", "Camera"}};
}

// Member 1003 plays member 1001's H.264 camera at 640x360 through `player`:
// the reply to its offer.
HttpReply postCameraPlay(SrsStandin& srs, BareWebrtcClient& player)
{
    // EXPECT is used because an ASSERT cannot return from a function that has a result. The answer
    // is not applied here, so the play has no transport yet when this returns, and the caller
    // decides when it gets one.
    EXPECT_TRUE(player.addReceiver(true, "H264", 102));
    const std::string offer = player.offer();
    EXPECT_FALSE(offer.empty());
    return post(srs, "/rtc/v1/play/", playBody("1003", "1001", offer, 640, 360));
}

// Waits while pumping the event loop.
bool eventually(const std::function<bool()>& condition, int timeoutMs)
{
    // The bound is stretched here, so callers pass plain milliseconds. Each round checks the
    // condition before the deadline, so one that already holds passes at once. When a condition is
    // expected not to come true, the whole time is spent.
    QDeadlineTimer deadline(testsupport::waitBound(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

class SrsStandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SrsStandin::Options o;
        o.jid = kJid;
        o.vwt = kVwt;
        srs = std::make_unique<SrsStandin>(o);
        ASSERT_TRUE(srs->start());
        // Port 0 would mean that no real port was taken. Tests read the port from here and do not
        // assume one.
        ASSERT_NE(srs->port(), 0);
    }

    // An audio-only publish of `number`: the cheapest full session; `seed`
    // picks its tone.
    void publishAudio(BareWebrtcClient& client, const std::string& number, unsigned seed = 0)
    {
        srs::TestSourceSpec audio;
        audio.video = false;
        audio.payloadType = 111;
        audio.seed = seed;
        ASSERT_TRUE(client.addSource(audio));
        const std::string offer = client.offer();
        ASSERT_FALSE(offer.empty());
        // The empty array gives a VideoCount of 0, which matches an offer that has only audio.
        const HttpReply r = post(*srs, "/rtc/v1/publish/", publishBody(number, offer, json::array()));
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        const json reply = json::parse(r.body.toStdString());
        ASSERT_EQ(reply.at("code"), 0);
        // applyAnswer returns an error text, empty on success. The connection may not be up yet
        // when this helper returns, so callers wait for it. A failed ASSERT in here leaves the
        // helper only, not the test.
        ASSERT_EQ(client.applyAnswer(reply.at("sdp").get<std::string>()), "");
    }

    std::unique_ptr<SrsStandin> srs;
};

TEST_F(SrsStandinTest, PublishOfAudioAndTwoH264LayersIsAnsweredConnectsAndCountsFramesPerTrack)
{
    BareWebrtcClient client;
    srs::TestSourceSpec audio;
    audio.video = false;
    audio.payloadType = 111;
    srs::TestSourceSpec large;
    large.payloadType = 102;
    // Copied from the large layer, so both use payload type 102 and differ in size and seed.
    srs::TestSourceSpec small = large;
    small.width = 320;
    small.height = 180;
    small.seed = 1;
    ASSERT_TRUE(client.addSource(audio));
    ASSERT_TRUE(client.addSource(large));
    ASSERT_TRUE(client.addSource(small));
    client.addDataChannel();
    const std::string offer = client.offer();
    ASSERT_FALSE(offer.empty());

    // The layers are listed in the order in which the sources were added. Tracks are numbered by
    // their place in the offer: "0" is the audio, "1" the large layer and "2" the small one.
    const HttpReply r = post(*srs, "/rtc/v1/publish/", publishBody("1001", offer, {layer(640, 360), layer(320, 180)}));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const json reply = json::parse(r.body.toStdString());
    EXPECT_EQ(reply.at("code"), 0);
    EXPECT_TRUE(reply.at("server").is_string());
    EXPECT_TRUE(reply.at("sessionid").is_string());
    const std::string answer = reply.at("sdp").get<std::string>();
    // The candidates stand in the answer itself and are marked as complete, so the client needs no
    // further exchange to connect. The server only receives on a publish, hence recvonly and no
    // sendonly, and it keeps the payload numbers of the offer, 102 and 111.
    EXPECT_NE(answer.find("a=candidate:"), std::string::npos);
    EXPECT_NE(answer.find(" 127.0.0.1 "), std::string::npos);
    EXPECT_NE(answer.find("a=end-of-candidates"), std::string::npos);
    EXPECT_NE(answer.find("a=recvonly"), std::string::npos);
    EXPECT_EQ(answer.find("a=sendonly"), std::string::npos);
    EXPECT_NE(answer.find("m=application"), std::string::npos);
    EXPECT_NE(answer.find("H264/90000"), std::string::npos);
    EXPECT_NE(answer.find("a=rtpmap:102 "), std::string::npos);
    EXPECT_NE(answer.find("a=rtpmap:111 "), std::string::npos);

    ASSERT_EQ(client.applyAnswer(answer), "");
    EXPECT_TRUE(client.waitConnected(10000));
    // The client's view and the server's are checked separately, as one side can report the
    // connection before the other.
    const auto stream = srs->waitForStream(QStringLiteral("room7/1001"), QStringLiteral("publish"),
                                           QStringLiteral("connected"), testsupport::waitBound(10000));
    ASSERT_TRUE(stream);
    // Audio and two video layers make three. The data channel is not counted as a track and is
    // checked on its own further down.
    ASSERT_EQ(stream->tracks.size(), 3u);

    const auto enoughFrames = [&] {
        return srs->framesReceived(QStringLiteral("room7/1001"), QStringLiteral("0")) > 5 &&
               srs->framesReceived(QStringLiteral("room7/1001"), QStringLiteral("1")) > 5 &&
               srs->framesReceived(QStringLiteral("room7/1001"), QStringLiteral("2")) > 5;
    };
    // The text after << is built only when the check fails, and then lists the packets and frames
    // of each track to show which one stayed behind.
    EXPECT_TRUE(eventually(enoughFrames, 10000)) << [&] {
        std::string out;
        for (const auto& s : srs->streams()) {
            for (const auto& t : s.tracks)
                out += t.trackId.toStdString() + " " + t.codec.toStdString() + " packets " +
                       std::to_string(t.packets) + " frames " + std::to_string(t.frames) + "; ";
        }
        return out;
    }();
    // The decoded sizes prove that each track number belongs to the layer it was announced for.
    EXPECT_EQ(srs->lastVideoSize(QStringLiteral("room7/1001"), QStringLiteral("1")), QSize(640, 360));
    EXPECT_EQ(srs->lastVideoSize(QStringLiteral("room7/1001"), QStringLiteral("2")), QSize(320, 180));
    // The data channel can open after the media is already flowing, so it gets its own wait.
    const auto done = srs->waitForStream(
        [](const SrsStandin::StreamInfo& s) { return s.dtlsState == QLatin1String("connected") && s.dataChannel; },
        5000);
    EXPECT_TRUE(done);
    EXPECT_TRUE(srs->violations().isEmpty());
}

// The publisher's first key frame is lost and its encoder makes no other
// unasked: the stand-in asks for one, as a player does, and decodes.
TEST_F(SrsStandinTest, APublishWhoseFirstKeyFrameIsLostIsDecodedOnceItAsksForAnother)
{
    BareWebrtcClient client;
    srs::TestSourceSpec video;
    video.payloadType = 102;
    // An interval this long keeps the encoder from making another key frame by itself during the
    // test. With the first five frames dropped, the original one among them, nothing can be
    // decoded until a new one is requested.
    video.keyFrameInterval = 100000;
    video.dropFirstFrames = 5;
    ASSERT_TRUE(client.addSource(video));
    const std::string offer = client.offer();
    ASSERT_FALSE(offer.empty());
    const HttpReply r = post(*srs, "/rtc/v1/publish/", publishBody("1002", offer, json::array({layer(640, 360)})));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    ASSERT_EQ(client.applyAnswer(json::parse(r.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(client.waitConnected(10000));
    // This publish has no audio, so its video is track "0". Counting more than five frames means
    // that the request was made and served.
    EXPECT_TRUE(eventually([&] { return srs->framesReceived(QStringLiteral("room7/1002"), QStringLiteral("0")) > 5; },
                           10000));
    EXPECT_EQ(srs->lastVideoSize(QStringLiteral("room7/1002"), QStringLiteral("0")), QSize(640, 360));
}

// A play of a published stream asks the publisher for its key frame once the
// play's transport is up, not when the play is made: a sender that serves one
// ask at once and holds the next would spend it on a key frame the play
// cannot receive, and the play's first picture would wait for the next.
TEST_F(SrsStandinTest, APlayAsksThePublisherForAKeyFrameOnceItsTransportIsUp)
{
    // Declared before the sender, which keeps a pointer to it, so it is destroyed after the
    // sender. It is atomic because it can change while the test thread reads it.
    std::atomic<int> asked{0};
    BareWebrtcClient sender;
    srs::TestSourceSpec video;
    video.payloadType = 102;
    video.keyFrameInterval = 100000;
    video.keyFramesAsked = &asked;
    ASSERT_TRUE(sender.addSource(video));
    const std::string offer = sender.offer();
    ASSERT_FALSE(offer.empty());
    const HttpReply published =
        post(*srs, "/rtc/v1/publish/", publishBody("1001", offer, json::array({layer(640, 360)})));
    ASSERT_EQ(published.status, 200) << published.body.toStdString();
    ASSERT_EQ(sender.applyAnswer(json::parse(published.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(sender.waitConnected(testsupport::waitBound(10000)));
    ASSERT_TRUE(eventually([&] { return srs->framesReceived(QStringLiteral("room7/1001"), QStringLiteral("0")) > 3; },
                           10000));
    const int before = asked.load();

    BareWebrtcClient player;
    const HttpReply played = postCameraPlay(*srs, player);
    ASSERT_EQ(played.status, 200) << played.body.toStdString();
    // The player has not applied the answer yet, so its transport cannot be up. This check spends
    // its whole second and passes only if no request is made in that time.
    EXPECT_FALSE(eventually([&] { return asked.load() > before; }, 1000)) << "asked before the play could receive";
    ASSERT_EQ(player.applyAnswer(json::parse(played.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(player.waitConnected(testsupport::waitBound(10000)));
    // The encoder makes no key frame unasked, so pictures at the player already show that a
    // request got through. The count below confirms it directly.
    EXPECT_TRUE(eventually([&] { return player.received(0).frames.load() > 3; }, 10000))
        << "packets " << player.received(0).packets.load() << ", key frames asked " << asked.load() - before;
    EXPECT_GT(asked.load(), before);
}

// One codec to play: name labels the case, codec and payloadType go into the offer, and the size
// is both requested and expected back.
struct PlayCase {
    const char* name;
    const char* codec;
    int payloadType;
    int width;
    int height;
};

class SrsStandinPlayTest : public SrsStandinTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(SrsStandinPlayTest, VideoPlayOfAnUnpublishedStreamSendsATestSourceOfTheRequestedSize)
{
    const PlayCase& c = GetParam();
    BareWebrtcClient client;
    ASSERT_TRUE(client.addReceiver(true, c.codec, c.payloadType));
    client.addDataChannel();
    const std::string offer = client.offer();
    ASSERT_FALSE(offer.empty());
    const HttpReply r = post(*srs, "/rtc/v1/play/", playBody("1001", "1002", offer, c.width, c.height));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const json reply = json::parse(r.body.toStdString());
    const std::string answer = reply.at("sdp").get<std::string>();
    EXPECT_NE(answer.find("a=sendonly"), std::string::npos);
    // The answer must keep the number the client offered for the codec, for example "a=rtpmap:96
    // VP8", or the client could not match the packets.
    EXPECT_NE(answer.find("a=rtpmap:" + std::to_string(c.payloadType) + " " + c.codec), std::string::npos);
    ASSERT_EQ(client.applyAnswer(answer), "");
    EXPECT_TRUE(client.waitConnected(10000));
    EXPECT_TRUE(eventually([&] { return client.received(0).frames.load() > 3; }, 10000));
    // The size comes from the received video and not from the answer, so a source that ignored the
    // request would fail here.
    EXPECT_EQ(client.received(0).width.load(), c.width);
    EXPECT_EQ(client.received(0).height.load(), c.height);
}

// The last argument turns each name into the end of the test's name. Names must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, SrsStandinPlayTest,
                         ::testing::Values(PlayCase{"H264", "H264", 102, 640, 360},
                                           PlayCase{"VP8", "VP8", 96, 320, 180}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sender that shares its screen sends only its smallest camera layer. A
// play made meanwhile, asking for a larger one, gets the layer being sent;
// once the larger layer is sent again, the play gets that one, from one of
// its key frames on.
TEST_F(SrsStandinTest, APlayMadeWhileOnlyTheSmallestLayerIsSentGetsItThenTheLayerItAsked)
{
    // While this is true, the large layer sends nothing. It is declared before the sender because
    // the source keeps a pointer to it.
    std::atomic<bool> sharing{true};
    BareWebrtcClient sender;
    srs::TestSourceSpec large;
    large.payloadType = 102;
    large.silent = &sharing;
    srs::TestSourceSpec small = large;
    small.width = 320;
    small.height = 176;
    small.seed = 1;
    // The copy has taken over the pointer to the flag. Without this reset both layers would fall
    // silent, and there would be nothing to play.
    small.silent = nullptr;
    ASSERT_TRUE(sender.addSource(large));
    ASSERT_TRUE(sender.addSource(small));
    const std::string offer = sender.offer();
    ASSERT_FALSE(offer.empty());
    const HttpReply published =
        post(*srs, "/rtc/v1/publish/", publishBody("1001", offer, {layer(640, 360), layer(320, 176)}));
    ASSERT_EQ(published.status, 200) << published.body.toStdString();
    ASSERT_EQ(sender.applyAnswer(json::parse(published.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(sender.waitConnected(testsupport::waitBound(10000)));
    // There is no audio in this publish, so track "1" is the small layer. The wait makes sure that
    // it is flowing before the play is made.
    ASSERT_TRUE(eventually([&] { return srs->framesReceived(QStringLiteral("room7/1001"), QStringLiteral("1")) > 3; },
                           10000));

    BareWebrtcClient player;
    const HttpReply played = postCameraPlay(*srs, player);
    ASSERT_EQ(played.status, 200) << played.body.toStdString();
    ASSERT_EQ(player.applyAnswer(json::parse(played.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(player.waitConnected(testsupport::waitBound(10000)));
    EXPECT_TRUE(eventually([&] { return player.received(0).frames.load() > 3; }, 10000))
        << "packets " << player.received(0).packets.load();
    // The request was for 640x360. A height of 176 shows that the play got the layer being sent
    // and did not wait for the larger one.
    EXPECT_EQ(player.received(0).height.load(), 176);

    // The share ends: the larger layer is sent again, and reaches the play.
    sharing = false;
    EXPECT_TRUE(eventually([&] { return player.received(0).height.load() == 360; }, 10000));
    // The frames are counted again from the moment of the switch, so more than five further ones
    // show that the larger layer goes on and was not a single picture.
    const long long frames = player.received(0).frames.load();
    EXPECT_TRUE(eventually([&] { return player.received(0).frames.load() > frames + 5; }, 10000));
    EXPECT_EQ(player.received(0).height.load(), 360);
    EXPECT_TRUE(srs->violations().isEmpty());
}

TEST_F(SrsStandinTest, AudioPlaySendsATone)
{
    BareWebrtcClient client;
    ASSERT_TRUE(client.addReceiver(false, "OPUS", 111));
    const std::string offer = client.offer();
    // Width and height 0 make this an Audio play, without the three size keys.
    const HttpReply r = post(*srs, "/rtc/v1/play/", playBody("1001", "1002", offer, 0, 0));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    ASSERT_EQ(client.applyAnswer(json::parse(r.body.toStdString()).at("sdp").get<std::string>()), "");
    EXPECT_TRUE(client.waitConnected(10000));
    EXPECT_TRUE(eventually([&] { return client.received(0).frames.load() > 5; }, 10000));
}

// Under max-bundle an offer marks every section but the first bundle-only
// (port 0), as browsers do: the stand-in still sends on each of them.
TEST_F(SrsStandinTest, PlayOfBundleOnlySectionsSendsOnEach)
{
    BareWebrtcClient client;
    ASSERT_TRUE(client.addReceiver(false, "OPUS", 111));
    ASSERT_TRUE(client.addReceiver(true, "H264", 102));
    const std::string offer = client.offer();
    // These two checks make sure that the offer really has the form under test. A port of 0
    // otherwise means a refused section, and only the bundle-only mark tells the two apart.
    ASSERT_NE(offer.find("m=video 0 "), std::string::npos) << offer;
    ASSERT_NE(offer.find("a=bundle-only"), std::string::npos) << offer;
    const HttpReply r = post(*srs, "/rtc/v1/play/", playBody("1001", "1002", offer, 320, 180));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const std::string answer = json::parse(r.body.toStdString()).at("sdp").get<std::string>();
    ASSERT_EQ(client.applyAnswer(answer), "");
    EXPECT_TRUE(client.waitConnected(10000));
    // Receivers are numbered in the order they were added, so 0 is the audio and 1 the video. Both
    // must get frames from the same play.
    EXPECT_TRUE(eventually([&] { return client.received(0).frames.load() > 5 && client.received(1).frames.load() > 3; },
                           10000))
        << client.received(0).frames.load() << " audio, " << client.received(1).frames.load() << " video\n"
        << answer;
}

TEST_F(SrsStandinTest, StrictPlayRefusesStreamsNobodyPublishes)
{
    srs->setStrictPlay(true);
    // The SDP has no media at all, and the request is still answered with 404: the missing stream
    // is found before the offer matters. The refusal is a normal reply, so it is not recorded as a
    // violation.
    const HttpReply r = post(*srs, "/rtc/v1/play/", playBody("1001", "1002", "v=0\r\n", 0, 0));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(json::parse(r.body.toStdString()).at("code"), 404);
    EXPECT_TRUE(srs->violations().isEmpty());
}

// --- malformed requests ------------------------------------------------------

struct MalformedCase {
    const char* name;
    // The request is built when its case runs, so the largest body, 800 000 bytes, exists only
    // during its own turn.
    std::function<QByteArray()> raw;
    int status;
    const char* violation; // a part of the recorded text
};

// The edit runs after the correct headers were made from the body, so it can falsify even the
// Content-Length. Changes to the body belong in the JSON before the call, or the length would no
// longer fit.
QByteArray withHeaders(const json& body, const std::function<void(QList<QPair<QByteArray, QByteArray>>&)>& edit,
                       const QByteArray& path = "/rtc/v1/publish/")
{
    const QByteArray b = QByteArray::fromStdString(body.dump());
    auto headers = goodHeaders(b);
    edit(headers);
    return rawRequest("POST", path, b, headers);
}

void setHeader(QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name, const QByteArray& value)
{
    // Replaces the first header with exactly this spelling and appends the header if there is
    // none, so the request does not carry the name twice.
    for (auto& h : headers) {
        if (h.first == name) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void dropHeader(QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    // Takes out each header of that name. A name that is not there changes nothing.
    headers.removeIf([&](const auto& h) { return h.first == name; });
}

// A session description without any media section, for requests that are answered or held before a
// session would be made from it.
const std::string kDummySdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

TEST_F(SrsStandinTest, MalformedRequestsAreRejectedAndRecorded)
{
    // Two valid bodies from which the cases start. Each case breaks one rule only, so the recorded
    // violation can be tied to it. The lambdas refer to these bodies, which must therefore outlive
    // the loop.
    const json publish = publishBody("1001", kDummySdp, json::array({layer(640, 360)}));
    const json audioPlay = playBody("1001", "1002", kDummySdp, 0, 0);
    const std::vector<MalformedCase> cases = {
        {"no vwt", [&] { return withHeaders(publish, [](auto& h) { dropHeader(h, "vwt"); }); }, 400, "vwt"},
        {"wrong jid", [&] { return withHeaders(publish, [](auto& h) { setHeader(h, "jid", "other@localhost"); }); },
         400, "jid"},
        {"wrong Content-Type",
         [&] { return withHeaders(publish, [](auto& h) { setHeader(h, "Content-Type", "text/plain"); }); }, 400,
         "Content-Type"},
        {"Content-Length too small",
         [&] {
             // The body is longer than 20 bytes, so the rest would be left on the connection after
             // the announced part. The mismatch has to be refused as such.
             return withHeaders(publish, [](auto& h) { setHeader(h, "Content-Length", "20"); });
         },
         400, "Content-Length"},
        {"Content-Length too large",
         [&] {
             return withHeaders(publish, [&](auto& h) {
                 // Ten bytes more are announced than are sent, and they never come. The server
                 // still has to reply within the time that the loop allows.
                 setHeader(h, "Content-Length", QByteArray::number(publish.dump().size() + 10));
             });
         },
         400, "Content-Length"},
        {"VideoCount not the entries",
         [&] {
             json b = publish;
             // The count says 2, but VideoInfo has one entry.
             b["VideoCount"] = 2;
             return withHeaders(b, [](auto&) {});
         },
         400, "VideoCount"},
        {"port in the stream URL",
         [&] {
             json b = publish;
             b["streamurl"] = "webrtc://127.0.0.1:1985/room7/1001";
             return withHeaders(b, [](auto&) {});
         },
         400, "streamurl"},
        {"VideoCount as a string",
         [&] {
             json b = publish;
             // The value would fit the single entry, so the type alone is wrong here.
             b["VideoCount"] = "1";
             return withHeaders(b, [](auto&) {});
         },
         400, "VideoCount"},
        {"a ninth publish key",
         [&] {
             json b = publish;
             b["extra"] = 1;
             return withHeaders(b, [](auto&) {});
         },
         400, "extra"},
        {"9 keys on an Audio play",
         [&] {
             // An Audio play has six keys. These three are right for a Video play but unexpected
             // on this one.
             json b = audioPlay;
             b["video_width"] = 640;
             b["video_height"] = 360;
             b["type"] = "Camera";
             return withHeaders(b, [](auto&) {}, "/rtc/v1/play/");
         },
         400, "unexpected key"},
        {"Video play without its size",
         [&] {
             json b = audioPlay;
             // The type alone turns to Video, which makes the two sizes and the type key required.
             b["play_type"] = "Video";
             return withHeaders(b, [](auto&) {}, "/rtc/v1/play/");
         },
         400, "missing key"},
        {"not JSON",
         [] {
             const QByteArray b = "{not json";
             return rawRequest("POST", "/rtc/v1/play/", b, goodHeaders(b));
         },
         400, "not JSON"},
        {"400 000 levels deep",
         [] {
             // The brackets are balanced, so only the depth is at fault. The recorded text has to
             // name the nesting, and the server has to be running for the cases that follow.
             const QByteArray b = QByteArray(400000, '[') + QByteArray(400000, ']');
             return rawRequest("POST", "/rtc/v1/publish/", b, goodHeaders(b));
         },
         400, "nests deeper"},
        {"GET", [] { return rawRequest("GET", "/rtc/v1/publish/", {}, {}); }, 404, "GET"},
        {"unknown path", [&] { return withHeaders(publish, [](auto&) {}, "/rtc/v1/other/"); }, 404, "/rtc/v1/other/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Violations add up over the loop, so each case compares with the count before it.
        const int before = int(srs->violations().size());
        const HttpReply r = send(srs->address(), srs->port(), c.raw(), 5000);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        if (r.answered) {
            const json body = json::parse(r.body.toStdString(), nullptr, false);
            // The refusal repeats its status as the code in the JSON body, so a client that reads
            // only the body learns the same.
            EXPECT_EQ(body.value("code", 0), c.status);
        }
        const auto v = srs->violations();
        // Exactly one entry may be added: a request that broke one rule must not be recorded
        // twice. This is an ASSERT because last() needs an entry.
        ASSERT_EQ(v.size(), before + 1);
        EXPECT_TRUE(v.last().what.contains(QLatin1String(c.violation))) << v.last().what.toStdString();
    }
    // None of the refused requests may have left a session behind.
    EXPECT_TRUE(srs->streams().empty());
}

// --- faults ----------------------------------------------------------------------

class SrsStandinFaultTest : public SrsStandinTest {
protected:
    // A real offer for requests that reach a session.
    static std::string audioPlayOffer()
    {
        // Made once and shared by the tests of this process. The client that made it is gone
        // afterwards, so an answer to it can be read but not connected, which is enough for
        // checking replies.
        static std::string offer = [] {
            BareWebrtcClient client;
            client.addReceiver(false, "OPUS", 111);
            return client.offer();
        }();
        return offer;
    }
};

TEST_F(SrsStandinFaultTest, EachFaultGivesItsExactReply)
{
    using F = SrsStandin::Fault;
    // Ties one fault to the check of the reply it must produce.
    struct FaultCase {
        const char* name;
        F fault;
        std::function<void(const HttpReply&)> check;
    };
    const auto successBody = [](const HttpReply& r) {
        const json b = json::parse(r.body.toStdString());
        EXPECT_EQ(b.at("code"), 0);
        // JSON compares 0 and 0.0 as equal, so the type is checked as well. The parsed body is
        // returned so that a case can look further into it.
        EXPECT_TRUE(b.at("code").is_number_integer());
        EXPECT_TRUE(b.at("sdp").is_string());
        return b;
    };
    const std::vector<FaultCase> cases = {
        {"500 with success body", F::ErrorStatusSuccess,
         [&](const HttpReply& r) {
             // The status says failure while the body says success, so a client that trusts only
             // one of them can be tested.
             EXPECT_EQ(r.status, 500);
             successBody(r);
         }},
        {"code as string", F::CodeAsString,
         [](const HttpReply& r) {
             EXPECT_EQ(r.status, 200);
             const json b = json::parse(r.body.toStdString());
             // The text "0" and the number 0 are different JSON values, so this passes only if the
             // type has changed.
             EXPECT_EQ(b.at("code"), "0");
             EXPECT_TRUE(b.at("sdp").is_string());
         }},
        {"no sdp", F::NoSdp,
         [](const HttpReply& r) {
             const json b = json::parse(r.body.toStdString());
             EXPECT_EQ(b.at("code"), 0);
             EXPECT_FALSE(b.contains("sdp"));
         }},
        {"code 400", F::Code400,
         [](const HttpReply& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(json::parse(r.body.toStdString()).at("code"), 400);
         }},
        {"not JSON", F::NotJson,
         [](const HttpReply& r) {
             EXPECT_EQ(r.status, 200);
             // With exceptions turned off, a failed parse gives a discarded value, and that is the
             // expected result here.
             EXPECT_TRUE(json::parse(r.body.toStdString(), nullptr, false).is_discarded());
         }},
        {"empty body", F::EmptyBody,
         [](const HttpReply& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(r.body.isEmpty());
         }},
        {"close", F::CloseWithoutReply,
         [](const HttpReply& r) {
             EXPECT_TRUE(r.closed);
             EXPECT_FALSE(r.answered);
         }},
        {"unused candidate port", F::UnusedPortCandidate,
         [&](const HttpReply& r) {
             const json b = successBody(r);
             const QString sdp = QString::fromStdString(b.at("sdp").get<std::string>());
             // Takes the port out of the first matching candidate line, the number that follows
             // the address 127.0.0.1.
             const auto m = QRegularExpression(QStringLiteral("a=candidate:\\S+ \\d+ UDP \\d+ 127\\.0\\.0\\.1 (\\d+) typ"))
                                .match(sdp);
             ASSERT_TRUE(m.hasMatch()) << sdp.toStdString();
             QUdpSocket probe;
             // Binding succeeds only if no other socket holds the port. A client that uses this
             // candidate therefore gets no answer from a server.
             EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, quint16(m.captured(1).toUInt())))
                 << "something listens on the candidate's port";
         }},
    };
    const json body = playBody("1001", "1002", audioPlayOffer(), 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty stream lets the fault match any play, and the 1 makes it serve one request
        // only. Each case can therefore add its own fault without touching the next.
        srs->addFault({c.fault, SrsStandin::Route::Play, {}, {}, 1, 0});
        c.check(post(*srs, "/rtc/v1/play/", body));
    }
    // Every fault was used once: the next request is answered normally.
    const HttpReply normal = post(*srs, "/rtc/v1/play/", body);
    // The same body now gets a normal reply, so no fault was left over.
    EXPECT_EQ(normal.status, 200);
    EXPECT_EQ(json::parse(normal.body.toStdString()).at("code"), 0);
    EXPECT_TRUE(srs->violations().isEmpty());
}

TEST_F(SrsStandinFaultTest, FaultsFollowRouteStreamAndCountAndLeaveKeepAliveWorking)
{
    const QString other = QStringLiteral("webrtc://127.0.0.1/room7/1003");
    // Limited to plays of member 1003 and to two uses.
    srs->addFault({SrsStandin::Fault::Code400, SrsStandin::Route::Play, other, {}, 2, 0});
    // Holds the first publish back by 300 ms. Plays are not affected, since the fault belongs to
    // the other route.
    srs->addFault({SrsStandin::Fault::Delay, SrsStandin::Route::Publish, {}, {}, 1, 300});

    QTcpSocket socket;
    socket.connectToHost(srs->address(), srs->port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    // Sends over the shared socket and reads the whole reply before returning, so replies cannot
    // mix. A JSON reply without a code gives -1, which no check expects.
    const auto codeOf = [&](const json& b, const QByteArray& path) {
        const QByteArray text = QByteArray::fromStdString(b.dump());
        socket.write(rawRequest("POST", path, text, goodHeaders(text)));
        const HttpReply r = readReply(socket, testsupport::waitBound(8000));
        EXPECT_TRUE(r.answered);
        return json::parse(r.body.toStdString(), nullptr, false).value("code", -1);
    };
    // One connection carries every request (keep-alive).
    EXPECT_EQ(codeOf(playBody("1001", "1002", audioPlayOffer(), 0, 0), "/rtc/v1/play/"), 0);
    // The play of 1002 before this passed untouched. The fault meets the two plays of 1003 that
    // follow and is then used up, so the third returns 0 on the same connection.
    EXPECT_EQ(codeOf(playBody("1001", "1003", audioPlayOffer(), 0, 0), "/rtc/v1/play/"), 400);
    EXPECT_EQ(codeOf(playBody("1001", "1003", audioPlayOffer(), 0, 0), "/rtc/v1/play/"), 400);
    EXPECT_EQ(codeOf(playBody("1001", "1003", audioPlayOffer(), 0, 0), "/rtc/v1/play/"), 0);

    QElapsedTimer timer;
    timer.start();
    BareWebrtcClient publisher;
    srs::TestSourceSpec audio;
    audio.video = false;
    audio.payloadType = 111;
    ASSERT_TRUE(publisher.addSource(audio));
    const std::string offer = publisher.offer();
    // Restarted here so that the time for making the offer does not count towards the 300 ms.
    timer.restart();
    EXPECT_EQ(codeOf(publishBody("1001", offer, json::array()), "/rtc/v1/publish/"), 0);
    EXPECT_GE(timer.elapsed(), 300);
}

TEST_F(SrsStandinFaultTest, NeverReplyHoldsTheConnectionUntilStop)
{
    srs->addFault({SrsStandin::Fault::NeverReply, SrsStandin::Route::Any, {}, {}, 1, 0});
    // The SDP has no media, which does not matter: the fault takes the request over, whichever
    // route it uses.
    const QByteArray b = QByteArray::fromStdString(playBody("1001", "1002", kDummySdp, 0, 0).dump());
    QTcpSocket socket;
    socket.connectToHost(srs->address(), srs->port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(rawRequest("POST", "/rtc/v1/play/", b, goodHeaders(b)));
    // A short, unstretched wait is enough, because nothing is supposed to come. Both flags false
    // means that the connection is held open in silence.
    const HttpReply r = readReply(socket, 500);
    EXPECT_FALSE(r.answered);
    EXPECT_FALSE(r.closed);
    // The request must be recorded although it got no reply, so that a test can tell a held
    // request from one that never arrived.
    ASSERT_TRUE(srs->waitForRequests(1, 2000));
    EXPECT_EQ(srs->requests().value(0).outcome, QStringLiteral("fault: no reply"));
    srs->stop();
    // Stopping has to close the held connection as well, or a client would wait on a server that
    // is gone.
    EXPECT_TRUE(readReply(socket, 2000).closed);
}

// --- server life -----------------------------------------------------------------

TEST_F(SrsStandinTest, RestartDropsStreamsKeepsThePortAndANewPublishConnects)
{
    const quint16 port = srs->port();
    {
        // The first client is still alive during the restart, so its stream disappears because of
        // the restart and not because the client left.
        BareWebrtcClient first;
        publishAudio(first, "1001");
        ASSERT_TRUE(srs->waitForStream(QStringLiteral("room7/1001"), QStringLiteral("publish"),
                                       QStringLiteral("connected"), testsupport::waitBound(10000)));
        srs->restart();
        EXPECT_TRUE(srs->streams().empty());
    }
    // Clients keep using the address they know, so the port must be the same as before.
    EXPECT_EQ(srs->port(), port);
    EXPECT_TRUE(srs->isListening());
    BareWebrtcClient second;
    publishAudio(second, "1001");
    EXPECT_TRUE(second.waitConnected(10000));
    EXPECT_TRUE(srs->waitForStream(QStringLiteral("room7/1001"), QStringLiteral("publish"),
                                   QStringLiteral("connected"), testsupport::waitBound(10000)));
    // Exactly one stream: the new publish is there and nothing of the old one has come back.
    EXPECT_EQ(srs->streams().size(), 1u);
}

// After a restart the clients play and publish again in whatever order they
// were told: a play that came before its stream's publish carries the
// publisher's sound once it comes, as a play that came after does.
TEST_F(SrsStandinTest, APlayThatCameBeforeItsStreamsPublishCarriesThePublishOnceItComes)
{
    srs->restart();
    BareWebrtcClient player;
    ASSERT_TRUE(player.addReceiver(false, "OPUS", 111));
    const HttpReply played = post(*srs, "/rtc/v1/play/", playBody("1003", "1001", player.offer(), 0, 0));
    ASSERT_EQ(played.status, 200) << played.body.toStdString();
    ASSERT_EQ(player.applyAnswer(json::parse(played.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(player.waitConnected(testsupport::waitBound(10000)));
    // A reference to the player's own counter, which goes on changing while the test reads it. It
    // is valid only as long as the player lives.
    const srs::TrackCounter& heard = player.received(0);
    ASSERT_TRUE(eventually([&] { return heard.tone.frequency() > 0; }, 10000));
    // A tone of 300 + 100 * (seed % 8) Hz, far from the one heard until now.
    const unsigned seed = heard.tone.frequency() < 550 ? 5 : 0;
    // Seed 5 gives 800 Hz and seed 0 gives 300 Hz. A tone heard at 500 Hz leads to 800, one at 600
    // Hz to 300. Either way the new tone is at least 250 Hz away from the old one.
    const double published = 300.0 + 100.0 * seed;

    BareWebrtcClient publisher;
    publishAudio(publisher, "1001", seed);
    ASSERT_TRUE(publisher.waitConnected(testsupport::waitBound(10000)));
    // Possible tones lie 100 Hz apart, so a tolerance of 40 accepts an imprecise measurement but
    // not a neighbouring tone.
    EXPECT_TRUE(eventually([&] { return std::abs(heard.tone.frequency() - published) < 40; }, 5000))
        << "the play hears " << heard.tone.frequency() << " Hz, the publisher sends " << published << " Hz";

    // So does a camera's play (of another member): the member's test picture
    // (the size asked for) until the publisher's layer comes.
    BareWebrtcClient viewer;
    ASSERT_TRUE(viewer.addReceiver(true, "H264", 102));
    // Asks for 640x360 while the publisher will send 320x176. The change of height from 360 to 176
    // then shows that the picture comes from the publisher.
    const HttpReply watched = post(*srs, "/rtc/v1/play/", playBody("1003", "1002", viewer.offer(), 640, 360));
    ASSERT_EQ(watched.status, 200) << watched.body.toStdString();
    ASSERT_EQ(viewer.applyAnswer(json::parse(watched.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(viewer.waitConnected(testsupport::waitBound(10000)));
    ASSERT_TRUE(eventually([&] { return viewer.received(0).height.load() == 360; }, 10000));
    BareWebrtcClient camera;
    srs::TestSourceSpec small;
    small.payloadType = 102;
    small.width = 320;
    small.height = 176;
    ASSERT_TRUE(camera.addSource(small));
    const HttpReply sent = post(*srs, "/rtc/v1/publish/", publishBody("1002", camera.offer(), json::array({layer(320, 176)})));
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    ASSERT_EQ(camera.applyAnswer(json::parse(sent.body.toStdString()).at("sdp").get<std::string>()), "");
    ASSERT_TRUE(camera.waitConnected(testsupport::waitBound(10000)));
    EXPECT_TRUE(eventually([&] { return viewer.received(0).height.load() == 176; }, 5000))
        << "the play shows " << viewer.received(0).height.load() << " lines";
    // Counted from the switch on, to show that the play keeps running on the new source.
    const long long frames = viewer.received(0).frames.load();
    EXPECT_TRUE(eventually([&] { return viewer.received(0).frames.load() > frames + 5; }, 5000));
    EXPECT_TRUE(srs->violations().isEmpty());
}

// A client that leaves says nothing: its streams end once it falls silent,
// so the room's test video is encoded only while someone plays it.
TEST(SrsStandinPeers, ARoomsStreamsEndWhenItsLastPlayerLeaves)
{
    SrsStandin::Options o;
    o.jid = kJid;
    o.vwt = kVwt;
    // A peer counts as gone after eight seconds of silence. The waits of 30 seconds below leave
    // room for that and for the closing itself.
    o.peerTimeoutMs = 8000;
    SrsStandin srs(o);
    ASSERT_TRUE(srs.start());
    // An ASSERT in here leaves only the lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the test too.
    const auto play = [&](BareWebrtcClient& client, const std::string& self) {
        ASSERT_TRUE(client.addReceiver(true, "H264", 102));
        const std::string offer = client.offer();
        ASSERT_FALSE(offer.empty());
        const HttpReply r = post(srs, "/rtc/v1/play/", playBody(self, "1002", offer, 320, 180));
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        ASSERT_EQ(client.applyAnswer(json::parse(r.body.toStdString()).at("sdp").get<std::string>()), "");
        ASSERT_TRUE(client.waitConnected(testsupport::waitBound(10000)));
        ASSERT_TRUE(eventually([&] { return client.received(0).frames.load() > 3; }, 10000));
    };
    const auto players = [&] {
        std::set<QString> out;
        for (const auto& s : srs.streams()) {
            // Nobody publishes in this test, so a stream of another kind would be an error
            // wherever this is called.
            EXPECT_EQ(s.kind, QStringLiteral("play"));
            out.insert(s.requester);
        }
        return out;
    };
    // Held by pointer so that each client can be destroyed at a chosen moment, which is how it
    // leaves.
    auto first = std::make_unique<BareWebrtcClient>();
    auto second = std::make_unique<BareWebrtcClient>();
    ASSERT_NO_FATAL_FAILURE(play(*first, "1001"));
    ASSERT_NO_FATAL_FAILURE(play(*second, "1003"));
    EXPECT_EQ(players(), (std::set<QString>{QStringLiteral("1001"), QStringLiteral("1003")}));

    // The first leaves: its copy ends a silent peer's time later, while the
    // second player, which stayed through that time, is still served.
    first.reset();
    // The set must hold exactly 1003, so the check fails both if the first player's stream stays
    // and if the second player's goes with it.
    ASSERT_TRUE(eventually([&] { return players() == std::set<QString>{QStringLiteral("1003")}; }, 30000));
    const long long frames = second->received(0).frames.load();
    EXPECT_TRUE(eventually([&] { return second->received(0).frames.load() > frames + 10; }, 10000));

    // The last player leaves: nothing of the room is left.
    second.reset();
    EXPECT_TRUE(eventually([&] { return srs.streams().empty(); }, 30000));
}

TEST_F(SrsStandinTest, StopRefusesConnectionsAndStartServesTheSamePortAgain)
{
    const quint16 port = srs->port();
    srs->stop();
    EXPECT_FALSE(srs->isListening());
    QTcpSocket refused;
    refused.connectToHost(srs->address(), port);
    EXPECT_FALSE(refused.waitForConnected(2000));
    // The error tells a refused connection from one that merely timed out: the listening socket
    // must really be closed.
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);

    ASSERT_TRUE(srs->start());
    // The second start must return to the port of the first and not pick another one.
    EXPECT_EQ(srs->port(), port);
    const HttpReply r = send(srs->address(), port, rawRequest("GET", "/", {}, {}));
    // A 404 for an unknown path is enough to show that HTTP is served again.
    EXPECT_EQ(r.status, 404);
}

TEST_F(SrsStandinTest, ASecondInstanceServesOn127002)
{
    SrsStandin::Options o;
    // No jid or vwt is set for this instance, and the request below is accepted with the usual
    // headers all the same.
    o.bindAddress = QStringLiteral("127.0.0.2");
    SrsStandin second(o);
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.address(), QStringLiteral("127.0.0.2"));
    BareWebrtcClient client;
    srs::TestSourceSpec audio;
    audio.video = false;
    audio.payloadType = 111;
    ASSERT_TRUE(client.addSource(audio));
    const std::string offer = client.offer();
    const QByteArray b = QByteArray::fromStdString(publishBody("1001", offer, json::array()).dump());
    const HttpReply r = send(QStringLiteral("127.0.0.2"), second.port(), rawRequest("POST", "/rtc/v1/publish/", b, goodHeaders(b)));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const std::string answer = json::parse(r.body.toStdString()).at("sdp").get<std::string>();
    // The candidate must carry the address this instance is bound to, or the client's media would
    // go to the wrong place.
    EXPECT_NE(answer.find(" 127.0.0.2 "), std::string::npos);
    ASSERT_EQ(client.applyAnswer(answer), "");
    EXPECT_TRUE(client.waitConnected(10000));
    EXPECT_TRUE(second.waitForStream(QStringLiteral("room7/1001"), QStringLiteral("publish"),
                                     QStringLiteral("connected"), testsupport::waitBound(10000)));
    EXPECT_TRUE(srs->streams().empty());
}

// Starts the program on a free port of 127.0.0.1, with `extra` arguments;
// the port it printed, 0 when it printed none.
quint16 startProgram(testsupport::ChildProcess& child, const QString& logName, const QStringList& extra = {})
{
    const QString log = QDir::temp().filePath(logName);
    // A log left by an earlier run could still hold its PORT line, which would be taken for the
    // port of this child.
    QFile::remove(log);
    if (!child.start(testsupport::builtFile(ZT_SRS_STANDIN_EXE),
                     QStringList{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QStringLiteral("0")} +
                         extra,
                     log))
        return 0;
    // The child picks a free port, because it is told port 0, and prints it. Until that line
    // appears the value stays 0, which is also the result when the time runs out.
    quint16 port = 0;
    eventually(
        [&] {
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            // The multiline option lets ^ and $ match at each line, so the port is found among
            // other output.
            const auto m = QRegularExpression(QStringLiteral("^PORT (\\d+)$"), QRegularExpression::MultilineOption)
                               .match(QString::fromUtf8(f.readAll()));
            port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
            return port != 0;
        },
        30000);
    return port;
}

TEST(SrsStandinProgram, PrintsItsPortAndAnswers)
{
    testsupport::ChildProcess child;
    const quint16 port = startProgram(child, QStringLiteral("srs-standin-program.log"));
    ASSERT_NE(port, 0);
    const HttpReply r = send(QStringLiteral("127.0.0.1"), port, rawRequest("GET", "/rtc/v1/play/", {}, {}));
    EXPECT_EQ(r.status, 404);
    // The program has to end with exit code 0 when it is asked to stop.
    EXPECT_EQ(child.stop(), 0);
}

// Threads and UDP sockets of a process, from /proc.
struct ProcessResources {
    int threads = 0;
    int udpSockets = 0;
    bool operator==(const ProcessResources&) const = default;
};

ProcessResources processResources(pid_t pid)
{
    ProcessResources out;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    // Each thread of the process has a directory of its own under task, so counting the
    // directories counts the threads.
    out.threads = int(QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    // The two tables list the UDP sockets of the whole network namespace and not only those of
    // this process. Their inodes are collected first and matched with the process's open
    // descriptors below.
    std::set<QString> udpInodes;
    for (const char* table : {"/net/udp", "/net/udp6"}) {
        QFile f(base + QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column titles.
        f.readLine();
        while (!f.atEnd()) {
            const QStringList fields = QString::fromLatin1(f.readLine()).simplified().split(QLatin1Char(' '));
            // After splitting at spaces, the inode is the tenth field, at index 9. Shorter lines
            // are passed over.
            if (fields.size() > 9)
                udpInodes.insert(fields[9]);
        }
    }
    const QDir fds(base + QStringLiteral("/fd"));
    // The links of sockets point to names such as socket:[12345], which are no files. Qt treats
    // them as broken links and lists them only with QDir::System.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        const auto m = QRegularExpression(QStringLiteral("socket:\\[(\\d+)\\]")).match(link);
        // A socket that is not in the UDP tables, such as a TCP connection, is not counted.
        if (m.hasMatch() && udpInodes.count(m.captured(1)))
            ++out.udpSockets;
    }
    return out;
}

// A stream replaced by a new one is closed: its pipeline, its ICE socket and
// its threads go, so that a long run of joins and leaves keeps the server at
// the size of what it serves.
TEST(SrsStandinProgram, AClosedSessionsSocketAndThreadAreFreed)
{
    testsupport::ChildProcess child;
    const quint16 port = startProgram(child, QStringLiteral("srs-standin-sessions.log"),
                                      {QStringLiteral("--video-fps"), QStringLiteral("30")});
    ASSERT_NE(port, 0);
    // One player of one member's video; each round a new player of the same
    // requester replaces the last one's stream.
    const auto play = [&](BareWebrtcClient& client) {
        // An ASSERT leaves this lambda only. The loop wraps the call to end the test, and adds the
        // number of the round to the message.
        ASSERT_TRUE(client.addReceiver(true, "H264", 102));
        const std::string offer = client.offer();
        ASSERT_FALSE(offer.empty());
        const QByteArray b = QByteArray::fromStdString(playBody("1001", "1002", offer, 320, 180).dump());
        const HttpReply r = send(QStringLiteral("127.0.0.1"), port, rawRequest("POST", "/rtc/v1/play/", b, goodHeaders(b)));
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        ASSERT_EQ(client.applyAnswer(json::parse(r.body.toStdString()).at("sdp").get<std::string>()), "");
        ASSERT_TRUE(client.waitConnected(testsupport::waitBound(10000)));
        ASSERT_TRUE(eventually([&] { return client.received(0).frames.load() > 3; }, 10000));
    };
    // After the first replacement, what serves one stream; every later
    // round ends there again. GLib keeps up to two idle threads for reuse.
    constexpr int kIdleThreadsKept = 2;
    // The measure from round 1, the first in which a stream has been replaced. Later rounds are
    // compared with it, not with a fixed number that would depend on the machine.
    std::optional<ProcessResources> serving;
    // Round 0 has nothing to replace and is not measured, round 1 sets the measure, and rounds 2
    // to 6 are compared with it. The client ends with its round without telling the server, so the
    // old stream goes when the next play replaces it.
    for (int round = 0; round < 7; ++round) {
        BareWebrtcClient client;
        ASSERT_NO_FATAL_FAILURE(play(client)) << "round " << round;
        if (round == 0)
            continue;
        // Declared outside the conditions so that a failure message can show the last measurement.
        ProcessResources now;
        if (!serving) {
            // The first stream's socket is closed a short while after it.
            ASSERT_TRUE(eventually([&] { return (now = processResources(child.pid())).udpSockets == 1; }, 10000))
                << now.udpSockets << " UDP sockets while one stream is served";
            serving = now;
            continue;
        }
        // Threads may exceed the measure by the two that GLib keeps, while sockets must match
        // exactly. One thread leaked per round would be three too many by round 4 and fail there.
        EXPECT_TRUE(eventually(
            [&] {
                now = processResources(child.pid());
                return now.udpSockets == serving->udpSockets && now.threads <= serving->threads + kIdleThreadsKept;
            },
            10000))
            << "round " << round << ": " << now.threads << " threads and " << now.udpSockets
            << " UDP sockets; serving one stream took " << serving->threads << " and " << serving->udpSockets;
    }
    EXPECT_EQ(child.stop(), 0);
}

} // namespace
