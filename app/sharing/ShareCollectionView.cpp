/*
 * Shows the sources on offer as a grid of cards and reports hovering and choosing through
 * callbacks. Model, delegate and view work on the same view-model objects: the model puts screens
 * and windows into one run of rows, the view sets the hover and selection flags, and the delegate
 * paints from them. Mouse and keyboard both choose through handleClick(). The view neither clears
 * an earlier selection nor announces a changed flag; updateBorder() or reload() on the model makes
 * the cards redraw.
 */
#include "sharing/ShareCollectionView.h"

#include "kit/KitFonts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// --- model -----------------------------------------------------------------------

ShareSourceModel::ShareSourceModel(const std::vector<ShareWindowViewModelPtr>& screens,
                                   const std::vector<ShareWindowViewModelPtr>& windows, QObject* parent)
    : QAbstractListModel(parent), screens_(screens), windows_(windows)
{
}

int ShareSourceModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(screens_.size() + windows_.size());
}

QVariant ShareSourceModel::data(const QModelIndex& index, int role) const
{
    const ShareWindowViewModelPtr vm = viewModelAt(index);
    if (!vm)
        return {};
    // A window named "Mail" with the title "Inbox" reads "Mail - Inbox"; a screen, or a window
    // without a title, shows its name alone.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return vm->isScreen || vm->title.isEmpty() ? vm->winName : vm->winName + QStringLiteral(" - ") + vm->title;
    return {};
}

Qt::ItemFlags ShareSourceModel::flags(const QModelIndex& index) const
{
    // Selection and hover are drawn from the sources, never by the view.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QModelIndex ShareSourceModel::indexFor(int section, int item) const
{
    // Any section other than 0 means the windows, whose rows follow the screens: with two screens,
    // section 1 item 0 is row 2.
    const auto& list = section == 0 ? screens_ : windows_;
    if (item < 0 || item >= int(list.size()))
        return {};
    return index(section == 0 ? item : int(screens_.size()) + item);
}

ShareWindowViewModelPtr ShareSourceModel::viewModelAt(const QModelIndex& index) const
{
    // A row number from another model would pick an unrelated source, so foreign indexes give
    // null.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto row = std::size_t(index.row());
    if (row < screens_.size())
        return screens_[row];
    if (row - screens_.size() < windows_.size())
        return windows_[row - screens_.size()];
    return nullptr;
}

void ShareSourceModel::reload()
{
    // Changes no list itself. The reset makes an attached view read the rows again and invalidates
    // persistent indexes, the hovered one included.
    beginResetModel();
    endResetModel();
}

void ShareSourceModel::updateBorder(const QModelIndex& index)
{
    // Redraws a single card and, unlike reload(), leaves the view's indexes valid.
    if (index.isValid())
        emit dataChanged(index, index);
}

// --- card --------------------------------------------------------------------------

int ShareCellDelegate::borderWidth(const ShareWindowViewModel* vm)
{
    if (!vm)
        return 0;
    // Selection wins over hover: a card with both flags gets 3, not 1.
    return vm->isSelected ? 3 : vm->isPreSelected ? 1 : 0;
}

void ShareCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // With a model of another type the card is still drawn, but without picture, name or border.
    const auto* model = qobject_cast<const ShareSourceModel*>(index.model());
    const ShareWindowViewModelPtr vm = model ? model->viewModelAt(index) : nullptr;
    const QRectF item = QRectF(option.rect.topLeft(), QSizeF(kItemWidth, kItemHeight));
    // The painter is shared by the cards of one paint pass, so pen, font and clip must be put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(item, kCornerRadius, kCornerRadius);
    painter->fillPath(card, Qt::white);
    // Cuts the picture, its frame and the name to the rounded card.
    painter->setClipPath(card);

    const QRectF imageBox = item.adjusted(kImageLeft, kImageTop, -kImageRight, -kImageBottom);
    if (vm && !vm->winImage.isNull()) {
        // Scaled down to fit, never up, and centred.
        QSizeF size = vm->winImage.size();
        if (size.width() > imageBox.width() || size.height() > imageBox.height())
            size.scale(imageBox.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(imageBox.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, vm->winImage);
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(QColor(0xCB, 0xCB, 0xCB), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(imageBox.adjusted(0.5, 0.5, -0.5, -0.5));

    if (vm) {
        const QRectF nameBox(item.left(), imageBox.bottom(), item.width(), kImageBottom);
        const QFont font = kitFont(QStringLiteral("PingFangSC-Regular"), 15);
        painter->setFont(font);
        painter->setPen(Qt::black);
        const QString name = QFontMetricsF(font).elidedText(vm->winName, Qt::ElideRight, nameBox.width());
        painter->drawText(nameBox, Qt::AlignCenter, name);
    }

    // The border follows the full rectangle, and the rounded clip would cut off its corners.
    painter->setClipping(false);
    if (const int width = borderWidth(vm.get()); width > 0) {
        // Inside the card's bounds, as a layer's border is.
        const qreal half = width / 2.0;
        // A stroke is centred on its path, so a border 3 wide needs the path moved in by 1.5 to
        // stay within the card.
        painter->setPen(QPen(QColor::fromRgb(kBorderColor), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->drawRect(item.adjusted(half, half, -half, -half));
    }
    // The keyboard's place: a ring round the chosen card while the cards
    // have the focus.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (vm && vm->isSelected && view && view->hasFocus()) {
        painter->setPen(QPen(QColor::fromRgb(kBorderColor), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // This ring lies between 5 and 6 pixels inside the card, clear of the 3-pixel selection
        // border.
        painter->drawRect(item.adjusted(5.5, 5.5, -5.5, -5.5));
    }
    painter->restore();
}

QSize ShareCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Must stay equal to the size paint() uses, which ignores the size of the option's rectangle.
    return {kItemWidth, kItemHeight};
}

// --- view --------------------------------------------------------------------------

ShareCollectionView::ShareCollectionView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    // Lets the view measure one card for all, which holds because sizeHint() is constant.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSpacing(12);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new ShareCellDelegate(this));
}

void ShareCollectionView::setModel(QAbstractItemModel* model)
{
    QListView::setModel(model);
    // After a reset the same row may hold another source, so the hovered index is dropped without
    // calling mouseExited() on it.
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, [this] { hovered_ = QPersistentModelIndex(); });
}

ShareWindowViewModelPtr ShareCollectionView::viewModelAt(const QModelIndex& index) const
{
    const auto* source = qobject_cast<const ShareSourceModel*>(model());
    return source ? source->viewModelAt(index) : nullptr;
}

void ShareCollectionView::mouseEntered(const QModelIndex& index)
{
    const ShareWindowViewModelPtr vm = viewModelAt(index);
    if (!vm || vm->isSelected)
        return;
    // Set before the callback, so a receiver that redraws the card at once already paints the
    // hover border.
    vm->isPreSelected = true;
    if (mouseMoved)
        mouseMoved(index, vm->winID);
}

void ShareCollectionView::mouseExited(const QModelIndex& index)
{
    const ShareWindowViewModelPtr vm = viewModelAt(index);
    if (!vm || vm->isSelected)
        return;
    vm->isPreSelected = false;
    // Entering and leaving share one callback; -100 in place of the window's ID tells them apart.
    if (mouseMoved)
        mouseMoved(index, -100);
}

void ShareCollectionView::handleClick(const QModelIndex& index)
{
    const ShareWindowViewModelPtr vm = viewModelAt(index);
    if (!vm)
        return;
    // Other cards keep their flags, and a click on a card already selected still reaches the
    // callback.
    vm->isSelected = true;
    if (onClicked)
        onClicked(index, vm);
}

void ShareCollectionView::hoverAt(const QPoint& pos)
{
    const QModelIndex index = indexAt(pos);
    // Moves within one card end here, so the callbacks run once per change of card and not for
    // each mouse event.
    if (index == QModelIndex(hovered_))
        return;
    const QModelIndex left = hovered_;
    // Updated before the callbacks, so code they run finds the new state. The old card is left
    // before the new one is entered, which makes the entered card the last one reported.
    hovered_ = index;
    if (left.isValid())
        mouseExited(left);
    if (index.isValid())
        mouseEntered(index);
}

void ShareCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    hoverAt(event->position().toPoint());
    event->accept();
}

void ShareCollectionView::mousePressEvent(QMouseEvent* event)
{
    // A press can come without a move before it, for example after scrolling, so the hover is
    // brought up to date first. The base class is not called, which keeps its own press handling
    // out.
    hoverAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid())
            handleClick(index);
    }
    event->accept();
}

