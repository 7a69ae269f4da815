// The capture controller over test cameras, a scripted desktop source and a
// scripted cursor.

#include "MediaFakes.h"

#include "media/CameraVideoCapturer.h"
#include "media/CaptureDevice.h"
#include "media/GstCaptureDeviceProvider.h"
#include "media/MouseDataHandler.h"
#include "media/RoomDevicePortrait.h"
#include "media/RtcCaptureController.h"

#include "../webrtc/LoopbackPeers.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "runtime/NotificationCenter.h"
#include "support/ManualClock.h"
#include "webrtc/VideoSource.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mediatest;
using webrtctest::waitUntil;
using nlohmann::json;

namespace {

// Stands in for the host's log: keeps each entry the controller reports so tests can check it word
// for word. Every access takes the mutex, so entries may arrive from a thread other than the
// test's, and readers get copies instead of references into the vector.
class LogRecorder {
public:
    // The returned function holds a bare pointer to this recorder, so the recorder has to outlive
    // whatever may still call it.
    RtcCaptureController::ReportLog callback()
    {
        return [this](const json& d) {
            std::lock_guard lock(mutex_);
            entries_.push_back(d);
        };
    }
    // An entry without a "message" key counts as having an empty one, so it is skipped rather than
    // throwing.
    std::vector<json> withMessage(const std::string& message) const
    {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (const auto& e : entries_)
            if (e.value("message", "") == message)
                out.push_back(e);
        return out;
    }
    std::vector<json> all() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<json> entries_;
};

// Counts the frames a sink receives and keeps the last one.
struct FrameSink {
    // The default member initialisers have run by now, so source, mutex and frames exist before
    // the lambda that uses them is registered. The lambda keeps a pointer to this object, which
    // stays valid because the mutex member rules out copying and moving.
    FrameSink()
    {
        source->addSink([this](const rtc::VideoFrame& f) {
            std::lock_guard lock(mutex);
            frames.push_back(f);
        });
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Before the first frame this gives a default-constructed frame, so a test can poll its width
    // in a wait loop without checking the count first.
    rtc::VideoFrame last()
    {
        std::lock_guard lock(mutex);
        return frames.empty() ? rtc::VideoFrame() : frames.back();
    }
    std::shared_ptr<rtc::VideoSource> source = std::make_shared<rtc::VideoSource>();
    std::mutex mutex;
    std::vector<rtc::VideoFrame> frames;
};

// Builds a fresh controller for each test on fake backends. The test keeps shared handles to the
// state behind the fakes, so it can script a device, desktop or cursor after the controller has
// been created.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest()
    {
        RtcCaptureController::Backends backends;
        backends.devices = provider;
        // The factory may run at any later time and makes a new source on each call. All of them
        // work on the same shared state, which is how a test sees calls made on a source it never
        // holds itself.
        backends.desktopSource = [this] { return std::make_unique<FakeDesktopSource>(desktop); };
        backends.cursorSource = [this] { return std::make_unique<FakeCursorSource>(cursor); };
        controller = RtcCaptureController::create(log.callback(), backends);
    }
    ~ControllerTest() override
    {
        // Stop first, then flush, so that work still queued on the capturer is finished while the
        // log and the fakes it uses are alive.
        if (controller) {
            controller->stopCapture();
            controller->capturer()->flush();
        }
        // Notifications posted from capture threads arrive here, not in the next test.
        QCoreApplication::processEvents();
    }

    // Marks the controller as driving the room-device camera (a start that finds no format).
    void useRoomDeviceCamera(bool byom)
    {
        // The camera has no formats, so the start fails and nothing runs, yet the controller still
        // remembers which camera it was given. Only the name decides: one containing "byom"
        // switches the room-device treatment on, and "Plain" switches it off again.
        controller->startCapture(deadCamera(byom ? QStringLiteral("ZUVANOR byom Camera") : QStringLiteral("Plain"), {}));
        ASSERT_EQ(controller->isBYOMCameraDevice(), byom);
    }

    // Declaration order matters here: members are destroyed in reverse, so the controller goes
    // first and the log its callback points to goes last.
    LogRecorder log;
    std::shared_ptr<FakeDeviceProvider> provider = std::make_shared<FakeDeviceProvider>();
    std::shared_ptr<FakeDesktopSource::Shared> desktop = std::make_shared<FakeDesktopSource::Shared>();
    std::shared_ptr<FakeCursorSource::Shared> cursor = std::make_shared<FakeCursorSource::Shared>();
    std::shared_ptr<RtcCaptureController> controller;
};

// Builds a format with a single rate range from 1 to maxFps. Tests that need several ranges
// replace the list afterwards.
CaptureDeviceFormat fmt(int w, int h, const char* pixelFormat, double maxFps = 30.0)
{
    return {w, h, QString::fromLatin1(pixelFormat), {{1.0, maxFps}}};
}

} // namespace

