/*
 * Paints only the background of a row, a rounded card above a white strip, without calling the
 * base paint.
 */
#include "sharing/SpacingRowView.h"

#include <QPainter>
#include <QPainterPath>

// A 300 x 60 row gives a 290 x 50 card: the gap is left at the right too.
QRect SpacingRowView::cardRect(const QRect& row)
{
    return QRect(row.x(), row.y(), row.width() - gap, row.height() - gap);
}

void SpacingRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(cardRect(row)), radius, radius);
    painter->fillPath(card, QColor(0xF8, 0xF8, 0xF8));
    painter->fillRect(QRect(row.x(), row.bottom() + 1 - gap, row.width(), gap), Qt::white);
    painter->restore();
}
