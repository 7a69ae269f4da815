/*
 * Lays a toast with a message, a spinner or both over a widget and takes it away again. The
 * constructor builds the child widgets from rectangles worked out by hudLayout; show() attaches
 * the HUD to the covered widget and fades it in, and the spinner starts once that fade ends.
 * dismiss() waits, then fades out, hides and deletes the HUD. contentView_ stays null when nothing
 * was built, and removing_ is set when a fade-out begins and blocks later fades.
 */
#include "kit/ProgressHUD.h"

#include "core/Log.h"
#include "kit/MaskView.h"
#include "kit/ProgressHUDLayout.h"
#include "kit/ProgressIndicator.h"
#include "runtime/Clock.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <chrono>
#include <cmath>

namespace {

constexpr int kHudFadeMs = 300;
constexpr qreal kHudPanelRadius = 15;

// The rounded panel: the style's background, corners clipped.
class HudPanelView final : public QWidget {
public:
    HudPanelView(const QColor& fill, QWidget* parent)
        : QWidget(parent)
        , fill_(fill)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kHudPanelRadius, kHudPanelRadius);
        painter.fillPath(path, fill_);
    }

private:
    QColor fill_;
};

// Rounds the position to the nearest pixel and the size upwards, so a fractional size does not
// lose its last pixel: x 85.5 and width 100.2 become 86 and 101.
QRect hudPixelRect(const QRectF& r)
{
    return QRect(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
                 static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height())));
}

} // namespace

ProgressHUD::ProgressHUD(QWidget* in, std::optional<QString> message, std::shared_ptr<ProgressHUDStyle> style)
    : superView_(in)
    , style_(style ? std::move(style) : ProgressHUDStyle::defaultStyle())
    , message_(std::move(message))
{
    // The widget is not made the parent here; until show() reparents the HUD, whoever created it
    // owns it.
    if (in)
        setGeometry(in->rect());
    setupViews();
}

ProgressHUD::~ProgressHUD() = default;

void ProgressHUD::setupViews()
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    maskView_ = nullptr;
    contentView_ = nullptr;
    textLabel_ = nullptr;
    indicatorActivity_ = nullptr;

    using Mode = ProgressHUDStyle::Mode;
    const Mode mode = style_->mode;
    if (mode == Mode::text && !message_) {
        // A toast without words is a caller's mistake; show nothing rather than abort.
        logWarning(QStringLiteral("Text toast without a message; nothing shown"));
        return;
    }

    // Created before the panel, so the panel stacks above it.
    maskView_ = new MaskView(this);
    maskView_->setGeometry(rect());

    const QSizeF covered = superView_ ? QSizeF(superView_->size()) : QSizeF(size());
    // Left empty in indicator mode, so a message given there is ignored and hudLayout picks the
    // plain 100 x 100 panel.
    std::optional<QSizeF> measured;
    if (message_ && mode != Mode::indicator)
        measured = hudMeasureMessage(*message_, style_->textFont, hudMessageBounds(covered, mode));
    const ProgressHUDLayout layout = hudLayout(covered, mode, style_->position, measured);

    contentView_ = new HudPanelView(style_->backgroundColor, this);
    contentView_->setGeometry(hudPixelRect(layout.panel));

    if (layout.spinner) {
        indicatorActivity_ = new ProgressIndicator(contentView_);
        indicatorActivity_->setGeometry(hudPixelRect(*layout.spinner));
        // Alone, the spinner is always white.
        indicatorActivity_->setColor(mode == Mode::default_ && !message_ ? QColor(Qt::white)
                                                                         : style_->indicatorColor);
    }
    if (layout.label && message_) {
        textLabel_ = new QLabel(contentView_);
        // Messages may carry server or peer text: never markup.
        textLabel_->setTextFormat(Qt::PlainText);
        textLabel_->setText(*message_);
        textLabel_->setWordWrap(true);
        textLabel_->setAlignment(Qt::AlignCenter);
        textLabel_->setFont(style_->textFont);
        QPalette palette = textLabel_->palette();
        palette.setColor(QPalette::WindowText, style_->textColor);
        textLabel_->setPalette(palette);
        textLabel_->setAttribute(Qt::WA_TranslucentBackground);
        textLabel_->setGeometry(hudPixelRect(*layout.label));
    }
}