// --- Choosing the camera, its format and its rate ------------------------------------

TEST_F(ControllerTest, FormatChoiceTakesTheNearestSizeAndBreaksTiesByPixelFormat)
{
    struct Case {
        const char* name;
        int width, height;
        bool roomDevice;
        std::vector<CaptureDeviceFormat> formats;
        int expected; // index, -1 for none
    };
    // Each row isolates one rule. In "distance beats preference" the MJPG format matches exactly
    // while the YUY2 one is 80 lines too tall, so the preferred pixel format loses. In the extreme
    // row the side differences add up to 4294967295 for both 1x1 and 2x2, which a 32-bit int
    // cannot hold. The result is a tie, and YUY2 wins it.
    const std::vector<Case> cases = {
        {"nearest size", 1280, 720, false, {fmt(640, 480, "YUY2"), fmt(1280, 720, "MJPG"), fmt(1920, 1080, "YUY2")}, 1},
        {"tie: a later preferred format wins", 1280, 720, false, {fmt(1280, 720, "MJPG"), fmt(1280, 720, "YUY2")}, 1},
        {"tie: an earlier preferred format stays", 1280, 720, false, {fmt(1280, 720, "NV12"), fmt(1280, 720, "MJPG")}, 0},
        {"tie: two preferred, the later wins", 1280, 720, false, {fmt(1280, 720, "YUY2"), fmt(1280, 720, "NV12")}, 1},
        {"tie: neither preferred keeps the first", 1280, 720, false, {fmt(1280, 720, "MJPG"), fmt(1280, 720, "RGB")}, 0},
        {"distance beats preference", 1280, 720, false, {fmt(1280, 720, "MJPG"), fmt(1280, 800, "YUY2")}, 0},
        {"room device: portrait target compared turned", 720, 1280, true, {fmt(720, 1280, "NV12"), fmt(1280, 720, "MJPG")}, 1},
        {"other camera: portrait target as it is", 720, 1280, false, {fmt(720, 1280, "NV12"), fmt(1280, 720, "MJPG")}, 0},
        {"no formats", 1280, 720, false, {}, -1},
        {"extreme target", 2147483647, -2147483647 - 1, false, {fmt(1, 1, "MJPG"), fmt(2, 2, "YUY2")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This sets the controller's own state, and that state decides whether a portrait target
        // is turned. The camera passed to the selection below is named "cam" in every row, so its
        // name plays no part. With the flag on, 720x1280 is compared as 1280x720 and the second
        // format is the exact match.
        useRoomDeviceCamera(c.roomDevice);
        controller->setVideoTargetWidth(c.width, c.height, 30, 0);
        const auto chosen = controller->selectFormatForDevice(*deadCamera(QStringLiteral("cam"), c.formats));
        if (c.expected < 0) {
            EXPECT_FALSE(chosen);
        } else {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(*chosen, c.formats[std::size_t(c.expected)]);
        }
    }
}

// The fastest maximum among all ranges counts, wherever it stands in the list: 15, 25 and 20 give
// 25. The target then caps it, so 60 becomes 30 for a target of 30. Fractions are cut off rather
// than rounded, so 29.97 gives 29, and a format without ranges gives 0.
TEST_F(ControllerTest, FrameRateIsTheFastestRateCappedAtTheTargetAndTruncated)
{
    struct Case {
        int target;
        std::vector<FrameRateRange> ranges;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {30, {{1, 60}}, 30},
        {30, {{1, 15}}, 15},
        {60, {{1, 30}}, 30},
        {30, {{5, 29.97}}, 29},
        {30, {{1, 15}, {1, 25}, {1, 20}}, 25},
        {30, {}, 0},
    };
    for (const auto& c : cases) {
        controller->setVideoTargetWidth(1280, 720, c.target, 0);
        CaptureDeviceFormat format = fmt(1280, 720, "YUY2");
        // Replaces the default range from fmt, so that the row with an empty list really tests a
        // format without any rates.
        format.videoSupportedFrameRateRanges = c.ranges;
        EXPECT_EQ(controller->selectFpsForFormat(format), c.expected) << c.target;
    }
}

TEST_F(ControllerTest, WithoutAFrontCameraTheFirstCameraIsTaken)
{
    // With no cameras listed there is nothing to fall back on, and the result is null.
    EXPECT_EQ(controller->findDeviceForPosition(2), nullptr);
    auto a = testCamera(QStringLiteral("A"), 160, 120, 30);
    auto b = testCamera(QStringLiteral("B"), 160, 120, 30);
    provider->devices = {a, b};
    EXPECT_EQ(controller->findDeviceForPosition(2), a);
    // The front camera is deliberately the second in the list, so finding it shows that the
    // position is matched before the fallback to the first camera applies.
    b->position = CaptureDevice::positionFront;
    EXPECT_EQ(controller->findDeviceForPosition(2), b);
    // The odd capitals show that the name match ignores case. A null device is accepted and counts
    // as an ordinary camera.
    EXPECT_TRUE(RtcCaptureController::isBYOMCameraDevice(deadCamera(QStringLiteral("Zuvanor ByOm Cam"), {}).get()));
    EXPECT_FALSE(RtcCaptureController::isBYOMCameraDevice(a.get()));
    EXPECT_FALSE(RtcCaptureController::isBYOMCameraDevice(nullptr));
}

TEST_F(ControllerTest, StartWithoutCameraOrFormatReportsAnErrorToItsCompletion)
{
    // The first round has no camera at all, the second has one without formats. Both must end in
    // the same error text and the same single log entry.
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        log.clear();
        provider->devices.clear();
        if (listed)
            provider->devices.push_back(deadCamera(QStringLiteral("No formats"), {}));
        std::mutex mutex;
        // The outer optional tells whether the completion handler ran, the inner one whether it
        // was given an error. A single optional could not tell "never called" from "called without
        // an error".
        std::optional<std::optional<QString>> result;
        controller->startCaptureCompletionHandler([&](std::optional<QString> error) {
            std::lock_guard lock(mutex);
            result = error;
        });
        // Lets the capturer's queued work finish before the result is read. The handler refers to
        // this round's locals, so it also must not run after the round ends.
        controller->capturer()->flush();
        std::lock_guard lock(mutex);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->has_value());
        const auto entries = log.withMessage("RtcCaptureController startCapture");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], (json{{"error", "No valid formats for device"},
                                    {"message", "RtcCaptureController startCapture"}}));
        EXPECT_FALSE(controller->capturer()->isRunning());
    }
}

