// Sharing into a meeting, connection states and reconnection, address
// changes and view events, on fakes and a manual clock.

#include "MeetingTestBase.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"

#include <QWidget>

#include <thread>

using namespace meetingtest;
using nlohmann::json;

namespace {

// Exercises the room manager's share, reconnection and address handling on fakes. A share runs in
// steps: the start sends a request, the injected answer opens a connection, and the completed
// offer leads to the HTTP post and the desktop capture, so the steps must be made in that order
// with the event queue run in between. What listeners are told is read back as recorder lines
// picked by prefix, and retries and time limits run on a clock moved by hand. The wireless cases
// reuse these helpers for a share into a room the user has not joined.
class ShareAndStateTest : public MeetingTestBase {
protected:
    // In room 8001 (screen-only join: no local publish unless asked).
    void joinRoom(bool publish = false, const json& others = json::array())
    {
        // The second argument asks for a screen-only join, the opposite of wanting a local
        // publish.
        joinWith(joinAnswer(others), !publish);
        if (publish) {
            // Finishing the offer and running the queue here puts the user's own publish behind
            // the case, so later offers and posts belong to what it tests.
            publishConnection()->completeOffer();
            QCoreApplication::processEvents();
        }
    }
    // The share connection opens from this answer, so a case that skips it has no share connection
    // to work with.
    void winst(const json& body) { inject(QStringLiteral("answer_winst_srs_join"), body); }
    // Gives the share connection opened last, or null when there was none. The fake engine keeps
    // closed connections too, so a result does not mean that the share is still running.
    std::shared_ptr<FakeConnection> shareConnection() const
    {
        const auto all = engine->ofMode(19);
        return all.empty() ? nullptr : all.back();
    }
    // Stops while the offer is pending, so the caller can go on with either completeOffer() or
    // failOffer().
    void shareUntilOffer()
    {
        manager->startShare(42, 7, true, false);
        winst({{"number", "90001"}, {"srs_url", "127.0.0.1"}, {"srs_http_api_port", "1985"}});
    }
    void state(const std::shared_ptr<FakeConnection>& c, RtcConnectionStateCode s)
    {
        // A null connection becomes an address that belongs to none of the fakes, which stands for
        // a report from a source the manager does not hold.
        manager->handleIceConnectionState(c ? c->eventSource() : reinterpret_cast<const void*>(0x1), s);
    }
    // The prefix goes into a regular expression anchored at the line's start. Characters with a
    // meaning in patterns would need escaping.
    QStringList lines(const QString& prefix) const { return recorder->all().filter(QRegularExpression("^" + prefix)); }
};

} // namespace

TEST_F(ShareAndStateTest, AShareJoinsTheRoomAsAScreenMemberOnlyWithARoom)
{
    // Without a room the start leaves no trace: no request is sent and the chosen source is not
    // stored either.
    manager->startShare(42, 7, true, false);
    EXPECT_TRUE(confCalls().empty());
    EXPECT_EQ(manager->desktopId(), 0);

    joinRoom(true);
    chain.backend->clear();
    manager->startShare(42, 7, true, false);
    ASSERT_EQ(confCalls().size(), 1u);
    EXPECT_EQ(confCalls()[0].action, "act_winst_srs_join");
    EXPECT_EQ(confCalls()[0].number, "1000");
    // The request goes out under the user's own number, 1000, and the screen member's nickname is
    // "sc" put before that number.
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString()),
              (json{{"stType", "scPC"}, {"nickname", "sc1000"}, {"isCloseMic", true}}));
}

