#pragma once

// The spinning progress view: twelve fins whose opacity falls by 0.85 per fin
// behind the brightest one, which moves one fin clockwise every 50 ms. A stop
// fades the fins out over 0.7 s; then the view shows a faint stopped look, or
// hides when it is not displayed when stopped. A value switches it to a
// circle with a pie filled from 12 o'clock clockwise. Steps run on the GUI
// thread through the runtime clock; hiding the view pauses them, showing it
// again restarts them.

#include "runtime/Clock.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>

inline constexpr int kSpinnerFinCount = 12;

// 0.85 ^ ((fin + position) mod 12).
double spinnerFinOpacity(int fin, int position);
// The fade factor `elapsed` seconds into a stop: 0.7 − elapsed, never below 0.
double spinnerFadeFactor(double elapsedSeconds);

class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);
    ~ProgressIndicator() override;

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    std::optional<QColor> bgColor() const { return bgColor_; }
    void setBgColor(const std::optional<QColor>& color);
    bool isDrawsBackground() const { return drawsBackground_; }
    void setIsDrawsBackground(bool draws);
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setIsDisplayedWhenStopped(bool displayed);
    // Both ways step on the GUI thread; changing it while running restarts.
    bool isUsesThreadedAnimation() const { return usesThreadedAnimation_; }
    void setIsUsesThreadedAnimation(bool threaded);
    bool isIndeterminate() const { return indeterminate_; }
    void setIsIndeterminate(bool indeterminate);
    qreal currentValue() const { return currentValue_; }
    void setCurrentValue(qreal value);
    qreal maxValue() const { return maxValue_; }
    void setMaxValue(qreal value);

    int currentPosition() const { return currentPosition_; }
    const std::array<QColor, kSpinnerFinCount>& finColors() const { return finColors_; }
    bool isAnimating() const { return animating_; }
    bool isFadingOut() const { return fadingOut_; }

    // Starts (or restarts a fading spinner at phase 0); nothing when determinate.
    void startAnimation();
    // Begins the 0.7 s fade-out.
    void stopAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void launchAnimation();
    void haltAnimation();
    void advanceFrame();
    void refreshFinColors();
    double fadeElapsed() const;

    QColor color_ = Qt::black;
    std::optional<QColor> bgColor_ = QColor(Qt::transparent);
    bool drawsBackground_ = false;
    bool displayedWhenStopped_ = true;
    bool usesThreadedAnimation_ = true;
    bool indeterminate_ = true;
    qreal currentValue_ = 0;
    qreal maxValue_ = 100;
    int currentPosition_ = 0;
    std::array<QColor, kSpinnerFinCount> finColors_;
    bool animating_ = false;
    bool fadingOut_ = false;
    std::optional<rt::SteadyTime> fadeOutStartTime_;
    rt::TimerHandle ticker_;
    bool launching_ = false;
};
