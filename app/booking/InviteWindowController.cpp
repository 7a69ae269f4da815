/*
 * Shows one replaceable page in a white top-level window and lets a left press on the bare
 * background start a window move run by the platform.
 */
#include "booking/InviteWindowController.h"

#include "kit/ViewGeometry.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

InviteWindowController::InviteWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("InviteWindowController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void InviteWindowController::setContent(QWidget* page)
{
    replaceContent(this, content_, page);
}

void InviteWindowController::mousePressEvent(QMouseEvent* event)
{
    // Presses on the panel's own controls never get here.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        // The platform has taken over the drag, so the press ends here; when no move can start,
        // the base class gets it.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
