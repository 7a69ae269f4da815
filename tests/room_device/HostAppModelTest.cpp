// The room-device model on fake services and the fake facade: what it
// publishes and logs, how it routes the device's video and audio, and what is
// left once it is gone.

#include "FakeByomServices.h"
#include "SurfaceTestFrames.h"
#include "VirtualAudioScope.h"

#include "room_device/HostAppModel.h"
#include "room_device/VirtualAudioPCMWriter.h"
#include "room_device/VirtualAudioTestToneSource.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace hostappmodeltest {

// The pixel array lives on this function's stack, so the returned frame depends on `copy` giving
// the buffer its own bytes. The stride of 16 is 4 pixels at 4 bytes each.
rtc::VideoFrame bgraFrame()
{
    const std::uint8_t pixels[4 * 4 * 4] = {};
    const std::uint8_t* planes[] = {pixels};
    const int strides[] = {16};
    rtc::VideoFrame frame;
    frame.buffer = rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRA, 4, 4, planes, strides);
    return frame;
}

// Runs `work` on a thread of its own, as the WebRTC client's threads call in.
void fromWorker(const std::function<void()>& work)
{
    // The join makes the helper synchronous: when it returns, the calls made in `work` have
    // finished. The GUI thread was blocked meanwhile, so whatever those calls posted to it is
    // still queued until a test runs the GUI loop.
    std::thread t(work);
    t.join();
}

// Must match the wall time set in the fixture's `SetUp`. A line logged after a test has advanced
// the clock bears another stamp and won't match this prefix.
const QString kStamp = QStringLiteral("[2026-03-05T07:08:09Z] ");

} // namespace hostappmodeltest

using namespace hostappmodeltest;
using namespace roomdevicetest;

// The test and the fake services share one `Hub`: the test fires the device's callbacks through it
// and reads back what the model did from its journal and counters. Models are locals of the test
// bodies, so they are destroyed before the clock, hub and client they use.
class HostAppModelTest : public ::testing::Test {
protected:
    void SetUp() override { clock.setWallTime(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9), Qt::UTC)); }

    // Reads the `hub` member at the time of the call, so a test sets its flags, or swaps in
    // another hub, beforehand. The GUI loop runs once here so that work queued during construction
    // is done before the first check.
    std::unique_ptr<HostAppModel> make()
    {
        auto model = std::make_unique<HostAppModel>(rtc, fakeServices(hub));
        runGuiLoop();
        return model;
    }

    // Matches whole lines including the stamp, so it counts just the lines logged while the clock
    // still stands at its starting time.
    int count(const QStringList& lines, const QString& text) { return int(lines.count(kStamp + text)); }

    testsupport::ManualClock clock;
    std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
};

