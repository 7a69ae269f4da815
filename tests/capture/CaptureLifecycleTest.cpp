// The recorder's capture life cycle on a fake stream and a manual clock:
// start and stop, reconfiguration, the static-frame resend, the audio
// hand-off, the failure paths and the recovery rules.

#include "CaptureFakes.h"

#include "capture/CaptureEngine.h"
#include "capture/ScreenRecorder.h"

#include "runtime/MainThread.h"
#include "runtime/SerialQueue.h"
#include "runtime/NotificationCenter.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace capturetest;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const rtc::VideoFrameBuffer> lifecycleFrame(QRgb color)
{
    // Each call builds a new buffer, so two frames of the same colour still differ as pointers.
    QImage image(640, 352, QImage::Format_RGB32);
    image.fill(color);
    return rtc::VideoFrameBuffer::fromImage(image);
}

ShareableWindow lifecycleWindow(std::uint32_t id, std::int32_t pid, QString title, QRectF frame, int layer = 0)
{
    ShareableWindow w;
    w.windowID = id;
    w.title = std::move(title);
    w.frame = frame;
    w.windowLayer = layer;
    w.isOnScreen = true;
    w.owningApplication = ShareableApplication{QStringLiteral("deck"), QStringLiteral("Deck"), pid};
    return w;
}

// A gate a fake stream's stop waits at.
struct StopGate {
    std::mutex mutex;
    std::condition_variable cv;
    // Starts open, so a stop passes straight through unless a test has closed the gate first.
    bool open = true;
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        // Notified after the lock is given up, so a woken waiter can take the mutex at once.
        cv.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before the wait and after each wake. A release that came first
        // is not missed, and a spurious wake does not let the stop through.
        cv.wait(lock, [this] { return open; });
    }
};

} // namespace

// Runs a ScreenRecorder against the fakes. The manual clock moves when a test advances it, while
// work handed between threads is waited for in real time with QTest::qWaitFor, which keeps the
// main event loop turning. The fakes are shared pointers, so a test can look at them whatever the
// recorder has let go of.
class CaptureLifecycleTest : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::shared_ptr<FakeCaptureStream::Log> streams = std::make_shared<FakeCaptureStream::Log>();
    std::shared_ptr<FakeFrameReceiver> receiver = std::make_shared<FakeFrameReceiver>();
    std::shared_ptr<FakeSpeakerSink> speaker = std::make_shared<FakeSpeakerSink>();
    std::shared_ptr<StopGate> gate = std::make_shared<StopGate>();
    ReportRecorder reports;
    std::unique_ptr<ScreenRecorder> recorder;

    void SetUp() override
    {
        server->content->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}};
        FakeCaptureStream::Script script;
        // The script lives on inside the stream factory after SetUp returns, so it takes its own
        // share of the gate and does not capture this.
        auto g = gate;
        script.duringStop = [g] { g->pass(); };
        ScreenRecorder::Dependencies d;
        d.windowServer = server;
        d.streamFactory = FakeCaptureStream::factory(streams, script);
        d.audioModule = speaker;
        recorder = std::make_unique<ScreenRecorder>(std::move(d));
        recorder->setSelectedDisplay(ShareableDisplay{1, 1920, 1080, QRectF(0, 0, 1920, 1080)});
        recorder->setDesktopCaptureController(receiver);
    }
    void TearDown() override
    {
        // Opened before the recorder goes: a test that ended early may have left the gate closed,
        // and a stop still waiting at it could hold up the destruction.
        gate->release();
        recorder.reset();
    }

    void startAndWait()
    {
        ScreenRecorder::StartResult result{};
        bool done = false;
        // The log keeps adding up over a test, so the new start is measured against the count from
        // before the call.
        const int starts = streams->count("start");
        recorder->start([&](ScreenRecorder::StartResult r, const QString&) {
            result = r;
            done = true;
        });
        // A fatal ASSERT returns from the function it stands in, which has to return void. A
        // failure here ends this helper and not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000)));
        ASSERT_EQ(result, ScreenRecorder::StartResult::started);
        // The started result may arrive before the stream itself has been started, so the stream's
        // own call is waited for as well. Tests can use the stream's output and delegate after
        // this.
        ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("start") == starts + 1; },
                                    testsupport::waitBound(5000)));
    }
    void stopAndWait()
    {
        bool done = false;
        recorder->stop([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000)));
    }
    void deliverFrame(const std::shared_ptr<const rtc::VideoFrameBuffer>& frame)
    {
        ScreenSample sample;
        sample.status = FrameStatus::complete;
        sample.contentRect = QRectF(0, 0, frame->width(), frame->height());
        sample.scaleFactor = 1;
        sample.image = frame;
        // Read before the delivery, so the frame counts whether it reaches the receiver inside the
        // call or later. The manual clock stands still meanwhile, so no timed resend can add to
        // the count.
        const int before = receiver->count();
        std::shared_ptr<CaptureStreamOutput> output;
        {
            std::lock_guard lock(streams->mutex);
            // The pointer is copied under the lock and used outside it, so the output can run code
            // that leads back into the fake stream's log.
            output = streams->screenOutput;
        }
        output->didOutputScreenSample(sample);
        ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->count() == before + 1; }, testsupport::waitBound(5000)));
    }
    void failStream(CaptureError error)
    {
        std::shared_ptr<CaptureStreamOutput> delegate;
        {
            std::lock_guard lock(streams->mutex);
            // The log holds the delegate weakly, so this gives null once its owner has gone. The
            // assertion below then stops the helper before the call.
            delegate = streams->delegate.lock();
        }
        ASSERT_TRUE(delegate);
        delegate->didStopWithError(error);
    }
};

