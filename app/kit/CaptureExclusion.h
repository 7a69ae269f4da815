#pragma once

// Windows of our own that the application's screen capture leaves out
// (popup menus, for example), so that a screen share never shows them.

#include <QList>

class QWidget;

namespace CaptureExclusion {

// The window stays registered until removed or destroyed.
void add(QWidget* window);
void remove(QWidget* window);
bool contains(const QWidget* window);
QList<QWidget*> windows();

} // namespace CaptureExclusion
