#include "meeting_window/VoiceView.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

VoiceView::VoiceView(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    animation_->setDuration(200);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        height_ = v.toReal();
        update();
    });
}

QRectF VoiceView::barRect(const QSizeF& size, int level, bool bottomIcon)
{
    const qreal l = std::clamp(level, 0, 100);
    // Base line 14 (small) or 19 (large) from the top; the bar grows upwards.
    const qreal width = bottomIcon ? 5.0 : 4.0;
    const qreal x = size.width() / 2 - (bottomIcon ? 2.5 : 2.0);
    const qreal base = bottomIcon ? 19.0 : 14.0;
    const qreal height = bottomIcon ? l / 100 * 11 * 1.39 : l / 100 * 11;
    return {x, base - height, width, height};
}

QRectF VoiceView::currentBar() const
{
    QRectF bar = target_;
    bar.setTop(bar.bottom() - height_);
    return bar;
}

void VoiceView::levelPath(int level, const QRectF& inRect)
{
    target_ = barRect(inRect.size(), level, isBottomIcon);
    animation_->stop();
    animation_->setStartValue(height_);
    animation_->setEndValue(target_.height());
    animation_->start();
}

void VoiceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size empties the bar until the next level.
    animation_->stop();
    height_ = 0;
    target_ = barRect(size(), 0, isBottomIcon);
}

void VoiceView::paintEvent(QPaintEvent*)
{
    rect = QRectF(QWidget::rect());
    if (target_.isNull() && height_ == 0)
        target_ = barRect(size(), 0, isBottomIcon);
    if (height_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal r = std::min(cornerRadius(), std::min(currentBar().width(), currentBar().height()) / 2);
    path.addRoundedRect(currentBar(), r, r);
    painter.fillPath(path, QColor(0x34, 0xC7, 0x59));
}