TEST_F(ShareAndStateTest, ShareStreamAnswersStartThePublishOrSayWhyNot)
{
    // A refusal is decided ahead of the addresses: "notAllowPS" gives -3 although they are
    // complete, while an unknown result code does not stop the publish. The port has to be a JSON
    // string, so the number 1985 counts as malformed and gives -100. An absent content is passed
    // over without a report.
    const struct {
        const char* name;
        std::optional<QString> content;
        QString outcome; // "publish", a share code line, or "" for nothing
    } rows[] = {
        {"no content", std::nullopt, ""},
        {"not json", QStringLiteral("<xml/>"), "share -100"},
        {"refused with addresses",
         QStringLiteral(R"({"result_code":"notAllowPS","number":"9","srs_url":"127.0.0.1","srs_http_api_port":"1"})"),
         "share -3"},
        {"three strings", QStringLiteral(R"({"number":"90001","srs_url":"127.0.0.1","srs_http_api_port":"1985"})"),
         "publish"},
        {"another result code",
         QStringLiteral(R"({"result_code":"x","number":"90001","srs_url":"127.0.0.1","srs_http_api_port":"1985"})"),
         "publish"},
        {"port as a number", QStringLiteral(R"({"number":"90001","srs_url":"127.0.0.1","srs_http_api_port":1985})"),
         "share -100"},
        {"no number", QStringLiteral(R"({"srs_url":"127.0.0.1","srs_http_api_port":"1985"})"), "share -100"},
        {"host with a path", QStringLiteral(R"({"number":"9","srs_url":"a.b/c?d","srs_http_api_port":"1985"})"),
         "share -100"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rebuild();
        joinRoom();
        // Called directly because inject() takes a JSON body, which could express neither absent
        // content nor text that is not JSON.
        manager->onShareStreamJoinAnswer(row.content);
        QCoreApplication::processEvents();
        if (row.outcome == "publish") {
            ASSERT_TRUE(shareConnection());
            EXPECT_EQ(manager->shareNumber(), QString("90001"));
            EXPECT_EQ(manager->sharePubPort(), "1985");
            // Success is not announced at this stage: "share 1" follows once the capture has
            // started, and that waits for the offer.
            EXPECT_TRUE(lines("share").isEmpty());
        } else {
            EXPECT_FALSE(shareConnection());
            EXPECT_EQ(lines("share"), row.outcome.isEmpty() ? QStringList() : QStringList{row.outcome});
        }
    }
}

TEST_F(ShareAndStateTest, TheSharePublishSendsItsRecordThenCaptures)
{
    // 1366 / 16 is 85.375, so the encoder gets 85 * 16 = 1360. The record sent to the server keeps
    // the configured 1366, as the post below shows.
    env->conference.encodeShareDesktop = AcvValue(1366, 768, 1800, 10, "H264"); // 1360x768 sent
    env->conference.colShareDesktop = AcvValue(1920, 1080, 2000, 10, "H264");
    joinRoom();
    shareUntilOffer();
    auto share = shareConnection();
    ASSERT_TRUE(share);
    EXPECT_NE(manager->createSharePeerConnectionFactory(), manager->peerConnectionFactory());
    EXPECT_TRUE(share->callList().contains("trackers 1"));
    EXPECT_TRUE(share->callList().contains("index 90001"));
    EXPECT_TRUE(share->callList().contains("shareOfferCall "));
    // The capture size comes from colShareDesktop, not from the encoding: 1080 is cut to 67 * 16 =
    // 1072, with 10 frames per second and a bitrate of 2000.
    EXPECT_TRUE(desktop->calls.contains("target 1920x1072@10 2000"));
    EXPECT_EQ(manager->mediaInfos().at("90001").type, "2");
    EXPECT_TRUE(desktop->calls.filter("start").isEmpty()); // not before the offer

    share->completeOffer();
    QCoreApplication::processEvents();
    // The room was joined screen-only, so the one post here must be the share's.
    ASSERT_EQ(http->posts.size(), 1u);
    EXPECT_EQ(http->posts[0].json()["VideoInfo"], json::array({{{"Width", 1366}, {"Height", 768}, {"type", "Camera"}}}));
    EXPECT_EQ(http->posts[0].json()["zuvanor_number"], "90001");
    EXPECT_EQ(http->posts[0].json()["VideoCount"], 1);
    EXPECT_FALSE(manager->resendTimerActive()); // a share does not start the tick
    // The share's connection has its sound turned off, so that it does not play beside the user's
    // own connections.
    EXPECT_TRUE(share->callList().contains("muteSpeaker 1"));
    EXPECT_EQ(desktop->calls.filter("start").size(), 1);
    // The chooser is the callback through which the connection asks for a track's encoding. It
    // returns the aligned width and a frame rate of 0, although 10 is configured.
    const auto e = share->chooser(QStringLiteral("ARDAMSv0"), 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->width, 1360);
    EXPECT_EQ(e->fps, 0);
    EXPECT_EQ(lines("share"), QStringList{"share 1"});

    // An answer reaches the share connection.
    http->succeed(0, "share-answer");
    EXPECT_TRUE(share->callList().contains("setRemoteSdp share-answer answer"));

    // A second manager takes the failing path: an offer that fails is reported as -1 and nothing
    // is posted.
    rebuild();
    joinRoom();
    shareUntilOffer();
    shareConnection()->failOffer();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines("share"), QStringList{"share -1"});
    EXPECT_TRUE(http->posts.empty());
}

