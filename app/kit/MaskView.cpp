/*
 * Stops events by accepting them, because Qt hands an unaccepted mouse or key event on to the
 * parent widget. A mask made by insertAtBottom also watches its root to keep covering it.
 */
#include "kit/MaskView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

MaskView::MaskView(QWidget* parent)
    : QWidget(parent)
{
}

MaskView* MaskView::insertAtBottom(QWidget* root)
{
    if (!root)
        return nullptr;
    // The root owns the mask as its child, so the caller need not delete it.
    auto* mask = new MaskView(root);
    mask->setGeometry(root->rect());
    // Below its siblings, the mask receives only the clicks that no other child covers.
    mask->lower();
    root->installEventFilter(mask);
    mask->show();
    return mask;
}

bool MaskView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed, not consumed, so the root still handles it.
    return QWidget::eventFilter(watched, event);
}

bool MaskView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void MaskView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void MaskView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void MaskView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void MaskView::enterEvent(QEnterEvent* event)
{
    event->accept();
}

void MaskView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}