// The expected logs are listed newest first, as the model publishes them: the microphone line at
// the top of each list was written last, after the surface line and the output line. Without a
// surface its line is left out and the others keep their order.
TEST_F(HostAppModelTest, CreationLogsItsStartUpLinesAndClearsTheSurface)
{
    struct Case {
        bool ringFails;
        bool hasSurface;
        QStringList log;
        QString audioStatus;
    };
    const QString surfaceLine = QStringLiteral("共享 Surface 元数据通知：com.yoq.virtualcamera.surface-metadata；surfaceID=4242");
    const QString error = QStringLiteral("无法打开虚拟麦克风共享内存：Permission denied");
    const Case cases[] = {
        {false, true,
         {kStamp + "虚拟麦克风 PCM 共享通道已准备好。", kStamp + surfaceLine, kStamp + "已准备外部视频输出通道。"},
         QStringLiteral("虚拟麦克风尚未输出音频")},
        {true, true, {kStamp + error, kStamp + surfaceLine, kStamp + "已准备外部视频输出通道。"},
         QStringLiteral("虚拟麦克风共享通道初始化失败")},
        {true, false, {kStamp + error, kStamp + "已准备外部视频输出通道。"},
         QStringLiteral("虚拟麦克风共享通道初始化失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.join(" | ").toStdString());
        // A new hub for each case starts with an empty journal. Its flags have to be set before
        // `make()`, because the outcome of opening the ring and the surface is settled while the
        // model is being built.
        hub = std::make_shared<Hub>();
        hub->ringFails = c.ringFails;
        hub->hasSurface = c.hasSurface;
        auto model = make();
        EXPECT_EQ(model->activityLog.value(), c.log);
        EXPECT_EQ(model->virtualAudioStatus.value(), c.audioStatus);
        // The writer and the tone source exist or are absent together, and the error text is set
        // exactly when they are absent. Code using either pointer has to allow for null.
        EXPECT_EQ(model->virtualAudioWriter() != nullptr, !c.ringFails);
        EXPECT_EQ(model->virtualAudioTestToneSource() != nullptr, !c.ringFails);
        EXPECT_EQ(model->virtualAudioInitializationError(), c.ringFails ? std::optional(error) : std::nullopt);
        if (model->virtualAudioTestToneSource()) {
            EXPECT_FALSE(model->virtualAudioTestToneSource()->isRunning());
        }
        // Unlike the activity log, the journal runs oldest first. The writer line is expected even
        // when the ring fails, since the attempt is recorded before its outcome; the clear follows
        // only where there is a surface to blank.
        QStringList made{"output made at 30", "writer made for 96000"};
        if (c.hasSurface)
            made << "output clear";
        EXPECT_EQ(hub->lines(), made);

        // Everything else starts idle.
        EXPECT_EQ(model->extensionStatus.value(), QStringLiteral("尚未查询"));
        EXPECT_EQ(model->virtualSpeakerStatus.value(), QStringLiteral("虚拟扬声器尚未开始转发"));
        EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("尚未搜索 BYOM 设备"));
        EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("尚未连接 BYOM TCP 服务"));
        EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("RTC 尚未建立"));
        EXPECT_FALSE(model->isBYOMRTCStarted.value() || model->isBYOMTCPConnected.value() ||
                     model->isOutputtingVirtualAudio.value() || model->isRequestInFlight.value());
    }
}

TEST_F(HostAppModelTest, ALineFromAnotherThreadAppearsOnTopOnceTheGuiLoopRuns)
{
    auto model = make();
    const QStringList before = model->activityLog.value();
    // Moves the stamp from 07:08:09 to 07:08:11, so the two new lines can be told from the
    // start-up lines.
    clock.advance(std::chrono::seconds(2));
    fromWorker([&] { hub->rtcLog(QStringLiteral("来自 WebRTC 线程")); });
    fromWorker([&] { model->appendActivityLog(QStringLiteral("来自另一线程")); });
    // Both threads have ended, yet the published log is unchanged: lines from other threads wait
    // for the GUI thread, whether they come through a service callback or a direct
    // `appendActivityLog`.
    EXPECT_EQ(model->activityLog.value(), before);

    runGuiLoop();
    const QStringList after = model->activityLog.value();
    // Two lines arrived and the later one is on top. The older lines follow untouched, so new
    // lines are put in front and the log isn't rebuilt.
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after[0], QStringLiteral("[2026-03-05T07:08:11Z] 来自另一线程"));
    EXPECT_EQ(after[1], QStringLiteral("[2026-03-05T07:08:11Z] 来自 WebRTC 线程"));
    EXPECT_EQ(after.mid(2), before);
}

TEST_F(HostAppModelTest, TheLogKeepsTheNewestLinesUpToItsLimit)
{
    auto model = make();
    // Writes the numbers 0 to limit + 99 on top of the start-up lines. Dropping from the old end
    // leaves 100 to limit + 99, which is exactly the limit, so the start-up lines and 0 to 99 are
    // gone.
    for (int i = 0; i < HostAppModel::activityLogLimit + 100; ++i)
        model->appendActivityLog(QString::number(i));
    const QStringList log = model->activityLog.value();
    ASSERT_EQ(log.size(), HostAppModel::activityLogLimit);
    EXPECT_EQ(log.first(), kStamp + QString::number(HostAppModel::activityLogLimit + 99));
    EXPECT_EQ(log.last(), kStamp + QString::number(100));
}

