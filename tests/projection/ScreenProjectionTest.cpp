// The projection against the simulated room device on loopback: discovery,
// the link, the media it decodes and the ends of a projection.

#include "DeviceSim.h"
#include "PatternVideoSource.h"

#include "projection/ProjectionVideoSource.h"
#include "projection/ScreenProjection.h"
#include "runtime/Clock.h"
#include "support/FrameWait.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "webrtc/TestPatternSource.h"
#include "webrtc/VideoSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>

using nlohmann::json;
using roomdevicetest::DeviceSim;

namespace projectiontest {

// What reached the handler, and whether it came off the caller's thread.
class Inbox {
public:
    // The handler may run on a thread other than the test's, so the list and the flag are written
    // under one mutex. The flag is only ever set: a single delivery on the application's thread
    // keeps it true for the rest of the test.
    void add(const QString& message)
    {
        std::lock_guard guard(mutex_);
        messages_.push_back(message);
        if (QThread::currentThread() == qApp->thread())
            onMainThread_ = true;
    }
    // Returns a copy made under the lock, so a caller can walk the messages while add() goes on
    // appending.
    std::vector<QString> all() const
    {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    // Parses with exceptions off, so malformed text becomes a discarded value that fails
    // is_object() and is skipped. The order of arrival is kept, which lets tests pick an event by
    // index. The lock is taken inside all(); taking it here as well would deadlock, since
    // std::mutex is not recursive.
    std::vector<json> events(const std::string& name) const
    {
        std::vector<json> result;
        for (const QString& text : all()) {
            auto message = json::parse(text.toStdString(), nullptr, false);
            if (message.is_object() && message.value("Event", std::string()) == name)
                result.push_back(message);
        }
        return result;
    }
    // A process's first projection also loads the media engine and makes its
    // certificate, at both ends: slow on a loaded machine.
    bool waitFor(const std::string& name, std::size_t count = 1, int timeoutMs = 30000) const
    {
        // The count is a total since the inbox was made, not a number of new messages: a test that
        // has already seen one SocketError must wait for 2 to see the next.
        return QTest::qWaitFor([&] { return events(name).size() >= count; }, testsupport::waitBound(timeoutMs));
    }
    bool sawMainThread() const
    {
        std::lock_guard guard(mutex_);
        return onMainThread_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QString> messages_;
    bool onMainThread_ = false;
};

// dump() without an indent gives compact text with sorted keys, so equal objects give equal
// strings. The relay test compares messages by that text.
QString text(const json& message) { return QString::fromStdString(message.dump()); }

class ScreenProjectionTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but TearDown still runs, so it has to cope with a
    // projection that was never made.
    void SetUp() override
    {
        // UDP port 0 leaves the choice of a free port to the system, so the ports in use are read
        // back from the simulator once it has started.
        ASSERT_TRUE(sim_.startScripted({"--udp-bind", "127.255.255.255", "--udp-port", "0", "--tcp-bind",
                                        "127.0.0.1", "--projection-bind", "127.0.0.1", "--media-address",
                                        "127.0.0.1", "--name", "Room 7", "--number", "800777"}))
            << sim_.output().toStdString();
        projectionPort_ = sim_.projectionPort();
        ASSERT_GT(projectionPort_, 0);
        sink_ = QStringLiteral("127.0.0.1:%1").arg(projectionPort_);

        ScreenProjectionSettings settings;
        settings.discoveryTargets = {QStringLiteral("127.255.255.255")};
        settings.discoveryPort = std::uint16_t(sim_.udpPort());
        settings.discoveryWindowMs = 300;
        settings.mediaAddresses = {QStringLiteral("127.0.0.1")};
        // Read once, here: a derived fixture that wants another time-out must set the field before
        // it calls this SetUp.
        settings.mediaTimeoutMs = mediaTimeoutMs;
        projection_ = std::make_unique<ScreenProjection>(settings, video_);
        // The handler captures the inbox by shared pointer and not the fixture, so the inbox lives
        // as long as the handler does.
        projection_->init([inbox = inbox_](const QString& m) { inbox->add(m); });
    }

    void TearDown() override
    {
        // The projection goes first, while the device still runs, so that its end is not mixed up
        // with a lost device.
        projection_.reset();
        sim_.stop();
    }

    // Waits until the simulator reports the very same command, so what follows can rely on it
    // having been taken. The whole line is compared, so repeating a line within a test could be
    // satisfied by the earlier report.
    void control(const json& line)
    {
        ASSERT_TRUE(sim_.say(line));
        ASSERT_TRUE(sim_.waitFor([&](const std::vector<json>& events) {
            return std::any_of(events.begin(), events.end(), [&](const json& e) {
                return e.value("event", std::string()) == "control" && e["command"] == line;
            });
        }));
    }

    // Counts the answers before asking, so a second call waits for a new answer and not the old
    // one. A start is refused until its sink has been found this way.
    void discover()
    {
        const std::size_t before = inbox_->events("UpdateSink").size();
        projection_->sendInfo(text({{"Event", "UpdateSink"}}));
        ASSERT_TRUE(inbox_->waitFor("UpdateSink", before + 1));
    }

    // Messages of one event the simulator received over the link.
    std::vector<json> simMessages(const std::string& event) const
    {
        std::vector<json> result;
        for (const json& e : sim_.events("projection_message"))
            if (e["message"].is_object() && e["message"].value("Event", std::string()) == event)
                result.push_back(e["message"]);
        return result;
    }

    // Takes the figure of the latest media report, a running total, and 0 before the first report.
    int simFrames() const
    {
        const auto media = sim_.events("projection_media");
        return media.empty() ? 0 : media.back()["frames"].get<int>();
    }

    // The device is expected to receive this object unchanged, so a field added here also reaches
    // the comparison with what the simulator got.
    json start(std::int64_t windowId = 0)
    {
        return {{"Event", "StartScreenShare"},
                {"Sink", sink_.toStdString()},
                {"WindowId", windowId},
                {"ZUVANORNum", "800100"},
                {"OwnJid", "800100@zuvanor.test"}};
    }

    // Longer than any wait of these tests, unless a test times the media itself.
    int mediaTimeoutMs = testsupport::waitBound(60000);
    DeviceSim sim_;
    int projectionPort_ = 0;
    QString sink_;
    std::shared_ptr<PatternVideoSource> video_ = std::make_shared<PatternVideoSource>();
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    // Declared last and so destroyed first, before the inbox, the video source and the simulator.
    std::unique_ptr<ScreenProjection> projection_;
};

} // namespace projectiontest

using namespace projectiontest;

// One projection goes through all its stages on one link, so each step depends on the state left
// by the one before.
TEST_F(ScreenProjectionTest, ListsTheDeviceThenProjectsPausesSwitchesAndStops)
{
    discover();
    const json sinks = inbox_->events("UpdateSink").back()["Sinks"];
    ASSERT_EQ(sinks.size(), 1u) << sinks.dump();
    EXPECT_EQ(sinks[0], json({{"ip", "127.0.0.1"},
                              {"port", std::to_string(projectionPort_)},
                              {"num", "800777"},
                              {"nick", "Room 7"}}));

    projection_->sendInfo(text(start(77)));
    ASSERT_TRUE(inbox_->waitFor("ShareSuccess")) << sim_.output().toStdString();
    // The device says so only once it has decoded a frame.
    ASSERT_EQ(simMessages("StartScreenShare").size(), 1u);
    EXPECT_EQ(simMessages("StartScreenShare")[0], start(77));
    // The frame count comes in a report of its own, which may follow ShareSuccess, hence the wait.
    EXPECT_TRUE(sim_.waitFor([&](const auto&) { return simFrames() > 0; }));
    EXPECT_EQ(video_->lastWindowId(), 77);
    EXPECT_FALSE(inbox_->sawMainThread());

    projection_->sendInfo(text({{"Event", "NewShare"}, {"WindowId", 4242}}));
    ASSERT_TRUE(sim_.waitFor([&](const auto&) { return !simMessages("NewShare").empty(); }));
    EXPECT_EQ(simMessages("NewShare")[0]["WindowId"], 4242);
    // The device having the message does not mean that the capture has switched already, so this
    // is waited for separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return video_->lastWindowId() == 4242; }));

    projection_->sendInfo(text({{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", false}}));
    ASSERT_TRUE(sim_.waitFor([&](const auto&) { return !simMessages("AudioVideoEnable").empty(); }));
    // Frames already on their way arrive, then none.
    const std::optional<long long> settled = testsupport::settledCount([&] { return simFrames(); }, 1000);
    ASSERT_TRUE(settled) << "frames still come after the pause";
    const int paused = int(*settled);
    // Another full second with an unchanged count shows that the pause holds.
    QTest::qWait(1000);
    EXPECT_EQ(simFrames(), paused);
    projection_->sendInfo(text({{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", true}}));
    // Asks for several new frames, so one straggler is not taken for a resumed stream: paused at
    // 40, the count must reach 46.
    EXPECT_TRUE(sim_.waitFor([&](const auto&) { return simFrames() > paused + 5; }));

    projection_->sendInfo(text({{"Event", "StopScreenShare"}}));
    ASSERT_TRUE(sim_.waitForEvent("projection_closed"));
    EXPECT_EQ(simMessages("StopScreenShare").size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !video_->running(); }));
    EXPECT_TRUE(inbox_->events("SocketError").empty());
}

TEST_F(ScreenProjectionTest, DeviceMessagesAreRelayedAsTheyCameAndBadOnesReported)
{
    // With this setting the device reports success without waiting for a decoded frame.
    control({{"Sim", "success"}, {"When", "now"}});
    discover();
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("ShareSuccess"));

    // The unknown event and its extra field show that nothing is filtered out. SinkStopScreenShare
    // must stay last: it ends the projection, and its arrival is taken to mean that the earlier
    // ones are in.
    const std::vector<json> relayed{
        {{"Event", "RequestTouchControl"}},
        {{"Event", "TouchControl"},
         {"Content", {{"Action", 1}, {"Seq", 3}, {"X", 10}, {"Y", 20}, {"Width", 100}, {"Height", 50}}}},
        {{"Event", "NoSuchEvent"}, {"Extra", "kept"}},
        {{"Event", "SinkStopScreenShare"}},
    };
    for (const json& message : relayed)
        control(message);
    ASSERT_TRUE(inbox_->waitFor("SinkStopScreenShare"));
    const auto all = inbox_->all();
    for (const json& message : relayed)
        EXPECT_NE(std::find(all.begin(), all.end(), text(message)), all.end()) << message.dump();
    // The device ended the projection: the capture stops with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !video_->running(); }));

    // Sent after the capture has stopped, so the check also needs messages to be read at that
    // point.
    control({{"Sim", "bad-json"}});
    EXPECT_TRUE(inbox_->waitFor("ErrorJsonString"));
}

TEST_F(ScreenProjectionTest, FailuresEndTheProjectionAndStopTheCapture)
{
    discover();
    control({{"Sim", "busy"}, {"On", true}});
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("ShareError"));
    EXPECT_EQ(inbox_->events("ShareError")[0]["Info"], "Other Client is Sharing!!!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !video_->running(); }));

    control({{"Sim", "busy"}, {"On", false}});
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("ShareSuccess"));
    // Without this check, the later wait for a stopped capture could pass on a capture that never
    // ran.
    ASSERT_TRUE(video_->running());
    control({{"Sim", "close"}});
    ASSERT_TRUE(inbox_->waitFor("SocketError"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !video_->running(); }));

    // A device that has gone: the next start cannot connect.
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("ShareSuccess", 2));
    sim_.stop();
    ASSERT_TRUE(inbox_->waitFor("SocketError", 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !video_->running(); }));
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("SocketError", 3));
    // Index 2 is the third SocketError: the closed link, the stopped device, then this start. The
    // busy refusal above came as ShareError and is not counted.
    EXPECT_EQ(inbox_->events("SocketError")[2]["Info"], "refused");
}

TEST_F(ScreenProjectionTest, OnlyAddressesThatAnsweredDiscoveryAreReached)
{
    const QString port = QString::number(projectionPort_);
    const QStringList refused{
        sink_,                                    // before any discovery
        QStringLiteral("localhost:") + port,      // a name is never looked up
        QStringLiteral("127.0.0.1:%1").arg(projectionPort_ + 1),
        QStringLiteral("127.0.0.1"),
        QStringLiteral("127.0.0.1:0"),
        QStringLiteral("127.0.0.1:65536"),
        QStringLiteral("127.000.0.1:") + port,
        QStringLiteral(" 127.0.0.1:") + port,
        QStringLiteral("127.0.0.256:") + port,
    };
    for (int i = 0; i < refused.size(); ++i) {
        // The first entry is tried before discovery. From the second on the device is known, so
        // each refusal is due to the form, the address or the port of the sink itself.
        if (i == 1)
            discover();
        json message = start();
        message["Sink"] = refused[i].toStdString();
        projection_->sendInfo(text(message));
        ASSERT_TRUE(inbox_->waitFor("SocketError", std::size_t(i + 1))) << refused[i].toStdString();
    }
    for (const json& error : inbox_->events("SocketError"))
        EXPECT_EQ(error["Info"], "refused");
    // The refusal must come before any connection and before the capture starts, so neither leaves
    // a trace.
    EXPECT_TRUE(sim_.events("projection_connected").empty());
    EXPECT_EQ(video_->starts(), 0);

    ASSERT_EQ(ScreenProjection::parseSink(QStringLiteral("10.0.0.7:54302"))->ip, QStringLiteral("10.0.0.7"));
}

TEST_F(ScreenProjectionTest, NothingArrivesAfterUninitAndTheCaptureStops)
{
    discover();
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("ShareSuccess"));
    // Sent without waiting for the simulator's report, so that some may still be on their way when
    // uninit() is called.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(sim_.say({{"Event", "RequestTouchControl"}}));
    projection_->uninit();
    const std::size_t seen = inbox_->all().size();
    // Checked without a wait, unlike in the other tests: the capture must have stopped by the time
    // uninit() returns.
    EXPECT_FALSE(video_->running());
    ASSERT_TRUE(sim_.waitForEvent("projection_closed"));
    projection_->sendInfo(text({{"Event", "UpdateSink"}}));
    projection_->uninit();
    // Longer than the 300 ms discovery window, so an answer to the UpdateSink sent after uninit()
    // would have shown up by now.
    QTest::qWait(500);
    EXPECT_EQ(inbox_->all().size(), seen);