TEST_F(ShareAndStateTest, CaptureIsTriedThreeTimesASecondApartWithStopsOnlyBetween)
{
    const struct {
        const char* name;
        // The results of successive starts: 0 is a success and 5 a failure.
        QList<std::int32_t> results;
        bool connection;
        // Stops happen between attempts, so three failures give two stops, with none behind the
        // last.
        int stops;
        // The time at which the outcome is due. Attempts run at 0, 1 and 2 seconds, so {5, 0} ends
        // after 1 second while both {5, 5, 0} and {5, 5, 5} end after 2.
        double seconds;
        QString outcome;
    } rows[] = {
        {"fail, ok", {5, 0}, true, 1, 1.0, "share 1"},
        {"fail, fail, ok", {5, 5, 0}, true, 2, 2.0, "share 1"},
        {"fail three times", {5, 5, 5}, true, 2, 2.0, "share -2"},
        {"no share connection", {}, false, 0, 2.0, "share -2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rebuild();
        joinRoom(true);
        // A second listener: the camera is still switched off once.
        auto second = std::make_shared<Recorder>();
        manager->addDelegate(second);
        if (row.connection) {
            shareUntilOffer();
            desktop->results = row.results;
            shareConnection()->completeOffer();
        } else {
            // With no share connection the capture is asked for directly. It reports -2 after the
            // same two seconds as three failed starts, and no stop is called.
            manager->startScreenCapture(42, 7, true, false);
        }
        QCoreApplication::processEvents();
        // Half-second steps prove that nothing is reported early: for 2.0 seconds the loop runs at
        // 0, 0.5, 1.0 and 1.5. Taking off 0.05 keeps rounding from adding a step.
        for (double t = 0; t < row.seconds - 0.05; t += 0.5) {
            EXPECT_TRUE(lines("share").isEmpty()) << t;
            clock.advance(rt::Millis(500));
        }
        EXPECT_EQ(lines("share"), QStringList{row.outcome});
        EXPECT_EQ(second->all().filter("share"), QStringList{row.outcome});
        EXPECT_EQ(desktop->calls.filter("stop").size(), row.stops);
        const bool ok = row.outcome == "share 1";
        EXPECT_EQ(lines("wireless"), QStringList{ok ? "wireless 1 captureSuccess" : "wireless 0 captureError"});
        // On success the camera's sender is switched and the room device stopped once each,
        // although two listeners hear the result. After a failure both stay untouched.
        EXPECT_EQ(publishConnection()->callList().filter("senderEnabled").size(), ok ? 1 : 0);
        EXPECT_EQ(env->byomStops, ok ? 1 : 0);
        // Five more seconds would bring out a retry left running behind the outcome.
        clock.advanceSeconds(5);
        EXPECT_EQ(lines("share").size(), 1);
    }
}

TEST_F(ShareAndStateTest, TheRecorderPathReportsWhenTheStartEndsAndRefusesUnknownSources)
{
    // Set before rebuild(), because the manager receives its collaborators when it is built.
    withRecorder = true;
    rebuild();
    recorder_->displays = {42};
    recorder_->windows = {77};
    joinRoom();
    manager->startScreenCapture(77, 7, true, false); // a window asked as a display
    // The refusal comes at once, without moving the clock: an unknown source is not retried, and
    // the recorder is not asked to start.
    EXPECT_EQ(lines("share"), QStringList{"share -2"});
    EXPECT_TRUE(recorder_->calls.filter("start").isEmpty());

    manager->startScreenCapture(42, 7, true, true);
    EXPECT_EQ(lines("share").size(), 1); // nothing until the start ends
    // The fake holds on to the completion, so the test decides when the start ends and with which
    // result.
    ASSERT_TRUE(recorder_->pending);
    // A failed start on this path is final straight away; the three attempts of the desktop
    // capturer do not apply.
    recorder_->pending(false);
    EXPECT_EQ(lines("share"), (QStringList{"share -2", "share -2"}));
    manager->startScreenCapture(42, 7, true, true);
    recorder_->pending(true);
    EXPECT_EQ(lines("share").last(), "share 1");

    manager->switchShareWindow(42, 7, true, false); // the current source: nothing
    // 999 is neither a known display nor a known window, so the switch is reported as failed and
    // 42 remains the stored source. The call before it names the current source and gives no line
    // at all.
    manager->switchShareWindow(999, 7, false, false);
    EXPECT_EQ(manager->desktopId(), 42);
    manager->switchShareWindow(77, 7, false, false);
    EXPECT_EQ(lines("switch"), (QStringList{"switch 0", "switch 1"}));
    EXPECT_EQ(manager->desktopId(), 77);
    EXPECT_TRUE(recorder_->calls.contains("select 77 window"));
}

TEST_F(ShareAndStateTest, PausingAndStoppingActOnTheShareMember)
{
    joinRoom(true);
    shareUntilOffer();
    shareConnection()->completeOffer();
    QCoreApplication::processEvents();
    chain.backend->clear();
    manager->pauseResumeShare(true);
    manager->pauseResumeShare(false);
    // Pausing and resuming are sent for the share's own number, 90001, and not for the user's
    // 1000.
    ASSERT_EQ(confActions(), (QStringList{"act_pause_srs_screen", "act_continue_srs_screen"}));
    EXPECT_EQ(confCalls()[0].number, "90001");

    chain.backend->clear();
    const auto share = shareConnection();
    manager->stopShare();
    // The leave names the share's number, so it is the screen member that leaves the room while
    // the user stays in it.
    ASSERT_EQ(confActions(), QStringList{"act_leave_srs_room"});
    EXPECT_EQ(confCalls()[0].number, "90001");
    EXPECT_TRUE(share->disconnected());
    EXPECT_EQ(manager->shareNumber(), QString());
    // Stopping gives the camera back: its sender is turned on, the camera resumed once, and the
    // capture target returns to the camera's 1280x720.
    EXPECT_TRUE(publishConnection()->callList().contains("senderEnabled 1"));
    EXPECT_EQ(env->cameraResumes, 1);
    EXPECT_TRUE(capture->calls.last().startsWith("target 1280x720"));

    chain.backend->clear();
    // The share number is empty by now, so a repeated stop has nobody to take out of the room and
    // sends nothing.
    manager->stopShare();
    EXPECT_TRUE(confCalls().empty());
}

TEST_F(ShareAndStateTest, APauseStopsTheShareCaptureAndAPendingRetryAndAResumeStartsItAgain)
{
    joinRoom(true);
    manager->setShareFluencyPreferred(true); // no share published: nothing to steer
    manager->stopShareCapture();
    EXPECT_TRUE(desktop->calls.isEmpty());

    shareUntilOffer();
    // The first start fails and the second would succeed, which leaves a retry waiting on the
    // clock when the pause comes.
    desktop->results = {5, 0};
    shareConnection()->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_EQ(desktop->calls.filter("start"), QStringList{"start 42 1"});
    // Paused while the second attempt waits: nothing captures afterwards.
    desktop->calls.clear();
    manager->stopShareCapture();
    // The stop goes to the capturer although the last start failed. The waiting retry is dropped
    // with it, so five seconds later there is neither a start nor a share result.
    EXPECT_EQ(desktop->calls, QStringList{"stop"});
    clock.advanceSeconds(5);
    EXPECT_TRUE(desktop->calls.filter("start").isEmpty());
    EXPECT_TRUE(lines("share").isEmpty());

    manager->setShareFluencyPreferred(true);
    // Without arguments the stored source is captured again, here display 42.
    manager->startScreenCapture();
    // Starting puts the fluency setting back to 0 first, so the 1 chosen during the pause does not
    // carry over and has to be set again by whoever wants it.
    EXPECT_EQ(desktop->calls, (QStringList{"stop", "fluency 1", "fluency 0", "start 42 1"}));
    EXPECT_EQ(lines("share"), QStringList{"share 1"});
    // A resume on a new source captures that one.
    manager->restartScreenCapture(43, 8, false, true);
    EXPECT_EQ(desktop->calls.filter("start").last(), "start 43 0");
    EXPECT_EQ(manager->desktopId(), 43);
}

TEST_F(ShareAndStateTest, OnTheRecorderPathThePauseAndSmoothnessAreTheRecordersAlone)
{
    withRecorder = true;
    rebuild();
    recorder_->displays = {42};
    joinRoom(true);
    shareUntilOffer();
    shareConnection()->completeOffer();
    QCoreApplication::processEvents();
    // With a recorder present the desktop capturer must hear nothing of pause or smoothness, and
    // the manager does not stop the recorder on its own either.
    manager->stopShareCapture();
    manager->setShareFluencyPreferred(true);
    EXPECT_TRUE(desktop->calls.filter(QRegularExpression("^(stop|fluency)")).isEmpty());
    EXPECT_TRUE(recorder_->calls.filter("stop").isEmpty()) << "the facade stops the recorder";
}

TEST_F(ShareAndStateTest, DevicesCameraAndRoomDeviceFramesGoToThePublishConnectionAndTheCamera)
{
    // The choice is the process's (the facade makes it): the manager keeps
    // none and hands a switch only to the publish connection it has.
    manager->setSpeakerIndex(3);
    manager->setMicrophoneIndex(5);
    joinRoom(true);
    manager->setMicrophoneIndex(4);
    // Microphone 5 was chosen before there was a connection and is not replayed on joining, so the
    // 4 stands alone.
    EXPECT_EQ(publishConnection()->callList().filter("Index"), QStringList{"microphoneIndex 4"});

    QWidget preview;
    capture->preview = &preview;
    capture->calls.clear();
    manager->startCapture(nullptr);
    manager->setLocalVideoMirror(true);
    manager->stopCapture();
    EXPECT_EQ(capture->calls, (QStringList{"startCapture", "mirror 1", "stopCapture"}));
    EXPECT_EQ(manager->localVideoView(), &preview);

    // The room device's camera stands in only while a share runs with it selected.
    env->byom = true;
    // The device is selected but no share runs, so this is false. It turns true with the share and
    // false again as soon as the selection goes, because both conditions are looked at on each
    // call.
    EXPECT_FALSE(manager->isBYOMCameraActive());
    shareUntilOffer();
    EXPECT_TRUE(manager->isBYOMCameraActive());
    env->byom = false;
    EXPECT_FALSE(manager->isBYOMCameraActive());
    capture->calls.clear();
    manager->sendCameraFrame(nullptr, 77);
    manager->stopCaptureForExternalCameraFrames();
    EXPECT_EQ(capture->calls, (QStringList{"frame 77", "stopCaptureForExternalCameraFrames"}));
}

TEST_F(ShareAndStateTest, FailedPullsAreReopenedTwiceThenDroppedWhilePublishFailuresAreFinal)
{
    joinRoom(true, json::array({memberJson("1001", true, true)}));
    // The connection is looked up again for each code, because a failure replaces it under the
    // same key. A pointer kept from before would name a closed connection.
    const auto failTimes = [&](const QList<RtcConnectionStateCode>& codes) {
        for (auto code : codes) {
            const auto c = std::static_pointer_cast<FakeConnection>(manager->audioPeerConnectionClients().at("1001"));
            state(c, code);
        }
    };
    using S = RtcConnectionStateCode;
    chain.backend->clear();
    failTimes({S::failed});
    // Listeners hear "connected" with the note "retry", not a disconnection, while attempts are
    // left.
    EXPECT_EQ(lines("state"), QStringList{"state connected 1001 retry"});
    EXPECT_EQ(engine->ofMode(4).size(), 2u); // closed and opened anew
    EXPECT_TRUE(engine->ofMode(4)[0]->disconnected());
    // The connects in between do not set the count back: after the second failure it stands at 2,
    // kept under the member's number followed by the stream kind.
    failTimes({S::connected, S::failed, S::connected});
    EXPECT_EQ(engine->ofMode(4).size(), 3u);
    EXPECT_EQ(manager->retryForConnFailure().at("1001audio"), 2);
    // The third failure exceeds the two retries. The room is told which member could not be
    // pulled, the connection is dropped, and the count is removed with it.
    failTimes({S::failed});
    ASSERT_EQ(confActions(), QStringList{"act_disconn"});
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString()), (json{{"dflag", "1001"}}));
    EXPECT_EQ(lines("state").last(), "state disconnected 1001 audio");
    EXPECT_TRUE(manager->audioPeerConnectionClients().empty());
    EXPECT_TRUE(engine->ofMode(4).back()->disconnected());
    EXPECT_TRUE(manager->retryForConnFailure().empty());

    // Publish failures are final; strangers are "none".
    recorder->lines.clear();
    state(publishConnection(), S::failed);
    // An unknown source is still reported, with an empty number, which explains the two spaces in
    // the expected line. Neither failure here starts a retry count.
    state(nullptr, S::failed);
    EXPECT_EQ(lines("state"), (QStringList{"state disconnected 1000 upPC", "state disconnected  none"}));
    EXPECT_TRUE(manager->retryForConnFailure().empty());
}

