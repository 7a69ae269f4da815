/*
 * Routes every close of a panel window through closeEvent(), where the owner may veto it or is
 * told of it, and keeps one content view as large as the window.
 */
#include "meeting_panels/PanelWindow.h"

#include <QCloseEvent>

PanelWindow::PanelWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
}

void PanelWindow::requestClose()
{
    close();
}

void PanelWindow::closeSilently()
{
    // close() runs closeEvent() before it returns, so the flag covers just this one close.
    silent_ = true;
    close();
    silent_ = false;
}

void PanelWindow::closeEvent(QCloseEvent* event)
{
    if (!silent_ && windowShouldClose && !windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (windowWillClose)
        windowWillClose();
}

void PanelWindow::setContentView(QWidget* view)
{
    content_ = view;
    if (!view)
        return;
    if (view->parentWidget() != this)
        view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void PanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A view since moved to another parent is left alone.
    if (content_ && content_->parentWidget() == this)
        content_->setGeometry(rect());
}
