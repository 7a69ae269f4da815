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