TEST_F(ShareAndStateTest, ALostPublishIsOpenedAnewWhenADeviceIsTurnedOnAndAReopeningThatFailsIsTold)
{
    using S = RtcConnectionStateCode;
    joinRoom(true);
    const auto first = publishConnection();
    state(first, S::connected);
    EXPECT_FALSE(manager->publishLost());

    // Lost; the page turns the microphone off; the camera turned on opens a
    // new publish, the microphone still closed.
    state(first, S::failed);
    EXPECT_TRUE(manager->publishLost());
    // Turning a device off while the publish is lost does not have to open anything. It sets the
    // state that the new publish must take over.
    manager->setMuteMic(true);
    manager->setMuteVideo(false);
    const auto second = publishConnection();
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->disconnected());
    // A new connection knows nothing of earlier switches, so the muted microphone has to be passed
    // on to it.
    EXPECT_TRUE(second->callList().contains("muteMic 1"));
    second->completeOffer();
    QCoreApplication::processEvents();
    ASSERT_FALSE(http->posts.empty());
    EXPECT_TRUE(http->posts.back().url.toString().endsWith("/rtc/v1/publish/"));
    state(second, S::connected);
    EXPECT_FALSE(manager->publishLost());
    recorder->lines.clear();
    // Once the second publish is connected, the time limit for reopening must no longer apply.
    // Running the clock to that limit would otherwise close a working connection.
    clock.advance(RtcRoomManager::publishReopenBound);
    manager->setMuteMic(false);
    EXPECT_EQ(publishConnection(), second) << "a publish that is up is kept";
    EXPECT_TRUE(lines("state").isEmpty());

    // Lost again, and the reopening never connects: one attempt at a time,
    // told once at its bound, and the next turn-on tries anew.
    state(second, S::failed);
    // The loss itself reopens nothing; turning a device on does. The camera turned on just below
    // finds this attempt still pending and keeps it.
    manager->setMuteMic(false);
    const auto third = publishConnection();
    ASSERT_NE(third, second);
    manager->setMuteVideo(false);
    EXPECT_EQ(publishConnection(), third);
    // One millisecond before the limit there is just the line from the second publish's failure.
    // The last millisecond adds the line for the third, which never connected.
    clock.advance(RtcRoomManager::publishReopenBound - rt::Millis(1));
    EXPECT_EQ(lines("state"), QStringList{"state disconnected 1000 upPC"});
    clock.advance(rt::Millis(1));
    EXPECT_EQ(lines("state"), (QStringList{"state disconnected 1000 upPC", "state disconnected 1000 upPC"}));
    // The failed attempt is closed but the publish still counts as lost, and that is what lets the
    // next switch open another one.
    EXPECT_TRUE(third->disconnected());
    EXPECT_TRUE(manager->publishLost());
    manager->setMuteVideo(false);
    EXPECT_NE(publishConnection(), third);
}

