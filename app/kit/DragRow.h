#pragma once

// A row of views that drags its window: a left press that reaches the row
// (on its own area, or passed on by a child that does not take it) and hits
// no button moves the window with the pointer (AboveFullScreen::startMove).
// Rows of the application that stand between buttons use it.

#include <QWidget>

#include <functional>

class QWindow;

class DragRow : public QWidget {
    Q_OBJECT
public:
    explicit DragRow(QWidget* parent = nullptr);

    // Asks the window system to move `window` with the pointer; replaceable
    // (tests). A window that is not shown does not move.
    std::function<void(QWindow* window)> startMove;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
