/*
 * Paints a button whose look hangs on one flag, on_, and turns mouse events into flips of that
 * flag, clicks and callback reports. Setters store a value, then refresh whatever depends on it:
 * the painting, the size hint, the icon caches or the state colours. State colours become two
 * fades that are evaluated by the clock at paint time, while a timer merely requests frames. A
 * press flips the state at once, and mouseDown_ remembers that this flip is still to be settled by
 * a release, a leave, disabling or cancelPress.
 */
#include "kit/FlatButton.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr rt::Millis kFlatButtonFadeTick{16};

bool flatButtonSameColor(const QColor& a, const QColor& b)
{
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a.rgba64() == b.rgba64();
}

// Only an invalid colour or exactly transparent black counts as no colour; red with zero alpha
// does not. For iconColor_ this decides between the untouched image and a silhouette.
bool flatButtonIsClear(const QColor& c)
{
    return !c.isValid() || flatButtonSameColor(c, QColor(Qt::transparent));
}

// Blends each channel on its own, alpha included, and takes an invalid end as transparent black.
// Halfway from transparent to opaque white is therefore about 0.5 in all four channels.
QColor flatButtonMix(const QColor& from, const QColor& to, double t)
{
    const QColor a = from.isValid() ? from.toRgb() : QColor(Qt::transparent);
    const QColor b = to.isValid() ? to.toRgb() : QColor(Qt::transparent);
    const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

} // namespace

// In a 0.12 s fade, t is 0.25 after 0.03 s. The runningAt test also catches a zero duration, so
// the division never sees one, and the clamp holds a time before the start at the first colour.
QColor FlatButton::ColorFade::valueAt(rt::SteadyTime now) const
{
    if (!runningAt(now))
        return to;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    return flatButtonMix(from, to, std::clamp(elapsed / seconds, 0.0, 1.0));
}

bool FlatButton::ColorFade::runningAt(rt::SteadyTime now) const
{
    return seconds > 0 && std::chrono::duration<double>(now - start).count() < seconds;
}

FlatButton::FlatButton(QWidget* parent)
    : QAbstractButton(parent)
    , textColor_(0x80, 0x80, 0x80)
    , activeTextColor_(0x80, 0x80, 0x80)
{
    // Drawn entirely here: no platform bevel, no focus frame, no fill from the style.
    setFocusPolicy(Qt::TabFocus);
    setupTitle();
    setupImage();
    // The fades begin with invalid colours, so this unanimated call puts the off colours in place
    // at once; a new button does not fade in.
    applyStateColors(false);
}

FlatButton::~FlatButton()
{
    // The tick callback holds this, so it must stop before the members go.
    fadeTicks_.cancel();
}

// The size hint depends on layout, spacing and insets, so these three setters also notify the
// parent layout. The alignment and text mode setters only move things inside the button and just
// repaint.
void FlatButton::setImageTitleLayout(ImageTitleLayout layout)
{
    imageTitleLayout_ = layout;
    update();
    updateGeometry();
}

void FlatButton::setImageTitleSpacing(qreal spacing)
{
    imageTitleSpacing_ = spacing;
    update();
    updateGeometry();
}

void FlatButton::setContentInsets(const QMarginsF& insets)
{
    contentInsets_ = insets;
    update();
    updateGeometry();
}

void FlatButton::setHorizontalAlignment(ContentAlignment alignment)
{
    horizontalAlignment_ = alignment;
    update();
}

void FlatButton::setVerticalAlignment(ContentAlignment alignment)
{
    verticalAlignment_ = alignment;
    update();
}

void FlatButton::setImageTextHorizontalMode(ImageTextHorizontalMode mode)
{
    imageTextHorizontalMode_ = mode;
    update();
}

void FlatButton::setIconOpacity(float opacity)
{
    iconOpacity_ = opacity;
    update();
}

void FlatButton::setCornerRadius_cus(qreal radius)
{
    cornerRadius_ = radius;
    drawnCornerRadius_ = radius;
    update();
}

void FlatButton::setBorderWidth_cus(qreal width)
{
    borderWidth_ = width;
    update();
}

// The border and fill setters share one path: the colour of the current state fades in, while the
// other one leaves the target unchanged and shows after the next flip.
void FlatButton::setBorderColor_cus(const QColor& color)
{
    borderColor_ = color;
    applyStateColors(true);
}

void FlatButton::setActiveBorderColor(const QColor& color)
{
    activeBorderColor_ = color;
    applyStateColors(true);
}

void FlatButton::setButtonColor(const QColor& color)
{
    buttonColor_ = color;
    applyStateColors(true);
}