// A client reports from its own thread and is gone before the main thread
// looks the report up; the publish opened meanwhile sits at its address (as
// the allocator hands a freed block out again): the report names no
// connection, the publish is not taken for lost and nobody is told so.
TEST_F(ShareAndStateTest, AReportOfAClientGoneMeanwhileIsNotTakenForTheConnectionAtItsAddress)
{
    using S = RtcConnectionStateCode;
    joinRoom(true);
    state(publishConnection(), S::connected);
    // The reports go through the delegate interface, the way a client makes them, instead of
    // through handleIceConnectionState.
    RtcPeerConnectionDelegate& delegate = *manager;
    // Both codes matter: a mistaken "failed" would mark the publish as lost, and a mistaken
    // "connected" would announce it.
    for (const auto code : {S::failed, S::connected}) {
        SCOPED_TRACE(int(code));
        recorder->lines.clear();
        auto gone = RtcPeerConnectionClient::create({}, 16, {});
        // The thread is joined at once, so the report is made while the client exists. The manager
        // looks it up later, when the queue runs.
        std::thread([&] { delegate.rtcPeerConnectionDidChangeIceConnectionState(*gone, code); }).join();
        std::thread([&] { delegate.rtcPeerConnectionDidChangeAudioLevel(*gone, 40, QStringLiteral("1000")); }).join();
        // Giving the fake this address imitates a reused memory block without depending on the
        // allocator. The client is then released before the queue runs, so an address comparison
        // alone would match wrongly.
        publishConnection()->source = gone.get();
        gone.reset();
        QCoreApplication::processEvents();
        EXPECT_FALSE(manager->publishLost());
        EXPECT_TRUE(lines("state").filter("upPC").isEmpty()) << lines("state").join("; ").toStdString();
        EXPECT_TRUE(recorder->all().filter(QRegularExpression("^level 40 1000")).isEmpty()) << recorder->all().join("; ").toStdString();
    }
    // A live client at that address is the publish.
    recorder->lines.clear();
    auto live = RtcPeerConnectionClient::create({}, 16, {});
    publishConnection()->source = live.get();
    // The same steps with the client kept alive until the queue has run. This shows that the
    // reports above were dropped for the client's lifetime and not for the address.
    std::thread([&] { delegate.rtcPeerConnectionDidChangeIceConnectionState(*live, S::failed); }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->publishLost());
    EXPECT_EQ(lines("state"), QStringList{"state disconnected 1000 upPC"});
}

