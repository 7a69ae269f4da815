/*
 * Shows one call record as a row: icon on the left, name above number in the middle, a further
 * label on the right. The constructor builds the fixed arrangement, and configure fills it from a
 * record, choosing the icon through iconFor, where a null image means no icon.
 */
#include "kit/HistoryRecordCell.h"

#include "core/Tools.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/base/Palette.h"
#include "kit/base/StringHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// Renders at twice the icon side, so that with the pixel ratio of 2 set at the end the picture
// counts as iconSide wide. A name without a usable SVG yields a null image.
QImage historyCellBundleImage(const QString& name)
{
    const int side = HistoryRecordCell::iconSide * 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the SVG paints nothing.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    if (!renderer.isValid())
        return {};
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(2);
    return image;
}

QLabel* historyCellLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    // Names and numbers come from other users: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

HistoryRecordCell::HistoryRecordCell(QWidget* parent)
    : QWidget(parent)
    , iconHigh_(new QLabel(this))
    , lblName_(historyCellLabel(this, kitFont(QStringLiteral("PingFangSC-Regular"), 14), Palette::labelTextColor()))
    , lblRecently_(historyCellLabel(this, kitFont(QStringLiteral("PingFangSC-Regular"), 12), Palette::grayTextColor()))
    , lblNumber_(historyCellLabel(this, kitFont(QStringLiteral("PingFangSC-Regular"), 12), Palette::grayTextColor()))
{
    // The fixed size keeps the space when there is no icon, so names line up between rows.
    iconHigh_->setFixedSize(iconSide, iconSide);
    iconHigh_->setScaledContents(true);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(lblName_);
    texts->addWidget(lblNumber_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    row->addWidget(iconHigh_, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(lblRecently_, 0, Qt::AlignVCenter);
}

// Share types 0 and 1 have bundled pictures; other values get a round avatar made from name and
// number.
QImage HistoryRecordCell::iconFor(const CallRecord& record)
{
    if (!record.isShare)
        return {};
    if (record.shareType == 0)
        return historyCellBundleImage(QStringLiteral("icon_his_dev_head"));
    if (record.shareType == 1)
        return historyCellBundleImage(QStringLiteral("icon_his_meeting_head"));
    const QImage avatar = Tools::placeholderAvatar(record.name, record.number);
    const QSize size(iconSide, iconSide);
    return roundImage(avatar.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), size);
}

void HistoryRecordCell::configure(const CallRecord& record)
{
    record_ = record;
    const QImage icon = iconFor(record);
    // Clearing matters when the cell is filled again: the icon of the earlier record would stay.
    if (icon.isNull())
        iconHigh_->clear();
    else
        iconHigh_->setPixmap(QPixmap::fromImage(icon));
    lblName_->setText(record.name);
    QString number = record.number;
    lblNumber_->setText(addInputBlank(number));
}