TEST_F(HostAppModelTest, LinesFromOtherThreadsArriveInBatchesAndKeepTheirOrder)
{
    auto model = make();
    int publications = 0;
    QObject context;
    const auto subscription =
        model->activityLog.subscribe(&context, [&publications](const QStringList&) { ++publications; });
    // Reset after subscribing, so that a call made by the subscription itself would not be counted
    // among the publications below.
    publications = 0;

    // A worker logging far more lines than the log keeps, before the GUI
    // thread gets to them: one publication, the newest lines on top.
    const int total = 3 * HostAppModel::activityLogLimit;
    fromWorker([&] {
        for (int i = 0; i < total; ++i)
            hub->rtcLog(QString::number(i));
    });
    runGuiLoop();
    EXPECT_EQ(publications, 1);
    QStringList log = model->activityLog.value();
    ASSERT_EQ(log.size(), HostAppModel::activityLogLimit);
    // With a limit of L the worker logs 0 to 3L - 1, and the log keeps 2L to 3L - 1, newest first.
    EXPECT_EQ(log.first(), kStamp + QString::number(total - 1));
    EXPECT_EQ(log.last(), kStamp + QString::number(total - HostAppModel::activityLogLimit));

    // A line written on the GUI thread comes after those still on their way.
    fromWorker([&] { hub->rtcLog(QStringLiteral("worker")); });
    // The log is read straight after this call without running the GUI loop, so a line written on
    // the GUI thread must first bring in the lines still queued from workers. Otherwise "worker"
    // would later land above "gui" although it was logged earlier.
    model->appendActivityLog(QStringLiteral("gui"));
    log = model->activityLog.value();
    EXPECT_EQ(log.mid(0, 2), (QStringList{kStamp + "gui", kStamp + "worker"}));
    // The delivery queued for the worker's line may still run now. It must find nothing left to
    // add, or "worker" would appear again on top.
    runGuiLoop();
    EXPECT_EQ(model->activityLog.value().mid(0, 2), (QStringList{kStamp + "gui", kStamp + "worker"}));
}

TEST_F(HostAppModelTest, ServiceReportsReachThePublishedStateOnTheGuiThread)
{
    auto model = make();
    fromWorker([&] {
        hub->rtcState(true, QStringLiteral("WebRTC 已连接"));
        hub->speakerState(true, QStringLiteral("正在转发虚拟扬声器"));
    });
    // Reports from a worker don't touch published state at once; subscribers would otherwise be
    // called on the wrong thread.
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("RTC 尚未建立"));
    runGuiLoop();
    EXPECT_TRUE(model->isBYOMRTCStarted.value());
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("WebRTC 已连接"));
    EXPECT_EQ(model->virtualSpeakerStatus.value(), QStringLiteral("正在转发虚拟扬声器"));

    // Called on the GUI thread, so the new state is visible immediately, with no loop run in
    // between.
    hub->discoveryState(true, QStringLiteral("正在搜索"));
    EXPECT_TRUE(model->isDiscoveringBYOMDevices.value());
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("正在搜索"));
    // A candidate from the link is handed on to the RTC service with its JSON text unchanged.
    hub->linkCandidate(QStringLiteral("{\"sdp\":\"x\"}"));
    EXPECT_EQ(hub->lines().last(), QStringLiteral("rtc candidate {\"sdp\":\"x\"}"));
}