TEST_F(ShareAndStateTest, AFailedVideoPullIsRebuiltUnderItsKeyAndTheMembersOtherStreamStays)
{
    joinRoom(true, json::array({memberJson("1001", true, true)}));
    auto m = manager->roomModule()->roomInfo->participants_exist->at(0);
    m->srsVideoUrl = QStringLiteral("127.0.0.1");
    m->srsVideoPort = QStringLiteral("1985");
    // The member offers two camera layers, 720 and 180 high. Connections are keyed by number and
    // layer height, so Large becomes "1001:720" and Small "1001:180".
    m->vStreamProperty = SignalModel::raw(json::array({{{"width", "1280"}, {"height", "720"}, {"Stype", "Camera"}},
                                                       {{"width", "320"}, {"height", "180"}, {"Stype", "Camera"}}}));
    manager->pullVideoStreams({{"1001", RTCResolutionType::Large}, {"1001", RTCResolutionType::Small}});
    manager->updateVideoPeerConnections(manager->wantsVideoNumbers());
    // Held from before the failure, so that the comparison below can show this very connection
    // survived.
    const auto small = manager->videoPeerConnectionClients().at("1001:180");
    const auto large = std::static_pointer_cast<FakeConnection>(manager->videoPeerConnectionClients().at("1001:720"));
    state(large, RtcConnectionStateCode::failed);
    EXPECT_TRUE(large->disconnected());
    // The key stays and the object behind it changes, so a connection pointer must not be kept
    // across a failure.
    EXPECT_NE(manager->videoPeerConnectionClients().at("1001:720"), large);
    EXPECT_EQ(manager->videoPeerConnectionClients().at("1001:180"), small);
    EXPECT_EQ(lines("state"), QStringList{"state connected 1001:720 retry"});
}

TEST_F(ShareAndStateTest, ConnectedPublishersAnnounceTheirOwnLayers)
{
    joinRoom(true, json::array({memberJson("1001", true, true)}));
    chain.backend->clear();
    state(publishConnection(), RtcConnectionStateCode::connected);
    ASSERT_EQ(confActions(), QStringList{"act_srs_play"});
    EXPECT_EQ(confCalls()[0].number, "1000");
    // The user's own layers are announced with their aligned heights, 352 and 176. The share
    // further down announces its configured 1366 and not the 1360 that is encoded.
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString()),
              (json{{"vStreamProperty", "1280:720:Camera,640:352:Camera,320:176:Camera"}}));

    env->conference.encodeShareDesktop = AcvValue(1366, 768, 1800, 10, "H264");
    shareUntilOffer();
    chain.backend->clear();
    recorder->lines.clear();
    // A member's pull connecting during a share announces nothing of the share.
    state(engine->ofMode(4).back(), RtcConnectionStateCode::connected);
    EXPECT_TRUE(confCalls().empty());
    EXPECT_TRUE(lines("share").isEmpty());
    state(shareConnection(), RtcConnectionStateCode::connected);
    ASSERT_EQ(confActions(), QStringList{"act_srs_play"});
    EXPECT_EQ(confCalls()[0].number, "90001");
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString()), (json{{"vStreamProperty", "1366:768:Camera"}}));
    // The offer was not completed, so no capture has run. "share 0" tells of the connection alone
    // and is distinct from "share 1" for a started capture.
    EXPECT_EQ(lines("share"), QStringList{"share 0"});
    EXPECT_EQ(lines("wireless"), QStringList{"wireless 1 connectSuccess 90001 "});
    EXPECT_EQ(lines("state"), (QStringList{"state connected 1001 audio", "state connected 90001 sharePC"}));
}

