// The exchange with the media server and its retry queues, on a fake sender
// and a manual clock.

#include "MeetingTestBase.h"

#include "meeting/SrsWire.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"

using namespace meetingtest;
using nlohmann::json;

namespace {

// Checks how the meeting manager exchanges SDP with the media server: request bodies, addresses,
// reading of replies, retries and late answers. A finished offer on a fake connection makes the
// manager queue a record and post a request; the fake sender keeps the posts in order, and a test
// answers them by index. A good answer goes to its connection and empties the record from its
// queue, while a failure raises the record's retry count until it is given up. Time moves through
// the manual clock alone, and queued work runs when the Qt events are processed, so a test must do
// both before it looks at the result.
class SrsExchangeTest : public MeetingTestBase {
protected:
    // Joined room 8001 with member 1001 (mic open, published) on the same
    // server; the publish offer and the member's audio offer completed.
    void joinAndPublish()
    {
        // The member's address is left at the helper's default, which leads to the same server as
        // the own publish, so the publish and the audio play differ in path and stream, not in
        // host.
        joinWith(joinAnswer(json::array({memberJson("1001", true, true)})));
        // The publish offer is completed first, so its request is post 0 and the audio play is
        // post 1; the tests index by this order. The ice-pwd value is a marker that the check on
        // the reports searches for later.
        publishConnection()->completeOffer(QStringLiteral("v=0\r\na=ice-pwd:secret\r\nm=video"));
        QCoreApplication::processEvents();
        // Mode 4 holds the audio pulls. Completed without an argument, the fake's offer is the
        // text "v=0 offer" that the play bodies are compared with.
        for (const auto& c : engine->ofMode(4))
            c->completeOffer();
        QCoreApplication::processEvents();
    }
    // Needs joinAndPublish first, since it takes the first participant of the joined room. Its
    // offer is already completed on return, so the video play request has been posted as the next
    // one after the publish and the audio.
    std::shared_ptr<FakeConnection> videoPull()
    {
        auto m = manager->roomModule()->roomInfo->participants_exist->at(0);
        // The pictures get another host and port than the voice, so a request built from the wrong
        // pair of fields shows up in the URL.
        m->srsVideoUrl = QStringLiteral("127.0.0.2");
        m->srsVideoPort = QStringLiteral("1986");
        m->vStreamProperty = SignalModel::raw(json::array(
            {{{"width", "1280"}, {"height", "720"}, {"Stype", "Camera"}},
             {{"width", "640"}, {"height", "360"}, {"Stype", "Camera"}}}));
        // Of the two sizes offered above, Small is expected to pick 640x360 rather than 1280x720;
        // the play body carries that choice.
        manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Small}});
        QCoreApplication::processEvents();
        auto c = engine->ofMode(8).back();
        c->completeOffer();
        QCoreApplication::processEvents();
        return c;
    }
};

// Keeps the order of the headers, because the test compares the sequence as well as the names.
QStringList headerNames(const SrsHttpSender::Headers& headers)
{
    QStringList names;
    for (const auto& [name, value] : headers)
        names << QString::fromUtf8(name);
    return names;
}

} // namespace

