/*
 * Paints the row looks and ties them to selection, hover and right clicks. OutlineListView holds
 * one look for its lifetime and branches on it in its handlers: painting calls the static drawing
 * helpers, hover repaints the row and posts a notification, and selection changes feed per-row
 * BlueSelRowView objects whose signal others can follow. Group rows are left out of backgrounds,
 * hover and right clicks through isParentRow.
 */
#include "kit/TableRowViews.h"

#include "kit/ImageDrawing.h"
#include "kit/base/Palette.h"
#include "runtime/NotificationCenter.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

void OutlineRowView::drawSelection(QPainter& painter, const QRectF& bounds)
{
    QPainterPath path;
    // The 1-wide stroke is centred on this path, so it reaches half a point further out: an inset
    // of 2.5 leaves 2 clear points at each edge.
    path.addRoundedRect(bounds.adjusted(2.5, 2.5, -2.5, -2.5), 2.5, 2.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Palette::fromRGB(0x017AFF, 0.5));
    painter.strokePath(path, QPen(Palette::fromRGB(0x017AFF, 1.0), 1));
}

QImage OutlineRowView::disclosureImage(bool open)
{
    const QPixmap symbol =
        paletteSymbol(open ? QStringLiteral("arrowtriangle.down.fill") : QStringLiteral("arrowtriangle.forward.fill"),
                      Palette::fromRGB(0xCBCBCB), SymbolScale::Large);
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Makes the 24 x 24 pixels count as 12 x 12 points. It must come before the painter is
    // created, which takes its scale from the image; the target rectangle below then fills the
    // whole image.
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(QRectF(0, 0, 12, 12), symbol, QRectF(symbol.rect()));
    return image;
}

QColor OutlineGrayRowView::rowColor()
{
    return Palette::fromRGB(0xF8F8F8);
}

// The key is present even for a row without a number, so a listener can read it without checking.
QVariantMap OutlineGrayRowView::hoverInfo(const QVariant& number)
{
    return {{QStringLiteral("number"), number.isValid() ? number.toString() : QString(QLatin1String(""))}};
}

void BlueSelRowView::drawSelection(QPainter& painter, const QRectF& bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(5, 2, -5, -2), 10, 10);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Palette::fromRGB(0x017AFF));
}

void BlueSelRowView::setSelected(bool selected)
{
    const bool old = selected_;
    // Stored before publishing, so a subscriber that asks isSelected() gets the new state.
    selected_ = selected;
    if (old != selected)
        clickSignal.accept(selected);
}

OutlineListView::OutlineListView(RowLook look, QWidget* parent)
    : RowLookView(parent)
    , look_(look)
    , closedArrow_(OutlineRowView::disclosureImage(false))
    , openArrow_(OutlineRowView::disclosureImage(true))
{
    setIndentation(16);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The role is read from column 0, so any cell of a row gives the same answer.
bool OutlineListView::isParentRow(const QModelIndex& index)
{
    return index.siblingAtColumn(0).data(RowRoles::IsParentRole).toBool();
}

// Every cell of a row leads to the same object, keyed by column 0. The list owns it: the pointer
// is valid only until rowsChanged() clears the map, so fetch it again after that. An invalid index
// gives null.
BlueSelRowView* OutlineListView::blueSelRow(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QPersistentModelIndex key(index.siblingAtColumn(0));
    auto it = blueRows_.find(key);
    if (it == blueRows_.end()) {
        auto row = std::make_unique<BlueSelRowView>();
        // A row first asked for while selected starts out selected, since no selection change will
        // follow to tell it.
        if (selectionModel() && selectionModel()->isSelected(key))
            row->setSelected(true);
        it = blueRows_.emplace(key, std::move(row)).first;
    }
    return it->second.get();
}

void OutlineListView::rowsChanged()
{
    blueRows_.clear();
}

void OutlineListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    RowLookView::selectionChanged(selected, deselected);
    if (look_ != RowLook::BlueSel)
        return;
    // Only column 0 counts, so a row with several selected cells is handled once. Deselected rows
    // are just looked up: one without an object has no state to correct, and a new one would start
    // unselected anyway.
    for (const QModelIndex& index : deselected.indexes())
        if (index.column() == 0)
            if (auto it = blueRows_.find(QPersistentModelIndex(index)); it != blueRows_.end())
                it->second->setSelected(false);
    for (const QModelIndex& index : selected.indexes())
        if (index.column() == 0)
            blueSelRow(index)->setSelected(true);
}

