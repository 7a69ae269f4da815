#pragma once

// A list's selected row as a stream and as a target, and the rule that group
// rows never open a context menu.

#include "runtime/Observable.h"

#include <optional>

class QAbstractItemView;
class QCoreApplication;
class QPoint;

// The selected top-level row (the current row when it is selected, else the
// first selected one), or none.
std::optional<int> selectedRow(const QAbstractItemView* view);

// On subscription the current selection, then every change; ends when the
// view is destroyed. Main thread only.
rx::Observable<std::optional<int>> selectedRowStream(QAbstractItemView* view);

// Selects exactly `row` (rows outside the list select nothing); none clears
// the selection.
void setSelectedRow(QAbstractItemView* view, std::optional<int> row);

// Whether `pos` (viewport coordinates) lies on a group row.
bool isGroupRowAt(const QAbstractItemView* view, const QPoint& pos);

// Installs, once, the application-wide rule: a context-menu request on a
// group row of any list is dropped.
void installGroupRowMenuFilter(QCoreApplication* app);