TEST_F(SrsExchangeTest, PublishAndPlayRequestsCarryTheirExactBodiesAndHeaders)
{
    joinAndPublish();
    auto video = videoPull();
    ASSERT_EQ(http->posts.size(), 3u);

    const auto& publish = http->posts[0];
    EXPECT_EQ(publish.url.toString(), "http://127.0.0.1:1985/rtc/v1/publish/");
    EXPECT_EQ(publish.timeoutMs, 15000);
    EXPECT_EQ(headerNames(publish.headers), (QStringList{"Content-Length", "Content-Type", "jid", "vwt"}));
    // The length counts the bytes of the encoded body, so it must be taken after serialising.
    EXPECT_EQ(publish.headers[0].second, QByteArray::number(publish.body.size()));
    EXPECT_EQ(publish.headers[1].second, "application/json");
    EXPECT_EQ(publish.headers[2].second, "1000@localhost/pc");
    EXPECT_EQ(publish.headers[3].second, "token-1");
    EXPECT_TRUE(publish.body.contains("webrtc://127.0.0.1/8001/1000")); // slashes unescaped
    // The heights in VideoInfo are multiples of 16, rounded down: 720 is 45 times 16 and stays,
    // 360 becomes 352 (22 times 16) and 180 becomes 176 (11 times 16). The comparison is on parsed
    // JSON, so the order of the keys does not matter.
    EXPECT_EQ(publish.json(),
              (json{{"tid", "Publish1"},
                    {"zuvanor_number", "1000"},
                    {"AudioCount", 1},
                    {"VideoCount", 3},
                    {"VideoInfo",
                     {{{"Width", 1280}, {"Height", 720}, {"type", "Camera"}},
                      {{"Width", 640}, {"Height", 352}, {"type", "Camera"}},
                      {{"Width", 320}, {"Height", 176}, {"type", "Camera"}}}},
                    {"streamurl", "webrtc://127.0.0.1/8001/1000"},
                    {"sdp", "v=0\r\na=ice-pwd:secret\r\nm=video"},
                    {"clientip", ""}}));

    const auto& audio = http->posts[1];
    EXPECT_EQ(audio.url.toString(), "http://127.0.0.1:1985/rtc/v1/play/");
    // A play may wait 60 s for its answer, four times as long as the 15 s of a publish.
    EXPECT_EQ(audio.timeoutMs, 60000);
    EXPECT_EQ(audio.json(), (json{{"tid", "Play"},
                                  {"zuvanor_number", "1000"},
                                  {"play_type", "Audio"},
                                  {"streamurl", "webrtc://127.0.0.1/8001/1001"},
                                  {"sdp", "v=0 offer"},
                                  {"clientip", ""}}));

    const auto& play = http->posts[2];
    EXPECT_EQ(play.url.toString(), "http://127.0.0.2:1986/rtc/v1/play/");
    // Unlike the publish, the play names the height as the member announced it, 360 and not 352.
    // Host and port come from the member's video fields set in videoPull.
    EXPECT_EQ(play.json(), (json{{"tid", "Play"},
                                 {"zuvanor_number", "1000"},
                                 {"play_type", "Video"},
                                 {"video_width", 640},
                                 {"video_height", 360},
                                 {"type", "Camera"},
                                 {"streamurl", "webrtc://127.0.0.2/8001/1001"},
                                 {"sdp", "v=0 offer"},
                                 {"clientip", ""}}));

    // Reports never carry the ICE password.
    for (const auto& record : env->allReports())
        EXPECT_EQ(record.dump().find("secret"), std::string::npos) << record.dump();

    // Answers reach their connections and empty the queues.
    http->succeed(0, "answer-up");
    http->succeed(1, "answer-audio");
    http->succeed(2, "answer-video");
    EXPECT_TRUE(publishConnection()->callList().contains("setRemoteSdp answer-up answer"));
    EXPECT_TRUE(engine->ofMode(4).back()->callList().contains("setRemoteSdp answer-audio answer"));
    EXPECT_TRUE(video->callList().contains("setRemoteSdp answer-video answer"));
    // A record stays in its queue while its request is under way, so empty queues here mean that
    // all three answers were matched to their records.
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    EXPECT_TRUE(manager->failurePlaySdpParams().empty());
}