void OutlineListView::paintRowBackground(QPainter& painter, const QRect& rect, const QModelIndex& index)
{
    const bool highlightNone = selectionMode() == QAbstractItemView::NoSelection;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    // NoSelection also turns off the grey hover background, in step with tracksHover().
    if (highlightNone || isParentRow(index))
        return;
    switch (look_) {
    case RowLook::Outline:
        if (selected)
            OutlineRowView::drawSelection(painter, rect);
        break;
    case RowLook::OutlineGray:
        if (selected || QModelIndex(hoveredIndex()) == index)
            painter.fillRect(rect, OutlineGrayRowView::rowColor());
        break;
    case RowLook::BlueSel:
        if (selected)
            BlueSelRowView::drawSelection(painter, rect);
        break;
    }
}

// The base drawing is not called, so rows without children get nothing in the branch area.
void OutlineListView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (!model() || !model()->hasChildren(index))
        return;
    const QImage& arrow = isExpanded(index) ? openArrow_ : closedArrow_;
    const int side = 12;
    // The arrow sits in the innermost indentation step. With indentation 16 and a right edge of 31
    // the cell covers 16 to 31, its integer centre is 23, and the arrow starts at 23 - 6 + 1 = 18
    // and ends at 29, two pixels clear on both sides.
    const QRect cell(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    painter->drawImage(QRect(cell.center().x() - side / 2 + 1, cell.center().y() - side / 2 + 1, side, side), arrow);
}

bool OutlineListView::tracksHover(const QModelIndex& index) const
{
    return look_ == RowLook::OutlineGray && selectionMode() != QAbstractItemView::NoSelection && !isParentRow(index);
}

void OutlineListView::rowEntered(const QModelIndex& index, QEvent*)
{
    if (!tracksHover(index))
        return;
    // The grey background depends on hoveredIndex(), so the row has to be repainted whenever the
    // pointer enters or leaves it.
    viewport()->update(rowRect(index));
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("mouseEntered"), {},
                                                 OutlineGrayRowView::hoverInfo(index.data(RowRoles::NumberRole)));
}

void OutlineListView::rowExited(const QModelIndex& index, QEvent*)
{
    if (!tracksHover(index))
        return;
    viewport()->update(rowRect(index));
    rt::NotificationCenter::defaultCenter().post(QStringLiteral("mouseExited"), {},
                                                 OutlineGrayRowView::hoverInfo(index.data(RowRoles::NumberRole)));
}

void OutlineListView::mousePressEvent(QMouseEvent* event)
{
    if (look_ == RowLook::OutlineGray && event->button() == Qt::RightButton) {
        // Neither the list's own handling nor a default menu: a leaf row's
        // click goes to the owner, a group row's nowhere.
        const QModelIndex index = indexAt(event->position().toPoint());
        // The owner gets the column 0 index, whichever cell was clicked.
        if (index.isValid() && !isParentRow(index) && rightMouseClicked)
            rightMouseClicked(event, index.siblingAtColumn(0));
        event->accept();
        return;
    }
    RowLookView::mousePressEvent(event);
}

bool OutlineListView::viewportEvent(QEvent* event)
{
    // Grey lists never show a menu of their own (whatever the policy).
    if (look_ == RowLook::OutlineGray && event->type() == QEvent::ContextMenu) {
        // Accepted as well as reported handled: otherwise Qt would offer the request to the parent
        // widgets in turn.
        event->accept();
        return true;
    }
    return RowLookView::viewportEvent(event);
}
