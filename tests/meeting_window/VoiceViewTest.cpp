#include "meeting_window/VoiceView.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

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
    testsupport::ManualClock clock;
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
    // The height moves over 200 ms.
    clock.advance(VoiceView::kDuration);
    expectRect(view.currentBar(), 10, 3, 4, 11);
    const QImage after = view.grab().toImage();
    const QColor centre = after.pixelColor(12, 8);
    EXPECT_GT(centre.green(), 150);
    EXPECT_LT(centre.red(), 100);

    // A resize empties it until the next level.
    view.resize(26, 26);
    EXPECT_EQ(view.currentBar().height(), 0);
}

// Levels arrive ten times a second while someone speaks: the bar moves at
// once from rest, then no more often than the shared step, and stands at the
// last level when the duration after it ends.
TEST(VoiceView, ABarMovesOnTheSharedStepAndReachesEachLevelInTime)
{
    testsupport::ManualClock clock;
    VoiceView a;
    VoiceView b;
    const QRectF box(0, 0, 24, 24);
    for (VoiceView* v : {&a, &b})
        v->resize(24, 24);

    a.levelPath(100, box);
    EXPECT_NEAR(a.currentBar().height(), 11 * 0.25, 0.01) << "the first step is at once";
    b.levelPath(50, box);

    int changes = 0;
    qreal last = a.currentBar().height();
    const rt::Millis tick(5);
    for (int t = 0; t < 1000; t += int(tick.count())) {
        if (t % 100 == 0)
            a.levelPath(t % 200 == 0 ? 20 : 90, box);
        if (a.currentBar().height() != last) {
            ++changes;
            last = a.currentBar().height();
        }
        clock.advance(tick);
    }
    // One change per step at most (and the one at rest before the first).
    EXPECT_LE(changes, 1000 / VoiceView::kStep.count() + 1);
    EXPECT_GE(changes, 10);

    // The last level (90, set at 900 ms) is reached 200 ms after it at the latest.
    clock.advance(VoiceView::kDuration);
    EXPECT_NEAR(a.currentBar().height(), 11 * 0.9, 0.01);
    EXPECT_NEAR(b.currentBar().height(), 11 * 0.5, 0.01);
    const qreal still = a.currentBar().height();
    clock.advance(rt::Millis(500));
    EXPECT_EQ(a.currentBar().height(), still) << "a bar at rest stays";
    EXPECT_EQ(clock.pendingCount(), 0) << "no tick runs while every bar rests";

    // A bar destroyed mid-way leaves the shared tick.
    {
        VoiceView c;
        c.levelPath(80, box);
    }
    a.levelPath(10, box);
    clock.advance(VoiceView::kDuration);
    EXPECT_NEAR(a.currentBar().height(), 1.1, 0.01);
}
