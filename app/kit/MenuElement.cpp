/*
 * Builds and runs one menu row, either around a custom view or from icon, title, description and
 * checkmark. The visible parts let the mouse through to a Control that covers the whole row, and
 * its hover and action callbacks lead to updateHover and menuElementClicked. Those restyle the row
 * or run the item's handler, then tell the delegate. Long titles scroll by a timer that runs only
 * while the row is hovered. The checkmark is a separate view that strokes a growing part of one
 * path.
 */
#include "kit/MenuElement.h"

#include "kit/Control.h"
#include "kit/KitFonts.h"
#include "kit/WindowFade.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr rt::Millis kMarqueeInterval{250};
constexpr int kMenuIconFallbackSide = 16;
const char* const kMenuIconProperty = "menuElementIcon";

// All points scale with the width, in hundredths of it, around the centre. For a size of 100 by
// 100 the tick runs from (25, 49) through (44, 68.9) to (75.8, 33.6).
QPainterPath menuCheckmarkPath(const QSizeF& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal u = w / 100;
    const qreal cx = w / 2;
    const qreal cy = h / 2;
    QPainterPath path;
    // The circle from its left point, clockwise on screen, then the tick.
    const QRectF circle(cx - cx, cy - cx, w, w);
    // Without this move arcTo would first draw a line from the path's origin to the circle.
    path.arcMoveTo(circle, 180);
    path.arcTo(circle, 180, -360);
    path.moveTo(cx - 25 * u, cy - u);
    path.lineTo(cx - 6 * u, cy + 18.9 * u);
    path.lineTo(cx + 25.8 * u, cy - 16.4 * u);
    return path;
}

// The first `fraction` of the path's length, as polylines.
QPainterPath menuCheckmarkPart(const QPainterPath& path, qreal fraction)
{
    // The length still to be drawn, used up subpath by subpath. For a size of 100 the circle takes
    // about 314 of 389, so the tick starts to appear only after a fraction of about 0.81.
    qreal left = path.length() * std::clamp(fraction, qreal(0), qreal(1));
    QPainterPath part;
    for (const QPolygonF& line : path.toSubpathPolygons()) {
        if (line.isEmpty() || left <= 0)
            break;
        part.moveTo(line.first());
        for (int i = 1; i < line.size() && left > 0; ++i) {
            const QLineF step(line[i - 1], line[i]);
            if (step.length() <= left) {
                part.lineTo(line[i]);
                left -= step.length();
            } else {
                // This step is longer than what is left, so it is cut at that share of its length.
                // The division cannot be by zero, since the length exceeds a positive rest.
                part.lineTo(step.pointAt(left / step.length()));
                left = 0;
            }
        }
    }
    return part;
}

} // namespace

CheckmarkView::CheckmarkView(std::shared_ptr<Configuration> configuration, QWidget* parent)
    : QWidget(parent), configuration_(std::move(configuration))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Takes seconds: 0.15 becomes 150 ms. A duration of zero or less shows the finished mark at once
