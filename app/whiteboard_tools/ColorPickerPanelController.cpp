#include "whiteboard_tools/ColorPickerPanelController.h"

#include <QGuiApplication>
#include <QScreen>

ColorPickerPanelController::ColorPickerPanelController()
    : ColorPickerPanelController(new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint))
{
    window_->resize(246, 285);
}

ColorPickerPanelController::ColorPickerPanelController(QWidget* window) : window_(window) {}

ColorPickerPanelController::~ColorPickerPanelController()
{
    delete window_.data();
}

void ColorPickerPanelController::show(QWidget* anchor)
{
    if (!window_)
        return;
    if (anchor && anchor->window()->isVisible()) {
        const QPoint topRight = anchor->mapToGlobal(QPoint(anchor->width(), 0));
        window_->move(topRight + QPoint(20, 0));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    isShow = true;
}

void ColorPickerPanelController::hide()
{
    if (window_)
        window_->hide();
    isShow = false;
}