// --- The camera -----------------------------------------------------------------------

TEST_F(ControllerTest, TestCameraStartsWithTheNotificationAndStops)
{
    provider->devices = {testCamera(QStringLiteral("Test camera"), 160, 120, 30)};
    FrameSink sink;
    controller->setDelegate(sink.source);
    // The target differs on purpose from the camera's only size, 160x120, so the checks below can
    // tell the chosen format from the requested one. The rate is 15 because the target caps the
    // camera's 30.
    controller->setVideoTargetWidth(176, 144, 15, 500);
    controller->setIsMirror(true);
    std::atomic<int> notifications{0};
    auto observation = rt::NotificationCenter::defaultCenter().observe(
        QStringLiteral("didCaptureVideoFrameNotify"), nullptr, [&](const rt::Notification&) { ++notifications; });

    std::atomic<int> started{0};
    std::optional<QString> startError;
    controller->startCaptureCompletionHandler([&](std::optional<QString> error) {
        // The error is stored before the atomic counter goes up. The test thread reads it only
        // after seeing the counter at 1, so the two threads never touch it at the same time.
        startError = error;
        ++started;
    });
    // The value is true once a start has been asked for and false again after frames have come in
    // and the notification has gone out, which is the reverse of what the name suggests.
    EXPECT_TRUE(controller->hasCaptured());
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
    EXPECT_FALSE(startError.has_value()) << startError->toStdString();
    // Waiting for three frames makes the single notification meaningful: it is posted once per
    // start, not once per frame.
    ASSERT_TRUE(waitUntil([&] { return notifications.load() == 1 && sink.count() >= 3; }));
    EXPECT_FALSE(controller->hasCaptured());
    EXPECT_EQ(sink.last().width(), 160);
    EXPECT_EQ(sink.last().height(), 120);
    EXPECT_EQ(controller->selectedSize(), QSizeF(160, 120));
    EXPECT_FALSE(controller->localView()->currentImage().isNull());
    EXPECT_TRUE(controller->capturer()->isMirrored());

    EXPECT_EQ(log.withMessage("RtcCaptureController  setVideoTargetWidth")[0],
              (json{{"message", "RtcCaptureController  setVideoTargetWidth"},
                    {"_targetWidth", 176},
                    {"_targetHeight", 144},
                    {"_targetFps", 15}}));
    const auto started_ = log.withMessage("RtcCaptureController startCapture");
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], (json{{"message", "RtcCaptureController startCapture"},
                                 {"_targetWidth", 160.0},
                                 {"_targetHeight", 120.0},
                                 {"_targetFps", 15}}));
    // The JSON library treats 160 and 160.0 as equal, so the comparison above would pass for an
    // integer too. This line is what pins the logged type to floating point.
    EXPECT_TRUE(started_[0]["_targetWidth"].is_number_float());
    const auto mirror = log.withMessage("RtcCaptureController  connections  设置镜像");
    ASSERT_EQ(mirror.size(), 1u);
    EXPECT_EQ(mirror[0]["isMirror"], true);
    EXPECT_EQ(mirror[0]["connectionsCount"], 1);

    std::atomic<bool> stopped{false};
    controller->stopCaptureWithCompletionHandler([&] { stopped = true; });
    ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    EXPECT_FALSE(controller->capturer()->isRunning());
    EXPECT_EQ(log.withMessage("RtcCaptureController  _capturer  stopCapture").size(), 1u);
    // The count is taken once the stop has completed. Events still queued are then run, and
    // neither a late frame nor a second notification may come out of them.
    const auto frames = sink.count();
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.count(), frames);
    EXPECT_EQ(notifications.load(), 1);
    // The observer refers to a local counter, so it has to be removed before this function
    // returns.
    observation.dispose();
}