TEST_F(SrsExchangeTest, OnlyAPlainHostAndPortAreEverContacted)
{
    const struct {
        const char* host;
        const char* port;
        bool ok;
    } rows[] = {
        {"127.0.0.1", "1985", true},      {"media.example.com", "443", true}, {"[::1]", "8080", true},
        {"::1", "8080", true},            {"evil.com/x?y=", "80", false},     {"user@evil.com", "80", false},
        {"host:99", "80", false},         {"", "1985", false},                {"127.0.0.1", "0", false},
        {"127.0.0.1", "65536", false},    {"127.0.0.1", "80a", false},        {"127.0.0.1", "", false},
        {"127.0.0.1", "+80", false},      {"a b", "80", false},
    };
    for (const auto& row : rows) {
        // The result is empty when host or port is refused. Ports run from 1 to 65535 in plain
        // digits, so "0", "65536", "+80" and "80a" fail, while an IPv6 address passes with or
        // without its brackets.
        const auto url = SrsWire::requestUrl(row.host, row.port, SrsWire::playPath);
        EXPECT_EQ(url.has_value(), row.ok) << row.host << " " << row.port;
        // The path is checked too: a host containing "/" or "?" would otherwise push the play path
        // into the query.
        if (url)
            EXPECT_EQ(url->path(), "/rtc/v1/play/");
    }

    // A member whose address is not plain: no request, the failure path.
    joinWith(joinAnswer(json::array({memberJson("1001", true, true, "evil.com/steal?x=", "80")})));
    // The own publish still has a plain address and goes out, so the loop over the posts below has
    // a request to look at.
    publishConnection()->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_EQ(engine->ofMode(4).size(), 1u);
    for (const auto& c : engine->ofMode(4))
        c->completeOffer();
    QCoreApplication::processEvents();
    for (const auto& post : http->posts)
        EXPECT_EQ(post.url.host(), "127.0.0.1");
    ASSERT_EQ(manager->failurePlaySdpParams().size(), 1u);
    // The refused address counts as a failed send although nothing was posted, so the record waits
    // in the queue with one try used.
    EXPECT_EQ(manager->failurePlaySdpParams()[0].retryCount, 1);
}

TEST_F(SrsExchangeTest, OnlyTheBodyDecidesTheOutcome)
{
    using Reply = SrsHttpSender::Reply;
    const auto body = [](const char* text, int status = 200) { return FakeSrsHttp::bodyReply(text, status); };
    Reply refused;
    refused.error = QStringLiteral("Connection refused");
    // A reply with headers but no body is told apart from a refused connection, which has an error
    // and no response at all; both must fail.
    Reply noBody;
    noBody.hasResponse = true;
    const struct {
        const char* name;
        Reply reply;
        bool success;
    } rows[] = {
        {"success", body(R"({"code":0,"sdp":"v=0","server":"x"})"), true},
        {"500 with a success body", body(R"({"code":0,"sdp":"v=0"})", 500), true},
        {"code as text", body(R"({"code":"0","sdp":"v=0"})"), false},
        {"code as a real", body(R"({"code":0.5,"sdp":"v=0"})"), false},
        {"no sdp", body(R"({"code":0})"), false},
        {"sdp not a string", body(R"({"code":0,"sdp":1})"), false},
        {"code 400", body(R"({"code":400,"sdp":"v=0"})"), false},
        {"not json", body("<html>"), false},
        {"an array", body("[0]"), false},
        {"empty body", body(""), false},
        {"not UTF-8", body("{\"code\":0,\"sdp\":\"\xff\"}"), false},
        {"no body", noBody, false},
        {"refused", refused, false},
    };
    // Success takes a JSON object with the integer 0 as code and a string as sdp; the HTTP status
    // plays no part, hence the 500 row that succeeds. The code 0.5 is there because converting it
    // to an integer would give 0.
    for (const auto& row : rows)
        EXPECT_EQ(SrsWire::answerSdp(row.reply).has_value(), row.success) << row.name;
}

TEST_F(SrsExchangeTest, EveryFailingRecordIsSentThreeTimesFiveToSevenSecondsApartThenGivenUp)
{
    // Must be set before the join, because the first requests are posted while joinAndPublish and
    // videoPull run and have to fail as well.
    http->autoFail = true;
    joinAndPublish();
    videoPull();
    std::map<QString, std::vector<double>> sendTimes; // by path and number
    // Kept between the calls of collect, so that a post is stamped once, at the first look after
    // it was sent.
    std::size_t seen = 0;
    const auto collect = [&](double t) {
        for (; seen < http->posts.size(); ++seen) {
            const auto j = http->posts[seen].json();
            // Both plays share one path, so the stream address and the play type are added to the
            // key. A publish has no play_type and gets an empty text there, which gives three keys
            // in all.
            const QString key = http->posts[seen].url.path() + QString::fromStdString(j["streamurl"].get<std::string>()) +
                                QString::fromStdString(j.value("play_type", std::string()));
            sendTimes[key].push_back(t);
        }
    };
    collect(0);
    // Sixty steps of 500 ms cover 30 s. Three sends at most 7 s apart are over by 14 s, so the
    // rest of the time would reveal a fourth. The stamps are exact to half a second.
    for (int step = 1; step <= 60; ++step) {
        clock.advance(rt::Millis(500));
        collect(step * 0.5);
    }
    ASSERT_EQ(sendTimes.size(), 3u);
    for (const auto& [key, times] : sendTimes) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_EQ(times.size(), 3u);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], 5.0);
            EXPECT_LE(times[i] - times[i - 1], 7.0);
        }
    }
    QStringList failures = recorder->all().filter("failure");
    // Sorted because the order in which the three streams are given up is not part of what is
    // tested.
    failures.sort();
    EXPECT_EQ(failures, (QStringList{"failure audioPull Member 1001", "failure pushStream",
                                     "failure videoPull Member 1001"}));
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    EXPECT_TRUE(manager->failurePlaySdpParams().empty());
    // The pulls given up are gone: the member can be pulled again.
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
    EXPECT_TRUE(manager->videoPeerConnectionClients().empty());
}

