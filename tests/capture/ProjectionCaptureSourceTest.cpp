// The projected picture from the capture engine: what it captures for a
// window id or a screen, and that frames stop with it.

#include "CaptureFakes.h"

#include "capture/ProjectionCaptureSource.h"

#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <unistd.h>

using namespace capturetest;

namespace {

// Builds a source over a fake window server and fake streams, and keeps the filter of each stream
// it asks for. The factory lambda writes to mutex and filters through this, so both are declared
// before source and outlive it.
struct ProjectionCaptureFixture {
    ProjectionCaptureFixture()
    {
        const std::int32_t own = std::int32_t(::getpid());
        ShareableContent content;
        // Two screens side by side: the second begins at x = 1920, where the first ends. The first
        // application carries this process's id and the second the next number, so an exclusion by
        // process id can tell them apart.
        content.displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}, {2, 1280, 720, QRectF(1920, 0, 1280, 720)}};
        content.applications = {{"zuvanortouch", "ZuvanorTouch", own}, {"editor", "Editor", own + 1}};
        // The window belongs to the editor, so the applications must be filled in before this
        // line.
        content.windows = {{0x400001, QRectF(10, 10, 800, 600), "Notes", content.applications[1], 0, true}};
        windows->content = content;
        const auto inner = FakeCaptureStream::factory(streams);
        source = std::make_unique<ProjectionCaptureSource>(
            windows, [this, inner](const CaptureFilter& f, const CaptureConfiguration& c,
                                   std::weak_ptr<CaptureStreamOutput> d) {
                std::lock_guard guard(mutex);
                // Recorded before the stream is made, so filters[i] belongs to the i-th stream
                // asked for. A start refused earlier leaves no entry.
                filters.push_back(f);
                return inner(f, c, std::move(d));
            });
    }

    // One complete frame from the running stream.
    void pushFrame()
    {
        // The output is copied out under the lock and called after it is released, so whatever the
        // sample sets off may take the log's mutex itself. A stream must have been started first.
        std::shared_ptr<CaptureStreamOutput> output;
        {
            std::lock_guard guard(streams->mutex);
            output = streams->screenOutput;
        }
        // A fatal assertion here leaves pushFrame but not the test that called it.
        ASSERT_TRUE(output);
        QImage image(640, 360, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ScreenSample sample;
        sample.status = FrameStatus::complete;
        sample.contentRect = QRectF(0, 0, 640, 360);
        sample.scaleFactor = 1;
        sample.image = rtc::VideoFrameBuffer::fromImage(image);
        output->didOutputScreenSample(sample);
    }

    std::shared_ptr<FakeWindowServer> windows = std::make_shared<FakeWindowServer>();
    std::shared_ptr<FakeCaptureStream::Log> streams = std::make_shared<FakeCaptureStream::Log>();
    std::mutex mutex;
    std::vector<CaptureFilter> filters;
    std::unique_ptr<ProjectionCaptureSource> source;
    std::atomic<int> frames{0};
};

} // namespace

TEST(ProjectionCaptureSource, AWindowIdCapturesThatWindowAndAScreenLeavesOwnWindowsOut)
{
    ProjectionCaptureFixture f;
    const auto sink = [&f](const rtc::VideoFrame& frame) {
        if (frame.width() > 0)
            ++f.frames;
    };
    ASSERT_TRUE(f.source->start(0x400001, {}, sink));
    // Window id 0 means a screen, chosen by its display id written as text.
    ASSERT_TRUE(f.source->start(0, QStringLiteral("2"), sink));
    ASSERT_TRUE(f.source->start(0, {}, sink));
    // No listed window has this id, so the start fails before the factory is reached, and the
    // count below stays at three.
    EXPECT_FALSE(f.source->start(0x999, {}, sink)); // gone
    ASSERT_EQ(f.filters.size(), 3u);
    EXPECT_EQ(f.filters[0].type, CaptureType::window);
    EXPECT_EQ(f.filters[0].window.windowID, 0x400001u);
    EXPECT_EQ(f.filters[1].type, CaptureType::display);
    EXPECT_EQ(f.filters[1].display.displayID, 2u);
    // Of the two listed applications just the test's own is left out; the editor stays in the
    // picture.
    ASSERT_EQ(f.filters[1].excludedApplications.size(), 1u);
    EXPECT_EQ(f.filters[1].excludedApplications[0].processID, std::int32_t(::getpid()));
    EXPECT_EQ(f.filters[2].display.displayID, 1u); // no name: the primary

    // Without any content even the default screen cannot be found, so the start that worked above
    // now has to fail.
    f.windows->content.reset();
    EXPECT_FALSE(f.source->start(0, {}, sink));
}

TEST(ProjectionCaptureSource, FramesReachTheSinkUntilStop)
{
    ProjectionCaptureFixture f;
    ASSERT_TRUE(f.source->start(0, {}, [&f](const rtc::VideoFrame& frame) {
        if (frame.width() > 0)
            ++f.frames;
    }));
    f.pushFrame();
    // The frame need not have arrived when pushFrame returns, so the test waits with events
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.frames.load() >= 1; }));
    f.source->stop();
    EXPECT_EQ(f.streams->count("stop"), 1);
    // Taken after the first stop. The wait below gives a late or repeated frame 100 ms to show up
    // as a higher count.
    const int stopped = f.frames.load();
    f.source->stop(); // idempotent
    QTest::qWait(100);
    EXPECT_EQ(f.frames.load(), stopped);
}

// A picture that does not change is captured once; the device still gets it
// again, since that one frame can be lost before the link is up.
TEST(ProjectionCaptureSource, AnUnchangedPictureIsSentAgain)
{
    ProjectionCaptureFixture f;
    std::mutex seenMutex;
    // The addresses serve for comparison and are not followed, so it does not matter whether the
    // buffers still live.
    std::vector<const rtc::VideoFrameBuffer*> seen;
    ASSERT_TRUE(f.source->start(0x400001, {}, [&](const rtc::VideoFrame& frame) {
        std::lock_guard guard(seenMutex);
        seen.push_back(frame.buffer.get());
    }));
    f.pushFrame();
    // One picture was pushed, so the second and third entries must come from the source repeating
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard guard(seenMutex);
        return seen.size() >= 3;
    }));
    // Stop comes before the lock. The sink takes seenMutex too, so a stop that waits for a running
    // sink call would hang if the lock were already held.
    f.source->stop();
    std::lock_guard guard(seenMutex);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto* b) { return b && b == seen.front(); }));
}
