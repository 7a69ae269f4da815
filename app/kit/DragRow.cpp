/*
 * Turns a left press on the row into a window move through the replaceable startMove hook, and
 * hands other presses to QWidget.
 */
#include "kit/DragRow.h"

#include "kit/AboveFullScreen.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QWindow>

DragRow::DragRow(QWidget* parent)
    : QWidget(parent), startMove([this](QWindow* window) {
          if (window)
              AboveFullScreen::startMove(this->window());
      })
{
}

void DragRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Climbs from the deepest child up to the row, so a press on something inside a button still
    // counts as the button's.
    for (QWidget* hit = childAt(event->position().toPoint()); hit && hit != this; hit = hit->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(hit)) {
            QWidget::mousePressEvent(event);
            return;
        }
    }
    event->accept();
    if (startMove)
        startMove(window()->windowHandle());
}
