/*
 * Shows one device of the list and turns clicks into calls with its data. setup fills the labels
 * and stores the device and both callbacks; the next paint styles the share button and subscribes
 * to its taps if that is not done yet. prepareForReuse ends the subscription, and the paint after
 * it makes a new one. The callbacks and the device are read at the moment of the click, so the
 * latest setup counts.
 */
#include "sharing/ShareDeviceCell.h"

#include "sharing/SpacingRowView.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {
const QColor kCellTitleBlue(0x01, 0x7A, 0xFF);
} // namespace

ShareDeviceCell::ShareDeviceCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShareDeviceCellD"));
    auto* row = new QHBoxLayout(this);
    // The card leaves a 10-point gap on its right and below.
    row->setContentsMargins(12, 0, 12 + SpacingRowView::gap, SpacingRowView::gap);
    row->setSpacing(8);
    imgIcon = new QLabel(this);
    imgIcon->setFixedSize(24, 24);
    imgIcon->setPixmap(svgPixmap(QStringLiteral(":/sharing/images/icon_dev_head.svg"), QSize(24, 24)));
    row->addWidget(imgIcon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* names = new QHBoxLayout();
    names->setSpacing(4);
    lblName = new QLabel(this);
    lblName->setTextFormat(Qt::PlainText);
    lblName->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    lblName->setStyleSheet(QStringLiteral("color: #333333;"));
    lblNumber = new QLabel(this);
    lblNumber->setTextFormat(Qt::PlainText);
    lblNumber->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblNumber->setStyleSheet(QStringLiteral("color: #666666;"));
    names->addWidget(lblName);
    names->addWidget(lblNumber);
    names->addStretch(1);
    // The address the screen would go to, so the user sees which device
    // answered.
    lblIp = new QLabel(this);
    lblIp->setTextFormat(Qt::PlainText);
    lblIp->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    lblIp->setStyleSheet(QStringLiteral("color: #999999;"));
    texts->addLayout(names);
    texts->addWidget(lblIp);
    row->addLayout(texts, 1);
    btnShare = new FlatButton(this);
    btnShare->setObjectName(QStringLiteral("btnShare"));
    btnShare->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnShare->setButtonColor(Qt::transparent);
    btnShare->setActiveButtonColor(Qt::transparent);
    btnShare->setBorderWidth_cus(0);
    btnShare->setFixedSize(60, 28);
    row->addWidget(btnShare);
    reloadTitle();
    QPointer<ShareDeviceCell> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        if (weak)
            weak->reloadTitle();
    });
}

ShareDeviceCell::~ShareDeviceCell() = default;

// The device is copied, so the cell does not depend on the caller's list. Either callback may be
// empty, as both are tested before they are called. The share button is bound by the paint that
// update() asks for, not here.
void ShareDeviceCell::setup(const ShareScreenDevice& device, DeviceCallback share, DeviceCallback select)
{
    item = device;
    shareCallback = std::move(share);
    selectCallback = std::move(select);
    lblName->setText(device.nick);
    lblNumber->setText(QStringLiteral("(") + addBlank(device.num) + QStringLiteral(")"));
    lblIp->setText(device.ip);
    update();
}

// The two steps belong together: with the flag left set, the next paint would skip the binding and
// the button would no longer answer. The device and callbacks stay until the next setup.
void ShareDeviceCell::prepareForReuse()
{
    disposeBag_.dispose();
    tapBound_ = false;
}

// Does nothing before the first setup, while item is still empty.
void ShareDeviceCell::selectClick()
{
    if (item && selectCallback)
        selectCallback(*item);
}

void ShareDeviceCell::reloadTitle() { btnShare->setTitle(l10n::text(QStringLiteral("share_btn_title"))); }

void ShareDeviceCell::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    btnShare->setTextColor(kCellTitleBlue);
    btnShare->setActiveTextColor(kCellTitleBlue);
    btnShare->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    btnShare->applyStateColors(false);
    // The colours above are set at each paint, but the taps are bound once per use: a second
    // subscription would call shareCallback twice for one tap.
    if (tapBound_)
        return;
    tapBound_ = true;
    QPointer<ShareDeviceCell> weak(this);
    disposeBag_.insert(taps(btnShare).subscribe(this, [weak](const rx::Unit&) {
        if (weak && weak->item && weak->shareCallback)
            weak->shareCallback(*weak->item);
    }));
}

// Selects on release, and only inside the cell, so dragging the pointer off before letting go
// cancels the click.
void ShareDeviceCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        selectClick();
    QWidget::mouseReleaseEvent(event);
}
