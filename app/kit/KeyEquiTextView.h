#pragma once

// The multi-line text of the invitation panels. Ctrl+A, Ctrl+C, Ctrl+V and
// Ctrl+X select all, copy, paste and cut whatever other modifiers are held,
// except Shift (upper-case letters are other shortcuts).

#include <QPlainTextEdit>

class KeyEquiTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit KeyEquiTextView(QWidget* parent = nullptr);

    // Runs the editing action of the event; false when it is none of the four.
    bool performKeyEquivalent(const QKeyEvent* event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
