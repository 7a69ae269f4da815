/*
 * Checks the layout arithmetic of the menu kit with plain numbers first: where a menu is placed,
 * how high its content is, and where a scroll origin may lie. Those functions take values and
 * return values, so they need no window. The later tests drive real widgets with sent events:
 * wheel zoom in a scroll view, the fading scroller on a manual clock, and an event monitor that is
 * started, stopped and destroyed. The clock is moved by hand there, so delays are exact and cost
 * no waiting.
 */
#include "kit/ContentViewController.h"
#include "kit/EventMonitor.h"
#include "kit/Menu.h"
#include "kit/MenuConfiguration.h"
#include "kit/MenuScroller.h"
#include "kit/ScrollView.h"

#include "KitAnimationSupport.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

namespace {

struct PlacementCase {
    const char* name;
    MenuPlacementInput input;
    QRectF expected;
};

// The common starting point that the cases vary. The available area is 40 px shorter than the
// screen, so a result shows which of the two a rule uses.
MenuPlacementInput placementInput()
{
    MenuPlacementInput in;
    in.target = QRectF(300, 200, 120, 30);
    in.window = QSizeF(120, 100);
    in.screen = QRectF(0, 0, 1920, 1080);
    in.available = QRectF(0, 0, 1920, 1040);
    return in;
}

} // namespace

TEST(MenuPlacement, FollowsPositionOffsetsAndClampsToTheTargetsScreen)
{
    std::vector<PlacementCase> cases;
    {
        auto in = placementInput();
        in.appearsBelowSender = false;
        in.presentingOffset = 4;
        cases.push_back({"rightBottom, not below, offset 4: top 4 px under the point", in, {300, 204, 120, 100}});
    }
    {
        // The menu's top is the target's bottom edge: 200 + 30 = 230.
        auto in = placementInput();
        cases.push_back({"below the sender", in, {300, 230, 120, 100}});
    }
    {
        // The menu's bottom edge meets the target's top: 200 - 100 = 100.
        auto in = placementInput();
        in.position = Position::rightTop;
        cases.push_back({"above the sender", in, {300, 100, 120, 100}});
    }
    {
        // The left edges stay aligned at x 300. Aligning the right edges would have given 420 -
        // 200 = 220.
        auto in = placementInput();
        in.position = Position::leftBottom;
        in.window = QSizeF(200, 100);
        in.contentWidth = 200;
        cases.push_back({"leftBottom with a wider menu keeps the x rule", in, {300, 230, 200, 100}});
    }
    {
        // The height of 10 is raised to one row of 32.
        auto in = placementInput();
        in.window = QSizeF(120, 10);
        cases.push_back({"height at least one row", in, {300, 230, 120, 32}});
    }
    {
        // The screen's right edge is at 1920 + 1280 = 3200, so x moves from 3150 to 3200 - 120 =
        // 3080. A clamp against the width alone would miss the screen's own left edge.
        auto in = placementInput();
        in.screen = QRectF(1920, 0, 1280, 1024);
        in.available = QRectF(1920, 0, 1280, 1000);
        in.target = QRectF(3150, 200, 120, 30);
        cases.push_back({"right clamp on a second screen at x 1920", in, {3080, 230, 120, 100}});
    }
    {
        // Unclamped, the menu would span 1030 to 1130. The available area ends at 1040, so the top
        // becomes 940; the full screen's 1080 would have given 980.
        auto in = placementInput();
        in.target = QRectF(300, 1000, 120, 30);
        cases.push_back({"bottom clamp", in, {300, 940, 120, 100}});
    }
    {
        // Above the target the top would be 20 - 100 = -80 and the left edge -50; both are raised
        // to 0.
        auto in = placementInput();
        in.position = Position::rightTop;
        in.target = QRectF(-50, 20, 120, 30);
        cases.push_back({"left and top clamp", in, {0, 0, 120, 100}});
    }
    {
        // The y offset counts up from the bottom of the full screen to the menu's top: 1080 - 500
        // = 580. The x offset counts from the left and the presenting offset is added: 50 + 5 =
        // 55.
        auto in = placementInput();
        in.contentXOffset = 50;
        in.contentYOffset = 500;
        in.presentingXOffset = 5;
        cases.push_back({"explicit offsets from the screen", in, {55, 580, 120, 100}});
    }
    for (const auto& c : cases)
        EXPECT_EQ(placeMenu(c.input), c.expected) << c.name;
}

