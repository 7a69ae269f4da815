#pragma once

// A key-view loop: Tab in one of the fields moves to the next of the list,
// Shift+Tab to the one before, the last and the first joined, whatever
// else in the window takes the focus.

#include <QList>

class QWidget;

void installTabLoop(const QList<QWidget*>& fields);
