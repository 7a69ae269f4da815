#pragma once

// The spinning image of the progress indicators: an image label's picture
// turns endlessly on a layer of its own until stopped.

#include <QPixmap>
#include <QWidget>

class QLabel;
class QVariantAnimation;

inline constexpr char kRotateAnimationKey[] = "rotateAnimation";

// Starts on the next turn of the event loop (nothing happens when the label is
// gone by then). The label's picture (or the one saved at the first start)
// moves to a rotating layer of scale x the label's size, scale clamped to
// 0.1..1; one turn takes `duration` seconds. A new start replaces the layer.
void startRotateAnimation(QLabel* view, const QString& key = QString::fromLatin1(kRotateAnimationKey),
                          double scale = 1.0, bool clockwise = true, double duration = 1.0);

// Removes the rotating layers and, when the label has no picture, gives it
// back the picture saved at the first start.
void stopRotateAnimation(QLabel* view, const QString& key = QString::fromLatin1(kRotateAnimationKey));

// The layer that draws the turning picture over the whole label.
class RotatingImageLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr char kLayerName[] = "progressRotationContentLayer";

    RotatingImageLayer(QLabel* view, const QPixmap& image, double scale);

    // Where the picture is drawn before turning, aspect-fit, in the label.
    QRectF imageBounds() const;
    double scale() const { return scale_; }
    qreal angle() const { return angle_; }
    void setAngle(qreal degrees);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap image_;
    double scale_;
    qreal angle_ = 0;
};
