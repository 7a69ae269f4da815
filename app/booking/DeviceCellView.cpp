/*
 * Builds and drives one row of a room list: icon, two lines of text and a delete button.
 * configure() stores the room and the callback, and a click on the button hands that room to the
 * callback through delClicked(). The cell removes nothing itself; that is left to the callback.
 * Painting also puts the button's colour and image back when something else has changed them.
 */
#include "booking/DeviceCellView.h"

#include "data/DeviceSchedule.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Loaded at the first call and shared by all cells. Copies of a QPixmap keep its cacheKey() until
// one is modified, which lets paintEvent() recognise the image.
const QPixmap& cancelImage()
{
    static const QPixmap image = svgPixmap(QStringLiteral(":/images/booking/icon_cancel.svg"), QSize(20, 20));
    return image;
}

QLabel* cellLabel(QWidget* parent, const char* name, int size, const char* color)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Room names come from the service.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
    // The text's width is ignored, so a long room name is cut off instead of widening the row and
    // pushing the delete button out.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

DeviceCellView::DeviceCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceCellViewID"));
    imgHeader = new QLabel(this);
    imgHeader->setObjectName(QStringLiteral("imgHeader"));
    imgHeader->setFixedSize(36, 36);
    imgHeader->setPixmap(svgPixmap(QStringLiteral(":/images/booking/icon_room_device.svg"), QSize(36, 36)));
    lblName = cellLabel(this, "lblName", 14, "#333333");
    lblNumber = cellLabel(this, "lblNumber", 12, "#999999");
    btnDel = new FlatButton(this);
    btnDel->setObjectName(QStringLiteral("btnDel"));
    btnDel->setFixedSize(28, 28);
    btnDel->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnDel->setButtonColor(Qt::transparent);
    btnDel->setActiveButtonColor(Qt::transparent);
    btnDel->setImage(cancelImage());
    connect(btnDel, &QAbstractButton::clicked, this, [this] { delClicked(); });

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // Equal stretches above and below keep the two lines together in the middle of the row's
    // height.
    texts->addStretch(1);
    texts->addWidget(lblName);
    texts->addWidget(lblNumber);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(imgHeader);
    row->addLayout(texts, 1);
    row->addWidget(btnDel);
}

// A null room empties both texts, and delClicked() then does nothing, so a cell can be blanked
// this way.
void DeviceCellView::configure(const std::shared_ptr<DeviceSchedule>& room, DelCallback callback)
{
    device = room;
    delCallback = std::move(callback);
    lblName->setText(room ? room->deviceName : QString());
    lblNumber->setText(room ? room->deviceId : QString());
}

void DeviceCellView::delClicked()
{
    if (device && delCallback)
        delCallback(device);
}

void DeviceCellView::paintEvent(QPaintEvent* event)
{
    // An unconditional change here would ask for another paint from within each paint, and the
    // cell would never come to rest.
    QWidget::paintEvent(event);
    // Set only when changed: the button repaints over this cell.
    if (btnDel->buttonColor() != QColor(Qt::transparent)) {
        btnDel->setButtonColor(Qt::transparent);
        btnDel->applyStateColors(true);
    }
    // Comparing keys is enough and costs little; no pixels are read.
    if (btnDel->image().cacheKey() != cancelImage().cacheKey())
        btnDel->setImage(cancelImage());
}
