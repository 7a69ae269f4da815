#pragma once

// The outline of the contact trees (contacts page and number picker): grey
// hover rows that post the row's number, an indentation of 8 pixels that
// cannot be changed, its own disclosure images, and first-column cells
// moved left over the disclosure area. Each visible row shows a cell widget
// made by `makeCell` when the row first comes into view; rows keep their
// expanded state across reloads of the model. A click expands a row alone
// or collapses it with everything below it; a right click goes to
// `rightClicked` with the row (invalid outside every row). Rows are never
// selected.

#include "kit/TableRowViews.h"

#include <QSet>
#include <QString>

#include <functional>

class ContactOutlineView : public OutlineListView {
    Q_OBJECT
public:
    static constexpr int kOutlineCellWidth = 11;
    static constexpr int kOutlineMinLeftMargin = 6;
    static constexpr int lockedIndentation = 8;

    explicit ContactOutlineView(QWidget* parent = nullptr);

    // The cell of a row; `existing` is the row's current cell (to reuse).
    std::function<QWidget*(const QModelIndex& index, QWidget* existing)> makeCell;
    // Configures the cell again for every visible row (after a language change).
    void refreshCells();

    std::function<void(QMouseEvent* event, const QModelIndex& index)> rightClicked;

    // Image names of the closed and open disclosure arrows.
    void setDisclosureImages(const QString& closed, const QString& open);
    QString closedImage() const { return closedName_; }
    QString openImage() const { return openName_; }

    // Has no effect: the indentation stays 8.
    void setIndentation(int) {}

    // Expands the row alone, or collapses it and every row below it.
    // Returns whether the row is expanded afterwards.
    bool toggle(const QModelIndex& index);
    void collapseSubtree(const QModelIndex& index);

    // The left edge of a first-column cell whose base frame starts at x.
    static int firstColumnX(int x);

    void setModel(QAbstractItemModel* model) override;

signals:
    // A left click on a row expanded (true) or collapsed (false) it.
    void rowToggled(const QModelIndex& index, bool expanded);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void ensureCells();
    void saveExpansion();
    void restoreExpansion();
    void collectExpanded(const QModelIndex& parent);
    void expandSaved(const QModelIndex& parent);

    QString closedName_;
    QString openName_;
    QPixmap closed_;
    QPixmap open_;
    QSet<QString> savedExpansion_;
    bool ensuring_ = false;
};