// Builds up as much unfinished work as the model can hold (timers, a frame being sent, a frame
// waiting behind it), destroys the model, then fires the old callbacks through the hub, which
// outlives it.
TEST_F(HostAppModelTest, ReleasingTheModelStopsItsServicesInOrderAndSilencesEveryCallback)
{
    auto model = make();
    std::atomic<int> ran{0};
    for (auto kind : {HostAppModel::WorkItem::offer, HostAppModel::WorkItem::answerTimeout,
                      HostAppModel::WorkItem::reconnect, HostAppModel::WorkItem::rtcRestart})
        model->scheduleWorkItem(kind, std::chrono::seconds(2), [&ran](HostAppModel&) { ++ran; });
    // A replaced item is cancelled.
    model->scheduleWorkItem(HostAppModel::WorkItem::offer, std::chrono::seconds(3), [&ran](HostAppModel&) { ++ran; });
    EXPECT_TRUE(model->hasPendingWorkItem(HostAppModel::WorkItem::reconnect));
    rtc->usesBYOMCameraValue = true;
    rtc->setSlowCameraFrames(true);
    fromWorker([&] { hub->video(bgraFrame(), 1); });
    // Frame 1 has to be inside the client before frame 2 is sent. Without this wait frame 2 could
    // replace frame 1 in the waiting slot, and the timestamps checked later would differ.
    ASSERT_TRUE(rtc->waitForHeldCameraFrame(std::chrono::seconds(5)));
    fromWorker([&] { hub->video(bgraFrame(), 2); });
    EXPECT_TRUE(model->hasPendingRTCDirectFrame());
    // Output was not prepared in this test, so the packet is dropped and the written count stays
    // at 0 to the end.
    fromWorker([&] { hub->audio(std::vector<float>(480), 44100); });

    // Clears the start-up entries so that the journal holds just what the teardown does.
    hub->journal.clear();
    // Frame 1 is let go only after the link has been disconnected. A teardown that waited for the
    // held frame before stopping the services would leave this thread waiting out its 5 seconds
    // and fail here. It needs a thread of its own because `model.reset()` occupies the GUI thread.
    std::thread release([&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub->lines().contains("link disconnect"); }, 5000));
        rtc->setSlowCameraFrames(false);
    });
    model.reset();
    release.join();
    EXPECT_EQ(hub->lines(), (QStringList{"rtc stop", "discovery stop", "link disconnect"}));
    // The held frame went out; the one waiting behind it was dropped.
    EXPECT_EQ(rtc->cameraFrameTimestamps(), (std::vector<std::uint64_t>{1}));

    // The hub still holds the callbacks the model installed. Calling them now, from a worker and
    // from the GUI thread, must neither reach the destroyed model nor queue anything for it.
    fromWorker([&] {
        hub->rtcState(false, QStringLiteral("WebRTC 已断开"));
        hub->speakerState(false, QStringLiteral("停止"));
        hub->rtcLog(QStringLiteral("迟到的一行"));
        hub->outputLog(QStringLiteral("迟到的一行"));
        hub->video(bgraFrame(), 3);
        hub->audio(std::vector<float>(480), 48000);
    });
    hub->discoveryState(false, QStringLiteral("已停止"));
    hub->linkState(false, QStringLiteral("已断开"));
    // Goes well past the 2 and 3 second delays, so a work item that had survived the model would
    // have run by now.
    clock.advance(std::chrono::seconds(60));
    runGuiLoop();
    EXPECT_EQ(ran.load(), 0);
    // The two are frames 1 and 2, written before the release; frame 3 came afterwards and isn't
    // counted.
    EXPECT_EQ(hub->framesWritten.load(), 2);
    EXPECT_EQ(hub->packetsWritten.load(), 0);
}

// Each kind has one slot. Scheduling the same kind again replaces both the step and its due time,
// while other kinds are unaffected.
TEST_F(HostAppModelTest, WorkItemsRunOncePerKindWithTheNewestStep)
{
    auto model = make();
    QStringList ran;
    model->scheduleWorkItem(HostAppModel::WorkItem::reconnect, std::chrono::seconds(5),
                            [&](HostAppModel&) { ran << "first"; });
    model->scheduleWorkItem(HostAppModel::WorkItem::reconnect, std::chrono::seconds(10),
                            [&](HostAppModel&) { ran << "second"; });
    model->scheduleWorkItem(HostAppModel::WorkItem::rtcRestart, std::chrono::seconds(2),
                            [&](HostAppModel&) { ran << "restore"; });
    model->cancelWorkItem(HostAppModel::WorkItem::rtcRestart);
    EXPECT_FALSE(model->hasPendingWorkItem(HostAppModel::WorkItem::rtcRestart));
    // Passes both the 5 and the 10 second marks, so "first" would show up if it had merely been
    // postponed. The steps run within this call, since the result is checked without running the
    // GUI loop.
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(ran, QStringList{"second"});
    // The slot is free once its step has run, so a pending item means work still to come.
    EXPECT_FALSE(model->hasPendingWorkItem(HostAppModel::WorkItem::reconnect));
}

