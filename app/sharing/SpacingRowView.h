#pragma once

// Paints each row of a device list as a light-grey card with corner radius 4,
// separated from the next by a 10-point white gap.

#include <QStyledItemDelegate>

class SpacingRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int gap = 10;
    static constexpr qreal radius = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card of a row with bounds `row`.
    static QRect cardRect(const QRect& row);
};
