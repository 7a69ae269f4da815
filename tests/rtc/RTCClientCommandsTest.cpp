/*
 * Checks that the client turns each command into the right calls, in the right order, on the
 * meeting manager or the direct-call manager. The tests drive `client`, while the fakes behind
 * `room`, `p2p` and `cameras` write to one shared call log. The log is mostly compared as a whole
 * list, so a missing, extra or reordered call fails the test. The call type is the shared state:
 * joining, dialling and ending commands set it, and device commands, camera frames and the preview
 * depend on it. Steps that only prepare a state must leave the log empty before the command under
 * test runs.
 */
#include "RtcFixture.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QWidget>

using namespace rtctest;

namespace {

class RTCClientCommandsTest : public RtcFixture {
protected:
    void SetUp() override
    {
        // Building the client may already write to the log, so the log is emptied afterwards and
        // each test starts its exact comparisons from nothing.
        makeClient();
        log->clear();
    }

    // The application's log function, writing into the shared call log.
    void logIntoCallLog()
    {
        // Writing reports to the same log as the fakes makes their order against the manager calls
        // visible. A record with message "p2p拨打" and number "8002" becomes "report p2p拨打 8002"; an
        // empty number still leaves the trailing space.
        client->setup(QStringLiteral("127.0.0.1"), 5222, [this](const nlohmann::json& record) {
            QString line = QStringLiteral("report ") + QString::fromStdString(record.at("message").get<std::string>());
            if (record.contains("number"))
                line += QLatin1Char(' ') + QString::fromStdString(record.at("number").get<std::string>());
            log->add(line);
            // A record holds the message and at most a number, so any further field changes the
            // size and fails here.
            EXPECT_EQ(record.size(), record.contains("number") ? 2u : 1u) << record.dump();
        });
        log->clear();
    }

    // The client recognises this camera by the BYOM in its name, so the name matters here and not
    // just the object.
    void selectBYOM()
    {
        client->setCaptureDevice(FakeCameras::camera(QStringLiteral("ZUVANOR BYOM Camera")));
    }
};

} // namespace

// Runs each dial command with and without a log function, then checks the cases where the call
// type must stay as it is.
TEST_F(RTCClientCommandsTest, DialCommandsLogThenCallTheManagerThenSetTheCallType)
{
    struct Case {
        const char* name;
        RTCP2PDialCommandType command;
        // Holds the full sequence including the report line, which the pass without a log function
        // strips again.
        QStringList expected;
        RTCCallType after;
    };
    const Case cases[] = {
        {"call", RTCP2PDialCommandType::call{QStringLiteral("8002")}, {"report p2p拨打 8002", "p2p call 8002 av"},
         RTCCallType::p2p},
        {"call with an empty number", RTCP2PDialCommandType::call{QString()}, {"report p2p拨打 ", "p2p call  av"},
         RTCCallType::p2p},
        {"accept without completion", RTCP2PDialCommandType::accept{}, {"report p2p接听", "p2p accept av"},
         RTCCallType::p2p},
        {"refuse", RTCP2PDialCommandType::refuseCall{}, {"report p2p拒接", "p2p refuse", "p2p clearSid"},
         RTCCallType::none},
        {"hangup", RTCP2PDialCommandType::hangup{}, {"report p2p挂断", "p2p hangup", "p2p clearSid"},
         RTCCallType::none},
    };
    // The pass without logging has to come first: the log function is installed on the same client
    // and is not removed afterwards.
    for (bool withLog : {false, true}) {
        if (withLog)
            logIntoCallLog();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withLog ? " with log" : " without log"));
            // Joining sets the type to room, so both p2p and none are real changes when the
            // command sets them.
            client->joinRoom("1", "n", "", false, false, false, false, false, {}); // any other type first
            log->clear();
            // Gives the manager a call id to lose, otherwise the check after refuse and hangup
            // would pass without any clearing.
            p2p->sidValue = QStringLiteral("sid-1");
            client->sendP2PDialCommand(c.command);
            QStringList expected = c.expected;
            // For hangup this leaves "p2p hangup" and "p2p clearSid", so the manager calls must be
            // the same whether or not anything is logged.
            if (!withLog)
                expected.removeIf([](const QString& e) { return e.startsWith("report"); });
            EXPECT_EQ(log->entries(), expected);
            EXPECT_EQ(client->callType(), c.after);
            if (c.after == RTCCallType::none)
                EXPECT_FALSE(p2p->sid());
        }
    }

    // An answer's completion reaches the manager unchanged.
    std::optional<CallStatusCode> answered;
    client->sendP2PDialCommand(
        RTCP2PDialCommandType::accept{[&](CallStatusCode code, std::optional<QVariantMap>) { answered = code; }});
    // Calling an empty std::function throws, so the test stops here if the completion was not
    // handed over.
    ASSERT_TRUE(p2p->acceptCompletion);
    p2p->acceptCompletion(CallStatusCode::param, std::nullopt);
    EXPECT_EQ(answered, CallStatusCode::param);

    // Clearing the call leaves a meeting alone.
    enter(RTCCallType::room);
    // The exact list below relies on enter() leaving the log empty, because the accept above has
    // just written to it.
    client->clearP2PResource();
    EXPECT_EQ(log->entries(), QStringList{"p2p clearResource"});
    EXPECT_EQ(client->callType(), RTCCallType::room);

    // A caller refused as busy leaves the meeting and its routing alone.
    log->clear();
    // The report line is expected here because the last pass of the loop left the log function
    // installed.
    client->refuseDirectCall(QStringLiteral("8003"));
    EXPECT_EQ(log->entries(), (QStringList{"report p2p忙线拒接 8003", "p2p refuseBusy 8003"}));
    EXPECT_EQ(client->callType(), RTCCallType::room);
}