TEST_F(SrsExchangeTest, ASuccessWhoseAnswerCannotBeAppliedIsRetriedThenReported)
{
    joinAndPublish();
    const auto up = publishConnection();
    const auto audio = engine->ofMode(4).back();
    // The server's reply is a valid success here; it is the connection that rejects the answer.
    // Such a send must use up a try just like a failed request.
    up->refuseRemoteSdp = true;
    audio->refuseRemoteSdp = true;
    ASSERT_EQ(http->posts.size(), 2u);
    for (int send = 1; send <= 3; ++send) {
        SCOPED_TRACE(send);
        // The newest two posts are this round's publish and play: posts 0 and 1 in the first
        // round, 2 and 3 in the second, 4 and 5 in the third. Both get the same answer, so their
        // order within the pair is of no account.
        const std::size_t last = http->posts.size();
        http->succeed(last - 2);
        http->succeed(last - 1);
        QCoreApplication::processEvents();
        if (send < 3) {
            ASSERT_EQ(manager->failurePublishSdpParams().size(), 1u);
            EXPECT_EQ(manager->failurePublishSdpParams()[0].retryCount, send);
            ASSERT_EQ(manager->failurePlaySdpParams().size(), 1u);
            EXPECT_EQ(manager->failurePlaySdpParams()[0].retryCount, send);
            EXPECT_TRUE(recorder->all().filter("failure").isEmpty());
            // 6.5 s lies within the 5 to 7 s between two sends, so each of the two records goes
            // out once more and the total grows by two.
            clock.advanceSeconds(6.5);
            ASSERT_EQ(http->posts.size(), last + 2);
        }
    }
    QStringList failures = recorder->all().filter("failure");
    failures.sort();
    EXPECT_EQ(failures, (QStringList{"failure audioPull Member 1001", "failure pushStream"}));
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    EXPECT_TRUE(manager->failurePlaySdpParams().empty());
    EXPECT_TRUE(audio->disconnected());

    // The member's audio is pulled afresh when asked again.
    manager->addAudioPeerConnection(manager->roomModule()->roomInfo->participants_exist->at(0));
    QCoreApplication::processEvents();
    // The fake engine also lists connections that were dropped, so two means the old pull plus a
    // new one.
    EXPECT_EQ(engine->ofMode(4).size(), 2u);
}

// A member's voice and pictures come on two plays, here from two servers:
// both are named after the member's stream, so that the pictures are shown
// in step with that voice; the own publish is in no group.
TEST_F(SrsExchangeTest, AMembersVoiceAndPicturePlaysShareTheMembersStreamName)
{
    joinAndPublish();
    const auto video = videoPull();
    const auto audio = engine->ofMode(4);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]->syncGroup, "8001/1001");
    EXPECT_EQ(video->syncGroup, "8001/1001");
    EXPECT_TRUE(publishConnection()->syncGroup.isEmpty());
}

