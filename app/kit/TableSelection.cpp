/*
 * Reads, watches and sets a list's selected top-level row, and drops context-menu requests on
 * group rows. The stream reports whatever selectedRow() returns at each selection change, so both
 * follow one rule, and setSelectedRow() moves the selection and the current index together to suit
 * it. The menu rule is a single event filter on the application that recognises list viewports
 * itself, so lists need not register.
 */
#include "kit/TableSelection.h"

#include "kit/RowLookView.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPointer>

std::optional<int> selectedRow(const QAbstractItemView* view)
{
    const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return std::nullopt;
    const QModelIndex current = selection->currentIndex();
    // The current index can be unselected: with row 4 current but only row 2 selected, the loop
    // below answers 2. Nested rows are passed over, as their number counts within their parent.
    if (current.isValid() && !current.parent().isValid() && selection->isSelected(current))
        return current.row();
    for (const QModelIndex& index : selection->selectedIndexes())
        if (!index.parent().isValid())
            return index.row();
    return std::nullopt;
}

// The selection model is looked up at subscription, so set the list's model first. Values are not
// compared, so the same row can come twice in a row. Disposing cuts the connections.
rx::Observable<std::optional<int>> selectedRowStream(QAbstractItemView* view)
{
    QPointer<QAbstractItemView> guard(view);
    return rx::Observable<std::optional<int>>::create([guard](const rx::Observer<std::optional<int>>& o) {
        if (!guard) {
            o.onCompleted();
            return rx::Disposable();
        }
        o.onNext(selectedRow(guard));
        QList<QMetaObject::Connection> connections;
        if (QItemSelectionModel* selection = guard->selectionModel()) {
            connections.append(QObject::connect(selection, &QItemSelectionModel::selectionChanged, guard,
                                                [guard, o] {
                                                    if (guard)
                                                        o.onNext(selectedRow(guard));
                                                }));
        }
        connections.append(QObject::connect(guard, &QObject::destroyed, [o] { o.onCompleted(); }));
        return rx::Disposable([connections] {
            for (const auto& c : connections)
                QObject::disconnect(c);
        });
    });
}

void setSelectedRow(QAbstractItemView* view, std::optional<int> row)
{
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || !view->model())
        return;
    if (!row || *row < 0 || *row >= view->model()->rowCount()) {
        // The current index stays, but selectedRow() ignores it once it is unselected.
        selection->clearSelection();
        return;
    }
    const QModelIndex index = view->model()->index(*row, 0);
    // This signals the change while the old row is still current. Going from 1 to 3, selectedRow()
    // finds 1 unselected and falls back to 3, so the stream is right already. NoUpdate then moves
    // the current index without touching the selection.
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

bool isGroupRowAt(const QAbstractItemView* view, const QPoint& pos)
{
    const QModelIndex index = view ? view->indexAt(pos) : QModelIndex();
    return index.isValid() && index.siblingAtColumn(0).data(RowRoles::IsParentRole).toBool();
}

namespace {

class GroupRowMenuFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto* viewport = qobject_cast<QWidget*>(watched);
        auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
        // Only the viewport will do: indexAt() expects its coordinates, and the event's position
        // is relative to the widget that receives it.
        if (!view || view->viewport() != viewport)
            return false;
        return isGroupRowAt(view, static_cast<QContextMenuEvent*>(event)->pos());
    }
};

} // namespace

void installGroupRowMenuFilter(QCoreApplication* app)
{
    // The filter is a child of the application, and the guarded pointer goes null with it, so a
    // later application object could get its own.
    static QPointer<QObject> groupRowMenuFilter;
    if (!app || groupRowMenuFilter)
        return;
    groupRowMenuFilter = new GroupRowMenuFilter(app);
    app->installEventFilter(groupRowMenuFilter);
}
