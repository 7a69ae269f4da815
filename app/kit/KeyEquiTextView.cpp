/*
 * Handles four editing keys in the two steps Qt gives a key press. First event() accepts the
 * ShortcutOverride, which keeps the key from becoming a shortcut, then keyPressEvent receives it
 * and performKeyEquivalent runs the action. Both steps ask keyEquiActionOf, so a key that is
 * claimed is also handled; other keys go to QPlainTextEdit.
 */
#include "kit/KeyEquiTextView.h"

#include <QKeyEvent>

namespace {

enum class KeyEquiAction { none, selectAll, copy, paste, cut };

KeyEquiAction keyEquiActionOf(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & Qt::ShiftModifier))
        return KeyEquiAction::none;
    switch (event->key()) {
    case Qt::Key_A:
        return KeyEquiAction::selectAll;
    case Qt::Key_C:
        return KeyEquiAction::copy;
    case Qt::Key_V:
        return KeyEquiAction::paste;
    case Qt::Key_X:
        return KeyEquiAction::cut;
    default:
        return KeyEquiAction::none;
    }
}

} // namespace

KeyEquiTextView::KeyEquiTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

bool KeyEquiTextView::performKeyEquivalent(const QKeyEvent* event)
{
    switch (keyEquiActionOf(event)) {
    case KeyEquiAction::none:
        return false;
    case KeyEquiAction::selectAll:
        selectAll();
        break;
    case KeyEquiAction::copy:
        copy();
        break;
    case KeyEquiAction::paste:
        paste();
        break;
    case KeyEquiAction::cut:
        cut();
        break;
    }
    // True even if the action changed nothing, such as a copy without a selection, so the key is
    // still used up.
    return true;
}

bool KeyEquiTextView::event(QEvent* event)
{
    // Keep the four keys from application shortcuts while the view has focus.
    if (event->type() == QEvent::ShortcutOverride
        && keyEquiActionOf(static_cast<QKeyEvent*>(event)) != KeyEquiAction::none) {
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void KeyEquiTextView::keyPressEvent(QKeyEvent* event)
{
    if (performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