TEST_F(SrsExchangeTest, AVideoPullWhoseOfferFailedIsDroppedAndMadeAgain)
{
    joinAndPublish();
    auto m = manager->roomModule()->roomInfo->participants_exist->at(0);
    m->srsVideoUrl = QStringLiteral("127.0.0.2");
    m->srsVideoPort = QStringLiteral("1986");
    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Small}});
    QCoreApplication::processEvents();
    ASSERT_EQ(engine->ofMode(8).size(), 1u);
    const auto failed = engine->ofMode(8).back();
    failed->failOffer();
    QCoreApplication::processEvents();
    // Counts the video records alone, since the unanswered audio play of joinAndPublish sits in
    // the same queue.
    const auto videoRequests = [&] {
        int n = 0;
        for (const auto& e : manager->failurePlaySdpParams())
            n += e.playType == QLatin1String("Video");
        return n;
    };
    EXPECT_TRUE(failed->disconnected());
    EXPECT_TRUE(manager->videoPeerConnectionClients().empty());
    // Without an offer there is nothing to send, so no record may be queued; the pull must also
    // leave the client map, or the next update would find the member already pulled.
    EXPECT_EQ(videoRequests(), 0);

    manager->updateVideoPeerConnections({{"1001", RTCResolutionType::Small}});
    QCoreApplication::processEvents();
    ASSERT_EQ(engine->ofMode(8).size(), 2u);
    engine->ofMode(8).back()->completeOffer();
    QCoreApplication::processEvents();
    EXPECT_EQ(videoRequests(), 1); // the new pull's request is out
}

TEST_F(SrsExchangeTest, ARecordIsNeverSentAgainWhileItsRequestIsUnanswered)
{
    joinAndPublish();
    // Two posts exist by now, so this is also the index that the resent publish will get.
    const std::size_t first = http->posts.size();
    http->fail(0);
    clock.advanceSeconds(6.5);
    // Just the failed publish is repeated; the audio play is still unanswered and must not be sent
    // again.
    ASSERT_EQ(http->posts.size(), first + 1);
    // The resend hangs (a 15 s time-out): the tick waits for it.
    clock.advanceSeconds(20);
    EXPECT_EQ(http->posts.size(), first + 1);
    http->succeed(first);
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
    // The first request failed and the resend succeeded, so exactly one answer may have reached
    // the connection.
    EXPECT_EQ(publishConnection()->callList().filter("setRemoteSdp").size(), 1);
}

TEST_F(SrsExchangeTest, ALateReplyForAReplacedConnectionChangesNothing)
{
    joinAndPublish();
    const auto oldUp = publishConnection();
    manager->startLocalPublish(false); // a republish, as after a server restart
    const auto newUp = publishConnection();
    ASSERT_NE(oldUp, newUp);
    EXPECT_TRUE(oldUp->disconnected());
    newUp->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_EQ(http->posts.size(), 3u); // publish, audio, republish

    // The old publish's answer and failure arrive late.
    http->succeed(0, "stale");
    // The same old post is answered a second time, now with a failure, so that both kinds of late
    // reply are tried.
    http->fail(0);
    EXPECT_TRUE(newUp->callList().filter("setRemoteSdp").isEmpty());
    EXPECT_TRUE(oldUp->callList().filter("setRemoteSdp").isEmpty());
    ASSERT_EQ(manager->failurePublishSdpParams().size(), 1u);
    // The new publish's record has no try used: the old request's failure must not be charged to
    // it.
    EXPECT_EQ(manager->failurePublishSdpParams()[0].retryCount, 0);
    // 10 s is longer than the longest wait before a resend, so a retry started by the late failure
    // would have been posted by now.
    clock.advanceSeconds(10);
    EXPECT_EQ(http->posts.size(), 3u);

    // A member's audio pull replaced meanwhile: its late answer is dropped too.
    manager->removeAudioPeerConnection("1001");
    http->succeed(1, "stale-audio");
    EXPECT_TRUE(engine->ofMode(4).back()->callList().filter("setRemoteSdp").isEmpty());

    // Post 2 is the republish. Its answer must still be accepted after the late replies were
    // dropped.
    http->succeed(2, "fresh");
    EXPECT_TRUE(newUp->callList().contains("setRemoteSdp fresh answer"));
    EXPECT_TRUE(manager->failurePublishSdpParams().empty());
}
