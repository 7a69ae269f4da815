#include "kit/ViewGeometry.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QScopeGuard>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// A parent of `outer` with one child of `inner`, both at the origin.
struct GeometryPair {
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    QWidget* child = new QWidget(parent.get());
    GeometryPair(QSize outer, QSize inner)
    {
        parent->resize(outer);
        child->setGeometry(QRect(QPoint(0, 7), inner));
    }
};

} // namespace

TEST(ViewGeometry, CentringRoundsHalvesAwayFromZero)
{
    const struct {
        QSize outer, inner;
        int addition;
        int x, y;
    } cases[] = {
        {{101, 50}, {30, 20}, 5, 41, 20},   // 35.5 -> 36, plus 5
        {{100, 50}, {30, 21}, 0, 35, 15},   // 14.5 -> 15
        {{30, 20}, {101, 25}, 0, -36, -3},  // -35.5 -> -36, -2.5 -> -3
        {{10, 10}, {10, 10}, -4, -4, -4},
    };
    for (const auto& c : cases) {
        GeometryPair pair(c.outer, c.inner);
        EXPECT_EQ(centerFrameX(pair.child, std::nullopt, c.addition), QRect(QPoint(c.x, 7), c.inner));
        EXPECT_EQ(pair.child->pos(), QPoint(0, 7)) << "frames are computed without moving";
        centerX(pair.child, nullptr, std::nullopt, c.addition);
        EXPECT_EQ(pair.child->pos(), QPoint(c.x, 7));
        centerY(pair.child, nullptr, 3, c.addition);
        EXPECT_EQ(pair.child->pos(), QPoint(3, c.y));
        EXPECT_EQ(centerFrameY(pair.child, std::nullopt, c.addition).topLeft(), QPoint(3, c.y));
    }
}

TEST(ViewGeometry, CentreInParentReferenceOrOrigin)
{
    GeometryPair pair({101, 51}, {30, 20});
    center(pair.child);
    EXPECT_EQ(pair.child->pos(), QPoint(36, 16));
    EXPECT_EQ(centerPoint(pair.child), QPoint(36, 16));
    EXPECT_EQ(centerFrame(pair.child), QRect(36, 16, 30, 20));

    QWidget reference;
    reference.resize(40, 40);
    center(pair.child, &reference);
    EXPECT_EQ(pair.child->pos(), QPoint(5, 10));
    centerX(pair.child, &reference, 1, 2);
    EXPECT_EQ(pair.child->pos(), QPoint(7, 1));

    QWidget lonely;
    lonely.setGeometry(12, 13, 30, 30);
    center(&lonely);
    EXPECT_EQ(lonely.pos(), QPoint(0, 0));
    EXPECT_EQ(centerPoint(&lonely), QPoint(0, 0));
    centerX(&lonely, nullptr, std::nullopt, 5);
    EXPECT_EQ(lonely.pos(), QPoint(5, 0)) << "no reference: the offset is 0";
}