// Covers both ways into a meeting, then the room commands that keep or end it.
TEST_F(RTCClientCommandsTest, JoinPassesTheReceiveFlagAndRoomCommandsSetTheCallType)
{
    struct JoinCase {
        bool stopRecv;
        bool screenOnly;
        const char* handed;
    };
    // Screen-only implies not receiving: {false, true} is still handed over as stopRecv=1. Without
    // screen-only the flag passes through as given.
    const JoinCase joins[] = {
        {false, false, "stopRecv=0 screenOnly=0"},
        {true, false, "stopRecv=1 screenOnly=0"},
        {false, true, "stopRecv=1 screenOnly=1"},
        {true, true, "stopRecv=1 screenOnly=1"},
    };
    for (const JoinCase& j : joins) {
        for (bool rejoin : {false, true}) {
            log->clear();
            // Declared inside the loop, so a result from an earlier turn cannot satisfy the check
            // at the end of this one.
            std::optional<RoomStatusCode> result;
            auto completion = [&](RoomStatusCode code) { result = code; };
            if (rejoin)
                client->rejoinRoom("9001", "Ann", "pw", true, false, j.stopRecv, j.screenOnly, true, completion);
            else
                client->joinRoom("9001", "Ann", "pw", true, false, j.stopRecv, j.screenOnly, true, completion);
            // The microphone and video flags are given different values, so swapping them would
            // change the line. The name, password and wireless flag have to arrive as well, for
            // join and rejoin alike.
            EXPECT_EQ(log->entries(),
                      QStringList{QStringLiteral("room %1 9001 Ann av pwd=pw mic=0 video=1 %2 wireless=1")
                                      .arg(rejoin ? "rejoin" : "join", j.handed)});
            EXPECT_EQ(client->callType(), RTCCallType::room) << "set before any answer";
            ASSERT_TRUE(room->joinCompletion);
            // A failure code is used, which shows that the client passes the answer on rather than
            // reporting success.
            room->joinCompletion(RoomStatusCode::no_permission);
            EXPECT_EQ(result, RoomStatusCode::no_permission);
        }
    }

    // Invite keeps the meeting; refuse, leave and close end it, even outside one.
    log->clear();
    client->sendRoomCommand(RTCRoomCommandType::inviteJoin{{"8002", "8003"}, "host"});
    EXPECT_EQ(client->callType(), RTCCallType::room);
    client->sendRoomCommand(RTCRoomCommandType::close{});
    EXPECT_EQ(client->callType(), RTCCallType::none);
    // Starts from a direct call to show that refusing a meeting resets the type whatever it was.
    // The leave that follows runs with the type already at none and still reaches the manager.
    enter(RTCCallType::p2p);
    client->sendRoomCommand(RTCRoomCommandType::refuseJoin{"9002"});
    EXPECT_EQ(client->callType(), RTCCallType::none);
    client->sendRoomCommand(RTCRoomCommandType::leave{});
    EXPECT_EQ(client->callType(), RTCCallType::none);
    // The type is none by now, yet these four calls are expected in the log: they go to the
    // meeting manager without looking at the call type.
    client->requestVideoStreams({{"8002", RTCResolutionType::Large}});
    client->setVideoSenderEnabled(false);
    client->sendChatMessage("hi", "normal", "8003");
    client->renameInRoom("Bea");
    EXPECT_EQ(log->entries(), (QStringList{"room refuse 9002", "room leave", "room pullVideoStreams 1",
                                           "room videoSender 0", "room chat hi normal 8003", "room rename Bea"}));
}