TEST_F(CaptureLifecycleTest, AStillPictureIsResentEveryFifthOfASecond)
{
    startAndWait();
    const auto frame = lifecycleFrame(qRgb(1, 2, 3));
    deliverFrame(frame);
    // One tick puts the frame's age at 0.1 s, below the 0.2 s a resend needs.
    clock.advance(100ms);
    EXPECT_EQ(receiver->count(), 1);
    for (int i = 0; i < 10; ++i)
        clock.advance(100ms);
    // One second of ticks: a resend at every second tick, the same buffer each time.
    const auto frames = receiver->frames();
    // Eleven ticks of 100 ms have passed since the frame came. Resends at ticks 2, 4, 6, 8 and 10
    // make five, and the original frame makes six; tick 11 is again 0.1 s after the last one.
    ASSERT_EQ(frames.size(), 6u);
    for (const auto& f : frames)
        EXPECT_EQ(f, frame);
    stopAndWait();
    // A stop drops the kept frame and its age, so the next capture cannot begin by resending a
    // picture from this one.
    EXPECT_FALSE(recorder->lastFrame().buffer);
    EXPECT_EQ(recorder->lastFrame().interval, 0);
}

TEST_F(CaptureLifecycleTest, FramesEveryTenthOfASecondAreNeverResent)
{
    startAndWait();
    for (int i = 0; i < 8; ++i) {
        // Each new frame starts the age again. With 100 ms between frames it gets to 0.1 s and not
        // to 0.2 s, so the eight frames received are the eight delivered.
        deliverFrame(lifecycleFrame(qRgb(i, i, i)));
        clock.advance(100ms);
    }
    EXPECT_EQ(receiver->count(), 8);
}

TEST_F(CaptureLifecycleTest, NothingIsResentWithoutAFrameAndTimeMovesWithoutAController)
{
    startAndWait();
    // Ten ticks without a frame: there is nothing to send again yet.
    clock.advance(1000ms);
    EXPECT_EQ(receiver->count(), 0);
    deliverFrame(lifecycleFrame(qRgb(9, 9, 9)));
    const double first = recorder->lastFrame().interval;
    recorder->setDesktopCaptureController(nullptr);
    clock.advance(200ms);
    // The age goes on growing from the value read before the controller was removed: two more
    // ticks of 0.1 s give 0.2. The tolerance allows for adding up floating-point steps.
    EXPECT_NEAR(recorder->lastFrame().interval - first, 0.2, 0.01);
    // The same 200 ms would have brought a resend with a controller set, so the count staying at 1
    // shows that none reaches the old receiver.
    EXPECT_EQ(receiver->count(), 1);
}