// and calls the completion before returning. Calling it again during a run starts over from an
// empty stroke.
void CheckmarkView::animateCheckmark(double duration, const std::function<void()>& completion)
{
    shown_ = true;
    // Deleting a running animation does not emit finished, so the completion of the interrupted
    // run is not called.
    if (animation_)
        delete animation_.data();
    if (duration <= 0) {
        strokeEnd_ = 1;
        update();
        if (completion)
            completion();
        return;
    }
    strokeEnd_ = 0;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(std::lround(duration * 1000)));
    animation->setEasingCurve(TimingFunctions::easeInEaseOut());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        strokeEnd_ = value.toReal();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, completion] {
        strokeEnd_ = 1;
        update();
        if (completion)
            completion();
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CheckmarkView::paintEvent(QPaintEvent*)
{
    // Until animateCheckmark is called the view stays blank but keeps its place in the row, so
    // titles of selected and other rows line up.
    if (!shown_ || !configuration_)
        return;
    const qreal thickness = configuration_->menuItemCheckmarkThikness();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(configuration_->menuItemCheckmarkColor(), thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the line so the circle is not cut at the edges.
    const QSizeF size(width() - thickness, height() - thickness);
    painter.translate(thickness / 2, thickness / 2);
    const QPainterPath path = menuCheckmarkPath(size);
    painter.drawPath(strokeEnd_ >= 1 ? path : menuCheckmarkPart(path, strokeEnd_));
}

MenuElement::MenuElement(const MenuItem& menuItem, bool isSelected, std::shared_ptr<Configuration> configuration,
                         QWidget* parent)
    : QWidget(parent), handler_(menuItem.action()), configuration_(std::move(configuration)), menuItem_(menuItem)
{
    // The effect sits on the row itself, so it dims everything inside, a custom view included.
    if (!menuItem.isEnabled) {
        alpha_ = 0.5;
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(alpha_);
        setGraphicsEffect(effect);
    }
    if (menuItem.customView)
        setupCustomView(menuItem.customView);
    else
        setupContent(menuItem, isSelected);
}

MenuElement::~MenuElement()
{
    marqueeTimer_.cancel();
    // The custom view belongs to the screen: it outlives the row.
    if (customView_ && customView_->parentWidget() == this) {
        customView_->hide();
        customView_->setParent(nullptr);
    }
}

// The widgets of the row from left to right, without spacers. A row with a custom view has no
// stack and gives an empty list.
QList<QWidget*> MenuElement::arrangedViews() const
{
    QList<QWidget*> views;
    if (!stack_)
        return views;
    auto* layout = stack_->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget())
            views.append(w);
    return views;
}

// The width the row needs to show its texts in full. Labels ignore their size hint, so it is
// measured from the fonts instead. With an icon of 24, spacing 8, a title of 80.3 and margins of 8
// on both sides it is 24 + 8 + 82 + 16 = 130. A row with a custom view gives 0.
int MenuElement::naturalWidth() const
{
    if (!stack_ || !titleLabel_)
        return 0;
    const auto advance = [](const QLabel* label) {
        return label ? int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))) + 1 : 0;
    };
    const QList<QWidget*> views = arrangedViews();
    int width = 0;
    // Title and description are stacked, so the wider one counts. The other views have a fixed
    // size, which makes their minimum width their real one.
    for (QWidget* view : views)
        width += view == titleLabel_ || view->isAncestorOf(titleLabel_)
            ? std::max(advance(titleLabel_), advance(descLabel_))
            : view->minimumWidth();
    if (!views.isEmpty())
        width += stack_->layout()->spacing() * int(views.size() - 1);
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    return width + margins.left() + margins.right();
}

void MenuElement::setupCustomView(QWidget* view)
{
    customView_ = view;
    // This control only paints the hover fill; it gets no action, so a click on it does not lead
    // to menuElementClicked.
    customControl_ = new Control(configuration_, this);
    customControl_->setEnabled(true);
    customControl_->hover = [](Control* control, bool hovered) {
        control->setHoverFillColor(hovered && control->configuration()
                                       ? control->configuration()->menuItemHoverBackgroundColor()
                                       : QColor(Qt::transparent));
    };
    view->setParent(this);
    view->show();
    // The control was created first and covers the row, so the view must be on top to receive the
    // mouse.
    view->raise();

    const QMarginsF insets = configuration_->contentEdgeInsets();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(qRound(insets.left()), 0, qRound(insets.right()), 0);
    layout->setSpacing(0);
    if (configuration_->textAlignment() == Alignment::right) {
        layout->addStretch(1);
        layout->addWidget(view);
    } else {
        layout->addWidget(view);
        layout->addStretch(1);
    }
}

QLabel* MenuElement::makeLabel(const QString& text, const std::optional<QColor>& color,
                               const std::optional<QFont>& font)
{
    auto* label = new QLabel;
    // Markup in a title is shown as typed instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Together with the minimum width of 0 this lets a long text be clipped rather than widen the
    // menu; updateHover relies on it to find titles that need scrolling.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    const std::optional<QFont> chosen = font ? font : configuration_->menuItemFont();
    if (chosen)
        label->setFont(*chosen);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.value_or(configuration_->menuItemTextColor()));
    label->setPalette(palette);
    label->setAlignment((configuration_->textAlignment() == Alignment::right ? Qt::AlignRight : Qt::AlignLeft)
                        | Qt::AlignVCenter);
    return label;
}

