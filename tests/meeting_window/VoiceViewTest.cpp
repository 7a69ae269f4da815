/*
 * Checks the level bar of VoiceView in two ways: barRect as plain geometry for given sizes and
 * levels, and a shown view whose painted pixels are sampled before and after a level is set. The
 * second test needs a paint first, because the rectangle passed to levelPath is known only from
 * then on.
 */
#include "meeting_window/VoiceView.h"

#include "support/AnimationWait.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

// The tolerance lets the table hold values rounded to two decimals, such as 3.71.
void expectRect(const QRectF& r, qreal x, qreal y, qreal w, qreal h)
{
    EXPECT_NEAR(r.x(), x, 0.01);
    EXPECT_NEAR(r.y(), y, 0.01);
    EXPECT_NEAR(r.width(), w, 0.01);
    EXPECT_NEAR(r.height(), h, 0.01);
}

} // namespace

TEST(VoiceView, GeometryTable)
{
    struct Case {
        QSizeF size;
        int level;
        bool large;
        QRectF expected;
    };
    // The bar grows upward from a fixed bottom. At 24x24 that is 14 and full height is 11, so
    // level 50 gives height 5.5 and top 14 - 5.5 = 8.5.
    const Case cases[] = {
        {{24, 24}, 50, false, {10, 8.5, 4, 5.5}},
        {{24, 24}, 100, false, {10, 3, 4, 11}},
        {{24, 24}, 0, false, {10, 14, 4, 0}},
        {{30, 30}, 100, true, {12.5, 3.71, 5, 15.29}},
        {{30, 30}, 150, true, {12.5, 3.71, 5, 15.29}}, // clamped
        {{24, 24}, -5, false, {10, 14, 4, 0}},          // clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const QRectF r = VoiceView::barRect(c.size, c.level, c.large);
        expectRect(r, c.expected.x(), c.expected.y(), c.expected.width(), c.expected.height());
    }
}

TEST(VoiceView, RectKnownAfterFirstPaintAndBarGreenAtFullLevel)
{
    VoiceView view;
    view.resize(24, 24);
    EXPECT_FALSE(view.rect); // never painted: users skip levels
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage before = view.grab().toImage();
    ASSERT_TRUE(view.rect);
    EXPECT_EQ(*view.rect, QRectF(0, 0, 24, 24));
    EXPECT_EQ(QColor(before.pixel(12, 10)).green() > 150 && QColor(before.pixel(12, 10)).red() < 100, false);

    view.levelPath(100, *view.rect);
    // The height animates over 200 ms.
    EXPECT_TRUE(testsupport::waitForAnimations(&view));
    expectRect(view.currentBar(), 10, 3, 4, 11);
    const QImage after = view.grab().toImage();
    // Inside the full bar, which spans x 10 to 14 and y 3 to 14.
    const QColor centre = after.pixelColor(12, 8);
    EXPECT_GT(centre.green(), 150);
    EXPECT_LT(centre.red(), 100);

    // A resize empties it until the next level.
    view.resize(26, 26);
    EXPECT_EQ(view.currentBar().height(), 0);
}