TEST_F(ShareAndStateTest, AnAddressCountsAsChangedWhenHostOrPortDiffers)
{
    joinRoom(true, json::array({memberJson("1001", true, true), memberJson("1002", true, true),
                                memberJson("1003", true, true)}));
    // The list is copied but its entries point to the manager's own records, so the new address
    // can be read through members[1] later.
    const auto members = *manager->roomModule()->roomInfo->participants_exist;
    members[0]->srsVideoUrl = QStringLiteral("10.0.0.1");
    members[0]->srsVideoPort = QStringLiteral("1985");
    members[1]->srsVideoUrl = QStringLiteral("10.0.0.2");
    members[1]->srsVideoPort = QStringLiteral("1985");
    manager->pullVideoStreams({{"1001", RTCResolutionType::Large}, {"1002", RTCResolutionType::Large},
                               {"1003", RTCResolutionType::Large}});
    manager->updateVideoPeerConnections(manager->wantsVideoNumbers());
    // A copy of the map taken before the answer; comparing its pointers afterwards tells a kept
    // connection from a new one.
    const auto before = manager->videoPeerConnectionClients();
    ASSERT_EQ(before.size(), 2u); // 1003 has no address yet
    const auto entry = [](const char* n, const char* host, const char* port) {
        return json{{"number", n}, {"pullStreamIp", host}, {"pullStreamPort", port}, {"return_code", true}};
    };
    // The four entries cover an unchanged address, a changed host on the same port, a first
    // address for 1003, and a number that is not in the room.
    inject(QStringLiteral("answer_req_srs_pg"),
           {{"return_code", true},
            {"remoteVideo",
             json::array({entry("1001", "10.0.0.1", "1985"), entry("1002", "10.0.0.9", "1985"),
                          entry("1003", "10.0.0.3", "1985"), entry("9999", "10.0.0.4", "1985")})}});
    const auto after = manager->videoPeerConnectionClients();
    // Three, not four: 1003 gets its connection now that it has an address, while 9999 is no
    // member and gets none.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("1001:720"), before.at("1001:720")); // unchanged
    EXPECT_NE(after.at("1002:720"), before.at("1002:720")); // host moved, same port
    EXPECT_EQ(members[1]->srsVideoUrl, QString("10.0.0.9"));
    // The list of changed numbers has been worked off by the same answer, so nothing is left to
    // reopen later.
    EXPECT_TRUE(manager->addressChangedNumbers().empty());
}

TEST_F(ShareAndStateTest, ConnectionsAreIdentifiedOnlyWhileTheManagerHoldsThem)
{
    joinRoom(true, json::array({memberJson("1001", true, true)}));
    // Levels name the connection's own number, looked up on the main thread.
    manager->handleIceConnectionState(engine->ofMode(4).back()->eventSource(), RtcConnectionStateCode::connected);
    EXPECT_EQ(lines("state"), QStringList{"state connected 1001 audio"});
    manager->leave();
    // The fake engine still holds the connection, so its event source is unchanged. The manager
    // gave the connection up on leaving and must no longer recognise it.
    EXPECT_EQ(manager->identifyConnection(engine->ofMode(4).back()->eventSource()).kind, RTCConnectionType::none);
}

namespace {

// Adds the start, the answer and the connection of a share sent into room 66001 without joining a
// meeting first. Its connections have mode 15, where a share from within a meeting has 19.
class WirelessShareTest : public ShareAndStateTest {
protected:
    // The flag is the last argument of the start; when set, a second desktop stream is published
    // beside the first.
    void start(bool multi)
    {
        manager->startWirelessShare(QStringLiteral("1000"), QStringLiteral("66001"), 42, 7, true, false,
                                    QStringLiteral("Ann's screen"), true, true, false, multi);
    }
    void reply(const json& body) { inject(QStringLiteral("answer_share_screen_srs_join"), body, "66001"); }
    // A complete admission. The refusal rows below remove or change one field of it, so that a
    // single difference decides the outcome.
    static json admitted()
    {
        return {{"return_code", true},         {"sessionId", "sess-1"},          {"number", "90002"},
                {"roomId", "66001"},           {"roomName", "Board room"},        {"srs_url", "127.0.0.1"},
                {"srs_http_api_port", "1985"}};
    }
    std::shared_ptr<FakeConnection> wirelessConnection() const
    {
        const auto all = engine->ofMode(15);
        return all.empty() ? nullptr : all.back();
    }
};

} // namespace

TEST_F(WirelessShareTest, TheShareMemberAsksTheRoomAndRefusalsSayWhy)
{
    start(false);
    ASSERT_EQ(confCalls().size(), 1u);
    EXPECT_EQ(confCalls()[0].action, "act_share_screen_srs_join");
    EXPECT_EQ(confCalls()[0].room, "66001");
    EXPECT_EQ(confCalls()[0].number, "1000");
    EXPECT_EQ(json::parse(confCalls()[0].content.toStdString()),
              (json{{"stType", "scSHARE"}, {"nickName", "Ann's screen"}}));
    // The source is stored as soon as the share is asked for, before the room has answered.
    EXPECT_EQ(manager->desktopId(), 42);

    // Three result codes have a reason of their own: noExist, limit and lock. An unknown code, a
    // missing one, or one that is not a string, such as 7, comes out as "other".
    const struct {
        json body;
        QString outcome;
    } rows[] = {
        {{{"return_code", false}, {"result_code", "roomNotExists"}}, "wireless 0 noExist"},
        {{{"return_code", false}, {"result_code", "notAllowPS"}}, "wireless 0 limit"},
        {{{"return_code", false}, {"result_code", "joinLock"}}, "wireless 0 lock"},
        {{{"return_code", false}, {"result_code", "roomUserFull"}}, "wireless 0 other"},
        {{{"return_code", false}}, "wireless 0 other"},
        {{{"return_code", false}, {"result_code", 7}}, "wireless 0 other"},
        // "return_code" must be the JSON true.
        {{{"return_code", "true"}, {"number", "9"}}, "wireless 0 other"},
        // Admitted, but a field is missing or the server address is not plain (reported, not dropped).
        {[] {
             json b = admitted();
             b.erase("srs_url");
             return b;
         }(),
         "wireless 0 other"},
        {[] {
             json b = admitted();
             b["srs_http_api_port"] = 1985;
             return b;
         }(),
         "wireless 0 other"},
        {[] {
             json b = admitted();
             b["srs_url"] = "evil.example/x?y";
             return b;
         }(),
         "wireless 0 other"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.dump());
        // The manager built for the last row outlives the loop; the session id checked after it
        // comes from that row's reply.
        rebuild();
        start(false);
        reply(row.body);
        EXPECT_EQ(lines("wireless"), QStringList{row.outcome});
        EXPECT_FALSE(wirelessConnection());
        EXPECT_TRUE(http->posts.empty());
    }
    // An admitted reply missing a field keeps its session id.
    EXPECT_EQ(manager->sid(), QString("sess-1"));
}

