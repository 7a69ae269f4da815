// The tool bubble: its size and place, one bubble at a time, and the
// presses that close it (offscreen, through the application's own events).

#include "whiteboard_tools/BubbleMenuController.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

using Dir = ToolBubbleView::ArrowDirection;

TEST(ToolBubble, SizeAndPlaceAboveOrBelowTheAnchor)
{
    EXPECT_EQ(BubbleMenuController::bubbleSize(QSize(200, 150)), QSize(220, 186));
    struct Case {
        QRect anchor;
        QRect visible;
        QPoint origin;
        Dir direction;
    };
    const QRect screen(0, 0, 1920, 1000);
    const Case cases[] = {
        {QRect(500, 380, 40, 20), screen, QPoint(410, 186), Dir::up},
        // No room above: below, 8 under the anchor.
        {QRect(500, 100, 40, 20), screen, QPoint(410, 128), Dir::down},
        // The top touching the visible frame's top exactly stays above.
        {QRect(500, 194, 40, 20), screen, QPoint(410, 0), Dir::up},
        {QRect(500, 218, 40, 20), QRect(0, 25, 1920, 975), QPoint(410, 246), Dir::down},
        // No horizontal correction at the screen's edge.
        {QRect(0, 500, 40, 20), screen, QPoint(-90, 306), Dir::up},
    };
    for (const Case& c : cases) {
        const auto placed = BubbleMenuController::place(c.anchor, QSize(220, 186), c.visible);
        EXPECT_EQ(placed.origin, c.origin) << c.anchor.y();
        EXPECT_EQ(placed.direction, c.direction) << c.anchor.y();
    }
    // The panel: 10 inside the sides, 10 from the arrow's edge, 8 from the other.
    EXPECT_EQ(BubbleMenuController::contentOrigin(Dir::up), QPoint(10, 8));
    EXPECT_EQ(BubbleMenuController::contentOrigin(Dir::down), QPoint(10, 28));
}

class BubbleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        anchorWindow.setGeometry(300, 500, 400, 64);
        anchor = new QWidget(&anchorWindow);
        anchor->setGeometry(100, 8, 48, 48);
        other.setGeometry(900, 100, 200, 200);
        anchorWindow.show();
        other.show();
        panel.resize(200, 150);
    }
    void TearDown() override { BubbleMenuController::dismiss(false); }
    void open(BubbleMenuController::OutsideClickFilter filter = nullptr, int* closes = nullptr)
    {
        int* counter = closes ? closes : &this->closes;
        BubbleMenuController::show(anchor, &panel, nullptr, nullptr, [counter] { ++*counter; }, std::move(filter));
    }
    static void press(QWindow* window, Qt::MouseButton button, QPoint at = QPoint(5, 5))
    {
        QTest::mousePress(window, button, {}, at);
        QTest::mouseRelease(window, button, {}, at);
    }

    QWidget anchorWindow;
    QWidget* anchor = nullptr;
    QWidget other;
    QWidget panel;
    int closes = 0;
};

TEST_F(BubbleFixture, ShowsThePanelOverTheAnchorOutOfCapture)
{
    open();
    QWidget* bubble = BubbleMenuController::bubbleWindow();
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->size(), QSize(220, 186));
    EXPECT_EQ(bubble->pos(), QPoint(300 + 100 + 24 - 110, 508 - 8 - 186));
    EXPECT_EQ(panel.parentWidget(), bubble);
    EXPECT_EQ(panel.pos(), QPoint(10, 8));
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bubble->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(bubble->windowHandle()->transientParent(), anchorWindow.windowHandle());
    // A white body with the arrow under it, pointing at the anchor.
    const QImage look = bubble->grab().toImage();
    EXPECT_EQ(look.pixelColor(110, 170), QColor(Qt::white));
    EXPECT_EQ(look.pixelColor(110, 182).alpha(), 0);
    EXPECT_EQ(look.pixelColor(2, 180).alpha(), 0);

    // The panel outlives its bubble.
    BubbleMenuController::dismiss(false);
    EXPECT_FALSE(BubbleMenuController::bubbleWindow());
    EXPECT_EQ(panel.parentWidget(), nullptr);
    EXPECT_EQ(closes, 0);
}

TEST_F(BubbleFixture, OneBubbleAndOneCloseHandlerRun)
{
    int firstCloses = 0;
    open(nullptr, &firstCloses);
    open();
    EXPECT_EQ(firstCloses, 0);
    BubbleMenuController::dismiss(true);
    BubbleMenuController::dismiss(true);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(firstCloses, 0);
    // With the anchor in no shown window nothing shows, but the bubble exists.
    anchorWindow.hide();
    open();
    ASSERT_TRUE(BubbleMenuController::bubbleWindow());
    EXPECT_FALSE(BubbleMenuController::bubbleWindow()->isVisible());
}

TEST_F(BubbleFixture, PressesOutsideCloseUnlessFilteredOrMiddle)
{
    std::vector<QWindow*> asked;
    bool keep = false;
    const auto filter = [&](QWindow* w) {
        asked.push_back(w);
        return keep;
    };
    open(filter);
    QWindow* bubble = BubbleMenuController::bubbleWindow()->windowHandle();
    press(bubble, Qt::LeftButton, QPoint(50, 50));
    press(other.windowHandle(), Qt::MiddleButton);
    EXPECT_TRUE(BubbleMenuController::bubbleWindow());
    EXPECT_TRUE(asked.empty());

    keep = true;
    press(other.windowHandle(), Qt::LeftButton);
    EXPECT_TRUE(BubbleMenuController::bubbleWindow());
    EXPECT_EQ(asked, std::vector<QWindow*>{other.windowHandle()});

    keep = false;
    press(anchorWindow.windowHandle(), Qt::RightButton);
    EXPECT_FALSE(BubbleMenuController::bubbleWindow());
    EXPECT_EQ(closes, 1);
    // Closed: later presses reach nobody.
    press(other.windowHandle(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(asked.size(), 2u);
}