// Runs each device command in a meeting, in a direct call and in neither, and compares the calls
// that result.
TEST_F(RTCClientCommandsTest, DeviceCommandsFollowTheCallType)
{
    const auto camera = FakeCameras::camera(QStringLiteral("Desk cam"));
    struct Case {
        const char* name;
        RTCDeviceCommandType command;
        QStringList room;
        QStringList p2p;
        // Whatever runs, a call or a meeting or nothing.
        QStringList always = {};
    };
    // The two managers differ in places. Turning video on applies the encode value before capture
    // in a meeting only, and stopping received audio mutes the speaker in a direct call, which has
    // no separate flag in these expectations.
    const Case cases[] = {
        {"speaker", RTCDeviceCommandType::speaker{true}, {"room muteSpeaker 1"}, {"p2p muteSpeaker 1"}},
        {"mic", RTCDeviceCommandType::mic{false}, {"room muteMic 0"}, {"p2p muteMic 0"}},
        {"video off", RTCDeviceCommandType::video{true}, {"room muteVideo 1", "room stopCapture"},
         {"p2p muteVideo 1", "p2p stopCapture"}},
        {"video on", RTCDeviceCommandType::video{false},
         {"room muteVideo 0", "room applyCameraEncodeValue", "room startCapture Desk cam"},
         {"p2p muteVideo 0", "p2p startCapture Desk cam"}},
        {"speaker switch", RTCDeviceCommandType::speakerSwitch{7}, {"room speakerIndex 7"}, {"p2p speakerIndex 7"},
         {"choice speaker 7"}},
        {"mic switch", RTCDeviceCommandType::micSwitch{3}, {"room microphoneIndex 3"}, {"p2p microphoneIndex 3"},
         {"choice microphone 3"}},
        {"video switch", RTCDeviceCommandType::videoSwitch{camera},
         {"room stopCapture", "room applyCameraEncodeValue", "room startCapture Desk cam"},
         {"p2p stopCapture", "p2p startCapture Desk cam"}},
        {"receive audio off", RTCDeviceCommandType::receiveAudio{true}, {"room isStopRecvAudio 1"},
         {"p2p muteSpeaker 1"}},
    };
    for (const Case& c : cases) {
        for (RTCCallType type : {RTCCallType::room, RTCCallType::p2p, RTCCallType::none}) {
            SCOPED_TRACE(std::string(c.name) + " in " + (type == RTCCallType::room ? "room" : type == RTCCallType::p2p ? "p2p" : "none"));
            client->setCaptureDevice(camera);
            enter(type);
            // Clearing the camera makes the switch command prove that it records the camera
            // itself. The other commands get it back, because "video on" must start capture with
            // "Desk cam".
            client->setCaptureDevice(nullptr);
            if (!std::holds_alternative<RTCDeviceCommandTypeCases::videoSwitch>(c.command))
                client->setCaptureDevice(camera);
            client->sendDeviceCommand(c.command);
            // The choice entry comes before the manager call. Speaker switch in a meeting gives
            // "choice speaker 7" then "room speakerIndex 7"; with no call only the first remains.
            const QStringList expected =
                c.always + (type == RTCCallType::room ? c.room : type == RTCCallType::p2p ? c.p2p : QStringList{});
            EXPECT_EQ(log->entries(), expected);
            EXPECT_EQ(client->captureDevice(), camera) << "the switch records the camera in every state";
        }
    }

    // Camera on without a selected camera: the capture picks one.
    enter(RTCCallType::p2p);
    // With no device the start is logged without a camera name, and the command must not be
    // dropped.
    client->setCaptureDevice(nullptr);
    client->sendDeviceCommand(RTCDeviceCommandType::video{false});
    EXPECT_EQ(log->entries(), (QStringList{"p2p muteVideo 0", "p2p startCapture"}));
}

