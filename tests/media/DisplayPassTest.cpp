// Frames reach video widgets in display passes, at most one per refresh
// interval. Every test here runs on the manual clock: time moves only when
// told, and no pass timer of the system clock runs between tests.

#include "media/RtcVideoSink.h"
#include "media/RtcVideoWidget.h"

#include "support/ManualClock.h"

#include "VideoTestWidgets.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace videotest;

namespace {

constexpr rt::Millis kInterval = RtcVideoSink::passInterval;

class DisplayPasses : public ::testing::Test {
protected:
    // Runs what waits on the GUI thread: a wake, the repaints it asked for.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static void render(RtcVideoSink& sink, int number)
    {
        const rtc::VideoFrame frame = numberedFrame(number);
        sink.renderFrame(&frame);
    }

    // A shown window of `count` 64x36 tiles side by side, painted once.
    static std::vector<PaintLog*> tiles(QWidget& window, int count)
    {
        std::vector<PaintLog*> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(new PaintLog(std::make_shared<RtcVideoSink>(), &window));
            made.back()->setGeometry(i * 64, 0, 64, 36);
        }
        window.resize(count * 64, 36);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        for (PaintLog* tile : made)
            tile->paints.clear();
        return made;
    }

    testsupport::ManualClock clock;
};

} // namespace

// Engine threads deliver frames to tiles of two windows: the first frames
// are shown at once, the many that follow within the interval wait, and
// the next passes show each tile's last 31 in turn, one paint per window
// and pass.
TEST_F(DisplayPasses, FramesFromThreadsWithinAnIntervalShareOnePass)
{
    QWidget windows[2];
    std::vector<PaintLog*> all;
    for (QWidget& window : windows)
        for (PaintLog* tile : tiles(window, 2))
            all.push_back(tile);
    const auto feed = [&](int from, int to) {
        std::vector<std::thread> engines;
        for (PaintLog* tile : all)
            engines.emplace_back([sink = tile->sink, from, to] {
                for (int n = from; n <= to; ++n)
                    render(*sink, n);
            });
        for (std::thread& engine : engines)
            engine.join();
    };

    feed(1, 1);
    settle();
    for (PaintLog* tile : all) {
        ASSERT_EQ(tile->paints.size(), 1u);
        EXPECT_EQ(tile->lastShown(), 1);
    }

    feed(2, 40);
    settle();
    for (PaintLog* tile : all)
        EXPECT_EQ(tile->paints.size(), 1u) << "painted before the interval ended";

    EventCount first(&windows[0]);
    EventCount second(&windows[1]);
    for (int newest = 10; newest <= 40; ++newest) {
        clock.advance(kInterval);
        settle();
        for (PaintLog* tile : all) {
            ASSERT_EQ(tile->paints.size(), std::size_t(newest - 8));
            EXPECT_EQ(tile->lastShown(), newest);
            EXPECT_TRUE(tile->paints.back().fresh);
        }
        EXPECT_EQ(first.of(QEvent::UpdateRequest), newest - 9);
        EXPECT_EQ(second.of(QEvent::UpdateRequest), newest - 9);
    }
    clock.advance(kInterval);
    settle();
    for (PaintLog* tile : all)
        EXPECT_EQ(tile->paints.size(), 32u) << "painted again without a new frame";
}