TEST_F(CaptureLifecycleTest, AudioFromAWorkerReachesTheModuleOnTheMainThread)
{
    // 480 samples of 2 bytes in 2 channels make 480 × 2 × 2 = 1920 bytes, so the size agrees with
    // the format passed along.
    const QByteArray packet(1920, 'p');
    std::thread worker([&] { recorder->handleAudioData(packet, 480, 2, 48000); });
    // The main thread is blocked in this join. The worker must therefore be able to post the
    // packet and return; if it waited for the main thread, neither would go on.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->packets.size() == 1; }, testsupport::waitBound(5000)));
    const auto& p = speaker->packets[0];
    EXPECT_TRUE(p.onMainThread);
    EXPECT_EQ(p.bytes, packet);
    EXPECT_EQ(p.samples, 480);
    EXPECT_EQ(p.bytesPerSample, 2);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 48000);
    // On the main thread it arrives before the call returns.
    recorder->handleAudioData(packet, 480, 2, 48000);
    EXPECT_EQ(speaker->packets.size(), 2u);
}

TEST_F(CaptureLifecycleTest, AStartWithoutASelectionIsAnError)
{
    // SetUp selected a display but no window. The missing selection is judged by the capture type,
    // so the display does not help here.
    recorder->captureType = CaptureType::window;
    ScreenRecorder::StartResult result{};
    QString error;
    bool done = false;
    recorder->start([&](ScreenRecorder::StartResult r, const QString& e) {
        result = r;
        error = e;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000)));
    EXPECT_EQ(result, ScreenRecorder::StartResult::noSelection);
    EXPECT_EQ(error, QStringLiteral("No window selected."));
    EXPECT_FALSE(recorder->isRunning);
    // Keeps the event loop running a little longer, so a start that was wrongly queued would have
    // time to show up in the log.
    QTest::qWait(50);
    EXPECT_EQ(streams->count("start"), 0);
}

TEST_F(CaptureLifecycleTest, TwoStopsStopTheEngineOnceAndAStartDuringAStopStartsAfterIt)
{
    startAndWait();
    EXPECT_EQ(reports.count("sck开始捕获 start()"), 1);
    // A second start changes nothing.
    bool again = false;
    recorder->start([&](ScreenRecorder::StartResult r, const QString&) {
        again = r == ScreenRecorder::StartResult::alreadyRunning;
    });
    // Checked without turning the event loop, so the answer to a second start has to come before
    // start() returns.
    EXPECT_TRUE(again);

    // With the gate closed the stream's stop blocks, which holds the recorder in its stopping
    // state while the next three calls arrive.
    gate->close();
    std::vector<int> order;
    recorder->stop([&] { order.push_back(1); });
    recorder->stop([&] { order.push_back(2); });
    bool started = false;
    recorder->start([&](ScreenRecorder::StartResult r, const QString&) {
        started = r == ScreenRecorder::StartResult::started;
        order.push_back(3);
    });
    // A selection change while stopping reaches no engine.
    recorder->setIsFluency(true);
    QTest::qWait(50);
    EXPECT_TRUE(order.empty());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, testsupport::waitBound(5000)));
    // Both stops get their callback, in the order they were asked for, though the stream is
    // stopped once. The start answers last because it waits for that stop.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("start") == 2; }, testsupport::waitBound(5000)));
    // The whole sequence shows that the streams do not overlap: the first is stopped and has its
    // audio and screen outputs removed before the second gets its own.
    EXPECT_EQ(streams->snapshot(), (std::vector<std::string>{"add screen", "add audio", "start", "stop", "remove audio",
                                                             "remove screen", "add screen", "add audio", "start"}));
    EXPECT_EQ(reports.count("sck 执行stop()"), 1);
    EXPECT_EQ(reports.count("sck 更新配置"), 0);
    // Nothing to stop: no log.
    stopAndWait();
    // The call before this stopped the second capture and logged it. This one finds nothing
    // running, yet still calls back, and the count stays at 2 and does not reach 3.
    stopAndWait();
    EXPECT_EQ(reports.count("sck 执行stop()"), 2);
}