// Checks that video and receive-audio commands also act on the join record of the running meeting,
// once there is one.
TEST_F(RTCClientCommandsTest, MeetingDeviceCommandsTouchTheJoinRecord)
{
    auto module = std::make_shared<XmppJoinRoomItem>();
    module->myself_info = std::make_shared<Participants>();
    module->roomInfo = std::make_shared<RoomInfo>();
    std::vector<std::shared_ptr<Participants>> members;
    for (const char* number : {"8002", "8003"}) {
        auto member = std::make_shared<Participants>();
        member->number = QString::fromLatin1(number);
        members.push_back(member);
    }
    // Two members in a known order, so the log shows that each is handled and in which sequence.
    module->roomInfo->participants_exist = members;
    enter(RTCCallType::room);

    // Before the join record exists only the flag is kept.
    client->sendDeviceCommand(RTCDeviceCommandType::receiveAudio{true});
    EXPECT_EQ(log->entries(), QStringList{"room isStopRecvAudio 1"});

    // From here on the manager has a join record, so the same receive-audio command also reaches
    // the members.
    room->roomModuleValue = module;
    log->clear();
    // The value true means video off: the own entry is marked as closed and capture stops.
    client->sendDeviceCommand(RTCDeviceCommandType::video{true});
    EXPECT_TRUE(module->myself_info->isCloseVideo);
    // Stopping removes the audio of 8002 and then 8003 after the flag is set; receiving again adds
    // them back in the same order.
    client->sendDeviceCommand(RTCDeviceCommandType::receiveAudio{true});
    client->sendDeviceCommand(RTCDeviceCommandType::receiveAudio{false});
    EXPECT_EQ(log->entries(),
              (QStringList{"room muteVideo 1", "room stopCapture", "room isStopRecvAudio 1", "room removeAudio 8002",
                           "room removeAudio 8003", "room isStopRecvAudio 0", "room addAudio 8002",
                           "room addAudio 8003"}));
}

// Follows the stop flag through its whole life. A stop needs a meeting, the BYOM camera and an
// active share, and the three attempts at the start each lack just one of these.
TEST_F(RTCClientCommandsTest, BYOMStopActsOnceAndResumeClearsTheFlagFirst)
{
    // Not in a meeting, not the room camera, no share: nothing stops.
    room->byomActive = true;
    selectBYOM();
    client->stopBYOMCameraCapture();
    enter(RTCCallType::room);
    client->setCaptureDevice(FakeCameras::camera("Desk cam"));
    client->stopBYOMCameraCapture();
    selectBYOM();
    room->byomActive = false;
    client->stopBYOMCameraCapture();
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_FALSE(client->didStopRoomBYOMSystemCapture());

    // A resume without an effective stop does nothing.
    client->resumeRoomCameraCapture();
    EXPECT_TRUE(log->entries().isEmpty());

    room->byomActive = true;
    client->stopBYOMCameraCapture();
    // The second stop finds the flag already set, so the list below holds a single entry.
    client->stopBYOMCameraCapture();
    EXPECT_EQ(log->entries(), QStringList{"room stopCaptureForExternalCameraFrames"});
    EXPECT_TRUE(client->didStopRoomBYOMSystemCapture());

    // Frames flow only while the meeting runs on the room camera.
    log->clear();
    client->sendCameraFrame(nullptr, 42);
    // This value is 2^63, one more than a signed 64-bit integer can hold, and such a frame is
    // dropped rather than sent with a wrapped number. Casting before adding keeps the sum itself
    // from overflowing.
    client->sendCameraFrame(nullptr, std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1);
    EXPECT_EQ(log->entries(), QStringList{"room sendCameraFrame 42"});

    // Camera off: the resume only clears the flag; a later resume does nothing.
    log->clear();
    // The flag is still set from the stop above, so this resume is effective but must not start a
    // camera the user has muted.
    room->muteVideoValue = true;
    client->resumeRoomCameraCapture();
    EXPECT_FALSE(client->didStopRoomBYOMSystemCapture());
    client->resumeRoomCameraCapture();
    EXPECT_TRUE(log->entries().isEmpty());

    // Camera on, no camera selected: target, then the device-less start.
    room->muteVideoValue = false;
    // The flag was cleared by the resume, so this stop takes effect again. Its own log entry is
    // dropped before the resume is checked.
    client->stopBYOMCameraCapture();
    client->setCaptureDevice(nullptr);
    log->clear();
    client->resumeRoomCameraCapture();
    EXPECT_EQ(log->entries(), (QStringList{"room applyCameraEncodeValue", "room startCapture"}));

    // A resume after the meeting ended still clears the flag.
    selectBYOM();
    client->stopBYOMCameraCapture();
    client->sendRoomCommand(RTCRoomCommandType::leave{});
    log->clear();
    client->resumeRoomCameraCapture();
    EXPECT_FALSE(client->didStopRoomBYOMSystemCapture());
    EXPECT_TRUE(log->entries().isEmpty());

    // In a direct call nothing is pushed, BYOM camera or not.
    enter(RTCCallType::p2p);
    // No other camera has been chosen since selectBYOM(), so the direct call is what makes this
    // false.
    EXPECT_FALSE(client->usesBYOMCamera());
    client->sendCameraFrame(nullptr, 1);
    EXPECT_TRUE(log->entries().isEmpty());
}