TEST_F(HostAppModelTest, WithoutAMeetingFramesGoOnlyToTheVirtualCamera)
{
    auto model = make();
    fromWorker([&] {
        for (std::uint64_t ts = 1; ts <= 3; ++ts)
            hub->video(bgraFrame(), ts);
    });
    // The count is complete without a GUI loop run: frames are written to the virtual camera on
    // the thread that delivers them, not by way of the GUI thread.
    EXPECT_EQ(hub->framesWritten.load(), 3);
    EXPECT_FALSE(model->hasPendingRTCDirectFrame());
    EXPECT_TRUE(rtc->cameraFrameTimestamps().empty());
}

// The virtual camera and the meeting are served separately. The camera takes each frame as it
// comes, while the meeting is fed by a worker with a single waiting slot, so a slow meeting costs
// it frames but doesn't hold up the device's thread.
TEST_F(HostAppModelTest, ASlowMeetingGetsTheNewestFrameAndAtMostOneWaits)
{
    auto model = make();
    rtc->usesBYOMCameraValue = true;
    rtc->setSlowCameraFrames(true);
    fromWorker([&] { hub->video(bgraFrame(), 1); });
    ASSERT_TRUE(rtc->waitForHeldCameraFrame(std::chrono::seconds(5)));

    // Frame 1 is still held, so 2 goes into the slot, 3 replaces 2 and 4 replaces 3. The meeting
    // then gets 1 and 4, while the camera has written all four.
    fromWorker([&] {
        for (std::uint64_t ts = 2; ts <= 4; ++ts)
            hub->video(bgraFrame(), ts);
    });
    EXPECT_TRUE(model->hasPendingRTCDirectFrame());
    rtc->setSlowCameraFrames(false);
    // The worker sends on its own thread, so the test polls for up to 5 seconds instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtc->cameraFrameTimestamps().size() == 2; }, 5000));
    EXPECT_EQ(rtc->cameraFrameTimestamps(), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(hub->framesWritten.load(), 4);

    // The worker went idle; the next frame starts a new one. A dropped frame
    // is never sent.
    fromWorker([&] { hub->video(bgraFrame(), 5); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtc->cameraFrameTimestamps().size() == 3; }, 5000));
    EXPECT_FALSE(model->hasPendingRTCDirectFrame());
    rtc->setSlowCameraFrames(true);
    fromWorker([&] { hub->video(bgraFrame(), 6); });
    ASSERT_TRUE(rtc->waitForHeldCameraFrame(std::chrono::seconds(5)));
    fromWorker([&] { hub->video(bgraFrame(), 7); });
    // Frame 6 is already inside the client and still goes out; dropping empties just the waiting
    // slot, which holds frame 7. Frame 8 then takes its turn, giving 1, 4, 5, 6, 8.
    model->dropPendingRTCDirectFrame();
    rtc->setSlowCameraFrames(false);
    fromWorker([&] { hub->video(bgraFrame(), 8); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtc->cameraFrameTimestamps().size() == 5; }, 5000));
    EXPECT_EQ(rtc->cameraFrameTimestamps(), (std::vector<std::uint64_t>{1, 4, 5, 6, 8}));
}