    // A new init starts afresh, with the new handler only.
    auto second = std::make_shared<Inbox>();
    projection_->init([second](const QString& m) { second->add(m); });
    projection_->sendInfo(text({{"Event", "UpdateSink"}}));
    EXPECT_TRUE(second->waitFor("UpdateSink"));
    EXPECT_EQ(inbox_->all().size(), seen);
}

// Puts the projection on a manual clock, so the 8000 ms media time-out passes by advancing the
// clock and not by waiting.
class ScreenProjectionFallbackTest : public ScreenProjectionTest {
protected:
    void SetUp() override
    {
        // The time-out and the clock are both set before the base SetUp, which builds the
        // projection from them.
        mediaTimeoutMs = 8000;
        rt::setClock(&clock_);
        ScreenProjectionTest::SetUp();
    }
    void TearDown() override
    {
        ScreenProjectionTest::TearDown();
        // Only after the projection is gone, and before clock_ is destroyed, since the runtime
        // holds a pointer to it.
        rt::setClock(nullptr);
    }
    testsupport::ManualClock clock_;
};

TEST_F(ScreenProjectionFallbackTest, ADeviceThatTakesNoMediaGivesTheFallbackEventOnce)
{
    // The device leaves the offer unanswered yet reports success at once, so only the missing
    // media can end this projection.
    control({{"Sim", "answer"}, {"On", false}});
    control({{"Sim", "success"}, {"When", "now"}});
    discover();
    projection_->sendInfo(text(start()));
    ASSERT_TRUE(inbox_->waitFor("ShareSuccess"));
    ASSERT_TRUE(sim_.waitForEvent("projection_offer"));
    // 7900 ms stays just under the limit of 8000; the later 200 ms bring it to 8100 and over. The
    // real waits between give the other threads time to react.
    clock_.advance(rt::Millis(7900));
    QTest::qWait(200);
    EXPECT_TRUE(inbox_->events(ScreenProjection::fallbackEvent).empty());
    clock_.advance(rt::Millis(200));
    ASSERT_TRUE(inbox_->waitFor(ScreenProjection::fallbackEvent));
    EXPECT_TRUE(sim_.waitForEvent("projection_closed"));
    EXPECT_FALSE(video_->running());
    // More than two further time-outs, so a timer that was still armed would give a second event.
    clock_.advance(rt::Millis(20000));
    QTest::qWait(200);
    EXPECT_EQ(inbox_->events(ScreenProjection::fallbackEvent).size(), 1u);
    EXPECT_TRUE(inbox_->events("SocketError").empty());
}
