#include "contacts/ContactOutlineView.h"

#include "contacts/DirectoryTreeModel.h"

#include "kit/ImageDrawing.h"
#include "kit/MenuScroller.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The rows are drawn by their cell widgets: the delegate paints nothing,
// takes the heights from the model and places first-column cells.
class ContactCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        QRect rect = option.rect;
        if (index.column() == 0)
            rect.setLeft(ContactOutlineView::firstColumnX(rect.left()));
        editor->setGeometry(rect);
    }
};

QPixmap contactImage(const QString& name)
{
    return svgPixmap(QStringLiteral(":/images/contacts/%1.svg").arg(name), QSize(12, 12));
}

} // namespace

ContactOutlineView::ContactOutlineView(QWidget* parent) : OutlineListView(RowLook::OutlineGray, parent)
{
    QTreeView::setIndentation(lockedIndentation);
    setUniformRowHeights(false);
    setItemDelegate(new ContactCellDelegate(this));
    // Rows open and close by a click anywhere on them (rowToggled), not
    // by the arrow or a double click.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setAnimated(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A dark knob on a faint slot: the platform's light knob on a grey
    // groove reads as a bar moving against the list.
    setVerticalScrollBar(new MenuScroller);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setDisclosureImages(QStringLiteral("icon_leftarr_black"), QStringLiteral("icon_drapdow_black"));
    // While an expansion animates the view lays nothing out: the new rows
    // get their cells at once.
    connect(this, &QTreeView::expanded, this, &ContactOutlineView::ensureCells);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        const bool expanded = toggle(index);
        emit rowToggled(index, expanded);
    });
}

int ContactOutlineView::firstColumnX(int x)
{
    if (x - kOutlineCellWidth >= kOutlineMinLeftMargin)
        return x - kOutlineCellWidth;
    if (x >= kOutlineMinLeftMargin)
        return kOutlineMinLeftMargin;
    return x;
}

void ContactOutlineView::setDisclosureImages(const QString& closed, const QString& open)
{
    closedName_ = closed;
    openName_ = open;
    closed_ = contactImage(closed);
    open_ = contactImage(open);
    viewport()->update();
}

void ContactOutlineView::setModel(QAbstractItemModel* newModel)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    OutlineListView::setModel(newModel);
    if (!newModel)
        return;
    connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this, &ContactOutlineView::saveExpansion);
    connect(newModel, &QAbstractItemModel::modelReset, this, &ContactOutlineView::restoreExpansion);
}

bool ContactOutlineView::toggle(const QModelIndex& index)
{
    if (isExpanded(index)) {
        collapseSubtree(index);
        return false;
    }
    expand(index);
    return isExpanded(index);
}

void ContactOutlineView::collapseSubtree(const QModelIndex& index)
{
    if (!model())
        return;
    // Deepest first, so that every row below comes back closed.
    std::vector<QModelIndex> stack{index};
    std::vector<QModelIndex> order;
    while (!stack.empty()) {
        const QModelIndex at = stack.back();
        stack.pop_back();
        if (!isExpanded(at))
            continue;
        order.push_back(at);
        for (int row = 0; row < model()->rowCount(at); ++row)
            stack.push_back(model()->index(row, 0, at));
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        collapse(*it);
}

void ContactOutlineView::saveExpansion()
{
    savedExpansion_.clear();
    collectExpanded(QModelIndex());
}

void ContactOutlineView::collectExpanded(const QModelIndex& parent)
{
    for (int row = 0; row < model()->rowCount(parent); ++row) {
        const QModelIndex child = model()->index(row, 0, parent);
        if (!isExpanded(child))
            continue;
        const QString key = child.data(DirectoryTreeModel::ExpansionKeyRole).toString();
        if (!key.isEmpty())
            savedExpansion_.insert(key);
        collectExpanded(child);
    }
}

void ContactOutlineView::restoreExpansion()
{
    const bool wasAnimated = isAnimated();
    setAnimated(false);
    expandSaved(QModelIndex());
    setAnimated(wasAnimated);
}

void ContactOutlineView::expandSaved(const QModelIndex& parent)
{
    for (int row = 0; row < model()->rowCount(parent); ++row) {
        const QModelIndex child = model()->index(row, 0, parent);
        if (!savedExpansion_.contains(child.data(DirectoryTreeModel::ExpansionKeyRole).toString()))
            continue;
        expand(child);
        expandSaved(child);
    }
}

void ContactOutlineView::refreshCells()
{
    if (!model() || !makeCell)
        return;
    for (QModelIndex at = indexAt(QPoint(0, 0)); at.isValid(); at = indexBelow(at)) {
        if (QWidget* existing = indexWidget(at))
            makeCell(at, existing);
    }
}

void ContactOutlineView::ensureCells()
{
    if (ensuring_ || !model() || !makeCell)
        return;
    ensuring_ = true;
    const int bottom = viewport()->height();
    for (QModelIndex at = indexAt(QPoint(0, 0)); at.isValid(); at = indexBelow(at)) {
        if (visualRect(at).top() > bottom)
            break;
        QWidget* existing = indexWidget(at);
        if (existing)
            continue;
        if (QWidget* cell = makeCell(at, nullptr)) {
            cell->setAutoFillBackground(false);
            setIndexWidget(at, cell);
        }
    }
    ensuring_ = false;
}

void ContactOutlineView::updateGeometries()
{
    ensureCells();
    OutlineListView::updateGeometries();
    // Kept at 8 whatever was set through the base class.
    if (indentation() != lockedIndentation)
        QTreeView::setIndentation(lockedIndentation);
}

void ContactOutlineView::scrollContentsBy(int dx, int dy)
{
    OutlineListView::scrollContentsBy(dx, dy);
    ensureCells();
}

void ContactOutlineView::drawBranches(QPainter* painter, const QRect&, const QModelIndex& index) const
{
    if (!model() || !model()->hasChildren(index))
        return;
    const QPixmap& arrow = isExpanded(index) ? open_ : closed_;
    const QRect cell = visualRect(index);
    // In the gutter in front of the title of the (moved) cell.
    const int left = firstColumnX(cell.left()) + 4;
    painter->drawPixmap(QRect(left, cell.center().y() - 5, 12, 12), arrow);
}

// The tree view keeps presses on the place where it would draw its own
// arrows (a deeper row's arrow here) for expanding, which this view does
// not do: every press, release and double click on a row is the row's.
void ContactOutlineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (rightClicked)
            rightClicked(event, index.isValid() ? index.siblingAtColumn(0) : QModelIndex());
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void ContactOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    // The end of a right click is no click on the row.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QAbstractItemView::mouseReleaseEvent(event);
}

void ContactOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QAbstractItemView::mouseDoubleClickEvent(event);
}

bool ContactOutlineView::viewportEvent(QEvent* event)
{
    // The pointer moving onto a row's cell is still over that row.
    if (event->type() == QEvent::Leave) {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        if (viewport()->rect().contains(at) && under && viewport()->isAncestorOf(under))
            return QTreeView::viewportEvent(event);
    }
    return OutlineListView::viewportEvent(event);
}