void FlatButton::setActiveButtonColor(const QColor& color)
{
    activeButtonColor_ = color;
    applyStateColors(true);
}

void FlatButton::setIconColor(const QColor& color)
{
    iconColor_ = color;
    setupImage();
}

void FlatButton::setActiveIconColor(const QColor& color)
{
    activeIconColor_ = color;
    setupImage();
}

void FlatButton::setTextColor(const QColor& color)
{
    textColor_ = color;
    applyStateColors(false);
}

void FlatButton::setActiveTextColor(const QColor& color)
{
    activeTextColor_ = color;
    applyStateColors(false);
}

void FlatButton::setTitle(const QString& title)
{
    setText(title);
    setupTitle();
}

void FlatButton::setImage(const QPixmap& image)
{
    image_ = image;
    setupImage();
}

void FlatButton::setAlternateImage(const QPixmap& image)
{
    alternateImage_ = image;
    setupImage();
}

void FlatButton::setupTitle()
{
    update();
    updateGeometry();
}

// Runs after a change of image or tint, since tints are baked into the cached icons. The size is
// device-independent: a 40 pixel pixmap with ratio 2 gives 20. The main image alone sets it.
void FlatButton::setupImage()
{
    if (!image_.isNull())
        iconSize_ = image_.deviceIndependentSize();
    iconCache_ = QImage();
    alternateIconCache_ = QImage();
    cacheScale_ = 0;
    update();
    updateGeometry();
}

void FlatButton::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    applyStateColors(true);
}

void FlatButton::flipState()
{
    on_ = !on_;
    applyStateColors(true);
}

// Expects on_ to hold the new state already, so the duration belongs to the state being entered:
// by default 0 s into on and 0.12 s back to off. The text colour switches at once.
void FlatButton::applyStateColors(bool animated)
{
    const double seconds = animated ? (on_ ? onAnimationDuration_ : offAnimationDuration_) : 0.0;
    fadeTo(fill_, on_ ? activeButtonColor_ : buttonColor_, seconds);
    fadeTo(border_, on_ ? activeBorderColor_ : borderColor_, seconds);
    paintedTextColor_ = on_ ? activeTextColor_ : textColor_;
    update();
}

void FlatButton::fadeTo(ColorFade& fade, const QColor& target, double seconds)
{
    if (flatButtonSameColor(fade.to, target))
        return;
    const rt::SteadyTime now = rt::monotonicNow();
    // The colour shown right now is read before target, start and duration are overwritten, so a
    // fade reversed midway continues from there without a jump.
    fade.from = fade.valueAt(now);
    fade.to = target;
    fade.start = now;
    fade.seconds = std::max(seconds, 0.0);
    if (fade.seconds > 0)
        ensureFadeTicks();
}

void FlatButton::ensureFadeTicks()
{
    if (fadeTicks_.isActive())
        return;
    fadeTicks_ = rt::every(kFlatButtonFadeTick, this, [this] {
        // The repaint is requested before the check, so the tick that finds both fades finished
        // still gets the final colours painted.
        update();
        const rt::SteadyTime now = rt::monotonicNow();
        if (!fill_.runningAt(now) && !border_.runningAt(now))
            fadeTicks_.cancel();
    }, kFlatButtonFadeTick);
}

QColor FlatButton::currentFillColor() const
{
    return fill_.valueAt(rt::monotonicNow());
}

QColor FlatButton::currentBorderColor() const
{
    return border_.valueAt(rt::monotonicNow());
}

void FlatButton::setupMouseCallback(MouseCallback callback)
{
    mouseCallback_ = std::move(callback);
}

void FlatButton::report(MouseType type, QEvent* event)
{
    if (!mouseCallback_)
        return;
    // A copy: the callback may replace itself.
    const MouseCallback callback = mouseCallback_;
    callback(type, event);
}

FlatButtonLayoutRects FlatButton::currentLayout() const
{
    FlatButtonLayoutInput in;
    in.bounds = QSizeF(size());
    in.contentInsets = contentInsets_;
    in.imageTitleLayout = imageTitleLayout_;
    in.imageTitleSpacing = imageTitleSpacing_;
    in.horizontalAlignment = horizontalAlignment_;
    in.verticalAlignment = verticalAlignment_;
    in.imageTextHorizontalMode = imageTextHorizontalMode_;
    in.hasTitle = !text().isEmpty();
    if (in.hasTitle) {
        const QFontMetricsF metrics(font());
        in.titleSize = QSizeF(metrics.horizontalAdvance(text()), metrics.height());
    }
    in.iconSize = iconSize_;
    in.hasIcon = !image_.isNull() || !alternateImage_.isNull();
    return layoutRects(in);
}