// As the process quits the capture ends before anything it delivers to goes:
// samples the stream still queued are not made into frames, no frame reaches
// the receiver once the shutdown has returned, and nothing starts again.
TEST_F(CaptureLifecycleTest, ShutdownEndsTheCaptureBeforeItReturns)
{
    startAndWait();
    // A plain pointer the test goes on using after the shutdown, so whatever owns the queue has to
    // stay alive until the recorder is destroyed in TearDown.
    rt::SerialQueue* queue = nullptr;
    std::shared_ptr<CaptureStreamOutput> output;
    {
        std::lock_guard lock(streams->mutex);
        queue = streams->screenQueue;
        output = streams->screenOutput;
    }
    ASSERT_TRUE(queue && output);
    // The stream's own thread queues a sample after another, each scaled
    // before it is handed on, until the stream is stopped.
    std::atomic<bool> streaming{true};
    std::atomic<int> queued{0};
    std::thread stream([&] {
        ScreenSample sample;
        sample.status = FrameStatus::complete;
        // The content is 1000 × 600 while the picture is 640 × 352, so the sample does not fit as
        // it stands.
        sample.contentRect = QRectF(0, 0, 1000, 600);
        sample.scaleFactor = 1;
        sample.image = lifecycleFrame(qRgb(20, 120, 220));
        while (streaming) {
            // The job copies the output and the sample, so both stay valid however late the queue
            // gets to it.
            queue->async([output, sample] { output->didOutputScreenSample(sample); });
            ++queued;
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->count() >= 3; }, testsupport::waitBound(5000)));
    recorder->shutdown();
    // Read directly after the shutdown without turning the event loop, so a frame still on its way
    // to the receiver would raise the count later and fail the check.
    const int delivered = receiver->count();
    const int queuedAtShutdown = queued;
    // The stream goes on queueing for a while (a thread that missed the stop).
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued > queuedAtShutdown + 20; }, testsupport::waitBound(5000)));
    streaming = false;
    stream.join();
    // The empty job runs after the samples queued before it, so they have all been handled when
    // this returns. The events processed next let through anything they posted to the main thread.
    queue->sync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver->count(), delivered) << "a frame was delivered after the shutdown";
    EXPECT_EQ(streams->count("stop"), 1);

    std::optional<ScreenRecorder::StartResult> again;
    // After a shutdown a start still answers its caller, but with cancelled, and no second stream
    // start appears.
    recorder->start([&](ScreenRecorder::StartResult r, const QString&) { again = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, testsupport::waitBound(5000)));
    EXPECT_EQ(*again, ScreenRecorder::StartResult::cancelled);
    EXPECT_EQ(streams->count("start"), 1);
}

