#pragma once

// The on/off switch: a pill-shaped track 2.2 h wide and h high with a white
// round knob that slides from the left (off) to the right (on); the track
// fills with the accent blue when on. Every toggle animates for 300 ms and
// then hands the value to `callback`.

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

class QPSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int toggleDurationMs = 300;

    explicit QPSwitch(qreal height = 22.0, QWidget* parent = nullptr);

    // The setter stores the value and, when enabled, animates and calls
    // `callback` again, even for the current value. Disabled: only stores.
    bool isOn() const { return isOn_; }
    void setOn(bool on);

    // Disabled: presses and releases are ignored and setOn() only stores.
    bool isEnable() const { return isEnable_; }
    void setEnable(bool enable) { isEnable_ = enable; }

    std::function<void(bool)> callback;

    // Read by the next toggle animation.
    qreal swtH() const { return swtH_; }
    qreal outlineWidth = 2.0;
    QColor outlineColor;
    QColor fillColor;
    QColor backColor;

    // Geometry of the drawing, in widget coordinates.
    QRectF trackRect() const;
    QRectF knobRect() const;
    qreal trackBorderWidth() const { return borderWidth_; }
    QColor trackBorderColor() const { return borderColor_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qreal knobSide() const { return swtH_ - 2 * outlineWidth; }
    qreal knobOffset(bool on) const { return on ? 1.2 * swtH_ + outlineWidth : outlineWidth; }
    void animateTo(qreal left, qreal width, const QColor& border, bool reportAtEnd);
    void animateToggle();

    qreal swtH_;
    bool isOn_ = false;
    bool isEnable_ = true;
    qreal knobLeft_ = 0;
    qreal knobWidth_ = 0;
    qreal borderWidth_ = 0;
    QColor borderColor_;
    quint64 generation_ = 0;
};