// Has to leave layoutRects room for the whole title. With imageLeft, an icon 16 wide, spacing 6, a
// title of 40.2 and side insets of 4 each, the width is 62.2 + 16 = 78.2, rounded up to 79;
// rounding down would elide the title.
QSize FlatButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal tw = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const qreal th = text().isEmpty() ? 0 : metrics.height();
    const qreal iw = image_.isNull() ? 0 : iconSize_.width();
    const qreal ih = image_.isNull() ? 0 : iconSize_.height();
    const qreal gap = (tw > 0 && iw > 0) ? imageTitleSpacing_ : 0;
    qreal w = std::max(tw, iw);
    qreal h = std::max(th, ih);
    switch (imageTitleLayout_) {
    case ImageTitleLayout::imageOnly:
        w = iw;
        h = ih;
        break;
    case ImageTitleLayout::titleOnly:
        w = tw;
        h = th;
        break;
    case ImageTitleLayout::imageLeft:
    case ImageTitleLayout::imageRight:
        w = iw + gap + tw;
        break;
    case ImageTitleLayout::imageTop:
    case ImageTitleLayout::imageBottom:
        h = ih + gap + th;
        break;
    case ImageTitleLayout::overlay:
        break;
    }
    // Each side loses both insets of its axis.
    const QMarginsF& m = contentInsets_;
    w += 2 * (m.left() + m.right());
    h += 2 * (m.top() + m.bottom());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// Paints the source into an icon-sized image, then swaps its colours for one tint. For a 20 x 20
// icon and a 40 x 20 source, fill draws 40 x 20 from x = -10 and crops the sides; without fill it
// becomes 20 x 10 from y = 5.
QImage FlatButton::silhouette(const QPixmap& source, const QColor& color, bool fill) const
{
    const qreal scale = devicePixelRatioF();
    const QSize pixels(std::max(1, int(std::ceil(iconSize_.width() * scale))),
                       std::max(1, int(std::ceil(iconSize_.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF drawn = source.deviceIndependentSize().scaled(
        iconSize_, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(QPointF((iconSize_.width() - drawn.width()) / 2, (iconSize_.height() - drawn.height()) / 2),
                        drawn);
    painter.drawPixmap(target, source, QRectF(source.rect()));
    // SourceIn keeps the tint only where the icon is already painted, weighted by its alpha, so
    // the icon must be drawn first.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), iconSize_), color);
    return image;
}

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal baseOpacity = isEnabled() ? 1.0 : 0.5;
    painter.setOpacity(baseOpacity);

    const QRectF bounds(rect());
    const qreal radius = std::clamp(drawnCornerRadius_, qreal(0), std::min(bounds.width(), bounds.height()) / 2);
    QPainterPath outline;
    outline.addRoundedRect(bounds, radius, radius);
    if (radius > 0)
        painter.setClipPath(outline);
    else
        painter.setClipRect(bounds);

    const rt::SteadyTime now = rt::monotonicNow();
    const QColor fill = fill_.valueAt(now);
    if (!flatButtonIsClear(fill))
        painter.fillPath(outline, fill);

    const FlatButtonLayoutRects rects = currentLayout();
    const bool hasImage = !image_.isNull();
    const bool hasAlternate = hasImage && !alternateImage_.isNull();
    const bool showAlternate = rects.iconVisible && on_ && hasAlternate;
    const bool showMain = rects.iconVisible && hasImage && !(on_ && hasAlternate);
    const qreal scale = devicePixelRatioF();
    // The scale changes when the window moves to a screen with another pixel ratio; silhouettes
    // made for the old one no longer match its pixels.
    if (cacheScale_ != scale) {
        iconCache_ = QImage();
        alternateIconCache_ = QImage();
        cacheScale_ = scale;
    }
    if (showMain) {
        // setOpacity replaces the old value, so the disabled factor is multiplied in: 0.5 with an
        // icon opacity of 0.8 gives 0.4. It is put back afterwards, so iconOpacity_ does not dim
        // the title.
        painter.setOpacity(baseOpacity * std::clamp(double(iconOpacity_), 0.0, 1.0));
        if (flatButtonIsClear(iconColor_)) {
            painter.drawPixmap(rects.icon, image_, QRectF(image_.rect()));
        } else {
            if (iconCache_.isNull())
                iconCache_ = silhouette(image_, iconColor_, false);
            painter.drawImage(rects.icon, iconCache_);
        }
        painter.setOpacity(baseOpacity);
    }
    if (showAlternate) {
        if (alternateIconCache_.isNull())
            alternateIconCache_ = silhouette(alternateImage_, activeIconColor_, true);
        painter.drawImage(rects.icon, alternateIconCache_);
    }

    if (rects.titleVisible && rects.title.width() > 0) {
        const QFontMetricsF metrics(font());
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, rects.title.width());
        painter.setFont(font());
        painter.setPen(paintedTextColor_);
        painter.drawText(rects.title, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

    // The border lies inside the bounds, above the content.
    const QColor border = border_.valueAt(now);
    if (borderWidth_ > 0 && !flatButtonIsClear(border)) {
        // A pen is centred on its path, so the path moves in by half the width: a border of 2 runs
        // 1 unit inside and covers 0 to 2.
        const qreal half = borderWidth_ / 2;
        const qreal innerRadius = std::max(radius - half, qreal(0));
        painter.setPen(QPen(border, borderWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), innerRadius, innerRadius);
    }
    // keyFocus_ outlives the loss of focus, so hasFocus is needed as well.
    if (keyFocus_ && hasFocus()) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(QColor(0x01, 0x7A, 0xFF), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), std::max(radius - 1, qreal(2)), std::max(radius - 1, qreal(2)));
    }
}

void FlatButton::focusInEvent(QFocusEvent* event)
{
    // Back in its window, it keeps the look of how it got the focus there.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        keyFocus_ = true;
    else if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyFocus_ = false;
    QAbstractButton::focusInEvent(event);
    update();
}

void FlatButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void FlatButton::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::EnabledChange:
        // Disabled: clicks go to whatever lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        // The flip made on press is taken back without a click, and a later release finds
        // mouseDown_ false.
        if (!isEnabled() && mouseDown_) {
            mouseDown_ = false;
            flipState();
        }
        update();
        break;
    case QEvent::FontChange:
        setupTitle();
        break;
    default:
        break;
    }
    QAbstractButton::changeEvent(event);
}

// Mouse presses, moves and releases are not passed to the base class; mouseDown_ and on_ carry the
// press instead. The state flips here, before the release, and other buttons go on to the parent.
void FlatButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragExited_ = false;
    if (isEnabled()) {
        mouseDown_ = true;
        flipState();
    }
    report(MouseType::down, event);
}

