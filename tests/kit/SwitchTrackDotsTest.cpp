/*
 * Exercises three small widgets: a toggle switch, a transparent tracking view laid over a row, and
 * a row of page dots. Animated changes are run to their end through finishKitAnimations, so
 * geometry and colours can be checked without waiting, while one switch test uses real time to
 * measure the delay before the callback. The tracking tests send pointer events through a shown
 * window so that stacking and propagation are real. The idle timer runs on a manual clock instead.
 */
#include "kit/PageControl.h"
#include "kit/QPSwitch.h"
#include "kit/TrackView.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "KitAnimationSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Allows a difference of 2 per channel for rounding while painting. Alpha is ignored, so
// transparency needs its own check.
bool switchColorNear(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

// A row that records the presses reaching it.
class PressRecordingRow : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        // Accepting ends the propagation here, so the press does not travel on to the parent
        // window.
        e->accept();
    }
};

TEST(QPSwitchTest, OffAndOnLooksWithKnobCentres)
{
    QPSwitch sw(22);
    EXPECT_EQ(sw.size(), QSize(49, 22));
    // The track is 2.2 times the height, 22 * 2.2 = 48.4, and the widget rounds that up to 49. The
    // knob keeps 2 pixels free on each side: 22 - 4 = 18.
    EXPECT_DOUBLE_EQ(sw.trackRect().width(), 48.4);
    EXPECT_EQ(sw.knobRect(), QRectF(2, 2, 18, 18));
    QImage off = sw.grab().toImage();
    EXPECT_TRUE(switchColorNear(off.pixelColor(11, 11), Qt::white));
    EXPECT_TRUE(switchColorNear(off.pixelColor(40, 11), QColor(0xCB, 0xCB, 0xCB)));

    std::vector<bool> calls;
    sw.callback = [&](bool on) { calls.push_back(on); };
    sw.setOn(true);
    // The callback belongs to the end of the animation, so nothing may be reported yet.
    EXPECT_TRUE(calls.empty());
    finishKitAnimations(&sw);
    EXPECT_EQ(calls, std::vector<bool>{true});
    // When on, the knob starts at 48.4 - 2 - 18 = 28.4, which puts its centre at 37.4.
    EXPECT_NEAR(sw.knobRect().center().x(), 37.4, 1e-9);
    QImage on = sw.grab().toImage();
    EXPECT_TRUE(switchColorNear(on.pixelColor(37, 11), Qt::white));
    EXPECT_TRUE(switchColorNear(on.pixelColor(11, 11), QColor(0x01, 0x7A, 0xFF)));

    // The same value again animates and reports again.
    sw.setOn(true);
    finishKitAnimations(&sw);
    EXPECT_EQ(calls, (std::vector<bool>{true, true}));
}

TEST(QPSwitchTest, PressStretchesTheKnobAndReleaseReportsAfterTheAnimation)
{
    QPSwitch sw(22);
    sw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sw));
    int calls = 0;
    bool last = false;
    sw.callback = [&](bool on) {
        ++calls;
        last = on;
    };
    QTest::mousePress(&sw, Qt::LeftButton, {}, QPoint(10, 10));
    finishKitAnimations(&sw);
    // A pressed knob is a quarter wider, 18 * 1.25 = 22.5, and the left edge stays put while the
    // switch is off.
    EXPECT_EQ(sw.knobRect(), QRectF(2, 2, 22.5, 18));
    EXPECT_EQ(calls, 0);

    QElapsedTimer elapsed;
    elapsed.start();
    QTest::mouseRelease(&sw, Qt::LeftButton, {}, QPoint(10, 10));
    // The value flips on release, but the callback waits for the knob to arrive, so isOn can be
    // ahead of what was reported.
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, testsupport::waitBound(3000)));
    // The 10 ms of slack allow for coarse timers that fire slightly early.
    EXPECT_GE(elapsed.elapsed(), QPSwitch::toggleDurationMs - 10);
    EXPECT_TRUE(last);
    EXPECT_NEAR(sw.knobRect().x(), 28.4, 1e-9);

    // When on, the pressed knob grows to the left.
    QTest::mousePress(&sw, Qt::LeftButton, {}, QPoint(30, 10));
    finishKitAnimations(&sw);
    // The right edge stays at 46.4 and the additional 4.5 of width goes to the left.
    EXPECT_NEAR(sw.knobRect().x(), 28.4 - 4.5, 1e-9);
    EXPECT_NEAR(sw.knobRect().width(), 22.5, 1e-9);
    QTest::mouseRelease(&sw, Qt::LeftButton, {}, QPoint(30, 10));
    finishKitAnimations(&sw);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(last);
    EXPECT_EQ(sw.knobRect(), QRectF(2, 2, 18, 18));
}

