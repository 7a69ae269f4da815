#include "kit/PopoverTipsController.h"

#include "kit/KitFonts.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

QFont tipsPopoverFont()
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), 15);
}

} // namespace

QString popoverTipsKey(PopoverTipsType type)
{
    switch (type) {
    case PopoverTipsType::fluency:
        return QStringLiteral("fluency_tips");
    case PopoverTipsType::thirdLogin:
        return QStringLiteral("other_login_tip");
    case PopoverTipsType::voice:
        break;
    }
    return QStringLiteral("voice_tips");
}

PopoverTipsController::PopoverTipsController(QWidget* parent) : QWidget(parent) {}

PopoverTipsController::~PopoverTipsController() = default;

QLabel* PopoverTipsController::lblTip()
{
    if (!lblTip_) {
        lblTip_ = new QLabel(this);
        // Plain text: tips never render markup.
        lblTip_->setTextFormat(Qt::PlainText);
        lblTip_->setFont(tipsPopoverFont());
        QPalette palette = lblTip_->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        lblTip_->setPalette(palette);
        lblTip_->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(lblTip_);
    }
    return lblTip_;
}

QSize PopoverTipsController::sizeForTextWidth(qreal width)
{
    return QSize(int(std::ceil(width)) + kHorizontalPadding, kHeight);
}

QSize PopoverTipsController::sizeForText(const QString& text)
{
    return sizeForTextWidth(widthOfString(text, kHeight, tipsPopoverFont()));
}

void PopoverTipsController::updateTipText()
{
    const QString text = l10n::text(popoverTipsKey(type));
    lblTip()->setText(text);
    setFixedSize(sizeForText(text));
}

void PopoverTipsController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

QWidget* showTipsPopover(PopoverTipsType type, QWidget* anchor)
{
    auto* frame = new QWidget(anchor ? anchor->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    auto* controller = new PopoverTipsController(frame);
    controller->type = type;
    controller->updateTipText();
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller);
    frame->setFixedSize(controller->size());

    QPoint origin(0, 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (anchor) {
        const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
        origin = QPoint(top.x() - frame->width() / 2, top.y() - frame->height());
        if (QScreen* anchorScreen = anchor->screen())
            screen = anchorScreen;
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() + 1 - frame->width())));
        origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame->height())));
    }
    frame->move(origin);
    frame->show();
    return frame;
}
