/*
 * Puts the colour picker card into a floating tool window and passes the card's colour texts on to
 * its own callback. The default constructor delegates to the one that takes a window and then
 * fills that window. After that, show and hide move it on and off the screen and keep isShow in
 * step.
 */
#include "whiteboard_tools/ColorPickerPanelController.h"

#include "whiteboard_tools/CompactColorPickerView.h"

#include "kit/AboveFullScreen.h"

#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>

ColorPickerPanelController::ColorPickerPanelController()
    : ColorPickerPanelController(new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint))
{
    window_->resize(windowWidth, windowHeight);
    window_->setMinimumSize(windowWidth, windowHeightLimit);
    // Equal minimum and maximum fix the window at 246 × 275.
    window_->setMaximumSize(windowWidth, windowHeightLimit);
    // The window manager frames it (title bar, close button): a plain white ground.
    window_->setAutoFillBackground(true);
    QPalette ground = window_->palette();
    ground.setColor(QPalette::Window, Qt::white);
    window_->setPalette(ground);
    window_->setWindowTitle(QStringLiteral(" "));
    colorPickerView_ = new CompactColorPickerView(window_);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(colorPickerView_);
    QPointer<ColorPickerPanelController> self(this);
    colorPickerView_->colorDidChange = [self](const QString& text) {
        // The callback is looked up at each report, so the owner may set or replace it after
        // construction.
        if (self && self->colorDidChange)
            self->colorDidChange(text);
    };
}

ColorPickerPanelController::ColorPickerPanelController(QWidget* window) : window_(window) {}

ColorPickerPanelController::~ColorPickerPanelController()
{
    // The pointer is null if the window was already destroyed elsewhere, and the delete then does
    // nothing.
    delete window_.data();
}

void ColorPickerPanelController::show(QWidget* anchor)
{
    if (!window_)
        return;
    // Over a tool bar kept above a full-screen window, also kept so (without
    // the window manager's frame: a press elsewhere closes it).
    AboveFullScreen::setKept(window_, anchor && AboveFullScreen::isKept(anchor->window()));
    AboveFullScreen::keepBeside(window_, anchor);
    if (anchor && anchor->window()->isVisible()) {
        const QPoint topRight = anchor->mapToGlobal(QPoint(anchor->width(), 0));
        window_->move(topRight + QPoint(20, 0));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        // move() places the frame, not the content, so the centring uses the frame's rectangle
        // too.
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
    // Cleared even when the window no longer exists.
    isShow = false;
}