QLabel* MenuElement::makeIcon(const QIcon& icon)
{
    auto* label = new QLabel;
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The untinted icon stays with the label, so setIconTint can start from it each time and tints
    // never pile up.
    label->setProperty(kMenuIconProperty, QVariant::fromValue(icon));
    const std::optional<qreal> side = configuration_->menuItemImageHeight();
    int pixels = kMenuIconFallbackSide;
    if (side) {
        pixels = qRound(*side);
    } else if (!icon.availableSizes().isEmpty()) {
        const QSize natural = icon.availableSizes().first();
        pixels = std::max(natural.width(), natural.height());
    }
    label->setFixedSize(pixels, pixels);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Accepts a null label, so callers can pass both icon slots although at most one is filled.
void MenuElement::setIconTint(QLabel* icon, const std::optional<QColor>& tint)
{
    if (!icon)
        return;
    const QIcon source = icon->property(kMenuIconProperty).value<QIcon>();
    QPixmap pixmap = source.pixmap(icon->size());
    // Only mask icons are recoloured. SourceIn keeps the transparency of the pixmap and replaces
    // its colour, so the shape survives.
    if (tint && source.isMask() && !pixmap.isNull()) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), *tint);
    }
    icon->setPixmap(pixmap);
}

void MenuElement::setTitleColor(const QColor& color)
{
    if (!titleLabel_)
        return;
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, color);
    titleLabel_->setPalette(palette);
}

void MenuElement::setupContent(const MenuItem& item, bool isSelected)
{
    const Configuration& look = *configuration_;
    stack_ = new QWidget;
    stack_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(stack_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(look.menuItemHorizontalSpacing()));

    if (item.image()) {
        QLabel* icon = makeIcon(*item.image());
        (look.iconAlignment() == Alignment::left ? leadingIcon_ : trailingIcon_) = icon;
        setIconTint(icon, look.menuItemImageTintColor());
    }
    if (item.desc() && !item.desc()->isEmpty()) {
        descLabel_ = makeLabel(*item.desc(), QColor(0x9C, 0x9C, 0x9C), kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    }
    titleLabel_ = makeLabel(item.title(), item.titleColor(), item.titleFont());

    if (leadingIcon_)
        row->addWidget(leadingIcon_, 0, Qt::AlignVCenter);
    if (descLabel_) {
        auto* text = new QWidget;
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(text);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
        column->addWidget(titleLabel_);
        column->addWidget(descLabel_);
        column->addStretch(1);
        row->addWidget(text, 1);
    } else {
        row->addWidget(titleLabel_, 1);
    }
    if (trailingIcon_)
        row->addWidget(trailingIcon_, 0, Qt::AlignVCenter);

    // Every row of such a look gets the view, selected or not, and it goes in before the leading
    // icon when aligned left.
    if (look.rememberSelection()) {
        checkmark_ = new CheckmarkView(configuration_);
        const int side = qRound(look.menuItemCheckmarkHeight());
        checkmark_->setFixedSize(side, side);
        if (look.menuItemCheckmarkAligment() == Alignment::left)
            row->insertWidget(0, checkmark_, 0, Qt::AlignVCenter);
        else
            row->addWidget(checkmark_, 0, Qt::AlignVCenter);
        if (isSelected) {
            // A duration of 0 shows the mark without animation when the menu appears.
            checkmark_->animateCheckmark(0);
            setIconTint(leadingIcon_, look.menuItemHoverImageTintColor());
            setTitleColor(item.titleColor().value_or(look.menuItemHoverTextColor()));
        }
    }
    // Runs after the checkmark block so that this colour wins when a look uses both ways of
    // marking the selection.
    if (look.rememberSelType() && isSelected)
        setTitleColor(look.hoverSelTitleColor());

    control_ = new Control(configuration_, this);
    control_->setEnabled(item.isEnabled);
    QPointer<MenuElement> self(this);
    // The selection is captured by value: the row keeps the state it was built with, even if the
    // menu's selection changes later.
    control_->hover = [self, isSelected](Control*, bool hovered) {
        if (self)
            self->updateHover(hovered, isSelected);
    };
    control_->action = [self](Control*) {
        if (self)
            self->menuElementClicked();
    };

    stack_->setParent(this);
    // Puts the content above the control's hover fill. The stack ignores the mouse, so the control
    // below still gets hover and clicks.
    stack_->raise();
    setFixedHeight(qRound(look.menuItemHeight()));
    const QMarginsF insets = look.contentEdgeInsets();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(qRound(insets.left() + 4), 0, qRound(insets.right() + 4), 0);
    layout->setSpacing(0);
    layout->addWidget(stack_);
}

// The controls are in no layout, so they follow the row's size only through this.
void MenuElement::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (control_)
        control_->setGeometry(rect());
    if (customControl_)
        customControl_->setGeometry(rect());
}

