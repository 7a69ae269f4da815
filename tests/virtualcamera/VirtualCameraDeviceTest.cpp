// The camera device and its stream on the real stream thread, into a sink
// that records the frames: clients and the timer, formats, the published
// frame rate, the buffer pool, and running without the shared state.

#include "CameraLogLines.h"
#include "VcamTestSupport.h"

#include "com_yoq_virtualcamera_extension/FrameSink.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraDeviceSource.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraProviderSource.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraStreamSource.h"
#include "support/SurfaceScope.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sys/mman.h>
#include <thread>

using namespace vcamtest;
using vcam::FrameDuration;
using vcam::StreamProperty;
using vcam::VirtualCameraDeviceSource;

namespace {

using namespace std::chrono_literals;

// Runs the camera device with its real timer thread and checks what reaches the sink. Tests start
// and stop the stream, change its properties or the shared state word, and then look at device
// snapshots, log lines and recorded frames. Frames arrive on another thread, so the sink guards
// its record with a mutex and tests wait for a count or a condition with a time limit. The state a
// device should find at start-up has to be in place before the device is constructed.
struct SeenFrame {
    int width;
    int height;
    std::uint32_t centre;
    bool allZero;
    std::uint64_t presentationTimeNs;
};

// Records each frame; holds on to the buffers while told to.
class RecordingSink final : public vcam::FrameSink {
public:
    // Summarises the picture at once and keeps no reference to its buffer unless holding is on, so
    // that the buffer can go back to the pool. The all-zero test includes the alpha bytes.
    void sendSampleBuffer(const vcam::SampleBuffer& sample) override
    {
        const auto& p = *sample.pixels;
        std::lock_guard lock(mutex_);
        frames_.push_back({p.width, p.height, pixelAt(p, p.width / 2, p.height / 2), allBytesAre(p, 0),
                           sample.presentationTimeNs});
        if (holding_)
            held_.push_back(sample.pixels);
        arrived_.notify_all();
    }
    // Turning holding off drops the kept references, which is what frees the buffers for new
    // frames.
    void hold(bool on)
    {
        std::lock_guard lock(mutex_);
        holding_ = on;
        if (!on)
            held_.clear();
    }
    // Waits until `count` more frames than `after` arrived; the frames then.
    std::vector<SeenFrame> waitForFrames(std::size_t count, std::size_t after = 0)
    {
        std::unique_lock lock(mutex_);
        // The target is a total: waitForFrames(2, 5) waits for seven frames. After 20 seconds it
        // gives up and the caller gets whatever has arrived, earlier frames included, so the size
        // still needs a check.
        arrived_.wait_for(lock, 20s, [&] { return frames_.size() >= after + count; });
        return frames_;
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SeenFrame> frames_;
    std::vector<std::shared_ptr<vcam::PixelBuffer>> held_;
    bool holding_ = false;
};

// Polls every 5 ms. The condition is tried before the deadline is looked at, so it runs at least
// once, and one that turns true during the last sleep still counts.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Reads the monotonic clock directly, in nanoseconds, so the result can be compared with the
// presentation times of the frames.
std::uint64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

// Members are destroyed in reverse order, so the scope outlasts the log and the sink. Devices are
// locals of the tests and are gone before the sink they deliver to.
class VirtualCameraDeviceTest : public ::testing::Test {
protected:
    testsupport::SurfaceScope scope;
    CameraLogLines log;
    RecordingSink sink;
};

TEST(FrameInterval, FollowsTheWholeFrameRate)
{
    // The expected values match two whole-number divisions. For 1001/30000 the rate is 30000 /
    // 1001 = 29 and the interval 1000 / 29 = 34 ms. For 1/501 it is 1000 / 501 = 1 ms. A rate
    // below one counts as one, hence 1000 ms for 2/1 and 0/0, and -5/30 gives the same as 1/30.
    const std::pair<FrameDuration, int> cases[] = {
        {{1, 30}, 33},   {{1, 25}, 40},   {{1, 24}, 41}, {{1, 15}, 66},    {{1, 60}, 16}, {{1, 1}, 1000},
        {{1, 1000}, 1},  {{1, 500}, 2},   {{1, 501}, 1}, {{1001, 30000}, 34}, {{2, 1}, 1000}, {{0, 0}, 1000},
        {{-5, 30}, 33},
    };
    for (const auto& [duration, ms] : cases)
        EXPECT_EQ(vcam::frameInterval(duration).count(), ms) << duration.value << "/" << duration.timescale;
}

TEST_F(VirtualCameraDeviceTest, TheDeviceOffersFourFormatsAtTheStartUpRate)
{
    // The first round has an empty state word and expects the default of 30; the second publishes
    // 25.
    for (const std::uint32_t published : {0u, 25u}) {
        StateWordWriter word;
        if (published)
            word.set(1, published, 0, 0); // a rate counts whatever the state says
        else
            word.setWord(0);
        // Created after the word is set, because the formats take their rate at start-up and do
        // not follow later changes.
        vcam::VirtualCameraProviderSource provider(sink);
        auto& device = provider.deviceSource();
        EXPECT_EQ(device.localizedName(), "ZUVANOR BYOM Camera");
        const auto properties = device.deviceProperties(device.availableProperties());
        EXPECT_EQ(properties.model, "ZUVANOR BYOM Camera Desktop Source");
        EXPECT_EQ(properties.transportType, 0x76697274u);
        // A property that was not asked for stays unset in the answer.
        EXPECT_FALSE(device.deviceProperties({}).model);

        const int rate = published ? int(published) : 30;
        auto& stream = device.streamSource();
        const auto& formats = stream.formats();
        ASSERT_EQ(formats.size(), 4u);
        const vcam::FrameSize sizes[] = {{1920, 1080}, {1280, 720}, {640, 360}, {320, 180}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(formats[i].size, sizes[i]);
            EXPECT_EQ(formats[i].minFrameDuration, (FrameDuration{1, rate}));
            EXPECT_EQ(formats[i].maxFrameDuration, (FrameDuration{1, rate}));
        }
        const auto read = stream.streamProperties(stream.availableProperties());
        EXPECT_EQ(read.activeFormatIndex, 0);
        EXPECT_EQ(read.frameDuration, (FrameDuration{1, rate}));
        EXPECT_FALSE(stream.streamProperties({}).activeFormatIndex);
        EXPECT_TRUE(stream.authorizedToStartStream("any client"));
        EXPECT_FALSE(device.snapshot().hasTimer);

        EXPECT_TRUE(provider.connectClient("C1"));
        EXPECT_TRUE(provider.connectClient("C1"));
        provider.disconnectClient("C1");
        EXPECT_EQ(log.count("Client connected: C1"), 2);
        EXPECT_EQ(log.count("Client disconnected: C1"), 1);
        // The next round expects the same counts, so the lines of this one must not add to them.
        log.clear();
    }
}

TEST_F(VirtualCameraDeviceTest, StartsAndStopsAreCountedAndTheLastStopEndsTheTimer)
{
    VirtualCameraDeviceSource device("ZUVANOR BYOM Camera", sink);
    auto& stream = device.streamSource();
    // Two starts stand for two clients. Only the first one starts the timer and logs, which is why
    // the line names one client while the count is two.
    stream.startStream();
    stream.startStream();
    auto s = device.snapshot();
    EXPECT_EQ(s.activeClients, 2);
    EXPECT_TRUE(s.hasTimer);
    EXPECT_EQ(s.timerInterval, 33ms);
    EXPECT_EQ(log.count("Streaming started with 1 active client(s)."), 1);
    EXPECT_EQ(log.countStartingWith("Streaming started"), 1);

    stream.stopStream();
    s = device.snapshot();
    EXPECT_EQ(s.activeClients, 1);
    EXPECT_TRUE(s.hasTimer);
    EXPECT_EQ(log.count("Streaming stopped."), 0);
    sink.waitForFrames(2);

    stream.stopStream();
    s = device.snapshot();
    EXPECT_EQ(s.activeClients, 0);
    EXPECT_FALSE(s.hasTimer);
    EXPECT_EQ(log.count("Streaming stopped."), 1);
    const auto settled = sink.size();
    // 100 ms is about three periods of 33 ms, long enough for a timer that was still running to
    // deliver a frame.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.size(), settled) << "no frames after the last stop";

    // The count stays at zero and does not go negative, though the stop is logged again.
    stream.stopStream(); // more stops than starts
    EXPECT_EQ(device.snapshot().activeClients, 0);
    EXPECT_EQ(log.count("Streaming stopped."), 2);
}

TEST_F(VirtualCameraDeviceTest, FormatsChangeOnlyWhileIdle)
{
    VirtualCameraDeviceSource device("ZUVANOR BYOM Camera", sink);
    auto& stream = device.streamSource();
    // Valid indexes are 0 to 3, so these are the nearest values outside on either side.
    for (const long bad : {-1L, 4L}) {
        EXPECT_FALSE(device.setActiveFormatIndex(bad));
        EXPECT_EQ(log.count("Ignored unsupported active format index " + std::to_string(bad) + "."), 1);
    }

    // Index 7 fails the whole call: the duration beside it is ignored.
    const auto error = stream.setStreamProperties({7L, FrameDuration{1, 15}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Unable to access shared video surface (Unsupported active format index 7.).");
    EXPECT_EQ(stream.streamProperties({StreamProperty::frameDuration}).frameDuration, (FrameDuration{1, 30}));

    // The call returns an optional error, so false means success.
    EXPECT_FALSE(stream.setStreamProperties({2L, std::nullopt}));
    EXPECT_EQ(log.count("Active camera format changed to 640x360."), 1);
    stream.startStream();
    auto frames = sink.waitForFrames(1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().width, 640);
    EXPECT_EQ(frames.front().height, 360);

    // While streaming: another index is refused, yet the call succeeds.
    EXPECT_FALSE(stream.setStreamProperties({1L, std::nullopt}));
    EXPECT_EQ(log.count("Ignored active format change while streaming: current=640x360, requested=1280x720, clients=1."), 1);
    EXPECT_EQ(stream.streamProperties({StreamProperty::activeFormatIndex}).activeFormatIndex, 2);
    // Asking for the format already in use is accepted even while streaming, and it logs the
    // change line a second time.
    EXPECT_TRUE(device.setActiveFormatIndex(2));
    EXPECT_EQ(log.count("Active camera format changed to 640x360."), 2);

    // The last stop also puts the format back to index 0, so the next client begins at 1920x1080
    // and not at the size chosen before.
    stream.stopStream();
    EXPECT_EQ(device.snapshot().activeFormatIndex, 0);
    EXPECT_EQ(stream.streamProperties({StreamProperty::activeFormatIndex}).activeFormatIndex, 0);
}

TEST_F(VirtualCameraDeviceTest, TheTimerFollowsThePublishedRateAndTheClientsDuration)
{
    StateWordWriter word;
    VirtualCameraDeviceSource device("ZUVANOR BYOM Camera", sink);
    auto& stream = device.streamSource();
    stream.startStream();
    EXPECT_EQ(device.snapshot().timerInterval, 33ms);

    // The running timer must change without a restart, from 33 ms to 1000 / 25 = 40 ms. The change
    // is picked up asynchronously, so the test polls for it.
    word.set(1, 25, 1, 0);
    EXPECT_TRUE(eventually([&] { return device.snapshot().timerInterval == 40ms; }));
    EXPECT_EQ(stream.streamProperties({StreamProperty::frameDuration}).frameDuration, (FrameDuration{1, 25}));
    EXPECT_EQ(stream.formats().front().minFrameDuration, (FrameDuration{1, 30})) << "formats keep the start-up rate";

    word.set(1, 0, 7, 0); // a rate byte of 0 is one frame a second
    EXPECT_TRUE(eventually([&] { return device.snapshot().timerInterval == 1000ms; }));

    word.set(1, 60, 1, 0);
    EXPECT_TRUE(eventually([&] { return device.snapshot().timerInterval == 16ms; }));

    // A client's duration holds until the published rate changes again.
    EXPECT_FALSE(stream.setStreamProperties({std::nullopt, FrameDuration{1, 15}}));
    // The client's own duration applies at once, with no polling: 1000 / 15 = 66 ms.
    EXPECT_EQ(device.snapshot().timerInterval, 66ms);
    EXPECT_EQ(stream.streamProperties({StreamProperty::frameDuration}).frameDuration, (FrameDuration{1, 15}));
    // Lets three more frames pass while the published rate is still 60. Meeting that unchanged
    // rate again must not replace the client's 66 ms.
    sink.waitForFrames(3, sink.size());
    EXPECT_EQ(device.snapshot().timerInterval, 66ms);
    stream.stopStream();
}

TEST_F(VirtualCameraDeviceTest, FramesCarryThePublishedPictureAndTheMonotonicTime)
{
    auto publisher = makePublisher();
    // The picture is 1280x720 while the stream runs in its default 1920x1080, so the frames have
    // the stream's size and the centre pixel shows the published colour.
    publishSolid(*publisher, 1280, 720, 0xFF4080C0u);
    VirtualCameraDeviceSource device("ZUVANOR BYOM Camera", sink);
    // Taken before the start, so that it is a lower bound for the time of each frame.
    const auto before = monotonicNowNs();
    device.streamSource().startStream();
    const auto frames = sink.waitForFrames(3);
    device.streamSource().stopStream();
    ASSERT_GE(frames.size(), 3u);
    // More than three frames may have arrived; each one is checked, and the times must strictly
    // increase.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].width, 1920);
        EXPECT_EQ(frames[i].centre, 0xFF4080C0u);
        EXPECT_GE(frames[i].presentationTimeNs, before);
        EXPECT_LE(frames[i].presentationTimeNs, monotonicNowNs());
        if (i > 0) {
            EXPECT_GT(frames[i].presentationTimeNs, frames[i - 1].presentationTimeNs);
        }
    }
}

TEST_F(VirtualCameraDeviceTest, FiveBuffersInUseStopTheFramesUntilOneReturns)
{
    VirtualCameraDeviceSource device("ZUVANOR BYOM Camera", sink);
    // Holding has to begin before the stream starts, or early buffers would return to the pool.
    // Five frames then use it up, the sixth allocation fails and the sink stays at five.
    sink.hold(true);
    device.streamSource().startStream();
    ASSERT_TRUE(log.waitFor("Failed to produce a frame: Unable to allocate pixel buffer (-6689)."));
    EXPECT_EQ(sink.size(), 5u);
    sink.hold(false);
    // The total is seven: the five held frames already recorded and two new ones made with
    // returned buffers.
    EXPECT_GE(sink.waitForFrames(2, 5).size(), 7u);
    device.streamSource().stopStream();
}

TEST_F(VirtualCameraDeviceTest, WithoutTheSharedStateFramesAreBlackUntilItAppears)
{
    // The foreign page must exist before the device does, because the constructor already tries to
    // register and logs the failure checked below.
    ASSERT_TRUE(roomdevicetest::plantForeignStatePage());
    const std::string reason =
        "Unable to access shared video surface (Unable to register Darwin notify (" + std::to_string(EPROTO) + ").).";
    VirtualCameraDeviceSource device("ZUVANOR BYOM Camera", sink);
    EXPECT_EQ(log.count("Shared surface is unavailable during initialization. The extension will retry later. Error: " +
                        reason),
              1);
    EXPECT_FALSE(device.snapshot().hasReader);

    device.streamSource().startStream();
    const auto frames = sink.waitForFrames(3);
    ASSERT_GE(frames.size(), 3u);
    for (const auto& f : frames)
        EXPECT_TRUE(f.allZero);
    // The retry is still failing after three black frames, yet it is reported once and not for
    // each frame.
    EXPECT_EQ(log.count("Shared surface is still unavailable. Output remains black. Error: " + reason), 1);
    EXPECT_EQ(device.snapshot().configuredFrameRate, 30);

    // Removes the foreign page while the stream is running, so a later retry can register and the
    // device gets its reader without a restart.
    shm_unlink(("/" + surface::notificationName()).c_str());
    ASSERT_TRUE(log.waitFor("Shared surface became available."));
    EXPECT_TRUE(device.snapshot().hasReader);
    device.streamSource().stopStream();
    // Counted after the stop, so a line repeated by later frames would show up here.
    EXPECT_EQ(log.count("Shared surface became available."), 1);
}

} // namespace
