/*
 * Checks the pointer handling of a menu control and of a mask that catches input. Mouse events are
 * mostly sent to the window, so Qt picks the widget under the point as it would for a user. The
 * control tests step a manual clock to see when the delayed action runs, and the mask tests count
 * what still reaches the button and the root widget.
 */
#include "kit/Control.h"
#include "kit/MaskView.h"
#include "kit/MenuConfiguration.h"
#include "support/ManualClock.h"
#include "support/RealPointer.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A look with a red hover fill, 4 px corners and 5/3 px insets.
class ControlTestLook : public MenuConfiguration {
public:
    QColor menuItemHoverBackgroundColor() const override { return QColor(220, 30, 30); }
    qreal menuItemHoverCornerRadius() const override { return 4; }
    QMarginsF menuItemHoverEdgeInsets() const override { return QMarginsF(5, 3, 5, 3); }
};

// Counts the presses that reach it past its children.
class ControlMaskBackdrop : public QWidget {
public:
    // Qt passes a press to the parent when the child ignores it, so any count above zero here
    // means that a child let one through.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

// Shows one control in a 200 x 100 window and records its callbacks. The control covers x 20 to
// 139 and y 20 to 49, so (190, 90) lies outside it and (60, 35) inside.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        control = new Control(look, window.get());
        control->setGeometry(20, 20, 120, 30);
        control->hover = [this](Control* c, bool on) {
            EXPECT_EQ(c, control);
            hovers.push_back(on);
        };
        control->action = [this](Control* c) {
            EXPECT_EQ(c, control);
            ++actions;
        };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Both the real pointer and the position Qt tracks start outside the control, so the first
        // move onto it in a test counts as entering.
        ASSERT_TRUE(testsupport::realPointerInto(window.get(), QPoint(190, 90)));
        QTest::mouseMove(window->windowHandle(), QPoint(190, 90));
    }

    void TearDown() override { testsupport::realPointerToCorner(); }

    // Declared first and so destroyed last, after the window and any control in it.
    testsupport::ManualClock clock;
    std::shared_ptr<Configuration> look = std::make_shared<ControlTestLook>();
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child. A test may delete it early, because a destroyed child
    // leaves its parent's list.
    Control* control = nullptr;
    std::vector<bool> hovers;
    int actions = 0;
};

TEST_F(ControlTest, HoverFillsTheInsetRoundedRectAndAClickActsOnceAfter150ms)
{
    QTest::mouseMove(window->windowHandle(), QPoint(60, 35));
    EXPECT_EQ(hovers, std::vector<bool>{true});
    // The insets come off the 120 x 30 control: 120 - 5 - 5 = 110 wide and 30 - 3 - 3 = 24 high.
    EXPECT_EQ(control->hoverRect(), QRectF(5, 3, 110, 24));
    const QImage image = control->grab().toImage();
    // The fill has a green value of 30, so a green above 200 shows background. Pixel (5, 3) is the
    // first one of the inset rect, which the 4 px rounding cuts away. The coordinates match the
    // widget's at a scale factor of 1.
    EXPECT_EQ(image.pixelColor(60, 15), QColor(220, 30, 30));
    EXPECT_GT(image.pixelColor(2, 15).green(), 200); // left inset
    EXPECT_GT(image.pixelColor(60, 1).green(), 200); // top inset
    EXPECT_NE(image.pixelColor(5, 3), QColor(220, 30, 30)); // rounded corner

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 35));
    // The click ends the highlight at once and leaves a single 150 ms timer for the action.
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    EXPECT_EQ(control->hoverFillColor().alpha(), 0);
    EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{150ms});
    // Stopping 1 ms short and then adding 1 ms pins the delay to exactly 150 ms; the further
    // second shows that it doesn't repeat.
    clock.advance(149ms);
    EXPECT_EQ(actions, 0);
    clock.advance(1ms);
    EXPECT_EQ(actions, 1);
    clock.advance(1s);
    EXPECT_EQ(actions, 1);

    QTest::mouseMove(window->windowHandle(), QPoint(190, 90));
    // Leaving reports false again although the click already did, so a hover handler must cope
    // with two in a row.
    EXPECT_EQ(hovers, (std::vector<bool>{true, false, false}));
}

