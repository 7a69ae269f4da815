#pragma once

// The row look of most flat lists: each row has a selection and a default
// background colour and four optional callbacks (pointer entered, left,
// pressed, right-pressed). The rows are kept by HomeTableView, which paints
// their backgrounds and tracks the pointer over them. Entering is reported
// only while the list (or a cell widget inside it) is the topmost widget
// under the pointer, leaving only after a reported entering; a double click
// selects once.

#include "kit/RowLookView.h"
#include "runtime/MainThread.h"

#include <QColor>

#include <functional>
#include <map>
#include <memory>

class HomeTableView;
class QMouseEvent;

class HomeRowView {
public:
    HomeRowView(const QColor& selBGColor, const QColor& defaultBGColor);

    QColor selBGColor;
    QColor defaultBGColor;
    bool isSel = false;

    std::function<void(HomeRowView&)> enterCallback;
    std::function<void(HomeRowView&)> exitCallback;
    std::function<void(bool, HomeRowView&)> selCallback;
    std::function<void(QMouseEvent*, HomeRowView&)> rightClickCallback;

    // Clear until set; setting it repaints the row.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);

    // The row it stands for; -1 once its list dropped it.
    int row() const { return row_; }

private:
    friend class HomeTableView;
    HomeTableView* table_ = nullptr;
    int row_ = -1;
    QColor backgroundColor_ = Qt::transparent;
};

class HomeTableView : public RowLookView {
    Q_OBJECT
public:
    explicit HomeTableView(QWidget* parent = nullptr);
    ~HomeTableView() override;

    // Makes the row view of a row, asked once per row until the rows change.
    std::function<std::unique_ptr<HomeRowView>(int row)> rowViewForRow;

    // The row view of `row`; made when `makeIfNecessary` (and a factory and
    // the row exist), else nothing when there is none yet.
    HomeRowView* rowView(int row, bool makeIfNecessary);

signals:
    // A row view's background changed.
    void rowRepainted(int row);

protected:
    void paintRowBackground(QPainter& painter, const QRect& rect, const QModelIndex& index) override;
    void rowEntered(const QModelIndex& index, QEvent* event) override;
    void rowExited(const QModelIndex& index, QEvent* event) override;
    void rowsChanged() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class HomeRowView;
    void repaintRow(int row);
    // The list is the topmost widget at the global point.
    bool isTopmostAt(const QPointF& globalPos) const;
    void reportEntered(int row);

    int enteredRow_ = -1;
    bool inDoubleClick_ = false;

    std::map<int, std::unique_ptr<HomeRowView>> rows_;
    // Row views of rows gone; destroyed first.
    rt::ReleaseBin oldRows_;
};