void ShareCollectionView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Qt sends this in place of the second press, so without forwarding it a quick second click would
// be lost.
void ShareCollectionView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ShareCollectionView::leaveEvent(QEvent* event)
{
    QListView::leaveEvent(event);
    const QModelIndex left = hovered_;
    // Cleared before mouseExited(), in the same order as in hoverAt().
    hovered_ = QPersistentModelIndex();
    if (left.isValid())
        mouseExited(left);
}

QModelIndex ShareCollectionView::chosenIndex() const
{
    if (!model())
        return {};
    // The first selected row wins, so a screen comes before a window. With nothing selected the
    // first card is used, and Space then chooses it.
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (const ShareWindowViewModelPtr vm = viewModelAt(index); vm && vm->isSelected)
            return index;
    }
    return model()->rowCount() > 0 ? model()->index(0, 0) : QModelIndex();
}

void ShareCollectionView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The dotted ring depends on hasFocus(), so the cards are painted again on each change of
    // focus.
    viewport()->update();
}

void ShareCollectionView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void ShareCollectionView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex from = chosenIndex();
    // Arrow keys may carry the keypad modifier, which is therefore ignored; a combination with
    // Shift, Ctrl or the like goes to the base class.
    if (!from.isValid() || (event->modifiers() & ~Qt::KeypadModifier)) {
        QListView::keyPressEvent(event);
        return;
    }
    CursorAction move;
    switch (event->key()) {
    case Qt::Key_Left: move = MoveLeft; break;
    case Qt::Key_Right: move = MoveRight; break;
    case Qt::Key_Up: move = MoveUp; break;
    case Qt::Key_Down: move = MoveDown; break;
    case Qt::Key_Home: move = MoveHome; break;
    case Qt::Key_End: move = MoveEnd; break;
    case Qt::Key_Space:
        handleClick(from);
        event->accept();
        return;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    // The view moves from its current index: the chosen card.
    setCurrentIndex(from);
    const QModelIndex to = moveCursor(move, Qt::NoModifier);
    // At the edge of the grid the move returns the same card or none, and nothing is clicked
    // again. Otherwise the arrow chooses the new card at once, with the same callback as a mouse
    // click.
    if (to.isValid() && to != from) {
        setCurrentIndex(to);
        scrollTo(to);
        handleClick(to);
    }
    event->accept();
}