TEST(MenuPlacement, StaysInsideItsWindowWhereItFits)
{
    // A 320 x 300 list under the arrow at the right end of a box of a
    // 375-wide window.
    const auto under = [](QRectF owner) {
        auto in = placementInput();
        in.owner = owner;
        in.target = QRectF(owner.left() + 300, 200, 28, 34);
        in.window = QSizeF(320, 300);
        in.contentWidth = 320;
        return in;
    };
    std::vector<PlacementCase> cases;
    // The target's left edge is at 400, and 400 + 320 passes the window's right edge at 475, so x
    // becomes 475 - 320 = 155.
    cases.push_back({"moved left into the window", under({100, 100, 375, 667}), {155, 234, 320, 300}});
    cases.push_back({"wider than the window: only the screen holds it", under({100, 100, 200, 667}), {400, 234, 320, 300}});
    {
        // The top would be 634 and the bottom 934, but the window ends at 767, so the top becomes
        // 767 - 300 = 467.
        auto in = under({100, 100, 375, 667});
        in.target.moveTop(600);
        cases.push_back({"moved up where it would hang below the window", in, {155, 467, 320, 300}});
    }
    // The window reaches to 2075, beyond the screen's 1920. The screen decides: 1920 - 320 = 1600,
    // even though that lies left of the window's own edge at 1700.
    cases.push_back({"the screen's edge before the window's", under({1700, 100, 375, 667}), {1600, 234, 320, 300}});
    {
        // A menu at a click near the window's right edge.
        auto in = placementInput();
        // Explicit offsets are held inside the window as well: 440 + 110 passes 475, so x becomes
        // 365. The top, 1080 - 780 = 300, already fits.
        in.owner = QRectF(100, 100, 375, 667);
        in.window = QSizeF(110, 200);
        in.contentWidth = 110;
        in.contentXOffset = 440;
        in.contentYOffset = 1080 - 300;
        cases.push_back({"explicit offsets from the screen", in, {365, 300, 110, 200}});
    }
    for (const auto& c : cases)
        EXPECT_EQ(placeMenu(c.input), c.expected) << c.name;
}

// The two answers use different heights. The fixed height applies when the rows alone exceed the
// maximum, 12 * 32 = 384 against 200. The scroller also counts the insets, so five rows of 160 in
// a maximum of 160 get a scroller, because 168 is needed, but no fixed height. Without a maximum
// there is neither.
TEST(MenuContentHeights, FixedHeightAndScrollerByRowCount)
{
    const QMarginsF insets(4, 4, 4, 4);
    auto a = menuContentHeights(12, 32, 200, true, insets);
    EXPECT_EQ(a.fixedHeight, std::optional<qreal>(200));
    EXPECT_TRUE(a.showsScroller);
    auto b = menuContentHeights(5, 32, 160, true, insets);
    EXPECT_FALSE(b.fixedHeight) << "160 is not exceeded";
    EXPECT_TRUE(b.showsScroller) << "160 < 168";
    auto c = menuContentHeights(5, 32, 160, false, insets);
    EXPECT_FALSE(c.showsScroller);
    auto d = menuContentHeights(40, 32, std::nullopt, true, insets);
    EXPECT_FALSE(d.fixedHeight);
    EXPECT_FALSE(d.showsScroller);
}

TEST(ScrollViews, ConstrainedOriginsAndDrag)
{
    const QRectF document(0, 0, 100, 400);
    // The view is 100 wider than the document, so half of that lies on each side: (100 - 200) / 2
    // = -50. The y of 30 is within 0 to 300 and stays.
    EXPECT_EQ(constrainOrigin(QRectF(30, 30, 200, 100), document), QPointF(-50, 30)) << "narrow document centred";
    EXPECT_EQ(constrainOrigin(QRectF(0, 350, 100, 100), document), QPointF(0, 300)) << "not past the end";
    EXPECT_EQ(constrainOrigin(QRectF(0, -20, 100, 100), document), QPointF(0, 0));
    EXPECT_EQ(constrainOrigin(QRectF(0, -20, 100, 100), document, QMarginsF(0, 10, 0, 0)), QPointF(0, -10))
        << "content insets count";
    EXPECT_EQ(dragOrigin(QPointF(0, 0), QPointF(100, 50), QPointF(90, 50), 2.0), QPointF(5, 0))
        << "drag 10 left at x2 moves the origin 5 right";
    EXPECT_DOUBLE_EQ(wheelMagnification(1.0, 10), 1.1);
}