TEST_F(CaptureLifecycleTest, ReconfigurationUpdatesAHealthyStreamAndRestartsADeadOne)
{
    recorder->setIsFluency(true); // not running: nothing
    EXPECT_EQ(reports.count("sck 更新配置"), 0);
    startAndWait();
    // Empties the log, so the counts below begin at zero and leave out the calls made by the
    // start.
    streams->takeCalls();
    recorder->setIsFluency(false);
    recorder->setIsFluency(true); // coalesced with the first
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("update filter") == 1; }, testsupport::waitBound(5000)));
    QTest::qWait(50);
    // Two changes made without turning the event loop in between end in one pair of calls. The
    // filter comes after the configuration, so waiting for the filter means both are in.
    EXPECT_EQ(streams->takeCalls(), (std::vector<std::string>{"update configuration", "update filter"}));
    EXPECT_EQ(reports.count("sck 更新配置"), 1);

    // A lost window: the recovery picks the application's other window, and
    // the dead stream is stopped and started again on it.
    const std::int32_t pid = std::int32_t(::getpid()); // a process that runs
    // Moving the running capture to window 5 is itself a reconfiguration. It is waited for and
    // cleared away, so the single start seen later belongs to the recovery.
    recorder->captureType = CaptureType::window;
    recorder->setSelectedWindow(lifecycleWindow(5, pid, "Deck", QRectF(0, 0, 800, 600)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("update filter") == 1; }, testsupport::waitBound(5000)));
    streams->takeCalls();
    recorder->observedWindowPID = pid;
    recorder->observedWindowTitle = QStringLiteral("Deck");
    {
        std::lock_guard lock(server->mutex);
        // Window 5 is missing from the content, and window 6 has the same process and a title that
        // contains the observed "Deck", so it is the one recovery can take.
        server->content->windows = {lifecycleWindow(6, pid, "Deck - Copy", QRectF(10, 10, 700, 500))};
    }
    failStream(CaptureError{CaptureError::NoCaptureSource, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("start") == 1; }, testsupport::waitBound(5000)));
    EXPECT_EQ(reports.count("sck 捕获异常恢复切换窗口"), 1);
    EXPECT_EQ(reports.count("sck 更新配置 didStopWithError 停止捕获 重新start"), 1);
    EXPECT_EQ(recorder->selectedWindow()->windowID, 6u);
    EXPECT_EQ(recorder->currentCaptureWindowFrame, QRectF(10, 10, 700, 500));
    EXPECT_TRUE(recorder->isRunning);
    // Recovery found a window, so the shared one is not marked as closed and the share goes on.
    EXPECT_FALSE(recorder->isWinClosed.value());
    const auto records = reports.records();
    const auto it = std::find_if(records.begin(), records.end(),
                                 [](const nlohmann::json& r) { return r["message"] == "sck 捕获异常恢复切换窗口"; });
    ASSERT_NE(it, records.end());
    EXPECT_EQ((*it)["selectedWindowID"], 5);
    EXPECT_EQ((*it)["targetWindowID"], 6);
    // The test set an observed process and title but no observed window id; the report writes -1
    // for the missing id.
    EXPECT_EQ((*it)["observedWindowID"], -1);
    EXPECT_EQ((*it)["width"], 700);
}

TEST_F(CaptureLifecycleTest, AFailedDisplayCaptureEndsTheShareOnce)
{
    int ends = 0;
    bool stoppedFirst = false;
    QVariantMap info;
    QObject context;
    rt::NotificationCenter::defaultCenter().observe(ScreenRecorder::endShareNotification, &context,
                                                    [&](const rt::Notification& n) {
                                                        ++ends;
                                                        info = n.userInfo;
                                                        // The state is read inside the observer because its
                                                        // order matters: when the share is said to end, the
                                                        // recorder has already stopped and the window is
                                                        // already marked closed.
                                                        stoppedFirst = !recorder->isStopping && !recorder->isRunning &&
                                                                       recorder->isWinClosed.value();
                                                    });
    // A window is selected too: a display capture never moves to it.
    recorder->setSelectedWindow(lifecycleWindow(5, 77, "Other", QRectF(0, 0, 800, 600)));
    startAndWait();
    failStream(CaptureError{CaptureError::NoCaptureSource, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, testsupport::waitBound(5000)));
    // Leaves time for a second notification, which the repeated count below would catch.
    QTest::qWait(50);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(stoppedFirst);
    EXPECT_EQ(info.value("shareEndReason").toString(), QStringLiteral("windowClosed"));
    EXPECT_EQ(reports.count("sck startCapture捕获到异常"), 1);
    EXPECT_EQ(reports.count("sck startCapture捕获到异常 结束投屏"), 1);
    // Still the first start, so the failed display capture was not restarted on the selected
    // window.
    EXPECT_EQ(streams->count("start"), 1);
}

