#pragma once

// What the text fields share: whether the user is editing the field
// (`isFocused`), the weakly held focus delegate and a border drawn over the
// field in a focus-dependent colour. The border is drawn only once the page
// gives it a width.

#include "kit/TextFieldDelegate.h"

#include <QColor>
#include <QLineEdit>

#include <functional>
#include <memory>

class TextFieldBase : public QLineEdit {
    Q_OBJECT
public:
    TextFieldDelegate* firstResponderDelegate() const;
    void setFirstResponderDelegate(TextFieldDelegate* delegate);

    bool isFocused() const { return isFocused_; }
    // Every assignment runs the field's focus step.
    void setFocused(bool focused);

    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    qreal borderCornerRadius() const { return borderCornerRadius_; }
    void setBorderCornerRadius(qreal radius);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

protected:
    explicit TextFieldBase(QWidget* parent);

    // Runs after every assignment to isFocused.
    virtual void focusStep(bool focused) = 0;
    // Editing begins when the field takes the keyboard focus.
    virtual void editingBegan() { setFocused(true); }

    void tellDelegate(bool became);

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TextFieldDelegate* delegate_ = nullptr;
    std::weak_ptr<void> delegateToken_;
    bool isFocused_ = false;
    qreal borderWidth_ = 0;
    qreal borderCornerRadius_ = 0;
    QColor borderColor_;
};

// A field with a clear button that the page owns: `showClear` while the
// user edits non-empty text, `hideClear` when it is empty and when editing ends.
class ClearingTextField : public TextFieldBase {
    Q_OBJECT
public:
    std::function<void()> showClear;
    std::function<void()> hideClear;

protected:
    explicit ClearingTextField(QWidget* parent);

    void focusStep(bool focused) override;
    // The border colour for the focus state; nothing by default.
    virtual void applyFocusBorder(bool /*focused*/) {}

    void callClear(bool show) const;
};
