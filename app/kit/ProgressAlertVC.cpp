#include "kit/ProgressAlertVC.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/RotateAnimation.h"
#include "kit/base/ColorAdjust.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kProgressImageSide = 36;

// A blue ring with a gap, drawn for the screen's pixel ratio.
QPixmap progressRingImage(qreal ratio)
{
    QPixmap image(QSize(kProgressImageSide, kProgressImageSide) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(3, 3, kProgressImageSide - 6, kProgressImageSide - 6);
    painter.setPen(QPen(Palette::fromRGB(0x017AFF, 0.15), 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Palette::btnBGColor(), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, 90 * 16, 100 * 16);
    return image;
}

} // namespace

ProgressAlertVC::ProgressAlertVC(QWidget* parent)
    : QWidget(parent), imgProgress_(new QLabel(this)), lblTips_(new QLabel(this)), btnCancel_(new FlatButton(this))
{
    resize(kWidth, kHeight);

    imgProgress_->setGeometry((kWidth - kProgressImageSide) / 2, 28, kProgressImageSide, kProgressImageSide);
    imgProgress_->setPixmap(progressRingImage(devicePixelRatioF()));
    imgProgress_->setScaledContents(true);

    lblTips_->setTextFormat(Qt::PlainText);
    lblTips_->setAlignment(Qt::AlignCenter);
    lblTips_->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    lblTips_->setGeometry(10, 74, kWidth - 20, 24);

    btnCancel_->setGeometry((kWidth - 90) / 2, 114, 90, 30);
    btnCancel_->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    btnCancel_->setBorderWidth_cus(1);
    btnCancel_->setCornerRadius_cus(4);
    btnCancel_->setTitle(l10n::text(QStringLiteral("cancel")));
    btnCancel_->setCursor(Qt::PointingHandCursor);
    btnCancel_->setTextColor(Qt::black);
    btnCancel_->setActiveTextColor(Qt::black);
    btnCancel_->setButtonColor(Palette::whiteBGColor());
    btnCancel_->setActiveButtonColor(Palette::whiteBGColor());
    btnCancel_->setBorderColor_cus(Palette::lineGrayColor());
    btnCancel_->setActiveBorderColor(Palette::darken(Palette::lineGrayColor(), 0.2));

    // Every tap counts: giving up must never be swallowed.
    taps(btnCancel_).subscribe(this, [this](const rx::Unit&) {
        if (cancelHandler_)
            cancelHandler_(AlertClickType::cancel);
        stopRotation();
        window()->close();
    });
}

void ProgressAlertVC::setupTips(const std::optional<QString>& tips, const std::optional<QString>& cancelTitle,
                                AlertClickHandler cancelHandler)
{
    lblTips_->setText(tips ? *tips : l10n::text(QStringLiteral("requesting")));
    btnCancel_->setTitle(cancelTitle ? *cancelTitle : l10n::text(QStringLiteral("cancel")));
    cancelHandler_ = std::move(cancelHandler);
}

void ProgressAlertVC::startRotation(bool reverse)
{
    startRotateAnimation(imgProgress_, QString::fromLatin1(kRotateAnimationKey), 1.0, !reverse, 1.0);
}

void ProgressAlertVC::stopRotation()
{
    stopRotateAnimation(imgProgress_, QString::fromLatin1(kRotateAnimationKey));
}

bool ProgressAlertVC::isRotating() const
{
    return imgProgress_->findChild<RotatingImageLayer*>(QString::fromLatin1(RotatingImageLayer::kLayerName),
                                                        Qt::FindDirectChildrenOnly) != nullptr;
}

void ProgressAlertVC::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::whiteBGColor());
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void ProgressAlertVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startRotation(false);
}

void ProgressAlertVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nothing turns while nobody sees it.
    stopRotation();
}