// Covers the default camera, the BYOM name check and how portrait is decided for BYOM and ordinary
// cameras.
TEST_F(RTCClientCommandsTest, CamerasSelectionNamesAndPortraitRule)
{
    EXPECT_TRUE(client->captureDevices().empty());
    EXPECT_FALSE(client->captureDevice());
    EXPECT_FALSE(client->isBYOMCaptureDevice());
    EXPECT_FALSE(client->isPortraitCapture());

    const auto first = FakeCameras::camera("Front");
    const auto second = FakeCameras::camera("Side");
    cameras->devices = {first, second};
    EXPECT_EQ(client->captureDevices().size(), 2u);
    // With nothing chosen before, the first listed camera becomes the selection.
    EXPECT_EQ(client->captureDevice(), first);
    // This camera is not in the list, so listing again would replace it if the client insisted on
    // a listed one.
    client->setCaptureDevice(FakeCameras::camera("Unplugged"));
    client->captureDevices();
    EXPECT_EQ(client->captureDevice()->localizedName, QStringLiteral("Unplugged")) << "a choice stays";

    // The match ignores case and finds BYOM anywhere in the name.
    for (const char* name : {"ZUVANOR BYOM Camera", "room byom feed"}) {
        client->setCaptureDevice(FakeCameras::camera(name));
        EXPECT_TRUE(client->isBYOMCaptureDevice()) << name;
    }

    struct Portrait {
        std::optional<std::pair<int, int>> stored;
        bool expected;
    };
    // The last name from the loop above is still selected, so these rows test a BYOM camera, which
    // goes by the stored size. Only 1280x720 counts as landscape; a missing, zero or negative
    // width gives portrait.
    const Portrait table[] = {{std::nullopt, true}, {std::pair{1280, 720}, false}, {std::pair{720, 1280}, true},
                              {std::pair{0, 720}, true}, {std::pair{-1, 1280}, true}};
    const QString widthKey = QString::fromLatin1(Settings::currentVideoWidthKey);
    const QString heightKey = QString::fromLatin1(Settings::currentVideoHeightKey);
    for (const Portrait& p : table) {
        if (p.stored) {
            UserDefaults::set(widthKey, p.stored->first);
            UserDefaults::set(heightKey, p.stored->second);
        } else {
            // Removing both keys creates the row without a stored size, whatever an earlier test
            // may have left behind.
            UserDefaults::remove(widthKey);
            UserDefaults::remove(heightKey);
        }
        EXPECT_EQ(client->isPortraitCapture(), p.expected)
            << (p.stored ? p.stored->first : 0) << "x" << (p.stored ? p.stored->second : 0);
    }
    // Without stored sizes a BYOM camera would count as portrait, so the false for "Desk" below
    // has to come from that camera's own 1920x1080. Removing the keys also keeps them from
    // reaching other tests.
    UserDefaults::remove(widthKey);
    UserDefaults::remove(heightKey);
    client->setCaptureDevice(FakeCameras::camera("Phone", 720, 1280));
    EXPECT_TRUE(client->isPortraitCapture());
    client->setCaptureDevice(FakeCameras::camera("Desk", 1920, 1080));
    EXPECT_FALSE(client->isPortraitCapture());
}

// Checks that the preview and the mirror setting go to the manager of the current call, and to
// neither outside one.
TEST_F(RTCClientCommandsTest, PreviewAndMirrorFollowTheCallType)
{
    QWidget roomPreview;
    QWidget callPreview;
    room->previewView = &roomPreview;
    p2p->previewView = &callPreview;
    // Outside a call the caller owns the returned view, hence the unique_ptr. In a call the
    // manager's own widget comes back and must not be deleted here.
    std::unique_ptr<QWidget> a(client->localVideoView());
    std::unique_ptr<QWidget> b(client->localVideoView());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get()) << "outside a call every read is a fresh empty view";
    client->setLocalVideoMirror(true);
    EXPECT_TRUE(log->entries().isEmpty());
    enter(RTCCallType::room);
    EXPECT_EQ(client->localVideoView(), &roomPreview);
    client->setLocalVideoMirror(true);
    enter(RTCCallType::p2p);
    EXPECT_EQ(client->localVideoView(), &callPreview);
    client->setLocalVideoMirror(false);
    EXPECT_EQ(log->entries(), QStringList{"p2p mirror 0"});
}
