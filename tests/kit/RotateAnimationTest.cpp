/*
 * Checks how a QLabel hands its picture to a spinning layer and gets it back. startRotateAnimation
 * only queues its work, so the tests turn the event loop with processEvents before they look for
 * the layer, while stopRotateAnimation takes effect at once. Layers and animations are looked up
 * by name among the label's children, so no handle has to be kept. The scale limits, the fitted
 * picture area and labels without a picture are covered too.
 */
#include "kit/RotateAnimation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QVariantAnimation>

#include <memory>

namespace {

QPixmap rotationTestPixmap(QColor color, int side = 40)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

QList<RotatingImageLayer*> rotationLayers(QLabel& label)
{
    return label.findChildren<RotatingImageLayer*>(QString::fromLatin1(RotatingImageLayer::kLayerName));
}

} // namespace

TEST(RotateAnimation, StartIsDeferredAndARestartReplacesTheLayer)
{
    QLabel label;
    label.resize(100, 100);
    const QPixmap image = rotationTestPixmap(Qt::red);
    label.setPixmap(image);

    startRotateAnimation(&label, QStringLiteral("rotateAnimation"), 1.0, true, 1.0);
    EXPECT_TRUE(rotationLayers(label).isEmpty()) << "nothing before the loop turns";
    EXPECT_FALSE(label.pixmap().isNull());
    // Called before the loop turns, so it overtakes a start that is still waiting. The later
    // arguments must win: scale 0.6 instead of 1.0, and 2.0 seconds, seen below as a duration of
    // 2000.
    startRotateAnimation(&label, QStringLiteral("rotateAnimation"), 0.6, false, 2.0);
    QCoreApplication::processEvents();

    const auto layers = rotationLayers(label);
    ASSERT_EQ(layers.size(), 1);
    EXPECT_TRUE(label.pixmap().isNull()) << "the picture moved to the layer";
    const auto animations = label.findChildren<QVariantAnimation*>(QStringLiteral("rotateAnimation"));
    ASSERT_EQ(animations.size(), 1);
    const QVariantAnimation* spin = animations.front();
    EXPECT_EQ(spin->state(), QAbstractAnimation::Running);
    // Qt takes a loop count of -1 as running until stopped.
    EXPECT_EQ(spin->loopCount(), -1);
    EXPECT_EQ(spin->duration(), 2000);
    EXPECT_EQ(spin->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(spin->startValue().toReal(), 360.0) << "counter-clockwise turns back";
    EXPECT_EQ(spin->endValue().toReal(), 0.0);
    EXPECT_DOUBLE_EQ(layers.front()->scale(), 0.6);

    stopRotateAnimation(&label);
    EXPECT_TRUE(rotationLayers(label).isEmpty());
    // QPixmap has no equality operator, so pictures are compared as images.
    EXPECT_EQ(label.pixmap().toImage(), image.toImage()) << "the saved picture is back";

    // A later start without a picture of its own uses the saved one again.
    label.setPixmap(QPixmap());
    startRotateAnimation(&label);
    QCoreApplication::processEvents();
    EXPECT_EQ(rotationLayers(label).size(), 1);
    // A picture set meanwhile is kept by stop.
    const QPixmap replacement = rotationTestPixmap(Qt::blue);
    label.setPixmap(replacement);
    stopRotateAnimation(&label);
    EXPECT_EQ(label.pixmap().toImage(), replacement.toImage());
}

TEST(RotateAnimation, ScaleIsClampedAndTheImageFitsItsBox)
{
    const struct {
        double scale, used, side;
    } cases[] = {{0.05, 0.1, 10}, {3.0, 1.0, 100}, {0.5, 0.5, 50}, {-1.0, 0.1, 10}};
    // The side is the label's 100 pixels times the clamped scale, whatever the 40 pixel source:
    // 0.05 and -1.0 are raised to 0.1, giving 10, and 3.0 is lowered to 1.0, giving 100.
    for (const auto& c : cases) {
        QLabel label;
        label.resize(100, 100);
        label.setPixmap(rotationTestPixmap(Qt::green));
        startRotateAnimation(&label, QStringLiteral("rotateAnimation"), c.scale);
        QCoreApplication::processEvents();
        const auto layers = rotationLayers(label);
        ASSERT_EQ(layers.size(), 1);
        EXPECT_DOUBLE_EQ(layers.front()->scale(), c.used) << c.scale;
        const QRectF bounds = layers.front()->imageBounds();
        EXPECT_DOUBLE_EQ(bounds.width(), c.side);
        EXPECT_EQ(bounds.center(), QPointF(50, 50));
    }

    QLabel wide;
    wide.resize(200, 100);
    wide.setPixmap(rotationTestPixmap(Qt::green));
    startRotateAnimation(&wide);
    QCoreApplication::processEvents();
    ASSERT_EQ(rotationLayers(wide).size(), 1);
    // The height limits a square picture in a 200 by 100 label, so the side is 100 and the left
    // edge (200 - 100) / 2 = 50.
    EXPECT_EQ(rotationLayers(wide).front()->imageBounds(), QRectF(50, 0, 100, 100)) << "aspect kept";
}

TEST(RotateAnimation, NothingHappensWithoutAPictureOrALabel)
{
    QLabel empty;
    empty.resize(50, 50);
    startRotateAnimation(&empty);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rotationLayers(empty).isEmpty());
    stopRotateAnimation(&empty);
    EXPECT_TRUE(empty.pixmap().isNull());

    auto gone = std::make_unique<QLabel>();
    gone->setPixmap(rotationTestPixmap(Qt::red));
    startRotateAnimation(gone.get());
    // The label has to die between the start and the loop turn. There is no value to compare;
    // reaching the end is the result.
    gone.reset();
    QCoreApplication::processEvents(); // the queued start is dropped with its label
    SUCCEED();
}
