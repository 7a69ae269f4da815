#pragma once

// The single-line input of the sign-in, join, booking, contact and settings
// pages. Focus puts the caret after the last character with nothing
// selected; the border turns #017AFF while the user edits, #CBCBCB after.

#include "kit/TextFieldBase.h"

#include <QClipboard>

class TextField : public ClearingTextField {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    // Kept for the pages that set it; Qt draws the caret in the text colour.
    QColor cursorColor() const { return cursorColor_; }
    void setCursorColor(const QColor& color) { cursorColor_ = color; }

protected:
    void applyFocusBorder(bool focused) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QColor cursorColor_ = Qt::black;
};

// The password field: the same focus and clear-button behaviour, no border
// colours. Its text never leaves it by copy, cut or drag. A paste it refuses
// because of a line break inside says so under the field.
class SecureTextField : public ClearingTextField {
    Q_OBJECT
public:
    explicit SecureTextField(QWidget* parent = nullptr);

protected:
    // Copy and cut do nothing at all: cut would otherwise delete the text.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // After a paste from `mode` that left the text as it was: says why, when
    // a line break inside the pasted text was the reason.
    void explainRefusedPaste(QClipboard::Mode mode);
};

// The search field of the lists: a magnifier on the left and a clear button
// on the right. A click turns the border #017AFF, the end of editing #EEEEEE.
class SearchTextField : public TextFieldBase {
    Q_OBJECT
public:
    explicit SearchTextField(QWidget* parent = nullptr);

    // Where the magnifier is drawn.
    QRectF magnifierRect() const;

protected:
    void focusStep(bool focused) override;
    void editingBegan() override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