TEST_F(ControllerTest, TargetChangesWaitForTheNextStart)
{
    provider->devices = {testCamera(QStringLiteral("Test camera"), 160, 120, 30)};
    // Both formats have to be there before the first start. Target 160x120 then picks the first
    // one, and only a later start with the new target picks 320x240.
    provider->devices[0]->formats.push_back({320, 240, QStringLiteral("I420"), {{1.0, 30.0}}});
    controller->setVideoTargetWidth(160, 120, 15, 0);
    controller->startCapture();
    // Makes sure the first start has finished with the old target before the target changes;
    // otherwise the test could not tell which of the two it used.
    controller->capturer()->flush();
    controller->setVideoTargetWidth(320, 240, 15, 0);
    EXPECT_EQ(controller->selectedSize(), QSizeF(320, 240)); // the target, until a start chooses
    FrameSink sink;
    controller->setDelegate(sink.source);
    ASSERT_TRUE(waitUntil([&] { return sink.count() >= 2; }));
    // The running camera still delivers the old size, although selectedSize already answers with
    // the new target.
    EXPECT_EQ(sink.last().width(), 160);
    // A second start without a stop in between is enough to choose the format again and move the
    // running capture to the new size.
    controller->startCapture();
    EXPECT_EQ(controller->selectedSize(), QSizeF(320, 240));
    controller->capturer()->flush();
    ASSERT_TRUE(waitUntil([&] { return sink.last().width() == 320; }));
}

// --- The room-device camera ----------------------------------------------------------------