TEST(QPSwitchTest, DisabledSwitchOnlyStoresTheValue)
{
    QPSwitch sw(22);
    int calls = 0;
    sw.callback = [&](bool) { ++calls; };
    sw.setEnable(false);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(sw.isOn());
    sw.setOn(true);
    EXPECT_TRUE(sw.isOn());
    // The value is stored without any animation or report, so the knob remains in its off position
    // although isOn is true.
    EXPECT_EQ(finishKitAnimations(&sw), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sw.knobRect(), QRectF(2, 2, 18, 18));
    EXPECT_TRUE(switchColorNear(sw.grab().toImage().pixelColor(11, 11), Qt::white));
}

// The row fills the upper half of the window. Track and cover both lie in it, and the cover,
// created last, is stacked on top from x = 200 on. That leaves three places for the pointer: the
// open track, the covered part, and the area below y = 100 outside the row.
class TrackViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        row = new PressRecordingRow(window.get());
        row->setGeometry(0, 0, 300, 100);
        track = new TrackView(row);
        track->setGeometry(0, 0, 300, 100);
        cover = new QWidget(row);
        cover->setGeometry(200, 0, 100, 100);
        track->mouseEnterHandler = [this](QEvent*) { ++enters; };
        track->mouseExitHandler = [this](QEvent*) { ++exits; };
        track->mouseDownHandler = [this](QMouseEvent*) { ++clicks; };
        track->rightMouseDownHandler = [this](QMouseEvent*) { ++rightClicks; };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Start with the pointer off the row.
        QTest::mouseMove(window->windowHandle(), QPoint(150, 180));
        // Showing the window or moving the pointer away may already have called the handlers, so
        // counting starts here.
        enters = exits = 0;
    }

    QWindow* handle() { return window->windowHandle(); }

    // The only owning pointer in the fixture; row and cover are Qt children and are deleted with
    // the window.
    std::unique_ptr<QWidget> window;
    PressRecordingRow* row = nullptr;
    TrackView* track = nullptr;
    QWidget* cover = nullptr;
    int enters = 0, exits = 0, clicks = 0, rightClicks = 0;
};

TEST_F(TrackViewTest, CoveredPartCallsNoEnterAndUncoveredPartEntersOnce)
{
    QTest::mouseMove(handle(), QPoint(250, 50));
    EXPECT_EQ(enters, 0);
    QTest::mouseMove(handle(), QPoint(100, 50));
    QTest::mouseMove(handle(), QPoint(110, 50));
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(track->isMouseOver());
    // Moving onto the cover counts as leaving the track, although the pointer is still inside its
    // rectangle. Leaving the cover afterwards must not report a second exit.
    QTest::mouseMove(handle(), QPoint(250, 50));
    EXPECT_EQ(exits, 1);
    QTest::mouseMove(handle(), QPoint(150, 180));
    EXPECT_EQ(exits, 1);
}

TEST_F(TrackViewTest, ClickCountsAgainstDoubleClickSetting)
{
    struct Case {
        bool shouldDoubleClick;
        bool doubleClick;
        int expected;
    };
    // With the setting off, a double click still counts once, not twice. With it on, a single
    // click counts for nothing.
    for (const Case c : {Case{false, false, 1}, Case{false, true, 1}, Case{true, false, 0}, Case{true, true, 1}}) {
        clicks = 0;
        row->presses = 0;
        track->shouldDoubleClick = c.shouldDoubleClick;
        if (c.doubleClick)
            QTest::mouseDClick(handle(), Qt::LeftButton, {}, QPoint(50, 50));
        else
            QTest::mouseClick(handle(), Qt::LeftButton, {}, QPoint(50, 50));
        EXPECT_EQ(clicks, c.expected) << c.shouldDoubleClick << c.doubleClick;
        // At least one, because a double click can arrive as several presses: QWidget's default
        // double-click handler calls mousePressEvent.
        EXPECT_GE(row->presses, 1) << "the row still gets the press";
        // Keep the next click from pairing with this one.
        QTest::qWait(qApp->doubleClickInterval() + 20);
    }
}

