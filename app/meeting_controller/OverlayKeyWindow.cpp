/*
 * The constructor and setWindowFlags() both pass the creator's flags through keyable(), so a later
 * flag change cannot bring back a bit that refuses the keyboard.
 */
#include "meeting_controller/OverlayKeyWindow.h"

OverlayKeyWindow::OverlayKeyWindow(Qt::WindowFlags flags, QWidget* parent) : QWidget(parent, keyable(flags))
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void OverlayKeyWindow::setWindowFlags(Qt::WindowFlags flags)
{
    QWidget::setWindowFlags(keyable(flags));
}

Qt::WindowFlags OverlayKeyWindow::keyable(Qt::WindowFlags flags)
{
    flags |= Qt::Window;
    flags &= ~Qt::WindowDoesNotAcceptFocus;
    flags &= ~Qt::X11BypassWindowManagerHint;
    return flags;
}
