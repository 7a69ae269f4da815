/*
 * Creates row views on demand, paints their background colours behind the rows and turns pointer
 * events into their callbacks. A row view is made the first time painting, entering or pressing
 * needs its row, and stays in a map by row number until rowsChanged empties it. Each row view
 * points back to its list, so a colour set in a callback repaints the row; that link is cut when
 * the rows or the list go. Entering can come from the base class's hook or from a later mouse
 * move, and enteredRow_ remembers which row was reported.
 */
#include "kit/HomeRowView.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

HomeRowView::HomeRowView(const QColor& sel, const QColor& def) : selBGColor(sel), defaultBGColor(def) {}

// The colour is kept even without a list: table_ is null before rowView adopts the row view and
// after rowsChanged drops it.
void HomeRowView::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    if (table_)
        table_->repaintRow(row_);
}

HomeTableView::HomeTableView(QWidget* parent) : RowLookView(parent)
{
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
}

HomeTableView::~HomeTableView()
{
    // The map is destroyed only after this body, so no row view can call repaintRow on a
    // half-destroyed list.
    for (auto& [row, view] : rows_)
        view->table_ = nullptr;
}

HomeRowView* HomeTableView::rowView(int row, bool makeIfNecessary)
{
    if (auto it = rows_.find(row); it != rows_.end())
        return it->second.get();
    if (!makeIfNecessary || !rowViewForRow || !model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    auto made = rowViewForRow(row);
    if (!made)
        return nullptr;
    // Linked after the factory returns: a colour set inside it is stored without asking for a
    // repaint, which matters because painting itself makes row views.
    made->table_ = this;
    made->row_ = row;
    return rows_.emplace(row, std::move(made)).first->second.get();
}

void HomeTableView::rowsChanged()
{
    // Row views outliving their rows must not reach this list any more.
    // A callback may change the rows while its row view is in use: the old
    // views go at the next turn of the event loop.
    enteredRow_ = -1;
    auto old = std::make_shared<std::map<int, std::unique_ptr<HomeRowView>>>(std::move(rows_));
    // A moved-from map is valid but not surely empty.
    rows_.clear();
    for (auto& [row, view] : *old) {
        view->table_ = nullptr;
        view->row_ = -1;
    }
    if (!old->empty())
        oldRows_.releaseLater(std::move(old));
}

void HomeTableView::repaintRow(int row)
{
    // update() only schedules a paint, so several colour changes within one event cost one
    // repaint.
    if (model() && row >= 0 && row < model()->rowCount())
        viewport()->update(rowRect(model()->index(row, 0)));
    emit rowRepainted(row);
}

void HomeTableView::paintRowBackground(QPainter& painter, const QRect& rect, const QModelIndex& index)
{
    if (HomeRowView* view = rowView(index.row(), true))
        painter.fillRect(rect, view->backgroundColor());
}

bool HomeTableView::isTopmostAt(const QPointF& globalPos) const
{
    // Cell widgets lie inside the viewport; anything else in front hides the row.
    const QWidget* top = QApplication::widgetAt(globalPos.toPoint());
    // widgetAt gives the innermost widget, hence the ancestor test for cell widgets; it is null
    // where the application has no widget.
    return top && (top == viewport() || viewport()->isAncestorOf(top));
}

void HomeTableView::reportEntered(int row)
{
    // Marked before the callback runs: if that changes the rows, the -1 set by rowsChanged must
    // stay.
    enteredRow_ = row;
    if (HomeRowView* view = rowView(row, true); view && view->enterCallback)
        view->enterCallback(*view);
}

void HomeTableView::rowEntered(const QModelIndex& index, QEvent* event)
{
    QPointF global;
    // Both event types carry their own position; for others, or no event, the cursor is asked.
    if (event && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter))
        global = static_cast<QSinglePointEvent*>(event)->globalPosition();
    else
        global = QCursor::pos();
    if (isTopmostAt(global))
        reportEntered(index.row());
}

void HomeTableView::rowExited(const QModelIndex& index, QEvent*)
{
    // A row that was covered the whole time was not reported as entered, so its leaving is
    // dropped.
    if (enteredRow_ != index.row())
        return;
    enteredRow_ = -1;
    if (HomeRowView* view = rowView(index.row(), false); view && view->exitCallback)
        view->exitCallback(*view);
}

void HomeTableView::mouseMoveEvent(QMouseEvent* event)
{
    RowLookView::mouseMoveEvent(event);
    // A row entered under a covering widget counts once the pointer reaches it.
    const QModelIndex hovered = hoveredIndex();
    // Comparing with enteredRow_ keeps moves within one row from reporting it again.
    if (hovered.isValid() && hovered.row() != enteredRow_ && isTopmostAt(event->globalPosition()))
        reportEntered(hovered.row());
}

void HomeTableView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    HomeRowView* view = index.isValid() ? rowView(index.row(), true) : nullptr;
    // The second press of a double click selects nothing again.
    const bool second = inDoubleClick_ || event->type() == QEvent::MouseButtonDblClick;
    if (view && !second && event->button() == Qt::LeftButton && view->selCallback)
        view->selCallback(true, *view);
    else if (view && !second && event->button() == Qt::RightButton && view->rightClickCallback)
        view->rightClickCallback(event, *view);
    RowLookView::mousePressEvent(event);
}

void HomeTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's item view may answer a double click by calling mousePressEvent with an ordinary press,
    // whose type no longer tells; the flag does.
    inDoubleClick_ = true;
    RowLookView::mouseDoubleClickEvent(event);
    inDoubleClick_ = false;
}