// Packets are written on the thread that delivers them, while status and log changes go through
// the GUI thread. The first half checks what one start reports, the second half what happens when
// a stop overtakes a queued report.
TEST_F(HostAppModelTest, RemoteAudioPassesOnlyWhileOutputIsOnAndReportsItsFirstPacketOnce)
{
    auto model = make();
    QStringList statuses;
    auto subscription = model->virtualAudioStatus.subscribe([&](const QString& s) { statuses << s; });
    // 480 samples at 48000 Hz are 10 ms of audio. The rate is just a label on the packet, so a
    // wrong one can be tried with the same data.
    const auto packet = [&](int rate) { fromWorker([&] { hub->audio(std::vector<float>(480, 0.25f), rate); }); };
    const int logBefore = int(model->activityLog.value().size());

    // Before any start: dropped without a word.
    packet(48000);
    runGuiLoop();
    EXPECT_EQ(hub->packetsWritten.load(), 0);
    EXPECT_EQ(model->activityLog.value().size(), logBefore);

    hub->journal.clear();
    model->prepareRemoteAudioOutput();
    EXPECT_EQ(hub->lines(), QStringList{"writer start"});
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("等待远端麦克风 PCM"));
    EXPECT_EQ(model->activityLog.value().first(), kStamp + "虚拟麦克风已准备接收远端 WebRTC PCM。");

    for (int i = 0; i < 3; ++i)
        packet(48000);
    // The packets are already written while the running state still waits for the GUI loop, which
    // the next three lines show.
    EXPECT_EQ(hub->packetsWritten.load(), 3);
    EXPECT_FALSE(model->isOutputtingVirtualAudio.value());
    runGuiLoop();
    EXPECT_TRUE(model->isOutputtingVirtualAudio.value());
    // A fourth packet after the report has been delivered; it is written but must not announce the
    // start a second time.
    packet(48000);
    runGuiLoop();
    EXPECT_EQ(statuses.count(QStringLiteral("正在输出远端麦克风音频")), 1);
    const QString feeding = QStringLiteral(
        "已开始向 ZUVANOR BYOM Audio 实时馈送远端 WebRTC PCM；输入数组以零额外复制方式移交实时队列。");
    EXPECT_EQ(count(model->activityLog.value(), feeding), 1);

    // A wrong rate: dropped, one line per rate.
    packet(44100);
    packet(44100);
    packet(16000);
    runGuiLoop();
    // Still the four good packets: three before the loop ran and one after. The three with a wrong
    // rate added none.
    EXPECT_EQ(hub->packetsWritten.load(), 4);
    const QStringList log = model->activityLog.value();
    EXPECT_EQ(count(log, "虚拟麦克风当前只接受 48 kHz PCM，收到 44100 Hz，已忽略。"), 1);
    EXPECT_EQ(count(log, "虚拟麦克风当前只接受 48 kHz PCM，收到 16000 Hz，已忽略。"), 1);

    // A first packet whose report is still queued when the output stops does
    // not bring back the running state.
    model->stopRemoteAudioOutput(QStringLiteral("BYOM WebRTC 已停止，虚拟麦克风已停止"));
    model->prepareRemoteAudioOutput();
    packet(48000);
    hub->journal.clear();
    model->stopRemoteAudioOutput(QStringLiteral("BYOM WebRTC 已停止，虚拟麦克风已停止"));
    EXPECT_EQ(hub->lines(), QStringList{"writer stop clear"});
    // Delivers the outdated report. It belongs to a start that has since been stopped, so it must
    // leave the stopped status in place.
    runGuiLoop();
    EXPECT_FALSE(model->isOutputtingVirtualAudio.value());
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("BYOM WebRTC 已停止，虚拟麦克风已停止"));

    // After the stop: dropped silently.
    const int written = hub->packetsWritten.load();
    const int lines = int(model->activityLog.value().size());
    packet(48000);
    runGuiLoop();
    EXPECT_EQ(hub->packetsWritten.load(), written);
    EXPECT_EQ(model->activityLog.value().size(), lines);
}

TEST_F(HostAppModelTest, StoppingTheVirtualMicrophoneWorksWithNoCall)
{
    auto model = make();
    hub->journal.clear();
    model->stopVirtualMicrophoneOutput();
    // The pending audio is cleared before the writer is stopped, and both happen although output
    // was never prepared in this test.
    EXPECT_EQ(hub->lines(), (QStringList{"writer clear", "writer stop clear"}));
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("虚拟麦克风音频输出已停止"));
    EXPECT_FALSE(model->isOutputtingVirtualAudio.value());
    EXPECT_EQ(model->activityLog.value().first(), kStamp + "已停止虚拟麦克风音频输出。");
}

