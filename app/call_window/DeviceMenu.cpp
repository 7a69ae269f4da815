/*
 * Draws a popup list of rows and reports the one the user picks. Mouse positions become row
 * indexes in rowAt, which feeds both the hover highlight and selectRow. selectRow hands a
 * selectable row to selectionCallback and then closes the menu, which deletes it.
 */
#include "call_window/DeviceMenu.h"

#include <QMouseEvent>
#include <QPainter>

namespace callwindow {

namespace {
constexpr int kDeviceMenuRowHeight = 24;
constexpr int kDeviceMenuPadding = 10;
} // namespace

DeviceMenu::DeviceMenu(std::vector<DeviceItem> rows, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), rows_(std::move(rows))
{
    // Closing destroys the menu, so a holder needs a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, move events come only while a button is held, and hover would not work.
    setMouseTracking(true);
    setFixedSize(size);
}

void DeviceMenu::popupAbove(const QRect& anchor)
{
    move(anchor.center().x() - width() / 2, anchor.top() - height());
    show();
}

int DeviceMenu::rowAt(const QPoint& pos) const
{
    const int y = pos.y() - kDeviceMenuPadding;
    // Tested before dividing, because -5 / 24 truncates to 0 and would hit the first row. With the
    // padding of 10, y 10 to 33 is row 0 and y 34 is row 1.
    if (y < 0)
        return -1;
    const int index = y / kDeviceMenuRowHeight;
    return index < int(rows_.size()) ? index : -1;
}

void DeviceMenu::selectRow(int index)
{
    if (index < 0 || index >= int(rows_.size()) || !rows_[size_t(index)].isSelectable)
        return;
    const DeviceItem item = rows_[size_t(index)];
    if (selectionCallback)
        selectionCallback(item);
    close();
}

void DeviceMenu::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row != hover_) {
        hover_ = row;
        update();
    }
}

void DeviceMenu::mouseReleaseEvent(QMouseEvent* event)
{
    // A popup also receives clicks outside itself; those dismiss it without a choice. A click on a
    // title or the padding leaves it open.
    if (!rect().contains(event->position().toPoint())) {
        close();
        return;
    }
    selectRow(rowAt(event->position().toPoint()));
}

void DeviceMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x2B, 0x2D, 0x36));
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    for (int i = 0; i < int(rows_.size()); ++i) {
        const DeviceItem& row = rows_[size_t(i)];
        const QRect r(0, kDeviceMenuPadding + i * kDeviceMenuRowHeight, width(), kDeviceMenuRowHeight);
        if (r.bottom() > height())
            break;
        if (i == hover_ && row.isSelectable)
            p.fillRect(r, QColor(0x40, 0x42, 0x49));
        if (row.isSel) {
            p.setPen(QPen(QColor(0x3A, 0x7B, 0xFF), 2));
            const QPoint c(16, r.center().y());
            p.drawPolyline(QPolygon({c + QPoint(-5, 0), c + QPoint(-2, 4), c + QPoint(5, -4)}));
        }
        p.setPen(row.isTitle ? QColor(0x99, 0x99, 0x99) : (row.isSelectable ? Qt::white : QColor(0x77, 0x77, 0x77)));
        // The 42 is the device row's left inset of 30 plus 12 on the right: a 200 wide menu elides
        // names at 158.
        p.drawText(r.adjusted(row.isTitle ? 12 : 30, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(row.name, Qt::ElideRight, r.width() - 42));
    }
}

} // namespace callwindow