void ProgressHUD::show()
{
    if (!superView_ || !contentView_)
        return;
    // setParent makes the HUD a direct child of the widget, where the static dismiss() looks for
    // it. It also hides the HUD, hence the QWidget::show() after it.
    setParent(superView_);
    setGeometry(superView_->rect());
    QWidget::show();
    raise();
    fade(true);
}

void ProgressHUD::dismiss(double seconds)
{
    // Negative times count as zero; 0.25 becomes 250 ms.
    const auto delay = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000.0));
    rt::after(delay, this, [this] { fade(false); });
}

void ProgressHUD::fade(bool in)
{
    // The first fade-out wins: with several dismissals pending, later ones stop here, so the HUD
    // is faded out and deleted once.
    if (removing_)
        return;
    if (!in)
        removing_ = true;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(in ? 0.0 : 1.0);
    // The widget takes over the effect and deletes the one before, so a fade-out replaces the
    // effect of a fade-in still running.
    setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(kHudFadeMs);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    connect(animation, &QPropertyAnimation::finished, this, [this, in] {
        if (!in) {
            QWidget::hide();
            // The animation emitting this signal is a child of the HUD, so deletion waits for the
            // event loop.
            deleteLater();
            return;
        }
        // A dismissal has begun meanwhile; clearing the effect now would remove the one fading the
        // HUD out.
        if (removing_)
            return;
        setGraphicsEffect(nullptr);
        if (indicatorActivity_)
            indicatorActivity_->startAnimation();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProgressHUD::show(QWidget* in, const std::optional<QString>& message,
                       const std::shared_ptr<ProgressHUDStyle>& style)
{
    if (!in)
        return;
    // Checked before building: a HUD with nothing in it would not be shown, so it would get no
    // parent to delete it.
    if (style && style->mode == ProgressHUDStyle::Mode::text && !message) {
        logWarning(QStringLiteral("Text toast without a message; nothing shown"));
        return;
    }
    auto* hud = new ProgressHUD(in, message, style);
    hud->show();
    // Must follow hud->show(), because the search goes through the children of the covered widget.
    if (style && style->mode == ProgressHUDStyle::Mode::text)
        dismiss(in, 2.0);
}

void ProgressHUD::showText(QWidget* in, const QString& message)
{
    QFont font;
    font.setPixelSize(15);
    show(in, message,
         std::make_shared<ProgressHUDStyle>(ProgressHUDStyle::Mode::text, ProgressHUDStyle::Position::center,
                                            QColor(0, 0, 0, 191), Qt::white, font, Qt::white));
}

// Looks at direct children only: HUDs lying on widgets nested inside the given one are left alone.
void ProgressHUD::dismiss(QWidget* in, double seconds)
{
    if (!in)
        return;
    for (ProgressHUD* hud : in->findChildren<ProgressHUD*>(Qt::FindDirectChildrenOnly))
        hud->dismiss(seconds);
}

// Keeps the window at least 60 pixels larger than the panel in both directions: with a 100 x 100
// panel, a proposal of 120 x 300 becomes 160 x 300.
QSize ProgressHUD::windowWillResize(const QSize& proposed) const
{
    if (!contentView_)
        return proposed;
    return QSize(std::max(proposed.width(), contentView_->width() + 60),
                 std::max(proposed.height(), contentView_->height() + 60));
}

void ProgressHUD::windowDidResize()
{
    if (!superView_)
        return;
    const QSize covered = superView_->size();
    if (contentView_) {
        const QSize panel = contentView_->size();
        // The panel keeps its size and goes to the centre; the style's position is not read here.
        contentView_->move(static_cast<int>(std::lround(covered.width() * 0.5 - panel.width() * 0.5)),
                           static_cast<int>(std::lround(covered.height() * 0.5 - panel.height() * 0.5)));
    }
    setGeometry(superView_->rect());
    if (maskView_)
        maskView_->setGeometry(rect());
}

void ProgressHUD::windowWillClose()
{
    logInfo(QString());
}

void ProgressHUD::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the panel end here too.
    event->accept();
}

void ProgressHUD::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void ProgressHUD::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