// A single stream's frame waits only when it follows the last pass within
// the interval; otherwise it is shown without a timer, and a timer that
// found nothing to show stops.
TEST_F(DisplayPasses, AFrameWaitsOnlyWhenItFollowsAPassWithinTheInterval)
{
    const struct {
        rt::Millis gap; // after the pass of the frame before
        bool atOnce;
    } cases[] = {
        {kInterval, true},
        {rt::Millis(33), true},
        {rt::Millis(5), false},
        {kInterval - rt::Millis(1), false},
    };
    QWidget window;
    PaintLog* tile = tiles(window, 1).front();
    int number = 0;
    for (const auto& c : cases) {
        clock.advance(rt::Millis(1000));
        render(*tile->sink, ++number);
        settle();
        ASSERT_EQ(tile->lastShown(), number);
        ASSERT_EQ(clock.pendingCount(), 0);

        clock.advance(c.gap);
        render(*tile->sink, ++number);
        settle();
        const std::string what = std::to_string(c.gap.count()) + " ms after a pass";
        if (c.atOnce) {
            EXPECT_EQ(tile->lastShown(), number) << what;
            EXPECT_EQ(clock.pendingCount(), 0) << what << ": a timer besides the wake";
            continue;
        }
        EXPECT_EQ(tile->lastShown(), number - 1) << what;
        clock.advance(kInterval - c.gap - rt::Millis(1));
        settle();
        EXPECT_EQ(tile->lastShown(), number - 1) << what;
        clock.advance(rt::Millis(1));
        settle();
        EXPECT_EQ(tile->lastShown(), number) << what;
        clock.advance(kInterval);
        EXPECT_EQ(clock.pendingCount(), 0) << what << ": the timer runs on without frames";
    }
}

// A frame that comes while a pass hands frames out, or while its widget
// paints, is not lost: it is shown, at the latest by the next pass, and the
// sink's later frames are shown as before.
TEST_F(DisplayPasses, AFrameThatComesDuringAPassIsShownByTheNext)
{
    enum class During { AnotherWidgetsFrameEvent, ItsOwnPaint };
    for (const During during : {During::AnotherWidgetsFrameEvent, During::ItsOwnPaint}) {
        const char* what = during == During::ItsOwnPaint ? "during its paint" : "during the hand-out";
        QWidget window;
        const std::vector<PaintLog*> made = tiles(window, 2);
        PaintLog* a = made[0];
        PaintLog* b = made[1];
        bool fed = false;
        const auto feedA = [&] {
            if (!std::exchange(fed, true))
                render(*a->sink, 2);
        };
        // `a` is handed its frame before `b`: its frame came first.
        if (during == During::AnotherWidgetsFrameEvent)
            b->afterFrameEvent = feedA;
        else
            a->afterPaint = feedA;
        clock.advance(rt::Millis(1000));
        render(*a->sink, 1);
        render(*b->sink, 1);
        settle();
        ASSERT_TRUE(fed) << what;
        if (during == During::ItsOwnPaint) {
            EXPECT_EQ(a->lastShown(), 1) << what << ": shown before the next pass";
            clock.advance(kInterval - rt::Millis(1));
            settle();
            EXPECT_EQ(a->lastShown(), 1) << what << ": shown before the next pass";
            clock.advance(rt::Millis(1));
        } else {
            clock.advance(kInterval);
        }
        settle();
        EXPECT_EQ(a->lastShown(), 2) << what;
        clock.advance(rt::Millis(1000));
        render(*a->sink, 3);
        settle();
        EXPECT_EQ(a->lastShown(), 3) << what << ": later frames no longer shown";
    }
}

// A widget destroyed while a pass is due for its frame is left alone; the
// sink shows its frames in the next widget it is given.
TEST_F(DisplayPasses, AWidgetDestroyedWithAFrameWaitingIsLeftAlone)
{
    for (const bool waitsForTimer : {false, true}) {
        auto sink = std::make_shared<RtcVideoSink>();
        QWidget window;
        window.resize(64, 36);
        auto* video = new RtcVideoWidget(sink, &window);
        video->resize(64, 36);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        clock.advance(rt::Millis(1000));
        render(*sink, 1);
        settle();
        ASSERT_EQ(video->framesPainted(), 1);

        if (!waitsForTimer)
            clock.advance(rt::Millis(1000));
        render(*sink, 2);
        delete video;
        settle();
        clock.advance(kInterval);
        settle();

        auto* next = new RtcVideoWidget(sink, &window);
        next->resize(64, 36);
        next->show();
        render(*sink, 3);
        clock.advance(kInterval);
        settle();
        EXPECT_EQ(next->framesPainted(), 1) << (waitsForTimer ? "after a timer" : "after a wake");
        EXPECT_EQ(numberShown(next->grab().toImage()), 3);
    }
}
