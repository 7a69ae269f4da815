#pragma once

// Row looks of outline and selectable lists.
// - OutlineRowView: translucent blue rounded selection.
// - OutlineGrayRowView: light grey on selection and hover; hover posts
//   "mouseEntered"/"mouseExited" with the row's number; a right click on a
//   leaf row goes to `rightMouseClicked`.
// - BlueSelRowView: solid blue rounded selection; publishes its state.
// Group rows (RowRoles::IsParentRole) never show a selection and get
// grey disclosure arrows. OutlineListView draws one of these looks.

#include "kit/RowLookView.h"
#include "runtime/Subjects.h"

#include <QImage>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class QMouseEvent;

class OutlineRowView {
public:
    // Inset 2.5, radii 2.5, #017AFF at alpha 0.5, stroked opaque.
    static void drawSelection(QPainter& painter, const QRectF& bounds);
    // The 12 x 12 grey arrow of a closed (forward) or open (down) group.
    static QImage disclosureImage(bool open);
};

class OutlineGrayRowView {
public:
    static QColor rowColor();
    // {"number": number, or "" without one}
    static QVariantMap hoverInfo(const QVariant& number);
};

class BlueSelRowView {
public:
    // Inset 5 across and 2 down, radii 10, #017AFF.
    static void drawSelection(QPainter& painter, const QRectF& bounds);

    bool isSelected() const { return selected_; }
    // Publishes on clickSignal only when the state changes.
    void setSelected(bool selected);

    rx::Relay<bool> clickSignal{false};

private:
    bool selected_ = false;
};

enum class RowLook { Outline, OutlineGray, BlueSel };

class OutlineListView : public RowLookView {
    Q_OBJECT
public:
    explicit OutlineListView(RowLook look, QWidget* parent = nullptr);

    RowLook look() const { return look_; }

    // Right click on a leaf row (OutlineGray look); parents get nothing.
    std::function<void(QMouseEvent*, const QModelIndex&)> rightMouseClicked;

    // The selection state of a row (BlueSel look), made on first use.
    BlueSelRowView* blueSelRow(const QModelIndex& index);

    static bool isParentRow(const QModelIndex& index);

protected:
    void paintRowBackground(QPainter& painter, const QRect& rect, const QModelIndex& index) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void rowEntered(const QModelIndex& index, QEvent* event) override;
    void rowExited(const QModelIndex& index, QEvent* event) override;
    void rowsChanged() override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    bool tracksHover(const QModelIndex& index) const;

    RowLook look_;
    QImage closedArrow_;
    QImage openArrow_;
    std::map<QPersistentModelIndex, std::unique_ptr<BlueSelRowView>> blueRows_;
};
