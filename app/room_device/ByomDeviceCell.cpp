/*
 * Builds one table row once, in the constructor, and then fills it for a device through
 * configure(). The button's look is derived in refreshConnectState() from two stored values, the
 * row's device and the connected id, so whatever changes either has to call it again. A language
 * change calls it too, because the title is translated. Clicks pass through a rate-limited stream
 * to connectClicked(), which hands the stored device to the page's callback. The connected id is a
 * copy taken in configure(), so a row does not follow later connection changes by itself.
 */
#include "room_device/ByomDeviceCell.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "sharing/SpacingRowView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <cmath>

const QColor ByomDeviceCell::connectColor(0x01, 0x7A, 0xFF);
const QColor ByomDeviceCell::connectedColor(0x27, 0xC1, 0x29);

namespace {
QFont buttonFont()
{
    return kitFont(QStringLiteral("PingFangSC-Medium"), 14);
}
} // namespace

ByomDeviceCell::ByomDeviceCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ByomDeviceCellID"));
    auto* row = new QHBoxLayout(this);
    // The row's card leaves a gap on its right and below.
    row->setContentsMargins(12, 0, 8 + SpacingRowView::gap, SpacingRowView::gap);
    row->setSpacing(8);
    imgIcon = new QLabel(this);
    imgIcon->setFixedSize(20, 20);
    imgIcon->setScaledContents(true);
    row->addWidget(imgIcon);
    lblName = new QLabel(this);
    lblName->setTextFormat(Qt::PlainText);
    lblName->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    lblName->setStyleSheet(QStringLiteral("color: #333333;"));
    lblNumber = new QLabel(this);
    lblNumber->setTextFormat(Qt::PlainText);
    lblNumber->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblNumber->setStyleSheet(QStringLiteral("color: #666666;"));
    row->addWidget(lblName);
    row->addWidget(lblNumber);
    row->addStretch(1);
    btnConnect = new FlatButton(this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnConnect->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnConnect->setFont(buttonFont());
    btnConnect->setButtonColor(Qt::transparent);
    btnConnect->setActiveButtonColor(Qt::transparent);
    btnConnect->setBorderWidth_cus(0);
    btnConnect->setFixedHeight(26);
    row->addWidget(btnConnect);
    // No device is set yet, so the button starts out in its "connect" form.
    refreshConnectState();

    // The handler may still be waiting for the main thread when the row is deleted; the weak
    // pointer turns that late call into nothing.
    QPointer<ByomDeviceCell> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        rt::onMain([weak] {
            if (weak)
                weak->refreshConnectState();
        });
    });
}

ByomDeviceCell::~ByomDeviceCell() = default;

// Measured with the same font the button draws with; if the two differ, the title may be cut. The
// width is rounded up before the margin is added: a title 41.3 wide gives 42 + 10 = 52, while one
// 70 wide gives 80 and is held to 75.
int ByomDeviceCell::connectWidthFor(const QString& title)
{
    const QFontMetricsF metrics(buttonFont());
    const qreal w = metrics.boundingRect(QRectF(0, 0, 0, 30), Qt::TextSingleLine, title).width();
    return std::min(int(std::ceil(w)) + 10, maxConnectWidth);
}

// False without a device or without a connected id, so two missing values never count as a match.
bool ByomDeviceCell::isConnectedRow() const
{
    return item && selId && *selId == item->id();
}

void ByomDeviceCell::refreshConnectState()
{
    const bool connected = isConnectedRow();
    const QString title = l10n::text(connected ? QStringLiteral("connected") : QStringLiteral("connect"));
    const QColor color = connected ? connectedColor : connectColor;
    btnConnect->setTitle(title);
    btnConnect->setTextColor(color);
    btnConnect->setActiveTextColor(color);
    btnConnect->setFont(buttonFont());
    btnConnect->setButtonColor(Qt::transparent);
    btnConnect->setActiveButtonColor(Qt::transparent);
    btnConnect->setFixedWidth(connectWidthFor(title));
    btnConnect->applyStateColors(false);
}

void ByomDeviceCell::configure(const BYOMDiscoveredDevice& device, const std::optional<QString>& selectedId,
                               ConnectCallback callback)
{
    // Must come first: it drops the former click subscription, which would otherwise stay beside
    // the new one and report one click twice.
    prepareForReuse();
    item = device;
    selId = selectedId;
    connectCallback = std::move(callback);
    refreshConnectState();
    // Drawn at twice the label's 20 by 20 size and scaled down by the label.
    imgIcon->setPixmap(svgPixmap(QStringLiteral(":/sharing/images/icon_dev_head.svg"), QSize(40, 40)));
    lblName->setText(device.deviceName);
    lblNumber->setText(QStringLiteral("(") + addBlank(device.yoqNum) + QStringLiteral(")"));
    QPointer<ByomDeviceCell> weak(this);
    disposeBag_.insert(safeTap(taps(btnConnect)).subscribe(this, [weak](const rx::Unit&) {
        if (weak)
            weak->connectClicked();
    }));
}

void ByomDeviceCell::prepareForReuse()
{
    disposeBag_.dispose();
    item.reset();
    selId.reset();
    connectCallback = nullptr;
}

void ByomDeviceCell::connectClicked()
{
    // The connected row's button stays enabled, so its clicks are dropped here.
    if (!item || isConnectedRow())
        return;
    if (connectCallback)
        connectCallback(*item);
}