TEST_F(HostAppModelTest, WithoutAWriterTenSecondsOfPacketsLogTheErrorOnce)
{
    // Has to be set before `make()`, so that the model is built without a writer.
    hub->ringFails = true;
    auto model = make();
    model->prepareRemoteAudioOutput();
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("等待远端麦克风 PCM"));
    const int before = int(model->activityLog.value().size());
    fromWorker([&] {
        // 1000 packets of 480 samples at 48000 Hz make 10 seconds. Logging each one would push
        // 1000 equal lines into the limited log and crowd out the rest.
        for (int i = 0; i < 1000; ++i)
            hub->audio(std::vector<float>(480), 48000);
    });
    runGuiLoop();
    const QStringList log = model->activityLog.value();
    EXPECT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.first(), kStamp + *model->virtualAudioInitializationError());

    // A new start may say it again.
    model->prepareRemoteAudioOutput();
    fromWorker([&] { hub->audio(std::vector<float>(480), 48000); });
    runGuiLoop();
    EXPECT_EQ(model->activityLog.value().first(), kStamp + *model->virtualAudioInitializationError());
}

TEST(HostAppModelOnRealServices, StartsWithABlankSurfaceAndFeedsTheDevicesMediaIn)
{
    // Declared first so that it is destroyed last, after the model and the services working inside
    // it.
    roomdevicetest::VirtualAudioScope scope;
    auto rtc = std::make_shared<testsupport::FakeRtcClient>();
    std::optional<HostAppModel> model(std::in_place, rtc);
    runGuiLoop();
    const std::uint32_t surfaceID = model->videoOutputService().surfaceID();
    ASSERT_NE(surfaceID, 0u);
    EXPECT_EQ(model->activityLog.value().size(), 3);
    // Newest first: entry 1 is the surface line, which must name the same surface the service
    // reports, and entry 0 is the microphone line written after it.
    EXPECT_TRUE(model->activityLog.value()[1].endsWith(QStringLiteral("surfaceID=") + QString::number(surfaceID)));
    EXPECT_TRUE(model->activityLog.value()[0].endsWith(QStringLiteral("虚拟麦克风 PCM 共享通道已准备好。")));
    roomdevicetest::PostedWord word;
    ASSERT_TRUE(word.metadata());
    // The state is 0 while the surface is still blank and becomes 1 once a frame has been drawn.
    EXPECT_EQ(word.metadata()->state, 0u);
    EXPECT_TRUE(roomdevicetest::surfaceIsZero(surfaceID));

    // A frame of the device goes into the surface.
    fromWorker([&] { model->handleRemoteVideoFrame(roomdevicetest::solidFrame(1920, 1080, 0xFF3366CCu), 7); });
    EXPECT_EQ(roomdevicetest::surfacePixel(model->videoOutputService().surfaceID(), 10, 10), 0xFF3366CCu);
    EXPECT_EQ(word.metadata()->state, 1u);

    // Its audio reaches the microphone's ring once output is on, and stops
    // with it.
    auto* writer = dynamic_cast<VirtualAudioPCMWriter*>(model->virtualAudioWriter());
    ASSERT_TRUE(writer);
    model->prepareRemoteAudioOutput();
    fromWorker([&] {
        // 30 packets of 10 ms are 300 ms of audio. The ring is filled some time after these calls
        // return, hence the polling below.
        for (int i = 0; i < 30; ++i)
            model->handleRemoteAudioPCM(std::vector<float>(480, 0.5f), 48000);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return writer->writeFrameIndex() > 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->isOutputtingVirtualAudio.value(); }, 5000));
    model->stopVirtualMicrophoneOutput();
    // Checked at once, so the stop must have reset the ring by the time it returns; a write
    // arriving later would move the index off 0 again.
    EXPECT_EQ(writer->writeFrameIndex(), 0u);
    // Destroys the model while the posted word, the client and the audio scope still exist.
    model.reset();
}
