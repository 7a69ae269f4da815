#pragma once

// A scroll area whose wheel scrolling can be switched off and whose wheel
// zooms when a magnification range is set, publishing each new
// magnification before it applies. Its viewport is a FlippedClipView: a
// smaller document stays centred and the content can be dragged.

#include "runtime/Subjects.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QScrollArea>

#include <optional>

// The visible origin allowed for a proposed one: a document smaller than the
// visible rect (scaled content insets included) is centred, a larger one
// cannot be scrolled past its edges. `scale` multiplies the insets.
QPointF constrainOrigin(const QRectF& proposed, const QRectF& documentFrame, const QMarginsF& contentInsets = {},
                        qreal scale = 1.0);

// The origin a drag moves to: the content follows the pointer, divided by the
// magnification (y grows downwards).
QPointF dragOrigin(const QPointF& originalOrigin, const QPointF& clickPoint, const QPointF& location,
                   qreal magnification);

// The magnification after a wheel delta: one point of delta changes it by 0.01.
qreal wheelMagnification(qreal current, qreal deltaY);

class FlippedClipView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedClipView(QWidget* parent = nullptr);

    std::optional<QPointF> clickPoint;
    std::optional<QPointF> originalOrigin;
};

class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    bool isScrollingEnabled = true;
    // Each magnification the wheel asks for, before it applies.
    const rx::PublishSubject<qreal> curMagnify;

    FlippedClipView* clipView() const { return clipView_; }

    qreal magnification() const { return magnification_; }
    qreal minMagnification() const { return minMagnification_; }
    qreal maxMagnification() const { return maxMagnification_; }
    void setMagnificationRange(qreal minimum, qreal maximum);
    // Clamped to the range; the document point `centre` stays where it is.
    void setMagnification(qreal magnification, const QPointF& centre);

    // The visible origin in document coordinates.
    QPointF visibleOrigin() const;
    void scrollToOrigin(const QPointF& origin);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FlippedClipView* clipView_;
    qreal magnification_ = 1.0;
    qreal minMagnification_ = 1.0;
    qreal maxMagnification_ = 1.0;
};