TEST_F(WirelessShareTest, AnAdmittedMultiSharePublishesTwoDesktopStreams)
{
    env->conference.encodeShareDesktop = AcvValue(1920, 1080, 2000, 10, "H264");
    env->conference.encodeMultiShareDesktop = AcvValue(1280, 720, 1200, 10, "H264");
    start(true);
    reply(admitted());
    auto share = wirelessConnection();
    ASSERT_TRUE(share);
    EXPECT_EQ(manager->sid(), QString("sess-1"));
    EXPECT_EQ(manager->roomNumber(), QString("66001"));
    EXPECT_EQ(manager->shareNumber(), QString("90002"));
    // Two trackers, one for each desktop stream; the single share further down expects one.
    EXPECT_TRUE(share->callList().contains("trackers 2"));
    EXPECT_TRUE(share->callList().contains("index 90002"));
    EXPECT_TRUE(share->callList().contains("shareOfferCall "));
    EXPECT_EQ(manager->mediaInfos().at("90002").type, "2");
    EXPECT_TRUE(http->posts.empty());
    EXPECT_TRUE(desktop->calls.filter("start").isEmpty());

    // The offer carries a password line so that the checks below can follow it: it must be in the
    // posted body and absent from the reports.
    share->completeOffer("v=0 offer\r\na=ice-pwd:secret\r\n");
    QCoreApplication::processEvents();
    ASSERT_EQ(http->posts.size(), 1u);
    const json body = http->posts[0].json();
    EXPECT_EQ(body["VideoCount"], 2);
    EXPECT_EQ(body["AudioCount"], 1);
    EXPECT_EQ(body["zuvanor_number"], "90002");
    // The order matters: the main desktop encoding comes first, then the one for the second
    // stream, both with their configured sizes.
    EXPECT_EQ(body["VideoInfo"], json::array({{{"Width", 1920}, {"Height", 1080}, {"type", "Camera"}},
                                              {{"Width", 1280}, {"Height", 720}, {"type", "Camera"}}}));
    // A wireless share starts the resend and statistics timers, whereas a share from within a
    // meeting leaves the resend timer alone.
    EXPECT_TRUE(manager->resendTimerActive());
    EXPECT_TRUE(manager->statsTimerActive());
    // The media server gets the whole offer; the log never the ICE password.
    EXPECT_NE(body["sdp"].get<std::string>().find("ice-pwd:secret"), std::string::npos);
    for (const auto& r : env->allReports())
        EXPECT_EQ(r.dump().find("ice-pwd:secret"), std::string::npos) << r.dump();
    EXPECT_TRUE(share->callList().contains("muteSpeaker 1"));
    EXPECT_EQ(desktop->calls.filter("start"), QStringList{"start 42 1"});
    ASSERT_TRUE(share->chooser);
    // Index 0 takes the main encoding and index 1 the second, with its own bitrate of 1200. Index
    // 2 lies beyond the two streams and gets no encoding.
    const auto first = share->chooser(QStringLiteral("ARDAMSv0"), 0);
    const auto second = share->chooser(QStringLiteral("ARDAMSv1"), 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->width, 1920);
    EXPECT_EQ(second->width, 1280);
    EXPECT_EQ(second->maxBitrate, 1200);
    EXPECT_EQ(second->fps, 0);
    EXPECT_FALSE(share->chooser(QStringLiteral("ARDAMSv2"), 2));

    // A single share sends one stream; a failed offer reports and sends nothing.
    rebuild();
    start(false);
    reply(admitted());
    EXPECT_TRUE(wirelessConnection()->callList().contains("trackers 1"));
    wirelessConnection()->failOffer();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines("share"), QStringList{"share -1"});
    EXPECT_TRUE(http->posts.empty());
    EXPECT_TRUE(wirelessConnection());
}

TEST_F(WirelessShareTest, StartedFromASignallingThreadTheSourceIsStoredOnTheMainThread)
{
    // The thread has finished before the check, so an id of 0 means that the work is still waiting
    // in the main thread's queue, not that the start is unfinished.
    std::thread([this] { start(false); }).join();
    EXPECT_EQ(manager->desktopId(), 0) << "nothing of the share is written off the main thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->desktopId(), 42);
    // The request is sent exactly once, so handing the call over to the main thread does not
    // repeat it.
    EXPECT_EQ(confCalls().size(), 1u);
}
