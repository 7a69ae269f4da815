/*
 * A tree view that hands row backgrounds and pointer changes to virtual hooks. Moves and entries
 * of the pointer go through trackPointer(), which compares the row under it with `hovered_` and
 * calls rowExited() and rowEntered(); leaving the viewport ends the hover directly. Changes to the
 * model's rows reset the hover through dropRows(). Painting calls paintRowBackground() first and
 * then lets the base draw the cells, with the style's selection and hover looks removed.
 */
#include "kit/RowLookView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws the cells without the style's own selection and hover looks: the
// row background is the view's.
class RowLookCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // drawRow() clears these flags too, but the base view sets the selection again for each
        // cell, so they must also go here.
        option->state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    }
};

} // namespace

RowLookView::RowLookView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    // The view takes one row's height for all of them, which spares measuring long lists; rows of
    // differing heights would be laid out wrongly.
    setUniformRowHeights(true);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new RowLookCellDelegate(this));
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Highlight, Qt::transparent);
        // With the highlight transparent, a selected row's text must keep the normal colour to
        // stay readable.
        pal.setColor(group, QPalette::HighlightedText, pal.color(group, QPalette::Text));
    }
    setPalette(pal);
}

void RowLookView::setModel(QAbstractItemModel* newModel)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTreeView::setModel(newModel);
    dropRows();
    if (!newModel)
        return;
    connect(newModel, &QAbstractItemModel::modelReset, this, &RowLookView::dropRows);
    connect(newModel, &QAbstractItemModel::layoutChanged, this, &RowLookView::dropRows);
    connect(newModel, &QAbstractItemModel::rowsInserted, this, &RowLookView::dropRows);
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, &RowLookView::dropRows);
    connect(newModel, &QAbstractItemModel::rowsMoved, this, &RowLookView::dropRows);
}

void RowLookView::dropRows()
{
    // The hover ends here without a rowExited() call; subclasses drop their per-row state in
    // rowsChanged() instead.
    hovered_ = QPersistentModelIndex();
    rowsChanged();
}

QRect RowLookView::rowRect(const QModelIndex& index) const
{
    // The cell's rectangle starts after the tree's indentation, so only its vertical extent is
    // used.
    const QRect cell = visualRect(index);
    return QRect(0, cell.y(), viewport()->width(), cell.height());
}

void RowLookView::paintRowBackground(QPainter&, const QRect&, const QModelIndex&) {}
void RowLookView::rowEntered(const QModelIndex&, QEvent*) {}
void RowLookView::rowExited(const QModelIndex&, QEvent*) {}
void RowLookView::rowsChanged() {}

void RowLookView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect full(0, option.rect.y(), viewport()->width(), option.rect.height());
    // Saving the painter keeps a subclass's pen, brush or clip from leaking into the cells drawn
    // next.
    painter->save();
    const_cast<RowLookView*>(this)->paintRowBackground(*painter, full, index.siblingAtColumn(0));
    painter->restore();
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    QTreeView::drawRow(painter, plain, index);
}

void RowLookView::trackPointer(const QPoint& pos, QEvent* event)
{
    QModelIndex now = indexAt(pos);
    // Hover is kept per row, so moving between columns of the same row reports nothing.
    if (now.isValid())
        now = now.siblingAtColumn(0);
    if (QModelIndex(hovered_) == now)
        return;
    const QPersistentModelIndex old = hovered_;
    // Updated before the hooks run, so hoveredIndex() already gives the new row inside
    // rowExited(). Over empty space the new index is invalid and only the exit is reported.
    hovered_ = QPersistentModelIndex(now);
    if (old.isValid())
        rowExited(old, event);
    if (now.isValid())
        rowEntered(now, event);
}

void RowLookView::mouseMoveEvent(QMouseEvent* event)
{
    trackPointer(event->position().toPoint(), event);
    QTreeView::mouseMoveEvent(event);
}

bool RowLookView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        // A widget on a row (a cell widget) and its parts pass the pointer's
        // moves on to the list, which follows the row under the pointer: a
        // widget that does not track the pointer would drop them.
        if (auto* cell = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            cell->setMouseTracking(true);
            for (QWidget* part : cell->findChildren<QWidget*>())
                part->setMouseTracking(true);
        }
    } else if (event->type() == QEvent::Leave) {
        const QPersistentModelIndex old = hovered_;
        hovered_ = QPersistentModelIndex();
        if (old.isValid())
            rowExited(old, event);
    } else if (event->type() == QEvent::Enter) {
        // The pointer can come to rest on a row without a further move, so entering the viewport
        // is tracked as well.
        trackPointer(static_cast<QEnterEvent*>(event)->position().toPoint(), event);
    }
    return QTreeView::viewportEvent(event);
}