TEST(RoomDevicePortrait, GeometryFollowsTheStoredShape)
{
    struct Case {
        const char* name;
        QSize source, stored, target;
        std::optional<RoomDevicePortrait::Geometry> expected;
    };
    using G = RoomDevicePortrait::Geometry;
    // The crop takes its shape from the stored size and the output takes its size from the target.
    // In the worked example 1080 * 720 / 1280 is 607.5, made the even 608, and (1920 - 608) / 2
    // gives x = 656. In the odd row the height 481 becomes 480, 480 * 9 / 17 gives 254, x = 193
    // drops to the even 192, and the output sides 7 and 15 are raised to 16.
    const std::vector<Case> cases = {
        {"worked example", {1920, 1080}, {720, 1280}, {720, 1280}, G{{720, 1280}, {656, 0, 608, 1080}}},
        {"landscape target uses the stored size", {1920, 1080}, {720, 1280}, {1280, 720}, G{{720, 1280}, {656, 0, 608, 1080}}},
        {"missing target side uses the stored one", {1920, 1080}, {720, 1280}, {0, 1600}, G{{720, 1600}, {656, 0, 608, 1080}}},
        {"odd and tiny sides", {641, 481}, {9, 17}, {7, 15}, G{{16, 16}, {192, 0, 254, 480}}},
        {"portrait source passes", {1080, 1920}, {720, 1280}, {720, 1280}, std::nullopt},
        {"landscape stored size", {1920, 1080}, {1280, 720}, {720, 1280}, std::nullopt},
        {"no stored size", {1920, 1080}, {0, 0}, {720, 1280}, std::nullopt},
        {"source too small", {15, 10}, {720, 1280}, {720, 1280}, std::nullopt},
        {"nearly square stored size", {1920, 1080}, {1000, 1001}, {720, 1280}, G{{720, 1280}, {420, 0, 1078, 1080}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = RoomDevicePortrait::geometry(c.source, c.stored, c.target);
        // Both must agree on whether there is a conversion at all. After this check, a geometry in
        // hand means the expected one can be dereferenced too.
        ASSERT_EQ(g.has_value(), c.expected.has_value());
        if (g) {
            EXPECT_EQ(g->output, c.expected->output);
            EXPECT_EQ(g->crop, c.expected->crop);
        }
    }
}

namespace {

// An I420 picture that is bright only in columns [from, to).
std::shared_ptr<rtc::VideoFrameBuffer> brightBand(int width, int height, int from, int to)
{
    // The cast makes the product a size_t rather than an int. Luma 16 is dark and 235 is bright,
    // far enough apart for a test to tell them by a simple threshold after scaling.
    std::vector<std::uint8_t> y(std::size_t(width) * height, 16);
    for (int row = 0; row < height; ++row)
        std::fill(y.begin() + row * width + from, y.begin() + row * width + to, 235);
    // Neutral chroma, shared by both colour planes. Halving the sides assumes even sizes, which
    // holds for every picture made here.
    std::vector<std::uint8_t> uv(std::size_t(width / 2) * (height / 2), 128);
    const std::uint8_t* planes[3] = {y.data(), uv.data(), uv.data()};
    const int strides[3] = {width, width / 2, width / 2};
    // The planes are local vectors that die on return, so the frame buffer needs its own copy of
    // them.
    return rtc::VideoFrameBuffer::copy(rtc::PixelFormat::I420, width, height, planes, strides);
}

} // namespace

TEST_F(ControllerTest, RoomDeviceFramesBecomePortraitFromTheCentredCrop)
{
    // Holds the time still, so the timestamp of the converted frame can be compared exactly with
    // the current time further down.
    testsupport::ManualClock clock;
    UserDefaults::set(QString::fromLatin1(Settings::currentVideoWidthKey), 720);
    UserDefaults::set(QString::fromLatin1(Settings::currentVideoHeightKey), 1280);
    FrameSink sink;
    controller->setDelegate(sink.source);
    controller->setVideoTargetWidth(720, 1280, 30, 0);
    useRoomDeviceCamera(true);

    // The band covers columns 656 to 1263, exactly the crop for a 720x1280 device. A crop that is
    // off-centre or too wide would bring dark columns in at the edges checked below.
    const auto landscape = brightBand(1920, 1080, 656, 656 + 608);
    controller->sendCameraFrame(landscape, 0);
    ASSERT_EQ(sink.count(), 1u);
    const auto portrait = sink.last();
    ASSERT_EQ(portrait.width(), 720);
    ASSERT_EQ(portrait.height(), 1280);
    EXPECT_EQ(portrait.buffer->format(), rtc::PixelFormat::I420);
    // The converted frame carries the clock's time, milliseconds scaled to nanoseconds, and not
    // the 0 that was passed in.
    EXPECT_EQ(portrait.timestampNs, rt::now().toMSecsSinceEpoch() * 1'000'000);
    // Only the band was kept: bright from edge to edge.
    for (int x : {1, 360, 718})
        EXPECT_GT(portrait.buffer->plane(0)[640 * portrait.buffer->stride(0) + x], 200) << x;

    const auto upright = brightBand(1080, 1920, 0, 10);
    controller->sendCameraFrame(upright, 1234);
    ASSERT_EQ(sink.count(), 2u);
    // A frame that is already portrait is passed on as the same buffer with its own timestamp, so
    // no conversion and no copy takes place.
    EXPECT_EQ(sink.last().buffer, upright);
    EXPECT_EQ(sink.last().timestampNs, 1234);

    controller->stopCaptureForExternalCameraFrames(); // keeps the room-device treatment
    controller->sendCameraFrame(landscape, 1);
    EXPECT_EQ(sink.last().height(), 1280);
    controller->stopCapture(); // ends it
    controller->sendCameraFrame(landscape, 1);
    EXPECT_EQ(sink.last().buffer, landscape);

    controller->sendCameraFrame(nullptr, 1);
    // Four frames in all: the converted one, the upright one, the one converted after the external
    // stop and the one passed on after the full stop. The null frame adds none.
    EXPECT_EQ(sink.count(), 4u);
    // Stored defaults outlive the fixture, so they are removed here to keep later tests from
    // seeing a device size they did not set.
    UserDefaults::remove(QString::fromLatin1(Settings::currentVideoWidthKey));
    UserDefaults::remove(QString::fromLatin1(Settings::currentVideoHeightKey));
}

// A stream of room-device frames makes one converter and reads the stored
// size about once a second, not per frame; a new size still takes effect.
TEST_F(ControllerTest, RoomDeviceFramePathKeepsItsConverterAndStoredSize)
{
    testsupport::ManualClock clock;
    UserDefaults::set(QString::fromLatin1(Settings::currentVideoWidthKey), 720);
    UserDefaults::set(QString::fromLatin1(Settings::currentVideoHeightKey), 1280);
    FrameSink sink;
    controller->setDelegate(sink.source);
    controller->setVideoTargetWidth(720, 1280, 30, 0);
    useRoomDeviceCamera(true);
    const auto& portrait = controller->roomDevicePortrait();
    // Setting up may already have read the stored size, so later checks count from this value
    // rather than from zero.
    const int readsAtStart = portrait.storedSizeReads();

    const auto landscape = brightBand(1920, 1080, 656, 656 + 608);
    // Thirty frames 10 ms apart cover 300 ms, which is less than one refresh period, so only the
    // first frame reads the stored size.
    for (int i = 0; i < 30; ++i) {
        controller->sendCameraFrame(landscape, 0);
        clock.advance(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(sink.count(), 30u);
    EXPECT_EQ(sink.last().height(), 1280);
    EXPECT_EQ(portrait.convertersMade(), 1);
    EXPECT_EQ(portrait.storedSizeReads(), readsAtStart + 1);

    // The device's video changes shape; seen once the stored size is read again.
    UserDefaults::set(QString::fromLatin1(Settings::currentVideoWidthKey), 360);
    UserDefaults::set(QString::fromLatin1(Settings::currentVideoHeightKey), 640);
    controller->setVideoTargetWidth(360, 640, 30, 0);
    // Moves exactly one refresh period on, enough for the next frame to read the stored size
    // again.
    clock.advance(RoomDevicePortrait::kStoredSizeRefresh);
    controller->sendCameraFrame(landscape, 0);
    EXPECT_EQ(sink.last().width(), 360);
    EXPECT_EQ(sink.last().height(), 640);
    // The output went from 720x1280 to 360x640, which needs a new converter. The crop stays the
    // same, because both sizes have the same 9:16 shape.
    EXPECT_EQ(portrait.convertersMade(), 2);
    EXPECT_EQ(portrait.storedSizeReads(), readsAtStart + 2);
    UserDefaults::remove(QString::fromLatin1(Settings::currentVideoWidthKey));
    UserDefaults::remove(QString::fromLatin1(Settings::currentVideoHeightKey));
}

TEST_F(ControllerTest, WithoutAStoredDeviceSizeRoomDeviceFramesPassUnchanged)
{
    // Removing the width alone is enough: with one side missing there is no stored shape to crop
    // to, and the frame goes through as the same buffer.
    UserDefaults::remove(QString::fromLatin1(Settings::currentVideoWidthKey));
    FrameSink sink;
    controller->setDelegate(sink.source);
    useRoomDeviceCamera(true);
    const auto landscape = brightBand(640, 360, 0, 10);
    controller->sendCameraFrame(landscape, 5);
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.last().buffer, landscape);
}

// --- Desktop --------------------------------------------------------------------------------

TEST_F(ControllerTest, PushedDesktopFramesBelow320By180AreLoggedAndDropped)
{
    FrameSink sink;
    // Nothing receives this frame, but it is still logged. That is why four entries are expected
    // below and the first row of the table is entry 1.
    controller->sendDesktopFrame(solidFrame(640, 360, Qt::red).buffer); // no sink yet
    controller->setShareDelegate(sink.source);
    struct Case {
        int width, height;
        bool delivered;
    };
    // Each side is checked separately: 319x1080 and 1920x179 have plenty of pixels but fail on one
    // side. The limit itself, 320x180, is still delivered.
    for (const Case& c : {Case{319, 1080, false}, Case{1920, 179, false}, Case{320, 180, true}}) {
        const auto before = sink.count();
        const auto frame = solidFrame(c.width, c.height, Qt::blue);
        controller->sendDesktopFrame(frame.buffer);
        EXPECT_EQ(sink.count(), before + (c.delivered ? 1 : 0)) << c.width << "x" << c.height;
        if (c.delivered) {
            EXPECT_EQ(sink.last().buffer, frame.buffer) << "passed on without a copy";
        }
    }
    const auto entries = log.withMessage("RtcCaptureController desktopCapturer 发送VideoFrame");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1]["width"], 319);
    EXPECT_EQ(entries[1]["height"], 1080);
    EXPECT_TRUE(entries[1]["timeStampNs"].is_number_float());
    // Nanoseconds since the epoch passed 1.6e18 in 2020, so this rules out a timestamp in
    // milliseconds or one counted from system start.
    EXPECT_GT(entries[1]["timeStampNs"].get<double>(), 1.6e18);
}

TEST_F(ControllerTest, DesktopOperationsReachTheDesktopCapturerAndAreLogged)
{
    // Before any share sink there is no desktop capturer.
    EXPECT_EQ(controller->selectDesktopSource(true, 0), RtcCaptureController::kNoDesktopCapturer);
    // An operation that finds no desktop capturer still leaves a log entry with the result -1. It
    // also makes the later failed switch entry 1 of its kind.
    EXPECT_EQ(log.withMessage("RtcCaptureController 切换屏幕捕获")[0],
              (json{{"message", "RtcCaptureController 切换屏幕捕获"}, {"desktopId", 0}, {"isScreen", true}, {"result", -1}}));
    EXPECT_EQ(controller->stopScreenShare(), RtcCaptureController::kNoDesktopCapturer);
    EXPECT_TRUE(desktop->calls.empty());

    FrameSink first;
    controller->setShareDelegate(first.source);
    controller->setupFluencyPreferred(true);
    EXPECT_TRUE(desktop->fluency);
    // The id reaches the source as the decimal 44040197, the value of 0x2a00005. Starting a screen
    // share also starts the mouse capture, and stopping it stops both, as the checks around it
    // show.
    EXPECT_EQ(controller->startScreenShare(0x2a00005, false), 0);
    EXPECT_TRUE(controller->mouseCapturer()->isCapturing());
    // The source's own error code has to come back to the caller and into the log unchanged, not
    // be folded into the general -1.
    desktop->selectResult = -2;
    EXPECT_EQ(controller->selectDesktopSource(true, 3), -2);
    EXPECT_EQ(desktop->calls, (std::vector<std::string>{"start window 44040197", "select screen 3"}));

    FakeDesktopSource::push(*desktop, solidFrame(800, 600, Qt::green));
    EXPECT_EQ(first.count(), 1u);
    FrameSink second;
    controller->setShareDelegate(second.source); // the same capturer, a new sink
    FakeDesktopSource::push(*desktop, solidFrame(100, 50, Qt::green)); // no size limit on captured frames
    // Setting a new sink replaces the old one rather than adding to it, so the first sink stays at
    // its single frame.
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(second.count(), 1u);

    EXPECT_EQ(controller->stopScreenShare(), 0);
    EXPECT_FALSE(controller->mouseCapturer()->isCapturing());
    // Detaches the share sink, so the frame pushed next reaches nobody and the count stays at 1.
    controller->resetCaptureSinks();
    FakeDesktopSource::push(*desktop, solidFrame(800, 600, Qt::green));
    EXPECT_EQ(second.count(), 1u);

    EXPECT_EQ(log.withMessage("RtcCaptureController 开始屏幕捕获")[0],
              (json{{"message", "RtcCaptureController 开始屏幕捕获"},
                    {"desktopId", 0x2a00005},
                    {"isScreen", false},
                    {"result", 0}}));
    EXPECT_EQ(log.withMessage("RtcCaptureController 切换屏幕捕获")[1]["result"], -2);
    // The last entry is taken because the early stop without a capturer logged one too, with the
    // result -1.
    EXPECT_EQ(log.withMessage("RtcCaptureController 停止屏幕捕获").back(),
              (json{{"message", "RtcCaptureController 停止屏幕捕获"}, {"result", 0}}));
    EXPECT_EQ(log.withMessage("RtcCaptureController 捕获高速鼠标").back()["result"], 0);
    EXPECT_EQ(log.withMessage("RtcCaptureController 停止捕获高速鼠标").back()["result"], 0);
}

TEST_F(ControllerTest, CursorPacketsGoToTheCursorHandler)
{
    testsupport::ManualClock clock;
    cursor->pointer = {QPoint(10, 10), true, 1};
    cursor->image = FakeCursorSource::pattern(8, 8, 1);
    auto handler = MouseDataHandler::create();
    auto channel = std::make_shared<FakeDataChannel>();
    handler->setDataChannel(channel);
    controller->setMouseHandler(handler);
    ASSERT_EQ(controller->startMouseCapture(), 0);
    // Advancing by zero fires what is already due without moving the time. The flush after it is
    // still needed, since firing only hands the work to another thread.
    clock.advance(std::chrono::milliseconds(0));
    controller->mouseCapturer()->flush(); // the looks run on the capturer's worker
    ASSERT_EQ(channel->sent().size(), 1u);
    EXPECT_EQ(channel->sent()[0].data[8 + 1], 1); // a picture message

    controller->resetCaptureSinks(); // drops the handler
    {
        // The capturer's worker reads the pointer state as well, so the test changes it only under
        // the same lock.
        std::lock_guard lock(cursor->mutex);
        cursor->pointer.position = QPoint(20, 20);
    }
    // The cursor has moved and time has passed, which would call for a new message. The unchanged
    // count shows that the dropped handler no longer gets any.
    clock.advance(std::chrono::milliseconds(100));
    controller->mouseCapturer()->flush();
    EXPECT_EQ(channel->sent().size(), 1u);
    EXPECT_EQ(controller->stopMouseCapture(), 0);
}

TEST(CaptureControllerWithoutLog, EveryOperationWorksWithoutALogCallback)
{
    auto provider = std::make_shared<FakeDeviceProvider>();
    auto desktop = std::make_shared<FakeDesktopSource::Shared>();
    auto cursor = std::make_shared<FakeCursorSource::Shared>();
    // Makes the cursor source fail to open, so the mouse capture has an error to report while the
    // screen share itself still works.
    cursor->canOpen = false;
    RtcCaptureController::Backends backends;
    backends.devices = provider;
    backends.desktopSource = [desktop] { return std::make_unique<FakeDesktopSource>(desktop); };
    backends.cursorSource = [cursor] { return std::make_unique<FakeCursorSource>(cursor); };
    auto controller = RtcCaptureController::create(nullptr, backends);
    controller->setVideoTargetWidth(640, 360, 30, 0);
    controller->startCapture();
    controller->stopCaptureForExternalCameraFrames();
    controller->stopCapture();
    // Even an empty sink sets up the desktop capturer. Without this call the start below would
    // return kNoDesktopCapturer instead of 0.
    controller->setShareDelegate({});
    // The result covers the desktop source only: it is 0 although the cursor source cannot open.
    EXPECT_EQ(controller->startScreenShare(1, true), 0);
    EXPECT_EQ(controller->startMouseCapture(), DesktopMouseCapturer::kNoDisplay);
    controller->sendDesktopFrame(solidFrame(640, 360, Qt::red).buffer);
    EXPECT_EQ(controller->stopScreenShare(), 0);
    // Lets the queued camera work finish before the controller and the fakes go out of scope.
    controller->capturer()->flush();
}

TEST(GstCaptureDeviceProvider, FormatsComeFromTheDeviceCaps)
{
    // The caps cover one rule each: a list of rates, JPEG reported as MJPG, a list of pixel
    // formats that becomes one format per entry, a repeated size and pixel format that is merged
    // into the earlier one, a range of sizes that is skipped, and an audio entry that is ignored.
    // Together they leave four formats.
    const auto formats = GstCaptureDeviceProvider::formatsFromCaps(QStringLiteral(
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 15/1 }; "
        "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)[ 5/1, 60/1 ]; "
        "video/x-raw, format=(string){ NV12, I420 }, width=(int)320, height=(int)240, framerate=(fraction)30/1; "
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)5/1; "
        "video/x-raw, format=(string)YUY2, width=(int)[ 1, 4096 ], height=(int)[ 1, 4096 ]; "
        "audio/x-raw, rate=(int)48000"));
    ASSERT_EQ(formats.size(), 4u);
    // fmt makes one range from 1 to 30 while this format has three, so equality evidently leaves
    // the rates out. They are therefore checked separately below.
    EXPECT_EQ(formats[0], fmt(640, 480, "YUY2"));
    // Two rates come from the first entry, 30 and 15, and the third, 5, from the later entry with
    // the same size and pixel format, appended in order.
    ASSERT_EQ(formats[0].videoSupportedFrameRateRanges.size(), 3u);
    EXPECT_DOUBLE_EQ(formats[0].videoSupportedFrameRateRanges[0].maxFrameRate, 30.0);
    EXPECT_DOUBLE_EQ(formats[0].videoSupportedFrameRateRanges[2].maxFrameRate, 5.0);
    EXPECT_EQ(formats[1], fmt(1280, 720, "MJPG"));
    EXPECT_DOUBLE_EQ(formats[1].videoSupportedFrameRateRanges[0].minFrameRate, 5.0);
    EXPECT_DOUBLE_EQ(formats[1].videoSupportedFrameRateRanges[0].maxFrameRate, 60.0);
    EXPECT_EQ(formats[2], fmt(320, 240, "NV12"));
    EXPECT_EQ(formats[3], fmt(320, 240, "I420"));
    // Text that cannot be parsed as caps gives an empty list, not an error the caller has to
    // handle.
    EXPECT_TRUE(GstCaptureDeviceProvider::formatsFromCaps(QStringLiteral("not caps at all")).empty());

    // The real monitor answers, with or without cameras.
    GstCaptureDeviceProvider monitor;
    for (const auto& device : monitor.captureDevices())
        EXPECT_FALSE(device->uniqueID.isEmpty());
}
