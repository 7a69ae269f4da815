#pragma once

// Lists that draw their own row looks. One item view paints every row
// (no widget per row, so long lists stay cheap) and tracks the pointer over
// its rows itself, also over the widgets put on rows: subclasses paint a
// row's background and react when the pointer enters or leaves a row.

#include <QPersistentModelIndex>
#include <QTreeView>

// Model roles the row looks read.
namespace RowRoles {
// Bool: a group row (parent) of an outline list.
constexpr int IsParentRole = Qt::UserRole + 0x100;
// String: the account number of a leaf row.
constexpr int NumberRole = Qt::UserRole + 0x101;
} // namespace RowRoles

class RowLookView : public QTreeView {
    Q_OBJECT
public:
    explicit RowLookView(QWidget* parent = nullptr);

    // The row under the pointer (column 0), invalid when none.
    QModelIndex hoveredIndex() const { return hovered_; }

    // The full width of a row in viewport coordinates.
    QRect rowRect(const QModelIndex& index) const;

    void setModel(QAbstractItemModel* model) override;

protected:
    // Paints the look of the row of `index` over `rect` (full row width).
    virtual void paintRowBackground(QPainter& painter, const QRect& rect, const QModelIndex& index);
    virtual void rowEntered(const QModelIndex& index, QEvent* event);
    virtual void rowExited(const QModelIndex& index, QEvent* event);
    // Drops what the view keeps per row (after the rows changed).
    virtual void rowsChanged();

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void trackPointer(const QPoint& pos, QEvent* event);
    void dropRows();

    QPersistentModelIndex hovered_;
};