TEST(ViewGeometry, FocusCentresASizeInsideInsets)
{
    QWidget view;
    view.resize(100, 100);
    EXPECT_EQ(focus(&view, {20, 20}), QRect(40, 40, 20, 20));
    EXPECT_EQ(focus(&view, {21, 21}), QRect(40, 40, 21, 21)); // 39.5 -> 40
    const struct {
        QMargins inset; // left, top, right, bottom
        QRect expected;
    } cases[] = {
        {{10, 10, 0, 0}, {45, 45, 20, 20}},
        {{0, 0, 0, 10}, {40, 35, 20, 20}},
        {{0, 0, 10, 0}, {35, 40, 20, 20}},
        {{5, 10, 5, 10}, {40, 40, 20, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(focus(&view, {20, 20}, c.inset), c.expected) << c.inset.left() << "," << c.inset.top();
}

TEST(ViewGeometry, SubviewSizesAndStackingInsert)
{
    QWidget parent;
    EXPECT_EQ(subviewsSize(&parent), QSize(0, 0));
    auto* a = new QWidget(&parent);
    a->resize(10, 20);
    auto* b = new QWidget(&parent);
    b->resize(30, 5);
    EXPECT_EQ(subviewsSize(&parent), QSize(40, 25));
    EXPECT_EQ(subviewsWidthSize(&parent), QSize(40, 20));

    auto* bottom = new QWidget;
    insertSubview(&parent, bottom, 0);
    auto* middle = new QWidget;
    insertSubview(&parent, middle, 2);
    auto* top = new QWidget;
    insertSubview(&parent, top, 99);
    auto* hidden = new QWidget;
    hidden->hide();
    insertSubview(&parent, hidden, 1);
    const QObjectList expected{bottom, hidden, a, middle, b, top};
    EXPECT_EQ(parent.children(), expected);
    EXPECT_FALSE(bottom->isHidden());
    EXPECT_TRUE(hidden->isHidden()) << "a view hidden on purpose stays hidden";
}

TEST(ViewGeometry, FlagsAncestorsAndSnapshot)
{
    QScrollArea area;
    auto* inner = new QWidget;
    auto* label = new QLabel(inner);
    area.setWidget(inner);
    EXPECT_TRUE(isInSuperclassView(label, QAbstractScrollArea::staticMetaObject));
    EXPECT_TRUE(isInSuperclassView(label, QLabel::staticMetaObject));
    EXPECT_FALSE(isInSuperclassView(label, QListWidget::staticMetaObject));

    EXPECT_FALSE(isEventLess(label));
    setHoverTarget(label, true);
    EXPECT_TRUE(isEventLess(label));
    setEventLess(label, false);
    EXPECT_FALSE(isHoverTarget(label));

    QWidget painted;
    painted.resize(30, 20);
    painted.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x01, 0x7A, 0xFF));
    painted.setPalette(palette);
    const QImage shot = snapshot(&painted).toImage();
    EXPECT_EQ(shot.size(), QSize(30, 20));
    EXPECT_EQ(shot.pixelColor(15, 10), QColor(0x01, 0x7A, 0xFF));
    QWidget empty;
    empty.resize(0, 0);
    EXPECT_TRUE(snapshot(&empty).isNull());
}

TEST(ViewGeometry, MouseInsideFollowsTheWidgetUnderThePointer)
{
    // The pointer goes back where it was, so later tests start alike.
    const QPoint pointerBefore = QCursor::pos();
    const auto restorePointer = qScopeGuard([&] { QCursor::setPos(pointerBefore); });
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* target = new QWidget(&window);
    target->setGeometry(10, 10, 100, 100);
    auto* grandchild = new QWidget(target);
    grandchild->setGeometry(10, 10, 30, 30);
    auto* cover = new QWidget(&window); // a sibling over the right half of the target
    cover->setGeometry(60, 10, 50, 100);
    auto* list = new QListWidget(&window);
    list->setGeometry(150, 10, 140, 150);
    auto* item = new QListWidgetItem(QStringLiteral("row"), list);
    auto* cell = new QLabel(QStringLiteral("cell"));
    item->setSizeHint(QSize(100, 40));
    list->setItemWidget(item, cell);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto pointerAt = [&](QPoint inWindow) {
        QCursor::setPos(window.mapToGlobal(inWindow));
        QCoreApplication::processEvents();
    };
    auto* other = new QWidget(&window); // nothing related to the target
    other->setGeometry(10, 150, 30, 30);
    EXPECT_FALSE(mouseInside(other));

    pointerAt({30, 30}); // on the grandchild
    ASSERT_EQ(QCursor::pos(), window.mapToGlobal(QPoint(30, 30))) << "the platform must move the pointer";
    EXPECT_TRUE(mouseInside(target));
    EXPECT_TRUE(mouseInside(grandchild));
    pointerAt({15, 80}); // on the target itself
    EXPECT_TRUE(mouseInside(target));
    EXPECT_FALSE(mouseInside(grandchild));
    pointerAt({80, 50}); // on the cover
    EXPECT_FALSE(mouseInside(target));
    setEventLess(cover, true);
    EXPECT_TRUE(mouseInside(target)) << "an event-less cover lets the target's bounds decide";
    pointerAt({250, 180}); // the window itself
    EXPECT_FALSE(mouseInside(target));

    const QRect cellRect = list->visualItemRect(item);
    ASSERT_TRUE(cellRect.isValid());
    const QPoint overCell = list->viewport()->mapTo(&window, cellRect.center());
    pointerAt(overCell);
    EXPECT_TRUE(mouseInside(cell));
    pointerAt(list->viewport()->mapTo(&window, QPoint(5, cellRect.bottom() + 40))); // below the rows
    EXPECT_FALSE(mouseInside(cell));

    QWidget unshown;
    EXPECT_FALSE(mouseInside(&unshown));
}