TEST(ScrollViews, WheelZoomPublishesBeforeApplyingAndPassesWhenDisabled)
{
    QWidget outer;
    outer.resize(200, 200);
    int outerWheels = 0;
    // Counts the wheel events that arrive at the outer widget and returns false, so that they are
    // still delivered.
    struct WheelCounter : QObject {
        int* count;
        explicit WheelCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Wheel)
                ++*count;
            return false;
        }
    } counter(&outerWheels);
    outer.installEventFilter(&counter);
    auto* scroll = new ScrollView(&outer);
    scroll->resize(100, 100);
    auto* doc = new QWidget;
    // The document is four times as high as the view, so a wheel that was not switched off would
    // have somewhere to scroll.
    doc->resize(100, 400);
    scroll->setWidget(doc);

    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(0, 10), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    scroll->isScrollingEnabled = false;
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(outerWheels, 1) << "the wheel reaches the parent";

    // Scrolling is still switched off from above. With a magnification range set, the wheel zooms
    // and is no longer just passed on.
    scroll->setMagnificationRange(0.5, 3);
    std::vector<qreal> published;
    std::vector<qreal> appliedAtPublish;
    // Subscribers are called while magnification() still returns the old value, so one that needs
    // the new value has to take it from the argument.
    auto sub = scroll->curMagnify.subscribe([&](const qreal& m) {
        published.push_back(m);
        appliedAtPublish.push_back(scroll->magnification());
    });
    QWheelEvent zoom(QPointF(10, 10), QPointF(10, 10), QPoint(0, 10), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &zoom);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_DOUBLE_EQ(published[0], 1.1);
    EXPECT_DOUBLE_EQ(appliedAtPublish[0], 1.0) << "published before it applies";
    EXPECT_DOUBLE_EQ(scroll->magnification(), 1.1);
    // Ends the subscription while the vectors its callback writes to still exist.
    sub.dispose();
}

TEST(MenuScroller, OpacityCycleOnTheManualClock)
{
    testsupport::ManualClock clock;
    MenuScroller scroller;
    scroller.setRange(0, 100);
    // Setting the range does not light the scroller; only a move of the value does.
    EXPECT_EQ(scroller.alpha(), 0);
    for (int i = 1; i <= 5; ++i) {
        scroller.setValue(i * 10);
        clock.advance(rt::Millis(100));
    }
    EXPECT_EQ(scroller.alpha(), 1.0);
    // alpha() is the value aimed at and changes at once, while viewOpacity() follows by animation.
    // The animation is therefore finished before the opacity is read.
    finishKitAnimations(&scroller);
    EXPECT_DOUBLE_EQ(scroller.viewOpacity(), 1.0);
    // The last move is already 100 ms old, so this makes 950 ms since then and the next step 1050
    // ms. Counted from the first move, the wait would have run out long before.
    clock.advance(rt::Millis(850));
    EXPECT_EQ(scroller.alpha(), 1.0) << "the wait restarts with every move";
    clock.advance(rt::Millis(100));
    EXPECT_DOUBLE_EQ(scroller.alpha(), 0.3);
    finishKitAnimations(&scroller);
    EXPECT_NEAR(scroller.viewOpacity(), 0.3, 1e-6);

    scroller.setValue(60);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&scroller, &leave);
    EXPECT_DOUBLE_EQ(scroller.alpha(), 0.3) << "leaving rests at once";
    clock.advance(rt::Millis(1000));
    EXPECT_DOUBLE_EQ(scroller.alpha(), 0.3);
    // No timer may be left behind after the early rest, or it would fire on a scroller that is
    // already dim.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(EventMonitor, WithoutItsHandlerInstallsNothingAndStopsIdempotently)
{
    int calls = 0;
    // A local monitor is served by the last argument, as the one below shows. Here only the other
    // handler is given, so start() leaves the monitor stopped.
    EventMonitor wrongHandler(EventMonitor::MonitorType::local, EventMonitor::allEventsMask(), [&] { ++calls; },
                              nullptr);
    wrongHandler.start();
    EXPECT_FALSE(wrongHandler.isRunning());

    QWidget w;
    w.resize(50, 50);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    {
        EventMonitor local(EventMonitor::MonitorType::local, EventMonitor::mouseDownMask(), nullptr,
                           [&](QWindow*, QEvent*) {
                               ++calls;
                               // Returning false lets the event go on to its widget.
                               return false;
                           });
        local.start();
        EXPECT_TRUE(local.isRunning());
        QTest::mouseMove(w.windowHandle(), QPoint(10, 10));
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(calls, 1) << "one press, seen once, moves and releases not in the mask";
        local.stop();
        local.stop();
        EXPECT_FALSE(local.isRunning());
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(calls, 1);
        // Started again so that the destructor at the end of this scope has a running monitor to
        // remove.
        local.start();
    }
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(calls, 1) << "destruction removes the filter";
}