TEST_F(ControlTest, DisabledOrActionlessOrDeletedControlsSendNothing)
{
    control->setEnabled(false);
    QTest::mouseMove(window->windowHandle(), QPoint(60, 35));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 35));
    // Moves out again, so that the next move onto the enabled control is a fresh entry.
    QTest::mouseMove(window->windowHandle(), QPoint(190, 90));
    clock.advance(1s);
    EXPECT_TRUE(hovers.empty());
    EXPECT_EQ(control->hoverFillColor().alpha(), 0);
    EXPECT_EQ(actions, 0);

    // Without an action: highlight on hover, clicks ignored.
    control->setEnabled(true);
    control->action = nullptr;
    QTest::mouseMove(window->windowHandle(), QPoint(60, 35));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 35));
    // With no action, the click neither reports false nor clears the fill, unlike a click that has
    // something to run.
    EXPECT_EQ(hovers, std::vector<bool>{true});
    EXPECT_EQ(control->hoverFillColor(), QColor(220, 30, 30));
    EXPECT_EQ(clock.pendingCount(), 0);

    // The row goes away before the action is due.
    control->action = [this](Control*) { ++actions; };
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 35));
    EXPECT_EQ(clock.pendingCount(), 1);
    delete control;
    clock.advance(1s);
    EXPECT_EQ(actions, 0);
}

TEST(MaskView, SwallowsClicksAndKeysButLetsWheelAndMovesThrough)
{
    ControlMaskBackdrop root;
    root.resize(200, 120);
    auto* button = new QPushButton(QStringLiteral("beneath"), &root);
    button->setGeometry(10, 10, 100, 40);
    // A later child is stacked above its earlier siblings, so the mask covers the button.
    auto* mask = new MaskView(&root);
    mask->setGeometry(root.rect());
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseClick(root.windowHandle(), Qt::RightButton, {}, QPoint(150, 90));
    // By default a widget treats a double click as another press, so one that got through would
    // also raise the root's count.
    QTest::mouseDClick(root.windowHandle(), Qt::LeftButton, {}, QPoint(150, 90));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(root.presses, 0);

    // What the mask leaves unaccepted, Qt hands on to its parent.
    QWheelEvent wheel(QPointF(150, 90), root.mapToGlobal(QPointF(150, 90)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mask, &wheel);
    // Still unaccepted after Qt offered it to the parent as well, so neither the mask nor the root
    // took it.
    EXPECT_FALSE(wheel.isAccepted());
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 90), root.mapToGlobal(QPointF(150, 90)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mask, &move);
    EXPECT_FALSE(move.isAccepted());

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(mask, &press);
    EXPECT_TRUE(press.isAccepted());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(mask, &release);
    // Only the press is swallowed; the release stays unaccepted.
    EXPECT_FALSE(release.isAccepted());
}

TEST(MaskView, AtTheBottomItTakesOnlyBackgroundClicksAndFollowsTheRootSize)
{
    ControlMaskBackdrop root;
    root.resize(200, 120);
    auto* button = new QPushButton(QStringLiteral("above"), &root);
    button->setGeometry(10, 10, 100, 40);
    // Made after the button, the mask would by default lie over it, so it has to be placed beneath
    // its siblings.
    MaskView* mask = MaskView::insertAtBottom(&root);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, QPoint(150, 90));
    EXPECT_EQ(root.presses, 0);

    root.resize(320, 240);
    // There is no layout here, so the mask itself must follow the root from 200 x 120 to 320 x
    // 240.
    EXPECT_EQ(mask->geometry(), QRect(0, 0, 320, 240));
}
