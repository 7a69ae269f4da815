/*
 * Checks where screen-share operations end up. The call type decides between the meeting manager
 * and the direct-call manager, and the capture path, recorder or framework, decides who starts and
 * stops the capture. The fakes write to one shared log, so comparing its entries also checks the
 * order across them. A recorder stop completes only when a test calls finishStops(), and what
 * follows it runs on the main thread, so events must be processed before the log is read. The last
 * test uses a real RtcManager to check that it and the facade choose the same path.
 */
#include "RtcFixture.h"

#include "../call/CallFakes.h"

#include "call/RtcManager.h"
#include "rtc/ScreenCapturePath.h"

#include <QCoreApplication>
#include <QTest>

using namespace rtctest;

namespace {

class RTCClientShareTest : public RtcFixture {
protected:
    void SetUp() override { makeClient(); }
    // The override belongs to no client, so it would otherwise still be in force for the tests
    // that run next.
    void TearDown() override { setRecorderPathAvailableForTesting(std::nullopt); }

    // Availability is always on here, so the debug tag alone picks the path. The log is cleared
    // last because setting the tag writes an entry for each manager.
    void usePath(bool recorderPath)
    {
        setRecorderPathAvailableForTesting(true);
        client->setDebugOSTag(recorderPath);
        log->clear();
    }

    // Runs the work queued for the main thread first, then returns the whole log, including
    // entries written before the call.
    QStringList drainMain()
    {
        QCoreApplication::processEvents();
        return log->entries();
    }
};

} // namespace

TEST_F(RTCClientShareTest, OperationsRouteByCallTypeAndCapturePath)
{
    using Op = ScreenShareOperateType;
    struct Case {
        const char* name;
        Op op;
        bool recorderPath;
        QStringList room;
        QStringList p2p;
        // Without a call, fluency, pause and terminal still reach the recorder on its path; start,
        // switch and resume do nothing.
        QStringList none;
    };
    // The last flag of switchShare marks a share that was paused: instead of switching the window,
    // the share status goes to 0 and the capture starts again on window 6. Pausing reports status
    // 1 before the capture stops, and terminal stops the capture before the share and the delegate
    // are taken down.
    const Case cases[] = {
        {"start", Op::startShare{5, 77, true, false}, false, {"room startShare 5"}, {"p2p startDesktopShare 5"}, {}},
        {"switch", Op::switchShare{6, 77, false, false, false}, false, {"room switchShareWindow 6"},
         {"p2p switchShareWindow 6"}, {}},
        {"resuming switch", Op::switchShare{6, 77, false, false, true}, false,
         {"room pauseResumeShare 0", "room restartScreenCapture 6"}, {"p2p sendShareStatus 0", "p2p startShare 6"}, {}},
        {"fluency, framework", Op::fluency{true}, false, {"room fluency 1"}, {"p2p fluency 1"}, {}},
        {"fluency, recorder", Op::fluency{true}, true, {"recorder fluency 1"}, {"recorder fluency 1"},
         {"recorder fluency 1"}},
        {"pause, framework", Op::puase{}, false, {"room pauseResumeShare 1", "room stopShareCapture"},
         {"p2p sendShareStatus 1", "p2p stopScreenShare"}, {}},
        {"pause, recorder", Op::puase{}, true, {"room pauseResumeShare 1", "recorder stop"},
         {"p2p sendShareStatus 1", "recorder stop"}, {"recorder stop"}},
        {"resume", Op::resume{}, true, {"room pauseResumeShare 0", "room startScreenCapture"},
         {"p2p sendShareStatus 0", "p2p startCapturing"}, {}},
        {"terminal, framework", Op::terminal{}, false,
         {"room stopShareCapture", "room stopShare", "room setShareDelegate"},
         {"p2p stopScreenShare", "p2p sendShareAction", "p2p setShareDelegate"}, {}},
        {"terminal, recorder", Op::terminal{}, true, {"recorder stop", "room stopShare", "room setShareDelegate"},
         {"recorder stop", "p2p sendShareAction", "p2p setShareDelegate"}, {"recorder stop"}},
    };
    for (const Case& c : cases) {
        for (RTCCallType type : {RTCCallType::room, RTCCallType::p2p, RTCCallType::none}) {
            SCOPED_TRACE(std::string(c.name) + " in " +
                         (type == RTCCallType::room ? "room" : type == RTCCallType::p2p ? "p2p" : "none"));
            enter(type);
            // Comes after enter(), so that nothing logged while entering the call is counted.
            usePath(c.recorderPath);
            client->operateScreenShare(c.op);
            // Completes a pending recorder stop. For terminal on the recorder path the rest of the
            // teardown waits for this.
            recorder->finishStops();
            EXPECT_EQ(drainMain(),
                      type == RTCCallType::room ? c.room : type == RTCCallType::p2p ? c.p2p : c.none);
            EXPECT_EQ(client->callType(), type) << "sharing never changes the call type";
        }
    }
}