TEST_F(TrackViewTest, HiddenViewCallsNothingButTheRowIsStillPressed)
{
    QTest::mouseClick(handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(row->presses, 1);
    track->hide();
    QTest::mouseClick(handle(), Qt::LeftButton, {}, QPoint(60, 50));
    QTest::mouseClick(handle(), Qt::RightButton, {}, QPoint(60, 50));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(rightClicks, 1);
    // One right click while the track was visible and two clicks while it was hidden: all three
    // reached the row.
    EXPECT_EQ(row->presses, 3);
}

TEST(MouseTrackViewTest, IdleTimerFollowsTheStopType)
{
    // Time moves only through advance, so the three-second limit can be tested to the millisecond.
    // The events are sent straight to the view, which therefore never has to be shown.
    testsupport::ManualClock clock;
    int stops = 0;
    auto view = std::make_unique<MouseTrackView>();
    view->stopHandler = [&] { ++stops; };
    auto move = [&] {
        QMouseEvent e(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &e);
    };
    auto enter = [&] {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(view.get(), &e);
    };
    auto leave = [&] {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(view.get(), &e);
    };

    // 0: three seconds after the last move.
    move();
    clock.advance(rt::Millis(2000));
    move();
    // The second move restarts the wait. Counted from the first move, 4999 ms have now passed, so
    // a timer left running would already have fired.
    clock.advance(rt::Millis(2999));
    EXPECT_EQ(stops, 0);
    clock.advance(rt::Millis(1));
    EXPECT_EQ(stops, 1);

    // 1: after leaving, unless the pointer came back.
    view->stopType = 1;
    enter();
    leave();
    // A move after the leave does not prevent the stop; only an enter does.
    move();
    clock.advance(rt::Millis(3000));
    EXPECT_EQ(stops, 2);
    leave();
    clock.advance(rt::Millis(1000));
    enter();
    // This completes three seconds since the leave, but the enter after the first second cancelled
    // that wait.
    clock.advance(rt::Millis(2000));
    EXPECT_EQ(stops, 2);

    // A view gone before its timer fires is not called.
    leave();
    view.reset();
    clock.advance(rt::Millis(5000));
    EXPECT_EQ(stops, 2);
}

TEST(PageControlTest, DotRectsAreCentredHalfADotBelowTheMiddle)
{
    const auto rects = pageDotRects(QSizeF(100, 20), 5, 8, 12);
    ASSERT_EQ(rects.size(), 5u);
    // Five dots of 8 with four gaps of 12 take 88, so the first starts at (100 - 88) / 2 = 6 and
    // the next ones follow every 20. The top edge lies on the middle line, y = 10, which puts the
    // centres at 14.
    const qreal xs[] = {6, 26, 46, 66, 86};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rects[size_t(i)], QRectF(xs[i], 10, 8, 8)) << i;
    EXPECT_TRUE(pageDotRects(QSizeF(100, 20), 0, 8, 12).empty());
}

TEST(PageControlTest, CurrentPageIsClamped)
{
    struct Case {
        int page, pages, stored;
    };
    // Without pages there is no valid index, so -1 is stored whatever was asked for.
    for (const Case c : {Case{7, 5, 4}, Case{-3, 5, 0}, Case{2, 5, 2}, Case{0, 0, -1}, Case{3, 0, -1}, Case{-1, 0, -1}})
        EXPECT_EQ(clampPage(c.page, c.pages), c.stored) << c.page << "/" << c.pages;
}

TEST(PageControlTest, PageChangeRecoloursBothDotsAndPixelsFollow)
{
    PageControl dots;
    dots.resize(100, 20);
    dots.setNumberOfPages(5);
    dots.setCurrentPage(1);
    dots.layoutDots();
    EXPECT_EQ(dots.dotColor(1), QColor(Qt::white));
    dots.setCurrentPage(3);
    // Two animations, one for the dot losing the highlight and one for the dot gaining it.
    EXPECT_EQ(finishKitAnimations(&dots), 2);
    EXPECT_EQ(dots.dotColor(1), QColor(Qt::darkGray));
    EXPECT_EQ(dots.dotColor(3), QColor(Qt::white));
    const QImage image = dots.grab().toImage();
    // The points follow from the layout above: dot 3 spans 66 to 74 and dot 1 spans 26 to 34, both
    // centred on y = 14. At y = 5 there is no dot, and the background has to stay transparent.
    EXPECT_TRUE(switchColorNear(image.pixelColor(70, 14), Qt::white));
    EXPECT_TRUE(switchColorNear(image.pixelColor(30, 14), Qt::darkGray));
    EXPECT_EQ(image.pixelColor(30, 5).alpha(), 0);
}

TEST(PageControlTest, NoPagesOrAShrunkCountNeverIndexesAMissingDot)
{
    PageControl dots;
    dots.resize(100, 20);
    dots.layoutDots();
    dots.setCurrentPage(2);
    EXPECT_EQ(dots.currentPage(), -1);
    EXPECT_EQ(dots.dotCount(), 0);

    dots.setNumberOfPages(5);
    dots.setCurrentPage(4);
    dots.layoutDots();
    // Page 4 was current and laid out before the count shrinks, so the next page change starts
    // from an index past the end of the dots.
    dots.setNumberOfPages(2);
    dots.layoutDots();
    dots.setCurrentPage(1); // from page 4, which has no dot any more
    finishKitAnimations(&dots);
    EXPECT_EQ(dots.dotColor(1), QColor(Qt::white));
    EXPECT_EQ(dots.dotCount(), 2);
}

TEST(PageControlTest, TooLittleSpacePrintsThreeLinesAndStillDraws)
{
    PageControl dots;
    dots.resize(50, 20);
    dots.setNumberOfPages(5);
    // Capturing has to begin before layoutDots, which prints the warning itself. A lack of room is
    // only reported: all five dots are still created.
    testing::internal::CaptureStdout();
    dots.layoutDots();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    EXPECT_NE(out.find("dirtyRect doesn't have enough space to draw all dots"), std::string::npos);
    EXPECT_NE(out.find("required Size:"), std::string::npos);
    EXPECT_EQ(dots.dotCount(), 5);
}
