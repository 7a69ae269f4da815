#pragma once

// The share picker's grid: one card per source, screens (section 0) before
// windows (section 1). The model addresses a source by section and index;
// the delegate paints the card (white, radius 6, thumbnail above the name)
// and the 0x017AFF border: 3 wide when selected, 1 when only hovered. The
// view marks the source under the pointer and the clicked one on its model,
// and reports both. By keyboard (Tab brings it the focus) the arrow keys
// choose the next card as a click does, and Space chooses the current one;
// a ring marks the chosen card while the cards have the focus.

#include "sharing/ShareModels.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class ShareSourceModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // The two lists are the picker's; reload() after changing them.
    ShareSourceModel(const std::vector<ShareWindowViewModelPtr>& screens,
                     const std::vector<ShareWindowViewModelPtr>& windows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Section 0 is the screens, any other the windows; an invalid index
    // when `item` is not below that list's count.
    QModelIndex indexFor(int section, int item) const;
    // The source of a row; null for a row past the lists.
    ShareWindowViewModelPtr viewModelAt(const QModelIndex& index) const;
    void reload();
    // Repaints the card of one row.
    void updateBorder(const QModelIndex& index);

private:
    const std::vector<ShareWindowViewModelPtr>& screens_;
    const std::vector<ShareWindowViewModelPtr>& windows_;
};

class ShareCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kItemWidth = 196;
    static constexpr int kItemHeight = 160;
    static constexpr int kCornerRadius = 6;
    // Thumbnail insets: left, top, right, bottom (the name's strip).
    static constexpr int kImageLeft = 12;
    static constexpr int kImageTop = 18;
    static constexpr int kImageRight = 12;
    static constexpr int kImageBottom = 31;
    static constexpr QRgb kBorderColor = 0x017AFF;

    using QStyledItemDelegate::QStyledItemDelegate;

    // 3 selected, 1 hovered, 0 otherwise (and without a source).
    static int borderWidth(const ShareWindowViewModel* vm);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ShareCollectionView final : public QListView {
    Q_OBJECT
public:
    explicit ShareCollectionView(QWidget* parent = nullptr);

    // After a click marked the source selected.
    std::function<void(const QModelIndex&, const ShareWindowViewModelPtr&)> onClicked;
    // The source's id when the pointer enters an unselected card, -100 when
    // it leaves one.
    std::function<void(const QModelIndex&, std::int32_t winID)> mouseMoved;

    void setModel(QAbstractItemModel* model) override;

    // The pointer's arrival on, departure from and click on a card.
    void mouseEntered(const QModelIndex& index);
    void mouseExited(const QModelIndex& index);
    void handleClick(const QModelIndex& index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ShareWindowViewModelPtr viewModelAt(const QModelIndex& index) const;
    void hoverAt(const QPoint& pos);
    // The chosen card (the first without one).
    QModelIndex chosenIndex() const;

    QPersistentModelIndex hovered_;
};