// The manager to tear down is fixed when terminal is requested, not when the recorder has
// finished.
TEST_F(RTCClientShareTest, RecorderPathTerminalWaitsForTheStopAndUsesTheCallTimeType)
{
    enter(RTCCallType::room);
    usePath(true);
    client->operateScreenShare(ScreenShareOperateType::terminal{});
    EXPECT_EQ(log->entries(), QStringList{"recorder stop"}) << "nothing torn down before the recorder stopped";

    // A direct call starts while the recorder stops: the meeting's share ends.
    client->sendP2PDialCommand(RTCP2PDialCommandType::call{QStringLiteral("8002")});
    // Drops the recorder stop and whatever the dialling logged, leaving only the teardown to be
    // compared.
    log->clear();
    recorder->finishStops();
    EXPECT_TRUE(log->entries().isEmpty()) << "the teardown runs on the main thread";
    // The meeting manager is torn down although the call type is already p2p.
    EXPECT_EQ(drainMain(), (QStringList{"room stopShare", "room setShareDelegate"}));
    EXPECT_EQ(client->callType(), RTCCallType::p2p);
}

TEST_F(RTCClientShareTest, RecorderPathTerminalAfterTheClientIsGoneTouchesNoManager)
{
    enter(RTCCallType::p2p);
    usePath(true);
    client->operateScreenShare(ScreenShareOperateType::terminal{});
    // The stop is still pending here, so its completion must cope with the client being gone. The
    // fixture's manager is still there, and a call to it would appear in the log.
    client.reset();
    log->clear();
    recorder->finishStops();
    EXPECT_TRUE(drainMain().isEmpty());
}

TEST_F(RTCClientShareTest, DirectDesktopShareSetsTheDelegateThenTheTypeThenStarts)
{
    enter(RTCCallType::room);
    // The delegate is set even when it is null; 3 is the source that shows up in the log entry.
    client->startP2PDesktopShare(3, 0, true, false, nullptr);
    EXPECT_EQ(log->entries(), (QStringList{"p2p setShareDelegate", "p2p startP2PDesktopShare 3"}));
    EXPECT_EQ(client->callType(), RTCCallType::p2p) << "also from a meeting";
    log->clear();
    // An update only changes the source, from 3 to 4; neither the delegate nor the start is
    // repeated.
    client->updateP2PDesktopShare(4, 0, false, true);
    EXPECT_EQ(log->entries(), QStringList{"p2p updateShareSource 4"});
}

TEST(CapturePath, OneRuleOfAvailabilityAndTheDebugTag)
{
    // Both conditions are needed: the tag does not help without availability, nor availability
    // without the tag.
    setRecorderPathAvailableForTesting(false);
    EXPECT_FALSE(usesRecorderPath(true));
    setRecorderPathAvailableForTesting(true);
    EXPECT_TRUE(usesRecorderPath(true));
    EXPECT_FALSE(usesRecorderPath(false));
    // There is no fixture here to reset the override.
    setRecorderPathAvailableForTesting(std::nullopt);
}

// The call manager starts the capture and the facade stops it. If they judged the path
// differently, the stop would go to the wrong capture and the started one would go on.
TEST(CapturePath, TheFacadeStopsTheCaptureTheCallManagerStartedOnEveryDisplay)
{
    const struct {
        bool recorderDisplay; // the display supports the recorder
        bool debugOSTag;
        bool recorderPath;
    } rows[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "display " << row.recorderDisplay << ", tag " << row.debugOSTag);
        setRecorderPathAvailableForTesting(row.recorderDisplay);
        auto log = std::make_shared<testsupport::CallLog>();
        auto recorder = std::make_shared<FakeRecorder>(log);
        // The display shared below, so that the recorder can select it.
        recorder->displays = {5};
        auto desktop = std::make_shared<testsupport::FakeDesktopCapture>();
        auto engine = std::make_shared<calltest::FakeEngine>();
        auto p2p = RtcManager::create({engine, std::make_shared<calltest::FakeCapture>(), nullptr,
                                       [](const QString&) {}, desktop, recorder});
        RTCClient::Collaborators c{p2p, std::make_shared<FakeRtcRoomManager>(log),
                                   std::make_shared<testsupport::FakeXmppClient>(log),
                                   [] { return std::optional<QString>("3.1.4"); }};
        // The same recorder as the call manager's, so starts and stops from both sides land in one
        // log.
        c.recorder = recorder;
        auto client = RTCClient::create(std::move(c));
        client->setDebugOSTag(row.debugOSTag);

        client->startP2PDesktopShare(5, 0, true, false, nullptr);
        client->operateScreenShare(ScreenShareOperateType::resume{});
        client->operateScreenShare(ScreenShareOperateType::puase{});
        if (row.recorderPath) {
            // Sharing and resuming each select display 5 and start the recorder, which gives two
            // pairs before the single stop from the pause.
            EXPECT_EQ(log->matching("recorder s"), (QStringList{"recorder select 5 display", "recorder start",
                                                                 "recorder select 5 display", "recorder start",
                                                                 "recorder stop"}));
            EXPECT_TRUE(desktop->calls.filter(QRegularExpression("^(start|stop)")).isEmpty());
        } else {
            // On the framework path the share and the resume together leave just one start, then
            // the stop.
            EXPECT_EQ(desktop->calls.filter(QRegularExpression("^(start|stop)")), (QStringList{"start 5 1", "stop"}));
            EXPECT_TRUE(log->matching("recorder").isEmpty());
        }
    }
    setRecorderPathAvailableForTesting(std::nullopt);
}
