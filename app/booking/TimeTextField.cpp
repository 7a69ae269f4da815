/*
 * Turns typing, deleting, pasting and input-method commits into a location, a length and a
 * replacement, and passes them to edit. edit writes back what applyTimeEdit returns, so a result
 * without text leaves the field unchanged and sends no signal.
 */
#include "booking/TimeTextField.h"

#include "booking/BookTime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

TimeTextField::TimeTextField(QWidget* parent) : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    setMaxLength(5);
}

void TimeTextField::edit(int location, int length, const std::optional<QString>& replacement)
{
    const book_time::TimeEdit result = book_time::applyTimeEdit(text(), location, length, replacement);
    if (result.text) {
        setText(*result.text);
        emit timeEdited(*result.text);
    }
    // After setText, which moves the caret to the end.
    if (result.caret)
        setCursorPosition(*result.caret);
}

void TimeTextField::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, so the caret is placed before pressed is handled.
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit pressed();
}

void TimeTextField::keyPressEvent(QKeyEvent* event)
{
    const int caret = cursorPosition();
    // selectionStart() is -1 without a selection, so the caret stands in.
    const int selStart = hasSelectedText() ? selectionStart() : caret;
    const int selLength = hasSelectedText() ? int(selectedText().size()) : 0;
    // With the caret at 3 and nothing selected, the character at location 2 is removed.
    if (event->key() == Qt::Key_Backspace) {
        if (selLength > 0)
            edit(selStart, selLength, QString());
        else if (caret > 0)
            edit(caret - 1, 1, QString());
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        if (selLength > 0)
            edit(selStart, selLength, QString());
        else if (caret < text().size())
            edit(caret, 1, QString());
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        edit(selStart, selLength, clipboard ? clipboard->text() : QString());
        return;
    }
    // Swallowed, because the base class would change the text without going through edit.
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
        event->matches(QKeySequence::Redo))
        return;
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        edit(selStart, selLength, typed);
        return;
    }
    // Moving the caret, Tab and the like.
    QLineEdit::keyPressEvent(event);
}

void TimeTextField::inputMethodEvent(QInputMethodEvent* event)
{
    // Text still being composed is not passed to the base class; it counts once committed.
    if (!event->commitString().isEmpty())
        edit(cursorPosition(), 0, event->commitString());
    event->accept();
}