void MenuElement::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The custom view lies over the surface, so the row itself sees the pointer.
    if (customControl_ && customControl_->hover)
        customControl_->hover(customControl_, true);
}

void MenuElement::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (customControl_ && customControl_->hover)
        customControl_->hover(customControl_, false);
}

// Picks the title colour in three steps: a selected row under rememberSelType takes the hoverSel
// colour, an item without its own colour takes those of the look, and an item with one keeps it
// unless it also has a hover colour. Icons are tinted after that and the marquee is started or
// stopped. The delegate is told last, and nothing of the row is touched after that call.
void MenuElement::updateHover(bool isHovering, bool isSelected)
{
    if (!menuItem_ || !titleLabel_)
        return;
    const Configuration& look = *configuration_;
    const MenuItem& item = *menuItem_;
    if (isSelected && look.rememberSelType()) {
        setTitleColor(look.hoverSelTitleColor());
        if (control_)
            control_->setHoverFillColor(isHovering ? look.hoverSelBGColor() : QColor(Qt::transparent));
    } else if (!item.titleColor()) {
        setTitleColor(isHovering || isSelected ? look.menuItemHoverTextColor() : look.menuItemTextColor());
    } else {
        setTitleColor(isHovering && item.hoverColor() ? *item.hoverColor() : *item.titleColor());
    }
    const std::optional<QColor> tint =
        isHovering || isSelected ? look.menuItemHoverImageTintColor() : look.menuItemImageTintColor();
    setIconTint(leadingIcon_, tint);
    setIconTint(trailingIcon_, tint);

    bool runMarquee = false;
    if (item.shouldMarquee && isHovering) {
        const QFont font = item.titleFont().value_or(look.menuItemFont().value_or(titleLabel_->font()));
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(titleLabel_->text());
        runMarquee = textWidth > titleLabel_->width();
        // A repeated hover call while the timer runs must not start a second one.
        if (runMarquee && !marqueeTimer_.isActive()) {
            QPointer<MenuElement> self(this);
            marqueeTimer_ = rt::every(kMarqueeInterval, this, [self] {
                if (self)
                    self->stepMarquee();
            }, kMarqueeInterval);
        }
    }
    // Reached when the pointer leaves or the title fits. The label may hold a rotated text by
    // then, so the item's title is put back.
    if (!runMarquee) {
        marqueeTimer_.cancel();
        marqueeTimer_ = rt::TimerHandle();
        titleLabel_->setText(item.title());
    }
    if (delegate)
        delegate->menuElementDidHover(this, isHovering);
}

// Moves the first character of the label's text to its end and keeps the prefix in front. With the
// prefix "> " the title "abc" becomes "> bca", then "> cab", then "> abc".
void MenuElement::stepMarquee()
{
    if (!titleLabel_ || !menuItem_)
        return;
    const QString prefix = menuItem_->marqueePrefix;
    QString rest = titleLabel_->text();
    // The first step finds the bare title, later ones find the prefix added by the step before;
    // removing it keeps it out of the rotation.
    if (rest.startsWith(prefix))
        rest.remove(0, prefix.size());
    if (rest.isEmpty())
        return;
    // Whole characters move, never half a surrogate pair.
    const int first = rest.at(0).isHighSurrogate() && rest.size() > 1 ? 2 : 1;
    rest = rest.mid(first) + rest.left(first);
    titleLabel_->setText(prefix + rest);
}

void MenuElement::menuElementClicked()
{
    if (!menuItem_)
        return;
    // The id is copied and the row watched because the handler may close the menu and destroy this
    // row. The delegate hears of the click only if the row is still there.
    const QUuid id = menuItem_->id();
    QPointer<MenuElement> self(this);
    if (handler_)
        handler_(id);
    if (self && delegate)
        delegate->menuElementDidClick(this);
}
