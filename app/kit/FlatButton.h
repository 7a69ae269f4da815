#pragma once

// The application's button: paints its own fill, border and rounded corners,
// an icon (optionally tinted to a silhouette), an alternate icon shown while
// on, and a one-line title. Every colour exists for the off and the on state;
// a press flips the state, so a momentary button shows its active colours
// while held and a non-momentary one toggles. Fill and border fade between
// the states; time runs through the runtime clock.

#include "kit/FlatButtonLayout.h"
#include "runtime/Clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <functional>

class FlatButton : public QAbstractButton {
    Q_OBJECT
public:
    // The event is the enter, press, release or move (drag out) event, or
    // the leave event.
    using MouseCallback = std::function<void(MouseType, QEvent*)>;

    explicit FlatButton(QWidget* parent = nullptr);
    ~FlatButton() override;

    bool momentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }
    double onAnimationDuration() const { return onAnimationDuration_; }
    void setOnAnimationDuration(double seconds) { onAnimationDuration_ = seconds; }
    double offAnimationDuration() const { return offAnimationDuration_; }
    void setOffAnimationDuration(double seconds) { offAnimationDuration_ = seconds; }

    ImageTitleLayout imageTitleLayout() const { return imageTitleLayout_; }
    void setImageTitleLayout(ImageTitleLayout layout);
    qreal imageTitleSpacing() const { return imageTitleSpacing_; }
    void setImageTitleSpacing(qreal spacing);
    // left, top, right, bottom
    QMarginsF contentInsets() const { return contentInsets_; }
    void setContentInsets(const QMarginsF& insets);
    ContentAlignment horizontalAlignment() const { return horizontalAlignment_; }
    void setHorizontalAlignment(ContentAlignment alignment);
    ContentAlignment verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(ContentAlignment alignment);
    ImageTextHorizontalMode imageTextHorizontalMode() const { return imageTextHorizontalMode_; }
    void setImageTextHorizontalMode(ImageTextHorizontalMode mode);

    float iconOpacity() const { return iconOpacity_; }
    void setIconOpacity(float opacity);
    // Stored as 5, drawn as 0 until first assigned.
    qreal cornerRadius_cus() const { return cornerRadius_; }
    void setCornerRadius_cus(qreal radius);
    qreal borderWidth_cus() const { return borderWidth_; }
    void setBorderWidth_cus(qreal width);

    QColor borderColor_cus() const { return borderColor_; }
    void setBorderColor_cus(const QColor& color);
    QColor activeBorderColor() const { return activeBorderColor_; }
    void setActiveBorderColor(const QColor& color);
    QColor buttonColor() const { return buttonColor_; }
    void setButtonColor(const QColor& color);
    QColor activeButtonColor() const { return activeButtonColor_; }
    void setActiveButtonColor(const QColor& color);
    QColor iconColor() const { return iconColor_; }
    void setIconColor(const QColor& color);
    QColor activeIconColor() const { return activeIconColor_; }
    void setActiveIconColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const QColor& color);

    QString title() const { return text(); }
    void setTitle(const QString& title);
    QPixmap image() const { return image_; }
    void setImage(const QPixmap& image);
    QPixmap alternateImage() const { return alternateImage_; }
    void setAlternateImage(const QPixmap& image);

    bool isOn() const { return on_; }
    // Nothing when the state already matches; otherwise repaints animated.
    void setOn(bool on);
    // Repaints fill, border, title and icons for the current state. Fill and
    // border fade over the on or off duration when animated.
    void applyStateColors(bool animated);
    // One callback per button; a new one replaces the old.
    void setupMouseCallback(MouseCallback callback);
    // Forgets a press without a click: the pointer was taken over (a window
    // move started on the button), so its release never comes here.
    void cancelPress();

    // The fill and border as painted at this moment (mid-fade included).
    QColor currentFillColor() const;
    QColor currentBorderColor() const;
    // Where the icon and title are placed for the current size and content.
    FlatButtonLayoutRects currentLayout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct ColorFade {
        QColor from;
        QColor to;
        rt::SteadyTime start;
        double seconds = 0;
        QColor valueAt(rt::SteadyTime now) const;
        bool runningAt(rt::SteadyTime now) const;
    };

    void setupTitle();
    void setupImage();
    void flipState();
    void fadeTo(ColorFade& fade, const QColor& target, double seconds);
    void ensureFadeTicks();
    void report(MouseType type, QEvent* event);
    void pointerLeft(QEvent* event);
    QImage silhouette(const QPixmap& source, const QColor& color, bool fill) const;

    bool mouseDown_ = false;
    bool on_ = false;
    // It has the focus from a key (Tab): a ring shows where the keys go.
    bool keyFocus_ = false;
    bool dragExited_ = false; // the exit of a drag-out was reported already
    MouseCallback mouseCallback_;

    bool momentary_ = true;
    double onAnimationDuration_ = 0.0;
    double offAnimationDuration_ = 0.12;
    ImageTitleLayout imageTitleLayout_ = ImageTitleLayout::overlay;
    qreal imageTitleSpacing_ = 6.0;
    QMarginsF contentInsets_;
    ContentAlignment horizontalAlignment_ = ContentAlignment::center;
    ContentAlignment verticalAlignment_ = ContentAlignment::center;
    ImageTextHorizontalMode imageTextHorizontalMode_ = ImageTextHorizontalMode::centered;
    float iconOpacity_ = 1.0f;
    qreal cornerRadius_ = 5.0;
    qreal borderWidth_ = 0.0;
    qreal drawnCornerRadius_ = 0.0;
    QColor borderColor_{Qt::transparent};
    QColor activeBorderColor_{Qt::transparent};
    QColor buttonColor_{Qt::white};
    QColor activeButtonColor_{Qt::transparent};
    QColor iconColor_{Qt::transparent};
    QColor activeIconColor_{Qt::transparent};
    QColor textColor_;
    QColor activeTextColor_;

    QPixmap image_;
    QPixmap alternateImage_;
    QSizeF iconSize_; // kept when the image is removed, as the layout expects
    QColor paintedTextColor_;
    ColorFade fill_;
    ColorFade border_;
    rt::TimerHandle fadeTicks_;
    // Icons as painted, rebuilt when the images, tints or scale change.
    mutable QImage iconCache_;
    mutable QImage alternateIconCache_;
    mutable qreal cacheScale_ = 0;
};