TEST_F(CaptureLifecycleTest, RecoveryRules)
{
    const std::int32_t pid = 77;
    const auto full = lifecycleWindow(10, pid, "Slide Show", QRectF(0, 0, 1920, 1080), 0);
    const auto tool = lifecycleWindow(11, pid, "Presenter tools", QRectF(100, 100, 600, 400), 3);
    const auto editor = lifecycleWindow(12, pid, "Deck - Keynote", QRectF(50, 50, 1400, 900), 0);
    const auto stranger = lifecycleWindow(13, pid + 1, "Deck", QRectF(50, 50, 1400, 900), 0);
    // Builds a state whose source is window 12 of process 77, with the active window and the
    // closed and minimised flags left to the caller.
    const auto presenting = [](std::int32_t active, bool closed = false, bool minimized = false) {
        return SharedWindowState(12, active, 77, "Deck", QRectF(), true, minimized, closed, false, true, std::nullopt);
    };

    // A slide show: the full-screen window before the floating tool window.
    recorder->observedWindowID = 12;
    recorder->sharedWindowState.accept(presenting(12));
    // The tool window comes first in the list and has the higher layer, 3 against 0, but at 600 ×
    // 400 it does not fill the 1920 × 1080 screen. Neither list order nor layer beats filling the
    // screen.
    EXPECT_EQ(recorder->recoveryWindow({tool, full, editor}, pid)->windowID, 10u);
    EXPECT_EQ(recorder->presentationRecoveryWindow({tool, editor}), std::nullopt);
    // Two full-screen windows: the higher layer; then the larger area.
    auto fullHigh = lifecycleWindow(14, pid, "Show", QRectF(0, 0, 1920, 1080), 5);
    EXPECT_EQ(recorder->presentationRecoveryWindow({full, fullHigh})->windowID, 14u);
    // Both windows are on layer 0, so area decides: 1918 × 1078 is 2,067,604 and 1920 × 1080 is
    // 2,073,600. The smaller one is passed first to show that order plays no part.
    auto fullSmaller = lifecycleWindow(15, pid, "Show", QRectF(1, 1, 1918, 1078), 0);
    EXPECT_EQ(recorder->presentationRecoveryWindow({fullSmaller, full})->windowID, 10u);
    // The active window covering the screen is taken even when it is the observed one.
    recorder->observedWindowID = 10;
    recorder->sharedWindowState.accept(presenting(10));
    // Window 14 has layer 5 and would win by the rule above, but being the active window comes
    // before the layer.
    EXPECT_EQ(recorder->presentationRecoveryWindow({full, fullHigh})->windowID, 10u);

    // A closed window is never replaced.
    recorder->sharedWindowState.accept(presenting(12, true));
    EXPECT_EQ(recorder->recoveryWindow({full, editor}, pid), std::nullopt);

    // Titles: trimmed, contained, never an empty one; other processes never count.
    recorder->sharedWindowState.accept(std::nullopt);
    recorder->observedWindowID.reset();
    recorder->observedWindowTitle = QStringLiteral(" Deck \n");
    auto untitled = lifecycleWindow(16, pid, "   ", QRectF(0, 0, 800, 600));
    // The title trims to "Deck", which "Deck - Keynote" contains. The blank title trims to an
    // empty string, which any text contains, so it has to be ruled out separately. The stranger's
    // title matches exactly, but its process is 78.
    EXPECT_EQ(recorder->recoveryWindow({untitled, stranger, editor}, pid)->windowID, 12u);
    EXPECT_EQ(recorder->recoveryWindow({untitled, stranger}, pid), std::nullopt);

    EXPECT_TRUE(ScreenRecorder::isNoCaptureSourceError(CaptureError{-3815, {}}));
    EXPECT_FALSE(ScreenRecorder::isNoCaptureSourceError(CaptureError{-3801, {}}));
    EXPECT_TRUE(ScreenRecorder::isProcessAlive(std::int32_t(::getpid())));
    // On POSIX a signal sent to process 0 goes to the caller's own group and succeeds, so a bare
    // signal probe would take 0 for a living process.
    EXPECT_FALSE(ScreenRecorder::isProcessAlive(0));
}