// Serves a real leave, a drag out and a release outside. The press is settled before the report,
// so the callback sees the state after the cancel.
void FlatButton::pointerLeft(QEvent* event)
{
    unsetCursor();
    if (mouseDown_) {
        // Leaving while pressed cancels the press.
        mouseDown_ = false;
        flipState();
    }
    report(MouseType::exit, event);
}

void FlatButton::cancelPress()
{
    if (!mouseDown_)
        return;
    mouseDown_ = false;
    flipState();
}

// Coming back in after a drag out reports enter but does not revive the press, so letting go there
// reports up without a click.
void FlatButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Qt sends no enter or leave while a button is held: follow the pointer here.
    const bool inside = rect().contains(event->position().toPoint());
    if (!inside && !dragExited_) {
        dragExited_ = true;
        pointerLeft(event);
    } else if (inside && dragExited_) {
        dragExited_ = false;
        setCursor(Qt::PointingHandCursor);
        report(MouseType::enter, event);
    }
}

void FlatButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The release can land outside with no move before it; it then counts as a drag out, so no
    // click follows.
    if (mouseDown_ && !rect().contains(event->position().toPoint()) && !dragExited_) {
        dragExited_ = true;
        pointerLeft(event);
    }
    // A slot of clicked may delete the button; the up report must not touch it then.
    QPointer<FlatButton> alive(this);
    if (mouseDown_) {
        // Cleared before the signal, so a slot that disables the button does not make changeEvent
        // flip the state again.
        mouseDown_ = false;
        // A momentary button returns first, so clicked carries its resting state; a toggling one
        // keeps the flip and sends the new state. Starting from off, that is false and true.
        if (momentary_)
            flipState();
        emit clicked(on_);
    }
    if (alive)
        report(MouseType::up, event);
}

void FlatButton::enterEvent(QEnterEvent* event)
{
    if (!rect().contains(event->position().toPoint()))
        return;
    dragExited_ = false;
    setCursor(Qt::PointingHandCursor);
    if (mouseDown_)
        flipState();
    report(MouseType::enter, event);
}

void FlatButton::leaveEvent(QEvent* event)
{
    // After a drag out the exit was reported already; this is the leave Qt
    // sends once the button is released.
    if (dragExited_) {
        dragExited_ = false;
        return;
    }
    pointerLeft(event);
}
